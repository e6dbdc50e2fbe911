# Checks the DLL characteristics of a launcher executable: relocatable
# (ASLR), no-execute compatible and Terminal Server aware, on 32- and 64-bit
# alike.   -DOBJDUMP=<the toolchain's objdump> -DEXE=<ksvloader.exe>
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${OBJDUMP} -p ${EXE} RESULT_VARIABLE rc OUTPUT_VARIABLE headers ERROR_VARIABLE headers)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${EXE} failed (${rc}):\n${headers}")
endif()
if(NOT headers MATCHES "DllCharacteristics[ \t]+([0-9a-fA-F]+)")
  message(FATAL_ERROR "no DllCharacteristics in the headers of ${EXE}")
endif()
set(value ${CMAKE_MATCH_1})
math(EXPR flags "0x${value}")
message(STATUS "DllCharacteristics 0x${value}")
# IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE, _NX_COMPAT, _TERMINAL_SERVER_AWARE
foreach(pair "0x0040;relocatable (DYNAMIC_BASE)" "0x0100;no-execute compatible (NX_COMPAT)"
             "0x8000;Terminal Server aware (TERMINAL_SERVER_AWARE)")
  list(GET pair 0 bit)
  list(GET pair 1 name)
  math(EXPR set "${flags} & ${bit}")
  if(set EQUAL 0)
    message(SEND_ERROR "${EXE} is not marked ${name}: DllCharacteristics 0x${value}")
  endif()
endforeach()
