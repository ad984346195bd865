# SPDX-License-Identifier: MIT
# Runs one fuzz target on a fresh copy of its seed corpus until it has tried
# RUNS inputs or SECONDS have passed. A crash, a sanitizer report or a
# mismatch (the target aborts) fails the test; the input that caused it is
# left in WORK_DIR as crash-*. MAX_LEN is the longest input tried, in bytes.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/corpus)
file(COPY ${SEEDS}/ DESTINATION ${WORK_DIR}/corpus)
execute_process(
  COMMAND ${FUZZER} -runs=${RUNS} -max_total_time=${SECONDS} -max_len=${MAX_LEN}
          -artifact_prefix=${WORK_DIR}/ ${WORK_DIR}/corpus
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (${status}); see the crash-* input in ${WORK_DIR}")
endif()
