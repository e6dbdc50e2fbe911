# The package a vendor hands on, one zip per architecture:
#   ksvloader-<KSV_VERSION>-win64.zip (or -win32.zip) holding ksvloader.exe,
#   an example package.json, a short README for the vendor, and the licence
#   texts of every third-party library compiled into the launcher.
# Made by `cmake --build <build dir> --target package` (CPack, ZIP).
#
# Only the "vendor" component goes into the zip, so install rules of other
# code in the tree never end up in it.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(ksv_package_arch win64)
  set(ksv_mingw_triplet x86-64)
else()
  set(ksv_package_arch win32)
  set(ksv_mingw_triplet i686)
endif()

install(TARGETS ksvloader RUNTIME DESTINATION . COMPONENT vendor)
install(FILES ${PROJECT_SOURCE_DIR}/resources/vendor/package.json
              ${PROJECT_SOURCE_DIR}/resources/vendor/README.txt
        DESTINATION . COMPONENT vendor)

# What the launcher links, and where this machine keeps each licence:
# - Wuffs (the PNG decoder), vendored under third_party/;
# - the MinGW-w64 runtime and winpthreads, linked statically;
# - libstdc++ and libgcc, linked statically: GPL 3 with the GCC Runtime
#   Library Exception.
set(ksv_licences
  "${PROJECT_SOURCE_DIR}/third_party/wuffs/LICENSE|wuffs.txt"
  "${PROJECT_SOURCE_DIR}/third_party/wuffs/LICENSE-APACHE|wuffs-apache-2.0.txt"
  "${PROJECT_SOURCE_DIR}/third_party/wuffs/LICENSE-MIT|wuffs-mit.txt"
  "/usr/share/doc/mingw-w64-${ksv_mingw_triplet}-dev/copyright|mingw-w64-runtime-and-winpthreads.txt"
  "/usr/share/doc/gcc-mingw-w64-base/copyright|gcc-runtime-libraries.txt"
  "/usr/share/common-licenses/GPL-3|GPL-3.txt")
set(ksv_missing_licences "")
foreach(entry ${ksv_licences})
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 from)
  list(GET entry 1 to)
  if(EXISTS ${from})
    install(FILES ${from} DESTINATION licences RENAME ${to} COMPONENT vendor)
  else()
    list(APPEND ksv_missing_licences ${from})
  endif()
endforeach()
if(ksv_missing_licences)
  # The launcher still builds; only the package, which must carry them, fails.
  string(REPLACE ";" ", " ksv_missing_licences "${ksv_missing_licences}")
  install(CODE "message(FATAL_ERROR \"Cannot package the launcher: licence texts not found: ${ksv_missing_licences} (run scripts/setup)\")"
          COMPONENT vendor)
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME ksvloader)
set(CPACK_PACKAGE_VERSION ${KSV_VERSION})
set(CPACK_PACKAGE_FILE_NAME ksvloader-${KSV_VERSION}-${ksv_package_arch})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};vendor;/")
set(CPACK_PACKAGE_CHECKSUM SHA256)
include(CPack)
