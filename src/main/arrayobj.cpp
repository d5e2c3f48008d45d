// Vertex array objects: records, reference counting, the APPLE and ARB
// entry points, and the accessors state validation reads.
#include "main/arrayobj.h"

#include <cstdio>
#include <cstdlib>

#include "main/bufferobj.h"
#include "main/context.h"
#include "main/dispatch.h"
#include "main/errors.h"
#include "main/hash.h"
#include "main/mtypes.h"
#include "main/remap.h"
#include "main/state.h"
#include "main/state_entry.h"

namespace {

// Puts one array record into its initial state, with the shared null buffer object as its counted
// buffer. On entry Buffer has to be null or a reference the record owns, since the reference
// helper replaces what it finds there; the calloc in _vorn_alloc_array_object provides null.
void init_array(gl_context *ctx, gl_client_array_state *array, GLint size, GLenum type) {
  array->Size = size;
  array->Type = type;
  array->Format = GL_RGBA;
  array->user_stride = array->Stride = 0;
  array->Ptr = nullptr;
  array->enabled = array->normalized = array->integer = 0;
  array->ElemSize = 0;
  _vorn_set_buffer_object_ref(ctx, &array->Buffer, ctx->Shared->NullBufferObj);
}

// Every array of an object that can hold a buffer reference.
template <typename Fn>
void for_each_array(gl_vertex_array_object *obj, Fn fn) {
  // PointSize has no index in _vorn_array_object_array, so it is visited separately after the 32
  // indexed records, 33 in total. A loop that stops at the indexed ones would miss the buffer
  // reference PointSize can hold.
  for (unsigned i = 0; i < 32; i++)
    fn(*_vorn_array_object_array(obj, i));
  fn(obj->PointSize);
}

// What a generated name not yet bound stands for in the name table, by the
// entry point that generated it: its object is made by the first bind.
char apple_name_reservation, arb_name_reservation;

// Lookups have three outcomes: null for an unknown name, one of these two addresses for a reserved
// name, otherwise a real object. The markers are single bytes compared by address, so a lookup
// result must pass this test before it is used as an object.
bool is_reservation(const void *data) { return data == &apple_name_reservation || data == &arb_name_reservation; }

void gen_vertex_arrays(GLsizei n, GLuint *names, bool arb) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (n < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glGenVertexArraysAPPLE");
    return;
  }
  if (!names || n == 0)
    return;
  // Reserved, so that a run of names costs the table one record. No run of
  // free names: name 0 would stand for the default object.
  const GLuint first = _vorn_HashFindUnusedKeys(ctx->Array.Objects, static_cast<uint32_t>(n));
  if (first == 0 || !_vorn_HashReserveKeys(ctx->Array.Objects, first, static_cast<uint32_t>(n),
                                           arb ? &arb_name_reservation : &apple_name_reservation)) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glGenVertexArraysAPPLE");
    return;
  }
  // The caller's array is written only after the reservation has succeeded, so an error leaves it
  // untouched. The names are consecutive: first = 5 and n = 3 yields 5, 6 and 7.
  for (GLsizei i = 0; i < n; i++)
    names[i] = first + static_cast<GLuint>(i);
}

// Shared body of both bind entry points. Name 0 selects the default object, a known name its
// object, and a reserved name gets its object created here; arb decides what happens to a name
// that was never generated.
void bind_vertex_array(gl_context *ctx, GLuint name, bool arb) {
  gl_vertex_array_object *obj = ctx->Array.ArrayObj;
  // Rebinding the current object returns before the new-state bits are raised or the driver is
  // told, so a redundant bind causes no revalidation.
  if (obj && obj->Name == name)
    return;
  if (name == 0) {
    obj = ctx->Array.DefaultArrayObj;
  } else {
    void *found = _vorn_HashLookup(ctx->Array.Objects, name);
    obj = is_reservation(found) ? nullptr : static_cast<gl_vertex_array_object *>(found);
    if (!obj) {
      // If name 9 was never generated, found is null: the ARB form reports GL_INVALID_OPERATION,
      // while the APPLE form falls through and creates object 9. A reserved name passes here in
      // both forms because found is then a marker.
      if (arb && !found) {
        _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glBindVertexArray(id)");
        return;
      }
      obj = ctx->Driver.NewArrayObject(ctx, name);
      if (!obj) {
        _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, arb ? "glBindVertexArray" : "glBindVertexArrayAPPLE");
        return;
      }
      // The flag follows the call that generated the name, not the call that binds it. A name from
      // glGenVertexArrays gets it even when first bound through the APPLE entry point.
      obj->arb_object = found == &arb_name_reservation;
      // Takes the place of the reservation marker. The count of 1 set by _vorn_alloc_array_object
      // now stands for the table's reference, and the bind below adds the context's, making 2.
      _vorn_HashInsert(ctx->Array.Objects, name, obj);
    }
  }
  ctx->NewState |= _NEW_ARRAY;
  ctx->Array.NewState = ~0u;
  _vorn_set_array_object_ref(ctx, &ctx->Array.ArrayObj, obj);
  if (ctx->Driver.BindArrayObject)
    ctx->Driver.BindArrayObject(ctx, obj);
}

// Binds the default object through the context's Exec table, so that whatever bind function is
// installed there sees the change. An empty slot or the no-op entry would leave the old object
// bound, hence the direct call as fallback.
void bind_default_through_exec(gl_context *ctx) {
  using bind_fn = void (*)(GLuint);
  auto fn = reinterpret_cast<bind_fn>(
      _vorn_get_dispatch_entry(ctx->Exec, _vorn_remap_slot(BindVertexArrayAPPLE_remap_index)));
  if (fn && reinterpret_cast<_glapi_proc>(fn) != reinterpret_cast<_glapi_proc>(_vorn_noop_dispatch_entry))
    fn(0);
  else
    bind_vertex_array(ctx, 0, false);
}

void free_table_object(uint32_t, void *data, void *user) {
  auto *ctx = static_cast<gl_context *>(user);
  ctx->Driver.DeleteArrayObject(ctx, static_cast<gl_vertex_array_object *>(data));
}

}  // namespace

gl_client_array_state *_vorn_array_object_array(gl_vertex_array_object *obj, unsigned index) {
  if (!obj)
    return nullptr;
  using member = gl_client_array_state gl_vertex_array_object::*;
  // The position in this table is the bit number in the enabled mask, so the entries can't be
  // reordered without changing what index 0 to 7 means to callers.
  static constexpr member conventional[] = {&gl_vertex_array_object::Vertex,         &gl_vertex_array_object::Weight,
                                            &gl_vertex_array_object::Normal,         &gl_vertex_array_object::Color,
                                            &gl_vertex_array_object::SecondaryColor, &gl_vertex_array_object::FogCoord,
                                            &gl_vertex_array_object::Index,          &gl_vertex_array_object::EdgeFlag};
  if (index < 8)
    return &(obj->*conventional[index]);
  if (index < 16)
    return &obj->TexCoord[index - 8];
  if (index < 32)
    return &obj->Attrib[index - 16];
  return nullptr;
}

// Flattens a record into plain numbers. A missing buffer reads as name 0 and size 0, and Offset is
// then the client address itself; with a named buffer it is the byte offset into that buffer.
void _vorn_client_array_extent(const gl_client_array_state *array, gl_client_array_extent *extent) {
  extent->Enabled = array->enabled;
  extent->BufferName = array->Buffer ? array->Buffer->Name : 0;
  extent->BufferSize = array->Buffer ? array->Buffer->Size : 0;
  extent->Stride = array->Stride;
  extent->ElementSize = array->ElemSize;
  extent->Offset = static_cast<int64_t>(reinterpret_cast<uintptr_t>(array->Ptr));
}

void _vorn_client_array_store_max_element(gl_client_array_state *array, GLuint max_element) {
  array->MaxElem = max_element;
}

void _vorn_array_object_store_max_element(gl_vertex_array_object *obj, GLuint max_element) {
  obj->_MaxElement = max_element;
}

// Returns an object holding one reference, which belongs to the caller, or null when memory runs
// out. It is not entered in the name table; bind_vertex_array does that.
gl_vertex_array_object *_vorn_alloc_array_object(gl_context *ctx, GLuint name) {
  auto *obj = static_cast<gl_vertex_array_object *>(calloc(1, sizeof(gl_vertex_array_object)));
  if (!obj)
    return nullptr;
  obj->Name = name;
  obj->RefCount = 1;
  pthread_mutex_init(&obj->Mutex, nullptr);
  struct initial {
    GLint size;
    GLenum type;
  };
  static constexpr initial conventional[8] = {{4, GL_FLOAT}, {1, GL_FLOAT}, {3, GL_FLOAT}, {4, GL_FLOAT},
                                              {3, GL_FLOAT}, {1, GL_FLOAT}, {1, GL_FLOAT}, {1, GL_BOOL}};
  for (unsigned i = 0; i < 32; i++) {
    // Index 2 starts as three floats and index 7 as one GL_BOOL, while indices 8 to 31 (texture
    // coordinates and generic arrays) start as four floats.
    const initial v = i < 8 ? conventional[i] : initial{4, GL_FLOAT};
    init_array(ctx, _vorn_array_object_array(obj, i), v.size, v.type);
  }
  // The point-size array stays zeroed: only GL ES 1.x uses it.
  return obj;
}

// Does not look at RefCount, so the caller must know that no reference remains. The buffers are
// released while the records still exist, before the memory goes.
void _vorn_free_array_object(gl_context *ctx, gl_vertex_array_object *obj) {
  if (!obj)
    return;
  for_each_array(obj, [ctx](gl_client_array_state &a) { _vorn_set_buffer_object_ref(ctx, &a.Buffer, nullptr); });
  pthread_mutex_destroy(&obj->Mutex);
  free(obj);
}

void _vorn_set_array_object_ref(gl_context *ctx, gl_vertex_array_object **ptr, gl_vertex_array_object *obj) {
  // Without this exit, reassigning the sole reference would drop the count from 1 to 0 and delete
  // the object before it could be referenced again.
  if (*ptr == obj)
    return;
  if (gl_vertex_array_object *old = *ptr) {
    pthread_mutex_lock(&old->Mutex);
    // The verdict is reached under the lock, but deletion waits until after the unlock, because
    // freeing the object destroys this very mutex.
    const bool last = --old->RefCount == 0;
    pthread_mutex_unlock(&old->Mutex);
    if (last)
      ctx->Driver.DeleteArrayObject(ctx, old);
    *ptr = nullptr;
  }
  if (!obj)
    return;
  pthread_mutex_lock(&obj->Mutex);
  // A count of zero marks an object already on its way out. It is not revived: *ptr stays null and
  // the problem is reported.
  const bool alive = obj->RefCount > 0;
  if (alive)
    obj->RefCount++;
  pthread_mutex_unlock(&obj->Mutex);
  if (alive)
    *ptr = obj;
  else
    _vorn_report_internal_problem(ctx, "referencing deleted array object");
}

void _vorn_init_array_objects(gl_context *ctx) {
  // Made by the driver's hook, as it is freed by the driver's hook.
  ctx->Array.DefaultArrayObj =
      ctx->Driver.NewArrayObject ? ctx->Driver.NewArrayObject(ctx, 0) : _vorn_alloc_array_object(ctx, 0);
  // The default object ends up with two references, one for DefaultArrayObj and one for the
  // binding.
  _vorn_set_array_object_ref(ctx, &ctx->Array.ArrayObj, ctx->Array.DefaultArrayObj);
  ctx->Array.ActiveTexture = 0;
  ctx->Array.Objects = _vorn_CreateHashTable();
}

void _vorn_free_array_objects(gl_context *ctx) {
  // The bound object's reference first, so that each object is freed once.
  gl_vertex_array_object *bound = ctx->Array.ArrayObj;
  if (bound) {
    pthread_mutex_lock(&bound->Mutex);
    // Lowered by hand instead of through _vorn_set_array_object_ref, which would call the delete
    // hook at zero; the steps below free the object through the table or as the default.
    bound->RefCount--;
    pthread_mutex_unlock(&bound->Mutex);
    ctx->Array.ArrayObj = nullptr;
  }
  if (ctx->Array.Objects) {
    _vorn_HashDeleteAll(ctx->Array.Objects, free_table_object, ctx);
    _vorn_DeleteHashTable(ctx->Array.Objects);
    ctx->Array.Objects = nullptr;
  }
  if (ctx->Array.DefaultArrayObj)
    ctx->Driver.DeleteArrayObject(ctx, ctx->Array.DefaultArrayObj);
  ctx->Array.DefaultArrayObj = nullptr;
}

void _vorn_unbind_buffer_from_arrays(gl_context *ctx, gl_vertex_array_object *obj, gl_buffer_record *buffer) {
  if (!obj || !buffer)
    return;
  for_each_array(obj, [ctx, buffer](gl_client_array_state &a) {
    if (a.Buffer == buffer) {
      _vorn_set_buffer_object_ref(ctx, &a.Buffer, ctx->Shared->NullBufferObj);
      ctx->NewState |= _NEW_ARRAY;
    }
  });
}

void _vorn_clone_client_array(gl_context *ctx, gl_client_array_state *dst, const gl_client_array_state *src) {
  // The struct copy would overwrite dst's counted pointer and install src's without counting it.
  // Setting the old pointer aside lets the reference helper release the one and count the other.
  gl_buffer_record *held = dst->Buffer;
  *dst = *src;
  dst->Buffer = held;
  _vorn_set_buffer_object_ref(ctx, &dst->Buffer, src->Buffer);
}

// Not a pure printout: it recomputes MaxElem in the 32 indexed arrays and _MaxElement in the bound
// object before writing to stderr. An object must be bound.
void _vorn_dump_array_object(gl_context *ctx) {
  gl_vertex_array_object *obj = ctx->Array.ArrayObj;
  GLuint min = 0xFFFFFFFFu;
  for (unsigned i = 0; i < 32; i++) {
    gl_client_array_state *a = _vorn_array_object_array(obj, i);
    if (a->Buffer && a->Buffer->Name && a->Stride > 0) {
      // Counts the elements that fit entirely in the buffer. Size 100, offset 4, element 12 and
      // stride 16 give (100 - 4 - 12 + 16) / 16 = 6: element 5 ends at byte 96, and element 6
      // would begin at 100. A negative result becomes 0.
      const int64_t n =
          (a->Buffer->Size - static_cast<int64_t>(reinterpret_cast<uintptr_t>(a->Ptr)) - a->ElemSize + a->Stride) /
          a->Stride;
      a->MaxElem = n < 0 ? 0 : n > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<GLuint>(n);
    } else {
      a->MaxElem = ARRAY_CLIENT_MEMORY_MAX_ELEMENT;
    }
    if (a->enabled && a->MaxElem < min)
      min = a->MaxElem;
  }
  // Stays 0xFFFFFFFF when no array is enabled.
  obj->_MaxElement = min;
  fprintf(stderr, "Array Object %u\n", obj->Name);
  auto line = [](const char *name, int index, const gl_client_array_state &a) {
    if (index < 0)
      fprintf(stderr, "  %s: ", name);
    else
      fprintf(stderr, "  %s[%d]: ", name, index);
    fprintf(stderr, "Ptr=%p, Type=0x%x, Size=%d, ElemSize=%u, Stride=%d, Buffer=%u(Size %lu), MaxElem=%u\n",
            static_cast<const void *>(a.Ptr), a.Type, a.Size, a.ElemSize, a.Stride, a.Buffer ? a.Buffer->Name : 0,
            static_cast<unsigned long>(a.Buffer ? a.Buffer->Size : 0), a.MaxElem);
  };
  if (obj->Vertex.enabled)
    line("Vertex", -1, obj->Vertex);
  if (obj->Normal.enabled)
    line("Normal", -1, obj->Normal);
  if (obj->Color.enabled)
    line("Color", -1, obj->Color);
  for (unsigned i = 0; i < VORN_MAX_TEXCOORD_ARRAYS; i++)
    if (obj->TexCoord[i].enabled)
      line("TexCoord", static_cast<int>(i), obj->TexCoord[i]);
  for (unsigned i = 0; i < VORN_GENERIC_ARRAYS; i++)
    if (obj->Attrib[i].enabled)
      line("Attrib", static_cast<int>(i), obj->Attrib[i]);
  fprintf(stderr, "  _MaxElement = %u\n", obj->_MaxElement);
}

void _vorn_GenVertexArraysAPPLE(GLsizei n, GLuint *names) { gen_vertex_arrays(n, names, false); }
void _vorn_GenVertexArrays(GLsizei n, GLuint *names) { gen_vertex_arrays(n, names, true); }

void _vorn_BindVertexArrayAPPLE(GLuint name) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (_vorn_check_outside_begin_end(ctx))
    bind_vertex_array(ctx, name, false);
}

void _vorn_BindVertexArray(GLuint name) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (_vorn_check_outside_begin_end(ctx))
    bind_vertex_array(ctx, name, true);
}

void _vorn_DeleteVertexArraysAPPLE(GLsizei n, const GLuint *names) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (n < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glDeleteVertexArrayAPPLE(n)");
    return;
  }
  if (!names)
    return;
  for (GLsizei i = 0; i < n; i++) {
    if (names[i] == 0)
      continue;
    void *found = _vorn_HashLookup(ctx->Array.Objects, names[i]);
    // A reserved name has no object to release, so removing its table record is the whole
    // deletion.
    if (is_reservation(found))
      _vorn_HashRemove(ctx->Array.Objects, names[i]);
    auto *obj = is_reservation(found) ? nullptr : static_cast<gl_vertex_array_object *>(found);
    if (!obj)
      continue;
    // The default object is bound first, which drops the context's reference. The table's
    // reference is then the one released below, and the count can reach zero.
    if (obj == ctx->Array.ArrayObj)
      bind_default_through_exec(ctx);
    _vorn_HashRemove(ctx->Array.Objects, names[i]);
    gl_vertex_array_object *table_ref = obj;
    _vorn_set_array_object_ref(ctx, &table_ref, nullptr);
  }
}

GLboolean _vorn_IsVertexArrayAPPLE(GLuint name) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return GL_FALSE;
  if (name == 0)
    return GL_FALSE;
  return _vorn_HashLookup(ctx->Array.Objects, name) ? GL_TRUE : GL_FALSE;
}
