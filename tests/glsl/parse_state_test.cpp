/*
 * Checks the state a GLSL compile starts from and how #version and #extension directives and
 * messages change it. Each test fills the fixture's options, builds a state from them and then
 * calls the handlers directly, without a lexer or parser. The options have to be complete before
 * the state is made, because the constructor reads them. Results are read back from the state's
 * fields and from its log, which is compared as exact text. Table-driven cases cover the
 * combinations of context, version, extension and shader stage.
 */
#include "glsl/glsl_parser_extras.h"

#include "glsl/glsl_symbol_table.h"
#include "glsl/glsl_types.h"
#include "glsl/parse_state_fixture.h"
#include "util/ralloc.h"
#include "main/mtypes.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using S = _vorn_glsl_parse_state;

// A range one column wide on a single line. Messages print it as source:line(column), so loc(2, 5)
// appears as `0:2(5)`, and loc(1, 2, 4) as `4:1(2)`.
constexpr YYLTYPE loc(unsigned line, unsigned column, unsigned source = 0) {
  return YYLTYPE{line, column, line, column + 1, source};
}

/* ---- construction ---- */

struct ContextCase {
  // Used as the test's suffix, so it must be unique and hold no spaces or punctuation.
  const char *name;
  uint32_t api;
  // The version the context offers, not the one the state starts in: a 1.30 desktop context still
  // starts at 110.
  unsigned glsl_version;
  // Turns on GLSL_CTX_ARB_ES2_compatibility, which makes a desktop context accept 1.00 ES as well.
  bool es2_compat;
  // What applies until a #version directive is handled: 110 in the desktop rows, 100 under ES 2.
  unsigned default_version;
  bool is_es;
  // Whether rectangle textures are on before any #extension directive; in this table that is so
  // except under ES 2.
  bool rectangle_on;
  const char *version_text;
  // The list quoted by the error for a rejected #version. It puts a comma before `and` even
  // between two entries, as in `1.10, and 1.20`.
  const char *supported_text;
  // One flag for each version that can be accepted; these must agree with the list above.
  bool es100, v110, v120, v130;
};

// Googletest finds this by the argument's type, so it has to stay in the same namespace as the
// struct; failures then show the case name instead of bytes.
void PrintTo(const ContextCase &c, std::ostream *os) { *os << c.name; }

class ParseStateDefaults : public ParseStateTest, public ::testing::WithParamInterface<ContextCase> {};

// Looks at the state straight after construction, before a directive has had a chance to change
// it.
TEST_P(ParseStateDefaults, VersionsAndSupportFollowTheContext) {
  const ContextCase &c = GetParam();
  // Replaces the desktop 1.20 options from SetUp; set_context also clears the extension flags, so
  // only the one named here is on.
  if (c.es2_compat)
    set_context(c.api, c.glsl_version, {GLSL_CTX_ARB_ES2_compatibility});
  else
    set_context(c.api, c.glsl_version, {});
  // Made after set_context, since later changes to the options would not be what the constructor
  // saw.
  S *state = make_state();

  EXPECT_EQ(state->glsl_version, c.default_version);
  EXPECT_EQ(state->is_es, c.is_es);
  EXPECT_EQ(state->texture_rectangle_on, c.rectangle_on);
  EXPECT_STREQ(state->version_text, c.version_text);
  EXPECT_STREQ(state->supported_text, c.supported_text);
  // Converting to bool makes any nonzero flag count as true.
  EXPECT_EQ(bool(state->supports_es100), c.es100);
  EXPECT_EQ(bool(state->supports_110), c.v110);
  EXPECT_EQ(bool(state->supports_120), c.v120);
  EXPECT_EQ(bool(state->supports_130), c.v130);
}

INSTANTIATE_TEST_SUITE_P(ParseState, ParseStateDefaults,
                         ::testing::Values(ContextCase{"Desktop130", API_OPENGL, 130, false, 110, false, true,
                                                       "GLSL 1.10", "1.10, 1.20, and 1.30", false, true, true, true},
                                           ContextCase{"Desktop120Es2Compat", API_OPENGL, 120, true, 110, false, true,
                                                       "GLSL 1.10", "1.00 ES, 1.10, and 1.20", true, true, true, false},
                                           ContextCase{"Desktop120", API_OPENGL, 120, false, 110, false, true,
                                                       "GLSL 1.10", "1.10, and 1.20", false, true, true, false},
                                           ContextCase{"Desktop110", API_OPENGL, 110, false, 110, false, true,
                                                       "GLSL 1.10", "1.10", false, true, false, false},
                                           ContextCase{"Es2", API_OPENGLES2, 100, false, 100, true, false,
                                                       "GLSL ES 1.00", "1.00 ES", true, false, false, false},
                                           /* No GLSL at all: nothing is accepted and the list is empty. */
                                           ContextCase{"Es1", API_OPENGLES, 0, false, 110, false, true, "GLSL 1.10", "",
                                                       false, false, false, false}),
                         [](const ::testing::TestParamInfo<ContextCase> &info) { return info.param.name; });

// GL_TEXTURE_2D is no shader type at all; the last check pins down that such a value ends up as
// the vertex stage.
TEST_F(ParseStateTest, StageComesFromTheShaderType) {
  EXPECT_EQ(make_state(GL_VERTEX_SHADER)->stage, VERTEX_TARGET);
  EXPECT_EQ(make_state(GL_GEOMETRY_SHADER)->stage, GEOMETRY_TARGET);
  EXPECT_EQ(make_state(GL_FRAGMENT_SHADER)->stage, FRAGMENT_TARGET);
  EXPECT_EQ(make_state(GL_TEXTURE_2D)->stage, VERTEX_TARGET);
}

// Follows each limit from a GL context through the compile options into the state. The numbers all
// differ, so a limit taken from the wrong field shows up as a mismatch.
TEST_F(ParseStateTest, LimitsAreCopiedFromTheContext) {
  auto ctx = std::make_unique<gl_context>();
  ctx->API = API_OPENGL;
  ctx->Const.GLSLVersion = 120;
  *_vorn_glsl_context_extension_flag(&ctx->Extensions, GLSL_CTX_EXT_texture_array) = 1;
  gl_constants &c = ctx->Const;
  c.MaxLights = 8;
  c.MaxClipPlanes = 6;
  c.MaxTextureUnits = 3;
  c.MaxTextureCoordUnits = 5;
  c.VertexProgram.MaxAttribs = 16;
  c.VertexProgram.MaxUniformComponents = 1024;
  // Counted in four-component vectors, unlike the state's field, which counts floats.
  c.MaxVarying = 12;
  c.MaxVertexTextureImageUnits = 2;
  c.MaxCombinedTextureImageUnits = 20;
  c.MaxTextureImageUnits = 14;
  c.FragmentProgram.MaxUniformComponents = 4096;
  c.MaxDrawBuffers = 4;
  // Overwrites the whole set of options made by SetUp, so the API and version have to be given in
  // the context above.
  options = _vorn_glsl_compile_options(ctx.get());
  S *state = make_state();

  EXPECT_EQ(state->max_lights, 8u);
  EXPECT_EQ(state->max_clip_planes, 6u);
  EXPECT_EQ(state->max_texture_units, 3u);
  EXPECT_EQ(state->max_texture_coords, 5u);
  EXPECT_EQ(state->max_vertex_attribs, 16u);
  EXPECT_EQ(state->max_vertex_uniform_components, 1024u);
  // 12 varyings of 4 floats each.
  EXPECT_EQ(state->max_varying_floats, 48u);
  EXPECT_EQ(state->max_vertex_texture_image_units, 2u);
  EXPECT_EQ(state->max_combined_texture_image_units, 20u);
  EXPECT_EQ(state->max_texture_image_units, 14u);
  EXPECT_EQ(state->max_fragment_uniform_components, 4096u);
  EXPECT_EQ(state->max_draw_buffers, 4u);
  // One flag set and one left alone show that extensions are copied one by one, not switched on
  // together.
  EXPECT_TRUE(state->ctx_extensions[GLSL_CTX_EXT_texture_array]);
  EXPECT_FALSE(state->ctx_extensions[GLSL_CTX_ARB_ES2_compatibility]);
}

// Guards the fields that later stages test before first use, such as a null current_sig outside a
// function and a null loop_ir outside a loop.
TEST_F(ParseStateTest, StartsEmptyAndZeroed) {
  S *state = make_state();
  EXPECT_EQ(state->lexer, nullptr);
  EXPECT_TRUE(state->unit_nodes.is_empty());
  EXPECT_FALSE(state->failed);
  EXPECT_FALSE(state->invariant_all);
  EXPECT_EQ(state->current_sig, nullptr);
  EXPECT_EQ(state->loop_ir, nullptr);
  EXPECT_EQ(state->struct_type_count, 0u);
  EXPECT_EQ(state->linked_builtin_count, 0u);
  // An empty string, not a null pointer, so the log can be compared or printed even when nothing
  // was reported.
  EXPECT_STREQ(state->log_text, "");
  // The symbol table takes the context's version, 120 from SetUp, although the state's own
  // glsl_version begins at 110.
  EXPECT_EQ(state->symtab->lang_version, 120u);
}

/* The compile entry keeps the table and the log after the state is gone. */
TEST_F(ParseStateTest, SymbolTableAndLogOutliveTheState) {
  // In ralloc a block is freed together with its parent. The table and the log therefore hang on
  // mem_ctx and survive the state, while supported_text is the state's child and goes with it.
  S *state = make_state();
  EXPECT_EQ(ralloc_parent(state->symtab), mem_ctx);
  EXPECT_EQ(ralloc_parent(state->log_text), mem_ctx);
  EXPECT_EQ(ralloc_parent(state->supported_text), state);

  const YYLTYPE at = loc(2, 5);
  // Puts some text in the log, so that its content can be checked after the delete.
  _vorn_glsl_report_warning(&at, state, "kept");
  glsl_symbol_table *symtab = state->symtab;
  // Read after the warning, because appending to a string may move it and leave an earlier pointer
  // stale.
  char *log = state->log_text;
  delete state;
  EXPECT_STREQ(log, "0:2(5): warning: kept\n");
  // The lookup shows that the table still works. It finds nothing because
  // _vorn_glsl_populate_types was not called here, so not even float is registered.
  EXPECT_EQ(symtab->find_type("float"), nullptr);
}

/* ---- compile messages ---- */

TEST_F(ParseStateTest, ErrorLineHasSourceLineColumnAndFailsTheCompile) {
  // The message is a printf-style format: %s is filled in, the position and `error:` are put in
  // front, and a newline is added at the end.
  S *state = make_state();
  const YYLTYPE at = loc(3, 7);
  _vorn_glsl_report_error(&at, state, "Cannot %s all extensions", "enable");
  EXPECT_STREQ(state->log_text, "0:3(7): error: Cannot enable all extensions\n");
  EXPECT_TRUE(state->failed);
}

// Errors and warnings share one log, in the order reported, but only an error sets `failed`.
TEST_F(ParseStateTest, WarningsLeaveTheCompileGoingAndMessagesAccumulate) {
  S *state = make_state();
  // Source string 4, to show that the first number of the prefix is the source and not the line.
  const YYLTYPE first = loc(1, 2, 4);
  const YYLTYPE second = loc(10, 0);
  _vorn_glsl_report_warning(&first, state, "w %d", 1);
  EXPECT_FALSE(state->failed);
  /* A message that ends in a newline leaves an empty line behind it. */
  _vorn_glsl_report_error(&second, state, "e\n");
  EXPECT_STREQ(state->log_text, "4:1(2): warning: w 1\n0:10(0): error: e\n\n");
  EXPECT_TRUE(state->failed);
}

// Needs no state, hence a plain TEST. The cast value 7 lies outside the three stages and must give
// a printable name rather than a null pointer.
TEST(ParseStateStageName, NamesEachStage) {
  EXPECT_STREQ(_vorn_glsl_stage_name(VERTEX_TARGET), "vertex");
  EXPECT_STREQ(_vorn_glsl_stage_name(GEOMETRY_TARGET), "geometry");
  EXPECT_STREQ(_vorn_glsl_stage_name(FRAGMENT_TARGET), "fragment");
  EXPECT_STREQ(_vorn_glsl_stage_name(static_cast<glsl_parse_target>(7)), "unknown");
}

/* ---- #version ---- */

struct VersionCase {
  // Becomes the test's suffix, so two cases may not share one.
  const char *name;
  uint32_t api;
  // The version the context offers, which bounds what the directive may ask for.
  unsigned context_version;
  bool es2_compat;
  // The number written after #version, such as 120 for 1.20.
  int version;
  // Expected after the directive; 100 makes the state ES even on a desktop context that goes on to
  // reject it.
  bool is_es;
  // The text for the requested version, also when it is refused, since the error message quotes
  // it.
  const char *version_text;
  const char *log; /* empty when accepted */
};

// Same purpose as the printer for ContextCase: a readable name in failure reports.
void PrintTo(const VersionCase &c, std::ostream *os) { *os << c.name; }

class VersionDirective : public ParseStateTest, public ::testing::WithParamInterface<VersionCase> {};

// Calls the handler once on a fresh state and compares the version fields, the log and the failure
// flag.
TEST_P(VersionDirective, SwitchesTheVersionAndRejectsUnsupportedOnes) {
  const VersionCase &c = GetParam();
  if (c.es2_compat)
    set_context(c.api, c.context_version, {GLSL_CTX_ARB_ES2_compatibility});
  else
    set_context(c.api, c.context_version, {});
  S *state = make_state();
  // Gives the `0:1(9)` at the start of each expected error.
  const YYLTYPE at = loc(1, 9);
  _vorn_glsl_handle_version_directive(c.version, &at, state);

  // Holds for rejected versions too: the state switches first and the error is reported on top, so
  // a caller has to look at `failed` rather than at the version.
  EXPECT_EQ(state->glsl_version, unsigned(c.version));
  EXPECT_EQ(state->is_es, c.is_es);
  EXPECT_STREQ(state->version_text, c.version_text);
  EXPECT_STREQ(state->log_text, c.log);
  // The directive produces either nothing or an error here, so a non-empty log and a failed
  // compile go together.
  EXPECT_EQ(state->failed, *c.log != '\0');
}

// Acceptance depends on the context, not on the number alone: 130 passes on a 1.30 context and
// fails on a 1.20 one, and 100 on desktop needs the compatibility flag. The expected errors end in
// two newlines because the message brings its own and the reporter adds another.
INSTANTIATE_TEST_SUITE_P(
    ParseState, VersionDirective,
    ::testing::Values(VersionCase{"Desktop110", API_OPENGL, 130, false, 110, false, "GLSL 1.10", ""},
                      VersionCase{"Desktop120", API_OPENGL, 130, false, 120, false, "GLSL 1.20", ""},
                      VersionCase{"Desktop130", API_OPENGL, 130, false, 130, false, "GLSL 1.30", ""},
                      VersionCase{"Desktop100WithCompat", API_OPENGL, 120, true, 100, true, "GLSL ES 1.00", ""},
                      VersionCase{"Es2Version100", API_OPENGLES2, 100, false, 100, true, "GLSL ES 1.00", ""},
                      VersionCase{"Desktop130OnA120Context", API_OPENGL, 120, false, 130, false, "GLSL 1.30",
                                  "0:1(9): error: GLSL 1.30 is not supported. Supported versions are: 1.10, "
                                  "and 1.20\n\n"},
                      VersionCase{"Desktop100WithoutCompat", API_OPENGL, 130, false, 100, true, "GLSL ES 1.00",
                                  "0:1(9): error: GLSL ES 1.00 is not supported. Supported versions are: 1.10, "
                                  "1.20, and 1.30\n\n"},
                      VersionCase{"Desktop140", API_OPENGL, 130, false, 140, false, "GLSL 1.40",
                                  "0:1(9): error: GLSL 1.40 is not supported. Supported versions are: 1.10, "
                                  "1.20, and 1.30\n\n"},
                      /* Under ES 2 the state is already ES, so the text keeps " ES". */
                      VersionCase{"Es2Version110", API_OPENGLES2, 100, false, 110, true, "GLSL ES 1.10",
                                  "0:1(9): error: GLSL ES 1.10 is not supported. Supported versions are: 1.00 "
                                  "ES\n\n"}),
    [](const ::testing::TestParamInfo<VersionCase> &info) { return info.param.name; });

/* ---- #extension ---- */

/* Every extension bit, for comparing the whole set at once. */
constexpr struct {
  // The text that bits_set returns, spelled the same as in the expected lists of the cases.
  const char *name;
  // A pointer to member, so one loop can read every flag. It can only point at a real bool member;
  // a bit-field has no such pointer.
  bool S::*bit;
} extension_bits[] = {
    {"draw_buffers_on", &S::draw_buffers_on},           {"draw_buffers_warns", &S::draw_buffers_warns},
    {"explicit_location_on", &S::explicit_location_on}, {"explicit_location_warns", &S::explicit_location_warns},
    {"coord_conventions_on", &S::coord_conventions_on}, {"coord_conventions_warns", &S::coord_conventions_warns},
    {"texture_rectangle_on", &S::texture_rectangle_on}, {"texture_rectangle_warns", &S::texture_rectangle_warns},
    {"texture_array_on", &S::texture_array_on},         {"texture_array_warns", &S::texture_array_warns},
    {"stencil_export_on", &S::stencil_export_on},       {"stencil_export_warns", &S::stencil_export_warns},
};

// Lists the flags that are on in the order of the table above, not in the order they were set.
// Expected lists must follow that order, for example texture_rectangle_on before texture_array_on,
// or the comparison fails.
std::vector<std::string> bits_set(const S *state) {
  std::vector<std::string> set;
  for (const auto &b : extension_bits)
    if (state->*b.bit)
      set.push_back(b.name);
  return set;
}

// One directive handled on a new desktop state, with everything it may change: return value, flags
// and log.
struct ExtensionCase {
  const char *name;
  // The stage matters because some extensions exist only for fragment shaders, and the messages
  // name it.
  GLenum shader;
  // The extensions the context supports; an empty list means none of them.
  std::vector<glsl_context_extension> context;
  const char *extension;
  // Compared with regard to case: `Enable` is refused as an unknown behavior.
  const char *behavior;
  // False when the directive is an error and the compile must fail; a mere warning still gives
  // true.
  bool result;
  std::vector<std::string> bits; /* every bit set afterwards */
  // Empty when the directive is accepted silently, otherwise the complete text of the log.
  const char *log;
};

// Without this a failure would print the struct, vectors included, in a form that does not tell
// which case it was.
void PrintTo(const ExtensionCase &c, std::ostream *os) { *os << c.name; }

class ExtensionDirective : public ParseStateTest, public ::testing::WithParamInterface<ExtensionCase> {};

// Comparing the whole set of flags, and not just the one concerned, also catches a directive that
// touches another extension's bits.
TEST_P(ExtensionDirective, SetsBitsAndReports) {
  const ExtensionCase &c = GetParam();
  options.api = API_OPENGL;
  // SetUp has already cleared the flags, so just the supported ones need turning on, and it has to
  // happen before make_state.
  for (glsl_context_extension e : c.context)
    options.extensions[e] = true;
  S *state = make_state(c.shader);
  // The name and the behavior get different columns, so the log shows which of them is blamed:
  // column 11 for an unsupported extension, 40 for an unknown behavior.
  const YYLTYPE name_at = loc(2, 11);
  const YYLTYPE behavior_at = loc(2, 40);

  EXPECT_EQ(_vorn_glsl_handle_extension_directive(c.extension, &name_at, c.behavior, &behavior_at, state), c.result);
  EXPECT_EQ(bits_set(state), c.bits);
  EXPECT_STREQ(state->log_text, c.log);
  // Ties the return value to the state: false comes with a failed compile, true without one.
  EXPECT_EQ(state->failed, !c.result);
}

/* What a desktop state starts with. */
const std::vector<std::string> rect = {"texture_rectangle_on"};

// An unsupported extension is an error with `require` and only a warning with the other behaviors,
// `disable` included. `warn` sets both the on and the warns bit when the extension takes effect.
// `all` accepts just `warn` and `disable`, and neither changes a bit here. GL_ARB_draw_buffers and
// GL_ARB_texture_rectangle need no context flag, but the former is refused in a vertex shader. The
// bits may be set although support is missing, as in CoordConventionsUnsupportedRequire, where the
// compile fails as well.
INSTANTIATE_TEST_SUITE_P(
    ParseState, ExtensionDirective,
    ::testing::Values(
        ExtensionCase{"EnableAll",
                      GL_FRAGMENT_SHADER,
                      {},
                      "all",
                      "enable",
                      false,
                      rect,
                      "0:2(11): error: Cannot enable all extensions\n"},
        ExtensionCase{"RequireAll",
                      GL_FRAGMENT_SHADER,
                      {},
                      "all",
                      "require",
                      false,
                      rect,
                      "0:2(11): error: Cannot require all extensions\n"},
        ExtensionCase{"WarnAll", GL_FRAGMENT_SHADER, {}, "all", "warn", true, rect, ""},
        ExtensionCase{"DisableAll", GL_FRAGMENT_SHADER, {}, "all", "disable", true, rect, ""},
        ExtensionCase{"UnknownBehavior",
                      GL_FRAGMENT_SHADER,
                      {},
                      "GL_ARB_draw_buffers",
                      "Enable",
                      false,
                      rect,
                      "0:2(40): error: Unknown extension behavior `Enable'\n"},
        ExtensionCase{"DrawBuffersEnable",
                      GL_FRAGMENT_SHADER,
                      {},
                      "GL_ARB_draw_buffers",
                      "enable",
                      true,
                      {"draw_buffers_on", "texture_rectangle_on"},
                      ""},
        ExtensionCase{"DrawBuffersWarn",
                      GL_FRAGMENT_SHADER,
                      {},
                      "GL_ARB_draw_buffers",
                      "warn",
                      true,
                      {"draw_buffers_on", "draw_buffers_warns", "texture_rectangle_on"},
                      ""},
        ExtensionCase{"DrawBuffersRequireInVertex",
                      GL_VERTEX_SHADER,
                      {},
                      "GL_ARB_draw_buffers",
                      "require",
                      false,
                      rect,
                      "0:2(11): error: extension `GL_ARB_draw_buffers' unsupported in vertex "
                      "shader\n"},
        ExtensionCase{"DrawBuffersEnableInVertex",
                      GL_VERTEX_SHADER,
                      {},
                      "GL_ARB_draw_buffers",
                      "enable",
                      true,
                      rect,
                      "0:2(11): warning: extension `GL_ARB_draw_buffers' unsupported in vertex "
                      "shader\n"},
        ExtensionCase{
            "DisableTextureRectangle", GL_FRAGMENT_SHADER, {}, "GL_ARB_texture_rectangle", "disable", true, {}, ""},
        ExtensionCase{"WarnTextureRectangle",
                      GL_VERTEX_SHADER,
                      {},
                      "GL_ARB_texture_rectangle",
                      "warn",
                      true,
                      {"texture_rectangle_on", "texture_rectangle_warns"},
                      ""},
        ExtensionCase{"ExplicitLocationSupported",
                      GL_VERTEX_SHADER,
                      {GLSL_CTX_ARB_explicit_attrib_location},
                      "GL_ARB_explicit_attrib_location",
                      "require",
                      true,
                      {"explicit_location_on", "texture_rectangle_on"},
                      ""},
        /* Unsupported, yet the bits are still set. */
        ExtensionCase{"ExplicitLocationUnsupported",
                      GL_VERTEX_SHADER,
                      {},
                      "GL_ARB_explicit_attrib_location",
                      "enable",
                      true,
                      {"explicit_location_on", "texture_rectangle_on"},
                      "0:2(11): warning: extension `GL_ARB_explicit_attrib_location' unsupported "
                      "in vertex shader\n"},
        ExtensionCase{"CoordConventionsSupported",
                      GL_FRAGMENT_SHADER,
                      {GLSL_CTX_ARB_fragment_coord_conventions},
                      "GL_ARB_fragment_coord_conventions",
                      "warn",
                      true,
                      {"coord_conventions_on", "coord_conventions_warns", "texture_rectangle_on"},
                      ""},
        ExtensionCase{"CoordConventionsUnsupportedRequire",
                      GL_FRAGMENT_SHADER,
                      {},
                      "GL_ARB_fragment_coord_conventions",
                      "require",
                      false,
                      {"coord_conventions_on", "texture_rectangle_on"},
                      "0:2(11): error: extension `GL_ARB_fragment_coord_conventions' unsupported "
                      "in fragment shader\n"},
        ExtensionCase{"TextureArraySupported",
                      GL_GEOMETRY_SHADER,
                      {GLSL_CTX_EXT_texture_array},
                      "GL_EXT_texture_array",
                      "enable",
                      true,
                      {"texture_rectangle_on", "texture_array_on"},
                      ""},
        ExtensionCase{"TextureArrayUnsupported",
                      GL_GEOMETRY_SHADER,
                      {},
                      "GL_EXT_texture_array",
                      "disable",
                      true,
                      rect,
                      "0:2(11): warning: extension `GL_EXT_texture_array' unsupported in geometry "
                      "shader\n"},
        ExtensionCase{"StencilExportSupported",
                      GL_FRAGMENT_SHADER,
                      {GLSL_CTX_ARB_shader_stencil_export},
                      "GL_ARB_shader_stencil_export",
                      "enable",
                      true,
                      {"texture_rectangle_on", "stencil_export_on"},
                      ""},
        ExtensionCase{"StencilExportWithoutContextFlag",
                      GL_FRAGMENT_SHADER,
                      {},
                      "GL_ARB_shader_stencil_export",
                      "warn",
                      true,
                      {"texture_rectangle_on", "stencil_export_on", "stencil_export_warns"},
                      "0:2(11): warning: extension `GL_ARB_shader_stencil_export' unsupported in "
                      "fragment shader\n"},
        /* Outside the fragment stage nothing changes, even with the flag. */
        ExtensionCase{"StencilExportInVertex",
                      GL_VERTEX_SHADER,
                      {GLSL_CTX_ARB_shader_stencil_export},
                      "GL_ARB_shader_stencil_export",
                      "enable",
                      true,
                      rect,
                      "0:2(11): warning: extension `GL_ARB_shader_stencil_export' unsupported in "
                      "vertex shader\n"},
        ExtensionCase{"UnlistedEnable",
                      GL_FRAGMENT_SHADER,
                      {},
                      "GL_ARB_gpu_shader5",
                      "enable",
                      true,
                      rect,
                      "0:2(11): warning: extension `GL_ARB_gpu_shader5' unsupported in fragment "
                      "shader\n"},
        ExtensionCase{"UnlistedRequire",
                      GL_VERTEX_SHADER,
                      {},
                      "GL_ARB_gpu_shader5",
                      "require",
                      false,
                      rect,
                      "0:2(11): error: extension `GL_ARB_gpu_shader5' unsupported in vertex "
                      "shader\n"}),
    [](const ::testing::TestParamInfo<ExtensionCase> &info) { return info.param.name; });

/* The warn bit follows the latest directive. */
TEST_F(ParseStateTest, LaterDirectiveReplacesTheBits) {
  // The three directives act on this one state in turn, so each check depends on the calls before
  // it.
  S *state = make_state(GL_FRAGMENT_SHADER);
  const YYLTYPE at = loc(1, 1);
  ASSERT_TRUE(_vorn_glsl_handle_extension_directive("GL_ARB_draw_buffers", &at, "warn", &at, state));
  // Leaves the extension on but has to clear the warns bit set by the call above; adding bits
  // without resetting them would fail the second check.
  ASSERT_TRUE(_vorn_glsl_handle_extension_directive("GL_ARB_draw_buffers", &at, "require", &at, state));
  EXPECT_TRUE(state->draw_buffers_on);
  EXPECT_FALSE(state->draw_buffers_warns);
  // Turns off what `require` turned on: an earlier demand does not lock the extension.
  ASSERT_TRUE(_vorn_glsl_handle_extension_directive("GL_ARB_draw_buffers", &at, "disable", &at, state));
  EXPECT_FALSE(state->draw_buffers_on);
}

// The directive has to come before _vorn_glsl_populate_types, which decides from the flag whether
// to register the rectangle samplers. Finding sampler2D shows that the types were registered at
// all, so the missing sampler2DRect is due to the directive.
TEST_F(ParseStateTest, DisabledRectangleTexturesRegisterNoRectangleSamplers) {
  S *state = make_state(GL_FRAGMENT_SHADER);
  const YYLTYPE at = loc(1, 1);
  ASSERT_TRUE(_vorn_glsl_handle_extension_directive("GL_ARB_texture_rectangle", &at, "disable", &at, state));
  _vorn_glsl_populate_types(state);
  EXPECT_NE(state->symtab->find_type("sampler2D"), nullptr);
  EXPECT_EQ(state->symtab->find_type("sampler2DRect"), nullptr);
}

// The context supports a different extension, which must not count for the one required here.
// Unlike the table's `enable` case for the same extension, `require` returns false.
TEST_F(ParseStateTest, OptionsWithoutTheExtensionRefuseRequire) {
  set_context(API_OPENGL, 130, {GLSL_CTX_ARB_fragment_coord_conventions});
  S *state = make_state(GL_VERTEX_SHADER);
  const YYLTYPE at = loc(1, 1);
  EXPECT_FALSE(_vorn_glsl_handle_extension_directive("GL_ARB_explicit_attrib_location", &at, "require", &at, state));
}

}  // namespace
