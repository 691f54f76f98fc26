# dorvane_embed(OUT SYMBOL FILE): generates OUT, a C++ source that defines
# `std::string_view dorvane::embedded::SYMBOL()` holding FILE's bytes. The
# generation reruns whenever FILE changes.
function(dorvane_embed out symbol file)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${file} -DOUT=${out} -DSYMBOL=${symbol}
            -P ${CMAKE_SOURCE_DIR}/cmake/EmbedFile.cmake
    DEPENDS ${file} ${CMAKE_SOURCE_DIR}/cmake/EmbedFile.cmake
    VERBATIM)
endfunction()
