// Render to texture in software: the attached image wrapped as a
// renderbuffer that reads through the image's float fetch and writes
// through its format's store-one-texel function.
#include "main/texrender.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "main/errors.h"
#include "main/formats.h"
#include "main/renderbuffer.h"
#include "main/texobj.h"
#include "main/texstore.h"
#include "main/texstore_texel.h"

namespace {

// Lets software rendering draw into a texture image by presenting the image as a renderbuffer.
// _vorn_default_render_texture puts a wrapper in an empty attachment slot, installs the accessors,
// and on each call refreshes the image, offsets, size and data type, so it must run again when the
// slot's image changes. Reads go through fetch and pack_texel; writes go through unpack_pixel and
// store. Both sides go by Base.DataType, which the accessors check before they touch a pixel.
gl_texture_wrapper_record *wrapper_of(gl_renderbuffer_record *rb) {
  return reinterpret_cast<gl_texture_wrapper_record *>(rb);
}

// ---- conversions between the exchanged values and texels ----

uint32_t depth_to_uint(float depth, float scale) {
  const float d = std::clamp(depth, 0.0f, 1.0f);  // NaN stays out of the cast
  // Truncates rather than rounds: 0.5 with a scale of 65535 gives 32767.
  return d == d ? static_cast<uint32_t>(d * scale) : 0;
}

// The exchanged pixel of a fetched texel, by the wrapper's data type;
// false for a data type the wrapper never has.
bool pack_texel(GLenum data_type, const GLfloat texel[4], void *out) {
  switch (data_type) {
  case GL_UNSIGNED_BYTE: {
    auto *b = static_cast<GLubyte *>(out);
    for (int c = 0; c < 4; ++c)
      b[c] = _vorn_float_to_ubyte_texel(texel[c]);
    return true;
  }
  case GL_UNSIGNED_SHORT:
    *static_cast<GLushort *>(out) = static_cast<GLushort>(depth_to_uint(texel[0], 65535.0f));
    return true;
  case GL_UNSIGNED_INT:
  // Depth fills the upper 24 bits and the low byte is left 0, so 1.0 gives 0xFFFFFF00 and 0.5
  // gives 0x7FFFFF00.
  case GL_UNSIGNED_INT_24_8_EXT: *static_cast<GLuint *>(out) = depth_to_uint(texel[0], 16777215.0f) << 8; return true;
  case GL_UNSIGNED_INT_8_24_REV_VORN: *static_cast<GLuint *>(out) = depth_to_uint(texel[0], 16777215.0f); return true;
  default: return false;
  }
}

// The step from one pixel to the next in the caller's array: two bytes for 16-bit depth, otherwise
// four, for RGBA bytes or one 32-bit word.
uint32_t value_bytes(GLenum data_type) {
  switch (data_type) {
  case GL_UNSIGNED_BYTE: return 4;
  case GL_UNSIGNED_SHORT: return 2;
  default: return 4;
  }
}

// Tries a conversion into a scratch pixel, so the switch in pack_texel stays the only list of
// accepted types. Four bytes are enough for each of its cases.
bool known_data_type(GLenum data_type) {
  GLfloat zero[4] = {};
  GLubyte scratch[4];
  return pack_texel(data_type, zero, scratch);
}

// A store function takes the value type of its format. RGBA bytes are
// turned into that type first, so that a store of 16-bit, float or
// integer texels never reads past the four bytes it was given.
using byte_converter = void (*)(const GLubyte rgba[4], bool integer, void *out);

template <typename T>
void convert_bytes(const GLubyte rgba[4], bool integer, void *out) {
  T v[4];
  for (int c = 0; c < 4; ++c) {
    if constexpr (std::is_floating_point_v<T>)
      v[c] = static_cast<T>(rgba[c]) / 255.0f;
    else if (integer)
      v[c] = static_cast<T>(std::min<uint32_t>(rgba[c], std::numeric_limits<T>::max()));
    else
      v[c] = static_cast<T>((rgba[c] * static_cast<uint64_t>(std::numeric_limits<T>::max()) + 127) / 255);
  }
  std::memcpy(out, v, sizeof v);
}

// The macro list makes one case per format with the value type its store function takes. A format
// outside the list gets its four bytes unchanged.
byte_converter converter_for(gl_texel_format format) {
  switch (format) {
#define VORN_CONVERTER_CASE(UPPER, lower, type, statement) \
  case VORN_FORMAT_##UPPER: return convert_bytes<type>;
    VORN_TEXEL_PUTS(VORN_CONVERTER_CASE)
#undef VORN_CONVERTER_CASE
  default: return convert_bytes<GLubyte>;
  }
}

// The texel value the store function gets for one exchanged pixel.
struct texel_value {
  // Room for four components of up to four bytes each, aligned so that a store function can read
  // them as its own type.
  alignas(16) unsigned char bytes[16];
};

texel_value unpack_pixel(const gl_texture_wrapper_record *w, const void *pixel) {
  // Starts as zeros, so bytes that a narrower value does not fill are defined.
  texel_value v{};
  switch (w->Base.DataType) {
  case GL_UNSIGNED_BYTE: {
    const auto format = static_cast<gl_texel_format>(w->Base.Format);
    const GLenum type = _vorn_get_format_info(format)->DataType;
    converter_for(format)(static_cast<const GLubyte *>(pixel), type == GL_INT || type == GL_UNSIGNED_INT, v.bytes);
    break;
  }
  case GL_UNSIGNED_SHORT:
  case GL_UNSIGNED_INT: std::memcpy(v.bytes, pixel, value_bytes(w->Base.DataType)); break;
  case GL_UNSIGNED_INT_24_8_EXT:
  case GL_UNSIGNED_INT_8_24_REV_VORN: {
    uint32_t word;
    std::memcpy(&word, pixel, sizeof word);
    // Takes the 24 depth bits from the end where the data type keeps them; the other eight bits
    // are dropped. The store then gets a float, with 0xFFFFFF becoming 1.0.
    const uint32_t z = w->Base.DataType == GL_UNSIGNED_INT_24_8_EXT ? word >> 8 : word & 0xFFFFFFu;
    const GLfloat depth = static_cast<GLfloat>(z) / 16777215.0f;
    std::memcpy(v.bytes, &depth, sizeof depth);
    break;
  }
  }
  return v;
}

void fetch(const gl_texture_wrapper_record *w, GLint x, GLint y, void *out) {
  GLfloat texel[4] = {};
  const gl_tex_image_record *image = w->WrappedImage;
  // The offsets turn the renderbuffer's x and y into a place in the attached layer. The result of
  // pack_texel can be ignored because the accessors have already checked the type.
  image->TexelFetchFloat(image, x, y + w->RowOffset, w->SliceOffset, texel);
  pack_texel(w->Base.DataType, texel, out);
}

void store(const gl_texture_wrapper_record *w, GLint x, GLint y, const texel_value &v) {
  w->StoreFunction(w->WrappedImage, x, y + w->RowOffset, w->SliceOffset, v.bytes);
}

bool check_type(gl_context *ctx, const gl_renderbuffer_record *rb, const char *func) {
  if (known_data_type(rb->DataType))
    return true;
  _vorn_report_internal_problem(ctx, "invalid rb->DataType in %s", func);
  return false;
}

// ---- the accessors ----

void texture_get_row(gl_context *ctx, gl_renderbuffer_record *rb, GLuint count, GLint x, GLint y, void *values) {
  // An unknown type returns before values is written. The coordinates are passed on without
  // clipping.
  if (!check_type(ctx, rb, "texture_get_row"))
    return;
  auto *out = static_cast<unsigned char *>(values);
  const uint32_t b = value_bytes(rb->DataType);
  for (GLuint i = 0; i < count; ++i)
    fetch(wrapper_of(rb), x + static_cast<GLint>(i), y, out + static_cast<size_t>(i) * b);
}

void texture_get_values(gl_context *ctx, gl_renderbuffer_record *rb, GLuint count, const GLint x[], const GLint y[],
                        void *values) {
  if (!check_type(ctx, rb, "texture_get_values"))
    return;
  auto *out = static_cast<unsigned char *>(values);
  const uint32_t b = value_bytes(rb->DataType);
  for (GLuint i = 0; i < count; ++i)
    fetch(wrapper_of(rb), x[i], y[i], out + static_cast<size_t>(i) * b);
}

void texture_put_row(gl_context *ctx, gl_renderbuffer_record *rb, GLuint count, GLint x, GLint y, const void *values,
                     const GLubyte *mask) {
  if (!check_type(ctx, rb, "texture_put_row"))
    return;
  const auto *in = static_cast<const unsigned char *>(values);
  const uint32_t b = value_bytes(rb->DataType);
  // A null mask writes each pixel. The mask is indexed by position in the span, not by x.
  for (GLuint i = 0; i < count; ++i)
    if (!mask || mask[i])
      store(wrapper_of(rb), x + static_cast<GLint>(i), y,
            unpack_pixel(wrapper_of(rb), in + static_cast<size_t>(i) * b));
}

void texture_put_mono_row(gl_context *ctx, gl_renderbuffer_record *rb, GLuint count, GLint x, GLint y,
                          const void *value, const GLubyte *mask) {
  if (!check_type(ctx, rb, "texture_put_mono_row"))
    return;
  // One value serves the whole span, so it is converted once, outside the loop.
  const texel_value v = unpack_pixel(wrapper_of(rb), value);
  for (GLuint i = 0; i < count; ++i)
    if (!mask || mask[i])
      store(wrapper_of(rb), x + static_cast<GLint>(i), y, v);
}

void texture_put_values(gl_context *ctx, gl_renderbuffer_record *rb, GLuint count, const GLint x[], const GLint y[],
                        const void *values, const GLubyte *mask) {
  if (!check_type(ctx, rb, "texture_put_values"))
    return;
  const auto *in = static_cast<const unsigned char *>(values);
  const uint32_t b = value_bytes(rb->DataType);
  // x, y, values and mask run in parallel, and a masked pixel still takes up its place in values.
  for (GLuint i = 0; i < count; ++i)
    if (!mask || mask[i])
      store(wrapper_of(rb), x[i], y[i], unpack_pixel(wrapper_of(rb), in + static_cast<size_t>(i) * b));
}

void texture_put_mono_values(gl_context *ctx, gl_renderbuffer_record *rb, GLuint count, const GLint x[],
                             const GLint y[], const void *value, const GLubyte *mask) {
  if (!check_type(ctx, rb, "texture_put_mono_values"))
    return;
  const texel_value v = unpack_pixel(wrapper_of(rb), value);
  for (GLuint i = 0; i < count; ++i)
    if (!mask || mask[i])
      store(wrapper_of(rb), x[i], y[i], v);
}

struct format_type {
  gl_texel_format format;
  GLenum data_type;
  GLenum base_format;
};
// Gives the exchanged type and base format of each depth format; a format not listed is exchanged
// as RGBA bytes. The data type must be one that pack_texel knows, or the accessors refuse the
// wrapper.
constexpr format_type kDepthFormats[] = {
    {VORN_FORMAT_Z24_S8, GL_UNSIGNED_INT_24_8_EXT, GL_DEPTH_STENCIL_EXT},
    {VORN_FORMAT_S8_Z24, GL_UNSIGNED_INT_8_24_REV_VORN, GL_DEPTH_STENCIL_EXT},
    {VORN_FORMAT_Z16, GL_UNSIGNED_SHORT, GL_DEPTH_COMPONENT},
    {VORN_FORMAT_X8_Z24, GL_UNSIGNED_INT_8_24_REV_VORN, GL_DEPTH_COMPONENT},
    {VORN_FORMAT_Z24_X8, GL_UNSIGNED_INT_24_8_EXT, GL_DEPTH_COMPONENT},
    {VORN_FORMAT_Z32, GL_UNSIGNED_INT, GL_DEPTH_COMPONENT},
};

// Brings the wrapper up to date with the slot's image.
void refresh_wrapper(gl_texture_wrapper_record *w, const gl_fb_attachment_slot *att) {
  gl_tex_image_record *image = att->Texture->Image[att->Face][att->Level];
  w->WrappedImage = image;
  gl_texel_store_func store_func = _vorn_get_texel_store_func(image->TexelFormat);
  // A format without a store function gets one that does nothing, so writes are dropped instead of
  // calling a null pointer.
  w->StoreFunction = store_func ? store_func : _vorn_texture_wrapper_store_none;
  // The layers of a 1D array are rows of its image, so slice 3 becomes RowOffset 3 and SliceOffset
  // 0. For other targets it becomes RowOffset 0 and SliceOffset 3.
  const bool array_1d = att->Texture->Target == GL_TEXTURE_1D_ARRAY_EXT;
  const auto slice = static_cast<int32_t>(att->Slice);
  w->RowOffset = array_1d ? slice : 0;
  w->SliceOffset = array_1d ? 0 : slice;

  gl_renderbuffer_record *rb = &w->Base;
  rb->Width = static_cast<uint32_t>(image->Width);
  rb->Height = static_cast<uint32_t>(image->Height);
  rb->InternalFormat = static_cast<GLenum>(image->InternalFormat);
  rb->Format = image->TexelFormat;
  // The colour defaults are set again on each refresh, because the slot may have held a depth
  // image before; the table then overrides them for depth.
  rb->DataType = GL_UNSIGNED_BYTE;
  rb->_BaseFormat = GL_RGBA;
  for (const format_type &row : kDepthFormats)
    if (row.format == image->TexelFormat) {
      rb->DataType = row.data_type;
      rb->_BaseFormat = row.base_format;
    }
  rb->Data = image->Data;
}

}  // namespace

void _vorn_texture_wrapper_store_none(gl_tex_image_record *, int32_t, int32_t, int32_t, const void *) {}

// Its address also marks a renderbuffer as a wrapper made here: _vorn_default_render_texture
// compares Delete with it before refreshing.
void _vorn_texture_wrapper_delete(gl_renderbuffer_record *rb) {
  rb->Data = nullptr;  // the image's texels belong to the texture
  _vorn_default_delete_renderbuffer(rb);
}

void _vorn_texture_wrapper_put_row_rgb(gl_context *ctx, gl_renderbuffer_record *rb, GLuint count, GLint x, GLint y,
                                       const void *values, const GLubyte *mask) {
  if (!check_type(ctx, rb, "texture_put_row"))
    return;
  // Depth values have no RGB layout, so they go to the ordinary row writer unchanged.
  if (rb->DataType != GL_UNSIGNED_BYTE) {
    texture_put_row(ctx, rb, count, x, y, values, mask);
    return;
  }
  const auto *in = static_cast<const GLubyte *>(values);
  for (GLuint i = 0; i < count; ++i)
    if (!mask || mask[i]) {
      // The input has three bytes per pixel. Alpha is filled with 255, since unpack_pixel reads
      // four.
      const GLubyte *p = in + static_cast<size_t>(i) * 3;
      const GLubyte rgba[4] = {p[0], p[1], p[2], 255};
      store(wrapper_of(rb), x + static_cast<GLint>(i), y, unpack_pixel(wrapper_of(rb), rgba));
    }
}

void _vorn_default_render_texture(gl_context *ctx, gl_framebuffer_record *, gl_fb_attachment_slot *att) {
  // Face and level are checked before they index the image array. A slot without a usable image is
  // left as it is, with no error.
  if (!att->Texture || att->Face >= MAX_FACES || att->Level >= MAX_TEXTURE_LEVELS ||
      !att->Texture->Image[att->Face][att->Level])
    return;
  // A wrapper is made only for an empty slot; later calls reuse the one already there.
  if (!att->Renderbuffer) {
    auto *w = static_cast<gl_texture_wrapper_record *>(std::calloc(1, sizeof(gl_texture_wrapper_record)));
    if (!w) {
      // The slot stays empty on failure, so a later call tries again.
      _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "wrap_texture");
      return;
    }
    // Only Base is handed out, and wrapper_of casts it back to the whole record, so Base must stay
    // the first member.
    gl_renderbuffer_record *rb = &w->Base;
    _vorn_init_renderbuffer_record(rb, 0);
    rb->Delete = _vorn_texture_wrapper_delete;
    // The storage is the texture's, so the renderbuffer offers no way to allocate its own.
    rb->AllocStorage = nullptr;
    // Not addressable; the depth-stencil wrappers ask, so it answers null.
    rb->GetPointer = _vorn_rb_get_pointer_none;
    rb->ReadRow = texture_get_row;
    rb->ReadPoints = texture_get_values;
    rb->WriteRow = texture_put_row;
    rb->WriteRowRGB = _vorn_texture_wrapper_put_row_rgb;
    rb->FillRow = texture_put_mono_row;
    rb->WritePoints = texture_put_values;
    rb->FillPoints = texture_put_mono_values;
    _vorn_reference_renderbuffer(&att->Renderbuffer, rb);
  }
  // Only a wrapper of this module is refreshed; a driver's renderbuffer
  // in the slot is left alone.
  if (att->Renderbuffer->Delete == _vorn_texture_wrapper_delete)
    refresh_wrapper(wrapper_of(att->Renderbuffer), att);
}

// Nothing is left to do here, because the accessors wrote straight into the texture image.
void _vorn_default_finish_render_texture(gl_context *, gl_fb_attachment_slot *) {}
