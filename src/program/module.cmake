# The ARB assembly scanner and grammar, generated into the build tree. The
# scanner's symbols carry the _vorn_arb_ prefix and the grammar's the
# arb_grammar_ prefix, beside the GLSL ones.
set(arb_gen_dir ${CMAKE_CURRENT_BINARY_DIR}/arb_gen)
file(MAKE_DIRECTORY ${arb_gen_dir})

bison_target(vorn_arb_parser ${VORN_MODULE_DIR}/program_parse.y ${arb_gen_dir}/program_parse.cpp
  DEFINES_FILE ${arb_gen_dir}/program_parse.h
  COMPILE_FLAGS "-Wall -Werror")
flex_target(vorn_arb_lexer ${VORN_MODULE_DIR}/program_lexer.l ${arb_gen_dir}/program_lexer.cpp)
add_flex_bison_dependency(vorn_arb_lexer vorn_arb_parser)

target_sources(${VORN_MODULE_TARGET} PRIVATE
  ${BISON_vorn_arb_parser_OUTPUTS} ${FLEX_vorn_arb_lexer_OUTPUTS})
# program_parse.h (token numbers) is also read by the tests.
target_include_directories(${VORN_MODULE_TARGET} PUBLIC ${arb_gen_dir})
# GCC misreads the generated parser's stack relocation (it frees only a
# stack it allocated itself).
set_source_files_properties(${arb_gen_dir}/program_parse.cpp PROPERTIES COMPILE_OPTIONS -Wno-free-nonheap-object)
