# vorn_eu_exec_disassembly: every test executable links it, so the EU
# executor of the simulated device names a faulting instruction by its
# disassembly. An object library: its one object installs the disassembler
# when the program starts. The folder's *_test.cpp files are the
# executor's own tests (test_eu_exec).
file(GLOB eu_exec_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
list(FILTER eu_exec_sources EXCLUDE REGEX "_test\\.cpp$")
add_library(vorn_eu_exec_disassembly OBJECT ${eu_exec_sources})
target_include_directories(vorn_eu_exec_disassembly PUBLIC ${VORN_INCLUDE_DIRS} ${PROJECT_SOURCE_DIR}/platform/include
  ${PROJECT_SOURCE_DIR}/tests)
set_property(GLOBAL APPEND PROPERTY VORN_TEST_LIBRARIES vorn_eu_exec_disassembly)
target_link_libraries(vorn_eu_exec_disassembly PUBLIC PkgConfig::LIBDRM)
