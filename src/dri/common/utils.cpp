/*
 * Builds lists of framebuffer configurations and answers attribute queries about them. A list is a
 * null-terminated array of separately allocated records: driCreateConfigs makes one,
 * driConcatConfigList merges two and takes both over, and driDestroyConfigs frees the records and
 * the array. Queries by token and by index meet in one attribute table and in answer_row, which
 * copies plain answers out of the record as 32-bit words, so the table depends on the field order
 * of gl_visual_config.
 */
#include "dri/common/utils.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct ChannelMasks {
  uint32_t red, green, blue, alpha;
};

// Colour masks per type index; the alpha column applies only to the formats
// that carry alpha (GL_RGBA, GL_BGRA).
struct TypeLayout {
  GLenum type;
  int8_t bits[4];  // red, green, blue, alpha (alpha only with an alpha format)
  ChannelMasks rgb;
  ChannelMasks bgr;
};

// Bit counts are in red, green, blue order for both mask sets, which differ in where the channels
// lie: for 5_6_5, red is 0xf800 in RGB order and 0x001f in BGR order. A type without a row here
// makes driCreateConfigs fail.
constexpr TypeLayout kTypes[] = {
    {GL_UNSIGNED_BYTE_3_3_2, {3, 3, 2, 0}, {0xe0, 0x1c, 0x03, 0}, {0x07, 0x38, 0xc0, 0}},
    {GL_UNSIGNED_BYTE_2_3_3_REV, {3, 3, 2, 0}, {0x07, 0x38, 0xc0, 0}, {0xe0, 0x1c, 0x03, 0}},
    {GL_UNSIGNED_SHORT_5_6_5, {5, 6, 5, 0}, {0xf800, 0x07e0, 0x001f, 0}, {0x001f, 0x07e0, 0xf800, 0}},
    {GL_UNSIGNED_SHORT_5_6_5_REV, {5, 6, 5, 0}, {0x001f, 0x07e0, 0xf800, 0}, {0xf800, 0x07e0, 0x001f, 0}},
    {GL_UNSIGNED_INT_8_8_8_8,
     {8, 8, 8, 8},
     {0xff000000, 0x00ff0000, 0x0000ff00, 0x000000ff},
     {0x0000ff00, 0x00ff0000, 0xff000000, 0x000000ff}},
    {GL_UNSIGNED_INT_8_8_8_8_REV,
     {8, 8, 8, 8},
     {0x000000ff, 0x0000ff00, 0x00ff0000, 0xff000000},
     {0x00ff0000, 0x0000ff00, 0x000000ff, 0xff000000}},
};

struct FormatLayout {
  GLenum format;
  bool bgr_order;
  bool has_alpha;
};

constexpr FormatLayout kFormats[] = {
    {GL_RGB, false, false},
    {GL_RGBA, false, true},
    {GL_BGR, true, false},
    {GL_BGRA, true, true},
};

// How a row of the attribute table is answered.
enum class Answer : uint8_t { Word, RenderType, Caveat, FloatMode };

struct AttribRow {
  uint16_t token;
  Answer answer;
  uint8_t word;  // visual word for Answer::Word
};

// Token 40 has two rows. Both read this word, so a lookup by token, which stops at the first,
// agrees with a lookup by index.
constexpr uint8_t kSwapMethodWord = 36;

// Row order is the loader's index order.
constexpr AttribRow kAttribTable[DRI_CONFIG_ATTRIB_COUNT] = {
    {1, Answer::Word, 12},   // buffer size
    {2, Answer::Word, 21},   // level
    {3, Answer::Word, 4},    // red size
    {4, Answer::Word, 5},    // green size
    {5, Answer::Word, 6},    // blue size
    {7, Answer::Word, 7},    // alpha size
    {9, Answer::Word, 18},   // depth size
    {10, Answer::Word, 19},  // stencil size
    {11, Answer::Word, 14},  // accumulation red size
    {12, Answer::Word, 15},  // accumulation green size
    {13, Answer::Word, 16},  // accumulation blue size
    {14, Answer::Word, 17},  // accumulation alpha size
    {15, Answer::Word, 29},  // sample buffers
    {16, Answer::Word, 30},  // samples
    {20, Answer::Word, 1},   // double buffer
    {21, Answer::Word, 2},   // stereo
    {22, Answer::Word, 20},  // auxiliary buffers
    {23, Answer::Word, 23},  // transparent type
    {24, Answer::Word, 28},  // transparent index value
    {25, Answer::Word, 24},  // transparent red value
    {26, Answer::Word, 25},  // transparent green value
    {27, Answer::Word, 26},  // transparent blue value
    {28, Answer::Word, 27},  // transparent alpha value
    {29, Answer::FloatMode, 0},
    {30, Answer::Word, 8},   // red mask
    {31, Answer::Word, 9},   // green mask
    {32, Answer::Word, 10},  // blue mask
    {33, Answer::Word, 11},  // alpha mask
    {34, Answer::Word, 31},  // maximum pbuffer width
    {35, Answer::Word, 32},  // maximum pbuffer height
    {36, Answer::Word, 33},  // maximum pbuffer pixels
    {37, Answer::Word, 34},  // optimal pbuffer width
    {38, Answer::Word, 35},  // optimal pbuffer height
    {40, Answer::Word, kSwapMethodWord},
    {43, Answer::Word, 37},  // bind to texture RGB
    {44, Answer::Word, 38},  // bind to texture RGBA
    {45, Answer::Word, 39},  // bind to mipmap texture
    {46, Answer::Word, 40},  // bind-to-texture targets
    {47, Answer::Word, 41},  // y inverted
    {17, Answer::RenderType, 0},
    {18, Answer::Caveat, 0},
    {40, Answer::Word, kSwapMethodWord},
};

constexpr unsigned kRenderTypeRgba = 1;
constexpr unsigned kCaveatSlow = 1;
constexpr unsigned kCaveatNonConformant = 2;
constexpr int32_t kBindToTexture1d2dRect = 7;

unsigned answer_row(const gl_visual_config *config, const AttribRow &row) {
  switch (row.answer) {
  case Answer::RenderType: return kRenderTypeRgba;
  case Answer::Caveat:
    if (config->visualRating == GLX_NON_CONFORMANT_CONFIG)
      return kCaveatNonConformant;
    if (config->visualRating == GLX_SLOW_CONFIG)
      return kCaveatSlow;
    return 0;
  case Answer::FloatMode: return config->floatMode;
  case Answer::Word: break;
  }
  uint32_t word;
  // Word numbers count 32-bit units from the start of the record: word 12 begins at byte 48.
  // Adding or reordering fields in gl_visual_config shifts the answers without a compile error, so
  // the table must change with it. A signed field comes back as its bit pattern.
  std::memcpy(&word, reinterpret_cast<const unsigned char *>(config) + row.word * sizeof(uint32_t), sizeof word);
  return word;
}

// A null list counts as empty; any other must end in a null entry.
size_t list_length(gl_visual_config *const *list) {
  size_t n = 0;
  if (list)
    while (list[n])
      n++;
  return n;
}

}  // namespace

// Makes one config for every combination of depth/stencil pair, buffer mode, sample count and
// accumulation choice. depth_bits and stencil_bits are read with the same index, as pairs, not
// crossed. Returns null for an unknown type or format or when memory runs out; a count of zero
// gives an empty list instead. The caller owns the result.
gl_visual_config **driCreateConfigs(GLenum fb_format, GLenum fb_type, const uint8_t *depth_bits,
                                    const uint8_t *stencil_bits, unsigned num_depth_stencil_bits,
                                    const GLenum *db_modes, unsigned num_db_modes, const uint8_t *msaa_samples,
                                    unsigned num_msaa_modes, bool enable_accum) {
  const TypeLayout *type = nullptr;
  for (const TypeLayout &t : kTypes)
    if (t.type == fb_type)
      type = &t;
  if (!type) {
    std::fprintf(stderr, "[%s:%u] Unknown framebuffer type 0x%04x.\n", "driCreateConfigs", 534u, fb_type);
    return nullptr;
  }
  const FormatLayout *format = nullptr;
  for (const FormatLayout &f : kFormats)
    if (f.format == fb_format)
      format = &f;
  if (!format) {
    std::fprintf(stderr, "[%s:%u] Unknown framebuffer format 0x%04x.\n", "driCreateConfigs", 564u, fb_format);
    return nullptr;
  }

  const ChannelMasks masks = format->bgr_order ? type->bgr : type->rgb;
  // A format without alpha drops the type's alpha: GL_RGB with 8_8_8_8 gets 0 alpha bits and mask
  // 0, so rgbBits becomes 24 rather than 32.
  const int32_t alpha_bits = format->has_alpha ? type->bits[3] : 0;
  const uint32_t alpha_mask = format->has_alpha ? masks.alpha : 0;
  const unsigned accum_choices = enable_accum ? 2 : 1;
  // Widening the first factor makes the whole product size_t. Three pairs, two modes, two sample
  // counts and accumulation enabled give 3 * 2 * 2 * 2 = 24 configs, and the array gets a 25th
  // slot for the terminator.
  const size_t count = size_t{num_depth_stencil_bits} * num_db_modes * num_msaa_modes * accum_choices;

  auto **configs = static_cast<gl_visual_config **>(std::calloc(count + 1, sizeof(gl_visual_config *)));
  if (!configs)
    return nullptr;

  size_t n = 0;
  for (unsigned ds = 0; ds < num_depth_stencil_bits; ds++) {
    for (unsigned mode = 0; mode < num_db_modes; mode++) {
      for (unsigned ms = 0; ms < num_msaa_modes; ms++) {
        // The innermost choice varies fastest: configs without and with accumulation are
        // neighbours, and the depth/stencil pair changes last.
        for (unsigned accum = 0; accum < accum_choices; accum++) {
          auto *v = static_cast<gl_visual_config *>(std::calloc(1, sizeof(gl_visual_config)));
          if (!v) {
            // calloc left the unfilled slots null, so the partial list is already terminated and
            // can be destroyed like a full one.
            driDestroyConfigs(configs);
            return nullptr;
          }
          configs[n++] = v;

          v->rgbMode = 1;
          v->redBits = type->bits[0];
          v->greenBits = type->bits[1];
          v->blueBits = type->bits[2];
          v->alphaBits = alpha_bits;
          v->redMask = masks.red;
          v->greenMask = masks.green;
          v->blueMask = masks.blue;
          v->alphaMask = alpha_mask;
          v->rgbBits = v->redBits + v->greenBits + v->blueBits + v->alphaBits;

          const int32_t accum_bits = accum ? 16 : 0;
          v->accumRedBits = v->accumGreenBits = v->accumBlueBits = accum_bits;
          v->accumAlphaBits = alpha_mask ? accum_bits : 0;
          // answer_row turns this rating into the slow caveat, so configs with an accumulation
          // buffer are reported as slow.
          v->visualRating = accum ? GLX_SLOW_CONFIG : GLX_NONE;

          v->depthBits = depth_bits[ds];
          v->stencilBits = stencil_bits[ds];

          v->transparentPixel = GLX_NONE;
          v->transparentRed = v->transparentGreen = v->transparentBlue = GLX_DONT_CARE;
          v->transparentAlpha = v->transparentIndex = GLX_DONT_CARE;

          // GLX_NONE asks for a single buffer, and swapMethod then keeps the 0 from calloc. Other
          // values are stored as the swap method itself.
          if (db_modes[mode] == static_cast<GLenum>(GLX_NONE)) {
            v->doubleBufferMode = 0;
          } else {
            v->doubleBufferMode = 1;
            v->swapMethod = static_cast<int32_t>(db_modes[mode]);
          }

          v->samples = msaa_samples[ms];
          v->sampleBuffers = v->samples ? 1 : 0;

          v->bindToTextureRgb = 1;
          v->bindToTextureRgba = 1;
          v->bindToMipmapTexture = 0;
          v->bindToTextureTargets = kBindToTexture1d2dRect;

          v->haveAccumBuffer = v->accumRedBits + v->accumGreenBits + v->accumBlueBits + v->accumAlphaBits > 0;
          v->haveDepthBuffer = v->depthBits > 0;
          v->haveStencilBuffer = v->stencilBits > 0;
        }
      }
    }
  }
  configs[n] = nullptr;
  return configs;
}

// Takes over both lists, either of which may be null. The records move to the new array and the
// old arrays are freed; on failure both lists are destroyed. Neither may be used afterwards, and a
// and b must be different lists, or the same memory would be freed twice.
gl_visual_config **driConcatConfigList(gl_visual_config **a, gl_visual_config **b) {
  const size_t na = list_length(a), nb = list_length(b);
  auto **all = static_cast<gl_visual_config **>(std::malloc((na + nb + 1) * sizeof(gl_visual_config *)));
  if (!all) {
    driDestroyConfigs(a);
    driDestroyConfigs(b);
    return nullptr;
  }
  // memcpy must not be given a null pointer even for zero bytes, and an empty list may be one.
  if (na)
    std::memcpy(all, a, na * sizeof *all);
  if (nb)
    std::memcpy(all + na, b, nb * sizeof *all);
  all[na + nb] = nullptr;
  std::free(a);
  std::free(b);
  return all;
}

void driDestroyConfigs(gl_visual_config **configs) {
  if (!configs)
    return;
  for (size_t i = 0; configs[i]; i++)
    std::free(configs[i]);
  std::free(configs);
}

// An unknown token returns false and leaves *value untouched.
bool driGetConfigAttrib(const gl_visual_config *config, unsigned attrib, unsigned *value) {
  for (const AttribRow &row : kAttribTable) {
    if (row.token == attrib) {
      *value = answer_row(config, row);
      return true;
    }
  }
  return false;
}

// A caller can list the attributes by counting up from 0 until this returns false, which leaves
// both outputs untouched. Token 40 turns up twice on the way.
bool driIndexConfigAttrib(const gl_visual_config *config, unsigned index, unsigned *attrib, unsigned *value) {
  if (index >= DRI_CONFIG_ATTRIB_COUNT)
    return false;
  *attrib = kAttribTable[index].token;
  *value = answer_row(config, kAttribTable[index]);
  return true;
}
