// Colour tables: the unit's texture colour table, the shared palette and the
// palettes of texture objects. Texture objects are shared between contexts,
// so their palettes change under the shared texture lock.
#include "main/colortab.h"

#include <cmath>
#include <cstdlib>

#include "main/bufferobj.h"
#include "main/context.h"
#include "main/dispatch.h"
#include "main/errors.h"
#include "main/image.h"
#include "main/pack.h"
#include "main/state.h"
#include "main/state_entry.h"
#include "main/teximage.h"
#include "main/texobj.h"
#include "vorn_dri/glapi_slots.h"

namespace {

// The table an entry point works on.
struct table_ref {
  // Points into the context or a texture object; the reference does not own the table, so there is
  // nothing to free when it goes out of scope.
  gl_color_table_record *table = nullptr;
  gl_texture_record *object = nullptr;  // set for a texture object's palette
  // A proxy table records formats and sizes but gets no entry storage; a width it cannot take
  // clears it instead of raising an error.
  bool proxy = false;
  bool unit_table = false;  // GL_TEXTURE_COLOR_TABLE_SGI: loads with its own scale and bias
  bool shared = false;      // the shared palette
};

// Screens the target before resolve() asks for a texture object, so other enums are turned away
// first. A cube map is named as a whole; its single faces are not accepted.
bool is_texture_target(GLenum target) {
  switch (target) {
  case GL_TEXTURE_1D:
  case GL_PROXY_TEXTURE_1D:
  case GL_TEXTURE_2D:
  case GL_PROXY_TEXTURE_2D:
  case GL_TEXTURE_3D:
  case GL_PROXY_TEXTURE_3D:
  case GL_TEXTURE_RECTANGLE:
  case GL_PROXY_TEXTURE_RECTANGLE:
  case GL_TEXTURE_CUBE_MAP:
  case GL_PROXY_TEXTURE_CUBE_MAP:
  case GL_TEXTURE_1D_ARRAY_EXT:
  case GL_PROXY_TEXTURE_1D_ARRAY_EXT:
  case GL_TEXTURE_2D_ARRAY_EXT:
  case GL_PROXY_TEXTURE_2D_ARRAY_EXT: return true;
  default: return false;
  }
}

// False when the target names no table here. A texture target without an
// object is reported apart (`no_object`) where the getters name it so.
bool resolve(gl_context *ctx, GLenum target, table_ref *ref, bool *no_object = nullptr) {
  // The table targets and the texture targets both refer to the currently active unit; the shared
  // palette alone does not depend on it.
  gl_texture_unit_state &unit = ctx->Texture.Unit[ctx->Texture.CurrentUnit];
  switch (target) {
  case GL_TEXTURE_COLOR_TABLE_SGI:
    if (!ctx->Extensions.SGI_texture_color_table)
      return false;
    ref->table = &unit.ColorTable;
    ref->unit_table = true;
    return true;
  case GL_PROXY_TEXTURE_COLOR_TABLE_SGI:
    if (!ctx->Extensions.SGI_texture_color_table)
      return false;
    ref->table = &unit.ProxyColorTable;
    ref->proxy = true;
    return true;
  case GL_SHARED_TEXTURE_PALETTE_EXT:
    ref->table = &ctx->Texture.Palette;
    ref->shared = true;
    return true;
  default: break;
  }
  if (!is_texture_target(target))
    return false;
  gl_texture_record *tex = _vorn_select_tex_object(ctx, &unit, target);
  // The flag is written only in this case, so the caller must set it to false beforehand. It
  // separates a known texture target without an object from an enum that names no table at all.
  if (!tex) {
    if (no_object)
      *no_object = true;
    return false;
  }
  ref->table = &tex->Palette;
  // Setting the object is what makes table_change take the lock later, so this applies to texture
  // proxies as well.
  ref->object = tex;
  ref->proxy = _vorn_is_proxy_tex_target(target);
  return true;
}

// Reduces a sized internal format to the base format that fixes how many components an entry has,
// for example GL_RGB5_A1 to GL_RGBA. Zero means the format is not accepted for a table, and
// callers turn it into GL_INVALID_ENUM.
GLenum base_format_of(GLenum internal_format) {
  switch (internal_format) {
  case GL_ALPHA:
  case GL_ALPHA4:
  case GL_ALPHA8:
  case GL_ALPHA12:
  case GL_ALPHA16: return GL_ALPHA;
  case GL_RGB:
  case GL_R3_G3_B2:
  case GL_RGB4:
  case GL_RGB5:
  case GL_RGB8:
  case GL_RGB10:
  case GL_RGB12:
  case GL_RGB16: return GL_RGB;
  case GL_RGBA:
  case GL_RGBA2:
  case GL_RGBA4:
  case GL_RGB5_A1:
  case GL_RGBA8:
  case GL_RGB10_A2:
  case GL_RGBA12:
  case GL_RGBA16: return GL_RGBA;
  case GL_LUMINANCE:
  case GL_LUMINANCE4:
  case GL_LUMINANCE8:
  case GL_LUMINANCE12:
  case GL_LUMINANCE16: return GL_LUMINANCE;
  case GL_LUMINANCE_ALPHA:
  case GL_LUMINANCE4_ALPHA4:
  case GL_LUMINANCE6_ALPHA2:
  case GL_LUMINANCE8_ALPHA8:
  case GL_LUMINANCE12_ALPHA4:
  case GL_LUMINANCE12_ALPHA12:
  case GL_LUMINANCE16_ALPHA16: return GL_LUMINANCE_ALPHA;
  case GL_INTENSITY:
  case GL_INTENSITY4:
  case GL_INTENSITY8:
  case GL_INTENSITY12:
  case GL_INTENSITY16: return GL_INTENSITY;
  default: return 0;
  }
}

// The sizes follow the base format alone, not the precision that was asked for: a GL_RGB4 table
// reports 8 bits each for red, green and blue. All six are zeroed first so that none survives from
// a previous format.
void set_component_sizes(gl_context *ctx, gl_color_table_record *t) {
  t->RedSize = t->GreenSize = t->BlueSize = t->AlphaSize = t->LuminanceSize = t->IntensitySize = 0;
  switch (t->BaseFormat) {
  case GL_ALPHA: t->AlphaSize = 8; break;
  case GL_RGB: t->RedSize = t->GreenSize = t->BlueSize = 8; break;
  case GL_RGBA: t->RedSize = t->GreenSize = t->BlueSize = t->AlphaSize = 8; break;
  case GL_LUMINANCE: t->LuminanceSize = 8; break;
  case GL_LUMINANCE_ALPHA: t->LuminanceSize = t->AlphaSize = 8; break;
  case GL_INTENSITY: t->IntensitySize = 8; break;
  case 0: break;  // a cleared proxy
  default: _vorn_report_internal_problem(ctx, "unexpected format in set_component_sizes");
  }
}

// Which of the four scales and biases (R, G, B, A) each component uses.
bool component_channels(GLenum base_format, GLuint channels[4]) {
  switch (base_format) {
  // A table of one component still uses the alpha factors here, at index 3. Slots of channels
  // beyond the format's component count are left unset, so a caller must not read them.
  case GL_ALPHA: channels[0] = 3; return true;
  case GL_LUMINANCE:
  case GL_INTENSITY: channels[0] = 0; return true;
  case GL_LUMINANCE_ALPHA: channels[0] = 0, channels[1] = 3; return true;
  case GL_RGB: channels[0] = 0, channels[1] = 1, channels[2] = 2; return true;
  case GL_RGBA: channels[0] = 0, channels[1] = 1, channels[2] = 2, channels[3] = 3; return true;
  default: return false;
  }
}

// Expects v already clamped to 0..1, since a larger value would not fit a byte. Rounds to nearest
// with halves going up: 0.5 gives 127.5 and so 128.
GLubyte to_ubyte(GLfloat v) { return static_cast<GLubyte>(std::lround(v * 255.0f)); }

// Fills count entries from start in both the float and the byte array. The client data is first
// unpacked as floats straight into TableF, then scaled, biased and clamped in place, and the bytes
// are derived from the result. The caller must have allocated both arrays and checked the range,
// as nothing here tests either.
void store_colortable_entries(gl_context *ctx, gl_color_table_record *table, GLsizei start, GLsizei count,
                              GLenum format, GLenum type, const GLfloat scale[4], const GLfloat bias[4],
                              const GLvoid *data) {
  const void *src =
      _vorn_map_validate_unpack_pbo(ctx, 1, &ctx->Unpack, count, 1, 1, format, type, data, "glColor[Sub]Table");
  if (!src)
    return;
  GLuint channels[4];
  // The source is already mapped at this point, so this exit has to unmap it just as the normal
  // end does.
  if (!component_channels(table->BaseFormat, channels)) {
    _vorn_report_internal_problem(ctx, "Bad format in store_colortable_entries");
    _vorn_unmap_unpack_pbo(ctx, &ctx->Unpack);
    return;
  }
  const size_t k = _vorn_color_table_components(table->BaseFormat);
  // Entries are tightly packed, so the offset counts components: with GL_RGB, k is 3 and start 2
  // begins at float 6. The byte array has the same layout, which lets one index serve both.
  GLfloat *entries = table->TableF + size_t(start) * k;
  // Only the clamp of the unpack applies: a table is not pixel-transferred.
  _vorn_unpack_color_span_float(ctx, GLuint(count), table->BaseFormat, entries, format, type, src, &ctx->Unpack,
                                TRANSFER_CLAMP_BIT);
  GLubyte *bytes = table->TableUB + size_t(start) * k;
  for (size_t i = 0; i < size_t(count) * k; ++i) {
    // The remainder gives the component within its entry, and channels turns that into a factor
    // index. For GL_LUMINANCE_ALPHA, k is 2, so i = 3 is component 1 and uses the alpha factors at
    // index 3.
    const GLuint ch = channels[i % k];
    const GLfloat v = entries[i] * scale[ch] + bias[ch];
    // Scale and bias can push a value out of range again, hence this second clamp: 0.8 with scale
    // 2 and bias -0.5 becomes 1.1, is stored as 1 and gives byte 255. The order of the comparisons
    // sends a NaN to 0, so to_ubyte does not see one.
    entries[i] = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    bytes[i] = to_ubyte(entries[i]);
  }
  _vorn_unmap_unpack_pbo(ctx, &ctx->Unpack);
}

// The scale and bias a table loads with.
void load_factors(const gl_context *ctx, const table_ref &ref, const GLfloat **scale, const GLfloat **bias) {
  // These are static because the caller goes on using the returned pointers after this function
  // ends.
  static constexpr GLfloat ones[4] = {1, 1, 1, 1}, zeros[4] = {0, 0, 0, 0};
  *scale = ref.unit_table ? ctx->Pixel.TextureColorTableScale : ones;
  *bias = ref.unit_table ? ctx->Pixel.TextureColorTableBias : zeros;
}

// Palettes of shared texture objects change under the shared lock.
struct table_change {
  gl_context *ctx;
  bool locked;
  // Locks just for a palette that belongs to a texture object; the unit's tables and the shared
  // palette skip it. As the destructor unlocks, a function holding a guard can return from any
  // point, error paths included.
  table_change(gl_context *c, const table_ref &ref) : ctx(c), locked(ref.object != nullptr) {
    if (locked)
      _vorn_begin_texture_change(ctx);
  }
  ~table_change() {
    if (locked)
      _vorn_end_texture_change(ctx);
  }
};

// A null object tells the driver that the shared palette changed. The unit's own table is neither
// shared nor owned by an object, so it triggers no reload.
void reload_palette(gl_context *ctx, const table_ref &ref) {
  if (!ctx->Driver.ReloadTexturePalette)
    return;
  if (ref.shared)
    ctx->Driver.ReloadTexturePalette(ctx, nullptr);
  else if (ref.object)
    ctx->Driver.ReloadTexturePalette(ctx, ref.object);
}

// Lets the application discover that a proxy request failed: a later query of the table's width
// reads 0.
void clear_proxy(gl_color_table_record *table) {
  table->Size = 0;
  table->InternalFormat = 0;
  table->BaseFormat = 0;
}

// Common start of the entry points. On false the caller must return at once. The flush comes
// before any change of state, so that vertices stored earlier are drawn with the tables they were
// issued under.
bool begin_entry(gl_context *ctx) {
  if (!_vorn_check_outside_begin_end(ctx))
    return false;
  _vorn_flush_stored_vertices(ctx);
  return true;
}

// Clearing the lowest set bit leaves zero just for a power of two: 8 & 7 is 0, while 6 & 5 is 4.
// Zero itself is refused, so callers that allow an empty table test for it separately.
bool is_power_of_two(GLsizei v) { return v > 0 && (v & (v - 1)) == 0; }

void report(gl_context *ctx, GLenum error, const char *message) { _vorn_report_gl_error(ctx, error, "%s", message); }

// One body serves the float and integer queries; the callers pass their own error texts so that a
// message names the right entry point.
template <typename T>
void get_parameter(GLenum target, GLenum pname, T *params, const char *bad_target, const char *bad_pname) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!begin_entry(ctx))
    return;
  table_ref ref;
  bool no_object = false;
  if (!resolve(ctx, target, &ref, &no_object)) {
    report(ctx, GL_INVALID_ENUM, no_object ? bad_target : "glGetColorTableParameter(target)");
    return;
  }
  // Scale and bias belong to the context's pixel state, not to the table record, and return four
  // values. For other targets these names fall through to the switch below and are reported as a
  // bad pname.
  if (ref.unit_table && (pname == GL_COLOR_TABLE_SCALE || pname == GL_COLOR_TABLE_BIAS)) {
    const GLfloat *v =
        pname == GL_COLOR_TABLE_SCALE ? ctx->Pixel.TextureColorTableScale : ctx->Pixel.TextureColorTableBias;
    for (int i = 0; i < 4; ++i)
      params[i] = static_cast<T>(v[i]);
    return;
  }
  // Held while reading, so that a query of a texture object's palette does not overlap with a load
  // made under the same lock.
  table_change guard(ctx, ref);
  const gl_color_table_record &t = *ref.table;
  switch (pname) {
  case GL_COLOR_TABLE_FORMAT: *params = static_cast<T>(t.InternalFormat); return;
  case GL_COLOR_TABLE_WIDTH: *params = static_cast<T>(t.Size); return;
  case GL_COLOR_TABLE_RED_SIZE: *params = static_cast<T>(t.RedSize); return;
  case GL_COLOR_TABLE_GREEN_SIZE: *params = static_cast<T>(t.GreenSize); return;
  case GL_COLOR_TABLE_BLUE_SIZE: *params = static_cast<T>(t.BlueSize); return;
  case GL_COLOR_TABLE_ALPHA_SIZE: *params = static_cast<T>(t.AlphaSize); return;
  case GL_COLOR_TABLE_LUMINANCE_SIZE: *params = static_cast<T>(t.LuminanceSize); return;
  case GL_COLOR_TABLE_INTENSITY_SIZE: *params = static_cast<T>(t.IntensitySize); return;
  default: report(ctx, GL_INVALID_ENUM, bad_pname);
  }
}

}  // namespace

// Overwrites the whole record without freeing anything, so it is meant for a record that owns no
// entry storage. The null pointers it leaves make a later release harmless.
void _vorn_init_color_table_record(gl_color_table_record *table) {
  *table = gl_color_table_record{};
  table->InternalFormat = GL_RGBA;
}

// Frees just the two entry arrays; size and formats stay as they were. Nulling the pointers makes
// a second call harmless and marks the table as having no entries.
void _vorn_release_color_table(gl_color_table_record *table) {
  free(table->TableF);
  table->TableF = nullptr;
  free(table->TableUB);
  table->TableUB = nullptr;
}

GLuint _vorn_color_table_components(GLenum base_format) {
  switch (base_format) {
  case GL_ALPHA:
  case GL_LUMINANCE:
  case GL_INTENSITY: return 1;
  case GL_LUMINANCE_ALPHA: return 2;
  case GL_RGB: return 3;
  case GL_RGBA: return 4;
  default: return 0;
  }
}

// Expands one stored entry to RGBA by the rules of its base format: a missing colour reads 0, a
// missing alpha reads 1, and intensity fills all four. The index is not checked, and TableF must
// be allocated. Entry 2 of a GL_LUMINANCE_ALPHA table starts at float 4.
bool _vorn_color_table_entry_rgba(const gl_color_table_record *table, GLuint index, GLfloat rgba[4]) {
  const GLfloat *e = table->TableF + size_t(index) * _vorn_color_table_components(table->BaseFormat);
  switch (table->BaseFormat) {
  case GL_ALPHA: rgba[0] = rgba[1] = rgba[2] = 0.0f, rgba[3] = e[0]; return true;
  case GL_LUMINANCE: rgba[0] = rgba[1] = rgba[2] = e[0], rgba[3] = 1.0f; return true;
  case GL_INTENSITY: rgba[0] = rgba[1] = rgba[2] = rgba[3] = e[0]; return true;
  case GL_LUMINANCE_ALPHA: rgba[0] = rgba[1] = rgba[2] = e[0], rgba[3] = e[1]; return true;
  case GL_RGB: rgba[0] = e[0], rgba[1] = e[1], rgba[2] = e[2], rgba[3] = 1.0f; return true;
  case GL_RGBA: rgba[0] = e[0], rgba[1] = e[1], rgba[2] = e[2], rgba[3] = e[3]; return true;
  default: return false;
  }
}

// On false the GL error has already been recorded, so the caller has only to stop. A width of 0
// passes, as in glColorTable, but proxies are refused because a copy needs a table with storage.
bool _vorn_check_copy_color_table(gl_context *ctx, GLenum target, GLenum internal_format, GLsizei width) {
  table_ref ref;
  if (!resolve(ctx, target, &ref) || ref.proxy) {
    report(ctx, GL_INVALID_ENUM, "glCopyColorTable(target)");
    return false;
  }
  if (!base_format_of(internal_format)) {
    report(ctx, GL_INVALID_ENUM, "glCopyColorTable(internalFormat)");
    return false;
  }
  if (width < 0 || (width != 0 && !is_power_of_two(width))) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glCopyColorTable(width=%d)", width);
    return false;
  }
  if (GLuint(width) > ctx->Const.MaxColorTableSize) {
    report(ctx, GL_TABLE_TOO_LARGE, "glCopyColorTable(width)");
    return false;
  }
  return true;
}

bool _vorn_check_copy_color_sub_table(gl_context *ctx, GLenum target, GLsizei start, GLsizei width) {
  table_ref ref;
  if (!resolve(ctx, target, &ref) || ref.proxy) {
    report(ctx, GL_INVALID_ENUM, "glCopyColorSubTable(target)");
    return false;
  }
  table_change guard(ctx, ref);
  // The sum is taken in 64 bits because a large start plus width could overflow GLsizei. With 256
  // entries, start 250 and width 6 is the last range that fits; width 7 is refused.
  if (width < 1 || start < 0 || int64_t(start) + width > int64_t(ref.table->Size)) {
    report(ctx, GL_INVALID_VALUE, "glCopyColorSubTable(count)");
    return false;
  }
  return true;
}

// Replaces the whole table: the arguments are checked first, then the record is rewritten, its
// storage reallocated and the entries loaded. The checks on target, format and type raise errors
// for proxies too; only a bad width is answered by clearing the proxy.
void _vorn_ColorTable(GLenum target, GLenum internal_format, GLsizei width, GLenum format, GLenum type,
                      const GLvoid *data) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!begin_entry(ctx))
    return;
  table_ref ref;
  if (!resolve(ctx, target, &ref))
    return report(ctx, GL_INVALID_ENUM, "glColorTable(target)");
  // GL_INTENSITY is accepted as an internal format but refused as the layout of client data.
  if (!_vorn_format_type_combination_is_legal(ctx, format, type) || format == GL_INTENSITY)
    return report(ctx, GL_INVALID_OPERATION, "glColorTable(format or type)");
  const GLenum base = base_format_of(internal_format);
  if (!base)
    return report(ctx, GL_INVALID_ENUM, "glColorTable(internalFormat)");
  table_change guard(ctx, ref);
  gl_color_table_record *table = ref.table;
  if (width < 0 || (width != 0 && !is_power_of_two(width))) {
    if (ref.proxy)
      return clear_proxy(table);
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glColorTable(width=%d)", width);
    return;
  }
  if (GLuint(width) > ctx->Const.MaxColorTableSize) {
    if (ref.proxy)
      return clear_proxy(table);
    return report(ctx, GL_TABLE_TOO_LARGE, "glColorTable(width)");
  }
  table->InternalFormat = internal_format;
  table->Size = GLuint(width);
  table->BaseFormat = base;
  if (!ref.proxy) {
    // The old arrays go before the new size is allocated. A width of 0 therefore leaves a valid
    // empty table with no storage.
    _vorn_release_color_table(table);
    if (width > 0) {
      const size_t n = size_t(width) * _vorn_color_table_components(base);
      table->TableF = static_cast<GLfloat *>(malloc(n * sizeof(GLfloat)));
      table->TableUB = static_cast<GLubyte *>(malloc(n));
      // One of the two allocations may have succeeded, and the release copes with either being
      // null. Size already holds the new width by now, which is why code that uses entries tests
      // the pointers and not just Size.
      if (!table->TableF || !table->TableUB) {
        _vorn_release_color_table(table);
        return report(ctx, GL_OUT_OF_MEMORY, "glColorTable");
      }
      const GLfloat *scale, *bias;
      load_factors(ctx, ref, &scale, &bias);
      store_colortable_entries(ctx, table, 0, width, format, type, scale, bias, data);
    }
  }
  set_component_sizes(ctx, table);
  if (ref.shared && ctx->Driver.ReloadTexturePalette)
    ctx->Driver.ReloadTexturePalette(ctx, nullptr);
  ctx->NewState |= _NEW_PIXEL;
}

void _vorn_ColorSubTable(GLenum target, GLsizei start, GLsizei count, GLenum format, GLenum type, const GLvoid *data) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!begin_entry(ctx))
    return;
  table_ref ref;
  if (!resolve(ctx, target, &ref) || ref.proxy)
    return report(ctx, GL_INVALID_ENUM, "glColorSubTable(target)");
  if (!_vorn_format_type_combination_is_legal(ctx, format, type) || format == GL_INTENSITY)
    return report(ctx, GL_INVALID_OPERATION, "glColorSubTable(format or type)");
  {
    // The inner block ends the lock before reload_palette calls the driver. The early returns
    // inside it unlock as well.
    table_change guard(ctx, ref);
    gl_color_table_record *table = ref.table;
    // A negative start is refused like a range past the end.
    if (count < 1 || start < 0 || int64_t(start) + count > int64_t(table->Size))
      return report(ctx, GL_INVALID_VALUE, "glColorSubTable(count)");
    // The table can have a size but no entries after a failed allocation; the update is then
    // dropped without a new error.
    if (!table->TableF || !table->TableUB)
      return;
    const GLfloat *scale, *bias;
    load_factors(ctx, ref, &scale, &bias);
    store_colortable_entries(ctx, table, start, count, format, type, scale, bias, data);
  }
  reload_palette(ctx, ref);
  ctx->NewState |= _NEW_PIXEL;
}

void _vorn_CopyColorTable(GLenum target, GLenum internal_format, GLint x, GLint y, GLsizei width) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!begin_entry(ctx))
    return;
  // Without a renderbuffer to read from, the call does nothing and raises no error. Target, format
  // and width go to the driver hook unchecked; the matching tests are in
  // _vorn_check_copy_color_table.
  if (ctx->ReadBuffer && ctx->ReadBuffer->ReadRenderbuffer)
    ctx->Driver.CopyColorTable(ctx, target, internal_format, x, y, width);
}

void _vorn_CopyColorSubTable(GLenum target, GLsizei start, GLint x, GLint y, GLsizei width) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!begin_entry(ctx))
    return;
  if (ctx->ReadBuffer && ctx->ReadBuffer->ReadRenderbuffer)
    ctx->Driver.CopyColorSubTable(ctx, target, start, x, y, width);
}

// The new factors affect later loads only, because they are applied while entries are stored; a
// table already loaded keeps its values.
void _vorn_ColorTableParameterfv(GLenum target, GLenum pname, const GLfloat *params) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!begin_entry(ctx))
    return;
  if (target != GL_TEXTURE_COLOR_TABLE_SGI)
    return report(ctx, GL_INVALID_ENUM, "glColorTableParameter(target)");
  GLfloat *dst;
  if (pname == GL_COLOR_TABLE_SCALE)
    dst = ctx->Pixel.TextureColorTableScale;
  else if (pname == GL_COLOR_TABLE_BIAS)
    dst = ctx->Pixel.TextureColorTableBias;
  else
    return report(ctx, GL_INVALID_ENUM, "glColorTableParameterfv(pname)");
  for (int i = 0; i < 4; ++i)
    dst[i] = params[i];
  ctx->NewState |= _NEW_PIXEL;
}

void _vorn_ColorTableParameteriv(GLenum target, GLenum pname, const GLint *params) {
  // Only the first value is read until pname is known to take four, since params may point to a
  // single integer otherwise. An unknown pname still goes on to the float version, which reports
  // it. Integers are converted as they are, so 2 becomes 2.0.
  GLfloat f[4] = {static_cast<GLfloat>(params[0]), 0, 0, 0};
  if (pname == GL_COLOR_TABLE_SCALE || pname == GL_COLOR_TABLE_BIAS)
    for (int i = 1; i < 4; ++i)
      f[i] = static_cast<GLfloat>(params[i]);
  _vorn_ColorTableParameterfv(target, pname, f);
}

// Expands the table to RGBA floats in a temporary array, then packs that into the client's format.
// An empty table returns without an error and leaves data untouched.
void _vorn_GetColorTable(GLenum target, GLenum format, GLenum type, GLvoid *data) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!begin_entry(ctx))
    return;
  if (ctx->NewState)
    _vorn_validate_derived_state(ctx);
  table_ref ref;
  if (!resolve(ctx, target, &ref) || ref.proxy)
    return report(ctx, GL_INVALID_ENUM, "glGetColorTable(target)");
  table_change guard(ctx, ref);
  const gl_color_table_record *table = ref.table;
  if (table->Size == 0 || !table->TableF)
    return;
  // A pointer to rows of four floats, so rgba[i] is one whole entry. Filling it before the
  // destination is mapped means a failure in the loop has just this array to free.
  GLfloat(*rgba)[4] = static_cast<GLfloat(*)[4]>(malloc(size_t(table->Size) * sizeof(GLfloat[4])));
  if (!rgba)
    return report(ctx, GL_OUT_OF_MEMORY, "glGetColorTable");
  for (GLuint i = 0; i < table->Size; ++i) {
    if (!_vorn_color_table_entry_rgba(table, i, rgba[i])) {
      _vorn_report_internal_problem(ctx, "bad table format in glGetColorTable");
      free(rgba);
      return;
    }
  }
  void *dst = _vorn_map_validate_pack_pbo(ctx, 1, &ctx->Pack, GLsizei(table->Size), 1, 1, format, type, data,
                                          "glGetColorTable");
  // A null destination skips the packing, but the temporary array must still be freed below.
  if (dst) {
    _vorn_pack_rgba_span_float(ctx, table->Size, rgba, format, type, dst, &ctx->Pack, 0);
    _vorn_unmap_pack_pbo(ctx, &ctx->Pack);
  }
  free(rgba);
}

void _vorn_GetColorTableParameterfv(GLenum target, GLenum pname, GLfloat *params) {
  get_parameter(target, pname, params, "glGetColorTableParameterfv(target)", "glGetColorTableParameterfv(pname)");
}

void _vorn_GetColorTableParameteriv(GLenum target, GLenum pname, GLint *params) {
  get_parameter(target, pname, params, "glGetColorTableParameteriv(target)", "glGetColorTableParameteriv(pname)");
}

void _vorn_install_colortable_entry_points(gl_dispatch_table *table) {
  _vorn_set_dispatch(table, VORN_SLOT_glColorTable, _vorn_ColorTable);
  _vorn_set_dispatch(table, VORN_SLOT_glColorTableParameterfv, _vorn_ColorTableParameterfv);
  _vorn_set_dispatch(table, VORN_SLOT_glColorTableParameteriv, _vorn_ColorTableParameteriv);
  _vorn_set_dispatch(table, VORN_SLOT_glCopyColorTable, _vorn_CopyColorTable);
  _vorn_set_dispatch(table, VORN_SLOT_glGetColorTable, _vorn_GetColorTable);
  _vorn_set_dispatch(table, VORN_SLOT_glGetColorTableParameterfv, _vorn_GetColorTableParameterfv);
  _vorn_set_dispatch(table, VORN_SLOT_glGetColorTableParameteriv, _vorn_GetColorTableParameteriv);
  _vorn_set_dispatch(table, VORN_SLOT_glColorSubTable, _vorn_ColorSubTable);
  _vorn_set_dispatch(table, VORN_SLOT_glCopyColorSubTable, _vorn_CopyColorSubTable);
}

// ---- convolution: refused ----

namespace {

// Each combination of name, error and argument types becomes a function of its own, with the
// signature its dispatch slot expects. The arguments are ignored and only the error is recorded.
template <const char *Name, GLenum Error, typename... Args>
void refuse(Args...) {
  _vorn_report_gl_error(VORN_CURRENT_CONTEXT(), Error, "%s", Name);
}

// The single list of refused functions, each with its error and parameter types. It is expanded
// twice, once for the names and once for the installation, so adding a row here covers both.
#define CONVOLUTION_STUBS(X)                                                                                \
  X(ConvolutionFilter1D, GL_INVALID_ENUM, GLenum, GLenum, GLsizei, GLenum, GLenum, const GLvoid *)          \
  X(ConvolutionFilter2D, GL_INVALID_ENUM, GLenum, GLenum, GLsizei, GLsizei, GLenum, GLenum, const GLvoid *) \
  X(ConvolutionParameterf, GL_INVALID_ENUM, GLenum, GLenum, GLfloat)                                        \
  X(ConvolutionParameterfv, GL_INVALID_ENUM, GLenum, GLenum, const GLfloat *)                               \
  X(ConvolutionParameteri, GL_INVALID_ENUM, GLenum, GLenum, GLint)                                          \
  X(ConvolutionParameteriv, GL_INVALID_ENUM, GLenum, GLenum, const GLint *)                                 \
  X(CopyConvolutionFilter1D, GL_INVALID_ENUM, GLenum, GLenum, GLint, GLint, GLsizei)                        \
  X(CopyConvolutionFilter2D, GL_INVALID_ENUM, GLenum, GLenum, GLint, GLint, GLsizei, GLsizei)               \
  X(GetConvolutionFilter, GL_INVALID_OPERATION, GLenum, GLenum, GLenum, GLvoid *)                           \
  X(GetConvolutionParameterfv, GL_INVALID_ENUM, GLenum, GLenum, GLfloat *)                                  \
  X(GetConvolutionParameteriv, GL_INVALID_ENUM, GLenum, GLenum, GLint *)                                    \
  X(GetSeparableFilter, GL_INVALID_ENUM, GLenum, GLenum, GLenum, GLvoid *, GLvoid *, GLvoid *)              \
  X(SeparableFilter2D, GL_INVALID_ENUM, GLenum, GLenum, GLsizei, GLsizei, GLenum, GLenum, const GLvoid *,   \
    const GLvoid *)

// A string literal cannot be a template argument, so each name gets a constexpr array that refuse
// can take: ConvolutionFilter1D yields ConvolutionFilter1D_text holding "glConvolutionFilter1D".
#define NAME(name, error, ...) constexpr char name##_text[] = "gl" #name;
CONVOLUTION_STUBS(NAME)
#undef NAME

}  // namespace

void _vorn_install_convolution_stubs(gl_dispatch_table *table) {
// The variadic part carries the parameter types into refuse, and the slot name is pasted from the
// row, so a row must match an existing VORN_SLOT_gl constant or the build fails.
#define INSTALL(name, error, ...) \
  _vorn_set_dispatch(table, VORN_SLOT_gl##name, refuse<name##_text, error, __VA_ARGS__>);
  CONVOLUTION_STUBS(INSTALL)
#undef INSTALL
}
