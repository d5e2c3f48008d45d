# The DRI loader: opens hx40_dri.so with dlopen and offers it the loader's
# records; screens live on the simulated device when it is built.
file(GLOB dri_loader_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_library(vorn_dri_loader SHARED ${dri_loader_sources})
target_include_directories(vorn_dri_loader PUBLIC ${PROJECT_SOURCE_DIR}/include ${CMAKE_CURRENT_LIST_DIR}/../include)
target_compile_options(vorn_dri_loader PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden)
target_compile_definitions(vorn_dri_loader PRIVATE VORN_DRI_DEFAULT_DIR="${PROJECT_BINARY_DIR}")
target_link_libraries(vorn_dri_loader PRIVATE PkgConfig::LIBDRM ${CMAKE_DL_LIBS})
# The simulated device is found at run time (it must be linked into the
# program itself, before the C library, to serve the device calls).
target_link_libraries(vorn_platform_test_libs INTERFACE vorn_dri_loader)
