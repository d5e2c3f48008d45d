# The GLSL lexer and parser, generated into the build tree. Their symbols
# carry the _vorn_glsl_ prefix, so they link beside the preprocessor's own
# grammar.
set(glsl_gen_dir ${CMAKE_CURRENT_BINARY_DIR}/glsl_gen)
file(MAKE_DIRECTORY ${glsl_gen_dir})

bison_target(vorn_glsl_parser ${VORN_MODULE_DIR}/glsl_parser.yy ${glsl_gen_dir}/glsl_parser.cpp
  DEFINES_FILE ${glsl_gen_dir}/glsl_parser.h
  COMPILE_FLAGS "-Wall -Werror")
flex_target(vorn_glsl_lexer ${VORN_MODULE_DIR}/glsl_lexer.ll ${glsl_gen_dir}/glsl_lexer.cpp)
add_flex_bison_dependency(vorn_glsl_lexer vorn_glsl_parser)

target_sources(${VORN_MODULE_TARGET} PRIVATE
  ${BISON_vorn_glsl_parser_OUTPUTS} ${FLEX_vorn_glsl_lexer_OUTPUTS})
# glsl_parser.h (token numbers) is also read by the tests.
target_include_directories(${VORN_MODULE_TARGET} PUBLIC ${glsl_gen_dir})
# The parser's initial location ({1, 1, 1, 1}) leaves `source` to zero.
set_source_files_properties(${glsl_gen_dir}/glsl_parser.cpp PROPERTIES
  COMPILE_OPTIONS -Wno-missing-field-initializers)
# The compile driver runs the preprocessor, whose header reads the
# preprocessor's generated token header.
set(glsl_glcpp_gen ${CMAKE_CURRENT_BINARY_DIR}/vorn_glcpp_generated)
target_include_directories(${VORN_MODULE_TARGET} PRIVATE ${glsl_glcpp_gen})
set_source_files_properties(${VORN_MODULE_DIR}/glsl_driver.cpp PROPERTIES
  OBJECT_DEPENDS ${glsl_glcpp_gen}/glcpp-parse.tab.h)
