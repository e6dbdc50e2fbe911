# The Windows launcher, ksvloader.exe: the launcher library on the Win32
# backend, with the form description and pictures as resources of the
# executable instead of embedded arrays, the icon and the manifest.
# Included by CMakeLists.txt in this folder on Windows.
enable_language(RC)

set(KSV_ICON ${PROJECT_SOURCE_DIR}/resources/ksvloader.ico CACHE FILEPATH "The launcher's icon")
set(KSV_RC_ICON ${KSV_ICON})
# The manifest declares per-monitor DPI awareness (V2, then V1, then system
# awareness on systems that know neither) unless KSV_DPI_AWARE is OFF.
if(KSV_DPI_AWARE)
  set(KSV_MANIFEST_DPI [=[  <application xmlns="urn:schemas-microsoft-com:asm.v3">
    <windowsSettings>
      <dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true/pm</dpiAware>
      <dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2, PerMonitor</dpiAwareness>
    </windowsSettings>
  </application>
]=])
else()
  set(KSV_MANIFEST_DPI "")
endif()
configure_file(${PROJECT_SOURCE_DIR}/resources/ksvloader.manifest.in ${CMAKE_CURRENT_BINARY_DIR}/ksvloader.manifest @ONLY)
set(KSV_RC_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/ksvloader.manifest)
# The form description without its indentation (a JSON string cannot span a
# line, so what follows a line break up to the first other character is
# never inside one): a kilobyte less in every executable.
set(KSV_FORM_JSON ${PROJECT_SOURCE_DIR}/resources/splash_form.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KSV_FORM_JSON})
file(READ ${KSV_FORM_JSON} KSV_FORM_TEXT)
string(REGEX REPLACE "\n[ \t]+" "\n" KSV_FORM_TEXT "${KSV_FORM_TEXT}")
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/splash_form.json CONTENT "${KSV_FORM_TEXT}" @ONLY)
set(KSV_RC_FORM ${CMAKE_CURRENT_BINARY_DIR}/splash_form.json)
set(KSV_RC_BACKGROUND ${KSV_BACKGROUND_PNG})
set(KSV_RC_ANIMSTILL ${KSV_ANIM_STILL_GIF})
include(KsvVersionInfo)
configure_file(${PROJECT_SOURCE_DIR}/resources/ksvloader.rc ${CMAKE_CURRENT_BINARY_DIR}/ksvloader.rc @ONLY)
set(KSV_LAUNCHER_RC ${CMAKE_CURRENT_BINARY_DIR}/ksvloader.rc CACHE INTERNAL "")
set(KSV_LAUNCHER_RC_DEPENDS ${KSV_RC_ICON} ${KSV_RC_MANIFEST} ${KSV_RC_FORM} ${KSV_RC_BACKGROUND} ${KSV_RC_ANIMSTILL}
    CACHE INTERNAL "")
set(KSV_LAUNCHER_WINMAIN ${CMAKE_CURRENT_SOURCE_DIR}/winmain.cpp CACHE INTERNAL "")

# The 64-bit launcher is linked by LLD. GNU ld 2.40 keeps every .pdata and
# .xdata section on x64 (KEEP in its default script), and with them every
# function they describe, so --gc-sections drops almost no code; LLD ties a
# function's unwind data to the function and drops both together (about
# 30 KB less code in ksvloader.exe). The 32-bit launcher stays with GNU ld:
# its exceptions unwind through DWARF tables that only a 32-bit test run
# could show to work under LLD. GCC finds LLD as <triple>-ld.lld beside its
# own linker; scripts/setup makes that link.
# A cache variable, so that launchers defined in other folders (the tests',
# the measurements') are linked as the shipped one is.
set(KSV_LAUNCHER_LINKER_OPTIONS "" CACHE INTERNAL "")
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -fuse-ld=lld -Wl,--version
                  OUTPUT_VARIABLE KSV_LLD_VERSION ERROR_QUIET RESULT_VARIABLE KSV_LLD_RESULT)
  if(NOT KSV_LLD_RESULT EQUAL 0 OR NOT KSV_LLD_VERSION MATCHES "LLD")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not link with LLD (-fuse-ld=lld): run scripts/setup")
  endif()
  set(KSV_LAUNCHER_LINKER_OPTIONS -fuse-ld=lld CACHE INTERNAL "")
else()
  # Terminal Server aware, as LLD marks the 64-bit one by default: on a
  # remote desktop server Windows then leaves the launcher's view of the
  # system folders and INI files alone.
  set(KSV_LAUNCHER_LINKER_OPTIONS -Wl,--tsaware CACHE INTERNAL "")
endif()

# ksv_add_launcher_executable(<name> [WITHOUT_FORM_DESCRIPTION]
#                             [SHA1 <hex>|EXE <path>|FROM_TARGET <t>])
# A launcher executable; the digest arguments are those of
# ksv_add_expected_digest (default: the build's product digest).
# WITHOUT_FORM_DESCRIPTION leaves TSPLASHFORM out of the resources (tests).
function(ksv_add_launcher_executable name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "WITHOUT_FORM_DESCRIPTION" "" "")
  add_executable(${name} WIN32 ${KSV_LAUNCHER_WINMAIN} ${KSV_LAUNCHER_RC})
  set_source_files_properties(${KSV_LAUNCHER_RC} PROPERTIES OBJECT_DEPENDS "${KSV_LAUNCHER_RC_DEPENDS}")
  if(ARG_WITHOUT_FORM_DESCRIPTION)
    target_compile_definitions(${name} PRIVATE KSV_RC_WITHOUT_FORM)
  endif()
  # The resources replace the embedded arrays behind the same lookup function.
  target_link_libraries(${name} PRIVATE ksv_launcher ksv_launcher_program_resources ksv_toolkit_win32)
  target_link_options(${name} PRIVATE ${KSV_LAUNCHER_LINKER_OPTIONS} -s)
  ksv_add_expected_digest(${name} ${ARG_UNPARSED_ARGUMENTS})
endfunction()

# Every launcher build first checks the splash pictures it carries, so a
# picture the launcher cannot show stops the build, not the customer.
include(KsvPictureCheck)
ksv_check_pictures(ksv_launcher GIF ${KSV_SPLASH_GIF} PNG ${KSV_BACKGROUND_PNG})

ksv_add_launcher_executable(ksvloader)

# The zip a vendor hands on: cmake --build <dir> --target package.
include(KsvPackage)
