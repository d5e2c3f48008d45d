# vorn_batch_problem_check: every test executable links it, so a test that
# leaves a batch problem of the simulated device untaken fails. An object
# library: its one object registers the check when the program starts.
add_library(vorn_batch_problem_check OBJECT ${CMAKE_CURRENT_LIST_DIR}/batch_problem_check.cpp)
target_include_directories(vorn_batch_problem_check PRIVATE ${PROJECT_SOURCE_DIR}/platform/include)
target_link_libraries(vorn_batch_problem_check PRIVATE GTest::gtest)
