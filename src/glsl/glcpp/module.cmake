# The preprocessor's scanner and grammar are generated into the build tree.
set(glcpp_gen ${CMAKE_CURRENT_BINARY_DIR}/vorn_glcpp_generated)
file(MAKE_DIRECTORY ${glcpp_gen})
bison_target(glcpp_parse ${VORN_MODULE_DIR}/glcpp-parse.y ${glcpp_gen}/glcpp-parse.tab.cpp
  DEFINES_FILE ${glcpp_gen}/glcpp-parse.tab.h)
flex_target(glcpp_lex ${VORN_MODULE_DIR}/glcpp-lex.l ${glcpp_gen}/glcpp-lex.cpp)
add_flex_bison_dependency(glcpp_lex glcpp_parse)
target_sources(${VORN_MODULE_TARGET} PRIVATE ${BISON_glcpp_parse_OUTPUTS} ${FLEX_glcpp_lex_OUTPUTS})
# glcpp.h includes the generated token header.
target_include_directories(${VORN_MODULE_TARGET} PUBLIC ${glcpp_gen})
# Bison initialises its location variable with four numbers; YYLTYPE has five.
set_source_files_properties(${glcpp_gen}/glcpp-parse.tab.cpp PROPERTIES
  COMPILE_OPTIONS -Wno-missing-field-initializers)
