# Checks the vendor's splash pictures while the launcher is built: the splash
# GIF and the background picture are decoded by ksvgif, built for the machine
# that runs the build, with the launcher's own decoders (the background's
# format is found as the launcher finds it, by its first bytes). A picture the
# launcher cannot use stops the build with a message naming the file and the
# reason; warnings are shown and the build goes on.
#
# ksv_check_pictures(<target> GIF <file> BACKGROUND <file>) makes <target>
# wait for the check, which runs again whenever a picture or the tool
# changes. PNG <file> is the older name of BACKGROUND <file>.
option(KSV_CHECK_PICTURES "Check the splash pictures with ksvgif during the build" ON)

function(ksv_host_ksvgif out_tool out_depends)
  if(NOT CMAKE_CROSSCOMPILING)
    set(${out_tool} $<TARGET_FILE:ksvgif> PARENT_SCOPE)
    set(${out_depends} ksvgif PARENT_SCOPE)
    return()
  endif()
  # A cross build: this same source tree built with the host's compiler,
  # only the tool and what it links.
  if(NOT TARGET ksv_host_tools)
    include(ExternalProject)
    set(host_dir ${CMAKE_BINARY_DIR}/host-tools)
    set(host_tool ${host_dir}/bin/ksvgif${CMAKE_HOST_EXECUTABLE_SUFFIX})
    ExternalProject_Add(ksv_host_tools
      SOURCE_DIR ${PROJECT_SOURCE_DIR}
      BINARY_DIR ${host_dir}
      PREFIX ${CMAKE_BINARY_DIR}/host-tools-ep
      CMAKE_GENERATOR ${CMAKE_GENERATOR}
      CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DKSV_BUILD_TESTS=OFF -DKSV_BUILD_BENCH=OFF
                 -DKSV_WERROR=${KSV_WERROR}
      BUILD_COMMAND ${CMAKE_COMMAND} --build ${host_dir} --target ksvgif
      BUILD_ALWAYS ON
      INSTALL_COMMAND ""
      BUILD_BYPRODUCTS ${host_tool}
      USES_TERMINAL_BUILD ON)
    set_property(GLOBAL PROPERTY KSV_HOST_KSVGIF ${host_tool})
  endif()
  get_property(host_tool GLOBAL PROPERTY KSV_HOST_KSVGIF)
  set(${out_tool} ${host_tool} PARENT_SCOPE)
  set(${out_depends} ksv_host_tools ${host_tool} PARENT_SCOPE)
endfunction()

function(ksv_check_pictures target)
  if(NOT KSV_CHECK_PICTURES)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "GIF;BACKGROUND;PNG" "")
  if(NOT ARG_BACKGROUND)
    set(ARG_BACKGROUND ${ARG_PNG})
  endif()
  foreach(file ${ARG_GIF} ${ARG_BACKGROUND})
    if(NOT EXISTS ${file} OR IS_DIRECTORY ${file})
      message(FATAL_ERROR "Splash picture ${file} does not exist")
    endif()
  endforeach()
  ksv_host_ksvgif(tool tool_depends)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_pictures.checked)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${tool} check ${ARG_GIF}
    COMMAND ${tool} check-background ${ARG_BACKGROUND}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${ARG_GIF} ${ARG_BACKGROUND} ${tool_depends}
    COMMENT "Checking the splash pictures ${ARG_GIF} and ${ARG_BACKGROUND}"
    VERBATIM)
  add_custom_target(${target}_pictures DEPENDS ${stamp})
  add_dependencies(${target} ${target}_pictures)
endfunction()
