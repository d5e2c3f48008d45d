# These tests open the built driver through the platform loader.
add_dependencies(${VORN_TEST_TARGET} hx40_dri)

# Linked with no driver module, the tests cannot reach the driver's records
# but through the loader: the program defines no driver symbol. The check
# itself must see the symbols of a program that links the modules.
add_test(NAME e2e.loads_driver_only_as_shared_object
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/loader_only_check.py
          $<TARGET_FILE:${VORN_TEST_TARGET}> ${PROJECT_BINARY_DIR} vorn_intel_decode)
add_test(NAME e2e.loader_only_check_sees_linked_modules
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/loader_only_check.py
          $<TARGET_FILE:test_dri_intel> ${PROJECT_BINARY_DIR} vorn_intel_decode)
set_tests_properties(e2e.loader_only_check_sees_linked_modules PROPERTIES WILL_FAIL TRUE)
