# A test that leaves a batch problem untaken fails, whatever it checks.
add_test(NAME platform.an_untaken_batch_problem_fails_the_test
  COMMAND ${VORN_TEST_TARGET} --gtest_also_run_disabled_tests --gtest_filter=*DISABLED_LeavesABatchProblemUntaken*)
set_tests_properties(platform.an_untaken_batch_problem_fails_the_test PROPERTIES
  PASS_REGULAR_EXPRESSION "batch problems of the simulated device:\nbatch [0-9]+: .*leaves its object.*FAILED  \\] Chips/Exec.DISABLED_LeavesABatchProblemUntaken/G4x")

# A batch problem from outside any test fails the program: it exits
# non-zero, the problem on its error output.
foreach(when RefusedInSuiteSetUp RefusedInSuiteTearDown RefusedAfterTheLastTest)
  add_test(NAME platform.batch_problems_outside_a_test_fail_the_program.${when}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${VORN_TEST_TARGET}>
      -DFILTER=DISABLED_${when}.*
      "-DEXPECT=batch problems of the simulated device outside a test[^\n]*:\nbatch [0-9]+: [^\n]*leaves its object"
      -P ${PROJECT_SOURCE_DIR}/tests/batch_problems/expect_failure.cmake)
endforeach()
