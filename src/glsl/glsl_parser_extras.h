/* The record of one GLSL compile, shared by the lexer, the parser, the
 * conversion to IR and the built-in declarations, and the compile-log
 * reporters every stage writes its errors and warnings through. */
#ifndef VORN_GLSL_GLSL_PARSER_EXTRAS_H
#define VORN_GLSL_GLSL_PARSER_EXTRAS_H

#include "glsl/list.h"
#include "vorn_gl/vorn_gl.h"

#include <stddef.h>
#include <stdint.h>

struct gl_context;
struct gl_extension_flags;
struct gl_shader;
struct glsl_type;
class glsl_symbol_table;
class ir_function_signature;
class ir_loop;
class ast_iteration_statement;

/* Source location of tokens and grammar symbols. The parser generator uses
 * this definition instead of its own. The preprocessor's header declares
 * the same record under the same guard, so either may come first. */
#ifndef YYLTYPE_IS_DECLARED
struct YYLTYPE {
  unsigned first_line;
  unsigned first_column;
  unsigned last_line;
  unsigned last_column;
  unsigned source;
};
#define YYLTYPE_IS_DECLARED 1
#define YYLTYPE_IS_TRIVIAL 1
#endif

enum glsl_parse_target : unsigned {
  VERTEX_TARGET = 0,
  GEOMETRY_TARGET = 1,
  FRAGMENT_TARGET = 2,
};

/* Context extensions the compiler consults. The extension module owns the
 * flag block's layout; until it names these flags, this is the one place
 * that knows their bytes. */
enum glsl_context_extension : unsigned {
  GLSL_CTX_ARB_ES2_compatibility,
  GLSL_CTX_ARB_explicit_attrib_location,
  GLSL_CTX_ARB_fragment_coord_conventions,
  GLSL_CTX_ARB_shader_stencil_export,
  GLSL_CTX_EXT_texture_array,
  GLSL_CTX_EXTENSION_COUNT,
};

/* What a compile needs of its GL context: the API, the highest GLSL version,
 * the extension switches and the limits. The compiler reads nothing else, so
 * tests, fuzzers and the built-in library compile without a context. */
/* The implementation limits the built-in variables and checks read. */
struct glsl_compile_limits {
  unsigned max_lights = 0;
  unsigned max_clip_planes = 0;
  unsigned max_texture_units = 0;
  unsigned max_texture_coords = 0;
  unsigned max_vertex_attribs = 0;
  unsigned max_vertex_uniform_components = 0;
  unsigned max_varying_floats = 0;
  unsigned max_vertex_texture_image_units = 0;
  unsigned max_combined_texture_image_units = 0;
  unsigned max_texture_image_units = 0;
  unsigned max_fragment_uniform_components = 0;
  unsigned max_draw_buffers = 0;
};

struct glsl_compile_options : glsl_compile_limits {
  uint32_t api = 0;            /* API_OPENGL, API_OPENGLES2, ... */
  unsigned glsl_version = 110; /* the highest desktop version (the context's GLSLVersion) */
  bool extensions[GLSL_CTX_EXTENSION_COUNT] = {};
};

/* The options of a context. */
glsl_compile_options _vorn_glsl_compile_options(const gl_context *ctx);

/* The built-in function shaders one compile can pull in. */
constexpr unsigned GLSL_MAX_LINKED_BUILTINS = 16;

struct _vorn_glsl_parse_state : glsl_compile_limits {
  /* Zero-filled under `mem_ctx` (normally the shader object). The members
    * carry their zero values as initialisers too: the compiler may treat
    * storage as undefined until the constructor runs. */
  static void *operator new(size_t size, void *mem_ctx);
  static void operator delete(void *ptr);
  static void operator delete(void *ptr, void *mem_ctx);

  _vorn_glsl_parse_state(const glsl_compile_options &options, GLenum shader_type, void *mem_ctx);

  void *lexer = nullptr;
  exec_list unit_nodes; /* of ast_node, through node_link */
  glsl_symbol_table *symtab = nullptr;

  bool is_es = false;
  unsigned glsl_version = 0; /* 100 x major + minor */
  const char *version_text = nullptr;
  glsl_parse_target stage = VERTEX_TARGET;
  const char *supported_text = nullptr;

  /* The #version values this context accepts. */
  unsigned supports_es100 : 1 = 0;
  unsigned supports_110 : 1 = 0;
  unsigned supports_120 : 1 = 0;
  unsigned supports_130 : 1 = 0;

  ir_function_signature *current_sig = nullptr;
  bool saw_return = false;
  bool failed = false;
  bool invariant_all = false;
  ir_loop *loop_ir = nullptr;
  ast_iteration_statement *loop_ast = nullptr;

  const glsl_type **struct_types = nullptr;
  unsigned struct_type_count = 0;

  char *log_text = nullptr;

  /* #extension state, an enable and a warn flag per extension. Plain bools
    * so that the directive can be table-driven through member pointers. */
  bool draw_buffers_on = false;
  bool draw_buffers_warns = false;
  bool explicit_location_on = false;
  bool explicit_location_warns = false;
  bool coord_conventions_on = false;
  bool coord_conventions_warns = false;
  bool texture_rectangle_on = false;
  bool texture_rectangle_warns = false;
  bool texture_array_on = false;
  bool texture_array_warns = false;
  bool stencil_export_on = false;
  bool stencil_export_warns = false;

  /* The context's extension switches, from the options. */
  bool ctx_extensions[GLSL_CTX_EXTENSION_COUNT] = {};

  gl_shader *linked_builtins[GLSL_MAX_LINKED_BUILTINS] = {};
  unsigned linked_builtin_count = 0;
};

/* Append "S:L(C): error: " + message + "\n" to the log and fail the
 * compile. The location's source, first_line and first_column are used. */
void _vorn_glsl_report_error(const YYLTYPE *locp, _vorn_glsl_parse_state *state, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));
/* The same with "warning: "; the compile goes on. */
void _vorn_glsl_report_warning(const YYLTYPE *locp, _vorn_glsl_parse_state *state, const char *fmt, ...)
    __attribute__((format(printf, 3, 4)));

/* "vertex", "geometry", "fragment", or "unknown". */
const char *_vorn_glsl_stage_name(glsl_parse_target stage);

/* #version v: switches the language version; an unsupported one is an
 * error at `locp` (the parse goes on). */
void _vorn_glsl_handle_version_directive(int version, const YYLTYPE *locp, _vorn_glsl_parse_state *state);

/* #extension name : behavior. False when the parse must stop. */
bool _vorn_glsl_handle_extension_directive(const char *name, const YYLTYPE *name_locp, const char *behavior,
                                           const YYLTYPE *behavior_locp, _vorn_glsl_parse_state *state);

/* False for a null flag block. */
bool _vorn_glsl_context_has_extension(const gl_extension_flags *flags, glsl_context_extension which);
/* The flag byte itself, for whoever switches it. */
uint8_t *_vorn_glsl_context_extension_flag(gl_extension_flags *flags, glsl_context_extension which);

#endif
