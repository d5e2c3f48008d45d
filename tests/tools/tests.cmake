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

# No system GL header or library in the build: the check's own test, then
# the build itself.
add_test(NAME tools.system_gl_selftest
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/system_gl_check_selftest.py)
add_test(NAME tools.system_gl
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/system_gl_check.py ${PROJECT_BINARY_DIR})
set_tests_properties(tools.system_gl PROPERTIES RUN_SERIAL TRUE)

# The layering check must refuse a call into an undeclared module.
add_test(NAME tools.layering_selftest
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/layering_check_selftest.py)
# The built modules against their declarations and the documented cycles
# (the build runs it after the driver links; this also sees a changed
# document).
add_test(NAME tools.layering
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/layering_check.py
          ${PROJECT_BINARY_DIR}/module_graph.txt $<TARGET_FILE_DIR:vorn_main>
          --cycles ${PROJECT_SOURCE_DIR}/docs/architecture.md)
# The module diagram of docs/architecture.md must match the module graph.
add_test(NAME tools.module_diagram_generated
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/gen_module_diagram.py --check
          ${PROJECT_BINARY_DIR}/module_graph.txt)

# Every file:function the paths section of docs/architecture.md names exists
# and is reached from the hop before it.
add_test(NAME tools.doc_paths
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/doc_paths_check.py ${PROJECT_SOURCE_DIR})
add_test(NAME tools.doc_paths_selftest
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/doc_paths_selftest.py)

# Every fault of the mutation check's list still applies to the sources
# (the check itself runs in ./build.sh test).
add_test(NAME tools.mutation_list
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/mutation_check.py --check-list)

# The mutation check counts a timeout as no catch and goes on past an
# entry that does not build.
add_test(NAME tools.mutation_check_selftest
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/mutation_check_selftest.py)

# Every packet field the driver writes is one the simulated device's model
# reads by name, or is listed beside the check with the reason it needn't
# be; the check's own test first.
add_test(NAME tools.model_fields_selftest
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/model_fields_check_selftest.py)
add_test(NAME tools.model_fields
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/model_fields_check.py ${PROJECT_SOURCE_DIR})
