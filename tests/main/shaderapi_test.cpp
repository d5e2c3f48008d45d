// The shader and program entry points through the dispatch table: compiles
// and links end to end with their logs and traces, every entry point's
// errors with their messages, and objects shared between contexts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "driver_defaults/driver_defaults.h"
#include "main/context.h"
#include "main/dispatch.h"
#include "main/mtypes.h"
#include "main/remap.h"
#include "main/shaderapi.h"
#include "main/shaderobj.h"
#include "main/state_modules.h"
#include "program/program.h"

namespace {

// Calls the shader and program entry points as an application would, through the dispatch table of
// a context, and checks results, logs, stderr traces and errors. This helper turns a remap index
// into a slot and casts the entry found there; gl_entries does so for each function the tests use.
// The fixture creates a context, makes it current and fills that table, then offers short helpers
// to build shaders and programs and query them. One parameterised test runs a table of error
// cases, and the last test shares objects between two contexts and two threads.
template <typename Fn>
Fn entry(gl_context *ctx, vorn_remap_index index) {
  return reinterpret_cast<Fn>(_vorn_get_dispatch_entry(ctx->Exec, _vorn_remap_slot(index)));
}

const char *const kVertex = "void main() { gl_Position = gl_Vertex; }\n";
// Initialisers on uniforms need GLSL 1.20, hence the version line. Both uniforms are used in main,
// so they stay active after linking.
const char *const kFragment =
    "#version 120\n"
    "uniform vec4 tint = vec4(1.0);\n"
    "uniform bool on = true;\n"
    "void main() { gl_FragColor = on ? tint : vec4(0.0); }\n";
// Fails to compile because of the undeclared identifier, and the tests look for that name in the
// log.
const char *const kBroken = "void main() { gl_Position = undeclared; }\n";

// The GL functions a test calls, taken from the context's table.
struct gl_entries {
  // Every pointer is looked up once, in the table of the context passed in, so an instance belongs
  // to that context. Code that works with a second context builds its own. The cast can't check a
  // signature, so each type here has to agree with the real entry point.
  explicit gl_entries(gl_context *ctx)
      : CreateShader(entry<GLuint (*)(GLenum)>(ctx, CreateShader_remap_index)),
        CreateProgram(entry<GLuint (*)()>(ctx, CreateProgram_remap_index)),
        DeleteShader(entry<void (*)(GLuint)>(ctx, DeleteShader_remap_index)),
        DeleteProgram(entry<void (*)(GLuint)>(ctx, DeleteProgram_remap_index)),
        DeleteObject(entry<void (*)(GLuint)>(ctx, DeleteObjectARB_remap_index)),
        ShaderSource(
            entry<void (*)(GLuint, GLsizei, const GLchar *const *, const GLint *)>(ctx, ShaderSource_remap_index)),
        CompileShader(entry<void (*)(GLuint)>(ctx, CompileShader_remap_index)),
        GetShaderSource(entry<void (*)(GLuint, GLsizei, GLsizei *, GLchar *)>(ctx, GetShaderSource_remap_index)),
        AttachShader(entry<void (*)(GLuint, GLuint)>(ctx, AttachShader_remap_index)),
        DetachShader(entry<void (*)(GLuint, GLuint)>(ctx, DetachShader_remap_index)),
        GetAttachedShaders(entry<void (*)(GLuint, GLsizei, GLsizei *, GLuint *)>(ctx, GetAttachedShaders_remap_index)),
        LinkProgram(entry<void (*)(GLuint)>(ctx, LinkProgram_remap_index)),
        UseProgram(entry<void (*)(GLuint)>(ctx, UseProgram_remap_index)),
        ValidateProgram(entry<void (*)(GLuint)>(ctx, ValidateProgram_remap_index)),
        GetShaderiv(entry<void (*)(GLuint, GLenum, GLint *)>(ctx, GetShaderiv_remap_index)),
        GetProgramiv(entry<void (*)(GLuint, GLenum, GLint *)>(ctx, GetProgramiv_remap_index)),
        GetObjectParameteriv(entry<void (*)(GLuint, GLenum, GLint *)>(ctx, GetObjectParameterivARB_remap_index)),
        GetObjectParameterfv(entry<void (*)(GLuint, GLenum, GLfloat *)>(ctx, GetObjectParameterfvARB_remap_index)),
        GetShaderInfoLog(entry<void (*)(GLuint, GLsizei, GLsizei *, GLchar *)>(ctx, GetShaderInfoLog_remap_index)),
        GetProgramInfoLog(entry<void (*)(GLuint, GLsizei, GLsizei *, GLchar *)>(ctx, GetProgramInfoLog_remap_index)),
        GetInfoLog(entry<void (*)(GLuint, GLsizei, GLsizei *, GLchar *)>(ctx, GetInfoLogARB_remap_index)),
        GetHandle(entry<GLuint (*)(GLenum)>(ctx, GetHandleARB_remap_index)),
        IsShader(entry<GLboolean (*)(GLuint)>(ctx, IsShader_remap_index)),
        IsProgram(entry<GLboolean (*)(GLuint)>(ctx, IsProgram_remap_index)),
        BindAttribLocation(entry<void (*)(GLuint, GLuint, const GLchar *)>(ctx, BindAttribLocation_remap_index)),
        GetAttribLocation(entry<GLint (*)(GLuint, const GLchar *)>(ctx, GetAttribLocation_remap_index)),
        GetActiveAttrib(entry<void (*)(GLuint, GLuint, GLsizei, GLsizei *, GLint *, GLenum *, GLchar *)>(
            ctx, GetActiveAttrib_remap_index)),
        ProgramParameteri(entry<void (*)(GLuint, GLenum, GLint)>(ctx, ProgramParameteriARB_remap_index)),
        UseShaderProgram(entry<void (*)(GLenum, GLuint)>(ctx, UseShaderProgramEXT_remap_index)),
        ActiveProgram(entry<void (*)(GLuint)>(ctx, ActiveProgramEXT_remap_index)),
        CreateShaderProgram(entry<GLuint (*)(GLenum, const GLchar *)>(ctx, CreateShaderProgramEXT_remap_index)),
        GetShaderPrecisionFormat(
            entry<void (*)(GLenum, GLenum, GLint *, GLint *)>(ctx, GetShaderPrecisionFormat_remap_index)),
        GetUniformfv(entry<void (*)(GLuint, GLint, GLfloat *)>(ctx, GetUniformfv_remap_index)),
        GetUniformiv(entry<void (*)(GLuint, GLint, GLint *)>(ctx, GetUniformiv_remap_index)),
        GetUniformLocation(entry<GLint (*)(GLuint, const GLchar *)>(ctx, GetUniformLocation_remap_index)) {}

  // Members are initialised in the order of declaration, which the list above follows; a new entry
  // belongs at the same place in both.
  GLuint (*CreateShader)(GLenum);
  GLuint (*CreateProgram)();
  void (*DeleteShader)(GLuint);
  void (*DeleteProgram)(GLuint);
  // Takes the name of a shader or of a program, unlike the two delete calls above it, and ignores
  // 0 and unknown names.
  void (*DeleteObject)(GLuint);
  void (*ShaderSource)(GLuint, GLsizei, const GLchar *const *, const GLint *);
  void (*CompileShader)(GLuint);
  void (*GetShaderSource)(GLuint, GLsizei, GLsizei *, GLchar *);
  void (*AttachShader)(GLuint, GLuint);
  void (*DetachShader)(GLuint, GLuint);
  void (*GetAttachedShaders)(GLuint, GLsizei, GLsizei *, GLuint *);
  void (*LinkProgram)(GLuint);
  void (*UseProgram)(GLuint);
  void (*ValidateProgram)(GLuint);
  void (*GetShaderiv)(GLuint, GLenum, GLint *);
  void (*GetProgramiv)(GLuint, GLenum, GLint *);
  // The object parameter calls accept shaders and programs alike and can report which kind a name
  // is.
  void (*GetObjectParameteriv)(GLuint, GLenum, GLint *);
  void (*GetObjectParameterfv)(GLuint, GLenum, GLfloat *);
  void (*GetShaderInfoLog)(GLuint, GLsizei, GLsizei *, GLchar *);
  void (*GetProgramInfoLog)(GLuint, GLsizei, GLsizei *, GLchar *);
  void (*GetInfoLog)(GLuint, GLsizei, GLsizei *, GLchar *);
  // Asked for GL_PROGRAM_OBJECT_ARB, it returns the name of the program in use, or 0 when there is
  // none.
  GLuint (*GetHandle)(GLenum);
  GLboolean (*IsShader)(GLuint);
  GLboolean (*IsProgram)(GLuint);
  void (*BindAttribLocation)(GLuint, GLuint, const GLchar *);
  GLint (*GetAttribLocation)(GLuint, const GLchar *);
  void (*GetActiveAttrib)(GLuint, GLuint, GLsizei, GLsizei *, GLint *, GLenum *, GLchar *);
  void (*ProgramParameteri)(GLuint, GLenum, GLint);
  void (*UseShaderProgram)(GLenum, GLuint);
  void (*ActiveProgram)(GLuint);
  // Compiles one source and links it into a program in a single call. The compile messages end up
  // in the program's log, as there is no shader name to ask.
  GLuint (*CreateShaderProgram)(GLenum, const GLchar *);
  void (*GetShaderPrecisionFormat)(GLenum, GLenum, GLint *, GLint *);
  void (*GetUniformfv)(GLuint, GLint, GLfloat *);
  void (*GetUniformiv)(GLuint, GLint, GLint *);
  GLint (*GetUniformLocation)(GLuint, const GLchar *);
};

// Passing a context as share puts the new one in its share group; null starts a separate group.
// Vertex and fragment shaders are switched on here but geometry shaders are not, and the error
// table counts on that.
gl_context *make_context(const gl_visual_config *visual, gl_context *share) {
  gl_driver_hooks hooks;
  _vorn_init_driver_hooks(&hooks);
  gl_context *ctx = _vorn_create_desktop_context(visual, share, &hooks, nullptr);
  // A failed creation is passed on as null for the caller to assert on.
  if (ctx) {
    ctx->Extensions.ARB_vertex_shader = 1;
    ctx->Extensions.ARB_fragment_shader = 1;
    // Marks the context as outside glBegin/glEnd, since entry points such as glUseProgram are
    // refused inside.
    ctx->Driver.ExecPrimitiveMode = PRIM_OUTSIDE_BEGIN_END;
  }
  return ctx;
}

// Gives each test a context of its own, already current, with its entry points in gl. The helpers
// do not check for success themselves, so a test can use them to build failing shaders and
// programs too.
class ShaderApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Error messages print only with VORN_DEBUG, read once per process.
    setenv("VORN_DEBUG", "1", 0);
    // The visual is a member because the sharing test creates its second context from the same
    // one.
    ASSERT_TRUE(_vorn_initialize_visual(&visual, true, false, 8, 8, 8, 8, 24, 8, 0, 0, 0, 0, 0));
    ctx = make_context(&visual, nullptr);
    ASSERT_NE(ctx, nullptr);
    // The entry points take no context argument and work on the current one, so this has to come
    // before a test's first GL call.
    ASSERT_TRUE(_vorn_set_current_context(ctx, nullptr, nullptr));
    gl = std::make_unique<gl_entries>(ctx);
    ASSERT_NE(gl->GetShaderPrecisionFormat, nullptr);
  }

  void TearDown() override {
    // The context is released from the thread before it is deleted, so the thread is not left with
    // a current context that no longer exists.
    _vorn_set_current_context(nullptr, nullptr, nullptr);
    _vorn_delete_context(ctx);
  }

  // Passes the text as one string; the null length array means it ends at its NUL. With compile
  // set to false the shader has a source but was never compiled.
  GLuint shader(GLenum type, const char *source, bool compile = true) {
    const GLuint name = gl->CreateShader(type);
    gl->ShaderSource(name, 1, &source, nullptr);
    if (compile)
      gl->CompileShader(name);
    return name;
  }

  // Attaches in the order of the list, which glGetAttachedShaders later reports. Linking happens
  // even if a shader failed to compile, so callers check the status when it matters.
  GLuint program(std::initializer_list<GLuint> shaders, bool link = true) {
    const GLuint name = gl->CreateProgram();
    for (GLuint s : shaders)
      gl->AttachShader(name, s);
    if (link)
      gl->LinkProgram(name);
    return name;
  }

  GLint shader_int(GLuint name, GLenum pname) {
    // The value -7 is no valid answer to the queries used here, so it gives away a query that
    // wrote nothing.
    GLint v = -7;
    gl->GetShaderiv(name, pname, &v);
    return v;
  }

  GLint program_int(GLuint name, GLenum pname) {
    GLint v = -7;
    gl->GetProgramiv(name, pname, &v);
    return v;
  }

  std::string shader_log(GLuint name) {
    // The buffer starts as an empty string, so a query that writes nothing yields an empty log
    // rather than garbage.
    char buf[4096] = "";
    gl->GetShaderInfoLog(name, sizeof buf, nullptr, buf);
    return buf;
  }

  std::string program_log(GLuint name) {
    char buf[4096] = "";
    gl->GetProgramInfoLog(name, sizeof buf, nullptr, buf);
    return buf;
  }

  // Runs fn and checks the one error it raises and its message (when this
  // process prints messages).
  template <typename Fn>
  void expect_error(GLenum error, const std::string &message, Fn fn) {
    // The error field is cleared first so that an error left from earlier calls can't be taken for
    // one raised by fn.
    ctx->ErrorValue = GL_NO_ERROR;
    testing::internal::CaptureStderr();
    fn();
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ctx->ErrorValue, error) << message;
    if (error == GL_NO_ERROR) {
      // A call that succeeds must also stay silent on stderr.
      EXPECT_EQ(printed, "");
    } else if (!printed.empty()) {
      // The message has to fill the line up to its end, so an expected text that is just the
      // beginning of the printed one fails. Empty output is tolerated for an error, because the
      // debug setting is read once and an existing value of the variable is not replaced.
      EXPECT_NE(printed.find(" in " + message + "\n"), std::string::npos) << printed;
    }
    // Clears the error again so that the next check in the same test starts clean.
    ctx->ErrorValue = GL_NO_ERROR;
  }

  gl_visual_config visual{};
  gl_context *ctx = nullptr;
  std::unique_ptr<gl_entries> gl;
};

TEST_F(ShaderApiTest, CompileAndLinkEndToEndWithLogs) {
  const GLuint vs = shader(GL_VERTEX_SHADER, kVertex);
  const GLuint fs = shader(GL_FRAGMENT_SHADER, kFragment);
  EXPECT_EQ(shader_int(vs, GL_COMPILE_STATUS), 1);
  EXPECT_EQ(shader_int(fs, GL_COMPILE_STATUS), 1);
  EXPECT_EQ(shader_int(vs, GL_SHADER_TYPE), GL_VERTEX_SHADER);
  // Length queries count the closing NUL, hence the + 1.
  EXPECT_EQ(shader_int(vs, GL_SHADER_SOURCE_LENGTH), static_cast<GLint>(strlen(kVertex)) + 1);
  // After a compile that had nothing to say, the log length is 1 for the NUL alone. A shader
  // compiled without source reports 0 instead, as another test here shows.
  EXPECT_EQ(shader_int(vs, GL_INFO_LOG_LENGTH), shader_log(vs).empty() ? 1 : int(shader_log(vs).size()) + 1);

  const GLuint prog = program({vs, fs});
  EXPECT_EQ(program_int(prog, GL_LINK_STATUS), 1) << program_log(prog);
  EXPECT_EQ(program_int(prog, GL_ATTACHED_SHADERS), 2);
  // The uniforms tint and on are both active. The longest name has four letters, which with its
  // NUL gives the 5 expected below.
  EXPECT_EQ(program_int(prog, GL_ACTIVE_UNIFORMS), 2);
  EXPECT_EQ(program_int(prog, GL_ACTIVE_UNIFORM_MAX_LENGTH), 5);  // "tint"

  // Initialisers are applied at link time.
  GLfloat tint[4] = {};
  gl->GetUniformfv(prog, gl->GetUniformLocation(prog, "tint"), tint);
  EXPECT_EQ(std::vector<GLfloat>(tint, tint + 4), std::vector<GLfloat>({1, 1, 1, 1}));
  GLint on = -1;
  // A bool uniform read through the integer query comes back as 1 for true.
  gl->GetUniformiv(prog, gl->GetUniformLocation(prog, "on"), &on);
  EXPECT_EQ(on, 1);

  expect_error(GL_NO_ERROR, "", [&] { gl->UseProgram(prog); });
  EXPECT_EQ(gl->GetHandle(GL_PROGRAM_OBJECT_ARB), prog);
  // Using the program sets it for both stages it has code for, so the vertex and fragment pointers
  // are the same object. The geometry stage stays null because no geometry shader was attached.
  gl_shader_program *bound = ctx->Shader.CurrentFragmentProgram;
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ(bound->Name, prog);
  EXPECT_NE(bound->FragmentProgram, nullptr);
  EXPECT_EQ(ctx->Shader.CurrentVertexProgram, bound);
  EXPECT_EQ(ctx->Shader.CurrentGeometryProgram, nullptr);

  // Program 0 clears the stages again, and the handle query then reports 0.
  gl->UseProgram(0);
  EXPECT_EQ(ctx->Shader.CurrentVertexProgram, nullptr);
  EXPECT_EQ(ctx->Shader.CurrentFragmentProgram, nullptr);
  EXPECT_EQ(gl->GetHandle(GL_PROGRAM_OBJECT_ARB), 0u);
}

TEST_F(ShaderApiTest, StructureAndArrayInitialisersReachEveryMember) {
  const GLuint fs = shader(GL_FRAGMENT_SHADER,
                           "#version 120\n"
                           "struct L { vec4 c; float k; };\n"
                           "uniform L light = L(vec4(2.0), 3.0);\n"
                           "uniform float arr[2] = float[2](4.0, 5.0);\n"
                           "void main() { gl_FragColor = light.c * light.k + vec4(arr[0] + arr[1]); }\n");
  ASSERT_EQ(shader_int(fs, GL_COMPILE_STATUS), 1) << shader_log(fs);
  // One fragment shader is enough to link here. Its main reads both structure members and both
  // array elements, which keeps all four active and so open to lookup by name.
  const GLuint prog = program({fs});
  ASSERT_EQ(program_int(prog, GL_LINK_STATUS), 1) << program_log(prog);
  struct expected {
    const char *name;
    GLfloat value;
  };
  for (const expected &e :
       {expected{"light.c", 2.0f}, expected{"light.k", 3.0f}, expected{"arr[0]", 4.0f}, expected{"arr[1]", 5.0f}}) {
    // The query fills as many floats as the member has, one or four. The test compares the first,
    // and the -1 there shows up if nothing was written.
    GLfloat v[4] = {-1, -1, -1, -1};
    gl->GetUniformfv(prog, gl->GetUniformLocation(prog, e.name), v);
    EXPECT_EQ(v[0], e.value) << e.name;
  }
}

TEST_F(ShaderApiTest, CompileFailuresAndUncompiledLinks) {
  const GLuint bad = shader(GL_VERTEX_SHADER, kBroken);
  EXPECT_EQ(shader_int(bad, GL_COMPILE_STATUS), 0);
  const std::string log = shader_log(bad);
  EXPECT_NE(log.find("error"), std::string::npos) << log;
  EXPECT_NE(log.find("undeclared"), std::string::npos) << log;
  EXPECT_EQ(shader_int(bad, GL_INFO_LOG_LENGTH), static_cast<GLint>(log.size()) + 1);

  // A shader without source reports not compiled and keeps its log.
  const GLuint empty = gl->CreateShader(GL_FRAGMENT_SHADER);
  gl->CompileShader(empty);
  EXPECT_EQ(shader_int(empty, GL_COMPILE_STATUS), 0);
  // Compared with a successful compile that has no messages, where the length is 1, here there is
  // no log at all and the length is 0.
  EXPECT_EQ(shader_int(empty, GL_INFO_LOG_LENGTH), 0);
  EXPECT_EQ(shader_int(empty, GL_SHADER_SOURCE_LENGTH), 0);

  // Two uncompiled shaders: the message twice, back to back, and no linker run.
  const GLuint never = shader(GL_FRAGMENT_SHADER, kFragment, false);
  // One shader failed to compile and the other was never compiled. Linking treats both as
  // uncompiled and adds the message once for each, with nothing between them.
  const GLuint prog = program({bad, never});
  EXPECT_EQ(program_int(prog, GL_LINK_STATUS), 0);
  EXPECT_EQ(program_log(prog),
            "linking with uncompiled shader"
            "linking with uncompiled shader");
  // The message contains the program's name, which is known only at run time, so the expected text
  // is put together here.
  expect_error(GL_INVALID_OPERATION, "glUseProgram(program " + std::to_string(prog) + " not linked)",
               [&] { gl->UseProgram(prog); });

  // A shader that declares no code compiles to no IR.
  const GLuint nothing = shader(GL_VERTEX_SHADER, "struct S { float a; };\n");
  EXPECT_EQ(shader_int(nothing, GL_COMPILE_STATUS), 1) << shader_log(nothing);

  // The separate-shader form keeps the compile messages in the program log.
  const GLuint sep = gl->CreateShaderProgram(GL_VERTEX_SHADER, kBroken);
  // The call returns a program even though its source does not compile. The failure shows in the
  // link status, and the name is needed to read the log.
  ASSERT_NE(sep, 0u);
  EXPECT_EQ(program_int(sep, GL_LINK_STATUS), 0);
  EXPECT_NE(program_log(sep).find("undeclared"), std::string::npos);
}

TEST_F(ShaderApiTest, DumpTracesCompileAndFailedLink) {
  // The flags are set on the context directly: dump prints sources, IR and logs, and useprog
  // reports each glUseProgram.
  ctx->Shader.Flags = _vorn_glsl_debug_flags("dump,useprog");
  // Capture starts before the compile because the dump is printed while the shader is compiled and
  // linked, not when the log is queried.
  testing::internal::CaptureStderr();
  const GLuint bad = shader(GL_FRAGMENT_SHADER, "#error stop\nvoid main() {}\n");
  const GLuint prog = program({bad});
  const std::string out = testing::internal::GetCapturedStderr();
  const std::string id = std::to_string(bad);
  EXPECT_NE(out.find("GLSL source for shader " + id + ":\n#error stop"), std::string::npos) << out;
  EXPECT_NE(out.find("GLSL shader " + id + " failed to compile.\n"), std::string::npos) << out;
  EXPECT_NE(out.find("GLSL shader " + id + " info log:\n"), std::string::npos) << out;
  // A shader that fails to compile has no IR to show, so that heading must be missing from the
  // first output. The second capture, with a good shader, expects it.
  EXPECT_EQ(out.find("GLSL IR for shader"), std::string::npos) << out;
  // The failure line and the program log must follow each other directly, which is why they are
  // searched for as one piece of text.
  EXPECT_NE(out.find("GLSL shader program " + std::to_string(prog) +
                     " failed to link\n"
                     "GLSL shader program " +
                     std::to_string(prog) +
                     " info log:\n"
                     "linking with uncompiled shader\n"),
            std::string::npos)
      << out;

  testing::internal::CaptureStderr();
  const GLuint fs = shader(GL_FRAGMENT_SHADER, kFragment);
  const GLuint good = program({fs});
  gl->UseProgram(good);
  const std::string traced = testing::internal::GetCapturedStderr();
  EXPECT_NE(traced.find("GLSL IR for shader " + std::to_string(fs) + ":\n"), std::string::npos) << traced;
  // The trace names the program and then the shader of the stage that is present. There is no
  // vertex line to expect, as the program has a fragment shader alone.
  EXPECT_NE(traced.find("Vorn: glUseProgram(" + std::to_string(good) + ")\n  fragment shader " + std::to_string(fs) +
                        ", checksum 0\n"),
            std::string::npos)
      << traced;
  // Only the fragment stage is bound.
  EXPECT_EQ(ctx->Shader.CurrentVertexProgram, nullptr);
  EXPECT_NE(ctx->Shader.CurrentFragmentProgram, nullptr);
}

// Keywords are searched for as plain substrings, so "xxlogyy" sets the log flag and separators
// don't matter. The word "nopt" contains "opt" but must give 0x08 alone, not 0x0C. The last line
// sets four flags at once: 0x10, 0x20, 0x40 and 0x80 add up to 0xF0.
TEST(ShaderApiFlags, KeywordsAnywhereInTheValue) {
  EXPECT_EQ(_vorn_glsl_debug_flags(nullptr), 0u);
  EXPECT_EQ(_vorn_glsl_debug_flags("dump"), 0x01u);
  EXPECT_EQ(_vorn_glsl_debug_flags("xxlogyy"), 0x02u);
  EXPECT_EQ(_vorn_glsl_debug_flags("opt"), 0x04u);
  EXPECT_EQ(_vorn_glsl_debug_flags("nopt"), 0x08u);
  EXPECT_EQ(_vorn_glsl_debug_flags("uniform,nopvert:nopfrag useprog"), 0xF0u);
}

TEST_F(ShaderApiTest, SourcesAndStringCopies) {
  const GLuint s = gl->CreateShader(GL_VERTEX_SHADER);
  const GLchar *parts[] = {"abcXX", "def", "gh"};
  // A length limits its string and a negative one means up to the NUL. The parts become "abc",
  // "def" and "g", which join to the seven characters expected below.
  const GLint lengths[] = {3, -1, 1};
  gl->ShaderSource(s, 3, parts, lengths);
  char buf[16];
  GLsizei len = -1;
  gl->GetShaderSource(s, sizeof buf, &len, buf);
  EXPECT_STREQ(buf, "abcdefg");
  EXPECT_EQ(len, 7);
  ASSERT_NE(_vorn_lookup_shader(ctx, s), nullptr);
  EXPECT_EQ(_vorn_lookup_shader(ctx, s)->Source[8], '\0');  // two NULs end the text

  // Truncation: bufSize 1 writes only the NUL, 0 writes nothing.
  memset(buf, 'z', sizeof buf);
  // The length reported is what was copied, without the NUL, and not the full length of the
  // source. It falls from 7 to 0 here.
  gl->GetShaderSource(s, 1, &len, buf);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(len, 0);
  memset(buf, 'z', sizeof buf);
  gl->GetShaderSource(s, 0, &len, buf);
  EXPECT_EQ(buf[0], 'z');
  EXPECT_EQ(len, 0);
  // A size of 4 leaves room for three characters and the NUL.
  gl->GetShaderSource(s, 4, &len, buf);
  EXPECT_STREQ(buf, "abc");

  // A null string among valid ones changes nothing.
  gl->CompileShader(s);
  // The status is read first and compared again after the refused call, so the test does not
  // depend on whether this text compiles.
  const GLint status = shader_int(s, GL_COMPILE_STATUS);
  // The null comes second on purpose: the call has to check the strings before it replaces the
  // source, or the valid "x" would already have done damage.
  const GLchar *with_null[] = {"x", nullptr};
  expect_error(GL_INVALID_OPERATION, "glShaderSourceARB(null string)",
               [&] { gl->ShaderSource(s, 2, with_null, nullptr); });
  gl->GetShaderSource(s, sizeof buf, nullptr, buf);
  EXPECT_STREQ(buf, "abcdefg");
  EXPECT_EQ(shader_int(s, GL_COMPILE_STATUS), status);
}

TEST_F(ShaderApiTest, AttachmentsAndDeletion) {
  const GLuint vs = shader(GL_VERTEX_SHADER, kVertex);
  const GLuint fs = shader(GL_FRAGMENT_SHADER, kFragment);
  const GLuint prog = program({vs, fs}, false);
  GLuint names[4] = {};
  GLsizei count = -1;
  // Names come back in the order of attachment, and the count is the number written. A limit of 1
  // thus gives 1 although two shaders are attached, and a negative limit gives 0.
  gl->GetAttachedShaders(prog, 4, &count, names);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(names[0], vs);
  EXPECT_EQ(names[1], fs);
  gl->GetAttachedShaders(prog, 1, &count, names);
  EXPECT_EQ(count, 1);
  gl->GetAttachedShaders(prog, -1, &count, names);
  EXPECT_EQ(count, 0);

  // A deleted shader lives on while attached, then goes with its program.
  gl->DeleteShader(vs);
  // Deletion merely marks the shader while the program still holds it. The name remains valid and
  // the delete status tells that it is on its way out.
  EXPECT_EQ(shader_int(vs, GL_DELETE_STATUS), 1);
  EXPECT_TRUE(gl->IsShader(vs));
  gl->DeleteShader(vs);  // a second delete drops nothing more
  EXPECT_TRUE(gl->IsShader(vs));
  // The attachment was the last thing keeping the deleted shader, so detaching it makes the name
  // invalid at once.
  gl->DetachShader(prog, vs);
  EXPECT_FALSE(gl->IsShader(vs));
  EXPECT_EQ(program_int(prog, GL_ATTACHED_SHADERS), 1);

  // A current program outlives its deletion.
  gl->AttachShader(prog, shader(GL_VERTEX_SHADER, kVertex));
  gl->LinkProgram(prog);
  gl->UseProgram(prog);
  // The program is in use, so deleting it just sets the mark. It goes away when glUseProgram(0)
  // lets go of it below.
  gl->DeleteObject(prog);
  EXPECT_TRUE(gl->IsProgram(prog));
  EXPECT_EQ(program_int(prog, GL_DELETE_STATUS), 1);
  gl->UseProgram(0);
  EXPECT_FALSE(gl->IsProgram(prog));
  // The fragment shader was attached to the program but never deleted itself, so it outlives the
  // program. With no program holding it, the delete that follows takes effect right away.
  EXPECT_TRUE(gl->IsShader(fs));
  gl->DeleteObject(fs);
  EXPECT_FALSE(gl->IsShader(fs));
}

TEST_F(ShaderApiTest, AttributesAndObjectQueries) {
  const GLuint vs = shader(GL_VERTEX_SHADER,
                           "attribute vec4 pos; attribute vec2 uv;\n"
                           "void main() { gl_Position = pos + vec4(uv, 0.0, 0.0); }\n");
  const GLuint prog = program({vs}, false);
  // Bindings are made before the link because that is when they take effect.
  gl->BindAttribLocation(prog, 3, "pos");
  gl->BindAttribLocation(prog, 5, "pos");  // rebinding updates the index
  gl->LinkProgram(prog);
  ASSERT_EQ(program_int(prog, GL_LINK_STATUS), 1) << program_log(prog);
  // The later binding wins, so "pos" is at 5 and not 3. No location was asked for "uv", so the
  // test accepts whatever the linker chose. Unknown and null names give -1.
  EXPECT_EQ(gl->GetAttribLocation(prog, "pos"), 5);
  EXPECT_GE(gl->GetAttribLocation(prog, "uv"), 0);
  EXPECT_EQ(gl->GetAttribLocation(prog, "none"), -1);
  EXPECT_EQ(gl->GetAttribLocation(prog, nullptr), -1);
  const GLint active = program_int(prog, GL_ACTIVE_ATTRIBUTES);
  EXPECT_EQ(active, 2);
  // The longest attribute name is "pos", three letters plus the NUL.
  EXPECT_EQ(program_int(prog, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH), 4);
  // The order of active attributes is left to the linker, so the loop looks for "uv" by name at
  // each index.
  bool saw_uv = false;
  for (GLint i = 0; i < active; i++) {
    char name[8];
    GLint size = 0;
    GLenum type = 0;
    gl->GetActiveAttrib(prog, i, sizeof name, nullptr, &size, &type, name);
    if (std::string(name) == "uv") {
      saw_uv = true;
      EXPECT_EQ(type, static_cast<GLenum>(GL_FLOAT_VEC2));
      EXPECT_EQ(size, 1);
    }
  }
  EXPECT_TRUE(saw_uv);

  GLint type = 0;
  gl->GetObjectParameteriv(prog, GL_OBJECT_TYPE_ARB, &type);
  EXPECT_EQ(type, GL_PROGRAM_OBJECT_ARB);
  gl->GetObjectParameteriv(vs, GL_OBJECT_TYPE_ARB, &type);
  EXPECT_EQ(type, GL_SHADER_OBJECT_ARB);
  GLfloat f = 0;
  gl->GetObjectParameterfv(vs, GL_COMPILE_STATUS, &f);
  EXPECT_EQ(f, 1.0f);
  // The buffer starts as "x" so that an empty string afterwards proves the call wrote to it.
  char log[8] = "x";
  gl->GetInfoLog(prog, sizeof log, nullptr, log);
  EXPECT_STREQ(log, "");

  GLint range[2] = {-1, -1}, precision = -1;
  gl->GetShaderPrecisionFormat(GL_FRAGMENT_SHADER, GL_HIGH_FLOAT, range, &precision);
  // The expected range and precision are read from the context's own limits, so the test checks
  // that the query passes them on, whatever they are.
  const gl_precision &p = ctx->Const.FragmentProgram.HighFloat;
  EXPECT_EQ(range[0], p.RangeMin);
  EXPECT_EQ(range[1], p.RangeMax);
  EXPECT_EQ(precision, p.Precision);

  gl->ValidateProgram(prog);
  EXPECT_EQ(program_int(prog, GL_VALIDATE_STATUS), 1);
}

TEST_F(ShaderApiTest, ValidateReportsSamplerConflicts) {
  const GLuint vs =
      shader(GL_VERTEX_SHADER, "uniform sampler2D a; void main() { gl_Position = texture2DLod(a, vec2(0.0), 0.0); }\n");
  const GLuint fs =
      shader(GL_FRAGMENT_SHADER, "uniform samplerCube c; void main() { gl_FragColor = textureCube(c, vec3(1.0)); }\n");
  // Neither sampler is ever given a unit, so both refer to unit 0, one as a 2D texture and one as
  // a cube map. That does not stop the link; only validation reports the conflict.
  const GLuint prog = program({vs, fs});
  ASSERT_EQ(program_int(prog, GL_LINK_STATUS), 1) << program_log(prog);
  gl->ValidateProgram(prog);
  EXPECT_EQ(program_int(prog, GL_VALIDATE_STATUS), 0);
  EXPECT_EQ(program_log(prog), "Texture unit 0 is accessed both as TEXTURE_2D and TEXTURE_CUBE");

  const GLuint unlinked = gl->CreateProgram();
  gl->ValidateProgram(unlinked);
  EXPECT_EQ(program_int(unlinked, GL_VALIDATE_STATUS), 0);
  // An unlinked program fails validation without a message: a length of 1 is an empty log with its
  // NUL.
  EXPECT_EQ(program_int(unlinked, GL_INFO_LOG_LENGTH), 1);
}

// One row of the error table. The text in what becomes part of the test's name, so it has to be
// unique and made of letters, digits and underscores. In message, "%u" stands for the name of the
// unlinked program. The call is a plain function pointer, so the lambdas can't capture and get all
// they need as arguments.
struct error_case {
  const char *what;
  GLenum error;
  const char *message;
  void (*call)(ShaderApiTest *t, const gl_entries &gl, GLuint shader, GLuint prog, GLuint unlinked);
};

// Makes the protected ctx public, since the lambdas in the table are not members. They cast the
// fixture pointer down to this class to reach it, which holds because the test below passes its
// own object.
class ShaderApiErrors : public ShaderApiTest, public ::testing::WithParamInterface<error_case> {
 public:
  using ShaderApiTest::ctx;
};

// Serves as a name that belongs to no object. It relies on names being handed out far below this
// value.
constexpr GLuint kUnused = 0x7fffffff;

// The rows get a compiled vertex shader, a linked program that contains it, and an unlinked
// program with the same shader attached. For most calls an unknown name is GL_INVALID_VALUE and a
// name of the wrong kind is GL_INVALID_OPERATION; the rows that differ are worth a look before
// changing a check.
const error_case kErrorCases[] = {
    {"create_bad_type", GL_INVALID_ENUM, "CreateShader(type)",
     [](ShaderApiTest *, const gl_entries &gl, GLuint, GLuint, GLuint) {
       EXPECT_EQ(gl.CreateShader(GL_TEXTURE_2D), 0u);
     }},
    {"create_geometry_disabled", GL_INVALID_ENUM, "CreateShader(type)",
     [](ShaderApiTest *, const gl_entries &gl, GLuint, GLuint, GLuint) { gl.CreateShader(GL_GEOMETRY_SHADER_ARB); }},
    {"delete_shader_unused", GL_INVALID_VALUE, "glDeleteShader",
     [](ShaderApiTest *, const gl_entries &gl, GLuint, GLuint, GLuint) { gl.DeleteShader(kUnused); }},
    {"delete_shader_program", GL_INVALID_OPERATION, "glDeleteShader",
     [](ShaderApiTest *, const gl_entries &gl, GLuint, GLuint p, GLuint) { gl.DeleteShader(p); }},
    {"delete_program_shader", GL_INVALID_OPERATION, "glDeleteProgram",
     [](ShaderApiTest *, const gl_entries &gl, GLuint s, GLuint, GLuint) { gl.DeleteProgram(s); }},
    {"delete_zero", GL_NO_ERROR, "",
     [](ShaderApiTest *, const gl_entries &gl, GLuint, GLuint, GLuint) {
       // Deleting 0 is silently ignored by all three calls. For an unknown name only the object
       // form is silent; glDeleteShader reports one, as an earlier row shows.
       gl.DeleteShader(0);
       gl.DeleteProgram(0);
       gl.DeleteObject(0);
       gl.DeleteObject(kUnused);
     }},
    {"source_zero", GL_INVALID_VALUE, "glShaderSourceARB",
     [](ShaderApiTest *, const gl_entries &gl, GLuint, GLuint, GLuint) {
       const GLchar *t = "x";
       // Name 0 is caught by the first argument check, whose message ends in ARB. An unused name
       // passes that check and fails at the lookup, which reports plain glShaderSource.
       gl.ShaderSource(0, 1, &t, nullptr);
     }},
    {"source_null_strings", GL_INVALID_VALUE, "glShaderSourceARB",
     [](ShaderApiTest *, const gl_entries &gl, GLuint s, GLuint, GLuint) { gl.ShaderSource(s, 1, nullptr, nullptr); }},
    {"source_negative_count", GL_INVALID_VALUE, "glShaderSourceARB",
     [](ShaderApiTest *, const gl_entries &gl, GLuint s, GLuint, GLuint) {
       const GLchar *t = "x";
       gl.ShaderSource(s, -1, &t, nullptr);
     }},
    {"source_unused", GL_INVALID_VALUE, "glShaderSource",
     [](ShaderApiTest *, const gl_entries &gl, GLuint, GLuint, GLuint) {
       const GLchar *t = "x";
       gl.ShaderSource(kUnused, 1, &t, nullptr);
     }},
    {"source_program", GL_INVALID_OPERATION, "glShaderSource",
     [](ShaderApiTest *, const gl_entries &gl, GLuint, GLuint p, GLuint) {
       const GLchar *t = "x";
       gl.ShaderSource(p, 1, &t, nullptr);
     }},
    {"compile_unused", GL_INVALID_VALUE, "glCompileShader",
     [](ShaderApiTest *, const gl_entries &gl, GLuint, GLuint, GLuint) { gl.CompileShader(kUnused); }},
    {"get_source_program", GL_INVALID_OPERATION, "glGetShaderSource",
     [](ShaderApiTest *, const gl_entries &gl, GLuint, GLuint p, GLuint) {
       char b[4];
       gl.GetShaderSource(p, 4, nullptr, b);
     }},
    {"attach_twice", GL_INVALID_OPERATION, "glAttachShader",
     [](ShaderApiTest *, const gl_entries &gl, GLuint s, GLuint, GLuint u) { gl.AttachShader(u, s); }},
    {"attach_bad_program", GL_INVALID_VALUE, "glAttachShader",
     [](ShaderApiTest *, const gl_entries &gl, GLuint s, GLuint, GLuint) { gl.AttachShader(kUnused, s); }},
    {"attach_program_as_shader", GL_INVALID_OPERATION, "glAttachShader",
     [](ShaderApiTest *, const gl_entries &gl, GLuint, GLuint p, GLuint u) { gl.AttachShader(u, p); }},
    {"detach_not_attached", GL_INVALID_OPERATION, "glDetachProgram(shader)",
     [](ShaderApiTest *, const gl_entries &gl, GLuint s, GLuint p, GLuint) {
       // The shader is attached to this program, so the first call succeeds without an error and
       // the second one raises the error expected here.
       gl.DetachShader(p, s);
       gl.DetachShader(p, s);
     }},
    {"detach_unused", GL_INVALID_VALUE, "glDetachProgram(shader)",
     [](ShaderApiTest *, const gl_entries &gl, GLuint, GLuint p, GLuint) { gl.DetachShader(p, kUnused); }},
    {"detach_bad_program", GL_INVALID_OPERATION, "glDetachShader",
     [](ShaderApiTest *, const gl_entries &gl, GLuint s, GLuint, GLuint) { gl.DetachShader(s, s); }},
    {"attached_bad_program", GL_INVALID_VALUE, "glGetAttachedShaders",
     [](ShaderApiTest *, const gl_entries &gl, GLuint, GLuint, GLuint) {
       // Null output pointers do no harm here because the program name is refused before anything
       // is written.
       gl.GetAttachedShaders(kUnused, 1, nullptr, nullptr);
     }},
    {"link_unused", GL_INVALID_VALUE, "glLinkProgram",
     [](ShaderApiTest *, const gl_entries &gl, GLuint, GLuint, GLuint) { gl.LinkProgram(kUnused); }},
    {"link_shader", GL_INVALID_OPERATION, "glLinkProgram",
     [](ShaderApiTest *, const gl_entries &gl, GLuint s, GLuint, GLuint) { gl.LinkProgram(s); }},
    {"use_unlinked", GL_INVALID_OPERATION, "glUseProgram(program %u not linked)",
     [](ShaderApiTest *, const gl_entries &gl, GLuint, GLuint, GLuint u) { gl.UseProgram(u); }},
    {"use_unused", GL_INVALID_VALUE, "glUseProgram",
     [](ShaderApiTest *, const gl_entries &gl, GLuint, GLuint, GLuint) { gl.UseProgram(kUnused); }},
    {"use_inside_begin", GL_INVALID_OPERATION, "Inside glBegin/glEnd",
     [](ShaderApiTest *t, const gl_entries &gl, GLuint, GLuint p, GLuint) {
       // Pretends that a primitive is open for this one call. The mode is put back right away, so
       // that later calls on the context are not refused as well.
       static_cast<ShaderApiErrors *>(t)->ctx->Driver.ExecPrimitiveMode = GL_TRIANGLES;
       gl.UseProgram(p);
       static_cast<ShaderApiErrors *>(t)->ctx->Driver.ExecPrimitiveMode = PRIM_OUTSIDE_BEGIN_END;
     }},
    {"use_stage_bad_type", GL_INVALID_ENUM, "glUseShaderProgramEXT(type)",
     [](ShaderApiTest *, const gl_entries &gl, GLuint, GLuint p, GLuint) { gl.UseShaderProgram(GL_TEXTURE_2D, p); }},
    {"use_stage_unlinked", GL_INVALID_OPERATION, "glUseShaderProgramEXT(program not linked)",
     [](ShaderApiTest *, const gl_entries &gl, GLuint, GLuint, GLuint u) { gl.UseShaderProgram(GL_VERTEX_SHADER, u); }},
    {"active_unlinked", GL_INVALID_OPERATION, "glActiveProgramEXT(program %u not linked)",
     [](ShaderApiTest *, const gl_entries &gl, GLuint, GLuint, GLuint u) { gl.ActiveProgram(u); }},
    {"active_unused", GL_INVALID_VALUE, "glActiveProgramEXT",
     [](ShaderApiTest *, const gl_entries &gl, GLuint, GLuint, GLuint) { gl.ActiveProgram(kUnused); }},
    {"validate_shader", GL_INVALID_OPERATION, "glValidateProgram",
     [](ShaderApiTest *, const gl_entries &gl, GLuint s, GLuint, GLuint) { gl.ValidateProgram(s); }},
    {"parameter_vertices_zero", GL_INVALID_VALUE, "glProgramParameteri(GL_GEOMETRY_VERTICES_OUT_ARB=0",
     [](ShaderApiTest *, const gl_entries &gl, GLuint, GLuint p, GLuint) {
       // The expected message has no closing bracket because the printed one has none, and the
       // comparison runs to the end of the line. The same holds for the next three rows.
       gl.ProgramParameteri(p, GL_GEOMETRY_VERTICES_OUT_ARB, 0);
     }},
    {"parameter_vertices_max", GL_INVALID_VALUE, "glProgramParameteri(GL_GEOMETRY_VERTICES_OUT_ARB=2147483647",
     [](ShaderApiTest *, const gl_entries &gl, GLuint, GLuint p, GLuint) {
       gl.ProgramParameteri(p, GL_GEOMETRY_VERTICES_OUT_ARB, 2147483647);
     }},
    {"parameter_input_type", GL_INVALID_VALUE, "glProgramParameteri(geometry input type = GL_QUADS",
     [](ShaderApiTest *, const gl_entries &gl, GLuint, GLuint p, GLuint) {
       gl.ProgramParameteri(p, GL_GEOMETRY_INPUT_TYPE_ARB, GL_QUADS);
     }},
    {"parameter_output_type", GL_INVALID_VALUE, "glProgramParameteri(geometry output type = GL_LINES",
     [](ShaderApiTest *, const gl_entries &gl, GLuint, GLuint p, GLuint) {
       gl.ProgramParameteri(p, GL_GEOMETRY_OUTPUT_TYPE_ARB, GL_LINES);
     }},
    {"parameter_pname", GL_INVALID_ENUM, "glProgramParameteriARB(pname=GL_LINK_STATUS)",
     [](ShaderApiTest *, const gl_entries &gl, GLuint, GLuint p, GLuint) {
       gl.ProgramParameteri(p, GL_LINK_STATUS, 1);
     }},
    {"parameter_shader", GL_INVALID_OPERATION, "glProgramParameteri",
     [](ShaderApiTest *, const gl_entries &gl, GLuint s, GLuint, GLuint) {
       gl.ProgramParameteri(s, GL_GEOMETRY_VERTICES_OUT_ARB, 1);
     }},
    {"shaderiv_pname", GL_INVALID_ENUM, "glGetShaderiv(pname)",
     [](ShaderApiTest *, const gl_entries &gl, GLuint s, GLuint, GLuint) {
       GLint v;
       // The link status is a query for programs, so a shader name that is valid still fails on
       // the parameter.
       gl.GetShaderiv(s, GL_LINK_STATUS, &v);
     }},
    {"shaderiv_program", GL_INVALID_OPERATION, "glGetShaderiv",
     [](ShaderApiTest *, const gl_entries &gl, GLuint, GLuint p, GLuint) {
       GLint v;
       gl.GetShaderiv(p, GL_COMPILE_STATUS, &v);
     }},
    {"programiv_shader", GL_INVALID_VALUE, "glGetProgramiv(program)",
     [](ShaderApiTest *, const gl_entries &gl, GLuint s, GLuint, GLuint) {
       GLint v;
       // A shader name gives GL_INVALID_VALUE here, unlike glGetShaderiv with a program name,
       // which gives GL_INVALID_OPERATION.
       gl.GetProgramiv(s, GL_LINK_STATUS, &v);
     }},
    {"programiv_pname", GL_INVALID_ENUM, "glGetProgramiv(pname)",
     [](ShaderApiTest *, const gl_entries &gl, GLuint, GLuint p, GLuint) {
       GLint v;
       gl.GetProgramiv(p, GL_COMPILE_STATUS, &v);
     }},
    {"object_parameter_unused", GL_INVALID_VALUE, "glGetObjectParameterivARB",
     [](ShaderApiTest *, const gl_entries &gl, GLuint, GLuint, GLuint) {
       // The 5 must survive: a refused query leaves its output alone. The message names the
       // integer form although the float form is called.
       GLfloat f = 5;
       gl.GetObjectParameterfv(kUnused, GL_OBJECT_TYPE_ARB, &f);
       EXPECT_EQ(f, 5);
     }},
    {"shader_log_program", GL_INVALID_VALUE, "glGetShaderInfoLog(shader)",
     [](ShaderApiTest *, const gl_entries &gl, GLuint, GLuint p, GLuint) {
       gl.GetShaderInfoLog(p, 0, nullptr, nullptr);
     }},
    {"program_log_shader", GL_INVALID_VALUE, "glGetProgramInfoLog(program)",
     [](ShaderApiTest *, const gl_entries &gl, GLuint s, GLuint, GLuint) {
       gl.GetProgramInfoLog(s, 0, nullptr, nullptr);
     }},
    {"info_log_unused", GL_INVALID_OPERATION, "glGetInfoLogARB",
     [](ShaderApiTest *, const gl_entries &gl, GLuint, GLuint, GLuint) {
       // An unknown name is GL_INVALID_OPERATION in this call, where the two specific log queries
       // report GL_INVALID_VALUE for a name of the wrong kind.
       gl.GetInfoLog(kUnused, 0, nullptr, nullptr);
     }},
    {"handle_pname", GL_INVALID_ENUM, "glGetHandleARB",
     [](ShaderApiTest *, const gl_entries &gl, GLuint, GLuint, GLuint) { EXPECT_EQ(gl.GetHandle(GL_TEXTURE_2D), 0u); }},
    {"precision_shadertype", GL_INVALID_ENUM, "glGetShaderPrecisionFormat(shadertype)",
     [](ShaderApiTest *, const gl_entries &gl, GLuint, GLuint, GLuint) {
       gl.GetShaderPrecisionFormat(GL_GEOMETRY_SHADER_ARB, GL_LOW_FLOAT, nullptr, nullptr);
     }},
    {"precision_precisiontype", GL_INVALID_ENUM, "glGetShaderPrecisionFormat(precisiontype)",
     [](ShaderApiTest *, const gl_entries &gl, GLuint, GLuint, GLuint) {
       // One past GL_HIGH_INT, the last of the precision types, so it is the first value beyond
       // the valid run.
       gl.GetShaderPrecisionFormat(GL_VERTEX_SHADER, GL_HIGH_INT + 1, nullptr, nullptr);
     }},
    {"bind_attrib_gl_name", GL_INVALID_OPERATION, "glBindAttribLocation(illegal name)",
     [](ShaderApiTest *, const gl_entries &gl, GLuint, GLuint p, GLuint) { gl.BindAttribLocation(p, 0, "gl_Vertex"); }},
    {"bind_attrib_index", GL_INVALID_VALUE, "glBindAttribLocation(index)",
     [](ShaderApiTest *t, const gl_entries &gl, GLuint, GLuint p, GLuint) {
       // Indices run from 0 to MaxAttribs - 1, which makes the limit itself the smallest invalid
       // index.
       gl.BindAttribLocation(p, static_cast<ShaderApiErrors *>(t)->ctx->Const.VertexProgram.MaxAttribs, "a");
     }},
    {"bind_attrib_null_name", GL_NO_ERROR, "",
     [](ShaderApiTest *, const gl_entries &gl, GLuint, GLuint p, GLuint) { gl.BindAttribLocation(p, 0, nullptr); }},
    {"attrib_location_unlinked", GL_INVALID_OPERATION, "glGetAttribLocation(program not linked)",
     [](ShaderApiTest *, const gl_entries &gl, GLuint, GLuint, GLuint u) {
       EXPECT_EQ(gl.GetAttribLocation(u, "a"), -1);
     }},
    {"active_attrib_index", GL_INVALID_VALUE, "glGetActiveAttrib(index)",
     [](ShaderApiTest *, const gl_entries &gl, GLuint, GLuint p, GLuint) {
       // The largest unsigned value can't be a valid index, and the null outputs are not reached.
       gl.GetActiveAttrib(p, 0xffffffffu, 0, nullptr, nullptr, nullptr, nullptr);
     }},
};

TEST_P(ShaderApiErrors, ReportsErrorAndMessage) {
  const GLuint s = shader(GL_VERTEX_SHADER, kVertex);
  const GLuint p = program({s, shader(GL_FRAGMENT_SHADER, kFragment)});
  // An ASSERT, since many rows need a linked program and would otherwise fail for the wrong
  // reason.
  ASSERT_EQ(program_int(p, GL_LINK_STATUS), 1);
  // The shader is attached to a second program that is not linked. The row that attaches twice
  // depends on this, as its single call must already be the second attachment.
  const GLuint u = program({s}, false);
  const error_case &c = GetParam();
  std::string message = c.message;
  if (const size_t at = message.find("%u"); at != std::string::npos)
    message.replace(at, 2, std::to_string(u));
  // Remembers the program in use, so the check at the end shows that neither a refused call nor a
  // harmless one changed it.
  gl_shader_program *current = ctx->Shader.CurrentVertexProgram;
  expect_error(c.error, message, [&] { c.call(this, *gl, s, p, u); });
  EXPECT_EQ(ctx->Shader.CurrentVertexProgram, current);
}

// Each test is named after the what field of its row, so a failure can be found in the table by
// name.
INSTANTIATE_TEST_SUITE_P(All, ShaderApiErrors, ::testing::ValuesIn(kErrorCases),
                         [](const ::testing::TestParamInfo<error_case> &info) { return info.param.what; });

// Shaders and programs made in one context are used from another of its
// share group, also from two threads at once.
TEST_F(ShaderApiTest, ObjectsAreSharedBetweenContexts) {
  // Created with ctx as its share partner, so both contexts see the same shader and program names.
  gl_context *other = make_context(&visual, ctx);
  ASSERT_NE(other, nullptr);
  const GLuint vs = shader(GL_VERTEX_SHADER, kVertex);
  const GLuint fs = shader(GL_FRAGMENT_SHADER, kFragment);
  const GLuint prog = program({vs, fs});

  ASSERT_TRUE(_vorn_set_current_context(other, nullptr, nullptr));
  // Entry points are taken from the table of the second context instead of reusing gl, which was
  // filled from the first.
  gl_entries gl2(other);
  EXPECT_TRUE(gl2.IsProgram(prog));
  GLint linked = 0;
  gl2.GetProgramiv(prog, GL_LINK_STATUS, &linked);
  EXPECT_EQ(linked, 1);
  gl2.UseProgram(prog);
  EXPECT_EQ(other->ErrorValue, static_cast<GLenum>(GL_NO_ERROR));
  gl2.DeleteProgram(prog);
  EXPECT_TRUE(gl2.IsProgram(prog));  // still current in `other`

  // Concurrent creation, attachment and deletion in both contexts: live
  // names never repeat, and every object goes once its last user lets go.
  constexpr int kRounds = 200;
  // Each thread fills its own vector, so the names can be collected without a lock.
  std::vector<GLuint> made[2];
  // Makes the context current on the calling thread, gives the body entry points from that
  // context's table, and lets go at the end so that another thread can take it later. The lambda
  // returns nothing, which ASSERT_TRUE requires.
  auto run = [](gl_context *c, auto body) {
    ASSERT_TRUE(_vorn_set_current_context(c, nullptr, nullptr));
    gl_entries g(c);
    body(g);
    _vorn_set_current_context(nullptr, nullptr, nullptr);
  };
  auto in_both = [&](auto body) {
    std::thread a([&] { run(ctx, [&](const gl_entries &g) { body(g, made[0]); }); });
    std::thread b([&] { run(other, [&](const gl_entries &g) { body(g, made[1]); }); });
    a.join();
    // Both threads have ended when in_both returns, so the main thread can read the vectors and
    // the next round can start from a finished state.
    b.join();
  };
  in_both([&](const gl_entries &g, std::vector<GLuint> &names) {
    for (int i = 0; i < kRounds; i++) {
      const GLuint s = g.CreateShader(GL_FRAGMENT_SHADER);
      const GLuint p = g.CreateProgram();
      g.AttachShader(p, s);
      // The vertex shader is common to all programs of both threads, so its reference count
      // changes from two sides at once. The new fragment shader is deleted while attached and
      // therefore lives as long as its program.
      g.AttachShader(p, vs);
      g.DeleteShader(s);
      // Names are stored in pairs, program first and then its shader; the clean-up round steps
      // through them two at a time.
      names.push_back(p);
      names.push_back(s);
    }
  });
  std::vector<GLuint> all = made[0];
  all.insert(all.end(), made[1].begin(), made[1].end());
  // Sorting brings equal names together, so one pass over neighbours finds a duplicate among the
  // 800. Repeats are not allowed because none of these objects is gone yet. A 0 would mean a
  // creation failed.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  EXPECT_EQ(std::count(all.begin(), all.end(), 0u), 0);
  in_both([&](const gl_entries &g, std::vector<GLuint> &names) {
    for (size_t i = 0; i < names.size(); i += 2) {
      g.DetachShader(names[i], vs);
      // With the common shader detached, deleting the program frees it along with its own shader,
      // which had been marked for deletion before. That shader's name must then be invalid.
      g.DeleteProgram(names[i]);
      EXPECT_FALSE(g.IsShader(names[i + 1]));
    }
  });

  ASSERT_TRUE(_vorn_set_current_context(other, nullptr, nullptr));
  // The program was deleted while in use by this context, so dropping it here is what finally
  // removes it.
  gl2.UseProgram(0);
  EXPECT_FALSE(gl2.IsProgram(prog));
  _vorn_set_current_context(nullptr, nullptr, nullptr);
  _vorn_delete_context(other);
  // The first context is made current again for the last check and for the calls in TearDown. The
  // vertex shader was never deleted, so it survives the programs that used it and the second
  // context.
  ASSERT_TRUE(_vorn_set_current_context(ctx, nullptr, nullptr));
  EXPECT_TRUE(gl->IsShader(vs));
}

}  // namespace
