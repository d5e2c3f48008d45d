# These tests open the built driver through the platform loader.
add_dependencies(${VORN_TEST_TARGET} hx40_dri)
