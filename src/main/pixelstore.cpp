// glPixelStore. Every parameter is one row of a table: which record, what
// kind of value and where it lives.
#include "main/pixelstore.h"

#include <cstddef>
#include <cstring>

#include "main/context.h"
#include "main/errors.h"
#include "main/mtypes.h"
#include "main/pixel.h"
#include "main/state_entry.h"
#include "main/state_modules.h"

namespace {

// Applies glPixelStore parameters by looking the name up in a constant table whose row gives the
// record, the byte offset of the field and the kind of value. _vorn_PixelStorei checks the value
// by its kind, returns early when nothing would change, and only then flushes vertices, raises
// _NEW_PACKUNPACK and writes the field. The float entry point truncates its argument and takes the
// same path. Initialisation also sets up DefaultUnpack, which no row can reach because a row
// selects either Pack or Unpack.
enum class store_kind : uint8_t {
  flag,       // 8-bit flag, stored as param != 0
  count,      // non-negative int32
  alignment,  // 1, 2, 4 or 8
  invert,     // GL_PACK_INVERT_VORN: 8-bit flag, with its extension
};

// The kind also fixes how wide the write at offset is: one byte for flag and invert, four for
// count and alignment. A row whose kind does not match its field's width would touch neighbouring
// fields.
struct store_row {
  GLenum pname;
  bool pack;
  store_kind kind;
  size_t offset;  // in gl_pixel_store_state
};

#define ROW(pname, pack, kind, field) \
  { pname, pack, store_kind::kind, offsetof(gl_pixel_store_state, field) }
constexpr store_row kRows[] = {
    ROW(GL_PACK_SWAP_BYTES, true, flag, SwapBytes),
    ROW(GL_PACK_LSB_FIRST, true, flag, LsbFirst),
    ROW(GL_PACK_ROW_LENGTH, true, count, RowLength),
    ROW(GL_PACK_IMAGE_HEIGHT, true, count, ImageHeight),
    ROW(GL_PACK_SKIP_PIXELS, true, count, SkipPixels),
    ROW(GL_PACK_SKIP_ROWS, true, count, SkipRows),
    ROW(GL_PACK_SKIP_IMAGES, true, count, SkipImages),
    ROW(GL_PACK_ALIGNMENT, true, alignment, Alignment),
    ROW(GL_PACK_INVERT_VORN, true, invert, Invert),
    ROW(GL_UNPACK_SWAP_BYTES, false, flag, SwapBytes),
    ROW(GL_UNPACK_LSB_FIRST, false, flag, LsbFirst),
    ROW(GL_UNPACK_CLIENT_STORAGE_APPLE, false, flag, ClientStorage),
    ROW(GL_UNPACK_ROW_LENGTH, false, count, RowLength),
    ROW(GL_UNPACK_IMAGE_HEIGHT, false, count, ImageHeight),
    ROW(GL_UNPACK_SKIP_PIXELS, false, count, SkipPixels),
    ROW(GL_UNPACK_SKIP_ROWS, false, count, SkipRows),
    ROW(GL_UNPACK_SKIP_IMAGES, false, count, SkipImages),
    ROW(GL_UNPACK_ALIGNMENT, false, alignment, Alignment),
};
#undef ROW

const store_row *find_row(GLenum pname) {
  for (const store_row &row : kRows)
    if (row.pname == pname)
      return &row;
  return nullptr;
}

bool alignment_valid(GLint a) { return a == 1 || a == 2 || a == 4 || a == 8; }

// Zeroes a record but carries BufferObj across the memset, so that _vorn_set_buffer_object_ref
// still sees the old binding when it replaces it with the shared null buffer. ctx->Shared must
// therefore exist before this runs.
void reset_store(gl_context *ctx, gl_pixel_store_state *store, int32_t alignment) {
  gl_buffer_record *buffer = store->BufferObj;
  std::memset(static_cast<void *>(store), 0, sizeof *store);
  store->BufferObj = buffer;
  store->Alignment = alignment;
  _vorn_set_buffer_object_ref(ctx, &store->BufferObj, ctx->Shared->NullBufferObj);
}

}  // namespace

void _vorn_init_pixelstore_state(gl_context *ctx) {
  reset_store(ctx, &ctx->Pack, 4);
  reset_store(ctx, &ctx->Unpack, 4);
  reset_store(ctx, &ctx->DefaultUnpack, 1);
}

void _vorn_PixelStorei(GLenum pname, GLint param) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  const store_row *row = find_row(pname);
  if (!row) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glPixelStore");
    return;
  }
  auto *base = reinterpret_cast<uint8_t *>(row->pack ? &ctx->Pack : &ctx->Unpack);
  // Both pointers name the same address; only the one that fits the row's kind may be
  // dereferenced.
  uint8_t *flag = base + row->offset;
  auto *value = reinterpret_cast<int32_t *>(base + row->offset);
  // This first switch only validates and compares, so a refused or unchanged value leaves the
  // record and NewState as they were.
  switch (row->kind) {
  case store_kind::flag:
    if (param == *flag)
      return;
    break;
  case store_kind::count:
    if (param < 0) {
      _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glPixelStore(param)");
      return;
    }
    if (param == *value)
      return;
    break;
  case store_kind::alignment:
    if (!alignment_valid(param)) {
      _vorn_report_gl_error(ctx, GL_INVALID_VALUE, row->pack ? "glPixelStore(param)" : "glPixelStore");
      return;
    }
    if (param == *value)
      return;
    break;
  case store_kind::invert:
    if (!ctx->Extensions.VORN_pack_invert) {
      _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glPixelstore(pname)");
      return;
    }
    if (param == *flag)
      return;
    break;
  }
  // The flush comes before the write so that vertices already buffered are handled under the old
  // state.
  _vorn_flush_stored_vertices(ctx);
  ctx->NewState |= _NEW_PACKUNPACK;
  switch (row->kind) {
  case store_kind::flag: *flag = param != 0; break;
  case store_kind::invert: *flag = static_cast<uint8_t>(param); break;
  case store_kind::count:
  case store_kind::alignment: *value = param; break;
  }
}

// A fraction is dropped before validation, so an alignment of 4.9 is accepted as 4.
void _vorn_PixelStoref(GLenum pname, GLfloat param) { _vorn_PixelStorei(pname, _vorn_truncate_to_int(param)); }
