# The S3TC codec plug-in: a libtxc_dxtn.so of our own, and a variant without
# tx_compress_dxtn for the refusal path. Each sits alone in its directory
# under the one name the driver opens; tests name the directory through
# VORN_DXTN_LIBRARY_DIR.
set(VORN_DXTN_DIR ${PROJECT_BINARY_DIR}/platform/dxtn CACHE INTERNAL "")
set(VORN_DXTN_PARTIAL_DIR ${PROJECT_BINARY_DIR}/platform/dxtn_partial CACHE INTERNAL "")
foreach(variant full partial)
  add_library(vorn_dxtn_${variant} MODULE ${CMAKE_CURRENT_LIST_DIR}/txc_dxtn.cpp)
  target_compile_options(vorn_dxtn_${variant} PRIVATE -fvisibility=hidden)
  set_target_properties(vorn_dxtn_${variant} PROPERTIES PREFIX "lib" OUTPUT_NAME txc_dxtn)
endforeach()
set_target_properties(vorn_dxtn_full PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${VORN_DXTN_DIR})
set_target_properties(vorn_dxtn_partial PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${VORN_DXTN_PARTIAL_DIR})
target_compile_definitions(vorn_dxtn_partial PRIVATE VORN_DXTN_NO_COMPRESS=1)
# Tests never reach a codec outside the build: by default they see none.
set(VORN_TEST_DXTN_ENV "VORN_DXTN_LIBRARY_DIR=${PROJECT_BINARY_DIR}/platform/dxtn_none" CACHE INTERNAL "")
