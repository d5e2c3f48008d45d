# A test that leaves a batch problem untaken fails, whatever it checks.
add_test(NAME platform.an_untaken_batch_problem_fails_the_test
  COMMAND ${VORN_TEST_TARGET} --gtest_also_run_disabled_tests --gtest_filter=*DISABLED_LeavesABatchProblemUntaken*)
set_tests_properties(platform.an_untaken_batch_problem_fails_the_test PROPERTIES
  PASS_REGULAR_EXPRESSION "batch problems of the simulated device:\nbatch [0-9]+: .*leaves its object.*FAILED  \\] Chips/Exec.DISABLED_LeavesABatchProblemUntaken/G4x")
