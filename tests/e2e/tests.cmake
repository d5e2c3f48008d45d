# These tests open the built driver through the platform loader.
add_dependencies(${VORN_TEST_TARGET} hx40_dri)

# Linked with no driver module and built from no driver header but the
# decoder's, the tests reach the driver only through the loader: the program
# defines no driver symbol and reads no driver record layout. Each check
# must also see what it looks for where it is (a folder that links the
# modules).
set(e2e_check ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/loader_only_check.py)
set(e2e_decoder_headers "dri/intel/intel_decode*" "dri/intel/intel_packets*")
add_test(NAME e2e.loads_driver_only_as_shared_object
  COMMAND ${e2e_check} $<TARGET_FILE:${VORN_TEST_TARGET}> ${PROJECT_BINARY_DIR} vorn_intel_decode)
add_test(NAME e2e.reads_no_driver_header
  COMMAND ${e2e_check} --sources ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR} ${e2e_decoder_headers})
add_test(NAME e2e.loader_only_check_sees_linked_modules
  COMMAND ${e2e_check} $<TARGET_FILE:test_dri_intel> ${PROJECT_BINARY_DIR} vorn_intel_decode)
add_test(NAME e2e.loader_only_check_sees_driver_headers
  COMMAND ${e2e_check} --sources ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests/dri_intel ${e2e_decoder_headers})
set_tests_properties(e2e.loader_only_check_sees_linked_modules PROPERTIES
  PASS_REGULAR_EXPRESSION "driver symbols in .*test_dri_intel: it must reach the driver only through the loader")
set_tests_properties(e2e.loader_only_check_sees_driver_headers PROPERTIES
  PASS_REGULAR_EXPRESSION "tests/dri_intel/[a-z_]+\\.(cpp|h) includes the driver's dri/intel/")

# A test that leaves a batch problem untaken fails, whatever it checks.
add_test(NAME e2e.an_untaken_batch_problem_fails_the_test
  COMMAND ${VORN_TEST_TARGET} --gtest_also_run_disabled_tests
    --gtest_filter=Chips/HardwarePath.DISABLED_LeavesABatchProblemUntaken/965)
set_tests_properties(e2e.an_untaken_batch_problem_fails_the_test PROPERTIES
  PASS_REGULAR_EXPRESSION "batch problems of the simulated device:\nbatch [0-9]+: .*format 0x144 is not modelled.*FAILED  \\] Chips/HardwarePath.DISABLED_LeavesABatchProblemUntaken/965")
