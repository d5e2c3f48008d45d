# The renderer's scenes, drawn through the built driver.
target_link_libraries(${VORN_TEST_TARGET} PRIVATE vorn_render_scenes)
add_dependencies(${VORN_TEST_TARGET} hx40_dri)

# Installed into a scratch prefix, the programs load the driver from its
# DRI directory there.
set(install_check_prefix ${PROJECT_BINARY_DIR}/install-check)
add_test(NAME tools.install_and_load
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR} -DPREFIX=${install_check_prefix}
          -DDRI_DIR=${VORN_DRI_DRIVER_DIR} -P ${CMAKE_CURRENT_LIST_DIR}/install_check.cmake)
set_tests_properties(tools.install_and_load PROPERTIES RUN_SERIAL TRUE)

# The layering check must refuse a call into an undeclared module.
add_test(NAME tools.layering_selftest
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/layering_check_selftest.py)

# Every file:function the paths section of docs/architecture.md names exists.
add_test(NAME tools.doc_paths
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/doc_paths_check.py ${PROJECT_SOURCE_DIR})
add_test(NAME tools.doc_paths_selftest
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/doc_paths_selftest.py)

# Every fault of the mutation check's list still applies to the sources
# (the check itself runs in ./build.sh test).
add_test(NAME tools.mutation_list
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/mutation_check.py --check-list)
