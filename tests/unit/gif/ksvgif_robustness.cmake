cmake_minimum_required(VERSION 3.25)
# Runs `ksvgif compose` on a sample of the robustness corpus, through the
# build's emulator on Windows builds (native builds run all of it in
# ksvgif_tests): the largest inputs the budget lets through, inputs past it,
# damaged ones. Each must end as listed: code 0 with one frame file per
# frame, or code 1 with its message and no frame file.
#   cmake -DTOOL=<ksvgif> [-DEMULATOR=<wine>] -DDATA=<robustness dir> -DOUT=<dir> -P ksvgif_robustness.cmake
set(cases
  # file | exit code | frames, or the start of the message
  "afl/id_000073,orig_id_000540,src_000046,op_havoc,rep_4.gif|0|1"  # a 62.7 million pixel screen
  "decoder-regressions/sample_big.gif|0|259"                          # 45 million frame pixels
  "afl/id_000663,src_000660,op_havoc,rep_4.gif|0|29"                   # 29 frames on a 2 million pixel screen
  "decoder-regressions/gifplayer-muybridge.gif|0|380"
  "lzw/lzwof.gif|0|1"
  "lzw/lzwoob.gif|0|1"
  "afl/id_000672,sync_gif_fuzz03,src_000665.gif|1|Image too big"       # 36 frames on a 106 million pixel screen
  "decoder-regressions/issue-101-infinite-empty-loop.gif|1|Image too big"  # 440 million pixels from 40 bytes
  "decoder-regressions/issue-96-small-codesize.gif|1|TAnimatedGif: unexpected block type"
  "afl/id_000001,orig_id_000192,src_000000,op_havoc,rep_128,+cov.gif|1|TAnimatedGif: invalid header"
)
foreach(c IN LISTS cases)
  string(REPLACE "|" ";" fields "${c}")
  list(GET fields 0 file)
  list(GET fields 1 want_rc)
  list(GET fields 2 want)
  file(REMOVE_RECURSE "${OUT}")
  execute_process(COMMAND ${EMULATOR} "${TOOL}" compose "${DATA}/${file}" "${OUT}" --size 16x16
                  RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
  if(NOT rc STREQUAL want_rc)
    message(FATAL_ERROR "${file}: exit code ${rc}, expected ${want_rc}: ${err}")
  endif()
  file(GLOB written "${OUT}/frame_*")
  list(LENGTH written count)
  if(rc EQUAL 0)
    if(NOT count EQUAL want)
      message(FATAL_ERROR "${file}: ${count} frame files, expected ${want}")
    endif()
  else()
    string(FIND "${err}" "${want}" at)
    if(NOT at EQUAL 0)
      message(FATAL_ERROR "${file}: expected a message starting \"${want}\", got: ${err}")
    endif()
    if(NOT count EQUAL 0)
      message(FATAL_ERROR "${file}: ${count} frame files written before the failure")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE "${OUT}")
