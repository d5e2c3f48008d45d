/* Before the parser's headers: both declare the location record. */
#include "glsl/glcpp/glcpp.h"

#include "glsl/glsl_driver.h"

#include <cassert>
#include <cstdio>
#include <initializer_list>

#include "glsl/ast.h"
#include "glsl/ast_to_hir.h"
#include "glsl/ir_expression_flattening.h"
#include "glsl/builtin_functions.h"
#include "glsl/glsl_lexer.h"
#include "glsl/glsl_parser_extras.h"
#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "glsl/ir_optimization.h"
#include "glsl/ir_print_visitor.h"
#include "glsl/ir_validate.h"
#include "glsl/linker.h"
#include "util/ralloc.h"
#include "main/mtypes.h"
#include "main/shaderobj.h"
#include "main/state_modules.h"
#include "main/uniforms.h"
#include "program/ir_to_vorn.h"
#include "program/prog_parameter.h"

namespace {

/* The preprocessor reads the context's switches in its own record. */
gl_extensions preprocessor_extensions(const glsl_compile_options &options) {
  gl_extensions ext = {};
  ext.ARB_ES2_compatibility = options.extensions[GLSL_CTX_ARB_ES2_compatibility];
  ext.ARB_explicit_attrib_location = options.extensions[GLSL_CTX_ARB_explicit_attrib_location];
  ext.ARB_fragment_coord_conventions = options.extensions[GLSL_CTX_ARB_fragment_coord_conventions];
  ext.ARB_shader_stencil_export = options.extensions[GLSL_CTX_ARB_shader_stencil_export];
  ext.EXT_texture_array = options.extensions[GLSL_CTX_EXT_texture_array];
  return ext;
}

unsigned preprocessor_api(uint32_t api) {
  // The two ES values map one to one; every other API value is preprocessed as desktop GL.
  switch (api) {
  case API_OPENGLES: return GLCPP_API_OPENGLES;
  case API_OPENGLES2: return GLCPP_API_OPENGLES2;
  default: return GLCPP_API_OPENGL;
  }
}

void print_info_log(const char *what, GLuint name, const char *log) {
  // A null or empty log prints nothing, so a dump shows no heading without text under it.
  if (log != nullptr && log[0] != '\0') {
    fprintf(stderr, "GLSL %s %u info log:\n", what, name);
    fprintf(stderr, "%s\n", log);
  }
}

// Writes one scalar, vector or matrix and moves `location`, a reference, past it. The array loop
// in apply_uniform_initializers relies on this to reach the next element without another lookup by
// name.
void set_uniform_value(gl_context *ctx, void *mem_ctx, gl_shader_program *prog, GLint &location, const glsl_type *type,
                       const ir_constant *value) {
  const void *values = &value->value;
  if (type->is_boolean()) {
    // The constant holds booleans as bools, while the upload below reads ints. A bvec3 of true,
    // false, true becomes the ints 1, 0, 1.
    const unsigned n = type->components();
    auto *ints = static_cast<int *>(ralloc_alloc_array(mem_ctx, sizeof(int), n));
    if (ints == nullptr)
      return;
    for (unsigned i = 0; i < n; i++)
      ints[i] = value->value.b[i] ? 1 : 0;
    values = ints;
    // The type has to change together with the data: `gl_type_enum` tells the upload how to read
    // `values`, so a bvec3 now goes in as an ivec3.
    type = glsl_type::by_shape(GLSL_TYPE_INT, type->vector_elements, 1);
  }
  if (type->is_matrix()) {
    _vorn_uniform_matrix(ctx, prog, type->matrix_cols, type->vector_elements, location, 1, GL_FALSE,
                         static_cast<const GLfloat *>(values));
    // A matrix takes one location per column: after a mat3 at location 4 the next element is at 7.
    location += type->matrix_cols;
  } else {
    _vorn_uniform(ctx, prog, location, type->matrix_cols, values, type->gl_type_enum);
    location += type_size(type);
  }
}

// Descends through structures and arrays of structures until it reaches something that has a
// location, building its name on the way. For an array `lights` of structures with a field `pos`,
// the calls see `lights`, `lights[0]` and then `lights[0].pos`.
void apply_uniform_initializers(gl_context *ctx, void *mem_ctx, gl_shader_program *prog, const char *name,
                                const glsl_type *type, ir_constant *value) {
  if (type->is_record()) {
    // The field values are a list in the order of the type's members, so the list and the index
    // must advance together. The walk ends at whichever runs out first.
    exec_node *field_value = value->fields.get_head();
    for (unsigned i = 0; i < type->length && field_value != nullptr && !field_value->is_tail_sentinel();
         i++, field_value = field_value->get_next()) {
      const glsl_record_field &field = type->fields.members[i];
      const char *field_name = ralloc_format(mem_ctx, "%s.%s", name, field.name);
      if (field_name == nullptr) {
        fail_link(prog, "out of memory\n");
        return;
      }
      apply_uniform_initializers(ctx, mem_ctx, prog, field_name, field.type, static_cast<ir_constant *>(field_value));
    }
    return;
  }
  /* Each structure of an array is a uniform of its own name. */
  if (type->is_array() && type->fields.array_element->is_record()) {
    for (unsigned i = 0; i < type->length && value->elements != nullptr; i++) {
      const char *element_name = ralloc_format(mem_ctx, "%s[%u]", name, i);
      if (element_name == nullptr) {
        fail_link(prog, "out of memory\n");
        return;
      }
      apply_uniform_initializers(ctx, mem_ctx, prog, element_name, type->fields.array_element, value->elements[i]);
    }
    return;
  }
  // Only names without further structure levels get here. The lookup needs the uniforms of the
  // finished link, and a name it can't find is reported as a link error.
  GLint location = _vorn_get_uniform_location_body(ctx, prog, name);
  if (location == -1) {
    fail_link(prog, "Couldn't find uniform for initializer %s\n", name);
    return;
  }
  // One lookup serves the whole array. For a mat4[2] at location 8, the first call writes at 8 and
  // leaves `location` at 12 for the second.
  if (type->is_array()) {
    for (unsigned i = 0; i < type->length && value->elements != nullptr; i++)
      set_uniform_value(ctx, mem_ctx, prog, location, type->fields.array_element, value->elements[i]);
  } else {
    set_uniform_value(ctx, mem_ctx, prog, location, type, value);
  }
}

}  // namespace

void _vorn_compile_glsl_shader(gl_context *ctx, gl_shader *shader) {
  const glsl_compile_options options = _vorn_glsl_compile_options(ctx);
  // The state is a child of the shader, and the shader is also passed as the owner of the symbol
  // table and the log. Those two can therefore be kept when the state is released at the end.
  auto *state = new (shader) _vorn_glsl_parse_state(options, shader->Type, shader);
  if (shader->Source == nullptr) {
    shader->CompileStatus = 0;
    ralloc_release(state);
    return;
  }
  const bool dump = ctx->Shader.Flags & VORN_GLSL_DUMP;
  const gl_extensions ext = preprocessor_extensions(options);
  const char *text = shader->Source;
  // `text` goes in by address so that the lexer gets the preprocessed text, while `shader->Source`
  // stays as it was for the dump. Messages go to the same log the parser appends to.
  if (glcpp_preprocess_source(state, &text, &state->log_text, &ext, preprocessor_api(options.api)) != 0)
    state->failed = true;
  if (dump) {
    fprintf(stderr, "GLSL source for shader %u:\n", shader->Name);
    fprintf(stderr, "%s\n", shader->Source);
  }
  if (!state->failed) {
    _vorn_glsl_lexer_setup(state, text);
    _vorn_glsl_parse(state);
    _vorn_glsl_lexer_teardown(state);
  }
  // The list is made anew even after a failure, because the code below uses `shader->ir` without
  // testing for null.
  ralloc_release(shader->ir);
  shader->ir = new (shader) exec_list;
  // A unit without declarations skips the conversion and still compiles, with an empty IR list.
  if (!state->failed && !state->unit_nodes.is_empty())
    _vorn_ast_translation_unit_to_hir(shader->ir, state);
  if (!state->failed && !shader->ir->is_empty()) {
    /* The passes walk trees of values recursively: a long expression is
       * cut before any of them (tree grafting then builds none as high). */
    flatten_deep_expressions(shader->ir, MAX_EXPRESSION_HEIGHT);
    check_ir_tree(shader->ir);
    /* Compiles always unroll up to 32 iterations; the stage options only
       * steer the link. */
    while (run_common_optimizations(shader->ir, false, 32)) {}
    check_ir_tree(shader->ir);
  }

  shader->symbols = state->symtab;
  shader->CompileStatus = !state->failed;
  // The old log is freed only if it is a different block from the one about to be stored.
  if (shader->InfoLog != state->log_text)
    ralloc_release(shader->InfoLog);
  shader->InfoLog = state->log_text;
  shader->Version = state->glsl_version;
  // The references of an earlier compile are given back before the list is refilled; each profile
  // stored below takes a reference of its own.
  for (uint32_t i = 0; i < shader->num_builtins_to_link; i++)
    _vorn_glsl_unreference_builtin_profile(shader->builtins_to_link[i]);
  shader->num_builtins_to_link = 0;
  for (unsigned i = 0; i < state->linked_builtin_count && i < VORN_MAX_BUILTINS_TO_LINK; i++) {
    _vorn_glsl_reference_builtin_profile(state->linked_builtins[i]);
    shader->builtins_to_link[shader->num_builtins_to_link++] = state->linked_builtins[i];
  }

  if (dump) {
    if (shader->CompileStatus) {
      fprintf(stderr, "GLSL IR for shader %u:\n", shader->Name);
      print_ir_list(shader->ir, nullptr);
      fputs("\n", stderr);
    } else {
      fprintf(stderr, "GLSL shader %u failed to compile.\n", shader->Name);
    }
    print_info_log("shader", shader->Name, shader->InfoLog);
  }

  // Must come before the state is released: what the shader keeps of the IR has to hang under its
  // own list, not under memory that goes with the parse.
  move_ir_to_context(shader->ir, shader->ir);
  ralloc_release(state);

  // The driver sees only shaders that compiled, with their final IR, and can still turn success
  // into failure.
  if (shader->CompileStatus && !ctx->Driver.CompileShader(ctx, shader))
    shader->CompileStatus = 0;
}

GLboolean _vorn_ir_compile_shader(gl_context *, gl_shader *shader) {
  // The IR is complete by the time this hook runs, so it only checks that it was called for a
  // compiled shader.
  assert(shader->CompileStatus);
  (void)shader;
  return GL_TRUE;
}

void _vorn_link_glsl_program(gl_context *ctx, gl_shader_program *prog) {
  _vorn_clear_shader_program_data(ctx, prog);
  // Starts as success after the old link data is cleared; each later step runs only while it holds
  // and may lower it.
  prog->LinkStatus = 1;
  for (GLuint i = 0; i < prog->NumShaders; i++)
    if (!prog->Shaders[i]->CompileStatus)
      fail_link(prog, "linking with uncompiled shader");
  prog->Varying = _vorn_create_parameter_list();
  if (prog->LinkStatus)
    link_program_shaders(ctx, prog);
  if (prog->LinkStatus && !ctx->Driver.LinkProgram(ctx, prog))
    prog->LinkStatus = 0;

  // Created at the first uniform with an initialiser, so programs without any allocate nothing. It
  // owns all the names and converted values, which go together after the last stage.
  void *mem_ctx = nullptr;
  for (unsigned stage : {VORN_STAGE_VERTEX, VORN_STAGE_FRAGMENT, VORN_STAGE_GEOMETRY}) {
    for_each_global(prog->_LinkedShaders[stage], [&](ir_variable *var) {
      if (var->mode != ir_var_uniform || var->const_value == nullptr)
        return;
      if (mem_ctx == nullptr)
        mem_ctx = ralloc_new_context(nullptr);
      if (mem_ctx != nullptr)
        apply_uniform_initializers(ctx, mem_ctx, prog, var->name, var->type, var->const_value);
    });
  }
  ralloc_release(mem_ctx);

  // Comes after the initialisers so that the printed log includes their errors too.
  if (ctx->Shader.Flags & VORN_GLSL_DUMP) {
    if (!prog->LinkStatus)
      fprintf(stderr, "GLSL shader program %u failed to link\n", prog->Name);
    print_info_log("shader program", prog->Name, prog->InfoLog);
  }
}
