// S3TC texels are decoded and encoded by the optional codec library; the
// block layout is the library's. Without it, DXT images supplied already
// compressed are still stored and read back block for block.
#include "main/texcompress_s3tc.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>

#include "main/context.h"
#include "main/errors.h"
#include "main/image.h"
#include "util/imports.h"
#include "main/mtypes.h"
#include "main/texformat.h"

namespace {

using dxt_fetch_fn = void (*)(GLint row_stride, const GLubyte *data, GLint i, GLint j, GLvoid *texel);
using dxt_compress_fn = void (*)(GLint comps, GLint width, GLint height, const GLubyte *source, GLenum dest_format,
                                 GLubyte *dest, GLint dst_row_stride);

// Routes DXT texel fetches and texture stores to functions loaded at run time from a codec
// library. Initialising a context binds the library if no earlier one has, and publishes the five
// functions through one atomic pointer that fetches and stores read without a lock. Fetches turn
// the decoded bytes into floats, with an sRGB conversion for some formats. Stores pass tightly
// packed byte pixels to the compressor, making a temporary copy when the client's layout does not
// fit. With no codec bound, fetches work from zero bytes and stores leave the destination as it
// was.
struct dxtn_codec {
  dxt_fetch_fn fetch_rgb_dxt1, fetch_rgba_dxt1, fetch_rgba_dxt3, fetch_rgba_dxt5;
  dxt_compress_fn compress;
};

// The bound functions are published at once, so a fetch in another
// context sees either none or all five.
std::mutex g_bind_mutex;
void *g_handle;  // under g_bind_mutex
// Written once, before g_codec points at it, and not changed after that, so readers need no lock.
dxtn_codec g_bound;
std::atomic<const dxtn_codec *> g_codec{nullptr};

std::string library_path() {
  const char *dir = _vorn_read_env(VORN_DXTN_LIBRARY_DIR_ENV);
  // An unset or empty variable gives the bare library name, so that no path starting with a stray
  // slash is built.
  if (!dir || !*dir)
    return VORN_DXTN_LIBRARY_NAME;
  return std::string(dir) + "/" + VORN_DXTN_LIBRARY_NAME;
}

// Looks up one function and reports whether it was found, so that the calls can be chained and
// stop at the first missing name.
template <typename F>
bool look_up(void *handle, const char *name, F *out) {
  void *symbol = _vorn_dl_symbol(handle, name);
  *out = reinterpret_cast<F>(symbol);
  return symbol != nullptr;
}

// Runs under g_bind_mutex. On failure g_handle stays null, so the next context to be initialised
// tries again.
void bind_library(gl_context *ctx) {
  void *handle = _vorn_dl_open(library_path().c_str());
  if (!handle) {
    _vorn_report_warning(ctx, "couldn't open libtxc_dxtn.so, software DXTn compression/decompression unavailable");
    return;
  }
  // Filled locally, so a library that lacks one of the names leaves nothing half bound.
  dxtn_codec c{};
  const bool all = look_up(handle, "fetch_2d_texel_rgb_dxt1", &c.fetch_rgb_dxt1) &&
                   look_up(handle, "fetch_2d_texel_rgba_dxt1", &c.fetch_rgba_dxt1) &&
                   look_up(handle, "fetch_2d_texel_rgba_dxt3", &c.fetch_rgba_dxt3) &&
                   look_up(handle, "fetch_2d_texel_rgba_dxt5", &c.fetch_rgba_dxt5) &&
                   look_up(handle, "tx_compress_dxtn", &c.compress);
  if (!all) {
    _vorn_report_warning(ctx,
                         "couldn't reference all symbols in libtxc_dxtn.so, software DXTn "
                         "compression/decompression unavailable");
    _vorn_dl_close(handle);
    return;
  }
  g_handle = handle;
  g_bound = c;
  // Must come after g_bound is filled: the release store pairs with the acquire load in codec(),
  // so a reader that sees the pointer also sees the functions.
  g_codec.store(&g_bound, std::memory_order_release);
}

const dxtn_codec *codec() { return g_codec.load(std::memory_order_acquire); }

}  // namespace

void _vorn_init_dxtn_library(gl_context *ctx) {
  ctx->DxtnLibraryLoaded = 0;
  // Held across both the test and the binding, so two contexts starting together load the library
  // once.
  std::lock_guard<std::mutex> lock(g_bind_mutex);
  if (!g_handle)
    bind_library(ctx);
  ctx->DxtnLibraryLoaded = g_handle != nullptr;
}

float _vorn_dxt_srgb_to_linear(GLuint code) {
  // Every first user fills the same values, so no lock is needed; the
  // entries are atomics only so that concurrent fills are well defined.
  static std::atomic<float> table[256];
  static std::atomic<bool> built{false};
  if (!built.load(std::memory_order_acquire)) {
    for (int n = 0; n < 256; ++n) {
      const double x = _vorn_ubyte_to_float_table[n];
      // The sRGB curve: a straight line for small values and a power above 0.04045. Code 10 is
      // about 0.0392 and takes the line, giving about 0.0030; code 11 is about 0.0431 and takes
      // the power.
      const double v = x <= 0.04045 ? x * 0.07739938 : std::pow((x + 0.055) * 0.9478672985781991, 2.4);
      table[n].store(float(v), std::memory_order_relaxed);
    }
    // Set after all entries are stored; the release order means that a thread seeing true also
    // sees the full table.
    built.store(true, std::memory_order_release);
  }
  // The mask keeps the index within the 256 entries.
  return table[code & 0xff].load(std::memory_order_relaxed);
}

// ---- fetch ----

namespace {

// Shared body of the fetch functions. The member pointer says which codec function to call, and
// missing is the name logged when there is no codec.
void dxt_fetch(const gl_tex_image_record *image, int32_t i, int32_t j, GLfloat *texel,
               dxt_fetch_fn dxtn_codec::*decoder, const char *missing, bool srgb) {
  // Zeroed so that a fetch without the codec has defined bytes to convert.
  GLubyte rgba[4] = {0, 0, 0, 0};
  const dxtn_codec *c = codec();
  if (c)
    (c->*decoder)(image->RowStride, static_cast<const GLubyte *>(image->Data), i, j, rgba);
  else
    _vorn_debug_log(nullptr, "attempted to decode s3tc texture without library available: %s", missing);
  // The sRGB curve applies to red, green and blue alone; alpha is linear in both cases.
  for (int n = 0; n < 3; ++n)
    texel[n] = srgb ? _vorn_dxt_srgb_to_linear(rgba[n]) : _vorn_ubyte_to_float_table[rgba[n]];
  texel[3] = _vorn_ubyte_to_float_table[rgba[3]];
}

}  // namespace

// Generates one fetch function per format. The sRGB formats use the same decoders as their linear
// counterparts and differ in the last argument.
#define VORN_DXT_FETCH(name, decoder, missing, srgb)                                                                 \
  void _vorn_texel_fetch2d_##name(const gl_tex_image_record *image, int32_t i, int32_t j, int32_t, GLfloat *texel) { \
    dxt_fetch(image, i, j, texel, &dxtn_codec::decoder, missing, srgb);                                              \
  }
VORN_DXT_FETCH(rgb_dxt1, fetch_rgb_dxt1, "fetch_texel_2d_rgb_dxt1", false)
VORN_DXT_FETCH(rgba_dxt1, fetch_rgba_dxt1, "fetch_texel_2d_rgba_dxt1\n", false)
VORN_DXT_FETCH(rgba_dxt3, fetch_rgba_dxt3, "fetch_texel_2d_rgba_dxt3\n", false)
VORN_DXT_FETCH(rgba_dxt5, fetch_rgba_dxt5, "fetch_texel_2d_rgba_dxt5\n", false)
VORN_DXT_FETCH(srgb_dxt1, fetch_rgb_dxt1, "fetch_texel_2d_rgb_dxt1", true)
VORN_DXT_FETCH(srgba_dxt1, fetch_rgba_dxt1, "fetch_texel_2d_rgba_dxt1\n", true)
VORN_DXT_FETCH(srgba_dxt3, fetch_rgba_dxt3, "fetch_texel_2d_rgba_dxt3\n", true)
VORN_DXT_FETCH(srgba_dxt5, fetch_rgba_dxt5, "fetch_texel_2d_rgba_dxt5\n", true)
#undef VORN_DXT_FETCH

// ---- store ----

namespace {

struct dxt_store_row {
  const char *name;
  GLint comps;
  GLenum direct_format;
  GLenum dest_format;
  // Bytes of one block row per texel of width, used to turn a byte stride back into texels. A 4 x
  // 4 block takes 8 bytes in DXT1, hence 2, and 16 in DXT3 and DXT5, hence 4.
  GLint width_divisor;
};

// Shared body of the store functions; the row supplies what differs between formats. It returns
// false only when the temporary image could not be made, so a missing codec brings a warning and
// true.
bool store_dxt(VORN_TEXSTORE_PARAMS, const dxt_store_row &row) {
  (void)dst_z;
  (void)dst_slice_offsets;
  const GLubyte *pixels = nullptr;
  GLubyte *temp = nullptr;
  // The codec reads tightly packed rows, so the client's pixels serve only
  // when their rows are packed so.
  const bool direct =
      src_type == GL_UNSIGNED_BYTE && src_format == row.direct_format && !ctx->ImageTransferOps &&
      !src_packing->SwapBytes &&
      _vorn_client_image_row_stride(src_packing, src_width, src_format, src_type) == GLintptr(src_width) * row.comps;
  if (direct) {
    pixels = static_cast<const GLubyte *>(
        _vorn_image_address(dims, src_packing, src_addr, src_width, src_height, src_format, src_type, 0, 0, 0));
  } else {
    // The copy is in the destination's base format and tightly packed, as the codec needs.
    temp = _vorn_make_temp_ubyte_image(ctx, dims, base_internal_format, _vorn_format_base_gl_format(dst_format),
                                       src_width, src_height, src_depth, src_format, src_type, src_addr, src_packing);
    if (!temp)
      return false;
    pixels = temp;
  }
  // For a DXT5 image 64 texels wide the stride is 16 blocks * 16 = 256 bytes, and 256 / 4 restores
  // the 64.
  GLubyte *dst = _vorn_compressed_texel_block_address(dst_x, dst_y, dst_format, dst_row_stride / row.width_divisor,
                                                      static_cast<const GLubyte *>(dst_addr));
  if (const dxtn_codec *c = codec())
    c->compress(row.comps, src_width, src_height, pixels, row.dest_format, dst, dst_row_stride);
  else
    _vorn_report_warning(ctx, "external dxt library not available: %s", row.name);
  // Null when the client's pixels were used directly, which free ignores.
  free(temp);
  return true;
}

constexpr dxt_store_row kRgbDxt1{"texstore_rgb_dxt1", 3, GL_RGB, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 2};
constexpr dxt_store_row kRgbaDxt1{"texstore_rgba_dxt1", 4, GL_RGBA, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 2};
constexpr dxt_store_row kRgbaDxt3{"texstore_rgba_dxt3", 4, GL_RGBA, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 4};
constexpr dxt_store_row kRgbaDxt5{"texstore_rgba_dxt5", 4, GL_RGBA, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 4};

}  // namespace

bool texstore_rgb_dxt1(VORN_TEXSTORE_PARAMS) { return store_dxt(VORN_TEXSTORE_ARGS, kRgbDxt1); }
bool texstore_rgba_dxt1(VORN_TEXSTORE_PARAMS) { return store_dxt(VORN_TEXSTORE_ARGS, kRgbaDxt1); }
bool texstore_rgba_dxt3(VORN_TEXSTORE_PARAMS) { return store_dxt(VORN_TEXSTORE_ARGS, kRgbaDxt3); }
bool texstore_rgba_dxt5(VORN_TEXSTORE_PARAMS) { return store_dxt(VORN_TEXSTORE_ARGS, kRgbaDxt5); }
