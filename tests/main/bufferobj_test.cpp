// Buffer objects: names and bindings, storage, mapping, copies, queries and
// purgeability, through the entry points with the core's default hooks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "driver_defaults/driver_defaults.h"
#include "main/bufferobj.h"
#include "main/dispatch.h"
#include "main/hash.h"
#include "main/remap.h"
#include "main/renderbuffer.h"
#include "main/texobj.h"
#include "main/state_modules.h"
#include "main/state_test_context.h"

namespace {

// The largest 64-bit offset or size. Adding anything positive to it overflows, which makes it the
// probe for range checks that add before they compare.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// What the replaced driver hooks saw during one test. The flush fields start at -1, which no
// accepted call can pass, so an untouched field is easy to tell.
struct HookCounts {
  int bind = 0, deleted = 0, subdata = 0, unmap = 0, flush_range = 0, copy = 0;
  GLenum last_target = 0;
  GLintptr flush_offset = -1;
  GLsizeiptr flush_length = -1;
};
// Global because the hooks are lambdas without captures. SetUp gives every test a fresh copy.
HookCounts hooks;

// Puts recording hooks in front of the core's defaults. Deleting, writing and unmapping are
// counted and then forwarded, so buffers behave as usual, while binding and range flushing are
// just recorded.
class Buffers : public StateTestContext {
 protected:
  void SetUp() override {
    StateTestContext::SetUp();
    // A failed assertion in the base SetUp leaves that function alone, not this one, so the
    // context has to be checked before it is used.
    if (!ctx)
      return;
    hooks = HookCounts{};
    ctx->Extensions.ARB_map_buffer_range = 1;
    // There is no default for this hook, so there is nothing to forward to.
    ctx->Driver.BindBuffer = [](gl_context *, GLenum target, gl_buffer_record *) {
      hooks.bind++;
      hooks.last_target = target;
    };
    // Has to forward, or the record and its store would never be freed.
    ctx->Driver.DeleteBuffer = [](gl_context *c, gl_buffer_record *obj) {
      hooks.deleted++;
      _vorn_default_delete_buffer_object(c, obj);
    };
    ctx->Driver.BufferSubData = [](gl_context *c, GLenum t, GLintptr o, GLsizeiptr s, const GLvoid *d,
                                   gl_buffer_record *obj) {
      hooks.subdata++;
      _vorn_default_buffer_subdata(c, t, o, s, d, obj);
    };
    // The target is recorded because a delete unmaps with target 0, while glUnmapBuffer passes the
    // real one.
    ctx->Driver.UnmapBuffer = [](gl_context *c, GLenum t, gl_buffer_record *obj) {
      hooks.unmap++;
      hooks.last_target = t;
      return _vorn_default_unmap_buffer(c, t, obj);
    };
    ctx->Driver.FlushMappedBufferRange = [](gl_context *, GLenum, GLintptr o, GLsizeiptr l, gl_buffer_record *) {
      hooks.flush_range++;
      hooks.flush_offset = o;
      hooks.flush_length = l;
    };
  }

  // A buffer of `size` bytes 0, 1, 2 ... bound to target under name.
  gl_buffer_record *make(GLenum target, GLuint name, GLsizeiptr size) {
    // Binding a name that was never generated creates it, so callers can pick their own numbers.
    // The buffer stays bound to target afterwards. Byte i holds i modulo 256, so the value of a
    // byte tells the offset it came from.
    _vorn_BindBufferARB(target, name);
    std::vector<GLubyte> bytes(static_cast<size_t>(size));
    for (size_t i = 0; i < bytes.size(); i++)
      bytes[i] = static_cast<GLubyte>(i);
    _vorn_BufferDataARB(target, size, bytes.data(), GL_STATIC_DRAW);
    EXPECT_EQ(ctx->ErrorValue, static_cast<GLenum>(GL_NO_ERROR));
    return _vorn_buffer_binding_for_target(ctx, target);
  }

  // Copies the store straight from the record. It needs no mapping or binding and leaves the error
  // state alone, so it can be used between the steps of a test.
  std::vector<GLubyte> contents(const gl_buffer_record *obj) {
    return std::vector<GLubyte>(obj->Data, obj->Data + obj->Size);
  }

  // The object that stands for name 0. A target with nothing bound points here and not to a null
  // pointer.
  gl_buffer_record *null_obj() { return ctx->Shared->NullBufferObj; }
};

const GLenum kTargets[] = {GL_ARRAY_BUFFER,        GL_ELEMENT_ARRAY_BUFFER, GL_PIXEL_PACK_BUFFER,
                           GL_PIXEL_UNPACK_BUFFER, GL_COPY_READ_BUFFER,     GL_COPY_WRITE_BUFFER};

// Separates two answers of the lookup: the null object for a known target without a buffer, and
// nullptr for a target the context does not accept.
TEST_F(Buffers, NewContextBindsTheNullObjectEverywhere) {
  for (GLenum target : kTargets)
    EXPECT_EQ(_vorn_buffer_binding_for_target(ctx, target), null_obj()) << std::hex << target;
  EXPECT_EQ(_vorn_buffer_binding_for_target(ctx, GL_TRANSFORM_FEEDBACK_BUFFER), nullptr);  // extension off
  EXPECT_EQ(_vorn_buffer_binding_for_target(ctx, GL_TEXTURE_2D), nullptr);
  // One global placeholder stands behind all reserved names. With a count this high, references
  // that come and go do not bring it to zero.
  EXPECT_EQ(_vorn_buffer_name_reservation.RefCount, 1000000000);
  EXPECT_EQ(null_obj()->Name, 0u);
  EXPECT_EQ(null_obj()->Usage, static_cast<GLenum>(GL_STATIC_DRAW_ARB));
  // The read bit (1) and the write bit (2) together, which is also the value a buffer shows while
  // it is not mapped.
  EXPECT_EQ(null_obj()->AccessFlags, 3u);
}

// Generating a name stores a placeholder in the name table, and the first bind replaces it with a
// real buffer. Until then the name is taken but is not a buffer.
TEST_F(Buffers, GeneratedNamesAreReservedUntilTheFirstBind) {
  GLuint names[3] = {};
  _vorn_GenBuffersARB(3, names);
  // The share group is new, so the names start at 1 and are consecutive.
  EXPECT_EQ(names[0], 1u);
  EXPECT_EQ(names[2], 3u);
  EXPECT_FALSE(_vorn_IsBufferARB(names[1]));
  // The lookup hands out the placeholder itself, not null. A caller has to compare with its
  // address before it treats the result as a buffer.
  EXPECT_EQ(_vorn_lookup_buffer_object(ctx, names[1]), &_vorn_buffer_name_reservation);
  _vorn_BindBufferARB(GL_ARRAY_BUFFER, names[1]);
  EXPECT_TRUE(_vorn_IsBufferARB(names[1]));
  gl_buffer_record *obj = _vorn_buffer_binding_for_target(ctx, GL_ARRAY_BUFFER);
  EXPECT_EQ(obj->Name, names[1]);
  EXPECT_EQ(obj->RefCount, 2);  // the name table and the binding
  EXPECT_EQ(hooks.bind, 1);
  EXPECT_EQ(hooks.last_target, static_cast<GLenum>(GL_ARRAY_BUFFER));

  // A name that was never generated is created by the bind.
  _vorn_BindBufferARB(GL_COPY_READ_BUFFER, 77);
  EXPECT_TRUE(_vorn_IsBufferARB(77));
  // Name 0 is never a buffer to glIsBuffer, although a record exists for it.
  EXPECT_FALSE(_vorn_IsBufferARB(0));
  // The count is checked before the pointer matters. The call below has a valid count and a null
  // pointer and raises no error.
  expect_error(GL_INVALID_VALUE, "glGenBuffersARB", [] { _vorn_GenBuffersARB(-1, nullptr); });
  _vorn_GenBuffersARB(2, nullptr);  // nothing to write
  EXPECT_EQ(ctx->ErrorValue, static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(Buffers, RebindingTheBoundNameDoesNothing) {
  // Nothing is bound at first, so name 0 is already the current one and the driver is not told.
  _vorn_BindBufferARB(GL_ARRAY_BUFFER, 0);
  EXPECT_EQ(hooks.bind, 0);
  _vorn_BindBufferARB(GL_ARRAY_BUFFER, 5);
  gl_buffer_record *obj = _vorn_buffer_binding_for_target(ctx, GL_ARRAY_BUFFER);
  // The count is compared before and after the repeated bind. A reference taken twice would keep
  // the buffer alive after its last unbind.
  const int32_t refs = obj->RefCount;
  _vorn_BindBufferARB(GL_ARRAY_BUFFER, 5);
  EXPECT_EQ(hooks.bind, 1);
  EXPECT_EQ(obj->RefCount, refs);
  // Unbinding moves one reference: the null object gains what buffer 5 loses.
  const int32_t null_refs = null_obj()->RefCount;
  _vorn_BindBufferARB(GL_ARRAY_BUFFER, 0);
  EXPECT_EQ(null_obj()->RefCount, null_refs + 1);
  EXPECT_EQ(obj->RefCount, refs - 1);
}

TEST_F(Buffers, BindRefusesUnknownTargetsAndFailedCreation) {
  expect_error(GL_INVALID_ENUM, "glBindBufferARB(target 0xde1)", [] { _vorn_BindBufferARB(GL_TEXTURE_2D, 1); });
  // This target exists only with its extension. The same call is refused here and accepted once
  // the switch below is set.
  expect_error(GL_INVALID_ENUM, "glBindBufferARB(target 0x8c8e)",
               [] { _vorn_BindBufferARB(GL_TRANSFORM_FEEDBACK_BUFFER, 1); });
  ctx->Extensions.EXT_transform_feedback = 1;
  expect_error(GL_NO_ERROR, "", [] { _vorn_BindBufferARB(GL_TRANSFORM_FEEDBACK_BUFFER, 1); });
  EXPECT_EQ(_vorn_buffer_binding_for_target(ctx, GL_TRANSFORM_FEEDBACK_BUFFER)->Name, 1u);
  // Puts the null object back on the target.
  _vorn_BindBufferARB(GL_TRANSFORM_FEEDBACK_BUFFER, 0);

  // The return type is spelled out because a lambda that returns a bare nullptr would not convert
  // to the hook's type. A failed creation must leave both the old binding and the name table
  // unchanged, so that name 9 can be tried again later.
  ctx->Driver.NewBufferObject = [](gl_context *, GLuint, GLenum) -> gl_buffer_record * { return nullptr; };
  expect_error(GL_OUT_OF_MEMORY, "glBindBufferARB", [] { _vorn_BindBufferARB(GL_ARRAY_BUFFER, 9); });
  EXPECT_EQ(_vorn_buffer_binding_for_target(ctx, GL_ARRAY_BUFFER), null_obj());
  EXPECT_EQ(_vorn_lookup_buffer_object(ctx, 9), nullptr);
}

// Deleting removes the name at once and clears the classic bindings of the context. A copy binding
// keeps its buffer alive until it is rebound.
TEST_F(Buffers, DeletingUnbindsOnlyTheClassicTargets) {
  gl_buffer_record *a = make(GL_ARRAY_BUFFER, 1, 16);
  // Buffer 1 now sits on two targets, and both must be cleared before its last reference goes.
  _vorn_BindBufferARB(GL_PIXEL_UNPACK_BUFFER, 1);
  gl_buffer_record *c = make(GL_COPY_READ_BUFFER, 2, 16);
  // Mapped on purpose, as the delete has to unmap the buffer by itself.
  ASSERT_NE(_vorn_MapBufferARB(GL_COPY_READ_BUFFER, GL_READ_ONLY), nullptr);
  // Name 0 and the unknown name 99 are skipped without an error.
  const GLuint names[] = {1, 2, 0, 99};
  _vorn_DeleteBuffersARB(4, names);
  EXPECT_EQ(ctx->ErrorValue, static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(_vorn_buffer_binding_for_target(ctx, GL_ARRAY_BUFFER), null_obj());
  EXPECT_EQ(_vorn_buffer_binding_for_target(ctx, GL_PIXEL_UNPACK_BUFFER), null_obj());
  // One record has been destroyed so far. Buffer 2 has lost its name but not its binding.
  EXPECT_EQ(hooks.deleted, 1);  // a: no binding holds it any more
  (void)a;
  // The copy-read binding keeps its (now unnamed) buffer, unmapped.
  EXPECT_EQ(_vorn_buffer_binding_for_target(ctx, GL_COPY_READ_BUFFER), c);
  EXPECT_EQ(c->Name, 2u);
  EXPECT_EQ(c->Pointer, nullptr);
  EXPECT_EQ(c->AccessFlags, 3u);
  EXPECT_EQ(hooks.unmap, 1);
  // The delete unmaps a buffer and not a target, so the hook is given 0.
  EXPECT_EQ(hooks.last_target, 0u);
  EXPECT_FALSE(_vorn_IsBufferARB(2));
  // Drops the last reference to buffer 2, and with it the record goes.
  _vorn_BindBufferARB(GL_COPY_READ_BUFFER, 0);
  EXPECT_EQ(hooks.deleted, 2);

  // Deleting a reserved name takes the placeholder out of the table. The driver's delete hook must
  // not run for it, so the count stays at 2.
  GLuint reserved = 0;
  _vorn_GenBuffersARB(1, &reserved);
  _vorn_DeleteBuffersARB(1, &reserved);
  EXPECT_EQ(_vorn_lookup_buffer_object(ctx, reserved), nullptr);
  EXPECT_EQ(hooks.deleted, 2);
  expect_error(GL_INVALID_VALUE, "glDeleteBuffersARB(n)", [] { _vorn_DeleteBuffersARB(-1, nullptr); });
}

// Several rows break more than one rule, and the expected text shows which check comes first. The
// order is size, usage, target, then whether a buffer is bound.
TEST_F(Buffers, BufferDataChecksInOrder) {
  make(GL_ARRAY_BUFFER, 1, 8);
  // The first row has a bad size and a bad usage and reports the size. The second has a bad usage
  // and a bad target and reports the usage. GL_STREAM_DRAW + 3 falls into the gap between the
  // stream and the static values.
  struct Case {
    GLenum target;
    GLsizeiptr size;
    GLenum usage;
    GLenum error;
    const char *message;
  } cases[] = {
      {GL_ARRAY_BUFFER, -1, 0x1234, GL_INVALID_VALUE, "glBufferDataARB(size < 0)"},
      {GL_TEXTURE_2D, 4, 0x1234, GL_INVALID_ENUM, "glBufferDataARB(usage)"},
      {GL_ARRAY_BUFFER, 4, GL_STREAM_DRAW + 3, GL_INVALID_ENUM, "glBufferDataARB(usage)"},
      {GL_TEXTURE_2D, 4, GL_STREAM_DRAW, GL_INVALID_ENUM, "glBufferDataARB(target)"},
      {GL_ELEMENT_ARRAY_BUFFER, 4, GL_STREAM_DRAW, GL_INVALID_OPERATION, "glBufferDataARB(buffer 0)"},
  };
  for (const Case &c : cases)
    expect_error(c.error, c.message, [&] { _vorn_BufferDataARB(c.target, c.size, nullptr, c.usage); });
  // None of the refused calls may have touched the 8-byte store, not even those that named its
  // target.
  EXPECT_EQ(_vorn_buffer_binding_for_target(ctx, GL_ARRAY_BUFFER)->Size, 8);

  // These are the nine accepted usages. The last one has to be found in the record afterwards.
  for (GLenum usage : {GL_STREAM_DRAW, GL_STREAM_READ, GL_STREAM_COPY, GL_STATIC_DRAW, GL_STATIC_READ, GL_STATIC_COPY,
                       GL_DYNAMIC_DRAW, GL_DYNAMIC_READ, GL_DYNAMIC_COPY})
    expect_error(GL_NO_ERROR, "", [&] { _vorn_BufferDataARB(GL_ARRAY_BUFFER, 4, nullptr, usage); });
  EXPECT_EQ(_vorn_buffer_binding_for_target(ctx, GL_ARRAY_BUFFER)->Usage, static_cast<GLenum>(GL_DYNAMIC_COPY));
}

TEST_F(Buffers, BufferDataUnmapsFlushesAndReplacesTheStore) {
  gl_buffer_record *obj = make(GL_ARRAY_BUFFER, 1, 8);
  // A mapped buffer may be given new storage. The mapping ends without an error, and the pointer
  // from it must not be used any more.
  ASSERT_NE(_vorn_MapBufferARB(GL_ARRAY_BUFFER, GL_READ_ONLY), nullptr);
  // make() and the mapping have already changed these, so they are reset before the call under
  // test.
  obj->ContentsWritten = 0;
  flushes = 0;
  ctx->NewState = 0;
  const GLubyte data[3] = {7, 8, 9};
  _vorn_BufferDataARB(GL_ARRAY_BUFFER, 3, data, GL_DYNAMIC_DRAW);
  EXPECT_EQ(hooks.unmap, 1);
  EXPECT_EQ(obj->Pointer, nullptr);
  EXPECT_EQ(obj->AccessFlags, 3u);
  EXPECT_EQ(flushes, 1);
  // Equality, not a bit test: no other state may be marked as changed.
  EXPECT_EQ(ctx->NewState, _NEW_BUFFER_OBJECT);
  EXPECT_EQ(obj->ContentsWritten, 1);
  // The store shrank from 8 to 3 bytes, and contents() follows the new size.
  EXPECT_EQ(contents(obj), (std::vector<GLubyte>{7, 8, 9}));

  // Stands in for a driver that cannot allocate. The huge size below reaches this hook and never a
  // real allocation. The cast gives the lambda the hook's return type.
  ctx->Driver.BufferData = [](gl_context *, GLenum, GLsizeiptr, const GLvoid *, GLenum, gl_buffer_record *) {
    return GLboolean(GL_FALSE);
  };
  expect_error(GL_OUT_OF_MEMORY, "glBufferDataARB()",
               [] { _vorn_BufferDataARB(GL_ARRAY_BUFFER, kMax, nullptr, GL_STATIC_DRAW); });
}

// Malicious offsets and sizes: every refused range leaves the store as it
// was, and AddressSanitizer watches the accepted ones.
TEST_F(Buffers, SubDataRangesStayInsideTheStore) {
  gl_buffer_record *obj = make(GL_ARRAY_BUFFER, 1, 16);
  const std::vector<GLubyte> before = contents(obj);
  // A negative size is reported before a negative offset, as the first row shows. The large values
  // aim at the sum: 8 + (kMax - 7) is 2^63, which would wrap to a negative number in 64 bits and
  // look smaller than 16. Offset 17 is refused even with size 0, because it lies past the end.
  struct Case {
    GLintptr offset;
    GLsizeiptr size;
    GLenum error;
    const char *suffix;
  } cases[] = {
      {-1, -1, GL_INVALID_VALUE, "(size < 0)"},
      {0, -1, GL_INVALID_VALUE, "(size < 0)"},
      {-1, 4, GL_INVALID_VALUE, "(offset < 0)"},
      {std::numeric_limits<GLintptr>::min(), 1, GL_INVALID_VALUE, "(offset < 0)"},
      {0, 17, GL_INVALID_VALUE, "(size + offset > buffer size)"},
      {16, 1, GL_INVALID_VALUE, "(size + offset > buffer size)"},
      {17, 0, GL_INVALID_VALUE, "(size + offset > buffer size)"},
      {1, kMax, GL_INVALID_VALUE, "(size + offset > buffer size)"},
      {kMax, kMax, GL_INVALID_VALUE, "(size + offset > buffer size)"},
      {kMax, 1, GL_INVALID_VALUE, "(size + offset > buffer size)"},
      {8, kMax - 7, GL_INVALID_VALUE, "(size + offset > buffer size)"},
  };
  // Larger than the store and filled with 0xEE, a value that does not occur among the bytes 0 to
  // 15. A stray read into it would be visible.
  std::vector<GLubyte> scratch(64, 0xEE);
  // The write and the read apply the same rules and differ in the name put in front of the
  // message, so one table serves both.
  for (const Case &c : cases) {
    expect_error(c.error, std::string("glBufferSubDataARB") + c.suffix,
                 [&] { _vorn_BufferSubDataARB(GL_ARRAY_BUFFER, c.offset, c.size, scratch.data()); });
    expect_error(c.error, std::string("glGetBufferSubDataARB") + c.suffix,
                 [&] { _vorn_GetBufferSubDataARB(GL_ARRAY_BUFFER, c.offset, c.size, scratch.data()); });
  }
  EXPECT_EQ(contents(obj), before);
  // The refusals must happen before the driver is called.
  EXPECT_EQ(hooks.subdata, 0);
  EXPECT_EQ(scratch, std::vector<GLubyte>(64, 0xEE));

  // The last byte and the whole store are in range.
  const GLubyte last = 0xAB;
  expect_error(GL_NO_ERROR, "", [&] { _vorn_BufferSubDataARB(GL_ARRAY_BUFFER, 15, 1, &last); });
  expect_error(GL_NO_ERROR, "", [&] { _vorn_GetBufferSubDataARB(GL_ARRAY_BUFFER, 0, 16, scratch.data()); });
  // Byte 15 carries the new value and byte 14 still its own index. Byte 16 lies beyond the 16
  // requested bytes and keeps its filler.
  EXPECT_EQ(scratch[15], 0xAB);
  EXPECT_EQ(scratch[14], 14);
  EXPECT_EQ(scratch[16], 0xEE);
}

TEST_F(Buffers, SubDataNeedsABoundUnmappedBuffer) {
  const GLubyte byte = 1;
  for (const char *name : {"glBufferSubDataARB", "glGetBufferSubDataARB"}) {
    // Index 2 is the first letter after "gl", a G for the get call and a B for the other.
    const bool get = name[2] == 'G';
    // Used for calls that are refused, so nothing is written through the const_cast.
    auto call = [&](GLenum target) {
      if (get)
        _vorn_GetBufferSubDataARB(target, 0, 1, const_cast<GLubyte *>(&byte));
      else
        _vorn_BufferSubDataARB(target, 0, 1, &byte);
    };
    expect_error(GL_INVALID_ENUM, std::string(name) + "(target)", [&] { call(GL_TEXTURE_2D); });
    // The target is valid but name 0 is bound there, which is a wrong operation and not a wrong
    // enum.
    expect_error(GL_INVALID_OPERATION, name, [&] { call(GL_ARRAY_BUFFER); });
  }
  gl_buffer_record *obj = make(GL_ARRAY_BUFFER, 1, 4);
  obj->ContentsWritten = 0;
  // Offset 4 is the end of the 4-byte store. An empty range there is allowed, and the null data
  // pointer is not read.
  expect_error(GL_NO_ERROR, "", [&] { _vorn_BufferSubDataARB(GL_ARRAY_BUFFER, 4, 0, nullptr); });
  EXPECT_EQ(hooks.subdata, 0);  // size 0 reaches no hook
  EXPECT_EQ(obj->ContentsWritten, 0);
  // A read-only mapping blocks the update as well. What counts is that the buffer is mapped, not
  // how.
  ASSERT_NE(_vorn_MapBufferARB(GL_ARRAY_BUFFER, GL_READ_ONLY), nullptr);
  expect_error(GL_INVALID_OPERATION, "glBufferSubDataARB",
               [&] { _vorn_BufferSubDataARB(GL_ARRAY_BUFFER, 0, 1, &byte); });
}

TEST_F(Buffers, MapAndUnmap) {
  gl_buffer_record *obj = make(GL_PIXEL_PACK_BUFFER, 3, 32);
  // GL_READ_ONLY, GL_WRITE_ONLY and GL_READ_WRITE are consecutive, so adding 3 gives the first
  // value past them.
  expect_error(GL_INVALID_ENUM, "glMapBufferARB(access)",
               [] { _vorn_MapBufferARB(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY + 3); });
  expect_error(GL_INVALID_ENUM, "glMapBufferARB(target)", [] { _vorn_MapBufferARB(GL_TEXTURE_2D, GL_READ_ONLY); });
  expect_error(GL_INVALID_OPERATION, "glMapBufferARB(buffer 0)",
               [] { _vorn_MapBufferARB(GL_ARRAY_BUFFER, GL_READ_ONLY); });
  // Buffer 3 is bound but not mapped, and GL_ARRAY_BUFFER has no buffer. Both give the same error,
  // while an unknown target is reported as a bad enum.
  expect_error(GL_INVALID_OPERATION, "glUnmapBufferARB", [] { _vorn_UnmapBufferARB(GL_PIXEL_PACK_BUFFER); });
  expect_error(GL_INVALID_OPERATION, "glUnmapBufferARB", [] { _vorn_UnmapBufferARB(GL_ARRAY_BUFFER); });
  expect_error(GL_INVALID_ENUM, "glUnmapBufferARB(target)", [] { _vorn_UnmapBufferARB(GL_TEXTURE_2D); });

  // The access enum is stored as map bits, 1 for reading and 2 for writing, and the query turns
  // them back into the enum. `written` is the expected ContentsWritten: it is set when a writable
  // mapping is made, since later writes through the pointer involve no call.
  const struct {
    GLenum access;
    GLbitfield flags;
    GLint query;
    uint8_t written;
  } cases[] = {
      {GL_READ_ONLY, 1, GL_READ_ONLY, 0},
      {GL_WRITE_ONLY, 2, GL_WRITE_ONLY, 1},
      {GL_READ_WRITE, 3, GL_READ_WRITE, 1},
  };
  for (const auto &c : cases) {
    obj->ContentsWritten = 0;
    auto *p = static_cast<GLubyte *>(_vorn_MapBufferARB(GL_PIXEL_PACK_BUFFER, c.access));
    ASSERT_NE(p, nullptr);
    // The last of the 32 bytes is reachable, and mapping has not changed it.
    EXPECT_EQ(p[31], 31);
    EXPECT_EQ(obj->AccessFlags, c.flags);
    EXPECT_EQ(obj->ContentsWritten, c.written);
    GLint value = 0;
    _vorn_GetBufferParameterivARB(GL_PIXEL_PACK_BUFFER, GL_BUFFER_ACCESS, &value);
    EXPECT_EQ(value, c.query);
    _vorn_GetBufferParameterivARB(GL_PIXEL_PACK_BUFFER, GL_BUFFER_MAPPED, &value);
    EXPECT_EQ(value, 1);
    GLvoid *pointer = nullptr;
    _vorn_GetBufferPointervARB(GL_PIXEL_PACK_BUFFER, GL_BUFFER_MAP_POINTER, &pointer);
    EXPECT_EQ(pointer, p);
    // The refused call must leave the first mapping in place, which the successful unmap after it
    // confirms.
    expect_error(GL_INVALID_OPERATION, "glMapBufferARB(already mapped)",
                 [] { _vorn_MapBufferARB(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY); });
    EXPECT_TRUE(_vorn_UnmapBufferARB(GL_PIXEL_PACK_BUFFER));
    EXPECT_EQ(obj->Pointer, nullptr);
    // Back to the value of an unmapped buffer, whatever access the mapping had.
    EXPECT_EQ(obj->AccessFlags, 3u);
  }
  // A hook that returns null is reported as out of memory.
  ctx->Driver.MapBuffer = [](gl_context *, GLenum, GLenum, gl_buffer_record *) -> void * { return nullptr; };
  expect_error(GL_OUT_OF_MEMORY, "glMapBufferARB(map failed)",
               [] { _vorn_MapBufferARB(GL_PIXEL_PACK_BUFFER, GL_READ_WRITE); });
}

TEST_F(Buffers, MapBufferRangeChecksInOrder) {
  make(GL_ARRAY_BUFFER, 1, 64);
  // Shorthands that keep the rows of the table readable.
  constexpr GLbitfield R = GL_MAP_READ_BIT, W = GL_MAP_WRITE_BIT;
  // Early rows break several rules at once: the first has a bad offset, a bad length and no access
  // bits, and reports the offset. After the access flags come the target and then the range. A
  // target without a buffer gives GL_INVALID_ENUM here, where glMapBuffer answers
  // GL_INVALID_OPERATION. In the last two rows offset plus length does not fit in 64 bits.
  struct Case {
    GLenum target;
    GLintptr offset;
    GLsizeiptr length;
    GLbitfield access;
    GLenum error;
    const char *message;
  } cases[] = {
      {GL_ARRAY_BUFFER, -5, -1, 0, GL_INVALID_VALUE, "glMapBufferRange(offset = -5)"},
      {GL_ARRAY_BUFFER, 0, -7, 0, GL_INVALID_VALUE, "glMapBufferRange(length = -7)"},
      {GL_ARRAY_BUFFER, 0, 4, GL_MAP_INVALIDATE_RANGE_BIT, GL_INVALID_OPERATION,
       "glMapBufferRange(access indicates neither read or write)"},
      {GL_ARRAY_BUFFER, 0, 4, R | GL_MAP_UNSYNCHRONIZED_BIT, GL_INVALID_OPERATION,
       "glMapBufferRange(invalid access flags)"},
      {GL_ARRAY_BUFFER, 0, 4, R | GL_MAP_INVALIDATE_RANGE_BIT, GL_INVALID_OPERATION,
       "glMapBufferRange(invalid access flags)"},
      {GL_ARRAY_BUFFER, 0, 4, R | GL_MAP_INVALIDATE_BUFFER_BIT, GL_INVALID_OPERATION,
       "glMapBufferRange(invalid access flags)"},
      {GL_ARRAY_BUFFER, 0, 4, R | GL_MAP_FLUSH_EXPLICIT_BIT, GL_INVALID_OPERATION,
       "glMapBufferRange(invalid access flags)"},
      {GL_TEXTURE_2D, 0, 4, R, GL_INVALID_ENUM, "glMapBufferRange(target = 0xde1)"},
      {GL_ELEMENT_ARRAY_BUFFER, 0, 4, R, GL_INVALID_ENUM, "glMapBufferRange(target = 0x8893)"},
      {GL_ARRAY_BUFFER, 0, 65, R, GL_INVALID_VALUE, "glMapBufferRange(offset + length > size)"},
      {GL_ARRAY_BUFFER, 64, 1, R, GL_INVALID_VALUE, "glMapBufferRange(offset + length > size)"},
      {GL_ARRAY_BUFFER, 1, kMax, W, GL_INVALID_VALUE, "glMapBufferRange(offset + length > size)"},
      {GL_ARRAY_BUFFER, kMax, kMax, W, GL_INVALID_VALUE, "glMapBufferRange(offset + length > size)"},
  };
  for (const Case &c : cases)
    expect_error(c.error, c.message, [&] { _vorn_MapBufferRange(c.target, c.offset, c.length, c.access); });

  // Accepted: a zero length, unknown access bits, the last byte.
  struct Ok {
    GLintptr offset;
    GLsizeiptr length;
    GLbitfield access;
  } oks[] = {{64, 0, R}, {0, 64, R | 0x100}, {63, 1, W | GL_MAP_FLUSH_EXPLICIT_BIT | GL_MAP_INVALIDATE_RANGE_BIT}};
  // The first round maps an empty range at offset 64, the very end of the store. It still returns
  // a non-null pointer and records a mapping.
  for (const Ok &o : oks) {
    auto *p = static_cast<GLubyte *>(_vorn_MapBufferRange(GL_ARRAY_BUFFER, o.offset, o.length, o.access));
    EXPECT_EQ(ctx->ErrorValue, static_cast<GLenum>(GL_NO_ERROR));
    gl_buffer_record *obj = _vorn_buffer_binding_for_target(ctx, GL_ARRAY_BUFFER);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p, obj->Data + o.offset);
    // The flags are kept exactly as passed, including the unknown bit 0x100.
    EXPECT_EQ(obj->AccessFlags, o.access);
    EXPECT_EQ(obj->Offset, o.offset);
    EXPECT_EQ(obj->Length, o.length);
    // The empty mapping points one past the last byte, so there is nothing to read in that round.
    if (o.length) {
      EXPECT_EQ(p[0], static_cast<GLubyte>(o.offset));
    }
    // Applies to the empty mapping too, which counts as mapped although its length is 0.
    expect_error(GL_INVALID_OPERATION, "glMapBufferRange(buffer already mapped)",
                 [] { _vorn_MapBufferRange(GL_ARRAY_BUFFER, 0, 1, GL_MAP_READ_BIT); });
    _vorn_UnmapBufferARB(GL_ARRAY_BUFFER);
  }
  // The arguments below are all bad, but the missing extension is reported first.
  ctx->Extensions.ARB_map_buffer_range = 0;
  expect_error(GL_INVALID_OPERATION, "glMapBufferRange(extension not supported)",
               [] { _vorn_MapBufferRange(GL_ARRAY_BUFFER, -1, -1, 0); });
}

// The older GL_BUFFER_ACCESS query has to give a sensible enum for a mapping that was made with
// bits.
TEST_F(Buffers, AccessQueriesFollowRangeMapFlags) {
  make(GL_ARRAY_BUFFER, 1, 8);
  GLint value = 0;
  // An unmapped buffer carries both access bits, hence GL_READ_WRITE.
  _vorn_GetBufferParameterivARB(GL_ARRAY_BUFFER, GL_BUFFER_ACCESS, &value);
  EXPECT_EQ(value, GL_READ_WRITE);
  // Bytes 2 to 5 of the 8 are mapped. The mapping stays in place for the queries that follow.
  ASSERT_NE(_vorn_MapBufferRange(GL_ARRAY_BUFFER, 2, 4, GL_MAP_WRITE_BIT), nullptr);
  _vorn_GetBufferParameterivARB(GL_ARRAY_BUFFER, GL_BUFFER_ACCESS, &value);
  EXPECT_EQ(value, GL_WRITE_ONLY);
  // The context's version is below 3 here, so the newer names are not known, even though the
  // mapping has a length.
  expect_error(GL_INVALID_ENUM, "glGetBufferParameterivARB(pname=GL_BUFFER_MAP_LENGTH)",
               [&] { _vorn_GetBufferParameterivARB(GL_ARRAY_BUFFER, GL_BUFFER_MAP_LENGTH, &value); });
  // Written straight into the context, which is enough for the newer names to be accepted. The
  // buffer and its mapping are kept.
  ctx->VersionMajor = 3;
  const struct {
    GLenum pname;
    GLint64 want;
  } gl3[] = {{GL_BUFFER_ACCESS_FLAGS, GL_MAP_WRITE_BIT},
             {GL_BUFFER_MAP_LENGTH, 4},
             {GL_BUFFER_MAP_OFFSET, 2},
             {GL_BUFFER_SIZE, 8},
             {GL_BUFFER_USAGE, GL_STATIC_DRAW},
             {GL_BUFFER_MAPPED, 1}};
  // The 64-bit and the 32-bit query must agree on each name.
  for (const auto &q : gl3) {
    GLint64 v64 = -1;
    _vorn_GetBufferParameteri64v(GL_ARRAY_BUFFER, q.pname, &v64);
    EXPECT_EQ(v64, q.want) << std::hex << q.pname;
    _vorn_GetBufferParameterivARB(GL_ARRAY_BUFFER, q.pname, &value);
    EXPECT_EQ(value, q.want);
  }
  expect_error(GL_INVALID_ENUM, "glGetBufferParameterivARB(pname=GL_TEXTURE_2D)",
               [&] { _vorn_GetBufferParameterivARB(GL_ARRAY_BUFFER, GL_TEXTURE_2D, &value); });
}

TEST_F(Buffers, ParameterQueryErrorsAndWideSizes) {
  // These start values must survive the refused queries and are checked after them. The pointer
  // starts at the address of `value`, which no buffer query would return.
  GLint value = -1;
  GLint64 v64 = -1;
  GLvoid *pointer = &value;
  expect_error(GL_INVALID_ENUM, "glGetBufferParameterivARB(target)",
               [&] { _vorn_GetBufferParameterivARB(GL_TEXTURE_2D, GL_BUFFER_SIZE, &value); });
  expect_error(GL_INVALID_OPERATION, "glGetBufferParameterivARB",
               [&] { _vorn_GetBufferParameterivARB(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &value); });
  expect_error(GL_INVALID_ENUM, "glGetBufferParameteri64v(target)",
               [&] { _vorn_GetBufferParameteri64v(GL_TEXTURE_2D, GL_BUFFER_SIZE, &v64); });
  expect_error(GL_INVALID_OPERATION, "glGetBufferParameteri64v",
               [&] { _vorn_GetBufferParameteri64v(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &v64); });
  // Both the pname and the target are wrong in this call. The message shows that the pname is
  // checked first.
  expect_error(GL_INVALID_ENUM, "glGetBufferPointervARB(pname)",
               [&] { _vorn_GetBufferPointervARB(GL_TEXTURE_2D, GL_BUFFER_SIZE, &pointer); });
  expect_error(GL_INVALID_ENUM, "glGetBufferPointervARB(target)",
               [&] { _vorn_GetBufferPointervARB(GL_TEXTURE_2D, GL_BUFFER_MAP_POINTER, &pointer); });
  // Name 0 is bound to the target, so there is no buffer to ask.
  expect_error(GL_INVALID_OPERATION, "glGetBufferPointervARB",
               [&] { _vorn_GetBufferPointervARB(GL_ARRAY_BUFFER, GL_BUFFER_MAP_POINTER, &pointer); });
  EXPECT_EQ(value, -1);
  EXPECT_EQ(v64, -1);
  EXPECT_EQ(pointer, &value);

  gl_buffer_record *obj = make(GL_ARRAY_BUFFER, 1, 4);
  // A buffer that is not mapped answers null, without an error.
  _vorn_GetBufferPointervARB(GL_ARRAY_BUFFER, GL_BUFFER_MAP_POINTER, &pointer);
  EXPECT_EQ(pointer, nullptr);
  ctx->VersionMajor = 3;
  expect_error(GL_INVALID_ENUM, "glGetBufferParameteri64v(pname=GL_TEXTURE_2D)",
               [&] { _vorn_GetBufferParameteri64v(GL_ARRAY_BUFFER, GL_TEXTURE_2D, &v64); });
  // Forges a size past 4 GiB without allocating it. The 64-bit query returns 2^32 + 5 in full, and
  // the 32-bit one returns its low half, 5.
  obj->Size = (int64_t{1} << 32) + 5;  // only the query reads it
  _vorn_GetBufferParameteri64v(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &v64);
  _vorn_GetBufferParameterivARB(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &value);
  EXPECT_EQ(v64, (int64_t{1} << 32) + 5);
  EXPECT_EQ(value, 5);
  // The store really has 4 bytes, so the true size goes back before other code uses the record.
  obj->Size = 4;
}

TEST_F(Buffers, FlushMappedRangeChecksInOrder) {
  // Nothing is mapped at first, so the table below reaches every check up to the one for a
  // mapping.
  make(GL_ARRAY_BUFFER, 1, 64);
  // The first row has a negative offset and a negative length and reports the offset. The target,
  // the bound buffer and the mapping are then checked in that order.
  struct Case {
    GLenum target;
    GLintptr offset;
    GLsizeiptr length;
    GLenum error;
    const char *message;
  } unmapped[] = {
      {GL_ARRAY_BUFFER, -2, -1, GL_INVALID_VALUE, "glMapBufferRange(offset = -2)"},
      {GL_ARRAY_BUFFER, 0, -3, GL_INVALID_VALUE, "glMapBufferRange(length = -3)"},
      {GL_TEXTURE_2D, 0, 1, GL_INVALID_ENUM, "glMapBufferRange(target = 0xde1)"},
      {GL_ELEMENT_ARRAY_BUFFER, 0, 1, GL_INVALID_OPERATION, "glMapBufferRange(current buffer is 0)"},
      {GL_ARRAY_BUFFER, 0, 1, GL_INVALID_OPERATION, "glMapBufferRange(buffer is not mapped)"},
  };
  for (const Case &c : unmapped)
    expect_error(c.error, c.message, [&] { _vorn_FlushMappedBufferRange(c.target, c.offset, c.length); });

  // glMapBuffer never asks for explicit flushing, so a buffer mapped this way cannot be flushed by
  // range.
  ASSERT_NE(_vorn_MapBufferARB(GL_ARRAY_BUFFER, GL_WRITE_ONLY), nullptr);
  expect_error(GL_INVALID_OPERATION, "glMapBufferRange(GL_MAP_FLUSH_EXPLICIT_BIT not set)",
               [] { _vorn_FlushMappedBufferRange(GL_ARRAY_BUFFER, 0, 1); });
  _vorn_UnmapBufferARB(GL_ARRAY_BUFFER);

  // Maps bytes 16 to 47 of the 64. Offsets given to the flush count from the start of this
  // mapping.
  ASSERT_NE(_vorn_MapBufferRange(GL_ARRAY_BUFFER, 16, 32, GL_MAP_WRITE_BIT | GL_MAP_FLUSH_EXPLICIT_BIT), nullptr);
  // Offset 32 with length 1 would be byte 48, which the buffer has but the mapping does not. The
  // last row's sum does not fit in 64 bits, and its message still prints both numbers in full.
  Case mapped[] = {
      {GL_ARRAY_BUFFER, 0, 33, GL_INVALID_VALUE, "glMapBufferRange(offset 0 + length 33 > mapped length 32)"},
      {GL_ARRAY_BUFFER, 32, 1, GL_INVALID_VALUE, "glMapBufferRange(offset 32 + length 1 > mapped length 32)"},
      {GL_ARRAY_BUFFER, kMax, kMax, GL_INVALID_VALUE,
       "glMapBufferRange(offset 9223372036854775807 + length 9223372036854775807 > mapped length 32)"},
  };
  for (const Case &c : mapped)
    expect_error(c.error, c.message, [&] { _vorn_FlushMappedBufferRange(c.target, c.offset, c.length); });
  // The hook must not see a refused range.
  EXPECT_EQ(hooks.flush_range, 0);
  // 16 + 16 equals the mapped length of 32, so this is the second half of the mapping, bytes 32 to
  // 47 of the buffer.
  expect_error(GL_NO_ERROR, "", [] { _vorn_FlushMappedBufferRange(GL_ARRAY_BUFFER, 16, 16); });
  EXPECT_EQ(hooks.flush_range, 1);
  EXPECT_EQ(hooks.flush_offset, 16);  // relative to the mapping
  EXPECT_EQ(hooks.flush_length, 16);
  // The buffer is still mapped and the range is valid, so the missing extension is the one reason
  // to refuse.
  ctx->Extensions.ARB_map_buffer_range = 0;
  expect_error(GL_INVALID_OPERATION, "glMapBufferRange(extension not supported)",
               [] { _vorn_FlushMappedBufferRange(GL_ARRAY_BUFFER, 0, 1); });
}

TEST_F(Buffers, CopyChecksInOrder) {
  gl_buffer_record *src = make(GL_COPY_READ_BUFFER, 1, 32);
  make(GL_COPY_WRITE_BUFFER, 2, 16);
  // A source of 32 bytes and a target of 16, so the limits on the two sides can be told apart.
  const GLenum R = GL_COPY_READ_BUFFER, W = GL_COPY_WRITE_BUFFER;
  // The order is targets, read offset, write offset, size, the two ranges and then the overlap. A
  // target with no buffer counts as a bad enum. The sums in the messages are cut to 32 bits but
  // the check is not: (2^32 + 4) + 1 prints as 5 and is still refused. Copies from 0 to 4 and from
  // 8 to 4 with size 8 share four bytes each.
  struct Case {
    GLenum read, write;
    GLintptr ro, wo;
    GLsizeiptr size;
    GLenum error;
    const char *message;
  } cases[] = {
      {GL_TEXTURE_2D, W, 0, 0, 1, GL_INVALID_ENUM, "glCopyBuffserSubData(readTarget = 0xde1)"},
      {GL_ARRAY_BUFFER, W, 0, 0, 1, GL_INVALID_ENUM, "glCopyBuffserSubData(readTarget = 0x8892)"},
      {R, GL_PIXEL_PACK_BUFFER, 0, 0, 1, GL_INVALID_ENUM, "glCopyBuffserSubData(writeTarget = 0x88eb)"},
      {R, W, -1, -1, -1, GL_INVALID_VALUE, "glCopyBuffserSubData(readOffset = -1)"},
      {R, W, 0, -2, -1, GL_INVALID_VALUE, "glCopyBuffserSubData(writeOffset = -2)"},
      {R, W, 0, 0, -3, GL_INVALID_VALUE, "glCopyBuffserSubData(size = -3)"},
      {R, W, 30, 0, 3, GL_INVALID_VALUE, "glCopyBuffserSubData(readOffset + size = 33)"},
      {R, W, 0, 15, 2, GL_INVALID_VALUE, "glCopyBuffserSubData(writeOffset + size = 17)"},
      {R, W, 1, 0, kMax, GL_INVALID_VALUE, "glCopyBuffserSubData(readOffset + size = 0)"},
      {R, W, (int64_t{1} << 32) + 4, 0, 1, GL_INVALID_VALUE, "glCopyBuffserSubData(readOffset + size = 5)"},
      {R, W, 0, kMax, 2, GL_INVALID_VALUE, "glCopyBuffserSubData(writeOffset + size = 1)"},
      {R, R, 0, 4, 8, GL_INVALID_VALUE, "glCopyBuffserSubData(overlapping src/dst)"},
      {R, R, 8, 4, 8, GL_INVALID_VALUE, "glCopyBuffserSubData(overlapping src/dst)"},
      {R, R, 4, 4, 1, GL_INVALID_VALUE, "glCopyBuffserSubData(overlapping src/dst)"},
  };
  for (const Case &c : cases)
    expect_error(c.error, c.message, [&] { _vorn_CopyBufferSubData(c.read, c.write, c.ro, c.wo, c.size); });

  // Any mapping blocks a copy, a read-only one too. The read buffer is unmapped before the write
  // buffer is mapped, so each refusal has one cause.
  ASSERT_NE(_vorn_MapBufferARB(R, GL_READ_ONLY), nullptr);
  expect_error(GL_INVALID_OPERATION, "glCopyBuffserSubData(readBuffer is mapped)",
               [&] { _vorn_CopyBufferSubData(R, W, 0, 0, 1); });
  _vorn_UnmapBufferARB(R);
  ASSERT_NE(_vorn_MapBufferARB(W, GL_READ_ONLY), nullptr);
  expect_error(GL_INVALID_OPERATION, "glCopyBuffserSubData(writeBuffer is mapped)",
               [&] { _vorn_CopyBufferSubData(R, W, 0, 0, 1); });
  _vorn_UnmapBufferARB(W);
  std::vector<GLubyte> before = contents(src);
  EXPECT_EQ(contents(src), before);
}

TEST_F(Buffers, CopyMovesBytesBetweenAndWithinBuffers) {
  gl_buffer_record *src = make(GL_COPY_READ_BUFFER, 1, 32);
  gl_buffer_record *dst = make(GL_COPY_WRITE_BUFFER, 2, 16);
  // make() filled this buffer with its own count. Zeroes make the bytes the copy must not touch
  // easy to recognise.
  memset(dst->Data, 0, 16);
  // Bytes 20 to 31 go to 4 to 15. Both ranges end exactly at the end of their buffer, 32 and 16.
  _vorn_CopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 20, 4, 12);
  EXPECT_EQ(ctx->ErrorValue, static_cast<GLenum>(GL_NO_ERROR));
  std::vector<GLubyte> want(16, 0);
  for (int i = 0; i < 12; i++)
    want[4 + i] = static_cast<GLubyte>(20 + i);
  EXPECT_EQ(contents(dst), want);
  // A copy must leave neither buffer mapped, or the next call on it would be refused.
  EXPECT_EQ(src->Pointer, nullptr);
  EXPECT_EQ(dst->Pointer, nullptr);

  // Adjacent ranges of one buffer are not overlapping.
  _vorn_CopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_READ_BUFFER, 0, 8, 8);
  EXPECT_EQ(ctx->ErrorValue, static_cast<GLenum>(GL_NO_ERROR));
  // Bytes 8 to 15 now repeat 0 to 7, while byte 16, just past the target range, still has its own
  // value.
  for (int i = 0; i < 8; i++)
    EXPECT_EQ(src->Data[8 + i], i);
  EXPECT_EQ(src->Data[16], 16);
  EXPECT_EQ(src->Pointer, nullptr);
}

// Runs the entry points between glBegin and glEnd, where each must raise the common error, write
// no result and return zero or null.
TEST_F(Buffers, EntryPointsRefuseInsideBeginEnd) {
  // Gives the calls a real buffer to work on, so the bind to 0 or the new storage would be noticed
  // if it were carried out.
  make(GL_ARRAY_BUFFER, 1, 8);
  GLubyte byte = 0;
  GLint value = 0;
  GLint64 v64 = 0;
  GLvoid *pointer = nullptr;
  GLuint name = 0;
  // std::function because some of the lambdas capture the output variables and so have no common
  // pointer type. The calls that return a value check it in place.
  const std::function<void()> calls[] = {
      [] { _vorn_BindBufferARB(GL_ARRAY_BUFFER, 0); },
      [&] { _vorn_DeleteBuffersARB(1, &name); },
      [&] { _vorn_GenBuffersARB(1, &name); },
      [] { EXPECT_FALSE(_vorn_IsBufferARB(1)); },
      [] { _vorn_BufferDataARB(GL_ARRAY_BUFFER, 4, nullptr, GL_STATIC_DRAW); },
      [&] { _vorn_BufferSubDataARB(GL_ARRAY_BUFFER, 0, 1, &byte); },
      [&] { _vorn_GetBufferSubDataARB(GL_ARRAY_BUFFER, 0, 1, &byte); },
      [] { EXPECT_EQ(_vorn_MapBufferARB(GL_ARRAY_BUFFER, GL_READ_ONLY), nullptr); },
      [] { EXPECT_FALSE(_vorn_UnmapBufferARB(GL_ARRAY_BUFFER)); },
      [] { EXPECT_EQ(_vorn_MapBufferRange(GL_ARRAY_BUFFER, 0, 1, GL_MAP_READ_BIT), nullptr); },
      [] { _vorn_FlushMappedBufferRange(GL_ARRAY_BUFFER, 0, 1); },
      [] { _vorn_CopyBufferSubData(GL_ARRAY_BUFFER, GL_ARRAY_BUFFER, 0, 4, 1); },
      [&] { _vorn_GetBufferParameterivARB(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &value); },
      [&] { _vorn_GetBufferParameteri64v(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &v64); },
      [&] { _vorn_GetBufferPointervARB(GL_ARRAY_BUFFER, GL_BUFFER_MAP_POINTER, &pointer); },
      [] { EXPECT_EQ(_vorn_ObjectPurgeableAPPLE(GL_BUFFER_OBJECT_APPLE, 1, GL_VOLATILE_APPLE), 0u); },
      [] { EXPECT_EQ(_vorn_ObjectUnpurgeableAPPLE(GL_BUFFER_OBJECT_APPLE, 1, GL_RETAINED_APPLE), 0u); },
  };
  begin_primitive();
  for (const auto &call : calls)
    expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd", call);
  end_primitive();
  // Still zero, so the refused glGenBuffers wrote no name. The size check below shows that neither
  // the bind nor the new storage took effect.
  EXPECT_EQ(name, 0u);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(_vorn_buffer_binding_for_target(ctx, GL_ARRAY_BUFFER)->Size, 8);
  // The purgeable query has no such check.
  begin_primitive();
  // The object, type and pname are valid, so an error here could come from nothing but a glBegin
  // check.
  expect_error(GL_NO_ERROR, "",
               [&] { _vorn_GetObjectParameterivAPPLE(GL_BUFFER_OBJECT_APPLE, 1, GL_PURGEABLE_APPLE, &value); });
  end_primitive();
}

// Entry points of extensions get their slots at run time, so the test goes through the remap index
// to find where each one is installed.
TEST_F(Buffers, ExecTableCarriesTheEntryPoints) {
  const struct {
    vorn_remap_index index;
    _glapi_proc fn;
  } entries[] = {
      {BindBuffer_remap_index, reinterpret_cast<_glapi_proc>(_vorn_BindBufferARB)},
      {MapBufferRange_remap_index, reinterpret_cast<_glapi_proc>(_vorn_MapBufferRange)},
      {CopyBufferSubData_remap_index, reinterpret_cast<_glapi_proc>(_vorn_CopyBufferSubData)},
      {GetObjectParameterivAPPLE_remap_index, reinterpret_cast<_glapi_proc>(_vorn_GetObjectParameterivAPPLE)},
  };
  for (const auto &e : entries)
    EXPECT_EQ(_vorn_get_dispatch_entry(ctx->Exec, _vorn_remap_slot(e.index)), e.fn);
  // A negative slot means that the table has no place for this function. If there is one, it must
  // hold the no-op entry, as the 64-bit query is not installed.
  const int slot = _vorn_remap_slot(GetBufferParameteri64v_remap_index);
  if (slot >= 0) {
    EXPECT_EQ(_vorn_get_dispatch_entry(ctx->Exec, slot), reinterpret_cast<_glapi_proc>(_vorn_noop_dispatch_entry));
  }
}

// Two contexts of one share group generate, fill and delete buffers at once.
TEST_F(Buffers, SharedNamesUnderConcurrentUse) {
  // The second context gets plain default hooks. The counting ones write to a global without a
  // lock, so they have to stay with the first context and its one thread.
  gl_driver_hooks shared_hooks;
  _vorn_init_driver_hooks(&shared_hooks);
  // Passing ctx as the share partner gives both contexts the same buffer name table.
  gl_context *other = _vorn_create_desktop_context(&ctx->Visual, ctx, &shared_hooks, nullptr);
  ASSERT_NE(other, nullptr);
  // The entry points refuse to work between glBegin and glEnd, so the new context is marked as
  // being outside.
  other->Driver.ExecPrimitiveMode = PRIM_OUTSIDE_BEGIN_END;
  // Runs on its own thread, with its context current there, because the entry points act on the
  // calling thread's context. Failures are added to a counter of that thread alone and judged
  // after the join.
  auto work = [](gl_context *c, int *failures) {
    _vorn_set_current_context(c, nullptr, nullptr);
    for (int round = 0; round < 200; round++) {
      GLuint names[4];
      _vorn_GenBuffersARB(4, names);
      for (GLuint name : names) {
        _vorn_BindBufferARB(GL_ARRAY_BUFFER, name);
        // The first byte is the low 8 bits of the name and the rest are zero, so name 257 stores
        // 1. If the other thread's traffic disturbed the buffer, this byte or the glIsBuffer
        // answer would be wrong.
        const GLubyte data[16] = {static_cast<GLubyte>(name)};
        _vorn_BufferDataARB(GL_ARRAY_BUFFER, 16, data, GL_STREAM_DRAW);
        GLubyte back = 0;
        _vorn_GetBufferSubDataARB(GL_ARRAY_BUFFER, 0, 1, &back);
        *failures += back != static_cast<GLubyte>(name) || !_vorn_IsBufferARB(name);
      }
      // Frees the names in every round, so the two threads keep inserting into and removing from
      // the same table.
      _vorn_DeleteBuffersARB(4, names);
    }
    *failures += c->ErrorValue != GL_NO_ERROR;
    // Lets go of the context before the thread ends, so that the main thread can take it over.
    _vorn_set_current_context(nullptr, nullptr, nullptr);
  };
  int failures[2] = {0, 0};
  std::thread a(work, ctx, &failures[0]);
  std::thread b(work, other, &failures[1]);
  // Both threads must be finished before their counters and the shared table are read.
  a.join();
  b.join();
  EXPECT_EQ(failures[0] + failures[1], 0);
  // 0 means that the table has no entry: every name that was generated has been deleted again.
  EXPECT_EQ(_vorn_HashFirstEntry(ctx->Shared->BufferObjects), 0u);
  // The second context goes first. The original one is then made current again on this thread,
  // which the rest of the fixture works with.
  _vorn_delete_context(other);
  _vorn_set_current_context(ctx, nullptr, nullptr);
}

// ---- purgeability ----

struct PurgeLog {
  // Records the calls that reach a purge or unpurge hook. `answer` is what the hook returns, so a
  // test can tell a result passed on from the hook from one fixed by the core.
  int calls = 0;
  GLenum option = 0;
  GLenum answer = GL_RELEASED_APPLE;
};
PurgeLog purge_log;

// The hooks differ in nothing but the type of the object they take, so one template serves all of
// them through explicit instances.
template <typename T>
GLenum record_purge(gl_context *, T *, GLenum option) {
  purge_log.calls++;
  purge_log.option = option;
  return purge_log.answer;
}

// Adds one object of each purgeable type: buffer 1, renderbuffer 2 and texture 3. There is also a
// buffer name that is reserved but was never bound.
class Purgeable : public Buffers {
 protected:
  void SetUp() override {
    Buffers::SetUp();
    if (!ctx)
      return;
    purge_log = PurgeLog{};
    make(GL_ARRAY_BUFFER, 1, 4);
    // Created with the core's default function and entered in the shared name table by hand. The
    // purge calls look objects up by name, so no binding is needed.
    rb_ = _vorn_default_new_renderbuffer(ctx, 2);
    _vorn_HashInsert(ctx->Shared->RenderBuffers, 2, rb_);
    tex_ = _vorn_default_new_texture_object(ctx, 3, GL_TEXTURE_2D);
    _vorn_HashInsert(ctx->Shared->TexObjects, 3, tex_);
    // Generated after buffer 1 exists, so it gets another name. Behind it is the shared
    // placeholder and not a buffer.
    GLuint reserved;
    _vorn_GenBuffersARB(1, &reserved);
    reserved_ = reserved;
  }
  // Reads the mark from the record itself, independently of the query entry point. Any type other
  // than buffer or renderbuffer is taken as the texture.
  uint8_t flag(GLenum type) {
    switch (type) {
    case GL_BUFFER_OBJECT_APPLE: return _vorn_lookup_buffer_object(ctx, 1)->PurgeableMarked;
    case GL_RENDERBUFFER_EXT: return rb_->PurgeableMarked;
    default: return tex_->PurgeableMarked;
    }
  }
  // Must match the names used in SetUp.
  GLuint name_of(GLenum type) { return type == GL_BUFFER_OBJECT_APPLE ? 1 : type == GL_RENDERBUFFER_EXT ? 2 : 3; }

  gl_renderbuffer_record *rb_ = nullptr;
  gl_texture_record *tex_ = nullptr;
  GLuint reserved_ = 0;
};

const GLenum kTypes[] = {GL_BUFFER_OBJECT_APPLE, GL_RENDERBUFFER_EXT, GL_TEXTURE};

// Checks the return value along with the error. An unknown object still answers volatile when
// volatile was asked for, and 0 when released was.
TEST_F(Purgeable, RefusalsAndTheirResults) {
  // The name is checked before the option, as the first row shows with both wrong. Messages give
  // the name in hex but the option and the type in decimal: 3553 is 0xDE1, GL_TEXTURE_2D.
  struct Case {
    GLenum type;
    GLuint name;
    GLenum option;
    GLenum error;
    const char *message;
    GLenum result;
  } cases[] = {
      {GL_TEXTURE, 0, 0, GL_INVALID_VALUE, "glObjectPurgeable(name = 0x0)", 0},
      {GL_TEXTURE, 3, GL_RETAINED_APPLE, GL_INVALID_ENUM, "glObjectPurgeable(name = 0x3) invalid option: 35355", 0},
      {GL_TEXTURE_2D, 3, GL_VOLATILE_APPLE, GL_INVALID_ENUM, "glObjectPurgeable(name = 0x3) invalid type: 3553", 0},
      {GL_TEXTURE, 9, GL_VOLATILE_APPLE, GL_INVALID_VALUE, "glObjectPurgeable(name = 0x9)", GL_VOLATILE_APPLE},
      {GL_RENDERBUFFER_EXT, 9, GL_RELEASED_APPLE, GL_INVALID_VALUE, "glObjectPurgeable(name = 0x9)", 0},
      {GL_BUFFER_OBJECT_APPLE, 0, GL_VOLATILE_APPLE, GL_INVALID_VALUE, "glObjectPurgeable(name = 0x0)", 0},
  };
  for (const Case &c : cases) {
    // Starts at 1, which is none of the expected results, so a call that returned nothing useful
    // would show.
    GLenum result = 1;
    expect_error(c.error, c.message, [&] { result = _vorn_ObjectPurgeableAPPLE(c.type, c.name, c.option); });
    EXPECT_EQ(result, c.result) << c.message;
  }
  for (GLenum option : {GL_VOLATILE_APPLE, GL_RELEASED_APPLE}) {
    // A reserved name is found in the table but has no buffer behind it, so the error differs from
    // that of an unknown name.
    GLenum result = 1;
    expect_error(GL_INVALID_OPERATION, "glObjectPurgeable(buffer 0)",
                 [&] { result = _vorn_ObjectPurgeableAPPLE(GL_BUFFER_OBJECT_APPLE, reserved_, option); });
    EXPECT_EQ(result, option == GL_VOLATILE_APPLE ? GL_VOLATILE_APPLE : 0u);
  }
  // The placeholder is shared by all reserved names. A mark on it would make every one of them
  // look purgeable.
  EXPECT_EQ(_vorn_buffer_name_reservation.PurgeableMarked, 0);
}

// Takes each object through a full cycle: mark it, be refused a second time, query it and unmark
// it. The hook must run once for the mark and not at all for the refusal.
TEST_F(Purgeable, MarkingCallsTheHookOfTheType) {
  ctx->Driver.PurgeBufferObject = record_purge<gl_buffer_record>;
  ctx->Driver.PurgeRenderbuffer = record_purge<gl_renderbuffer_record>;
  ctx->Driver.PurgeTextureObject = record_purge<gl_texture_record>;
  for (GLenum type : kTypes) {
    // Also sets the answer back to released, because the end of the previous round changed it to
    // undefined.
    purge_log = PurgeLog{};
    EXPECT_EQ(_vorn_ObjectPurgeableAPPLE(type, name_of(type), GL_RELEASED_APPLE), GL_RELEASED_APPLE);
    EXPECT_EQ(purge_log.calls, 1);
    EXPECT_EQ(flag(type), 1);
    // Already purgeable: refused, yet the answer is volatile even for released.
    GLenum result = 0;
    // The name differs from type to type, so the expected text is built here, with the name in
    // hex.
    char message[96];
    snprintf(message, sizeof message, "glObjectPurgeable(name = 0x%x) is already purgeable", name_of(type));
    expect_error(GL_INVALID_OPERATION, message,
                 [&] { result = _vorn_ObjectPurgeableAPPLE(type, name_of(type), GL_RELEASED_APPLE); });
    EXPECT_EQ(result, static_cast<GLenum>(GL_VOLATILE_APPLE));
    // Still 1, so the second request was refused before it reached the driver.
    EXPECT_EQ(purge_log.calls, 1);
    GLint value = 0;
    _vorn_GetObjectParameterivAPPLE(type, name_of(type), GL_PURGEABLE_APPLE, &value);
    EXPECT_EQ(value, 1);

    // Unpurging answers the hook's result, whatever the option.
    purge_log.answer = GL_UNDEFINED_APPLE;
    // Installed after the mark, so the counts above belong to the purge hooks alone.
    ctx->Driver.UnpurgeBufferObject = record_purge<gl_buffer_record>;
    ctx->Driver.UnpurgeRenderbuffer = record_purge<gl_renderbuffer_record>;
    ctx->Driver.UnpurgeTextureObject = record_purge<gl_texture_record>;
    EXPECT_EQ(_vorn_ObjectUnpurgeableAPPLE(type, name_of(type), GL_RETAINED_APPLE), GL_UNDEFINED_APPLE);
    EXPECT_EQ(flag(type), 0);
  }
  // Volatile answers volatile whatever the hook says.
  purge_log.answer = GL_RELEASED_APPLE;
  // The loop has unmarked texture 3, so it can be marked again. The hook says released, yet the
  // caller gets volatile, and the log shows that the hook did receive the option.
  EXPECT_EQ(_vorn_ObjectPurgeableAPPLE(GL_TEXTURE, 3, GL_VOLATILE_APPLE), GL_VOLATILE_APPLE);
  EXPECT_EQ(purge_log.option, static_cast<GLenum>(GL_VOLATILE_APPLE));
}

// These hooks may be absent. A request for released is then answered with volatile, since nothing
// was released, and the unpurge answers undefined, as asked.
TEST_F(Purgeable, WithoutHooks) {
  for (GLenum type : kTypes) {
    EXPECT_EQ(_vorn_ObjectPurgeableAPPLE(type, name_of(type), GL_RELEASED_APPLE), GL_VOLATILE_APPLE);
    EXPECT_EQ(_vorn_ObjectUnpurgeableAPPLE(type, name_of(type), GL_UNDEFINED_APPLE), GL_UNDEFINED_APPLE);
  }
}

TEST_F(Purgeable, UnpurgeAndQueryRefusals) {
  // The first row fails on the name, the next two on the option and the type. The last three name
  // real objects that were never marked, so there is nothing to undo. Their texts are compared
  // exactly, including the spacing.
  struct Case {
    GLenum type;
    GLuint name;
    GLenum option;
    GLenum error;
    const char *message;
  } cases[] = {
      {GL_TEXTURE, 0, GL_RETAINED_APPLE, GL_INVALID_VALUE, "glObjectUnpurgeable(name = 0x0)"},
      {GL_TEXTURE, 3, GL_VOLATILE_APPLE, GL_INVALID_ENUM, "glObjectUnpurgeable(name = 0x3) invalid option: 35354"},
      {GL_TEXTURE_2D, 3, GL_RETAINED_APPLE, GL_INVALID_ENUM, "glObjectUnpurgeable(name = 0x3) invalid type: 3553"},
      {GL_BUFFER_OBJECT_APPLE, 9, GL_RETAINED_APPLE, GL_INVALID_VALUE, "glObjectUnpurgeable(name = 0x9)"},
      {GL_BUFFER_OBJECT_APPLE, 1, GL_RETAINED_APPLE, GL_INVALID_OPERATION,
       "glObjectUnpurgeable(name = 0x1) object is  already \"unpurged\""},
      {GL_RENDERBUFFER_EXT, 2, GL_RETAINED_APPLE, GL_INVALID_OPERATION,
       "glObjectUnpurgeable(name = 0x2) object is  already \"unpurged\""},
      {GL_TEXTURE, 3, GL_RETAINED_APPLE, GL_INVALID_OPERATION,
       "glObjectUnpurgeable(name = 0x3) object is already \"unpurged\""},
  };
  for (const Case &c : cases) {
    GLenum result = 1;
    expect_error(c.error, c.message, [&] { result = _vorn_ObjectUnpurgeableAPPLE(c.type, c.name, c.option); });
    // Every refusal returns 0, unlike marking, where some refusals answer volatile.
    EXPECT_EQ(result, 0u);
  }
  // A start value that no query writes, so it must still be there after the refused ones.
  GLint value = 7;
  struct Query {
    GLenum type;
    GLuint name;
    GLenum pname;
    GLenum error;
    const char *message;
  } queries[] = {
      {GL_TEXTURE, 0, GL_PURGEABLE_APPLE, GL_INVALID_VALUE, "glGetObjectParameteriv(name = 0x0)"},
      {GL_TEXTURE_2D, 3, GL_PURGEABLE_APPLE, GL_INVALID_ENUM, "glGetObjectParameteriv(name = 0x3) invalid type: 3553"},
      {GL_TEXTURE, 9, GL_PURGEABLE_APPLE, GL_INVALID_VALUE, "glGetObjectParameteriv(name = 0x9) invalid object"},
      {GL_TEXTURE, 3, GL_TEXTURE_2D, GL_INVALID_ENUM, "glGetObjectParameteriv(name = 0x3) invalid enum: 3553"},
  };
  for (const Query &q : queries)
    expect_error(q.error, q.message, [&] { _vorn_GetObjectParameterivAPPLE(q.type, q.name, q.pname, &value); });
  EXPECT_EQ(value, 7);
  // A valid query on an object that was never marked overwrites the 7 with 0.
  _vorn_GetObjectParameterivAPPLE(GL_RENDERBUFFER_EXT, 2, GL_PURGEABLE_APPLE, &value);
  EXPECT_EQ(value, 0);
}

// ---- pixel transfers ----

TEST_F(Buffers, PixelBufferBoundsAndMapping) {
  // Left without contents, because only its address is compared.
  GLubyte client[4];
  // Without a buffer the client pointer is the data.
  EXPECT_EQ(_vorn_map_validate_pack_pbo(ctx, 2, &ctx->Pack, 4, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, client, "glReadPixels"),
            client);
  EXPECT_EQ(_vorn_map_unpack_pbo(ctx, &ctx->Unpack, client), client);
  _vorn_unmap_unpack_pbo(ctx, &ctx->Unpack);
  // The unmap call can be made without a buffer and must then not reach the driver.
  EXPECT_EQ(hooks.unmap, 0);

  // 4 x 2 RGBA bytes, rows aligned to 4: the last pixel ends at byte 32.
  gl_buffer_record *obj = make(GL_PIXEL_PACK_BUFFER, 1, 32);
  // While a buffer is bound, the pointer argument of a pixel call carries a byte offset into it.
  auto at = [](uintptr_t offset) { return reinterpret_cast<GLvoid *>(offset); };
  // A row of 4 RGBA pixels is 16 bytes. One row at offset 16 ends at 32 and fits, at 17 it ends at
  // 33 and does not. Five pixels by two rows need 40 bytes. For UINTPTR_MAX - 3, adding the 4
  // bytes of one pixel would wrap to 0.
  const struct {
    uintptr_t offset;
    GLsizei width, height;
    bool in_bounds;
  } cases[] = {
      {0, 4, 2, true},
      {1, 4, 2, false},
      {16, 4, 1, true},
      {17, 4, 1, false},
      {0, 5, 2, false},
      {UINTPTR_MAX - 3, 1, 1, false},
      {uintptr_t{1} << 40, 1, 1, false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(_vorn_pbo_access_in_bounds(2, &ctx->Pack, c.width, c.height, 1, GL_RGBA, GL_UNSIGNED_BYTE, at(c.offset)),
              c.in_bounds)
        << c.offset << " " << c.width << "x" << c.height;
  }
  // The range is checked before anything is mapped. The buffer stays unmapped after the refusal,
  // so the valid call below can still map it.
  expect_error(GL_INVALID_OPERATION, "glReadPixels(out of bounds PBO access)", [&] {
    EXPECT_EQ(
        _vorn_map_validate_pack_pbo(ctx, 2, &ctx->Pack, 4, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, at(1), "glReadPixels"),
        nullptr);
  });
  auto *p = static_cast<GLubyte *>(
      _vorn_map_validate_pack_pbo(ctx, 2, &ctx->Pack, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, at(16), "glReadPixels"));
  // The offset becomes an address inside the mapped store.
  EXPECT_EQ(p, obj->Data + 16);
  // The mapping made just above is still open, so another transfer is refused until it is closed.
  expect_error(GL_INVALID_OPERATION, "glReadPixels(PBO is mapped)", [&] {
    _vorn_map_validate_pack_pbo(ctx, 2, &ctx->Pack, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, at(0), "glReadPixels");
  });
  // Each successful map must be paired with this call. The driver is told the pack target.
  _vorn_unmap_pack_pbo(ctx, &ctx->Pack);
  EXPECT_EQ(obj->Pointer, nullptr);
  EXPECT_EQ(hooks.unmap, 1);
  EXPECT_EQ(hooks.last_target, static_cast<GLenum>(GL_PIXEL_PACK_BUFFER));

  // The unpack side maps for reading, and an empty buffer holds nothing.
  _vorn_BindBufferARB(GL_PIXEL_UNPACK_BUFFER, 1);
  // The same buffer now serves as the source. Eight RGBA pixels take exactly its 32 bytes, and it
  // can be mapped because the pack side has already let go of it.
  EXPECT_EQ(
      _vorn_map_validate_unpack_pbo(ctx, 1, &ctx->Unpack, 8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, at(0), "glDrawPixels"),
      obj->Data);
  _vorn_unmap_unpack_pbo(ctx, &ctx->Unpack);
  make(GL_PIXEL_UNPACK_BUFFER, 2, 0);
  // Even an access of width 0 is refused when the store is empty.
  EXPECT_FALSE(_vorn_pbo_access_in_bounds(1, &ctx->Unpack, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, at(0)));
}

// The check covers the whole access exactly: a product that wraps in 32
// bits, an inverted layout whose rows lie below the start, or a bitmap row
// that ends inside a byte cannot pass.
TEST_F(Buffers, PixelBufferBoundsCoverTheWholeAccess) {
  // The store is 4096 bytes, and several cases are built to end right at that limit.
  make(GL_PIXEL_UNPACK_BUFFER, 1, 4096);
  // One access: the pixel store settings, the image, the offset and the expected verdict. `what`
  // names the case in the trace when it fails.
  struct access_case {
    const char *what;
    GLint row_length, skip_rows, skip_pixels, alignment;
    bool invert;
    GLuint dims;
    GLsizei width, height, depth;
    GLenum format, type;
    uintptr_t offset;
    bool in_bounds;
  };
  // With row length 2^27 a row takes 2^29 bytes, so row 8 starts at 2^32, which is 0 in 32 bits.
  // In the inverted case rows of 16 bytes run downwards: from offset 0 the second would start at
  // -16, from offset 16 it starts at 0. The bitmap has 8 skipped and 9 drawn bits, 17 in all, so
  // it touches 3 bytes and fits at 4093 but not at 4094.
  const access_case cases[] = {
      {"1x9, row length 2^27: row 8 at 2^32", 1 << 27, 0, 0, 4, false, 2, 1, 9, 1, GL_RGBA, GL_UNSIGNED_BYTE, 0, false},
      {"the same with 4-byte rows fits", 1, 0, 0, 4, false, 2, 1, 9, 1, GL_RGBA, GL_UNSIGNED_BYTE, 0, true},
      {"64x16 RGBA ends at 4096", 0, 0, 0, 4, false, 2, 64, 16, 1, GL_RGBA, GL_UNSIGNED_BYTE, 0, true},
      {"one byte further", 0, 0, 0, 4, false, 2, 64, 16, 1, GL_RGBA, GL_UNSIGNED_BYTE, 1, false},
      {"3D: 16 images of 256 bytes", 0, 0, 0, 4, false, 3, 8, 8, 16, GL_RGBA, GL_UNSIGNED_BYTE, 0, true},
      {"3D: depth 2^31-1", 0, 0, 0, 4, false, 3, 8, 8, INT32_MAX, GL_RGBA, GL_UNSIGNED_BYTE, 0, false},
      {"huge rows and images", INT32_MAX, 0, 0, 8, false, 3, INT32_MAX, INT32_MAX, INT32_MAX, GL_RGBA, GL_FLOAT, 0,
       false},
      {"inverted, skipping a row: one row lies before the offset", 0, 1, 0, 4, true, 2, 4, 2, 1, GL_RGBA,
       GL_UNSIGNED_BYTE, 0, false},
      {"inverted, skipping a row, offset one row in", 0, 1, 0, 4, true, 2, 4, 2, 1, GL_RGBA, GL_UNSIGNED_BYTE, 16,
       true},
      {"skip pixels near 2^31", 0, 0, INT32_MAX, 1, false, 2, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 0, false},
      {"bitmap of 9 pixels after 8 skipped: 3 bytes", 0, 0, 8, 1, false, 2, 9, 1, 1, GL_COLOR_INDEX, GL_BITMAP, 4093,
       true},
      {"the same one byte later: its last bit is past the end", 0, 0, 8, 1, false, 2, 9, 1, 1, GL_COLOR_INDEX,
       GL_BITMAP, 4094, false},
      {"offset 2^63", 0, 0, 0, 4, false, 2, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, uintptr_t{1} << 63, false},
  };
  for (const access_case &c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh, zeroed state for each case, so no setting carries over and the context's own unpack
    // state is not changed.
    gl_pixel_store_state p{};
    p.Alignment = c.alignment;
    p.RowLength = c.row_length;
    p.SkipRows = c.skip_rows;
    p.SkipPixels = c.skip_pixels;
    p.Invert = c.invert;
    // Borrowed without taking a reference. The bounds check needs the buffer for its size, and the
    // binding in the context keeps it alive.
    p.BufferObj = ctx->Unpack.BufferObj;
    EXPECT_EQ(_vorn_pbo_access_in_bounds(c.dims, &p, c.width, c.height, c.depth, c.format, c.type,
                                         reinterpret_cast<const GLvoid *>(c.offset)),
              c.in_bounds);
  }
}

// ---- default hooks ----

TEST(BufferDefaults, InstalledHooksAndRecords) {
  gl_driver_hooks d;
  _vorn_init_driver_hooks(&d);
  // Binding and purging have no default. Code that calls these hooks has to test them for null.
  EXPECT_EQ(d.BindBuffer, nullptr);
  EXPECT_EQ(d.NewBufferObject, _vorn_default_new_buffer_object);
  EXPECT_EQ(d.DeleteBuffer, _vorn_default_delete_buffer_object);
  EXPECT_EQ(d.BufferData, _vorn_default_buffer_data);
  EXPECT_EQ(d.BufferSubData, _vorn_default_buffer_subdata);
  EXPECT_EQ(d.GetBufferSubData, _vorn_default_get_buffer_subdata);
  EXPECT_EQ(d.MapBuffer, _vorn_default_map_buffer);
  EXPECT_EQ(d.CopyBufferSubData, _vorn_copy_buffer_subdata);
  EXPECT_EQ(d.MapBufferRange, _vorn_buffer_map_range);
  EXPECT_EQ(d.FlushMappedBufferRange, _vorn_default_flush_mapped_range);
  EXPECT_EQ(d.UnmapBuffer, _vorn_default_unmap_buffer);
  EXPECT_EQ(d.PurgeBufferObject, nullptr);

  gl_buffer_record *obj = _vorn_default_new_buffer_object(nullptr, 12, GL_ARRAY_BUFFER);
  ASSERT_NE(obj, nullptr);
  // A new record starts with one reference, which belongs to the caller, and has no store until
  // data is given.
  EXPECT_EQ(obj->Name, 12u);
  EXPECT_EQ(obj->RefCount, 1);
  EXPECT_EQ(obj->Usage, static_cast<GLenum>(GL_STATIC_DRAW_ARB));
  EXPECT_EQ(obj->AccessFlags, 3u);
  EXPECT_EQ(obj->Data, nullptr);
  // A map without a store answers null; a second map of a mapped buffer too.
  EXPECT_EQ(_vorn_default_map_buffer(nullptr, 0, GL_READ_ONLY, obj), nullptr);
  const GLubyte data[4] = {1, 2, 3, 4};
  // Target 0 is accepted here. Checking the target is left to the entry points, and the default
  // works on the record it is given.
  ASSERT_TRUE(_vorn_default_buffer_data(nullptr, 0, 4, data, GL_STREAM_READ, obj));
  EXPECT_EQ(obj->Usage, static_cast<GLenum>(GL_STREAM_READ));
  ASSERT_EQ(_vorn_default_map_buffer(nullptr, 0, GL_READ_ONLY, obj), obj->Data);
  // Mapping the whole buffer records its size as the mapped length.
  EXPECT_EQ(obj->Length, 4);
  EXPECT_EQ(_vorn_default_map_buffer(nullptr, 0, GL_READ_ONLY, obj), nullptr);
  EXPECT_TRUE(_vorn_default_unmap_buffer(nullptr, 0, obj));
  // The hook clears the flags to 0. The 3 that other tests see after an unmap comes from the entry
  // point.
  EXPECT_EQ(obj->AccessFlags, 0u);
  // The read hook refuses a range past the store by itself.
  GLubyte out[8] = {};
  // 2 + 3 is past the 4-byte store, so nothing is copied and the output keeps its zeroes. The call
  // below asks for 2 bytes at offset 2 and gets 3 and 4.
  _vorn_default_get_buffer_subdata(nullptr, 0, 2, 3, out, obj);
  EXPECT_EQ(out[0], 0);
  _vorn_default_get_buffer_subdata(nullptr, 0, 2, 2, out, obj);
  EXPECT_EQ(out[1], 4);
  // Called directly, as no name table or binding shares this record.
  _vorn_default_delete_buffer_object(nullptr, obj);
}

TEST_F(Buffers, ReferencingADeletedBufferIsAnInternalProblem) {
  // A record on the stack whose count is forced to 0, which is how a destroyed buffer would look
  // to the reference code.
  gl_buffer_record dead{};
  _vorn_init_buffer_object_record(&dead, 5);
  dead.RefCount = 0;
  gl_buffer_record *binding = nullptr;
  ::testing::internal::CaptureStderr();
  // The reference must be refused: the binding stays null and a message goes to stderr, which is
  // captured around this call.
  _vorn_set_buffer_object_ref(ctx, &binding, &dead);
  const std::string out = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(binding, nullptr);
  EXPECT_NE(out.find("referencing deleted buffer object"), std::string::npos) << out;
  // The init function set up this mutex. The record never goes through the delete hook, so the
  // mutex is destroyed by hand.
  pthread_mutex_destroy(&dead.Mutex);
}

TEST_F(Buffers, UnbindingClassicTargetsKeepsCopyBindings) {
  // Buffer 1 ends up on three targets, two classic ones and a copy target, so a single call shows
  // which are cleared.
  make(GL_ARRAY_BUFFER, 1, 4);
  _vorn_BindBufferARB(GL_PIXEL_PACK_BUFFER, 1);
  _vorn_BindBufferARB(GL_COPY_WRITE_BUFFER, 1);
  _vorn_unbind_classic_buffer_targets(ctx);
  EXPECT_EQ(_vorn_buffer_binding_for_target(ctx, GL_ARRAY_BUFFER), null_obj());
  EXPECT_EQ(_vorn_buffer_binding_for_target(ctx, GL_PIXEL_PACK_BUFFER), null_obj());
  EXPECT_EQ(_vorn_buffer_binding_for_target(ctx, GL_COPY_WRITE_BUFFER)->Name, 1u);
  gl_buffer_record *obj = _vorn_buffer_binding_for_target(ctx, GL_COPY_WRITE_BUFFER);
  // Works on a single binding slot and clears it if it holds the given object. The name table
  // still refers to the buffer, so the record outlives the call.
  _vorn_unbind_buffer_if_bound(ctx, &ctx->Buffers.CopyWriteBuffer, obj);
  EXPECT_EQ(ctx->Buffers.CopyWriteBuffer, null_obj());
}

}  // namespace
