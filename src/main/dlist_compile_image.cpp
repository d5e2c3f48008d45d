// Compile entries of the commands that pass client data (images, bitmaps,
// stipples, tables, filters, evaluator maps, pixel maps, uniform arrays,
// program texts): the data is copied at compile time into a block the
// instruction owns, so later changes of the client memory or of a bound
// unpack buffer do not change the list.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <utility>

#include "main/bufferobj.h"
#include "main/dlist_compile.h"
#include "main/dlist_kinds.h"
#include "main/errors.h"
#include "main/eval.h"
#include "main/image.h"
#include "main/pack.h"
#include "main/state_modules.h"
#include "main/teximage.h"
#include "vorn_dri/glapi_slots.h"

using namespace list_compile;

namespace {

// Upper limit for mapsize in pixel_map_size_ok and also the length of the stack array in
// pixel_map_converted. The two uses depend on each other: a limit checked above the array length
// would let the conversion loop run past the array.
constexpr unsigned MAX_PIXEL_MAP = 256;

// Decides how a data argument is to be read: with a named buffer bound it is a byte offset into
// that buffer, otherwise it is a client pointer. A buffer record with name 0 counts as no buffer.
bool unpack_buffer_bound(const gl_pixel_store_state *unpack) {
  return unpack->BufferObj && unpack->BufferObj->Name != 0;
}

// Records op with the arguments in node order around its owned node, which
// receives copy; the copy is freed when no instruction takes it.
template <typename... A>
void record_copy(gl_context *ctx, int32_t op, void *copy, A... args) {
  // row->nodes counts the instruction's own leading node too, so the operands to allocate are one
  // fewer and their numbering starts at 1.
  const list_op_row *row = _vorn_list_op_row(op);
  gl_list_node *n = row ? _vorn_alloc_list_operands(ctx, op, row->nodes - 1u) : nullptr;
  // The copy is released with free, so whatever a caller passes in must come from malloc or be
  // null.
  if (!n) {
    free(copy);
    return;
  }
  // Arguments fill nodes from 1 upwards and step over the owned one. With owned_node 3 and four
  // arguments, they land in nodes 1, 2, 4 and 5. The comma fold runs left to right, which keeps
  // argument order equal to node order.
  unsigned i = 1;
  // The pack can be empty, as for glPolygonStipple, where the copy is the sole operand; put is
  // then unused.
  [[maybe_unused]] auto put = [&](auto v) {
    if (i == row->owned_node)
      i++;
    list_kind::set_node(n[i++], v);
  };
  (put(args), ...);
  // A null copy is stored as well, so a command without readable data still gets its instruction
  // and replays with a null pointer.
  n[row->owned_node].data = copy;
}

// The image as a tightly packed copy, read from client memory or from the
// bound unpack buffer.
void *unpack_client_image(gl_context *ctx, GLuint dims, GLsizei width, GLsizei height, GLsizei depth, GLenum format,
                          GLenum type, const GLvoid *pixels, const gl_pixel_store_state *unpack, bool bitmap_rows) {
  // Only a transfer that could produce an image can run out of memory.
  const bool valid =
      width > 0 && height > 0 && depth > 0 && (type == GL_BITMAP || _vorn_pixel_size_in_bytes(format, type) > 0);
  const GLubyte *source = static_cast<const GLubyte *>(pixels);
  void *mapped = nullptr;
  // With a buffer bound, pixels is an offset. The range the transfer would read is checked before
  // the buffer is mapped, and a range outside the buffer yields null with no error raised here.
  if (unpack_buffer_bound(unpack)) {
    if (!_vorn_pbo_access_in_bounds(dims, unpack, width, height, depth, format, type, pixels))
      return nullptr;
    mapped = ctx->Driver.MapBuffer(ctx, GL_PIXEL_UNPACK_BUFFER, GL_READ_ONLY, unpack->BufferObj);
    if (!mapped) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "unable to map PBO");
      return nullptr;
    }
    // The mapping starts at the buffer's first byte, so the offset carried in pixels is added to
    // reach the image.
    source = static_cast<const GLubyte *>(mapped) + reinterpret_cast<uintptr_t>(pixels);
  }
  void *image = nullptr;
  // source is null here just for a null client pointer, because a failed mapping has already
  // returned. That case is legal for commands such as glTexImage2D, which then allocate a texture
  // without filling it, so the image simply stays null.
  if (source)
    image = bitmap_rows ? static_cast<void *>(_vorn_unpack_bitmap_rows(width, height, source, unpack))
                        : _vorn_unpack_image(dims, width, height, depth, format, type, source, unpack);
  // The unpack functions read through the mapping, so it is released after they have made their
  // copy and before the result is judged.
  if (mapped)
    ctx->Driver.UnmapBuffer(ctx, GL_PIXEL_UNPACK_BUFFER, unpack->BufferObj);
  // Null counts as lack of memory just when there was a source and the arguments could give
  // pixels. A width of 0 or a format and type pair without a pixel size also gives null, but
  // raises nothing here. GL_BITMAP is accepted separately in valid because its pixels are smaller
  // than a byte.
  if (!image && source && valid)
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "display list construction");
  return image;
}

// bytes of client data, or of the bound unpack buffer at the offset data, as
// a new block. ok is false only when memory ran out.
void *copy_client_data(gl_context *ctx, const GLvoid *data, size_t bytes, bool *ok) {
  *ok = true;
  // Zero bytes is not a failure: the result is null while ok stays true, and no buffer is mapped.
  if (bytes == 0)
    return nullptr;
  const gl_pixel_store_state *unpack = &ctx->Unpack;
  const GLubyte *source = static_cast<const GLubyte *>(data);
  void *mapped = nullptr;
  if (unpack_buffer_bound(unpack)) {
    const uintptr_t offset = reinterpret_cast<uintptr_t>(data);
    const gl_buffer_record *buf = unpack->BufferObj;
    // The offset is checked first so that the subtraction cannot wrap, and the length is compared
    // with what remains instead of forming offset + bytes, which could overflow. In a 100-byte
    // buffer, offset 90 leaves 10, so a request for 20 bytes is refused. The refusal leaves ok
    // true, so callers treat it as absent data and not as lack of memory.
    if (buf->Size < 0 || offset > static_cast<uint64_t>(buf->Size) || bytes > static_cast<uint64_t>(buf->Size) - offset)
      return nullptr;
    mapped = ctx->Driver.MapBuffer(ctx, GL_PIXEL_UNPACK_BUFFER, GL_READ_ONLY, unpack->BufferObj);
    if (!mapped)
      return nullptr;
    source = static_cast<const GLubyte *>(mapped) + offset;
  }
  // A null source gives a null copy with ok still true; a failed malloc for a real source is what
  // clears ok.
  void *copy = source ? malloc(bytes) : nullptr;
  if (copy)
    memcpy(copy, source, bytes);
  else if (source)
    *ok = false;
  if (mapped)
    ctx->Driver.UnmapBuffer(ctx, GL_PIXEL_UNPACK_BUFFER, unpack->BufferObj);
  return copy;
}

// ---- images ----

template <typename Fn, typename... A>
void run_now(gl_context *ctx, int slot, A... args) {
  // execute_slot does nothing while a list is merely being compiled, so the flag is raised for
  // this one call and then put back. Without the restore, the rest of a compile-only list would
  // start executing as well.
  const uint8_t was = ctx->ListState.list_execute_flag;
  ctx->ListState.list_execute_flag = 1;
  execute_slot<Fn>(ctx, slot, args...);
  ctx->ListState.list_execute_flag = was;
}

void list_Bitmap(GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove, GLfloat ymove,
                 const GLubyte *bitmap) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!open_entry(ctx))
    return;
  // The final true selects the bitmap row unpacker; the other image entries go through
  // _vorn_list_unpack_image, which passes false.
  void *copy = unpack_client_image(ctx, 2, width, height, 1, GL_COLOR_INDEX, GL_BITMAP, bitmap, &ctx->Unpack, true);
  record_copy(ctx, LIST_OP_Bitmap, copy, width, height, xorig, yorig, xmove, ymove);
  // The immediate call gets the caller's own pointer and not the copy, because the exec command
  // applies the current unpack state itself. The copy is already unpacked and belongs to the
  // instruction.
  execute_op<PFNGLBITMAPPROC>(ctx, LIST_OP_Bitmap, width, height, xorig, yorig, xmove, ymove, bitmap);
}

// The stipple has a fixed size of 32 by 32 bits, so the mask pointer is the command's sole
// argument and the copy the sole operand recorded.
void list_PolygonStipple(const GLubyte *mask) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!open_entry(ctx))
    return;
  void *copy = _vorn_list_unpack_image(ctx, 2, 32, 32, 1, GL_COLOR_INDEX, GL_BITMAP, mask, &ctx->Unpack);
  record_copy(ctx, LIST_OP_PolygonStipple, copy);
  execute_op<PFNGLPOLYGONSTIPPLEPROC>(ctx, LIST_OP_PolygonStipple, mask);
}

// Which of an image command's arguments give the size, format and type
// (-1: the size is 1), and which proxy target runs at once instead.
constexpr GLenum ANY_PROXY = 1;  // every target _vorn_is_proxy_tex_target accepts
// The int members are zero-based positions in the command's argument list, not values. For
// glTexImage2D (target, level, internalformat, width, height, border, format, type, pixels) they
// are width 3, height 4, depth -1, format 6 and type 7. The type is used as a template argument,
// so its members must stay public and of simple types.
struct image_args {
  GLuint dims;
  int width, height, depth, format, type;
  GLenum proxy;
};

// A proxy of 0 yields false whatever the target is, so commands without a proxy form are recorded
// in the usual way. ANY_PROXY hands the decision to the texture module, and another nonzero value
// must equal the target exactly.
bool runs_at_once(GLenum proxy, GLenum target) {
  return proxy == ANY_PROXY ? _vorn_is_proxy_tex_target(target) : proxy && target == proxy;
}

// An image command: the image (its last argument) unpacked at compile time
// and recorded after the other arguments.
template <int32_t Op, image_args Args, typename Fn>
struct image_entry;
// Splits the command's function pointer type into its first parameter and the rest. The first is
// what the proxy test looks at, and the size of the rest is the index of the trailing pixel
// pointer, so one template serves prototypes of different lengths.
template <int32_t Op, image_args Args, typename First, typename... A>
struct image_entry<Op, Args, void (*)(First, A...)> {
  static void entry(First first, A... args) {
    gl_context *ctx = VORN_CURRENT_CONTEXT();
    // The arguments are gathered in a tuple so that the positions in Args can pick them out at
    // compile time.
    const auto all = std::make_tuple(first, args...);
    // With proxy 0 this block is not compiled in. That matters for glDrawPixels, whose first
    // argument is a width and not a target.
    if constexpr (Args.proxy != 0) {
      // A proxy call asks whether an image would be accepted, and the application reads the answer
      // back straight away, so it runs now and leaves no instruction. It also returns before
      // open_entry, so neither the begin/end check nor the storing of captured vertices takes
      // place for it.
      if (runs_at_once(Args.proxy, static_cast<GLenum>(first))) {
        run_now<void (*)(First, A...)>(ctx, op_slot(Op), first, args...);
        return;
      }
    }
    if (!open_entry(ctx))
      return;
    // The position arrives as an integral_constant because std::get needs it as a compile-time
    // constant. A negative position becomes size 1, so a 1D image is unpacked as width by 1 by 1.
    auto size = [&](auto index) -> GLsizei {
      if constexpr (decltype(index)::value < 0)
        return 1;
      else
        return static_cast<GLsizei>(std::get<decltype(index)::value>(all));
    };
    void *copy = _vorn_list_unpack_image(
        ctx, Args.dims, size(std::integral_constant<int, Args.width>{}),
        size(std::integral_constant<int, Args.height>{}), size(std::integral_constant<int, Args.depth>{}),
        static_cast<GLenum>(std::get<Args.format>(all)), static_cast<GLenum>(std::get<Args.type>(all)),
        std::get<sizeof...(A)>(all), &ctx->Unpack);
    // The sequence runs from 0 to sizeof...(A) - 1 and so leaves out the pixel pointer.
    // glTexImage2D has nine arguments, A holds eight, arguments 0 to 7 are recorded and argument 8
    // is replaced by the copy.
    record_all_but_last(ctx, copy, all, std::make_index_sequence<sizeof...(A)>{});
    execute_op<void (*)(First, A...)>(ctx, Op, first, args...);
  }
  template <typename Tuple, size_t... I>
  static void record_all_but_last(gl_context *ctx, void *copy, const Tuple &all, std::index_sequence<I...>) {
    record_copy(ctx, Op, copy, std::get<I>(all)...);
  }
};

// Gives the address of the entry generated for an opcode, its argument positions and its
// prototype, in a form the installer's table can hold.
template <int32_t Op, image_args Args, typename Fn>
constexpr auto image = &image_entry<Op, Args, Fn>::entry;

// ---- compressed images: the bytes as they come ----

// Copies imageSize bytes; false (after GL_OUT_OF_MEMORY with the command's
// name) when the copy cannot be made.
bool copy_compressed(gl_context *ctx, const GLvoid *data, GLsizei size, const char *name, void **copy) {
  // ok is written by copy_client_data alone, so for a size of 0 or less it has no value. The test
  // below must therefore look at size before ok.
  bool ok;
  *copy = size > 0 ? copy_client_data(ctx, data, static_cast<size_t>(size), &ok) : nullptr;
  if (size > 0 && !ok) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "%s", name);
    return false;
  }
  // Success does not promise a copy: a size below 1, null data or a range outside the bound buffer
  // leaves it null, and the command is still recorded with the size as given.
  return true;
}

// Shared body of the compressed commands. The varying middle arguments come last here so that the
// compiler can deduce them, and they are put back in GL order, target, args, size, data, for both
// the node order and the calls. Fn must be the prototype with exactly that order.
template <int32_t Op, typename Fn, typename... A>
void compressed_entry(GLenum proxy, const char *name, GLenum target, GLsizei size, const GLvoid *data, A... args) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  // Same rule as for plain images: a proxy query is answered at once and not recorded.
  if (proxy && target == proxy) {
    run_now<Fn>(ctx, op_slot(Op), target, args..., size, data);
    return;
  }
  if (!open_entry(ctx))
    return;
  void *copy;
  // When memory runs out, the command is neither recorded nor executed, unlike the uniform entries
  // below, which still execute.
  if (!copy_compressed(ctx, data, size, name, &copy))
    return;
  record_copy(ctx, Op, copy, target, args..., size);
  execute_op<Fn>(ctx, Op, target, args..., size, data);
}

void list_CompressedTexImage1D(GLenum target, GLint level, GLenum internalformat, GLsizei width, GLint border,
                               GLsizei size, const GLvoid *data) {
  compressed_entry<LIST_OP_CompressedTexImage1D, PFNGLCOMPRESSEDTEXIMAGE1DPROC>(
      GL_PROXY_TEXTURE_1D, "glCompressedTexImage1DARB", target, size, data, level, internalformat, width, border);
}
void list_CompressedTexImage2D(GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height,
                               GLint border, GLsizei size, const GLvoid *data) {
  compressed_entry<LIST_OP_CompressedTexImage2D, PFNGLCOMPRESSEDTEXIMAGE2DPROC>(
      GL_PROXY_TEXTURE_2D, "glCompressedTexImage2DARB", target, size, data, level, internalformat, width, height,
      border);
}
void list_CompressedTexImage3D(GLenum target, GLint level, GLenum internalformat, GLsizei width, GLsizei height,
                               GLsizei depth, GLint border, GLsizei size, const GLvoid *data) {
  compressed_entry<LIST_OP_CompressedTexImage3D, PFNGLCOMPRESSEDTEXIMAGE3DPROC>(
      GL_PROXY_TEXTURE_3D, "glCompressedTexImage3DARB", target, size, data, level, internalformat, width, height, depth,
      border);
}
// The sub-image commands pass 0 as proxy, so they do not take the run-at-once path.
void list_CompressedTexSubImage1D(GLenum target, GLint level, GLint xoffset, GLsizei width, GLenum format, GLsizei size,
                                  const GLvoid *data) {
  compressed_entry<LIST_OP_CompressedTexSubImage1D, PFNGLCOMPRESSEDTEXSUBIMAGE1DPROC>(
      0, "glCompressedTexSubImage1DARB", target, size, data, level, xoffset, width, format);
}
void list_CompressedTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                                  GLsizei height, GLenum format, GLsizei size, const GLvoid *data) {
  compressed_entry<LIST_OP_CompressedTexSubImage2D, PFNGLCOMPRESSEDTEXSUBIMAGE2DPROC>(
      0, "glCompressedTexSubImage2DARB", target, size, data, level, xoffset, yoffset, width, height, format);
}
void list_CompressedTexSubImage3D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset,
                                  GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLsizei size,
                                  const GLvoid *data) {
  compressed_entry<LIST_OP_CompressedTexSubImage3D, PFNGLCOMPRESSEDTEXSUBIMAGE3DPROC>(
      0, "glCompressedTexSubImage3DARB", target, size, data, level, xoffset, yoffset, zoffset, width, height, depth,
      format);
}

// ---- evaluator maps ----

void record_map1(gl_context *ctx, GLenum target, GLfloat u1, GLfloat u2, GLint order, GLfloat *copy) {
  // The stride recorded is the component count of the target and not the caller's stride, because
  // the copy holds its points back to back without the caller's gaps. A target with 3 components
  // is recorded with stride 3 even if the caller's stride was 8.
  record_copy(ctx, LIST_OP_Map1f, copy, target, u1, u2, static_cast<GLint>(_vorn_eval_map_component_count(target)),
              order);
}
void list_Map1f(GLenum target, GLfloat u1, GLfloat u2, GLint stride, GLint order, const GLfloat *points) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!open_entry(ctx))
    return;
  record_map1(ctx, target, u1, u2, order, _vorn_eval_copy_points1d_float(target, stride, order, points));
  execute_slot<PFNGLMAP1FPROC>(ctx, VORN_SLOT_glMap1f, target, u1, u2, stride, order, points);
}
// Both precisions share the Map1f instruction, with the range and points narrowed to float for the
// list. The immediate call goes to the double command with the original arguments, which is why it
// names its slot instead of deriving it from the opcode.
void list_Map1d(GLenum target, GLdouble u1, GLdouble u2, GLint stride, GLint order, const GLdouble *points) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!open_entry(ctx))
    return;
  record_map1(ctx, target, static_cast<GLfloat>(u1), static_cast<GLfloat>(u2), order,
              _vorn_eval_copy_points1d_double(target, stride, order, points));
  execute_slot<PFNGLMAP1DPROC>(ctx, VORN_SLOT_glMap1d, target, u1, u2, stride, order, points);
}

void record_map2(gl_context *ctx, GLenum target, GLfloat u1, GLfloat u2, GLint uorder, GLfloat v1, GLfloat v2,
                 GLint vorder, GLfloat *copy) {
  // Component count of one point, which is also the v stride of the packed copy.
  const GLint k = static_cast<GLint>(_vorn_eval_map_component_count(target));
  // An order the command refuses may not fit the stride: it is kept
  // whole so that the replay reports the order.
  const int64_t ustride = std::clamp<int64_t>(int64_t{vorder} * k, INT32_MIN, INT32_MAX);
  // In the copy, v runs fastest: one step in u passes a whole row of vorder points. With vorder 4
  // and 3 components, the u stride is 12 and the v stride 3, so point (i, j) starts at float 12 *
  // i + 3 * j.
  record_copy(ctx, LIST_OP_Map2f, copy, target, u1, u2, v1, v2, static_cast<GLint>(ustride), k, uorder, vorder);
}
void list_Map2f(GLenum target, GLfloat u1, GLfloat u2, GLint ustride, GLint uorder, GLfloat v1, GLfloat v2,
                GLint vstride, GLint vorder, const GLfloat *points) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!open_entry(ctx))
    return;
  record_map2(ctx, target, u1, u2, uorder, v1, v2, vorder,
              _vorn_eval_copy_points2d_float(target, ustride, uorder, vstride, vorder, points));
  execute_slot<PFNGLMAP2FPROC>(ctx, VORN_SLOT_glMap2f, target, u1, u2, ustride, uorder, v1, v2, vstride, vorder,
                               points);
}
// As with glMap1d, the list keeps floats in a Map2f instruction while the immediate call receives
// the unrounded doubles.
void list_Map2d(GLenum target, GLdouble u1, GLdouble u2, GLint ustride, GLint uorder, GLdouble v1, GLdouble v2,
                GLint vstride, GLint vorder, const GLdouble *points) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!open_entry(ctx))
    return;
  record_map2(ctx, target, static_cast<GLfloat>(u1), static_cast<GLfloat>(u2), uorder, static_cast<GLfloat>(v1),
              static_cast<GLfloat>(v2), vorder,
              _vorn_eval_copy_points2d_double(target, ustride, uorder, vstride, vorder, points));
  execute_slot<PFNGLMAP2DPROC>(ctx, VORN_SLOT_glMap2d, target, u1, u2, ustride, uorder, v1, v2, vstride, vorder,
                               points);
}

// ---- pixel maps ----

bool pixel_map_size_ok(GLint mapsize) { return mapsize >= 1 && mapsize <= static_cast<GLint>(MAX_PIXEL_MAP); }

// The map's values as they come (from memory or the unpack buffer), or null.
void *copy_pixel_map(gl_context *ctx, GLint mapsize, const GLvoid *values, size_t value_bytes) {
  // The check comes before the multiplication and the read, so a negative or oversized mapsize
  // touches no memory.
  if (!pixel_map_size_ok(mapsize))
    return nullptr;  // the command refuses the size
  bool ok;
  return copy_client_data(ctx, values, static_cast<size_t>(mapsize) * value_bytes, &ok);
}

// Records glPixelMapfv; values in client memory (from_client false) are read
// as a pointer whatever unpack buffer is bound. Runs glPixelMapfv with them.
void pixel_map_fv(gl_context *ctx, GLenum map, GLint mapsize, const GLfloat *values, bool from_client) {
  if (!open_entry(ctx))
    return;
  void *copy = nullptr;
  if (from_client) {
    copy = copy_pixel_map(ctx, mapsize, values, sizeof(GLfloat));
  } else if (pixel_map_size_ok(mapsize) && (copy = malloc(static_cast<size_t>(mapsize) * sizeof(GLfloat)))) {
    memcpy(copy, values, static_cast<size_t>(mapsize) * sizeof(GLfloat));
  }
  // A refused mapsize is recorded as given, with null data, so the command meets the same size
  // when the list is replayed.
  record_copy(ctx, LIST_OP_PixelMapfv, copy, map, mapsize);
  if (from_client) {
    execute_op<PFNGLPIXELMAPFVPROC>(ctx, LIST_OP_PixelMapfv, map, mapsize, values);
    return;
  }
  gl_buffer_record *bound = ctx->Unpack.BufferObj;
  // With a buffer bound, glPixelMapfv would take the pointer for an offset into it. The default
  // unpack state's buffer record is put in place for this one call and the bound one restored
  // right after. Just the pointer is exchanged, so nothing may return between the two assignments.
  ctx->Unpack.BufferObj = ctx->DefaultUnpack.BufferObj;
  execute_op<PFNGLPIXELMAPFVPROC>(ctx, LIST_OP_PixelMapfv, map, mapsize, values);
  ctx->Unpack.BufferObj = bound;
}

template <typename T>
void pixel_map_converted(GLenum map, GLint mapsize, const T *values) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  // Checked here although pixel_map_fv checks again through open_entry, because the values are
  // read before that call. The early return also keeps the error from being recorded twice.
  if (inside_compiled_begin_end(ctx)) {
    _vorn_record_compile_error(ctx, GL_INVALID_OPERATION, "begin/end");
    return;
  }
  // The values are fetched in their own type first, since they may lie in the bound unpack buffer.
  // A non-null result also proves that mapsize is within 1 to 256, which the loop below relies on.
  auto *raw = static_cast<T *>(copy_pixel_map(ctx, mapsize, values, sizeof(T)));
  if (!raw) {
    // Nothing readable: the command sees the size it was given.
    pixel_map_fv(ctx, map, mapsize, nullptr, false);
    return;
  }
  GLfloat f[MAX_PIXEL_MAP];
  // These two maps yield indices and not colour components, so their values are converted without
  // scaling: 5 becomes 5.0.
  const bool index_map = map == GL_PIXEL_MAP_I_TO_I || map == GL_PIXEL_MAP_S_TO_S;
  for (GLint i = 0; i < mapsize; i++) {
    // Colour values are scaled so that the largest integer becomes 1.0. For 16 bits, 65537 / 2^32
    // equals 1 / 65535 almost exactly: 65535 * 65537 is 2^32 - 1, and the quotient rounds to 1.0f.
    // For 32 bits, the factor (2^32 + 1) / 2^64 does the same, worked out in double because a
    // float cannot hold all 32 bits of the value.
    if (index_map)
      f[i] = static_cast<GLfloat>(raw[i]);
    else if constexpr (sizeof(T) == 2)
      f[i] = static_cast<GLfloat>(raw[i]) * (65537.0f / 4294967296.0f);
    else
      f[i] = static_cast<GLfloat>(static_cast<double>(raw[i]) * (4294967297.0 / 18446744073709551616.0));
  }
  // raw is no longer needed once converted. f may live on the stack because pixel_map_fv makes its
  // own heap copy for the instruction.
  free(raw);
  // The converted values live in memory, whatever buffer is bound.
  pixel_map_fv(ctx, map, mapsize, f, false);
}
void list_PixelMapuiv(GLenum map, GLint mapsize, const GLuint *values) { pixel_map_converted(map, mapsize, values); }
void list_PixelMapusv(GLenum map, GLint mapsize, const GLushort *values) { pixel_map_converted(map, mapsize, values); }

// ---- uniforms and programs ----

// count items of item_bytes each, or false after GL_OUT_OF_MEMORY with name.
// Nothing is copied (a null copy) for a count below 1 or null values.
bool copy_items(gl_context *ctx, const void *values, GLsizei count, size_t item_bytes, const char *name, void **copy) {
  *copy = nullptr;
  // Returning true with a null copy lets the caller record the command with its odd count, so that
  // the command itself judges it on replay.
  if (count <= 0 || !values)
    return true;
  // count is positive here, so widening it before the multiplication keeps the product out of int
  // arithmetic.
  const size_t bytes = static_cast<size_t>(count) * item_bytes;
  *copy = malloc(bytes);
  if (!*copy) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "%s", name);
    return false;
  }
  memcpy(*copy, values, bytes);
  return true;
}

// A refused copy records nothing; the command still runs as called.
template <int32_t Op, vorn_remap_index Index, unsigned N, typename T>
void uniform_v(GLint location, GLsizei count, const T *values) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!open_entry(ctx))
    return;
  void *copy;
  // N is the number of components in one element: a 3-component float uniform with count 2 copies
  // 2 * 12 = 24 bytes.
  if (copy_items(ctx, values, count, N * sizeof(T), "glUniform", &copy))
    record_copy(ctx, Op, copy, location, count);
  // The slot comes straight from the remap index, without going through the opcode's table row.
  execute_slot<void (*)(GLint, GLsizei, const T *)>(ctx, remap_slot(Index), location, count, values);
}

// N is the number of floats in one matrix, so a 2x3 matrix uses 6. The transpose flag is recorded
// next to the values and not applied to the copy. The Matrix4fv pointer type serves the other
// shapes too, since their parameters are the same.
template <int32_t Op, vorn_remap_index Index, unsigned N>
void uniform_matrix(GLint location, GLsizei count, GLboolean transpose, const GLfloat *values) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!open_entry(ctx))
    return;
  void *copy;
  if (copy_items(ctx, values, count, N * sizeof(GLfloat), "glUniformMatrix", &copy))
    record_copy(ctx, Op, copy, location, count, transpose);
  execute_slot<PFNGLUNIFORMMATRIX4FVPROC>(ctx, remap_slot(Index), location, count, transpose, values);
}

// The unsigned scalar forms record their vector form with one element.
template <int32_t Op, vorn_remap_index Index, typename... V>
void uniform_ui(GLint location, V... values) {
  // The array lives just for this call, which is enough because uniform_v copies it before
  // returning. Three values become one 3-component element, count 1 and 12 bytes, and in
  // compile-and-execute mode it is the vector command that runs.
  const GLuint v[] = {values...};
  uniform_v<Op, Index, sizeof...(V), GLuint>(location, 1, v);
}

// len counts bytes, so the text is copied by length and needs no terminating zero; none is added,
// and the recorded len must travel with the copy.
void list_ProgramStringARB(GLenum target, GLenum format, GLsizei len, const GLvoid *string) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!open_entry(ctx))
    return;
  void *copy;
  // A failed copy ends the entry before the immediate call as well; a null string or a len below 1
  // is not a failure and goes on with a null copy.
  if (!copy_items(ctx, string, len, 1, "glProgramStringARB", &copy))
    return;
  record_copy(ctx, LIST_OP_ProgramStringARB, copy, target, format, len);
  execute_op<PFNGLPROGRAMSTRINGARBPROC>(ctx, LIST_OP_ProgramStringARB, target, format, len, string);
}

void list_LoadProgramNV(GLenum target, GLuint id, GLsizei len, const GLubyte *program) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!open_entry(ctx))
    return;
  void *copy;
  if (!copy_items(ctx, program, len, 1, "glLoadProgramNV", &copy))
    return;
  record_copy(ctx, LIST_OP_LoadProgramNV, copy, target, id, len);
  execute_op<PFNGLLOADPROGRAMNVPROC>(ctx, LIST_OP_LoadProgramNV, target, id, len, program);
}

void list_RequestResidentProgramsNV(GLsizei n, const GLuint *ids) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!open_entry(ctx))
    return;
  void *copy;
  // n counts ids and not bytes: three ids copy 12 bytes.
  if (!copy_items(ctx, ids, n, sizeof(GLuint), "glRequestResidentProgramsNV", &copy))
    return;
  record_copy(ctx, LIST_OP_RequestResidentProgramsNV, copy, n);
  execute_op<PFNGLREQUESTRESIDENTPROGRAMSNVPROC>(ctx, LIST_OP_RequestResidentProgramsNV, n, ids);
}

// Narrows the four values to float and forwards. The begin/end check, the copy of the name and the
// recording all happen in the float entry, so they must not be repeated here.
template <typename T>
void named_parameter(GLuint id, GLsizei len, const GLubyte *name, T x, T y, T z, T w) {
  _vorn_list_ProgramNamedParameter4fNV(id, len, name, static_cast<GLfloat>(x), static_cast<GLfloat>(y),
                                       static_cast<GLfloat>(z), static_cast<GLfloat>(w));
}
// Reads the four components at compile time, so the list holds their values and not the pointer.
// With a null v, nothing is recorded or run.
template <typename T>
void named_parameter_v(GLuint id, GLsizei len, const GLubyte *name, const T *v) {
  if (v)
    named_parameter(id, len, name, v[0], v[1], v[2], v[3]);
}

struct slot_entry {
  int slot;
  _glapi_proc fn;
};
template <typename Fn>
slot_entry at(int slot, Fn fn) {
  // The cast drops the signature, so the compiler can no longer check that a function fits its
  // slot. A new row must pair a command with an entry of the same prototype.
  return {slot, reinterpret_cast<_glapi_proc>(fn)};
}

}  // namespace

void *_vorn_list_unpack_image(gl_context *ctx, GLuint dims, GLsizei width, GLsizei height, GLsizei depth, GLenum format,
                              GLenum type, const GLvoid *pixels, const gl_pixel_store_state *unpack) {
  return unpack_client_image(ctx, dims, width, height, depth, format, type, pixels, unpack, false);
}

// Values passed here follow the bound unpack buffer, unlike the converted ones that
// pixel_map_converted hands to pixel_map_fv.
void _vorn_list_PixelMapfv(GLenum map, GLint mapsize, const GLfloat *values) {
  pixel_map_fv(VORN_CURRENT_CONTEXT(), map, mapsize, values, true);
}

// The name is the owned data while the four values are stored directly in nodes. The double and
// vector forms end up here too, so they share this instruction.
void _vorn_list_ProgramNamedParameter4fNV(GLuint id, GLsizei len, const GLubyte *name, GLfloat x, GLfloat y, GLfloat z,
                                          GLfloat w) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!open_entry(ctx))
    return;
  void *copy;
  if (!copy_items(ctx, name, len, 1, "glProgramNamedParameter4fNV", &copy))
    return;
  record_copy(ctx, LIST_OP_ProgramNamedParameter4fNV, copy, id, len, x, y, z, w);
  execute_op<PFNGLPROGRAMNAMEDPARAMETER4FNVPROC>(ctx, LIST_OP_ProgramNamedParameter4fNV, id, len, name, x, y, z, w);
}

void _vorn_install_list_image_entries(gl_dispatch_table *table) {
#define F(cmd) VORN_SLOT_gl##cmd
// F names a slot fixed at build time, whereas R asks the remap table while the installer runs.
#define R(cmd) remap_slot(cmd##_remap_index)
  // Built on each call because the remapped slots are known just at run time. The numbers in
  // image_args count the command's parameters from 0 and must follow its prototype. The unsigned
  // scalar uniforms sit in their own slots but use the opcodes of the vector forms.
  const slot_entry entries[] = {
      at(F(Bitmap), list_Bitmap),
      at(F(PolygonStipple), list_PolygonStipple),
      at(F(DrawPixels), image<LIST_OP_DrawPixels, image_args{2, 0, 1, -1, 2, 3, 0}, PFNGLDRAWPIXELSPROC>),
      at(F(ColorTable), image<LIST_OP_ColorTable, image_args{1, 2, -1, -1, 3, 4, ANY_PROXY}, PFNGLCOLORTABLEPROC>),
      at(F(ColorSubTable), image<LIST_OP_ColorSubTable, image_args{1, 2, -1, -1, 3, 4, 0}, PFNGLCOLORSUBTABLEPROC>),
      at(F(ConvolutionFilter1D),
         image<LIST_OP_ConvolutionFilter1D, image_args{1, 2, -1, -1, 3, 4, 0}, PFNGLCONVOLUTIONFILTER1DPROC>),
      at(F(ConvolutionFilter2D),
         image<LIST_OP_ConvolutionFilter2D, image_args{2, 2, 3, -1, 4, 5, 0}, PFNGLCONVOLUTIONFILTER2DPROC>),
      at(F(TexImage1D),
         image<LIST_OP_TexImage1D, image_args{1, 3, -1, -1, 5, 6, GL_PROXY_TEXTURE_1D}, PFNGLTEXIMAGE1DPROC>),
      at(F(TexImage2D),
         image<LIST_OP_TexImage2D, image_args{2, 3, 4, -1, 6, 7, GL_PROXY_TEXTURE_2D}, PFNGLTEXIMAGE2DPROC>),
      at(F(TexImage3D),
         image<LIST_OP_TexImage3D, image_args{3, 3, 4, 5, 7, 8, GL_PROXY_TEXTURE_3D}, PFNGLTEXIMAGE3DPROC>),
      at(F(TexSubImage1D), image<LIST_OP_TexSubImage1D, image_args{1, 3, -1, -1, 4, 5, 0}, PFNGLTEXSUBIMAGE1DPROC>),
      at(F(TexSubImage2D), image<LIST_OP_TexSubImage2D, image_args{2, 4, 5, -1, 6, 7, 0}, PFNGLTEXSUBIMAGE2DPROC>),
      at(F(TexSubImage3D), image<LIST_OP_TexSubImage3D, image_args{3, 5, 6, 7, 8, 9, 0}, PFNGLTEXSUBIMAGE3DPROC>),
      at(R(CompressedTexImage1D), list_CompressedTexImage1D),
      at(R(CompressedTexImage2D), list_CompressedTexImage2D),
      at(R(CompressedTexImage3D), list_CompressedTexImage3D),
      at(R(CompressedTexSubImage1D), list_CompressedTexSubImage1D),
      at(R(CompressedTexSubImage2D), list_CompressedTexSubImage2D),
      at(R(CompressedTexSubImage3D), list_CompressedTexSubImage3D),
      at(F(Map1f), list_Map1f),
      at(F(Map1d), list_Map1d),
      at(F(Map2f), list_Map2f),
      at(F(Map2d), list_Map2d),
      at(F(PixelMapfv), _vorn_list_PixelMapfv),
      at(F(PixelMapuiv), list_PixelMapuiv),
      at(F(PixelMapusv), list_PixelMapusv),
      at(R(Uniform1fv), uniform_v<LIST_OP_Uniform1fv, Uniform1fv_remap_index, 1, GLfloat>),
      at(R(Uniform2fv), uniform_v<LIST_OP_Uniform2fv, Uniform2fv_remap_index, 2, GLfloat>),
      at(R(Uniform3fv), uniform_v<LIST_OP_Uniform3fv, Uniform3fv_remap_index, 3, GLfloat>),
      at(R(Uniform4fv), uniform_v<LIST_OP_Uniform4fv, Uniform4fv_remap_index, 4, GLfloat>),
      at(R(Uniform1iv), uniform_v<LIST_OP_Uniform1iv, Uniform1iv_remap_index, 1, GLint>),
      at(R(Uniform2iv), uniform_v<LIST_OP_Uniform2iv, Uniform2iv_remap_index, 2, GLint>),
      at(R(Uniform3iv), uniform_v<LIST_OP_Uniform3iv, Uniform3iv_remap_index, 3, GLint>),
      at(R(Uniform4iv), uniform_v<LIST_OP_Uniform4iv, Uniform4iv_remap_index, 4, GLint>),
      at(R(Uniform1uivEXT), uniform_v<LIST_OP_Uniform1uivEXT, Uniform1uivEXT_remap_index, 1, GLuint>),
      at(R(Uniform2uivEXT), uniform_v<LIST_OP_Uniform2uivEXT, Uniform2uivEXT_remap_index, 2, GLuint>),
      at(R(Uniform3uivEXT), uniform_v<LIST_OP_Uniform3uivEXT, Uniform3uivEXT_remap_index, 3, GLuint>),
      at(R(Uniform4uivEXT), uniform_v<LIST_OP_Uniform4uivEXT, Uniform4uivEXT_remap_index, 4, GLuint>),
      at(R(Uniform1uiEXT), uniform_ui<LIST_OP_Uniform1uivEXT, Uniform1uivEXT_remap_index, GLuint>),
      at(R(Uniform2uiEXT), uniform_ui<LIST_OP_Uniform2uivEXT, Uniform2uivEXT_remap_index, GLuint, GLuint>),
      at(R(Uniform3uiEXT), uniform_ui<LIST_OP_Uniform3uivEXT, Uniform3uivEXT_remap_index, GLuint, GLuint, GLuint>),
      at(R(Uniform4uiEXT),
         uniform_ui<LIST_OP_Uniform4uivEXT, Uniform4uivEXT_remap_index, GLuint, GLuint, GLuint, GLuint>),
      at(R(UniformMatrix2fv), uniform_matrix<LIST_OP_UniformMatrix2fv, UniformMatrix2fv_remap_index, 4>),
      at(R(UniformMatrix3fv), uniform_matrix<LIST_OP_UniformMatrix3fv, UniformMatrix3fv_remap_index, 9>),
      at(R(UniformMatrix4fv), uniform_matrix<LIST_OP_UniformMatrix4fv, UniformMatrix4fv_remap_index, 16>),
      at(R(UniformMatrix2x3fv), uniform_matrix<LIST_OP_UniformMatrix2x3fv, UniformMatrix2x3fv_remap_index, 6>),
      at(R(UniformMatrix3x2fv), uniform_matrix<LIST_OP_UniformMatrix3x2fv, UniformMatrix3x2fv_remap_index, 6>),
      at(R(UniformMatrix2x4fv), uniform_matrix<LIST_OP_UniformMatrix2x4fv, UniformMatrix2x4fv_remap_index, 8>),
      at(R(UniformMatrix4x2fv), uniform_matrix<LIST_OP_UniformMatrix4x2fv, UniformMatrix4x2fv_remap_index, 8>),
      at(R(UniformMatrix3x4fv), uniform_matrix<LIST_OP_UniformMatrix3x4fv, UniformMatrix3x4fv_remap_index, 12>),
      at(R(UniformMatrix4x3fv), uniform_matrix<LIST_OP_UniformMatrix4x3fv, UniformMatrix4x3fv_remap_index, 12>),
      at(R(ProgramStringARB), list_ProgramStringARB),
      at(R(LoadProgramNV), list_LoadProgramNV),
      at(R(RequestResidentProgramsNV), list_RequestResidentProgramsNV),
      at(R(ProgramNamedParameter4fNV), _vorn_list_ProgramNamedParameter4fNV),
      at(R(ProgramNamedParameter4dNV), named_parameter<GLdouble>),
      at(R(ProgramNamedParameter4fvNV), named_parameter_v<GLfloat>),
      at(R(ProgramNamedParameter4dvNV), named_parameter_v<GLdouble>),
  };
#undef F
#undef R
  // _vorn_build_compile_table calls this after the loopback and state installers, so an entry here
  // takes the place of one they left in the same slot.
  for (const slot_entry &e : entries)
    _vorn_set_dispatch_entry(table, e.slot, e.fn);
}
