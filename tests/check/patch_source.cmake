# Copies one source file with every occurrence of FROM replaced by TO (and of FROM2 by TO2, if
# given), and fails the build if a FROM is not there: a variant that silently kept the right code
# would make its test meaningless. A "\n" in a TO stands for a new line, so that a variant can add
# an #include.
#   cmake -DIN=... -DOUT=... -DFROM=... -DTO=... [-DFROM2=... -DTO2=...] -P patch_source.cmake
file(READ "${IN}" patched)
foreach(pair "FROM;TO" "FROM2;TO2")
  list(GET pair 0 from)
  list(GET pair 1 to)
  if(NOT DEFINED ${from})
    continue()
  endif()
  string(FIND "${patched}" "${${from}}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "fault variant: '${${from}}' is no longer in ${IN}; the variant needs a new pattern")
  endif()
  string(REPLACE "\\n" "\n" replacement "${${to}}")
  string(REPLACE "${${from}}" "${replacement}" patched "${patched}")
endforeach()
file(WRITE "${OUT}.tmp" "${patched}")
file(RENAME "${OUT}.tmp" "${OUT}")
