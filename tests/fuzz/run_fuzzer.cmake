# CTest's short run of one fuzzer: a fixed number of inputs from seed 1, starting from the
# committed corpus. New inputs and any failing one go to WORK, never into the source tree.
#   cmake -DFUZZER=<binary> -DSEEDS=<corpus dir> -DWORK=<dir> -DRUNS=<n> [-DMISSING=<why>] -P this
if(MISSING)
  message(FATAL_ERROR "fuzz: ${MISSING}. Install clang and libclang-rt-14-dev (scripts/setup "
                      "does), then configure the build again.")
endif()
if(NOT EXISTS ${FUZZER})
  message(FATAL_ERROR "fuzz: ${FUZZER} has not been built; build the host tree first "
                      "(cmake --build <dir>).")
endif()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus ${WORK}/crashes)
execute_process(
  COMMAND ${FUZZER} -seed=1 -runs=${RUNS} -print_final_stats=1
          -artifact_prefix=${WORK}/crashes/ ${WORK}/corpus ${SEEDS}
  WORKING_DIRECTORY ${WORK}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(GLOB found ${WORK}/crashes/*)
  message(FATAL_ERROR "fuzz: ${FUZZER} stopped with ${result}; failing input: ${found} "
                      "(run the fuzzer with that file alone to repeat it)")
endif()
