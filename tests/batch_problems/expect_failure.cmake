# cmake -DPROGRAM=test_x -DFILTER=tests -DEXPECT=regex -P expect_failure.cmake:
# passes when the program, running the (disabled) tests of the filter,
# exits non-zero and its output matches EXPECT.
execute_process(COMMAND ${PROGRAM} --gtest_also_run_disabled_tests --gtest_filter=${FILTER} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} exited 0:\n${out}")
endif()
if(NOT out MATCHES "${EXPECT}")
  message(FATAL_ERROR "${PROGRAM} exited ${rc} without \"${EXPECT}\":\n${out}")
endif()
message(STATUS "${PROGRAM} exited ${rc}, as it must")
