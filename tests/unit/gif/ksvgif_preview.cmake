cmake_minimum_required(VERSION 3.25)
# Runs `ksvgif preview` as a user would, through the build's emulator on
# Windows builds, and checks that the sheet is a PNG of the expected size.
#   cmake -DTOOL=<ksvgif> [-DEMULATOR=<wine>] -DGIF=<file> -DBACKGROUND=<png> -DOUT=<file.png>
#         -DSIZE=<WxH> -DSHEET=<WxH> -P ksvgif_preview.cmake
file(REMOVE "${OUT}")
execute_process(COMMAND ${EMULATOR} "${TOOL}" preview "${GIF}" "${OUT}" --size ${SIZE} --background "${BACKGROUND}"
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "ksvgif preview failed (${rc}): ${err}")
endif()
# The signature, then the IHDR chunk: length, type, width and height (big-endian).
file(READ "${OUT}" head LIMIT 24 HEX)
string(SUBSTRING "${head}" 0 32 signature)
if(NOT signature STREQUAL "89504e470d0a1a0a0000000d49484452")
  message(FATAL_ERROR "not a PNG: ${head}")
endif()
string(SUBSTRING "${head}" 32 8 w)
string(SUBSTRING "${head}" 40 8 h)
math(EXPR w "0x${w}")
math(EXPR h "0x${h}")
if(NOT "${w}x${h}" STREQUAL "${SHEET}")
  message(FATAL_ERROR "a sheet of ${w}x${h}, expected ${SHEET}")
endif()
file(REMOVE "${OUT}")
