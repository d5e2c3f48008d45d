# The buffer-object fixture answers drm_intel_bo_busy and forwards to libdrm.
target_link_libraries(${VORN_TEST_TARGET} PRIVATE ${CMAKE_DL_LIBS})
