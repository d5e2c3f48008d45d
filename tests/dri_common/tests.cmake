# The export test opens the built driver.
add_dependencies(${VORN_TEST_TARGET} hx40_dri)
target_link_libraries(${VORN_TEST_TARGET} PRIVATE ${CMAKE_DL_LIBS})
