// Depth-stencil wrappers: one packed depth-stencil renderbuffer seen as a
// 24-bit depth buffer and as an 8-bit stencil buffer.
#include "main/depthstencil.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "main/formats.h"
#include "main/renderbuffer.h"

namespace {

// One span: the size of the temporary word arrays. Longer calls are done
// in pieces of this size.
constexpr GLuint kSpan = 16384;

// True when stencil is the low byte and depth the upper 24 bits (Z24_S8), false for the opposite
// layout. With assertions off, any other format would be handled as S8_Z24.
bool stencil_low(const gl_renderbuffer_record *dsrb) {
  assert((dsrb->Format == VORN_FORMAT_Z24_S8 || dsrb->Format == VORN_FORMAT_S8_Z24) &&
         "dsrb->Format == VORN_FORMAT_S8_Z24");
  return dsrb->Format == VORN_FORMAT_Z24_S8;
}

// The depth part of a packed word.
struct z24_part {
  using value_t = GLuint;
  // From 0x12345678 this gives 0x123456 when stencil is low and 0x345678 when it is high.
  static value_t get(bool s_low, uint32_t w) { return s_low ? w >> 8 : w & 0xFFFFFFu; }
  // Replaces the depth and keeps the stencil byte: putting 0xABCDEF into 0x12345678 gives
  // 0xABCDEF78 with stencil low and 0x12ABCDEF with stencil high. Bits of d above 24 are lost in
  // both layouts.
  static uint32_t put(bool s_low, uint32_t w, value_t d) {
    return s_low ? (w & 0xFFu) | (d << 8) : (w & 0xFF000000u) | (d & 0xFFFFFFu);
  }
};

// The stencil part of a packed word.
struct s8_part {
  using value_t = GLubyte;
  // From 0x12345678 this gives 0x78 when stencil is low and 0x12 when it is high.
  static value_t get(bool s_low, uint32_t w) { return static_cast<value_t>(s_low ? w : w >> 24); }
  // Keeps the 24 depth bits: putting 0xFF into 0x12345678 gives 0x123456FF or 0xFF345678.
  static uint32_t put(bool s_low, uint32_t w, value_t s) {
    return s_low ? (w & 0xFFFFFF00u) | s : (w & 0x00FFFFFFu) | (static_cast<uint32_t>(s) << 24);
  }
};

// Row and point access to one part of the packed words, written once for depth and stencil. Part
// supplies the value type of the caller's arrays and the get and put functions; install hangs the
// results into a renderbuffer record.
template <typename Part>
struct wrapper_access {
  using value_t = typename Part::value_t;

  // Reads straight from the packed storage when it can be addressed and through a temporary copy
  // otherwise.
  static void get_row(gl_context *ctx, gl_renderbuffer_record *rb, GLuint count, GLint x, GLint y, void *values) {
    gl_renderbuffer_record *dsrb = rb->WrappedRenderbuffer;
    const bool s_low = stencil_low(dsrb);
    auto *out = static_cast<value_t *>(values);
    uint32_t temp[kSpan];
    // A count of 20000 is done as 16384 and then 3616 pixels; a count of 0 does nothing.
    for (GLuint done = 0; done < count; done += kSpan) {
      const GLuint n = std::min(count - done, kSpan);
      const GLint px = x + static_cast<GLint>(done);
      const uint32_t *words = static_cast<const uint32_t *>(dsrb->GetPointer(ctx, dsrb, px, y));
      // Asked anew for each piece, since words must point to the first pixel of the piece in
      // either case.
      if (!words) {
        dsrb->ReadRow(ctx, dsrb, n, px, y, temp);
        words = temp;
      }
      for (GLuint i = 0; i < n; ++i)
        out[done + i] = Part::get(s_low, words[i]);
    }
  }

  // The points may lie anywhere, so there is no run of words to address and each piece goes
  // through ReadPoints.
  static void get_values(gl_context *ctx, gl_renderbuffer_record *rb, GLuint count, const GLint x[], const GLint y[],
                         void *values) {
    gl_renderbuffer_record *dsrb = rb->WrappedRenderbuffer;
    const bool s_low = stencil_low(dsrb);
    auto *out = static_cast<value_t *>(values);
    uint32_t temp[kSpan];
    for (GLuint done = 0; done < count; done += kSpan) {
      const GLuint n = std::min(count - done, kSpan);
      dsrb->ReadPoints(ctx, dsrb, n, x + done, y + done, temp);
      for (GLuint i = 0; i < n; ++i)
        out[done + i] = Part::get(s_low, temp[i]);
    }
  }

  // value(i) gives the value for pixel i of the call.
  template <typename Value>
  static void put_row_with(gl_context *ctx, gl_renderbuffer_record *rb, GLuint count, GLint x, GLint y,
                           const GLubyte *mask, Value value) {
    gl_renderbuffer_record *dsrb = rb->WrappedRenderbuffer;
    const bool s_low = stencil_low(dsrb);
    uint32_t temp[kSpan];
    for (GLuint done = 0; done < count; done += kSpan) {
      const GLuint n = std::min(count - done, kSpan);
      const GLint px = x + static_cast<GLint>(done);
      // The mask covers the whole call, so it has to advance with the pieces; a null mask means
      // that every pixel is written.
      const GLubyte *m = mask ? mask + done : nullptr;
      auto *words = static_cast<uint32_t *>(dsrb->GetPointer(ctx, dsrb, px, y));
      const bool direct = words != nullptr;
      // The old words are needed even if all pixels are written, because the other part of each
      // word must survive.
      if (!direct) {
        dsrb->ReadRow(ctx, dsrb, n, px, y, temp);
        words = temp;
      }
      // value is given done + i, the index within the call, while words and m are relative to the
      // piece.
      for (GLuint i = 0; i < n; ++i)
        if (!m || m[i])
          words[i] = Part::put(s_low, words[i], value(done + i));
      // Changes made through a pointer are already in the storage. The temporary copy has to be
      // written back, with the same mask, so that unselected pixels are not stored again.
      if (!direct)
        dsrb->WriteRow(ctx, dsrb, n, px, y, temp, m);
    }
  }

  // Stores into scattered pixels. With may_address set and addressable storage, each word is
  // changed in place; otherwise pieces are read, changed and written back.
  template <typename Value>
  static void put_values_with(gl_context *ctx, gl_renderbuffer_record *rb, GLuint count, const GLint x[],
                              const GLint y[], const GLubyte *mask, Value value, bool may_address) {
    gl_renderbuffer_record *dsrb = rb->WrappedRenderbuffer;
    const bool s_low = stencil_low(dsrb);
    // The pointer for pixel 0, 0 stands for the whole buffer: if it is not null, the loop uses the
    // pointers of the other pixels without testing them.
    if (may_address && dsrb->GetPointer(ctx, dsrb, 0, 0)) {
      for (GLuint i = 0; i < count; ++i)
        if (!mask || mask[i]) {
          auto *w = static_cast<uint32_t *>(dsrb->GetPointer(ctx, dsrb, x[i], y[i]));
          *w = Part::put(s_low, *w, value(i));
        }
      return;
    }
    uint32_t temp[kSpan];
    for (GLuint done = 0; done < count; done += kSpan) {
      const GLuint n = std::min(count - done, kSpan);
      const GLubyte *m = mask ? mask + done : nullptr;
      // A pixel listed twice in a piece is read twice, but both copies hold the same other part,
      // so that part is kept whichever copy is stored last.
      dsrb->ReadPoints(ctx, dsrb, n, x + done, y + done, temp);
      for (GLuint i = 0; i < n; ++i)
        if (!m || m[i])
          temp[i] = Part::put(s_low, temp[i], value(done + i));
      dsrb->WritePoints(ctx, dsrb, n, x + done, y + done, temp, m);
    }
  }

  static void put_row(gl_context *ctx, gl_renderbuffer_record *rb, GLuint count, GLint x, GLint y, const void *values,
                      const GLubyte *mask) {
    const auto *in = static_cast<const value_t *>(values);
    put_row_with(ctx, rb, count, x, y, mask, [in](GLuint i) { return in[i]; });
  }

  // Fills a row with one value, which is read once before any pixel is touched.
  static void put_mono_row(gl_context *ctx, gl_renderbuffer_record *rb, GLuint count, GLint x, GLint y,
                           const void *value, const GLubyte *mask) {
    const value_t v = *static_cast<const value_t *>(value);
    put_row_with(ctx, rb, count, x, y, mask, [v](GLuint) { return v; });
  }

  static void put_values(gl_context *ctx, gl_renderbuffer_record *rb, GLuint count, const GLint x[], const GLint y[],
                         const void *values, const GLubyte *mask) {
    const auto *in = static_cast<const value_t *>(values);
    put_values_with(
        ctx, rb, count, x, y, mask, [in](GLuint i) { return in[i]; }, true);
  }

  // Passes false for may_address, so fills of scattered points take the read and write-back path
  // even if the storage can be addressed.
  static void put_mono_values(gl_context *ctx, gl_renderbuffer_record *rb, GLuint count, const GLint x[],
                              const GLint y[], const void *value, const GLubyte *mask) {
    const value_t v = *static_cast<const value_t *>(value);
    put_values_with(
        ctx, rb, count, x, y, mask, [v](GLuint) { return v; }, false);
  }

  // Overwrites the access functions the record came with. WriteRowRGB is null because neither
  // depth nor stencil has colour input, so it must not be called on a wrapper.
  static void install(gl_renderbuffer_record *rb) {
    rb->ReadRow = get_row;
    rb->ReadPoints = get_values;
    rb->WriteRow = put_row;
    rb->WriteRowRGB = nullptr;
    rb->FillRow = put_mono_row;
    rb->WritePoints = put_values;
    rb->FillPoints = put_mono_values;
  }
};

// What sets the two wrappers apart. data_type has to agree with the value type of the Part behind
// install: GL_UNSIGNED_INT with GLuint, GL_UNSIGNED_BYTE with GLubyte.
struct wrapper_kind {
  GLenum internal_format;
  gl_texel_format format;
  GLenum base_format;
  GLenum data_type;
  void (*install)(gl_renderbuffer_record *rb);
};

constexpr wrapper_kind kZ24 = {GL_DEPTH_COMPONENT24, VORN_FORMAT_X8_Z24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT,
                               wrapper_access<z24_part>::install};
constexpr wrapper_kind kS8 = {GL_STENCIL_INDEX8_EXT, VORN_FORMAT_S8, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE,
                              wrapper_access<s8_part>::install};

// Builds a record that owns no pixels and passes each access on to dsrb. The result is null if the
// driver cannot supply a record.
gl_renderbuffer_record *new_wrapper(gl_context *ctx, gl_renderbuffer_record *dsrb, const wrapper_kind &kind) {
  assert(dsrb->Format == VORN_FORMAT_Z24_S8 || dsrb->Format == VORN_FORMAT_S8_Z24);
  gl_renderbuffer_record *rb = ctx->Driver.NewRenderbuffer(ctx, 0);
  if (!rb)
    return nullptr;
  // A fresh record wraps itself; the packed one replaces that unreferenced.
  rb->WrappedRenderbuffer = nullptr;
  // The counted reference keeps the packed buffer alive as long as the wrapper;
  // _vorn_ds_wrapper_delete gives it back.
  _vorn_reference_renderbuffer(&rb->WrappedRenderbuffer, dsrb);
  rb->Name = dsrb->Name;
  // The wrapper is handed out with no reference counted, so whoever keeps it must take one.
  rb->RefCount = 0;
  rb->Width = dsrb->Width;
  rb->Height = dsrb->Height;
  rb->RowStride = dsrb->RowStride;
  rb->InternalFormat = kind.internal_format;
  rb->Format = kind.format;
  rb->_BaseFormat = kind.base_format;
  rb->DataType = kind.data_type;
  rb->Data = nullptr;
  rb->Delete = _vorn_ds_wrapper_delete;
  rb->AllocStorage = _vorn_ds_wrapper_alloc_storage;
  rb->GetPointer = _vorn_ds_wrapper_get_pointer;
  // Has to follow NewRenderbuffer, whose own access functions would not know about the packed
  // words.
  kind.install(rb);
  return rb;
}

// Calls row(y, count) for every row of the renderbuffer, in span pieces;
// row gets the first x of the piece.
template <typename Row>
void for_each_row_piece(const gl_renderbuffer_record *rb, Row row) {
  // A piece never crosses a row: a width of 20000 gives x = 0 with 16384 pixels and x = 16384 with
  // 3616. A width or height of 0 calls nothing.
  for (GLuint y = 0; y < rb->Height; ++y)
    for (GLuint x = 0; x < rb->Width; x += kSpan)
      row(static_cast<GLint>(x), static_cast<GLint>(y), std::min(rb->Width - x, kSpan));
}

}  // namespace

gl_renderbuffer_record *_vorn_new_z24_wrapper_renderbuffer(gl_context *ctx, gl_renderbuffer_record *dsrb) {
  return new_wrapper(ctx, dsrb, kZ24);
}

gl_renderbuffer_record *_vorn_new_s8_wrapper_renderbuffer(gl_context *ctx, gl_renderbuffer_record *dsrb) {
  return new_wrapper(ctx, dsrb, kS8);
}

// Allocates the packed storage itself, so resizing one view resizes the data under the other. The
// requested format is ignored in favour of the packed buffer's own.
bool _vorn_ds_wrapper_alloc_storage(gl_context *ctx, gl_renderbuffer_record *rb, GLenum, GLuint width, GLuint height) {
  gl_renderbuffer_record *dsrb = rb->WrappedRenderbuffer;
  // On failure the wrapper's own size fields are left unchanged.
  if (!dsrb->AllocStorage(ctx, dsrb, dsrb->InternalFormat, width, height))
    return false;
  rb->Width = width;
  rb->Height = height;
  rb->RowStride = dsrb->RowStride;
  return true;
}

// No array of bare depth or stencil values exists in memory, so null sends callers to the row and
// point functions.
void *_vorn_ds_wrapper_get_pointer(gl_context *, gl_renderbuffer_record *, GLint, GLint) { return nullptr; }

// The packed buffer is released first, while the record that points to it still exists; the
// default delete then gets a record without data.
void _vorn_ds_wrapper_delete(gl_renderbuffer_record *rb) {
  _vorn_reference_renderbuffer(&rb->WrappedRenderbuffer, nullptr);
  rb->Data = nullptr;
  _vorn_default_delete_renderbuffer(rb);
}

// The stencil part of a packed word sits where its format puts it (the low
// byte of Z24_S8, the high byte of S8_Z24).
void _vorn_extract_stencil_buffer(gl_context *ctx, gl_renderbuffer_record *dsrb, gl_renderbuffer_record *stencil_rb) {
  const bool s_low = stencil_low(dsrb);
  const bool bytes = stencil_rb->Format == VORN_FORMAT_S8;
  for_each_row_piece(dsrb, [&](GLint x, GLint y, GLuint n) {
    uint32_t words[kSpan];
    GLubyte stencil[kSpan];
    dsrb->ReadRow(ctx, dsrb, n, x, y, words);
    // For an S8 destination the stencil byte is picked out of each word, so the row passed on has
    // one byte per pixel.
    if (bytes) {
      for (GLuint i = 0; i < n; ++i)
        stencil[i] = s8_part::get(s_low, words[i]);
      stencil_rb->WriteRow(ctx, stencil_rb, n, x, y, stencil, nullptr);
    } else {
      stencil_rb->WriteRow(ctx, stencil_rb, n, x, y, words, nullptr);
    }
  });
}

// Merges stencil into the packed buffer and leaves its depth alone. The loop follows the size of
// dsrb, so stencil_rb must cover at least that area.
void _vorn_insert_stencil_buffer(gl_context *ctx, gl_renderbuffer_record *dsrb, gl_renderbuffer_record *stencil_rb) {
  const bool s_low = stencil_low(dsrb);
  const bool bytes = stencil_rb->Format == VORN_FORMAT_S8;
  for_each_row_piece(dsrb, [&](GLint x, GLint y, GLuint n) {
    uint32_t words[kSpan];
    uint32_t stencil_words[kSpan];
    GLubyte stencil[kSpan];
    // The packed words are read first because their depth bits have to be written back with the
    // new stencil.
    dsrb->ReadRow(ctx, dsrb, n, x, y, words);
    if (bytes) {
      stencil_rb->ReadRow(ctx, stencil_rb, n, x, y, stencil);
    } else {
      stencil_rb->ReadRow(ctx, stencil_rb, n, x, y, stencil_words);
      for (GLuint i = 0; i < n; ++i)
        stencil[i] = static_cast<GLubyte>(stencil_words[i]);
    }
    for (GLuint i = 0; i < n; ++i)
      words[i] = s8_part::put(s_low, words[i], stencil[i]);
    dsrb->WriteRow(ctx, dsrb, n, x, y, words, nullptr);
  });
}

// Turns an S8 buffer into a packed depth-stencil buffer within the same record, so references to
// it stay valid. Its data must come from malloc, as it ends in free.
void _vorn_promote_stencil_buffer(gl_context *ctx, gl_renderbuffer_record *stencil_rb) {
  assert(stencil_rb->Format == VORN_FORMAT_S8);
  const GLuint width = stencil_rb->Width, height = stencil_rb->Height;
  // Saved before AllocStorage, which sets a new stride; the old bytes can be found only with the
  // old one.
  const ptrdiff_t old_stride = stencil_rb->RowStride;
  auto *old = static_cast<GLubyte *>(stencil_rb->Data);
  stencil_rb->Data = nullptr;  // kept aside, so the reallocation does not free it
  // A failed reallocation has reported its error and left no storage.
  if (!stencil_rb->AllocStorage(ctx, stencil_rb, GL_DEPTH24_STENCIL8_EXT, width, height)) {
    std::free(old);
    return;
  }
  // Asked after the reallocation, since before it the format is still S8 and has no packed layout.
  const bool s_low = stencil_low(stencil_rb);
  for_each_row_piece(stencil_rb, [&](GLint x, GLint y, GLuint n) {
    uint32_t words[kSpan];
    const GLubyte *src = old + y * old_stride + x;
    // Depth starts as 0 throughout: stencil 5 becomes 0x00000005 with stencil low and 0x05000000
    // with stencil high.
    for (GLuint i = 0; i < n; ++i)
      words[i] = s8_part::put(s_low, 0, src[i]);
    stencil_rb->WriteRow(ctx, stencil_rb, n, x, y, words, nullptr);
  });
  std::free(old);
}
