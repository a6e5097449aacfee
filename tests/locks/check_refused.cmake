# cmake -DCOMPILER=... -DSOURCE=... -DCASE=... -DEXPECT=... -DFLAGS=... -P check_refused.cmake
# Compiles SOURCE with LOCK_CASE_<CASE> defined. EXPECT empty: the compile
# must succeed; otherwise it must fail with EXPECT in its messages.
separate_arguments(flags UNIX_COMMAND "${FLAGS}")
execute_process(COMMAND ${COMPILER} -std=c++20 -fsyntax-only -Wthread-safety -Wthread-safety-beta -Werror
                        ${flags} -DLOCK_CASE_${CASE} ${SOURCE}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(EXPECT STREQUAL "")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "case ${CASE} should compile:\n${err}")
  endif()
else()
  if(result EQUAL 0)
    message(FATAL_ERROR "case ${CASE} compiled: the analysis did not refuse it")
  endif()
  string(FIND "${err}" "${EXPECT}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "case ${CASE} failed without \"${EXPECT}\":\n${err}")
  endif()
endif()
