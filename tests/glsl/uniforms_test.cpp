/* The uniform entry points over a linked and translated program: values
 * set through glUniform* and read back through glGetUniform*, locations,
 * active uniforms, and every error with its message. */
#include "link_fixture.h"

#include "main/dispatch.h"
#include "main/hash.h"
#include "main/mtypes.h"
#include "main/remap.h"
#include "main/uniforms.h"
#include "program/ir_to_vorn.h"
#include "program/program.h"

#include <cmath>
#include <cstdlib>

namespace {

// SetUp files the linked program under this name, and the glGetUniform* style calls look it up
// there. The tests also use the name plus 1 and plus 5 as names that must not belong to a program,
// so keep those free.
constexpr GLuint PROGRAM_NAME = 77;

// Uses no uniform of its own, so the user-declared uniforms the tests look up all come from the
// fragment shader.
const char *const vertex_shader = "void main() { gl_Position = gl_Vertex; }\n";

/* Every uniform is read, so every one is active in the fragment stage. */
const char *const fragment_shader =
    "#version 120\n"
    "uniform float f; uniform vec4 v; uniform vec4 arr[2]; uniform bool b; uniform bvec2 bv;\n"
    "uniform int i; uniform mat3x2 m32; uniform mat2x3 m23; uniform mat3 ma[2]; uniform mat2x3 m23a[2];\n"
    "uniform sampler2D s[3]; uniform sampler2D single;\n"
    "struct S { vec4 c; float g; }; uniform S st;\n"
    "void main() {\n"
    "  vec4 c = v * f + arr[0] + arr[1] + st.c * st.g;\n"
    "  if (b) c += vec4(1.0); if (bv.y) c += vec4(2.0);\n"
    "  c.xy += m32[0] + m32[2]; c.xyz += m23[0] + m23[1] + ma[1][2] + m23a[1][1];\n"
    "  c += vec4(float(i));\n"
    "  c += texture2D(s[0], c.xy) + texture2D(s[1], c.xy) + texture2D(s[2], c.xy) + texture2D(single, c.xy);\n"
    "  gl_FragColor = c;\n"
    "}\n";

// Turns a remap index into a dispatch slot, reads that slot of the context's Exec table and casts
// the result to Fn. Calling through the table exercises the installed entry point instead of a
// directly linked function. The cast is unchecked: Fn has to match the entry point's real
// signature, or the call passes its arguments wrongly.
template <typename Fn>
Fn entry(gl_context *ctx, vorn_remap_index index) {
  return reinterpret_cast<Fn>(_vorn_get_dispatch_entry(ctx->Exec, _vorn_remap_slot(index)));
}

// Fixture that gives each test a current context and one active, linked and translated program.
// Values go in through glUniform* pointers, which act on the active program, and come back through
// glGetUniform* pointers, which take the program by name.
class UniformsTest : public LinkTest {
 protected:
  // The order matters: the base fixture first, then the current context, then link, translation
  // and registration, and the entry points last. An ASSERT that fails leaves SetUp at once, so the
  // function pointers after it stay null.
  void SetUp() override {
    /* Error messages print only with VORN_DEBUG, read once per process. */
    setenv("VORN_DEBUG", "1", 0);
    LinkTest::SetUp();
    ASSERT_TRUE(_vorn_set_current_context(ctx, nullptr, nullptr));
    /* No vertex-submission module here to leave glBegin state for us. */
    ctx->Driver.ExecPrimitiveMode = PRIM_OUTSIDE_BEGIN_END;
    prog = link_pair(vertex_shader, fragment_shader);
    ASSERT_TRUE(prog->LinkStatus) << log_of(prog);
    // Translation follows linking and can fail on its own, so both its return value and LinkStatus
    // are checked again before the fragment program is used.
    ASSERT_TRUE(_vorn_ir_link_shader(ctx, prog)) << log_of(prog);
    ASSERT_TRUE(prog->LinkStatus) << log_of(prog);
    ASSERT_NE(prog->FragmentProgram, nullptr);
    prog->Name = PROGRAM_NAME;
    // The program has to be reachable in two ways. The hash entry serves calls that take a program
    // name, such as glGetUniformfv, while ActiveProgram serves glUniform*, which has no program
    // argument.
    _vorn_HashInsert(ctx->Shared->ShaderObjects, PROGRAM_NAME, prog);
    _vorn_reference_shader_program(ctx, &ctx->Shader.ActiveProgram, prog);
    uniform1f = entry<void (*)(GLint, GLfloat)>(ctx, Uniform1f_remap_index);
    uniform1i = entry<void (*)(GLint, GLint)>(ctx, Uniform1i_remap_index);
    uniform1ui = entry<void (*)(GLint, GLuint)>(ctx, Uniform1uiEXT_remap_index);
    uniform3f = entry<void (*)(GLint, GLfloat, GLfloat, GLfloat)>(ctx, Uniform3f_remap_index);
    uniform4f = entry<void (*)(GLint, GLfloat, GLfloat, GLfloat, GLfloat)>(ctx, Uniform4f_remap_index);
    uniform4fv = entry<void (*)(GLint, GLsizei, const GLfloat *)>(ctx, Uniform4fv_remap_index);
    uniform1iv = entry<void (*)(GLint, GLsizei, const GLint *)>(ctx, Uniform1iv_remap_index);
    matrix3x2 = entry<matrix_fn>(ctx, UniformMatrix3x2fv_remap_index);
    matrix2x3 = entry<matrix_fn>(ctx, UniformMatrix2x3fv_remap_index);
    matrix3 = entry<matrix_fn>(ctx, UniformMatrix3fv_remap_index);
    get_fv = entry<void (*)(GLuint, GLint, GLfloat *)>(ctx, GetUniformfv_remap_index);
    get_iv = entry<void (*)(GLuint, GLint, GLint *)>(ctx, GetUniformiv_remap_index);
    get_location = entry<GLint (*)(GLuint, const GLchar *)>(ctx, GetUniformLocation_remap_index);
    get_active = entry<void (*)(GLuint, GLuint, GLsizei, GLsizei *, GLint *, GLenum *, GLchar *)>(
        ctx, GetActiveUniform_remap_index);
    ASSERT_NE(uniform1f, nullptr);
    ASSERT_NE(get_active, nullptr);
  }

  // Undoes SetUp in reverse: the active program reference is dropped while the context is still
  // current, and the base fixture is torn down last. Dropping the reference is also done by some
  // error cases, so it has to work when ActiveProgram is already null.
  void TearDown() override {
    _vorn_reference_shader_program(ctx, &ctx->Shader.ActiveProgram, nullptr);
    _vorn_set_current_context(nullptr, nullptr, nullptr);
    LinkTest::TearDown();
  }

  // A location holds the uniform's table index in its upper 16 bits and an offset, counted in
  // vectors, in its lower 16. The result is -1 when the name is not found.
  GLint loc(const char *name) { return get_location(PROGRAM_NAME, name); }

  /* Runs fn and checks the one error it raises and its message (when this
    * process prints messages). */
  template <typename Fn>
  void expect_error(GLenum error, const std::string &message, Fn fn) {
    // Cleared first so that an error left by earlier calls is not taken for one raised by fn.
    ctx->ErrorValue = GL_NO_ERROR;
    testing::internal::CaptureStderr();
    fn();
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ctx->ErrorValue, error) << message;
    // Without debug output nothing is printed and only the error code is checked. With it, the
    // text is searched for " in ", the message and a newline; the newline keeps
    // "glGetActiveUniform" from matching "glGetActiveUniform(index)". When no error is expected,
    // any output at all is a failure.
    if (!printed.empty() || error == GL_NO_ERROR) {
      if (error == GL_NO_ERROR)
        EXPECT_EQ(printed, "");
      else
        EXPECT_NE(printed.find(" in " + message + "\n"), std::string::npos) << printed;
    }
    ctx->ErrorValue = GL_NO_ERROR;
  }

  // Reads a uniform as floats and returns the first n. The buffer has 16 entries, enough for a 4x4
  // matrix, and starts at -99 so that a component the call leaves unwritten shows up in the
  // comparison.
  std::vector<float> get(GLint location, unsigned n) {
    std::vector<float> out(16, -99.0f);
    get_fv(PROGRAM_NAME, location, out.data());
    out.resize(n);
    return out;
  }

  using matrix_fn = void (*)(GLint, GLsizei, GLboolean, const GLfloat *);
  // Set by SetUp; error cases reach into it to change LinkStatus, and the sampler test reads its
  // fragment program and uniform table.
  gl_shader_program *prog = nullptr;
  void (*uniform1f)(GLint, GLfloat) = nullptr;
  void (*uniform1i)(GLint, GLint) = nullptr;
  void (*uniform1ui)(GLint, GLuint) = nullptr;
  void (*uniform3f)(GLint, GLfloat, GLfloat, GLfloat) = nullptr;
  void (*uniform4f)(GLint, GLfloat, GLfloat, GLfloat, GLfloat) = nullptr;
  void (*uniform4fv)(GLint, GLsizei, const GLfloat *) = nullptr;
  void (*uniform1iv)(GLint, GLsizei, const GLint *) = nullptr;
  matrix_fn matrix3x2 = nullptr, matrix2x3 = nullptr, matrix3 = nullptr;
  void (*get_fv)(GLuint, GLint, GLfloat *) = nullptr;
  void (*get_iv)(GLuint, GLint, GLint *) = nullptr;
  GLint (*get_location)(GLuint, const GLchar *) = nullptr;
  void (*get_active)(GLuint, GLuint, GLsizei, GLsizei *, GLint *, GLenum *, GLchar *) = nullptr;
};

TEST_F(UniformsTest, ValuesRoundTrip) {
  uniform1f(loc("f"), 2.5f);
  EXPECT_EQ(get(loc("f"), 1), std::vector<float>({2.5f}));
  uniform4f(loc("v"), 1, 2, 3, 4);
  EXPECT_EQ(get(loc("v"), 4), std::vector<float>({1, 2, 3, 4}));
  uniform1i(loc("i"), -7);
  GLint iv[2] = {0, 0};
  get_iv(PROGRAM_NAME, loc("i"), iv);
  EXPECT_EQ(iv[0], -7);
  EXPECT_EQ(ctx->ErrorValue, static_cast<GLenum>(GL_NO_ERROR));
}

// 2.7 gives 2 and -2.7 gives -2. The negative value tells truncation from rounding down, which
// would give -3.
TEST_F(UniformsTest, GetUniformivTruncatesTowardZero) {
  uniform1f(loc("f"), 2.7f);
  GLint v = 0;
  get_iv(PROGRAM_NAME, loc("f"), &v);
  EXPECT_EQ(v, 2);
  uniform1f(loc("f"), -2.7f);
  get_iv(PROGRAM_NAME, loc("f"), &v);
  EXPECT_EQ(v, -2);
}

TEST_F(UniformsTest, BoolsStoreZeroOrOne) {
  uniform1f(loc("b"), 2.5f);
  EXPECT_EQ(get(loc("b"), 1)[0], 1.0f);
  uniform1i(loc("b"), 0);
  EXPECT_EQ(get(loc("b"), 1)[0], 0.0f);
  uniform1ui(loc("b"), 7u);
  EXPECT_EQ(get(loc("b"), 1)[0], 1.0f);
  uniform1f(loc("b"), NAN);
  EXPECT_EQ(get(loc("b"), 1)[0], 0.0f);
}

TEST_F(UniformsTest, ArrayElementsAndCounts) {
  // Three vec4 values. The call that starts at arr[1] passes count 3 with only eight floats left,
  // so the count has to be cut to the one remaining element before the values are read, not after.
  const GLfloat values[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  uniform4fv(loc("arr"), 1, values);
  /* Count 3 at arr[1] writes arr[1] only. */
  uniform4fv(loc("arr[1]"), 3, values + 4);
  EXPECT_EQ(get(loc("arr"), 4), std::vector<float>({1, 2, 3, 4}));
  EXPECT_EQ(get(loc("arr[1]"), 4), std::vector<float>({5, 6, 7, 8}));
  // The array test depends on the declaration: a count of 2 is refused for a plain vec4 instead of
  // being cut to 1.
  expect_error(GL_INVALID_OPERATION, "glUniform(uniform 'v' is not an array)",
               [&] { uniform4fv(loc("v"), 2, values); });
}

TEST_F(UniformsTest, Matrices) {
  /* Column by column without transpose, row by row with it. */
  const GLfloat m[6] = {1, 2, 3, 4, 5, 6};
  // A mat2x3 has two columns of three rows, and glGetUniformfv returns it column by column.
  // Untransposed input therefore comes back in the order it was given.
  matrix2x3(loc("m23"), 1, GL_FALSE, m);
  EXPECT_EQ(get(loc("m23"), 6), std::vector<float>({1, 2, 3, 4, 5, 6}));
  matrix2x3(loc("m23"), 1, GL_TRUE, m);
  // With transpose the six values are the rows (1,2), (3,4) and (5,6), so the columns read back
  // are (1,3,5) and (2,4,6).
  EXPECT_EQ(get(loc("m23"), 6), std::vector<float>({1, 3, 5, 2, 4, 6}));
  /* The transpose flag counts by its low byte. */
  matrix2x3(loc("m23"), 1, static_cast<GLboolean>(0x100 & 0xFF), m);
  // The flag expression above is 0, so the column order returns, replacing the transposed values
  // left by the previous call.
  EXPECT_EQ(get(loc("m23"), 6), std::vector<float>({1, 2, 3, 4, 5, 6}));
}

TEST_F(UniformsTest, Locations) {
  const GLint arr = loc("arr");
  ASSERT_GE(arr, 0);
  // The array's own name is offset 0 in the lower half, which is why element locations below can
  // be formed with a bitwise or.
  EXPECT_EQ(arr & 0xFFFF, 0);
  EXPECT_EQ(loc("arr[0]"), arr);
  EXPECT_EQ(loc("arr[1]"), arr | 1);
  // A negative element index is taken as element 0 instead of failing the lookup.
  EXPECT_EQ(loc("arr[-1]"), arr);
  // Offsets count matrix columns, not elements: element 1 of a mat3 array starts at 3, and element
  // 1 of a mat2x3 array at 2.
  EXPECT_EQ(loc("ma[1]"), loc("ma") | 3);
  EXPECT_EQ(loc("m23a[1]"), loc("m23a") | 2);
  EXPECT_GE(loc("st.c"), 0);
  EXPECT_EQ(loc("nothing"), -1);
  EXPECT_EQ(loc("nothing[2]"), -1);
  /* Element offsets past 16 bits would name the next uniform. */
  EXPECT_EQ(loc("arr[70000]"), -1);
}

TEST_F(UniformsTest, ActiveUniforms) {
  // glGetActiveUniform takes the table index, which is the upper half of a location.
  const int32_t slot = loc("s") >> 16;
  GLint size = 0;
  GLenum type = 0;
  GLchar name[32];
  GLsizei length = 0;
  get_active(PROGRAM_NAME, static_cast<GLuint>(slot), sizeof(name), &length, &size, &type, name);
  // An array is one active uniform, with its element count as size and without brackets in its
  // name. The length leaves out the terminating NUL, so "s" gives 1.
  EXPECT_EQ(size, 3);
  EXPECT_EQ(type, static_cast<GLenum>(GL_SAMPLER_2D));
  EXPECT_STREQ(name, "s");
  EXPECT_EQ(length, 1);
  // A zero buffer size with null length and name pointers is allowed; size and type are still
  // filled in.
  get_active(PROGRAM_NAME, static_cast<GLuint>(loc("ma") >> 16), 0, nullptr, &size, &type, nullptr);
  EXPECT_EQ(size, 2);
  EXPECT_EQ(type, static_cast<GLenum>(GL_FLOAT_MAT3));
  // Count is the first index past the table. The all-ones index that follows would become -1 in a
  // signed comparison, so it checks that large values are refused too.
  expect_error(GL_INVALID_VALUE, "glGetActiveUniform(index)",
               [&] { get_active(PROGRAM_NAME, prog->Uniforms->Count, 0, nullptr, &size, &type, nullptr); });
  expect_error(GL_INVALID_VALUE, "glGetActiveUniform(index)",
               [&] { get_active(PROGRAM_NAME, 0xFFFFFFFFu, 0, nullptr, &size, &type, nullptr); });
  expect_error(GL_INVALID_VALUE, "glGetActiveUniform",
               [&] { get_active(PROGRAM_NAME + 1, 0, 0, nullptr, &size, &type, nullptr); });
}

// A sampler uniform has two levels: its parameter register holds a sampler number, and
// SamplerUnits maps that number to a texture unit. glUniform1iv changes the map and leaves the
// register alone.
TEST_F(UniformsTest, SamplerUnits) {
  gl_program *fp = prog->FragmentProgram;
  const GLint units[3] = {2, 3, 4};
  ctx->NewState = 0;
  uniform1iv(loc("s"), 3, units);
  // The number of the first sampler in s, read from its register. The other two elements follow it
  // directly, so units 2, 3 and 4 should land at first, first + 1 and first + 2.
  const int first =
      static_cast<int>(fp->Parameters->ParameterValues[prog->Uniforms->Uniforms[loc("s") >> 16].FragmentPos][0]);
  EXPECT_EQ(fp->SamplerUnits[first], 2);
  EXPECT_EQ(fp->SamplerUnits[first + 1], 3);
  EXPECT_EQ(fp->SamplerUnits[first + 2], 4);
  EXPECT_EQ(ctx->NewState & (_NEW_PROGRAM | _NEW_TEXTURE), _NEW_PROGRAM | _NEW_TEXTURE);
  // TexturesUsed is indexed by texture unit, not by sampler: s[1] now uses unit 3, so the 2D bit
  // is set there.
  EXPECT_EQ(fp->TexturesUsed[3], 1u << TEXTURE_2D_INDEX);
  /* The same units again: only the constants are new. */
  ctx->NewState = 0;
  uniform1iv(loc("s"), 3, units);
  // An exact comparison: if the units have not changed, the program and texture state must not be
  // flagged again.
  EXPECT_EQ(ctx->NewState, _NEW_PROGRAM_CONSTANTS);

  // The middle value is the first unit past the limit. The 5 before it must not be stored either,
  // so SamplerUnits[first] staying 2 shows that the whole array is checked before anything is
  // written.
  const GLint bad[3] = {5, static_cast<GLint>(ctx->Const.MaxTextureImageUnits), 6};
  expect_error(GL_INVALID_VALUE, "glUniform1(invalid sampler/tex unit index for 's')",
               [&] { uniform1iv(loc("s"), 3, bad); });
  EXPECT_EQ(fp->SamplerUnits[first], 2);
  expect_error(GL_INVALID_VALUE, "glUniform1(invalid sampler/tex unit index for 'single')",
               [&] { uniform1i(loc("single"), -1); });
  /* Samplers take glUniform1i only. */
  expect_error(GL_INVALID_OPERATION, "glUniform(type mismatch)", [&] { uniform1f(loc("single"), 1.0f); });
  GLint unit = -1;
  get_iv(PROGRAM_NAME, loc("s"), &unit);
  EXPECT_EQ(unit, first); /* the register holds the sampler number */
}

// One failing or silent call. The name becomes part of the test name, so it must be unique and use
// only letters, digits and underscores. The call takes the base fixture because the derived class
// needs this type complete before it can be defined; each lambda casts back down.
struct error_case {
  const char *name;
  GLenum error;
  const char *message;
  void (*call)(UniformsTest *t);
};

// Republishes the protected fixture members as public, because the captureless lambdas in the
// table are not members and could not reach them otherwise. A new case that needs another member
// has to add it here.
class UniformErrors : public UniformsTest, public ::testing::WithParamInterface<error_case> {
 public:
  using UniformsTest::ctx;
  using UniformsTest::get_fv;
  using UniformsTest::loc;
  using UniformsTest::matrix2x3;
  using UniformsTest::matrix3;
  using UniformsTest::matrix3x2;
  using UniformsTest::prog;
  using UniformsTest::uniform1f;
  using UniformsTest::uniform1i;
  using UniformsTest::uniform3f;
  using UniformsTest::uniform4fv;
};

// All zeros, so a matrix call that wrongly wrote to f would replace the 3.0 that the test stores
// first.
const GLfloat some_values[32] = {};

// The table-range errors print the index half of the location, so 1000 << 16 shows as 1000 and
// 0x7FFFFFFF as 32767, whereas -2 is shown whole. Location -1 is ignored silently, and its null
// values pointer is not read.
const error_case error_cases[] = {
    {"location_minus_one_is_silent", GL_NO_ERROR, "",
     [](UniformsTest *t) { static_cast<UniformErrors *>(t)->uniform4fv(-1, 1, nullptr); }},
    {"location_below_minus_one", GL_INVALID_OPERATION, "glUniform(location=-2)",
     [](UniformsTest *t) { static_cast<UniformErrors *>(t)->uniform1f(-2, 1.0f); }},
    {"location_index_beyond_table", GL_INVALID_VALUE, "glUniform(location=1000)",
     [](UniformsTest *t) { static_cast<UniformErrors *>(t)->uniform1f(1000 << 16, 1.0f); }},
    {"location_int_max", GL_INVALID_VALUE, "glUniform(location=32767)",
     [](UniformsTest *t) { static_cast<UniformErrors *>(t)->uniform1f(0x7FFFFFFF, 1.0f); }},
    {"negative_count", GL_INVALID_VALUE, "glUniform(count < 0)",
     [](UniformsTest *t) {
       auto *u = static_cast<UniformErrors *>(t);
       u->uniform4fv(u->loc("v"), -1, some_values);
     }},
    {"int_on_float", GL_INVALID_OPERATION, "glUniform(type mismatch)",
     [](UniformsTest *t) {
       auto *u = static_cast<UniformErrors *>(t);
       u->uniform1i(u->loc("f"), 1);
     }},
    {"vec3_on_vec4", GL_INVALID_OPERATION, "glUniform(type mismatch)",
     [](UniformsTest *t) {
       auto *u = static_cast<UniformErrors *>(t);
       u->uniform3f(u->loc("v"), 1, 2, 3);
     }},
    {"no_active_program", GL_INVALID_OPERATION, "glUniform(program not linked)",
     [](UniformsTest *t) {
       auto *u = static_cast<UniformErrors *>(t);
       // Location -1 is silent with an active program. Getting an error here shows that the
       // program is checked before the location.
       _vorn_reference_shader_program(u->ctx, &u->ctx->Shader.ActiveProgram, nullptr);
       u->uniform1f(-1, 1.0f);
     }},
    {"matrix_no_active_program", GL_INVALID_OPERATION, "glUniformMatrix(program not linked)",
     [](UniformsTest *t) {
       auto *u = static_cast<UniformErrors *>(t);
       _vorn_reference_shader_program(u->ctx, &u->ctx->Shader.ActiveProgram, nullptr);
       u->matrix3(0, 1, GL_FALSE, some_values);
     }},
    {"matrix_size_mismatch", GL_INVALID_OPERATION, "glUniformMatrix(matrix size mismatch)",
     [](UniformsTest *t) {
       auto *u = static_cast<UniformErrors *>(t);
       // m32 has three columns of two rows and the call sends two columns of three. Both hold six
       // components, so the check has to compare the shape and not the component count.
       u->matrix2x3(u->loc("m32"), 1, GL_FALSE, some_values);
     }},
    {"matrix_on_float", GL_INVALID_OPERATION, "glUniformMatrix(matrix size mismatch)",
     [](UniformsTest *t) {
       auto *u = static_cast<UniformErrors *>(t);
       u->matrix3(u->loc("f"), 1, GL_FALSE, some_values);
     }},
    {"matrix_not_array", GL_INVALID_OPERATION, "glUniformMatrix(uniform is not an array)",
     [](UniformsTest *t) {
       auto *u = static_cast<UniformErrors *>(t);
       u->matrix3x2(u->loc("m32"), 2, GL_FALSE, some_values);
     }},
    {"matrix_null_values", GL_INVALID_VALUE, "glUniformMatrix",
     [](UniformsTest *t) {
       auto *u = static_cast<UniformErrors *>(t);
       // Location, count and shape are all valid here, leaving the null pointer as the only cause
       // of the error.
       u->matrix3(u->loc("ma"), 1, GL_FALSE, nullptr);
     }},
    {"matrix_negative_count", GL_INVALID_VALUE, "glUniformMatrix(count < 0)",
     [](UniformsTest *t) {
       auto *u = static_cast<UniformErrors *>(t);
       u->matrix3(u->loc("ma"), -1, GL_FALSE, some_values);
     }},
    {"matrix_location_below_minus_one", GL_INVALID_OPERATION, "glUniformMatrix(location)",
     [](UniformsTest *t) { static_cast<UniformErrors *>(t)->matrix3(-5, 1, GL_FALSE, some_values); }},
    {"matrix_location_beyond_table", GL_INVALID_VALUE, "glUniformMatrix(location)",
     [](UniformsTest *t) { static_cast<UniformErrors *>(t)->matrix3(500 << 16, 1, GL_FALSE, some_values); }},
    {"get_bad_location", GL_INVALID_OPERATION, "glGetUniformfv(location)",
     [](UniformsTest *t) {
       GLfloat v[16];
       // Unlike glUniform*, which ignores -1, reading from it is an error.
       static_cast<UniformErrors *>(t)->get_fv(PROGRAM_NAME, -1, v);
     }},
    {"get_location_beyond_table", GL_INVALID_OPERATION, "glGetUniformfv(location)",
     [](UniformsTest *t) {
       GLfloat v[16];
       static_cast<UniformErrors *>(t)->get_fv(PROGRAM_NAME, 0x7FFF0000, v);
     }},
    {"get_unknown_program", GL_INVALID_VALUE, "glGetUniform[if]v",
     [](UniformsTest *t) {
       GLfloat v[16];
       static_cast<UniformErrors *>(t)->get_fv(PROGRAM_NAME + 5, 0, v);
     }},
    {"location_of_unlinked_program", GL_INVALID_OPERATION, "glGetUniformfv(program)",
     [](UniformsTest *t) {
       auto *u = static_cast<UniformErrors *>(t);
       // The lookup returns -1 and raises the error while the program counts as unlinked.
       // LinkStatus must be set back, because the test body looks up f and m32 again afterwards.
       u->prog->LinkStatus = 0;
       EXPECT_EQ(u->loc("f"), -1);
       u->prog->LinkStatus = 1;
     }},
    {"inside_begin_end", GL_INVALID_OPERATION, "Inside glBegin/glEnd",
     [](UniformsTest *t) {
       auto *u = static_cast<UniformErrors *>(t);
       // Pretends that glBegin is in effect, since no vertex module runs here. The mode is put
       // back so that the checks after the case run outside begin/end.
       u->ctx->Driver.ExecPrimitiveMode = GL_TRIANGLES;
       u->uniform1f(u->loc("f"), 1.0f);
       u->ctx->Driver.ExecPrimitiveMode = PRIM_OUTSIDE_BEGIN_END;
     }},
};

// Stores 3.0 in f and takes a copy of m32, runs the case, then reads both again: a refused call
// must leave values as they were. The reads go by program name, so they still work after a case
// has dropped the active program.
TEST_P(UniformErrors, RaisesTheErrorAndLeavesValues) {
  const error_case &c = GetParam();
  uniform1f(loc("f"), 3.0f);
  const std::vector<float> before = get(loc("m32"), 6);
  expect_error(c.error, c.message, [&] { c.call(this); });
  EXPECT_EQ(get(loc("f"), 1)[0], 3.0f);
  EXPECT_EQ(get(loc("m32"), 6), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, UniformErrors, ::testing::ValuesIn(error_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// Sizes are in float components. A vector takes just its own length, but each matrix column is
// padded to four: mat2x3 is 2 * 4 = 8, mat3x2 is 3 * 4 = 12 and mat4x3 is 4 * 4 = 16. A sampler
// takes one.
TEST(UniformTypeSizes, SizeOfGlslTypes) {
  const struct {
    GLenum type;
    GLint size;
  } cases[] = {{GL_FLOAT, 1},
               {GL_BOOL_VEC2, 2},
               {GL_UNSIGNED_INT_VEC3, 3},
               {GL_INT_VEC4, 4},
               {GL_FLOAT_MAT2, 8},
               {GL_FLOAT_MAT2x3, 8},
               {GL_FLOAT_MAT3x2, 12},
               {GL_FLOAT_MAT4x3, 16},
               {GL_SAMPLER_2D, 1},
               {GL_SAMPLER_CUBE_SHADOW_EXT, 1}};
  for (const auto &c : cases)
    EXPECT_EQ(_vorn_sizeof_glsl_type(c.type), c.size) << c.type;
}

} /* namespace */
