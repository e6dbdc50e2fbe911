# ksv_embed_file(<target> <symbol> <file>)
# Generates a C++ source that defines
#   extern const unsigned char <symbol>[];  extern const std::size_t <symbol>_size;
# in namespace ksv::embedded, and adds it to <target>. The array is written at
# build time, so editing the file rebuilds it.
set(KSV_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake)

function(ksv_embed_file target symbol file)
  get_filename_component(file "${file}" ABSOLUTE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DOUTPUT=${out} -DSYMBOL=${symbol} -P ${KSV_EMBED_SCRIPT}
    DEPENDS ${file} ${KSV_EMBED_SCRIPT}
    COMMENT "Embedding ${file} as ${symbol}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
