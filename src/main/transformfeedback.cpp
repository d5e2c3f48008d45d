// Transform-feedback objects and their buffer bindings. The default hooks
// capture nothing: this module validates and records the state a driver
// would need. Objects are per context, so their counts need no mutex.
//
// Offsets and sizes are 64-bit from the application; every range check is
// done without wrapping, and messages print the low 32 bits.
#include "main/transformfeedback.h"

#include <pthread.h>

#include <cstdlib>

#include "main/bufferobj.h"
#include "main/context.h"
#include "main/dd.h"
#include "main/dispatch.h"
#include "main/errors.h"
#include "main/hash.h"
#include "util/imports.h"
#include "main/remap.h"
#include "main/shaderapi.h"
#include "main/shaderobj.h"
#include "main/state_entry.h"
#include "program/prog_parameter.h"

namespace {

// The %d in the messages reads an int, so a 64-bit value has to be narrowed before it is passed.
// -4 stays -4, while 0x100000004 prints as 4.
int32_t low32(int64_t v) { return static_cast<int32_t>(static_cast<uint64_t>(v)); }

// Drops *ptr (deleting the object at count 0 through ctx's hook, when there
// is a context) and points it at obj.
void set_ref(gl_context *ctx, gl_xfb_record **ptr, gl_xfb_record *obj) {
  // Rebinding the same object must leave the count alone. Otherwise an object with count 1 would
  // be deleted by the release below and then referenced again.
  if (*ptr == obj)
    return;
  // The slot is cleared after the release, so it holds null, not the old object, if one of the
  // later checks returns early.
  if (gl_xfb_record *old = *ptr) {
    if (--old->RefCount == 0 && ctx)
      ctx->Driver.DeleteTransformFeedback(ctx, old);
    *ptr = nullptr;
  }
  if (!obj)
    return;
  // A count of 0 means the object has already been given up, and raising it again would bring back
  // an object whose storage may be gone. The slot stays null in that case.
  if (obj->RefCount == 0) {
    _vorn_report_internal_problem(ctx, "referencing deleted transform feedback object");
    return;
  }
  obj->RefCount++;
  *ptr = obj;
}

// Name 0 stands for the context's default object, which is never put into the table. Callers that
// accept 0 choose DefaultObject themselves before they get here.
gl_xfb_record *lookup_object(gl_context *ctx, GLuint name) {
  if (name == 0)
    return nullptr;
  return static_cast<gl_xfb_record *>(_vorn_HashLookup(ctx->TransformFeedback.Objects, name));
}

// Callback for _vorn_HashDeleteAll, with the context passed as user data. It deletes without
// looking at RefCount, so any other reference to a table object has to be dropped first, as
// _vorn_free_xfb_state does.
void delete_table_object(uint32_t, void *object, void *user) {
  auto *ctx = static_cast<gl_context *>(user);
  ctx->Driver.DeleteTransformFeedback(ctx, static_cast<gl_xfb_record *>(object));
}

// The steps the three binding entry points share, in their order: target,
// active feedback, index. The active message names glBindBufferRange for all.
bool check_binding(gl_context *ctx, const char *func, GLenum target, GLuint index) {
  if (target != GL_TRANSFORM_FEEDBACK_BUFFER) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "%s(target)", func);
    return false;
  }
  // Bindings are frozen while the current object is active. A paused object still has Active set,
  // so it is refused too.
  if (ctx->TransformFeedback.CurrentObject->Active) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glBindBufferRange(transform feedback active)");
    return false;
  }
  // Two limits apply: the one the context reports, and the length of the arrays in gl_xfb_record.
  // The second keeps the index inside the arrays even if a context reports more than 32.
  if (index >= ctx->Const.MaxTransformFeedbackSeparateAttribs || index >= VORN_MAX_FEEDBACK_BUFFERS) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "%s(index=%d)", func, static_cast<int>(index));
    return false;
  }
  return true;
}

// The buffer of a non-zero name (a generated, never bound name counts) with
// a reference for the caller, or null with GL_INVALID_OPERATION. Look-up
// and reference are one step under the shared mutex, which glDeleteBuffers
// holds while it drops the table's reference.
struct held_buffer {
  // Set by the caller through held_buffer{ctx}. Both the look-up and the destructor use this
  // context.
  gl_context *ctx;
  gl_buffer_record *obj = nullptr;
  // Runs on every return path of the entry points, so an error exit releases the buffer as well.
  // After a successful binding the binding points hold references of their own, and dropping this
  // one does not free the buffer.
  ~held_buffer() { _vorn_set_buffer_object_ref(ctx, &obj, nullptr); }
};

// Needs held.ctx set and held.obj null on entry. On success held owns the reference, and the
// caller may use held.obj for as long as held is in scope.
bool hold_binding_buffer(held_buffer &held, const char *func, GLuint name) {
  gl_context *ctx = held.ctx;
  pthread_mutex_lock(&ctx->Shared->Mutex);
  if (gl_buffer_record *buffer = _vorn_lookup_buffer_object(ctx, name))
    _vorn_set_buffer_object_ref(ctx, &held.obj, buffer);
  // The mutex is released before the error is reported. From here on the reference, not the lock,
  // keeps the buffer alive.
  pthread_mutex_unlock(&ctx->Shared->Mutex);
  if (!held.obj)
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "%s(invalid buffer=%u)", func, name);
  return held.obj != nullptr;
}

// The object whose active and paused flags must match for pause/resume.
gl_xfb_record *current_if(gl_context *ctx, bool paused, const char *message) {
  // paused is the state the object must be in now: false for a pause, true for a resume. Paused is
  // a byte, so it is compared with 0 first to get a proper bool. An inactive object fails in both
  // cases.
  gl_xfb_record *obj = ctx->TransformFeedback.CurrentObject;
  if (!obj->Active || (obj->Paused != 0) != paused) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "%s", message);
    return nullptr;
  }
  return obj;
}

// Leaves the pointer null and the count 0 together, so that a later call finds nothing to free and
// index checks against NumVarying refuse every index.
void free_varying_names(gl_shader_program *program) {
  for (GLuint i = 0; i < program->TransformFeedback.NumVarying; i++)
    free(program->TransformFeedback.VaryingNames[i]);
  free(program->TransformFeedback.VaryingNames);
  program->TransformFeedback.VaryingNames = nullptr;
  program->TransformFeedback.NumVarying = 0;
}

}  // namespace

// ---- life cycle and hooks ----

void _vorn_init_xfb_state(gl_context *ctx) {
  // Needs the driver hooks installed and Shared->NullBufferObj created, since both are used here.
  // The state has to be zeroed beforehand, because set_ref releases whatever the CurrentObject
  // slot already holds.
  gl_xfb_state &xfb = ctx->TransformFeedback;
  xfb.DefaultObject = ctx->Driver.NewTransformFeedback(ctx, 0);
  if (!xfb.DefaultObject) {
    // Every entry point assumes a current object: without one the context
    // cannot be used, and creation reports the problem.
    _vorn_report_internal_problem(ctx, "out of memory creating the default transform feedback object");
  } else {
    // The default object now has count 2: one from its creation, owned by the DefaultObject slot,
    // and one for being current. Binding another object takes it back to 1, so it is not deleted
    // while unbound.
    set_ref(ctx, &xfb.CurrentObject, xfb.DefaultObject);
  }
  xfb.Objects = _vorn_CreateHashTable();
  // The generic binding point starts with the shared null buffer object and not with a null
  // pointer.
  _vorn_set_buffer_object_ref(ctx, &xfb.CurrentBuffer, ctx->Shared->NullBufferObj);
}

// Undoes _vorn_init_xfb_state. The slots are nulled as they are released, so nothing in the
// context points at a freed object.
void _vorn_free_xfb_state(gl_context *ctx) {
  gl_xfb_state &xfb = ctx->TransformFeedback;
  _vorn_set_buffer_object_ref(ctx, &xfb.CurrentBuffer, nullptr);
  // The current reference first: a deleted but still current object is in
  // neither the table nor the default slot.
  gl_xfb_record *current = xfb.CurrentObject;
  // A current object that is also in the table or the default slot drops from 2 to 1 here and is
  // deleted by its owner below. One whose name was already deleted drops from 1 to 0 and is
  // deleted at once. Doing this after the table is emptied would read the count of a freed object.
  xfb.CurrentObject = nullptr;
  if (current && --current->RefCount == 0)
    ctx->Driver.DeleteTransformFeedback(ctx, current);
  if (xfb.Objects) {
    // The table itself does not own its entries, so the objects are deleted first and the empty
    // table after them.
    _vorn_HashDeleteAll(xfb.Objects, delete_table_object, ctx);
    _vorn_DeleteHashTable(xfb.Objects);
    xfb.Objects = nullptr;
  }
  // Deleted directly and not through its count, as the only reference left at this point is that
  // of the slot.
  if (xfb.DefaultObject)
    ctx->Driver.DeleteTransformFeedback(ctx, xfb.DefaultObject);
  xfb.DefaultObject = nullptr;
}

// Has to run before _vorn_init_xfb_state, which already calls NewTransformFeedback. A driver can
// replace single hooks afterwards. One that replaces the creation hook must still return objects
// with a RefCount of 1, as set_ref refuses a count of 0.
void _vorn_install_xfb_hooks(gl_driver_hooks *driver) {
  driver->NewTransformFeedback = _vorn_default_new_xfb_object;
  driver->DeleteTransformFeedback = _vorn_default_delete_xfb_object;
  driver->BeginTransformFeedback = _vorn_default_xfb_begin;
  driver->EndTransformFeedback = _vorn_default_xfb_end;
  driver->PauseTransformFeedback = _vorn_default_xfb_pause;
  driver->ResumeTransformFeedback = _vorn_default_xfb_resume;
  driver->DrawTransformFeedback = _vorn_default_xfb_draw;
}

void _vorn_install_xfb_entry_points(gl_dispatch_table *table) {
  // Pairs each entry point with its remap index. The functions have different signatures, so they
  // are stored as plain void functions, the type handed to _vorn_set_dispatch.
  const struct {
    vorn_remap_index index;
    void (*entry)();
  } entries[] = {
      {BeginTransformFeedbackEXT_remap_index, reinterpret_cast<void (*)()>(_vorn_BeginTransformFeedback)},
      {EndTransformFeedbackEXT_remap_index, reinterpret_cast<void (*)()>(_vorn_EndTransformFeedback)},
      {BindBufferRangeEXT_remap_index, reinterpret_cast<void (*)()>(_vorn_BindBufferRange)},
      {BindBufferBaseEXT_remap_index, reinterpret_cast<void (*)()>(_vorn_BindBufferBase)},
      {BindBufferOffsetEXT_remap_index, reinterpret_cast<void (*)()>(_vorn_BindBufferOffsetEXT)},
      {TransformFeedbackVaryingsEXT_remap_index, reinterpret_cast<void (*)()>(_vorn_TransformFeedbackVaryings)},
      {GetTransformFeedbackVaryingEXT_remap_index, reinterpret_cast<void (*)()>(_vorn_GetTransformFeedbackVarying)},
  };
  for (const auto &e : entries) {
    const int32_t slot = _vorn_remap_slot(e.index);
    // A negative slot means the function has no place in the dispatch table, and writing it would
    // land outside the table.
    if (slot >= 0)
      _vorn_set_dispatch(table, slot, e.entry);
  }
}

// calloc leaves the object inactive, not paused and with null buffer pointers, which the reference
// helper can treat as empty slots. The count of 1 belongs to whoever stores the object: the hash
// table or the DefaultObject slot. Returns null when memory runs out.
gl_xfb_record *_vorn_default_new_xfb_object(gl_context *, GLuint name) {
  auto *obj = static_cast<gl_xfb_record *>(calloc(1, sizeof(gl_xfb_record)));
  if (obj) {
    obj->Name = name;
    obj->RefCount = 1;
  }
  return obj;
}

void _vorn_default_delete_xfb_object(gl_context *ctx, gl_xfb_record *obj) {
  // The array elements are taken by reference so that the helper clears the slots themselves.
  // Without this loop, freeing the object would leave the buffers with counts that nobody drops.
  for (gl_buffer_record *&buffer : obj->Buffers)
    _vorn_set_buffer_object_ref(ctx, &buffer, nullptr);
  free(obj);
}

void _vorn_default_xfb_begin(gl_context *, GLenum, gl_xfb_record *) {}
void _vorn_default_xfb_end(gl_context *, gl_xfb_record *) {}
void _vorn_default_xfb_pause(gl_context *, gl_xfb_record *) {}
void _vorn_default_xfb_resume(gl_context *, gl_xfb_record *) {}
void _vorn_default_xfb_draw(gl_context *, GLenum, gl_xfb_record *) {}

// For callers without a context at hand: the deletion hook is taken from the current context.
void _vorn_set_xfb_object_ref(gl_xfb_record **ptr, gl_xfb_record *obj) {
  set_ref(_vorn_get_current_context(), ptr, obj);
}

// The common last step of the three binding entry points, which have checked everything before. It
// checks nothing itself: index must be below VORN_MAX_FEEDBACK_BUFFERS, buffer must not be null
// because its name is read, and the caller must hold a reference to it during the call.
void _vorn_bind_xfb_buffer_range(gl_context *ctx, GLuint index, gl_buffer_record *buffer, GLintptr offset,
                                 GLsizeiptr size) {
  gl_xfb_record *obj = ctx->TransformFeedback.CurrentObject;
  // The buffer gets two references, one for the generic binding point and one for the indexed
  // slot. Binding a different index later replaces the first but leaves this slot alone.
  _vorn_set_buffer_object_ref(ctx, &ctx->TransformFeedback.CurrentBuffer, buffer);
  _vorn_set_buffer_object_ref(ctx, &obj->Buffers[index], buffer);
  obj->BufferNames[index] = buffer->Name;
  obj->Offset[index] = offset;
  obj->Size[index] = size;
}

// Reduces the primitive of a draw call to the three modes feedback can be started with. GL_LINES,
// GL_LINE_LOOP and GL_LINE_STRIP have the values 1 to 3 and count as lines; everything above, such
// as GL_TRIANGLE_FAN or GL_QUADS, counts as triangles. A line strip therefore matches feedback
// begun with GL_LINES. Without an active object every primitive matches.
bool _vorn_xfb_primitive_mode_matches(gl_context *ctx, GLenum primitive) {
  const gl_xfb_record *obj = ctx->TransformFeedback.CurrentObject;
  if (!obj || !obj->Active)
    return true;
  const GLenum mode = primitive == GL_POINTS ? GL_POINTS : primitive <= GL_LINE_STRIP ? GL_LINES : GL_TRIANGLES;
  return ctx->TransformFeedback.Mode == mode;
}

// ---- begin and end ----

void _vorn_BeginTransformFeedback(GLenum mode) {
  gl_context *ctx = _vorn_get_current_context();
  gl_xfb_record *obj = ctx->TransformFeedback.CurrentObject;
  if (mode != GL_POINTS && mode != GL_LINES && mode != GL_TRIANGLES) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glBeginTransformFeedback(mode)");
    return;
  }
  if (obj->Active) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glBeginTransformFeedback(already active)");
    return;
  }
  // The state is set before the hook runs, so a driver sees the object as active already. The mode
  // is kept in the context, not in the object, and _vorn_xfb_primitive_mode_matches compares draws
  // with it.
  obj->Active = 1;
  ctx->TransformFeedback.Mode = mode;
  ctx->Driver.BeginTransformFeedback(ctx, mode, obj);
}

void _vorn_EndTransformFeedback(void) {
  gl_context *ctx = _vorn_get_current_context();
  gl_xfb_record *obj = ctx->TransformFeedback.CurrentObject;
  // A paused object is still active, so feedback can be ended without resuming it first.
  if (!obj->Active) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glEndTransformFeedback(not active)");
    return;
  }
  obj->Active = 0;
  ctx->Driver.EndTransformFeedback(ctx, obj);
}

// ---- buffer bindings ----

void _vorn_BindBufferRange(GLenum target, GLuint index, GLuint buffer, GLintptr offset, GLsizeiptr size) {
  gl_context *ctx = _vorn_get_current_context();
  if (!check_binding(ctx, "glBindBufferRange", target, index))
    return;
  // The low two bits of a multiple of 4 are zero: 12 passes, 10 is refused. Zero and negative
  // sizes fail the first test.
  if (size < 1 || (size & 3) != 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glBindBufferRange(size%d)", low32(size));
    return;
  }
  // A negative offset would bind memory before the buffer.
  if (offset < 0 || (offset & 3) != 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glBindBufferRange(offset=%d)", low32(offset));
    return;
  }
  held_buffer held{ctx};
  if (!hold_binding_buffer(held, "glBindBufferRange", buffer))
    return;
  gl_buffer_record *obj = held.obj;
  // Written as a subtraction because offset + size could overflow 64 bits. The first test ensures
  // that Size - offset is not negative. For a 16-byte buffer, offset 12 and size 8, 8 is greater
  // than 4 and the range is refused.
  if (offset > obj->Size || size > obj->Size - offset) {
    // The sum is needed only for the message. It is formed unsigned, where wrapping is defined,
    // since signed overflow is not.
    const uint64_t end = static_cast<uint64_t>(offset) + static_cast<uint64_t>(size);
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glBindBufferRange(offset + size %d > buffer size %d)",
                          low32(static_cast<int64_t>(end)), low32(obj->Size));
    return;
  }
  _vorn_bind_xfb_buffer_range(ctx, index, obj, offset, size);
}

void _vorn_BindBufferBase(GLenum target, GLuint index, GLuint buffer) {
  gl_context *ctx = _vorn_get_current_context();
  if (!check_binding(ctx, "glBindBufferBase", target, index))
    return;
  held_buffer held{ctx};
  if (!hold_binding_buffer(held, "glBindBufferBase", buffer))
    return;
  gl_buffer_record *obj = held.obj;
  // Binds the whole buffer, with the size rounded down to a multiple of 4 to meet the rule
  // glBindBufferRange enforces with an error: a 10-byte buffer is bound with 8 bytes. A buffer of
  // fewer than 4 bytes gets size 0.
  _vorn_bind_xfb_buffer_range(ctx, index, obj, 0, obj->Size & ~int64_t{3});
}

void _vorn_BindBufferOffsetEXT(GLenum target, GLuint index, GLuint buffer, GLintptr offset) {
  gl_context *ctx = _vorn_get_current_context();
  if (!check_binding(ctx, "glBindBufferOffsetEXT", target, index))
    return;
  held_buffer held{ctx};
  if (!hold_binding_buffer(held, "glBindBufferOffsetEXT", buffer))
    return;
  gl_buffer_record *obj = held.obj;
  // Outside the buffer the remaining size would be negative.
  if (offset < 0 || offset > obj->Size) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glBindBufferOffsetEXT(offset=%d)", low32(offset));
    return;
  }
  // The rest of the buffer is rounded down like in glBindBufferBase: size 10 and offset 4 leave 6
  // bytes, of which 4 are bound. An offset equal to the buffer's size is accepted and records size
  // 0.
  _vorn_bind_xfb_buffer_range(ctx, index, obj, offset, (obj->Size - offset) & ~int64_t{3});
}

// ---- varyings ----

void _vorn_TransformFeedbackVaryings(GLuint program, GLsizei count, const char *const *varyings, GLenum buffer_mode) {
  gl_context *ctx = _vorn_get_current_context();
  if (buffer_mode != GL_INTERLEAVED_ATTRIBS && buffer_mode != GL_SEPARATE_ATTRIBS) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glTransformFeedbackVaryings(bufferMode)");
    return;
  }
  // The sign is tested first, because a negative count cast to unsigned would only be caught by
  // chance of the limit's value.
  if (count < 0 || static_cast<GLuint>(count) > ctx->Const.MaxTransformFeedbackSeparateAttribs) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glTransformFeedbackVaryings(count=%d)", count);
    return;
  }
  gl_shader_program *prog = _vorn_lookup_shader_program(ctx, program);
  if (!prog) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glTransformFeedbackVaryings(program=%u)", program);
    return;
  }
  // Names are read before anything is released: a missing one is refused.
  for (GLsizei i = 0; i < count; i++) {
    if (!varyings || !varyings[i]) {
      _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glTransformFeedbackVaryings(varyings=NULL)");
      return;
    }
  }
  // From here the old names are gone, whatever happens next. All checks on the arguments therefore
  // stand above, so that a refused call leaves the program's earlier varyings as they were.
  free_varying_names(prog);
  // At least one element is requested, since calloc may return null for zero elements and count 0
  // would then look like a lack of memory. The zeroed entries also let the failure path free the
  // whole array, because free ignores null.
  auto **names = static_cast<char **>(calloc(count > 0 ? static_cast<size_t>(count) : 1, sizeof(char *)));
  bool copied = names != nullptr;
  for (GLsizei i = 0; copied && i < count; i++)
    copied = (names[i] = _vorn_duplicate_string(varyings[i])) != nullptr;
  if (!copied) {
    // The program is left without varyings rather than with a count that
    // describes released names.
    for (GLsizei i = 0; names && i < count; i++)
      free(names[i]);
    free(names);
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glTransformFeedbackVaryings()");
    return;
  }
  // The program takes over the array and its strings, and free_varying_names releases them later.
  // Pointer, count and mode are stored only once every name has been copied.
  prog->TransformFeedback.VaryingNames = names;
  prog->TransformFeedback.NumVarying = static_cast<GLuint>(count);
  prog->TransformFeedback.BufferMode = buffer_mode;
}

void _vorn_GetTransformFeedbackVarying(GLuint program, GLuint index, GLsizei buf_size, GLsizei *length, GLsizei *size,
                                       GLenum *type, char *name) {
  gl_context *ctx = _vorn_get_current_context();
  const gl_shader_program *prog = _vorn_lookup_shader_program(ctx, program);
  if (!prog) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glGetTransformFeedbackVaryings(program=%u)", program);
    return;
  }
  // Index counts the names recorded by glTransformFeedbackVaryings, in the order they were given.
  if (index >= prog->TransformFeedback.NumVarying) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glGetTransformFeedbackVaryings(index=%u)", index);
    return;
  }
  const char *varying = prog->TransformFeedback.VaryingNames[index];
  // The recorded name is only a string. Its type and size come from the program's list of
  // varyings, and a recorded name need not occur there.
  const int32_t found = _vorn_find_parameter_index(prog->Varying, -1, varying);
  if (found >= 0) {
    const prog_param_entry &entry = prog->Varying->Parameters[found];
    _vorn_copy_string(name, buf_size, length, varying);
    if (type)
      *type = entry.DataType;
    if (size)
      *size = static_cast<GLsizei>(entry.Size);
    return;
  }
  // A name that is not in the list yields an empty string and zeros without a GL error. Each
  // output pointer may be null, and the terminator is written only if the buffer has room for it.
  if (name && buf_size > 0)
    name[0] = '\0';
  if (length)
    *length = 0;
  if (type)
    *type = 0;
  if (size)
    *size = 0;
}

// ---- feedback objects ----

void _vorn_GenTransformFeedbacks(GLsizei n, GLuint *names) {
  gl_context *ctx = _vorn_get_current_context();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (n < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glGenTransformFeedbacks(n < 0)");
    return;
  }
  if (!names || n == 0)
    return;
  // Finds n consecutive free names. With n = 3 and first = 5 the application receives 5, 6 and 7.
  // A result of 0 means there is no such block, as 0 is not a valid key.
  const GLuint first = _vorn_HashFindUnusedKeys(ctx->TransformFeedback.Objects, static_cast<uint32_t>(n));
  if (first == 0) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glGenTransformFeedbacks");
    return;
  }
  for (GLsizei i = 0; i < n; i++) {
    const GLuint name = first + static_cast<GLuint>(i);
    // Objects are created now and not at the first bind, so lookup_object finds a name as soon as
    // it has been generated.
    gl_xfb_record *obj = ctx->Driver.NewTransformFeedback(ctx, name);
    if (!obj) {
      _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glGenTransformFeedbacks");
      // Objects made earlier in the loop stay in the table and their names are already in the
      // caller's array, so they can still be deleted by name.
      return;
    }
    _vorn_HashInsert(ctx->TransformFeedback.Objects, name, obj);
    names[i] = name;
  }
}

void _vorn_DeleteTransformFeedbacks(GLsizei n, const GLuint *names) {
  gl_context *ctx = _vorn_get_current_context();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (n < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glDeleteTransformFeedbacks(n < 0)");
    return;
  }
  for (GLsizei i = 0; names && i < n; i++) {
    gl_xfb_record *obj = lookup_object(ctx, names[i]);
    // Zero and unknown names are skipped without an error. The same holds for a name listed twice,
    // as its first occurrence has removed it from the table.
    if (!obj)
      continue;
    if (obj->Active) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glDeleteTransformFeedbacks(object %u is active)", names[i]);
      return;
    }
    // The name becomes unused at once, but the object may live on. set_ref drops the table's
    // reference through the local pointer: a current object goes from 2 to 1 and stays until
    // another one is bound, while an unbound one is deleted here.
    _vorn_HashRemove(ctx->TransformFeedback.Objects, names[i]);
    set_ref(ctx, &obj, nullptr);
  }
}

GLboolean _vorn_IsTransformFeedback(GLuint name) {
  gl_context *ctx = _vorn_get_current_context();
  if (ctx->Driver.ExecPrimitiveMode != PRIM_OUTSIDE_BEGIN_END) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "Inside glBegin/glEnd");
    return GL_FALSE;
  }
  // Name 0 gives GL_FALSE, because lookup_object does not return the default object.
  return lookup_object(ctx, name) ? GL_TRUE : GL_FALSE;
}

void _vorn_BindTransformFeedback(GLenum target, GLuint name) {
  gl_context *ctx = _vorn_get_current_context();
  gl_xfb_state &xfb = ctx->TransformFeedback;
  if (target != GL_TRANSFORM_FEEDBACK) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glBindTransformFeedback(target)");
    return;
  }
  // Switching away from a paused object is allowed. Its Active and Paused flags are stored in the
  // object, so it can be bound again and resumed later.
  if (xfb.CurrentObject->Active && !xfb.CurrentObject->Paused) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glBindTransformFeedback(transform is active, or not paused)");
    return;
  }
  gl_xfb_record *obj = name == 0 ? xfb.DefaultObject : lookup_object(ctx, name);
  if (!obj) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glBindTransformFeedback(name=%u)", name);
    return;
  }
  // Releases the previous object, which is deleted here if its name was removed while it was
  // current.
  set_ref(ctx, &xfb.CurrentObject, obj);
}

void _vorn_PauseTransformFeedback(void) {
  gl_context *ctx = _vorn_get_current_context();
  gl_xfb_record *obj = current_if(ctx, false, "glPauseTransformFeedback(feedback not active or already paused)");
  if (!obj)
    return;
  // Active stays set: a paused object still counts as running for bindings, deletion and a new
  // begin.
  obj->Paused = 1;
  ctx->Driver.PauseTransformFeedback(ctx, obj);
}

void _vorn_ResumeTransformFeedback(void) {
  gl_context *ctx = _vorn_get_current_context();
  gl_xfb_record *obj = current_if(ctx, true, "glPauseTransformFeedback(feedback not active or not paused)");
  if (!obj)
    return;
  obj->Paused = 0;
  ctx->Driver.ResumeTransformFeedback(ctx, obj);
}

void _vorn_DrawTransformFeedback(GLenum mode, GLuint name) {
  gl_context *ctx = _vorn_get_current_context();
  // The object is looked up before mode is checked, but an invalid mode is reported first, so a
  // call with both arguments wrong raises GL_INVALID_ENUM.
  gl_xfb_record *obj = name == 0 ? ctx->TransformFeedback.DefaultObject : lookup_object(ctx, name);
  // GL_POLYGON is the highest of the basic primitive values, which start at 0 with GL_POINTS, so
  // one comparison covers the range.
  if (mode > GL_POLYGON) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glDrawTransformFeedback(mode=0x%x)", mode);
    return;
  }
  if (!obj) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glDrawTransformFeedback(name = %u)", name);
    return;
  }
  ctx->Driver.DrawTransformFeedback(ctx, mode, obj);
}
