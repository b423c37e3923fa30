# Helpers of the embedding tests.

# run(<what> <command>...): runs the command and stops the test with its output when it fails.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT result EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "embed: ${what} failed (${result}): ${command}\n${out}")
  endif()
endfunction()

# boot(<board> <image> <regex> [board options]...): boots the image on the board and stops
# the test unless the board's report matches <regex>. The report says how the run ended; the board's
# exit status is not relied on.
function(boot board image regex)
  execute_process(COMMAND ${board} ${ARGN} ${image}
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT out MATCHES "${regex}")
    message(FATAL_ERROR "embed: ${image} did not boot as expected (board status ${result}, "
                        "looked for '${regex}'):\n${out}")
  endif()
endfunction()
