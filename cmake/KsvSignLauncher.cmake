# Signs the ksvloader.exe that an install has just put into its folder (the
# package's staging folder when CPack makes the zip), never the build's own
# bin/ksvloader.exe, then checks the signature with `osslsigncode verify`.
# Run as part of the "vendor" install component (cmake/KsvPackage.cmake), which
# sets:
#   KSV_OSSLSIGNCODE        the osslsigncode program
#   KSV_SIGN_PKCS12         certificate and private key (.p12 / .pfx)
#   KSV_SIGN_PASSWORD_FILE  the file holding the .p12's password
#   KSV_SIGN_DESCRIPTION    the signature's description (the file description
#                           of the version information)
#   KSV_SIGN_TIMESTAMP_URL  RFC 3161 time-stamp server, or empty
#   KSV_SIGN_CAFILE         certificates the signature is verified against, or
#                           empty for osslsigncode's default (the system's)
#
# The password is only ever named by its file (osslsigncode -readpass): it is
# not read here, so it appears on no command line, in no log and in no file
# the build writes.
cmake_minimum_required(VERSION 3.25)

set(ksv_exe "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/ksvloader.exe")
set(ksv_signed "${ksv_exe}.signing")

foreach(option KSV_SIGN_PKCS12 KSV_SIGN_PASSWORD_FILE KSV_SIGN_CAFILE)
  if(NOT "${${option}}" STREQUAL "" AND (NOT EXISTS "${${option}}" OR IS_DIRECTORY "${${option}}"))
    message(FATAL_ERROR "Cannot sign ksvloader.exe: ${option} file ${${option}} not found")
  endif()
endforeach()
if(NOT EXISTS "${ksv_exe}")
  message(FATAL_ERROR "Cannot sign ksvloader.exe: ${ksv_exe} was not installed")
endif()

set(ksv_timestamp "")
if(NOT KSV_SIGN_TIMESTAMP_URL STREQUAL "")
  set(ksv_timestamp -ts "${KSV_SIGN_TIMESTAMP_URL}")
endif()
file(REMOVE "${ksv_signed}")
execute_process(
  COMMAND "${KSV_OSSLSIGNCODE}" sign
          -pkcs12 "${KSV_SIGN_PKCS12}" -readpass "${KSV_SIGN_PASSWORD_FILE}"
          -h sha256 -n "${KSV_SIGN_DESCRIPTION}" ${ksv_timestamp}
          -in "${ksv_exe}" -out "${ksv_signed}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT EXISTS "${ksv_signed}")
  file(REMOVE "${ksv_signed}")
  message(FATAL_ERROR "Signing ksvloader.exe with ${KSV_SIGN_PKCS12} failed (osslsigncode: ${rc}); "
                      "check the certificate, its password file and the time-stamp server:\n${out}")
endif()

set(ksv_cafile "")
if(NOT KSV_SIGN_CAFILE STREQUAL "")
  set(ksv_cafile -CAfile "${KSV_SIGN_CAFILE}")
endif()
execute_process(
  COMMAND "${KSV_OSSLSIGNCODE}" verify ${ksv_cafile} -in "${ksv_signed}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0 OR NOT out MATCHES "Signature verification: ok")
  file(REMOVE "${ksv_signed}")
  message(FATAL_ERROR "The signature of ksvloader.exe does not verify (osslsigncode verify: ${rc}); "
                      "for a certificate of a private CA or a self-signed one, give its CA certificate "
                      "as KSV_SIGN_CAFILE:\n${out}")
endif()

file(RENAME "${ksv_signed}" "${ksv_exe}")
set(ksv_what "SHA-256, \"${KSV_SIGN_DESCRIPTION}\"")
if(NOT KSV_SIGN_TIMESTAMP_URL STREQUAL "")
  string(APPEND ksv_what ", time-stamped by ${KSV_SIGN_TIMESTAMP_URL}")
endif()
message(STATUS "Signed ksvloader.exe (${ksv_what}); osslsigncode verify: Signature verification: ok")
