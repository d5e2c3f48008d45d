// Transform-feedback objects: begin/end/pause/resume, buffer bindings with
// every refusal (read back through glGet), varyings of a program object, the
// object entry points and the execute-table slots.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "driver_defaults/driver_defaults.h"
#include "main/bufferobj.h"
#include "main/dispatch.h"
#include "main/get.h"
#include "main/hash.h"
#include "main/remap.h"
#include "main/shaderobj.h"
#include "main/transformfeedback.h"
#include "main/state_test_context.h"
#include "program/prog_parameter.h"

namespace {

constexpr GLenum kTarget = GL_TRANSFORM_FEEDBACK_BUFFER;

// Holds what the three indexed queries return for one binding point. The fields are 64 bits wide
// to match the query, so a large offset or size is compared in full.
struct Binding {
  GLint64 name, start, size;
  bool operator==(const Binding &o) const { return name == o.name && start == o.start && size == o.size; }
};
// Lets gtest print the three values when a comparison fails instead of dumping raw bytes. It must
// stay in the same namespace as Binding to be found.
std::ostream &operator<<(std::ostream &os, const Binding &b) {
  return os << "{" << b.name << ", " << b.start << ", " << b.size << "}";
}

struct HookLog {
  int begin = 0, end = 0, pause = 0, resume = 0, draw = 0;
  // Last mode handed to the begin or draw hook, whichever ran later.
  GLenum mode = 0;
};
// The hook lambdas capture nothing, so they can only report through a global. SetUp() resets it,
// because it outlives each single test.
HookLog hook_log;

class Xfb : public StateTestContext {
 protected:
  void SetUp() override {
    StateTestContext::SetUp();
    // Without a context there is nothing to install hooks on, and the lines below would
    // dereference null.
    if (!ctx)
      return;
    hook_log = HookLog{};
    ctx->Extensions.EXT_transform_feedback = 1;
    ctx->Extensions.ARB_transform_feedback2 = 1;
    ctx->Driver.BeginTransformFeedback = [](gl_context *, GLenum mode, gl_xfb_record *) {
      hook_log.begin++;
      hook_log.mode = mode;
    };
    ctx->Driver.EndTransformFeedback = [](gl_context *, gl_xfb_record *) { hook_log.end++; };
    ctx->Driver.PauseTransformFeedback = [](gl_context *, gl_xfb_record *) { hook_log.pause++; };
    ctx->Driver.ResumeTransformFeedback = [](gl_context *, gl_xfb_record *) { hook_log.resume++; };
    ctx->Driver.DrawTransformFeedback = [](gl_context *, GLenum mode, gl_xfb_record *) {
      hook_log.draw++;
      hook_log.mode = mode;
    };
    // Counterpart of make_program(), which allocates with calloc, hence the plain free. The struct
    // goes last because both calls before it still read from it.
    ctx->Driver.DeleteProgramObject = [](gl_context *c, gl_shader_program *p) {
      _vorn_free_shader_program_data(c, p);
      _vorn_destroy_parameter_list(p->Varying);
      free(p);
    };
  }

  // A buffer of `size` bytes under `name`.
  void make_buffer(GLuint name, GLsizeiptr size) {
    // Binding an unused name creates the buffer, and the null data pointer reserves `size` bytes
    // without filling them. The array target is unbound again so that later steps start without
    // it.
    _vorn_BindBufferARB(GL_ARRAY_BUFFER, name);
    _vorn_BufferDataARB(GL_ARRAY_BUFFER, size, nullptr, GL_STATIC_DRAW);
    _vorn_BindBufferARB(GL_ARRAY_BUFFER, 0);
    // A failed ASSERT in a helper returns from the helper alone; the calling test carries on.
    ASSERT_EQ(ctx->ErrorValue, static_cast<GLenum>(GL_NO_ERROR));
  }

  Binding binding(GLuint index) {
    // Starts from -1 so that a query which writes nothing cannot be mistaken for the empty binding
    // {0, 0, 0}.
    Binding b{-1, -1, -1};
    _vorn_GetInteger64Indexedv(GL_TRANSFORM_FEEDBACK_BUFFER_BINDING, index, &b.name);
    _vorn_GetInteger64Indexedv(GL_TRANSFORM_FEEDBACK_BUFFER_START, index, &b.start);
    _vorn_GetInteger64Indexedv(GL_TRANSFORM_FEEDBACK_BUFFER_SIZE, index, &b.size);
    return b;
  }
  GLint get_int(GLenum pname) {
    GLint v = -1;
    _vorn_GetIntegerv(pname, &v);
    return v;
  }

  gl_shader_program *make_program(GLuint name) {
    // Zeroed memory gives the program no varyings, no names and a null Varying list, which is its
    // state before a test fills them in.
    auto *p = static_cast<gl_shader_program *>(calloc(1, sizeof(gl_shader_program)));
    p->Type = VORN_SHADER_PROGRAM_TYPE;
    p->Name = name;
    p->RefCount = 1;
    // The single reference counted above belongs to the shared table. Tests use the returned
    // pointer to look inside the program and must not free it.
    _vorn_HashInsert(ctx->Shared->ShaderObjects, name, p);
    return p;
  }
};

TEST_F(Xfb, BeginEndAndTheirErrors) {
  // GL_LINE_STRIP is a valid primitive to draw but not a capture mode; the loop below shows the
  // three that are accepted.
  expect_error(GL_INVALID_ENUM, "glBeginTransformFeedback(mode)", [] { _vorn_BeginTransformFeedback(GL_LINE_STRIP); });
  expect_error(GL_INVALID_OPERATION, "glEndTransformFeedback(not active)", [] { _vorn_EndTransformFeedback(); });
  // Neither refused call may reach the driver, so both counters must still be 0.
  EXPECT_EQ(hook_log.begin + hook_log.end, 0);
  for (GLenum mode : {GL_POINTS, GL_LINES, GL_TRIANGLES}) {
    expect_error(GL_NO_ERROR, "", [&] { _vorn_BeginTransformFeedback(mode); });
    EXPECT_EQ(hook_log.mode, mode);
    GLboolean active = GL_FALSE;
    _vorn_GetBooleanv(GL_TRANSFORM_FEEDBACK_BUFFER_ACTIVE, &active);
    EXPECT_EQ(active, GL_TRUE);
    // The refused second begin must leave the first one running, which the successful end right
    // after it confirms.
    expect_error(GL_INVALID_OPERATION, "glBeginTransformFeedback(already active)",
                 [] { _vorn_BeginTransformFeedback(GL_POINTS); });
    expect_error(GL_NO_ERROR, "", [] { _vorn_EndTransformFeedback(); });
    _vorn_GetBooleanv(GL_TRANSFORM_FEEDBACK_BUFFER_ACTIVE, &active);
    EXPECT_EQ(active, GL_FALSE);
  }
  // Each pass makes two begin calls but only one succeeds, so 3 rather than 6 shows that refusals
  // stop before the hook.
  EXPECT_EQ(hook_log.begin, 3);
  EXPECT_EQ(hook_log.end, 3);
}

TEST_F(Xfb, PrimitiveModeMatchesTheActiveClass) {
  EXPECT_TRUE(_vorn_xfb_primitive_mode_matches(ctx, GL_TRIANGLES));  // inactive: anything
  _vorn_BeginTransformFeedback(GL_LINES);
  // Primitive enums run without gaps from GL_POINTS (0) to GL_POLYGON (9). Capturing GL_LINES must
  // accept 1 to 3, that is lines, line loops and line strips, and reject the other seven.
  for (GLenum prim = GL_POINTS; prim <= GL_POLYGON; prim++)
    EXPECT_EQ(_vorn_xfb_primitive_mode_matches(ctx, prim), prim >= GL_LINES && prim <= GL_LINE_STRIP) << prim;
  _vorn_EndTransformFeedback();
}

TEST_F(Xfb, BindBufferRangeRefusals) {
  make_buffer(5, 64);
  // Expected messages print numbers in 32 bits, so they can look harmless: index 0xFFFFFFFF reads
  // -1, and the sum 0x100000000 + 4 reads 4. The refusal itself has to come from the full value.
  // The two rows that reach 68 overrun the 64-byte buffer once through the size and once through
  // the offset.
  struct Case {
    GLenum target;
    GLuint index, buffer;
    GLintptr offset;
    GLsizeiptr size;
    GLenum error;
    std::string message;
  } cases[] = {
      {GL_ARRAY_BUFFER, 0, 5, 0, 64, GL_INVALID_ENUM, "glBindBufferRange(target)"},
      {kTarget, 32, 5, 0, 64, GL_INVALID_VALUE, "glBindBufferRange(index=32)"},
      {kTarget, 0xFFFFFFFFu, 5, 0, 64, GL_INVALID_VALUE, "glBindBufferRange(index=-1)"},
      {kTarget, 0, 5, 0, 6, GL_INVALID_VALUE, "glBindBufferRange(size6)"},
      {kTarget, 0, 5, 0, 0, GL_INVALID_VALUE, "glBindBufferRange(size0)"},
      {kTarget, 0, 5, 0, -4, GL_INVALID_VALUE, "glBindBufferRange(size-4)"},
      {kTarget, 0, 5, 2, 4, GL_INVALID_VALUE, "glBindBufferRange(offset=2)"},
      {kTarget, 0, 5, -4, 4, GL_INVALID_VALUE, "glBindBufferRange(offset=-4)"},
      {kTarget, 0, 0, 0, 4, GL_INVALID_OPERATION, "glBindBufferRange(invalid buffer=0)"},
      {kTarget, 0, 9, 0, 4, GL_INVALID_OPERATION, "glBindBufferRange(invalid buffer=9)"},
      {kTarget, 0, 5, 0, 68, GL_INVALID_VALUE, "glBindBufferRange(offset + size 68 > buffer size 64)"},
      {kTarget, 0, 5, 64, 4, GL_INVALID_VALUE, "glBindBufferRange(offset + size 68 > buffer size 64)"},
      // Past 2^31 and near 2^63: refused, never wrapped into range.
      {kTarget, 0, 5, 0x100000000LL, 4, GL_INVALID_VALUE, "glBindBufferRange(offset + size 4 > buffer size 64)"},
      {kTarget, 0, 5, 0x7FFFFFFFFFFFFFFCLL, 0x7FFFFFFFFFFFFFFCLL, GL_INVALID_VALUE,
       "glBindBufferRange(offset + size -8 > buffer size 64)"},
  };
  for (const Case &c : cases) {
    expect_error(c.error, c.message, [&] { _vorn_BindBufferRange(c.target, c.index, c.buffer, c.offset, c.size); });
    // A refusal must leave no trace, neither at the indexed point nor, on the next line, at the
    // general binding point that a successful bind also sets.
    EXPECT_EQ(binding(0), (Binding{0, 0, 0})) << c.message;
    EXPECT_EQ(get_int(GL_TRANSFORM_FEEDBACK_BUFFER_BINDING), 0) << c.message;
  }
}

TEST_F(Xfb, BindingsReadBackThroughGet) {
  make_buffer(5, 64);
  make_buffer(6, 10);
  expect_error(GL_NO_ERROR, "", [] { _vorn_BindBufferRange(kTarget, 0, 5, 0, 64); });  // ends at the end
  EXPECT_EQ(binding(0), (Binding{5, 0, 64}));
  // Index 31 is the highest accepted, as 32 is refused, and 60 + 4 ends exactly at the buffer's
  // last byte.
  expect_error(GL_NO_ERROR, "", [] { _vorn_BindBufferRange(kTarget, 31, 5, 60, 4); });
  EXPECT_EQ(binding(31), (Binding{5, 60, 4}));
  expect_error(GL_NO_ERROR, "", [] { _vorn_BindBufferBase(kTarget, 1, 6); });
  EXPECT_EQ(binding(1), (Binding{6, 0, 8}));  // a 10-byte buffer binds 8
  // The query without an index returns the buffer bound most recently, at whichever index: here 6,
  // bound at index 1.
  EXPECT_EQ(get_int(GL_TRANSFORM_FEEDBACK_BUFFER_BINDING), 6);
  expect_error(GL_NO_ERROR, "", [] { _vorn_BindBufferOffsetEXT(kTarget, 2, 5, 6); });
  EXPECT_EQ(binding(2), (Binding{5, 6, 56}));  // 58 rounded down; the offset is not aligned
  // An offset equal to the buffer size is accepted and leaves a size of 0, although
  // glBindBufferRange refuses an explicit size of 0.
  expect_error(GL_NO_ERROR, "", [] { _vorn_BindBufferOffsetEXT(kTarget, 3, 5, 64); });
  EXPECT_EQ(binding(3), (Binding{5, 64, 0}));
  GLint64 start = 0;
  expect_error(GL_INVALID_VALUE, "glGetIntegerIndexedv(pname=GL_TRANSFORM_FEEDBACK_BUFFER_START)",
               [&] { _vorn_GetInteger64Indexedv(GL_TRANSFORM_FEEDBACK_BUFFER_START, 32, &start); });

  // Deleting the buffer leaves the bindings holding it.
  const GLuint names[] = {5, 6};
  // The indexed points hold references of their own, so buffer 5 outlives its name and still
  // reports its size.
  _vorn_DeleteBuffersARB(2, names);
  EXPECT_EQ(binding(0), (Binding{5, 0, 64}));
  // A generated, never bound name binds with name 0.
  GLuint fresh = 0;
  // Generating a name reserves it without creating a buffer with that name, unlike make_buffer(),
  // which binds it. The bind below also makes index 0 let go of deleted buffer 5.
  _vorn_GenBuffersARB(1, &fresh);
  expect_error(GL_NO_ERROR, "", [&] { _vorn_BindBufferBase(kTarget, 0, fresh); });
  EXPECT_EQ(binding(0), (Binding{0, 0, 0}));
}

TEST_F(Xfb, BaseAndOffsetRefusals) {
  make_buffer(5, 64);
  struct Case {
    // Wrapping the call lets rows for two entry points with different parameters share one table.
    std::function<void()> call;
    GLenum error;
    // The message again shows the low 32 bits, so the offset 0x100000000 in the last row is
    // reported as offset=0.
    std::string message;
  } cases[] = {
      {[] { _vorn_BindBufferBase(GL_ARRAY_BUFFER, 0, 5); }, GL_INVALID_ENUM, "glBindBufferBase(target)"},
      {[] { _vorn_BindBufferBase(kTarget, 32, 5); }, GL_INVALID_VALUE, "glBindBufferBase(index=32)"},
      {[] { _vorn_BindBufferBase(kTarget, 0, 0); }, GL_INVALID_OPERATION, "glBindBufferBase(invalid buffer=0)"},
      {[] { _vorn_BindBufferBase(kTarget, 0, 7); }, GL_INVALID_OPERATION, "glBindBufferBase(invalid buffer=7)"},
      {[] { _vorn_BindBufferOffsetEXT(GL_ARRAY_BUFFER, 0, 5, 0); }, GL_INVALID_ENUM, "glBindBufferOffsetEXT(target)"},
      {[] { _vorn_BindBufferOffsetEXT(kTarget, 40, 5, 0); }, GL_INVALID_VALUE, "glBindBufferOffsetEXT(index=40)"},
      {[] { _vorn_BindBufferOffsetEXT(kTarget, 0, 7, 0); }, GL_INVALID_OPERATION,
       "glBindBufferOffsetEXT(invalid buffer=7)"},
      // Outside the buffer the remaining size would be negative.
      {[] { _vorn_BindBufferOffsetEXT(kTarget, 0, 5, 68); }, GL_INVALID_VALUE, "glBindBufferOffsetEXT(offset=68)"},
      {[] { _vorn_BindBufferOffsetEXT(kTarget, 0, 5, -4); }, GL_INVALID_VALUE, "glBindBufferOffsetEXT(offset=-4)"},
      {[] { _vorn_BindBufferOffsetEXT(kTarget, 0, 5, 0x100000000LL); }, GL_INVALID_VALUE,
       "glBindBufferOffsetEXT(offset=0)"},
  };
  for (const Case &c : cases) {
    expect_error(c.error, c.message, c.call);
    // Index 0 is the point the rows with a valid index aim at, so a bind that took effect before
    // its refusal would show here.
    EXPECT_EQ(binding(0), (Binding{0, 0, 0})) << c.message;
  }
}

TEST_F(Xfb, BindingsAreRefusedWhileActive) {
  make_buffer(5, 64);
  _vorn_BeginTransformFeedback(GL_POINTS);
  // All three bind calls report this same text, whichever of them was made.
  const std::string msg = "glBindBufferRange(transform feedback active)";
  expect_error(GL_INVALID_OPERATION, msg, [] { _vorn_BindBufferRange(kTarget, 0, 5, 0, 64); });
  expect_error(GL_INVALID_OPERATION, msg, [] { _vorn_BindBufferBase(kTarget, 0, 5); });
  expect_error(GL_INVALID_OPERATION, msg, [] { _vorn_BindBufferOffsetEXT(kTarget, 0, 5, 0); });
  // The target is checked first, the index after.
  expect_error(GL_INVALID_ENUM, "glBindBufferBase(target)", [] { _vorn_BindBufferBase(0, 99, 5); });
  // Index 99 is out of range as well, yet the active error wins. The order of checks is therefore
  // target, then active state, then index.
  expect_error(GL_INVALID_OPERATION, msg, [] { _vorn_BindBufferBase(kTarget, 99, 5); });
  _vorn_EndTransformFeedback();
  // Read after the end, this shows that the refused binds were dropped rather than put off until
  // capture stopped.
  EXPECT_EQ(binding(0), (Binding{0, 0, 0}));
}

TEST_F(Xfb, VaryingsAreStoredAndQueried) {
  gl_shader_program *prog = make_program(3);
  const char *names[] = {"gl_Position", "v_color", "missing"};
  // Accepted while prog->Varying is still null: the names are only recorded here, so even
  // "missing" is no error yet.
  expect_error(GL_NO_ERROR, "", [&] { _vorn_TransformFeedbackVaryings(3, 3, names, GL_SEPARATE_ATTRIBS); });
  ASSERT_EQ(prog->TransformFeedback.NumVarying, 3u);
  EXPECT_EQ(prog->TransformFeedback.BufferMode, static_cast<GLenum>(GL_SEPARATE_ATTRIBS));
  EXPECT_NE(prog->TransformFeedback.VaryingNames[1], names[1]);  // copies

  // The linked program's varying list supplies type and size.
  prog->Varying = _vorn_create_parameter_list();
  // Added in the opposite order to the requested names, so index 1 finds its type and size only if
  // the look-up goes by name, not by position.
  _vorn_add_parameter(prog->Varying, PROGRAM_VARYING, "v_color", 4, GL_FLOAT_VEC4, nullptr, nullptr, 0);
  _vorn_add_parameter(prog->Varying, PROGRAM_VARYING, "gl_Position", 4, GL_FLOAT_VEC4, nullptr, nullptr, 0);
  // Eight bytes hold "v_color" and its terminator exactly, so the first query must return the name
  // uncut.
  char buf[8];
  GLsizei length = -1, size = -1;
  GLenum type = 0;
  expect_error(GL_NO_ERROR, "",
               [&] { _vorn_GetTransformFeedbackVarying(3, 1, sizeof buf, &length, &size, &type, buf); });
  EXPECT_STREQ(buf, "v_color");
  // The length leaves out the terminator.
  EXPECT_EQ(length, 7);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(type, static_cast<GLenum>(GL_FLOAT_VEC4));
  // A short buffer is cut and terminated.
  _vorn_GetTransformFeedbackVarying(3, 0, 4, &length, nullptr, nullptr, buf);
  // A size of 4 leaves room for three characters and the terminator. The length reports the 3
  // written, not the 11 of the full name, and the null size and type pointers are skipped.
  EXPECT_STREQ(buf, "gl_");
  EXPECT_EQ(length, 3);
  // A name the linked program lacks reads back empty with zeros.
  strcpy(buf, "xxxx");
  // Loads values that differ from the expected zeros, so outputs that were left untouched would
  // fail the checks.
  length = size = -1;
  type = 1;
  _vorn_GetTransformFeedbackVarying(3, 2, sizeof buf, &length, &size, &type, buf);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(length, 0);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(type, 0u);
  _vorn_GetTransformFeedbackVarying(3, 2, 0, nullptr, nullptr, nullptr, nullptr);  // null outputs

  // A new call replaces the names; count 0 clears them.
  _vorn_TransformFeedbackVaryings(3, 1, names + 1, GL_INTERLEAVED_ATTRIBS);
  EXPECT_EQ(prog->TransformFeedback.NumVarying, 1u);
  EXPECT_STREQ(prog->TransformFeedback.VaryingNames[0], "v_color");
  // A null array is fine with count 0; the next test shows it refused with count 1.
  _vorn_TransformFeedbackVaryings(3, 0, nullptr, GL_INTERLEAVED_ATTRIBS);
  EXPECT_EQ(prog->TransformFeedback.NumVarying, 0u);
}

TEST_F(Xfb, VaryingRefusalsLeaveTheProgramUnchanged) {
  gl_shader_program *prog = make_program(3);
  _vorn_HashInsert(ctx->Shared->ShaderObjects, 4, nullptr);
  const char *names[] = {"a", nullptr};
  // Sets the state every refusal is compared against: one name, "a", interleaved. The rows that
  // pass GL_SEPARATE_ATTRIBS would reveal a mode written before the checks were finished.
  _vorn_TransformFeedbackVaryings(3, 1, names, GL_INTERLEAVED_ATTRIBS);
  struct Case {
    std::function<void()> call;
    GLenum error;
    // In the row with count 2 the first name is valid and the second null, so the whole list has
    // to be checked before the old names are replaced. Index 1 is the first one past the single
    // stored name, and the large index is printed unsigned here.
    std::string message;
  } cases[] = {
      {[&] { _vorn_TransformFeedbackVaryings(3, 1, names, GL_RGBA); }, GL_INVALID_ENUM,
       "glTransformFeedbackVaryings(bufferMode)"},
      {[&] { _vorn_TransformFeedbackVaryings(3, -1, names, GL_SEPARATE_ATTRIBS); }, GL_INVALID_VALUE,
       "glTransformFeedbackVaryings(count=-1)"},
      {[&] { _vorn_TransformFeedbackVaryings(3, 33, names, GL_SEPARATE_ATTRIBS); }, GL_INVALID_VALUE,
       "glTransformFeedbackVaryings(count=33)"},
      {[&] { _vorn_TransformFeedbackVaryings(0, 1, names, GL_SEPARATE_ATTRIBS); }, GL_INVALID_VALUE,
       "glTransformFeedbackVaryings(program=0)"},
      {[&] { _vorn_TransformFeedbackVaryings(9, 1, names, GL_SEPARATE_ATTRIBS); }, GL_INVALID_VALUE,
       "glTransformFeedbackVaryings(program=9)"},
      {[&] { _vorn_TransformFeedbackVaryings(3, 2, names, GL_SEPARATE_ATTRIBS); }, GL_INVALID_VALUE,
       "glTransformFeedbackVaryings(varyings=NULL)"},
      {[&] { _vorn_TransformFeedbackVaryings(3, 1, nullptr, GL_SEPARATE_ATTRIBS); }, GL_INVALID_VALUE,
       "glTransformFeedbackVaryings(varyings=NULL)"},
      {[&] { _vorn_GetTransformFeedbackVarying(9, 0, 0, nullptr, nullptr, nullptr, nullptr); }, GL_INVALID_VALUE,
       "glGetTransformFeedbackVaryings(program=9)"},
      {[&] { _vorn_GetTransformFeedbackVarying(3, 1, 0, nullptr, nullptr, nullptr, nullptr); }, GL_INVALID_VALUE,
       "glGetTransformFeedbackVaryings(index=1)"},
      {[&] { _vorn_GetTransformFeedbackVarying(3, 0xFFFFFFFFu, 0, nullptr, nullptr, nullptr, nullptr); },
       GL_INVALID_VALUE, "glGetTransformFeedbackVaryings(index=4294967295)"},
  };
  for (const Case &c : cases) {
    expect_error(c.error, c.message, c.call);
    // Stops the test on failure, because the next line reads VaryingNames[0].
    ASSERT_EQ(prog->TransformFeedback.NumVarying, 1u) << c.message;
    EXPECT_STREQ(prog->TransformFeedback.VaryingNames[0], "a");
    EXPECT_EQ(prog->TransformFeedback.BufferMode, static_cast<GLenum>(GL_INTERLEAVED_ATTRIBS));
  }
  _vorn_HashRemove(ctx->Shared->ShaderObjects, 4);
}

TEST_F(Xfb, ObjectsGenBindPauseResumeDelete) {
  GLuint names[2] = {};
  expect_error(GL_INVALID_VALUE, "glGenTransformFeedbacks(n < 0)", [&] { _vorn_GenTransformFeedbacks(-1, names); });
  // A null array makes the call a no-op without an error, even with a positive count.
  _vorn_GenTransformFeedbacks(2, nullptr);  // nothing
  expect_error(GL_NO_ERROR, "", [&] { _vorn_GenTransformFeedbacks(2, names); });
  // Names from one call are consecutive, which also makes names[1] + 1 below a name that was not
  // generated here.
  EXPECT_EQ(names[1], names[0] + 1);
  EXPECT_EQ(_vorn_IsTransformFeedback(names[0]), GL_TRUE);
  // Name 0 stands for the default object; it can be bound but is not reported as an object.
  EXPECT_EQ(_vorn_IsTransformFeedback(0), GL_FALSE);
  EXPECT_EQ(_vorn_IsTransformFeedback(names[1] + 1), GL_FALSE);

  // The object target is GL_TRANSFORM_FEEDBACK; the buffer target used for the indexed bindings is
  // refused.
  expect_error(GL_INVALID_ENUM, "glBindTransformFeedback(target)",
               [&] { _vorn_BindTransformFeedback(GL_TRANSFORM_FEEDBACK_BUFFER, names[0]); });
  expect_error(GL_INVALID_OPERATION, "glBindTransformFeedback(name=77)",
               [&] { _vorn_BindTransformFeedback(GL_TRANSFORM_FEEDBACK, 77); });
  expect_error(GL_NO_ERROR, "", [&] { _vorn_BindTransformFeedback(GL_TRANSFORM_FEEDBACK, names[0]); });
  EXPECT_EQ(get_int(GL_TRANSFORM_FEEDBACK_BINDING), static_cast<GLint>(names[0]));

  // Bindings belong to the current object.
  make_buffer(5, 16);
  _vorn_BindBufferBase(kTarget, 0, 5);
  EXPECT_EQ(binding(0), (Binding{5, 0, 16}));

  // Both texts name glPauseTransformFeedback, and a refused resume reports the first of them.
  const std::string not_paused = "glPauseTransformFeedback(feedback not active or not paused)";
  const std::string paused = "glPauseTransformFeedback(feedback not active or already paused)";
  expect_error(GL_INVALID_OPERATION, paused, [] { _vorn_PauseTransformFeedback(); });
  expect_error(GL_INVALID_OPERATION, not_paused, [] { _vorn_ResumeTransformFeedback(); });
  _vorn_BeginTransformFeedback(GL_TRIANGLES);
  // Active but not paused: resume is refused here just as it is before the begin.
  expect_error(GL_INVALID_OPERATION, not_paused, [] { _vorn_ResumeTransformFeedback(); });
  // While capture is running the current object cannot be swapped out, not even for the default
  // one; pausing first makes the same call legal below.
  expect_error(GL_INVALID_OPERATION, "glBindTransformFeedback(transform is active, or not paused)",
               [] { _vorn_BindTransformFeedback(GL_TRANSFORM_FEEDBACK, 0); });
  expect_error(GL_NO_ERROR, "", [] { _vorn_PauseTransformFeedback(); });
  expect_error(GL_INVALID_OPERATION, paused, [] { _vorn_PauseTransformFeedback(); });
  GLboolean b = GL_FALSE;
  _vorn_GetBooleanv(GL_TRANSFORM_FEEDBACK_BUFFER_PAUSED, &b);
  EXPECT_EQ(b, GL_TRUE);
  // A paused object may be unbound, and an active one is not deleted.
  expect_error(GL_NO_ERROR, "", [] { _vorn_BindTransformFeedback(GL_TRANSFORM_FEEDBACK, 0); });
  EXPECT_EQ(get_int(GL_TRANSFORM_FEEDBACK_BINDING), 0);
  // The default object has bindings of its own, so buffer 5, bound on names[0], is not visible
  // through it.
  EXPECT_EQ(binding(0), (Binding{0, 0, 0}));
  // The deletable object comes first on purpose: the call works through the list and stops at the
  // active one, leaving names[1] deleted and names[0] alive.
  const GLuint both[] = {names[1], names[0]};
  expect_error(GL_INVALID_OPERATION, "glDeleteTransformFeedbacks(object " + std::to_string(names[0]) + " is active)",
               [&] { _vorn_DeleteTransformFeedbacks(2, both); });
  EXPECT_EQ(_vorn_IsTransformFeedback(names[1]), GL_FALSE);  // deleted before the refusal
  EXPECT_EQ(_vorn_IsTransformFeedback(names[0]), GL_TRUE);

  // A paused object has to be current again before it can be resumed; its active and paused state
  // stayed with it while it was unbound.
  _vorn_BindTransformFeedback(GL_TRANSFORM_FEEDBACK, names[0]);
  expect_error(GL_NO_ERROR, "", [] { _vorn_ResumeTransformFeedback(); });
  _vorn_EndTransformFeedback();
  // Pause and resume were each called three times and refused twice, so a count of 1 shows that
  // refused calls do not reach the driver.
  EXPECT_EQ(hook_log.pause, 1);
  EXPECT_EQ(hook_log.resume, 1);
  // Deleted while current: it stays bound until unbound.
  expect_error(GL_NO_ERROR, "", [&] { _vorn_DeleteTransformFeedbacks(1, names); });
  EXPECT_EQ(_vorn_IsTransformFeedback(names[0]), GL_FALSE);
  // Reads through the current object, which is still alive and keeps buffer 5 although its name is
  // gone.
  EXPECT_EQ(binding(0), (Binding{5, 0, 16}));
  expect_error(GL_INVALID_VALUE, "glDeleteTransformFeedbacks(n < 0)",
               [] { _vorn_DeleteTransformFeedbacks(-1, nullptr); });
}

TEST_F(Xfb, DrawAndBeginEndChecks) {
  // Mode 10 is the first value past GL_POLYGON (9), and the message prints it in hexadecimal.
  expect_error(GL_INVALID_ENUM, "glDrawTransformFeedback(mode=0xa)", [] { _vorn_DrawTransformFeedback(10, 0); });
  expect_error(GL_INVALID_VALUE, "glDrawTransformFeedback(name = 4)",
               [] { _vorn_DrawTransformFeedback(GL_POINTS, 4); });
  expect_error(GL_NO_ERROR, "", [] { _vorn_DrawTransformFeedback(GL_POLYGON, 0); });
  // The two refused draws must not have reached the hook, so the accepted one is the first it
  // counts.
  EXPECT_EQ(hook_log.draw, 1);
  EXPECT_EQ(hook_log.mode, static_cast<GLenum>(GL_POLYGON));
  // From here the context counts as inside glBegin/glEnd, so the three object calls must fail
  // without touching their arguments. The final check on name relies on that.
  begin_primitive();
  GLuint name = 0;
  expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd", [&] { _vorn_GenTransformFeedbacks(1, &name); });
  expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd", [&] { _vorn_DeleteTransformFeedbacks(1, &name); });
  expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd",
               [&] { EXPECT_EQ(_vorn_IsTransformFeedback(1), GL_FALSE); });
  end_primitive();
  EXPECT_EQ(name, 0u);
}

TEST_F(Xfb, ObjectReferenceCounting) {
  // The new object starts with one reference, which belongs to the creator.
  gl_xfb_record *obj = _vorn_default_new_xfb_object(ctx, 9);
  gl_xfb_record *ref = nullptr;
  _vorn_set_xfb_object_ref(&ref, obj);
  EXPECT_EQ(obj->RefCount, 2);
  _vorn_set_xfb_object_ref(&ref, obj);  // no change
  EXPECT_EQ(obj->RefCount, 2);
  // A plain pointer copy adds no reference: own takes over the creator's. Clearing it brings the
  // count from 2 to 1, after which ref alone keeps the object alive.
  gl_xfb_record *own = obj;
  _vorn_set_xfb_object_ref(&own, nullptr);
  EXPECT_EQ(own, nullptr);
  EXPECT_EQ(obj->RefCount, 1);
  // Drops the last reference, so obj must not be used after this line.
  _vorn_set_xfb_object_ref(&ref, nullptr);  // deleted through the hook (ASan checks)
  // Value-initialised, so its RefCount is 0, which marks an object that has already been given up.
  gl_xfb_record dead{};
  ::testing::internal::CaptureStderr();
  _vorn_set_xfb_object_ref(&ref, &dead);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("referencing deleted transform feedback object"),
            std::string::npos);
  // Taking a reference to such an object is refused with a warning, and the target pointer stays
  // null instead of pointing at it.
  EXPECT_EQ(ref, nullptr);
}

// One context binds buffers by name while another of its share group
// creates and deletes them: the look-up and its reference are one step.
TEST_F(Xfb, BindingRacesDeletionInAnotherContext) {
  gl_driver_hooks shared_hooks;
  _vorn_init_driver_hooks(&shared_hooks);
  // Passing ctx as the share context puts both contexts on the same buffer names, which the race
  // needs.
  gl_context *other = _vorn_create_desktop_context(&ctx->Visual, ctx, &shared_hooks, nullptr);
  ASSERT_NE(other, nullptr);
  // This context did not go through the fixture's setup, so it is marked as outside glBegin/glEnd
  // here for its calls to be accepted.
  other->Driver.ExecPrimitiveMode = PRIM_OUTSIDE_BEGIN_END;
  std::thread maker([other] {
    // The current context belongs to a thread, so the new thread has to set its own and clears it
    // again before it ends.
    _vorn_set_current_context(other, nullptr, nullptr);
    for (int round = 0; round < 300; round++) {
      const GLuint names[2] = {40, 41};
      for (GLuint name : names) {
        _vorn_BindBufferARB(GL_ARRAY_BUFFER, name);
        // Sixteen bytes match the range bound by the other thread, so such a bind succeeds
        // whenever it finds the buffer with its storage in place.
        _vorn_BufferDataARB(GL_ARRAY_BUFFER, 16, nullptr, GL_STREAM_DRAW);
      }
      _vorn_BindBufferARB(GL_ARRAY_BUFFER, 0);
      _vorn_DeleteBuffersARB(2, names);
    }
    _vorn_set_current_context(nullptr, nullptr, nullptr);
  });
  for (int round = 0; round < 600; round++) {
    // The two indices take opposite names in each round, 40 and 41, then 41 and 40, so both are
    // looked up all the time while the other thread deletes them.
    _vorn_BindBufferBase(kTarget, 0, 40 + round % 2);
    _vorn_BindBufferRange(kTarget, 1, 41 - round % 2, 0, 16);
  }
  // Joins before the state is read and before the other context is deleted, since the thread uses
  // that context to its last call.
  maker.join();
  ctx->ErrorValue = GL_NO_ERROR;  // names were missing some of the time
  const Binding b = binding(0);
  // Which bind came last depends on timing, so any of the three names is correct. The real test is
  // that the loops finish without touching freed memory.
  EXPECT_TRUE(b.name == 0 || b.name == 40 || b.name == 41);
  _vorn_delete_context(other);
  // Makes the fixture's context current again on this thread once the other one is gone.
  _vorn_set_current_context(ctx, nullptr, nullptr);
}

TEST_F(Xfb, ExecTableCarriesTheSevenEntryPoints) {
  // Pairs each remap index with the function expected in its slot, cast to the table's generic
  // pointer type so that they can be compared.
  const struct {
    vorn_remap_index index;
    _glapi_proc fn;
  } entries[] = {
      {BeginTransformFeedbackEXT_remap_index, reinterpret_cast<_glapi_proc>(_vorn_BeginTransformFeedback)},
      {EndTransformFeedbackEXT_remap_index, reinterpret_cast<_glapi_proc>(_vorn_EndTransformFeedback)},
      {BindBufferRangeEXT_remap_index, reinterpret_cast<_glapi_proc>(_vorn_BindBufferRange)},
      {BindBufferBaseEXT_remap_index, reinterpret_cast<_glapi_proc>(_vorn_BindBufferBase)},
      {BindBufferOffsetEXT_remap_index, reinterpret_cast<_glapi_proc>(_vorn_BindBufferOffsetEXT)},
      {TransformFeedbackVaryingsEXT_remap_index, reinterpret_cast<_glapi_proc>(_vorn_TransformFeedbackVaryings)},
      {GetTransformFeedbackVaryingEXT_remap_index, reinterpret_cast<_glapi_proc>(_vorn_GetTransformFeedbackVarying)},
  };
  for (const auto &e : entries)
    EXPECT_EQ(_vorn_get_dispatch_entry(ctx->Exec, _vorn_remap_slot(e.index)), e.fn);
  // The object entry points are installed nowhere.
  const int slot = _vorn_remap_slot(GenTransformFeedbacks_remap_index);
  // A negative slot means the entry point has no place in the table, so there is nothing to look
  // up.
  if (slot >= 0) {
    EXPECT_NE(_vorn_get_dispatch_entry(ctx->Exec, slot), reinterpret_cast<_glapi_proc>(_vorn_GenTransformFeedbacks));
  }
}

}  // namespace
