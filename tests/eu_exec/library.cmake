# vorn_eu_exec: the EU program executor test executables link. The folder's
# *_test.cpp files are its own tests (test_eu_exec), the rest the library.
file(GLOB eu_exec_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
list(FILTER eu_exec_sources EXCLUDE REGEX "_test\\.cpp$")
add_library(vorn_eu_exec STATIC ${eu_exec_sources})
target_include_directories(vorn_eu_exec PUBLIC ${VORN_INCLUDE_DIRS} ${PROJECT_SOURCE_DIR}/tests)
set_property(GLOBAL APPEND PROPERTY VORN_TEST_LIBRARIES vorn_eu_exec)
target_link_libraries(vorn_eu_exec PUBLIC PkgConfig::LIBDRM)
