/* Fuzzes a compile's front half: the preprocessor, then the GLSL lexer and
 * parser on its output and the conversion of a parsed unit to IR, as the
 * compile entry runs them; IR converted without an error must validate. The first byte
 * chooses the context (stage, API, GLSL version, extension flags); the rest
 * is the shader text (a NUL ends it, as in a real compile). */
#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

/* Before the parser's headers: both declare the location record. */
#include "glsl/glcpp/glcpp.h"

#include "glsl/ast.h"
#include "glsl/ast_to_hir.h"
#include "glsl/ir_validate.h"
#include "glsl/glsl_lexer.h"
#include "main/mtypes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  const uint8_t select = data[0];
  const std::string source(reinterpret_cast<const char *>(data) + 1, size - 1);

  const bool es2 = select & 0x04;
  const glsl_context_extension flags[] = {GLSL_CTX_ARB_explicit_attrib_location,
                                          GLSL_CTX_ARB_fragment_coord_conventions, GLSL_CTX_EXT_texture_array};
  glsl_compile_options options;
  options.api = es2 ? API_OPENGLES2 : API_OPENGL;
  options.glsl_version = es2 ? 100 : (select & 0x40) ? 130 : 120;
  gl_extensions ext = {};
  uint8_t *ext_bytes[] = {&ext.ARB_explicit_attrib_location, &ext.ARB_fragment_coord_conventions,
                          &ext.EXT_texture_array};
  for (unsigned i = 0; i < 3; i++) {
    const uint8_t on = (select >> (3 + i)) & 1;
    options.extensions[flags[i]] = on;
    *ext_bytes[i] = on;
  }

  void *shader = ralloc_new_context(nullptr);
  const GLenum stage = (select & 1) ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER;
  auto *state = new (shader) _vorn_glsl_parse_state(options, stage, shader);

  const char *text = source.c_str();
  if (glcpp_preprocess_source(state, &text, &state->log_text, &ext, es2 ? GLCPP_API_OPENGLES2 : GLCPP_API_OPENGL) !=
      0) {
    state->failed = true;
  } else {
    _vorn_glsl_lexer_setup(state, text);
    const int result = _vorn_glsl_parse(state);
    _vorn_glsl_lexer_teardown(state);
    /* Every refused parse says why in the log. */
    if (result != 0 && !state->failed)
      __builtin_trap();
    if (select & 2) {
      for (ast_node *node : ast_nodes(state->unit_nodes))
        node->print();
    }
    if (result == 0 && !state->failed) {
      exec_list instructions;
      _vorn_ast_translation_unit_to_hir(&instructions, state);
      if (!state->failed)
        check_ir_tree(&instructions);
    }
  }
  ralloc_release(shader);
  return 0;
}
