# Copies one source file with every occurrence of FROM replaced by TO, and fails the build if FROM
# is not there: a variant that silently kept the right code would make its test meaningless.
#   cmake -DIN=... -DOUT=... -DFROM=... -DTO=... -P patch_source.cmake
file(READ "${IN}" text)
string(FIND "${text}" "${FROM}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "fault variant: '${FROM}' is no longer in ${IN}; the variant needs a new pattern")
endif()
string(REPLACE "${FROM}" "${TO}" patched "${text}")
file(WRITE "${OUT}.tmp" "${patched}")
file(RENAME "${OUT}.tmp" "${OUT}")
