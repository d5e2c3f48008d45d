// Pixel-transfer parameters, zoom and the pixel maps. The maps are read
// and written through the pack and unpack buffers like any client image.
#include "main/pixel.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstddef>
#include <limits>
#include <type_traits>

#include "main/bufferobj.h"
#include "main/context.h"
#include "main/dispatch.h"
#include "main/errors.h"
#include "main/image.h"
#include "main/state_entry.h"
#include "vorn_dri/glapi_slots.h"

namespace {

// Holds the GL pixel-transfer state of the current context: zoom, scales, biases, flags and lookup
// maps. A map upload is checked, converted from client type to float, then stored as floats in
// ctx->PixelMaps, with an 8-bit copy for colour maps; the getters reverse that path with
// saturation. State changes flush stored vertices first and raise _NEW_PIXEL, the bit that makes
// _vorn_update_pixel_transfer_ops rebuild ImageTransferOps. Contexts must go through
// _vorn_init_pixel_state before the setters compare against their fields.
constexpr GLsizei kMaxMapSize = 256;

// Tells how a field is stored as well as how param is converted: flag is one byte, integer an
// int32_t, value a float. A row with the wrong kind would read and write the field at the wrong
// width.
enum class transfer_kind : uint8_t { flag, integer, value };

// Lets one setter serve every parameter: the row found by pname gives the byte offset of the field
// and the kind it is accessed as.
struct transfer_row {
  GLenum pname;
  transfer_kind kind;
  size_t offset;  // in gl_pixel_state
};

#define ROW(pname, kind, field) \
  { pname, transfer_kind::kind, offsetof(gl_pixel_state, field) }
constexpr transfer_row kTransferRows[] = {
    ROW(GL_MAP_COLOR, flag, MapColorFlag),    ROW(GL_MAP_STENCIL, flag, MapStencilFlag),
    ROW(GL_INDEX_SHIFT, integer, IndexShift), ROW(GL_INDEX_OFFSET, integer, IndexOffset),
    ROW(GL_RED_SCALE, value, RedScale),       ROW(GL_RED_BIAS, value, RedBias),
    ROW(GL_GREEN_SCALE, value, GreenScale),   ROW(GL_GREEN_BIAS, value, GreenBias),
    ROW(GL_BLUE_SCALE, value, BlueScale),     ROW(GL_BLUE_BIAS, value, BlueBias),
    ROW(GL_ALPHA_SCALE, value, AlphaScale),   ROW(GL_ALPHA_BIAS, value, AlphaBias),
    ROW(GL_DEPTH_SCALE, value, DepthScale),   ROW(GL_DEPTH_BIAS, value, DepthBias),
};
#undef ROW

// Index and stencil maps hold values as given; colour maps hold [0, 1].
bool is_color_map(GLenum map) { return map != GL_PIXEL_MAP_I_TO_I && map != GL_PIXEL_MAP_S_TO_S; }

// The maps indexed by a colour index or stencil value must have a power
// of two entries, so an index can be masked into them.
bool needs_power_of_two(GLenum map) { return map >= GL_PIXEL_MAP_S_TO_S && map <= GL_PIXEL_MAP_I_TO_A; }

// NaN gives 0, so the 8-bit copy is always a number.
float clamp_unit(float v) { return v > 0.0f ? std::min(v, 1.0f) : 0.0f; }

// Client values to floats: index and stencil maps take the integer, colour
// maps the value over the type's maximum.
template <typename T>
void to_floats(GLenum map, GLsizei count, const T *values, GLfloat *out) {
  // The reciprocal is a double because 4294967295 has no exact float form. A GLushort of 65535
  // becomes 1.0, and 13107 becomes 0.2.
  const double scale = 1.0 / static_cast<double>(std::numeric_limits<T>::max());
  for (GLsizei i = 0; i < count; ++i)
    out[i] = is_color_map(map) ? static_cast<GLfloat>(values[i] * scale) : static_cast<GLfloat>(values[i]);
}
// Floats pass through unscaled and unclamped; _vorn_set_pixel_map_values does the clamping for
// colour maps.
template <>
void to_floats<GLfloat>(GLenum, GLsizei count, const GLfloat *values, GLfloat *out) {
  std::copy(values, values + count, out);
}

// Saturating conversion of a stored entry for the integer getters.
template <typename T>
T saturate(double v) {
  constexpr double max = static_cast<double>(std::numeric_limits<T>::max());
  // Written as a negated test so that NaN, which fails every comparison, gives 0 along with zero
  // and negative values.
  if (!(v > 0.0))
    return 0;
  // The upper bound is tested before the cast because converting an out-of-range double to an
  // integer is undefined. In-range values lose their fraction, so 3.7 gives 3.
  return v >= max ? std::numeric_limits<T>::max() : static_cast<T>(v);
}

template <typename T>
T from_float(GLenum map, GLfloat v);
template <>
GLfloat from_float<GLfloat>(GLenum, GLfloat v) {
  return v;
}
template <>
GLuint from_float<GLuint>(GLenum map, GLfloat v) {
  return is_color_map(map) ? saturate<GLuint>(static_cast<double>(v) * 4294967295.0) : saturate<GLuint>(v);
}
// Colour entries are rounded rather than truncated, so a GLushort stored as a float fraction comes
// back as itself even when the product lands just under it. An entry of 0.5 gives 32767.5,
// returned as 32768.
template <>
GLushort from_float<GLushort>(GLenum map, GLfloat v) {
  return is_color_map(map) ? saturate<GLushort>(std::round(static_cast<double>(v) * 65535.0)) : saturate<GLushort>(v);
}

// Gives the GL type used to size the buffer bounds check. Types other than GLfloat and GLuint
// report GL_UNSIGNED_SHORT, so a further instantiation needs its own branch.
template <typename T>
constexpr GLenum gl_type_of() {
  if constexpr (std::is_same_v<T, GLfloat>)
    return GL_FLOAT;
  else if constexpr (std::is_same_v<T, GLuint>)
    return GL_UNSIGNED_INT;
  else
    return GL_UNSIGNED_SHORT;
}

// Error texts supplied by each entry point, so the shared template can report the GL call that
// failed.
struct map_messages {
  const char *size;  // mapsize out of range
  const char *power_of_two;
  const char *mapped;  // the unpack buffer is mapped
};

// Checks run from size to buffer access, and the map name is tested last, inside
// _vorn_set_pixel_map_values. An unknown map with a bad size therefore reports GL_INVALID_VALUE,
// not GL_INVALID_ENUM.
template <typename T>
void pixel_map(GLenum map, GLsizei mapsize, const T *values, const map_messages &msg) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (mapsize < 1 || mapsize > kMaxMapSize) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "%s", msg.size);
    return;
  }
  // A power of two shares no bits with its predecessor: 8 & 7 is 0 and passes, 6 & 5 is 4 and is
  // refused. Zero would pass too, but the range check above has already excluded it.
  if (needs_power_of_two(map) && (mapsize & (mapsize - 1)) != 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "%s", msg.power_of_two);
    return;
  }
  // Must precede the store, so that vertices already queued are not left to be processed with the
  // new map.
  _vorn_flush_stored_vertices(ctx);
  ctx->NewState |= _NEW_PIXEL;
  if (!_vorn_check_pixel_map_pbo_access(ctx, &ctx->Unpack, mapsize, gl_type_of<T>(), values))
    return;
  const auto *source = static_cast<const T *>(_vorn_map_unpack_pbo(ctx, &ctx->Unpack, values));
  // A null result is an error only when a named buffer is bound; a null client pointer without one
  // leaves the map as it was, silently.
  if (!source) {
    if (ctx->Unpack.BufferObj && ctx->Unpack.BufferObj->Name != 0)
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "%s", msg.mapped);
    return;
  }
  // Fits on the stack because mapsize was limited to kMaxMapSize above. Converting into a local
  // array lets the buffer be unmapped before the context's map is written.
  GLfloat floats[kMaxMapSize];
  to_floats(map, mapsize, source, floats);
  _vorn_unmap_unpack_pbo(ctx, &ctx->Unpack);
  _vorn_set_pixel_map_values(ctx, map, mapsize, floats);
}

template <typename T>
void get_pixel_map(GLenum map, T *values, const char *bad_map, const char *mapped) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  const gl_pixelmap *record = _vorn_get_pixel_map_storage(ctx, map);
  if (!record) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "%s", bad_map);
    return;
  }
  // A record can hold Size 0 after _vorn_set_pixel_map_values with a count of zero or less; one
  // entry is still returned then. The same size drives the bounds check and the copy loop, so the
  // two must stay in step.
  const GLsizei size = std::clamp<GLsizei>(record->Size, 1, kMaxMapSize);
  if (!_vorn_check_pixel_map_pbo_access(ctx, &ctx->Pack, size, gl_type_of<T>(), values))
    return;
  T *dest = static_cast<T *>(_vorn_map_pack_pbo(ctx, &ctx->Pack, values));
  if (!dest) {
    if (ctx->Pack.BufferObj && ctx->Pack.BufferObj->Name != 0)
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "%s", mapped);
    return;
  }
  for (GLsizei i = 0; i < size; ++i)
    dest[i] = from_float<T>(map, record->Map[i]);
  _vorn_unmap_pack_pbo(ctx, &ctx->Pack);
}

}  // namespace

// Truncates toward zero with saturation: 2.9 gives 2, -2.9 gives -2, 3e9 gives 2147483647 and NaN
// gives 0. Both limits are exact as doubles, and testing them first keeps the final cast within
// range.
GLint _vorn_truncate_to_int(double value) {
  if (!(value == value))
    return 0;
  if (value >= 2147483647.0)
    return std::numeric_limits<GLint>::max();
  if (value <= -2147483648.0)
    return std::numeric_limits<GLint>::min();
  return static_cast<GLint>(value);
}

void _vorn_install_pixel_entry_points(gl_dispatch_table *exec) {
  _vorn_set_dispatch(exec, VORN_SLOT_glPixelZoom, _vorn_PixelZoom);
  _vorn_set_dispatch(exec, VORN_SLOT_glPixelTransferf, _vorn_PixelTransferf);
  _vorn_set_dispatch(exec, VORN_SLOT_glPixelTransferi, _vorn_PixelTransferi);
  _vorn_set_dispatch(exec, VORN_SLOT_glPixelMapfv, _vorn_PixelMapfv);
  _vorn_set_dispatch(exec, VORN_SLOT_glPixelMapuiv, _vorn_PixelMapuiv);
  _vorn_set_dispatch(exec, VORN_SLOT_glPixelMapusv, _vorn_PixelMapusv);
  _vorn_set_dispatch(exec, VORN_SLOT_glGetPixelMapfv, _vorn_GetPixelMapfv);
  _vorn_set_dispatch(exec, VORN_SLOT_glGetPixelMapuiv, _vorn_GetPixelMapuiv);
  _vorn_set_dispatch(exec, VORN_SLOT_glGetPixelMapusv, _vorn_GetPixelMapusv);
}

// Sets identity values: scales of 1, biases of 0 and no mapping. They need no transfer operation,
// which is why ImageTransferOps can be cleared directly instead of being computed.
void _vorn_init_pixel_state(gl_context *ctx) {
  gl_pixel_state &p = ctx->Pixel;
  p.ReadBuffer = ctx->Visual.doubleBufferMode ? GL_BACK : GL_FRONT;
  p.RedBias = p.GreenBias = p.BlueBias = p.AlphaBias = p.DepthBias = 0.0f;
  p.RedScale = p.GreenScale = p.BlueScale = p.AlphaScale = p.DepthScale = 1.0f;
  p.IndexShift = p.IndexOffset = 0;
  p.MapColorFlag = p.MapStencilFlag = 0;
  p.ZoomX = p.ZoomY = 1.0f;
  std::fill(std::begin(p.TextureColorTableScale), std::end(p.TextureColorTableScale), 1.0f);
  std::fill(std::begin(p.TextureColorTableBias), std::end(p.TextureColorTableBias), 0.0f);
  gl_pixelmaps &m = ctx->PixelMaps;
  // Each map starts with a single zero entry, so its size is a power of two and a lookup masked
  // with Size - 1 lands on index 0.
  for (gl_pixelmap *map : {&m.RtoR, &m.GtoG, &m.BtoB, &m.AtoA, &m.ItoR, &m.ItoG, &m.ItoB, &m.ItoA, &m.ItoI, &m.StoS}) {
    map->Size = 1;
    map->Map[0] = 0.0f;
    map->Map8[0] = 0;
  }
  ctx->ImageTransferOps = 0;
}

// Rebuilds the mask from scratch, so returning a parameter to its default drops its bit. A RedBias
// of 0.1 alone sets just TRANSFER_SCALE_BIAS_BIT. Depth scale and bias and MapStencilFlag
// contribute no bit here.
void _vorn_update_pixel_transfer_ops(gl_context *ctx, GLbitfield new_state) {
  if (!(new_state & _NEW_PIXEL))
    return;
  const gl_pixel_state &p = ctx->Pixel;
  GLbitfield ops = 0;
  if (p.RedScale != 1.0f || p.GreenScale != 1.0f || p.BlueScale != 1.0f || p.AlphaScale != 1.0f || p.RedBias != 0.0f ||
      p.GreenBias != 0.0f || p.BlueBias != 0.0f || p.AlphaBias != 0.0f)
    ops |= TRANSFER_SCALE_BIAS_BIT;
  if (p.IndexShift != 0 || p.IndexOffset != 0)
    ops |= TRANSFER_SHIFT_OFFSET_BIT;
  if (p.MapColorFlag)
    ops |= TRANSFER_MAP_COLOR_BIT;
  ctx->ImageTransferOps = ops;
}

// The pointer refers to storage inside the context and must not be freed. Null marks an unknown
// map, which both callers turn into GL_INVALID_ENUM.
gl_pixelmap *_vorn_get_pixel_map_storage(gl_context *ctx, GLenum map) {
  gl_pixelmaps &m = ctx->PixelMaps;
  switch (map) {
  case GL_PIXEL_MAP_I_TO_I: return &m.ItoI;
  case GL_PIXEL_MAP_S_TO_S: return &m.StoS;
  case GL_PIXEL_MAP_I_TO_R: return &m.ItoR;
  case GL_PIXEL_MAP_I_TO_G: return &m.ItoG;
  case GL_PIXEL_MAP_I_TO_B: return &m.ItoB;
  case GL_PIXEL_MAP_I_TO_A: return &m.ItoA;
  case GL_PIXEL_MAP_R_TO_R: return &m.RtoR;
  case GL_PIXEL_MAP_G_TO_G: return &m.GtoG;
  case GL_PIXEL_MAP_B_TO_B: return &m.BtoB;
  case GL_PIXEL_MAP_A_TO_A: return &m.AtoA;
  default: return nullptr;
  }
}

// Neither flushes vertices nor raises _NEW_PIXEL; pixel_map does both before calling. Entries past
// count keep their old contents, so readers must respect Size.
void _vorn_set_pixel_map_values(gl_context *ctx, GLenum map, GLsizei count, const GLfloat *values) {
  gl_pixelmap *record = _vorn_get_pixel_map_storage(ctx, map);
  if (!record) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glPixelMap(map)");
    return;
  }
  count = std::clamp<GLsizei>(count, 0, kMaxMapSize);
  record->Size = count;
  for (GLsizei i = 0; i < count; ++i) {
    if (map == GL_PIXEL_MAP_I_TO_I) {
      record->Map[i] = values[i];
    } else if (map == GL_PIXEL_MAP_S_TO_S) {
      // Stencil entries are kept as whole numbers, with halves rounded away from zero: 2.5 is
      // stored as 3. Index entries above keep their fraction.
      record->Map[i] = std::round(values[i]);
    } else {
      const float v = clamp_unit(values[i]);
      record->Map[i] = v;
      // The cast truncates, so 0.5 becomes 127 and just 1.0 reaches 255. It relies on v being
      // clamped, as a negative or NaN value could not be converted. Index and stencil maps leave
      // Map8 alone.
      record->Map8[i] = static_cast<GLubyte>(v * 255.0f);
    }
  }
}

// Treats the map as a one-row image of count pixels with one component each, so 4 GL_FLOAT entries
// need 16 bytes from pointer. It serves uploads with ctx->Unpack and reads with ctx->Pack.
bool _vorn_check_pixel_map_pbo_access(gl_context *ctx, const gl_pixel_store_state *store, GLsizei count, GLenum type,
                                      const GLvoid *pointer) {
  // The default unpack layout over the given record's buffer; a copy keeps
  // the context's record and the buffer's count untouched.
  gl_pixel_store_state layout = ctx->DefaultUnpack;
  layout.BufferObj = store->BufferObj;
  if (_vorn_pbo_access_in_bounds(1, &layout, count, 1, 1, GL_INTENSITY, type, pointer))
    return true;
  _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glPixelMap(invalid PBO access)");
  return false;
}

void _vorn_PixelZoom(GLfloat xfactor, GLfloat yfactor) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  // Repeating the current zoom returns early, avoiding a needless flush and state update.
  if (ctx->Pixel.ZoomX == xfactor && ctx->Pixel.ZoomY == yfactor)
    return;
  _vorn_flush_stored_vertices(ctx);
  ctx->NewState |= _NEW_PIXEL;
  ctx->Pixel.ZoomX = xfactor;
  ctx->Pixel.ZoomY = yfactor;
}

void _vorn_PixelTransferf(GLenum pname, GLfloat param) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  const transfer_row *row = nullptr;
  for (const transfer_row &r : kTransferRows)
    if (r.pname == pname)
      row = &r;
  if (!row) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glPixelTransfer(pname)");
    return;
  }
  // Three typed views of the same address; only the one matching row->kind may be dereferenced.
  auto *field = reinterpret_cast<uint8_t *>(&ctx->Pixel) + row->offset;
  auto *flag = field;
  auto *integer = reinterpret_cast<int32_t *>(field);
  auto *value = reinterpret_cast<float *>(field);
  // Conversion comes before the comparison, so a param that stores the same value counts as no
  // change: 2.9 against an IndexShift of 2 returns early. Nonzero params of either sign become a
  // flag of 1.
  const uint8_t new_flag = param != 0.0f;
  const int32_t new_integer = _vorn_truncate_to_int(param);
  const bool same = row->kind == transfer_kind::flag      ? *flag == new_flag
                    : row->kind == transfer_kind::integer ? *integer == new_integer
                                                          : *value == param;
  if (same)
    return;
  _vorn_flush_stored_vertices(ctx);
  ctx->NewState |= _NEW_PIXEL;
  switch (row->kind) {
  case transfer_kind::flag: *flag = new_flag; break;
  case transfer_kind::integer: *integer = new_integer; break;
  case transfer_kind::value: *value = param; break;
  }
}

// Shares the float path, so flags and index fields follow the same conversion and no-change rules.
void _vorn_PixelTransferi(GLenum pname, GLint param) { _vorn_PixelTransferf(pname, static_cast<GLfloat>(param)); }

void _vorn_PixelMapfv(GLenum map, GLsizei mapsize, const GLfloat *values) {
  pixel_map(map, mapsize, values, {"glPixelMapfv(mapsize)", "glPixelMapfv(mapsize)", "glPixelMapfv(PBO is mapped)"});
}

void _vorn_PixelMapuiv(GLenum map, GLsizei mapsize, const GLuint *values) {
  pixel_map(map, mapsize, values, {"glPixelMapuiv(mapsize)", "glPixelMapuiv(mapsize)", "glPixelMapuiv(PBO is mapped)"});
}

// Its power-of-two failure reports the uiv name, as GL has always done.
void _vorn_PixelMapusv(GLenum map, GLsizei mapsize, const GLushort *values) {
  pixel_map(map, mapsize, values, {"glPixelMapusv(mapsize)", "glPixelMapuiv(mapsize)", "glPixelMapusv(PBO is mapped)"});
}

void _vorn_GetPixelMapfv(GLenum map, GLfloat *values) {
  get_pixel_map(map, values, "glGetPixelMapfv(map)", "glGetPixelMapfv(PBO is mapped)");
}

void _vorn_GetPixelMapuiv(GLenum map, GLuint *values) {
  get_pixel_map(map, values, "glGetPixelMapuiv(map)", "glGetPixelMapuiv(PBO is mapped)");
}

void _vorn_GetPixelMapusv(GLenum map, GLushort *values) {
  get_pixel_map(map, values, "glGetPixelMapusv(map)", "glGetPixelMapusv(PBO is mapped)");
}
