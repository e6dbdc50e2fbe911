# The package a vendor hands on, one zip per architecture:
#   ksvloader-<KSV_VERSION>-win64.zip (or -win32.zip) holding ksvloader.exe,
#   an example package.json, a short README for the vendor, and the licence
#   texts of every third-party library compiled into the launcher.
# Made by `cmake --build <build dir> --target package` (CPack, ZIP); with
# KSV_SIGN_PKCS12 and KSV_SIGN_PASSWORD_FILE the launcher in it is signed.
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

# Code signing, when a certificate is given: the ksvloader.exe that goes into
# the zip is signed (SHA-256, with the version information's file description
# as the signature's description) and its signature verified before CPack
# zips it. Only that copy in the staging folder is signed; bin/ksvloader.exe
# stays as built, for the tests. The password stays in its file: osslsigncode
# reads it from there (-readpass), so it is on no command line and in no log.
set(KSV_SIGN_PKCS12 "" CACHE FILEPATH "Sign the packaged launcher with this certificate and key (.p12/.pfx)")
set(KSV_SIGN_PASSWORD_FILE "" CACHE FILEPATH "File holding the password of KSV_SIGN_PKCS12")
set(KSV_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamp server for the signature (empty: no time stamp)")
set(KSV_SIGN_CAFILE "" CACHE FILEPATH "CA certificates (PEM) the signature is verified against (empty: the system's)")
if(NOT KSV_SIGN_PKCS12 STREQUAL "" OR NOT KSV_SIGN_PASSWORD_FILE STREQUAL ""
   OR NOT KSV_SIGN_TIMESTAMP_URL STREQUAL "" OR NOT KSV_SIGN_CAFILE STREQUAL "")
  if(KSV_SIGN_PKCS12 STREQUAL "" OR KSV_SIGN_PASSWORD_FILE STREQUAL "")
    message(FATAL_ERROR "Signing the launcher needs both KSV_SIGN_PKCS12 (the certificate and key) and "
                        "KSV_SIGN_PASSWORD_FILE (the file holding its password); "
                        "KSV_SIGN_TIMESTAMP_URL and KSV_SIGN_CAFILE only go with them.")
  endif()
  foreach(option KSV_SIGN_PKCS12 KSV_SIGN_PASSWORD_FILE KSV_SIGN_CAFILE)
    if(NOT "${${option}}" STREQUAL "" AND (NOT EXISTS "${${option}}" OR IS_DIRECTORY "${${option}}"))
      message(FATAL_ERROR "${option}: file ${${option}} not found")
    endif()
  endforeach()
  # Only its size: the password itself is never read into the build.
  file(SIZE "${KSV_SIGN_PASSWORD_FILE}" ksv_password_size)
  if(ksv_password_size EQUAL 0)
    message(FATAL_ERROR "KSV_SIGN_PASSWORD_FILE: ${KSV_SIGN_PASSWORD_FILE} is empty")
  endif()
  if(NOT KSV_SIGN_TIMESTAMP_URL STREQUAL "")
    # A user name and password in the address would end up in the cache, on
    # osslsigncode's command line and in the build's messages.
    if(KSV_SIGN_TIMESTAMP_URL MATCHES "^[A-Za-z]+://[^/]*@")
      message(FATAL_ERROR "KSV_SIGN_TIMESTAMP_URL must not carry a user name or password")
    endif()
    if(NOT KSV_SIGN_TIMESTAMP_URL MATCHES "^https?://[^ ]+$")
      message(FATAL_ERROR "KSV_SIGN_TIMESTAMP_URL must be an http:// or https:// address, not '${KSV_SIGN_TIMESTAMP_URL}'")
    endif()
  endif()
  find_program(KSV_OSSLSIGNCODE osslsigncode)
  if(NOT KSV_OSSLSIGNCODE)
    message(FATAL_ERROR "Signing the launcher needs osslsigncode (run scripts/setup)")
  endif()
  # osslsigncode stores the description as ASCII text; Windows would show
  # other characters garbled when it asks whether to run the launcher.
  if(KSV_FILE_DESCRIPTION MATCHES "[^ -~]")
    message(WARNING "KSV_FILE_DESCRIPTION '${KSV_FILE_DESCRIPTION}' is not plain ASCII: osslsigncode writes the "
                    "signature's description as ASCII, so Windows may show it garbled in its prompts")
  endif()
  install(CODE "set(KSV_OSSLSIGNCODE [==[${KSV_OSSLSIGNCODE}]==])
set(KSV_SIGN_PKCS12 [==[${KSV_SIGN_PKCS12}]==])
set(KSV_SIGN_PASSWORD_FILE [==[${KSV_SIGN_PASSWORD_FILE}]==])
set(KSV_SIGN_DESCRIPTION [==[${KSV_FILE_DESCRIPTION}]==])
set(KSV_SIGN_TIMESTAMP_URL [==[${KSV_SIGN_TIMESTAMP_URL}]==])
set(KSV_SIGN_CAFILE [==[${KSV_SIGN_CAFILE}]==])
include([==[${CMAKE_CURRENT_LIST_DIR}/KsvSignLauncher.cmake]==])"
          COMPONENT vendor)
  set(ksv_sign_note "signed with ${KSV_SIGN_PKCS12}")
  if(NOT KSV_SIGN_TIMESTAMP_URL STREQUAL "")
    string(APPEND ksv_sign_note ", time-stamped by ${KSV_SIGN_TIMESTAMP_URL}")
  endif()
  message(STATUS "Package: ksvloader.exe will be ${ksv_sign_note}")
endif()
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
