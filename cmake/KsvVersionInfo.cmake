# The version resource of the launcher from build options, so Explorer's
# Details tab and installers show the vendor's data.
#
# Sets KSV_RC_FILEVERSION (four numbers separated by commas) and the quoted,
# escaped strings KSV_RC_COMPANY_NAME, KSV_RC_FILE_DESCRIPTION and
# KSV_RC_VERSION for resources/ksvloader.rc.
set(KSV_COMPANY_NAME "" CACHE STRING "Company name in the launcher's version information (empty: none)")
set(KSV_FILE_DESCRIPTION "Kestrova launcher" CACHE STRING "File description in the launcher's version information")
set(KSV_VERSION "${PROJECT_VERSION}" CACHE STRING "Version in the launcher's version information and package name: 1 to 4 numbers, e.g. 2.3.1")

# Windows keeps each part of a file version in 16 bits.
if(NOT KSV_VERSION MATCHES "^[0-9]+(\\.[0-9]+)?(\\.[0-9]+)?(\\.[0-9]+)?$")
  message(FATAL_ERROR "KSV_VERSION must be one to four whole numbers separated by dots, such as 2.3.1, not '${KSV_VERSION}'")
endif()
string(REPLACE "." ";" ksv_version_parts "${KSV_VERSION}")
set(KSV_RC_FILEVERSION "")
foreach(i RANGE 3)
  list(LENGTH ksv_version_parts n)
  if(i LESS n)
    list(GET ksv_version_parts ${i} part)
    # Leading zeros would make the number look octal to some readers.
    string(REGEX REPLACE "^0+([0-9])" "\\1" part "${part}")
    string(LENGTH "${part}" len)
    if(len GREATER 5 OR part GREATER 65535)
      message(FATAL_ERROR "KSV_VERSION '${KSV_VERSION}': each number must be at most 65535")
    endif()
  else()
    set(part 0)
  endif()
  list(APPEND KSV_RC_FILEVERSION ${part})
endforeach()
string(REPLACE ";" "," KSV_RC_FILEVERSION "${KSV_RC_FILEVERSION}")

# A resource string: quotes doubled, no line breaks (the compiler cannot take
# them), UTF-8 (the script declares its code page).
function(ksv_rc_string out value option)
  if(value MATCHES "[\r\n]")
    message(FATAL_ERROR "${option} must be one line")
  endif()
  string(REPLACE "\"" "\"\"" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()
ksv_rc_string(KSV_RC_COMPANY_NAME "${KSV_COMPANY_NAME}" KSV_COMPANY_NAME)
ksv_rc_string(KSV_RC_FILE_DESCRIPTION "${KSV_FILE_DESCRIPTION}" KSV_FILE_DESCRIPTION)
ksv_rc_string(KSV_RC_VERSION "${KSV_VERSION}" KSV_VERSION)
if(KSV_COMPANY_NAME STREQUAL "")
  set(KSV_RC_COMPANY_VALUE "")
else()
  set(KSV_RC_COMPANY_VALUE "VALUE \"CompanyName\", ${KSV_RC_COMPANY_NAME}")
endif()
