# The SHA-1 digest of the product's ksv.exe that the launcher accepts, fixed
# when the launcher is built.
#
#   -DKSV_PRODUCT_SHA1=<40 hex digits>   the digest itself
#   -DKSV_PRODUCT_EXE=<path>             the shipped ksv.exe; CMake digests it
#   (neither)                            the demo product built by this tree
#
# ksv_add_expected_digest(<target> [SHA1 <hex>] [EXE <path>] [FROM_TARGET <t>])
# adds a generated source to <target> that defines
#   const std::array<std::uint8_t, 20> ksv::launcher::ExpectedExeDigest;
# Without arguments it follows the cache variables above; the arguments let a
# build make further launchers for other products (the tests do).
set(KSV_PRODUCT_SHA1 "" CACHE STRING "SHA-1 (40 hex digits) of the ksv.exe the launcher accepts")
set(KSV_PRODUCT_EXE "" CACHE FILEPATH "The ksv.exe the launcher accepts; its SHA-1 is computed at configure time")


if(NOT KSV_PRODUCT_SHA1 STREQUAL "" AND NOT KSV_PRODUCT_EXE STREQUAL "")
  message(FATAL_ERROR "Give either KSV_PRODUCT_SHA1 or KSV_PRODUCT_EXE, not both.")
endif()

function(ksv_check_sha1 hex what)
  if(NOT hex MATCHES "^[0-9A-Fa-f]+$")
    message(FATAL_ERROR "${what} must be a SHA-1 digest of 40 hexadecimal digits; '${hex}' holds other characters.")
  endif()
  string(LENGTH "${hex}" len)
  if(NOT len EQUAL 40)
    message(FATAL_ERROR "${what} must be a SHA-1 digest of 40 hexadecimal digits; '${hex}' has ${len}.")
  endif()
endfunction()

function(ksv_sha1_of_file path what out)
  if(NOT EXISTS "${path}" OR IS_DIRECTORY "${path}")
    message(FATAL_ERROR "${what}: '${path}' is not a file.")
  endif()
  file(SHA1 "${path}" hex)
  set(${out} ${hex} PARENT_SCOPE)
endfunction()

if(NOT KSV_PRODUCT_SHA1 STREQUAL "")
  ksv_check_sha1("${KSV_PRODUCT_SHA1}" "KSV_PRODUCT_SHA1")
endif()
if(NOT KSV_PRODUCT_EXE STREQUAL "")
  ksv_sha1_of_file("${KSV_PRODUCT_EXE}" "KSV_PRODUCT_EXE" _ksv_unused)
endif()

function(ksv_add_expected_digest target)
  set(KSV_DIGEST_SCRIPT ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/digest_source.cmake)
  cmake_parse_arguments(ARG "" "SHA1;EXE;FROM_TARGET" "" ${ARGN})
  # String tests throughout: a digest of zeros is a value, not "false".
  if("${ARG_SHA1}${ARG_EXE}${ARG_FROM_TARGET}" STREQUAL "")
    if(NOT KSV_PRODUCT_SHA1 STREQUAL "")
      set(ARG_SHA1 ${KSV_PRODUCT_SHA1})
    elseif(NOT KSV_PRODUCT_EXE STREQUAL "")
      set(ARG_EXE ${KSV_PRODUCT_EXE})
    else()
      set(ARG_FROM_TARGET ksv_demo_product)
    endif()
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/digest/${target}_expected_digest.cpp)
  if(NOT "${ARG_EXE}" STREQUAL "")
    ksv_sha1_of_file("${ARG_EXE}" "the product executable" ARG_SHA1)
    # Digest again when the file changes.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${ARG_EXE}")
  endif()
  if(NOT "${ARG_SHA1}" STREQUAL "")
    ksv_check_sha1("${ARG_SHA1}" "the product digest")
    execute_process(COMMAND ${CMAKE_COMMAND} -DSHA1=${ARG_SHA1} -DOUTPUT=${out} -P ${KSV_DIGEST_SCRIPT}
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "Could not write ${out}")
    endif()
  else()
    # Digest the built product whenever it is rebuilt.
    add_custom_command(
      OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -DINPUT=$<TARGET_FILE:${ARG_FROM_TARGET}> -DOUTPUT=${out} -P ${KSV_DIGEST_SCRIPT}
      DEPENDS ${ARG_FROM_TARGET} $<TARGET_FILE:${ARG_FROM_TARGET}> ${KSV_DIGEST_SCRIPT}
      COMMENT "Digest of ${ARG_FROM_TARGET} for ${target}"
      VERBATIM)
  endif()
  target_sources(${target} PRIVATE ${out})
endfunction()
