# Runs one fuzz target as a test: first every kept regression input once,
# then new inputs for SECONDS from the seeds and what earlier runs found.
# A crash or a slow input is written to FOLDER/regressions/ (crash-…,
# timeout-…, slow-unit-…), to be committed with its fix.

if(NOT EXISTS "${FUZZER}")
  message(FATAL_ERROR "${FUZZER} is not built")
endif()
set(regressions "${FOLDER}/regressions")
file(MAKE_DIRECTORY "${regressions}" "${WORK}/corpus")
# A fixed seed makes every run walk the same inputs in the same order, so a
# slower machine covers a part of what a faster one did and finds nothing new
# by chance; the time limit is generous for a busy machine with the checks on,
# and the slow inputs are reported apart from it.
set(limits -timeout=30 -rss_limit_mb=2048 -max_len=${MAX_LEN})

file(GLOB kept LIST_DIRECTORIES false "${regressions}/*")
list(FILTER kept EXCLUDE REGEX "/README[^/]*$")
if(kept)
  execute_process(COMMAND "${FUZZER}" ${limits} ${kept} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "a kept regression input of ${FUZZER} fails again")
  endif()
endif()

execute_process(
  COMMAND "${FUZZER}" ${limits} -seed=1 -max_total_time=${SECONDS} -report_slow_units=2 -print_final_stats=1
          "-artifact_prefix=${regressions}/" "${WORK}/corpus" "${FOLDER}/seeds"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${FUZZER} found a fault; the input is in ${regressions}")
endif()
