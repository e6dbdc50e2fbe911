# Third-party code: Debian packages, and what third_party/ vendors.
#
# Header-only libraries are copied into the build tree so that cross builds can
# use them without putting the host's /usr/include on their include path.
set(KSV_THIRDPARTY_INCLUDE ${CMAKE_BINARY_DIR}/thirdparty/include)
file(MAKE_DIRECTORY ${KSV_THIRDPARTY_INCLUDE})

if(NOT EXISTS /usr/include/nlohmann/json.hpp)
  message(FATAL_ERROR "nlohmann/json is missing: run scripts/setup")
endif()
file(COPY /usr/include/nlohmann DESTINATION ${KSV_THIRDPARTY_INCLUDE})
add_library(ksv_json INTERFACE)
target_include_directories(ksv_json SYSTEM INTERFACE ${KSV_THIRDPARTY_INCLUDE})

# stb_image reads PNGs; ksvgif also writes them and draws captions.
foreach(header stb_image.h stb_image_write.h stb_easy_font.h)
  if(NOT EXISTS /usr/include/stb/${header})
    message(FATAL_ERROR "stb/${header} is missing: run scripts/setup")
  endif()
  file(COPY /usr/include/stb/${header} DESTINATION ${KSV_THIRDPARTY_INCLUDE}/stb)
endforeach()
add_library(ksv_stb INTERFACE)
target_include_directories(ksv_stb SYSTEM INTERFACE ${KSV_THIRDPARTY_INCLUDE})

# Wuffs' PNG decoder, vendored: Debian has no package of it.
add_subdirectory(${PROJECT_SOURCE_DIR}/third_party/wuffs ${CMAKE_BINARY_DIR}/third_party/wuffs)

if(KSV_BUILD_TESTS)
  # GoogleTest from Debian's sources, built with whatever toolchain this build uses.
  if(NOT EXISTS /usr/src/googletest/CMakeLists.txt)
    message(FATAL_ERROR "googletest sources are missing: run scripts/setup")
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()

if(KSV_BUILD_BENCH AND NOT CMAKE_CROSSCOMPILING AND NOT KSV_FUZZ)
  find_package(benchmark REQUIRED)
endif()

# giflib serves only as a test and benchmark oracle on native builds.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(GIF)
endif()
