// The texture environment by its pixels on both paths, against GL's
// texture functions: every GL_TEXTURE_ENV_MODE on every base format, and
// GL_COMBINE's functions, sources, operands and scales over one, two and
// four units. Each unit samples a 1 x 1 texture, so a case's colour is the
// same at every pixel.
#include <string>
#include <vector>

#include "e2e/pixel_probe.h"

namespace e2e::probe {
namespace {

// A texture's one texel as its base format holds it: luminance or
// intensity in [0], alpha in [3].
struct Texel {
  // Decides both how components() widens the value and which internal format load_texel() uploads,
  // so a new base format needs a case in both switches.
  GLenum base;
  // Channels run from 0 to 1. Those the base format lacks are ignored: an alpha texture reads only
  // [3], and intensity takes its alpha from [0], not [3].
  Rgba value;
};

// The texel as the combiner sees it (R, G, B, A).
Rgba components(const Texel &t) {
  const Rgba &v = t.value;
  // Colour that a format lacks reads as 0 and alpha that it lacks as 1. A value of {0.2, 0.4, 0.7,
  // 0.5} becomes (0.2, 0.2, 0.2, 1) as luminance, (0.2, 0.2, 0.2, 0.2) as intensity and (0, 0, 0,
  // 0.5) as alpha.
  switch (t.base) {
  case GL_ALPHA: return {0, 0, 0, v[3]};
  case GL_LUMINANCE: return {v[0], v[0], v[0], 1};
  case GL_LUMINANCE_ALPHA: return {v[0], v[0], v[0], v[3]};
  case GL_INTENSITY: return {v[0], v[0], v[0], v[0]};
  case GL_RGB: return {v[0], v[1], v[2], 1};
  default: return v;
  }
}

// One unit's GL_COMBINE state, with GL's own initial values as defaults. Element i of each array
// belongs to argument i of the function, and RGB and alpha have separate functions, sources,
// operands and scales.
struct Combine {
  GLenum rgb = GL_MODULATE, alpha = GL_MODULATE;
  GLenum src_rgb[3] = {GL_TEXTURE, GL_PREVIOUS, GL_CONSTANT};
  GLenum op_rgb[3] = {GL_SRC_COLOR, GL_SRC_COLOR, GL_SRC_ALPHA};
  GLenum src_alpha[3] = {GL_TEXTURE, GL_PREVIOUS, GL_CONSTANT};
  GLenum op_alpha[3] = {GL_SRC_ALPHA, GL_SRC_ALPHA, GL_SRC_ALPHA};
  // GL accepts only 1, 2 and 4 here.
  float rgb_scale = 1, alpha_scale = 1;
};

// One texture unit; its index in the vector that holds it is its GL unit number. `env` is both the
// colour GL_BLEND blends towards and the GL_CONSTANT source, and `combine` counts only when the
// mode is GL_COMBINE.
struct Unit {
  bool enabled = true;
  Texel texel{GL_RGBA, {u8(51), u8(102), u8(178), u8(128)}};
  GLenum mode = GL_MODULATE;
  Rgba env{u8(230), u8(25), u8(153), u8(77)};
  Combine combine{};
};

// GL's fixed texture functions (replace, modulate, decal, blend, add) of
// the fragment colour cf and the texel.
Rgba fixed_function(GLenum mode, const Texel &t, const Rgba &cf, const Rgba &cc) {
  const Rgba s = components(t);
  // `out` starts as the fragment colour, so a channel the format lacks passes through: an alpha
  // texture leaves RGB alone, and luminance and RGB textures leave alpha alone. The 0 or 1 that
  // components() fills in must not be used for these.
  const bool has_colour = t.base != GL_ALPHA, has_alpha = t.base != GL_LUMINANCE && t.base != GL_RGB;
  Rgba out = cf;
  for (int c = 0; c < 3; c++) {
    if (!has_colour)
      continue;
    switch (mode) {
    case GL_REPLACE: out[c] = s[c]; break;
    case GL_MODULATE: out[c] = cf[c] * s[c]; break;
    // An RGB texel has no alpha to weigh by and simply replaces the colour. With RGBA, a fragment
    // of 0.5 under a texel of 0.2 with alpha 0.5 gives 0.25 + 0.1 = 0.35.
    case GL_DECAL: out[c] = t.base == GL_RGB ? s[c] : cf[c] * (1 - s[3]) + s[c] * s[3]; break;
    // The texel is a weight for each channel, not a colour: a fragment of 0.5, a texel of 0.2 and
    // a constant of 0.9 give 0.4 + 0.18 = 0.58.
    case GL_BLEND: out[c] = cf[c] * (1 - s[c]) + cc[c] * s[c]; break;
    case GL_ADD: out[c] = cf[c] + s[c]; break;
    }
  }
  // Decal keeps the fragment's alpha; the texel's alpha has served as its weight above.
  if (has_alpha && mode != GL_DECAL) {
    switch (mode) {
    case GL_REPLACE: out[3] = s[3]; break;
    // Intensity alpha follows the same formula as colour, for GL_ADD below as well; other formats
    // with alpha multiply. Adding 0.5 to 0.6 thus gives 1.1, clamped to 1, for intensity, but 0.3
    // for RGBA.
    case GL_BLEND: out[3] = t.base == GL_INTENSITY ? cf[3] * (1 - s[3]) + cc[3] * s[3] : cf[3] * s[3]; break;
    case GL_ADD: out[3] = t.base == GL_INTENSITY ? cf[3] + s[3] : cf[3] * s[3]; break;
    default: out[3] = cf[3] * s[3];
    }
  }
  return clamp01(out);
}

// One argument's value in channel c. The alpha operands ignore c, which is how a source's alpha is
// spread over R, G and B. The alpha combiner passes c = 3.
float operand(GLenum op, const Rgba &v, int c) {
  switch (op) {
  case GL_SRC_COLOR: return v[c];
  case GL_ONE_MINUS_SRC_COLOR: return 1 - v[c];
  case GL_SRC_ALPHA: return v[3];
  default: return 1 - v[3];
  }
}

// Results may fall outside 0 to 1, because the caller applies the scale first and clamps after it.
// Arguments that a function does not use are ignored.
float combine_function(GLenum f, float a0, float a1, float a2) {
  switch (f) {
  case GL_REPLACE: return a0;
  case GL_MODULATE: return a0 * a1;
  case GL_ADD: return a0 + a1;
  case GL_ADD_SIGNED: return a0 + a1 - 0.5f;
  // The third argument weighs the first: 0.8, 0.2 and 0.25 give 0.2 + 0.15 = 0.35.
  case GL_INTERPOLATE: return a0 * a2 + a1 * (1 - a2);
  // The product is of the first and third arguments, and the second is the addend: 0.8, 0.2 and
  // 0.5 give 0.4 + 0.2 = 0.6. The two functions below keep this order.
  case GL_MODULATE_ADD_ATI: return a0 * a2 + a1;
  case GL_MODULATE_SIGNED_ADD_ATI: return a0 * a2 + a1 - 0.5f;
  case GL_MODULATE_SUBTRACT_ATI: return a0 * a2 - a1;
  default:  // GL_SUBTRACT
    return a0 - a1;
  }
}

// The colour the units leave for a fragment of primary colour `primary`.
Rgba environment(const std::vector<Unit> &units, const Rgba &primary) {
  // The first enabled unit sees the primary colour as GL_PREVIOUS. After that it is the clamped
  // result of the last enabled unit, since a disabled one leaves it untouched.
  Rgba previous = primary;
  for (const Unit &u : units) {
    if (!u.enabled)
      continue;
    if (u.mode != GL_COMBINE) {
      previous = fixed_function(u.mode, u.texel, previous, u.env);
      continue;
    }
    const Combine &k = u.combine;
    // Resolves a source to a whole colour; operand() then picks the channel. `primary` stays the
    // fragment's own colour at each unit, while `previous` moves along the chain.
    auto source = [&](GLenum src) -> Rgba {
      switch (src) {
      case GL_TEXTURE: return components(u.texel);
      case GL_CONSTANT: return u.env;
      case GL_PRIMARY_COLOR: return primary;
      case GL_PREVIOUS: return previous;
      case GL_ZERO: return {0, 0, 0, 0};
      case GL_ONE: return {1, 1, 1, 1};
      // A texture named by its unit, which may be an earlier or a later one than this. The vector
      // must hold that unit, or the index runs past its end.
      default: return components(units[src - GL_TEXTURE0].texel);
      }
    };
    Rgba out{};
    float a[3][4];
    // All three arguments are fetched even for a function that takes one or two, so unused sources
    // must be valid too.
    for (int i = 0; i < 3; i++)
      for (int c = 0; c < 3; c++)
        a[i][c] = operand(k.op_rgb[i], source(k.src_rgb[i]), c);
    for (int i = 0; i < 3; i++)
      a[i][3] = operand(k.op_alpha[i], source(k.src_alpha[i]), 3);
    // The dot product of the first two arguments, each shifted from 0..1 to -0.5..0.5; the factor
    // 4 brings the largest single-channel product, 0.25, to 1. Two arguments of (1, 0.5, 0.5) give
    // 4 * 0.25 = 1 in R, G and B.
    if (k.rgb == GL_DOT3_RGB || k.rgb == GL_DOT3_RGBA) {
      float dot = 0;
      for (int c = 0; c < 3; c++)
        dot += (a[0][c] - 0.5f) * (a[1][c] - 0.5f);
      out[0] = out[1] = out[2] = 4 * dot * k.rgb_scale;
      // With GL_DOT3_RGBA the dot product fills alpha as well and the alpha function is not read,
      // so the GL_SUBTRACT in Dot3RgbaPrevious has no effect on the expected colour.
      out[3] = k.rgb == GL_DOT3_RGBA ? 4 * dot : combine_function(k.alpha, a[0][3], a[1][3], a[2][3]) * k.alpha_scale;
    } else {
      for (int c = 0; c < 3; c++)
        out[c] = combine_function(k.rgb, a[0][c], a[1][c], a[2][c]) * k.rgb_scale;
      out[3] = combine_function(k.alpha, a[0][3], a[1][3], a[2][3]) * k.alpha_scale;
    }
    // The clamp follows the scale and precedes the next unit: 0.5 * 0.6 at scale 4 is 1.2 and
    // passes on as 1, and 0.2 - 0.5 passes on as 0.
    previous = clamp01(out);
  }
  return previous;
}

// Makes the texel a texture of its base format and leaves it bound to the active unit for the
// draw, so the caller selects the unit first.
void load_texel(const Texel &t) {
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  // GL's initial minifying filter wants mipmaps. With level 0 alone the texture would be
  // incomplete and the unit would act as if texturing were off.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  // Rounds to nearest, since a product a hair under a whole number would lose a step if it were
  // truncated.
  auto byte = [](float v) { return uint8_t(std::lround(v * 255)); };
  const Rgba &v = t.value;
  uint8_t bytes[4] = {byte(v[0]), byte(v[1]), byte(v[2]), byte(v[3])};
  switch (t.base) {
  case GL_ALPHA: glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, 1, 1, 0, GL_ALPHA, GL_UNSIGNED_BYTE, &bytes[3]); break;
  case GL_LUMINANCE:
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE8, 1, 1, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, bytes);
    break;
  // Luminance and alpha sit at [0] and [3], but GL reads the pair from adjacent bytes.
  case GL_LUMINANCE_ALPHA: {
    const uint8_t la[2] = {bytes[0], bytes[3]};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE8_ALPHA8, 1, 1, 0, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, la);
    break;
  }
  // GL_INTENSITY is an internal format but not a pixel format, so the byte goes in as luminance,
  // and GL takes the intensity from the red that this expands to.
  case GL_INTENSITY:
    glTexImage2D(GL_TEXTURE_2D, 0, GL_INTENSITY8, 1, 1, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, bytes);
    break;
  case GL_RGB: glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, 1, 1, 0, GL_RGB, GL_UNSIGNED_BYTE, bytes); break;
  default: glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes);
  }
}

// The four channels differ and none is 0 or 1, so a mixed-up channel or a dropped factor shows in
// the result.
constexpr Rgba kPrimary{u8(128), u8(77), u8(204), u8(153)};

// Puts the units into GL as environment() reads them, so a field added to Unit or Combine has to
// be handled in both.
void set_units(const std::vector<Unit> &units) {
  for (size_t i = 0; i < units.size(); i++) {
    const Unit &u = units[i];
    // Selects the unit that the texture binding, the enable and the environment calls below act
    // on.
    glActiveTexture(GLenum(GL_TEXTURE0 + i));
    load_texel(u.texel);
    // Nothing here turns a unit off: a disabled one relies on GL's initial state, where 2D
    // texturing is off. Its texture and environment are still set.
    if (u.enabled)
      glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GLint(u.mode));
    glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, u.env.data());
    if (u.mode != GL_COMBINE)
      continue;
    const Combine &k = u.combine;
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GLint(k.rgb));
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GLint(k.alpha));
    // GL numbers the three sources and the three operands consecutively, so argument a is the
    // first enum plus a.
    for (int a = 0; a < 3; a++) {
      glTexEnvi(GL_TEXTURE_ENV, GLenum(GL_SOURCE0_RGB + a), GLint(k.src_rgb[a]));
      glTexEnvi(GL_TEXTURE_ENV, GLenum(GL_OPERAND0_RGB + a), GLint(k.op_rgb[a]));
      glTexEnvi(GL_TEXTURE_ENV, GLenum(GL_SOURCE0_ALPHA + a), GLint(k.src_alpha[a]));
      glTexEnvi(GL_TEXTURE_ENV, GLenum(GL_OPERAND0_ALPHA + a), GLint(k.op_alpha[a]));
    }
    glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, k.rgb_scale);
    glTexEnvf(GL_TEXTURE_ENV, GL_ALPHA_SCALE, k.alpha_scale);
  }
  glActiveTexture(GL_TEXTURE0);
}

// Builds the expected colour and the drawing from the same units, so the two can't drift apart.
// The units' order is both the GL unit order and the order of evaluation.
Probe environment_probe(std::string name, std::vector<Unit> units, Rgba primary = kPrimary) {
  Probe p;
  p.name = std::move(name);
  // Each unit's function of 8-bit values adds its rounding; a scale
  // multiplies what came before.
  float tolerance = 1;
  // One unscaled unit gives 1 * 1 + 1 = 2. A plain unit followed by a combiner at scale 4 gives 2
  // * 4 + 1 = 9, and four unscaled units give 5. The larger of the RGB and alpha scales counts for
  // all channels.
  for (const Unit &u : units)
    tolerance = tolerance * (u.mode == GL_COMBINE ? std::max(u.combine.rgb_scale, u.combine.alpha_scale) : 1) + 1;
  p.tolerance = std::max(2.0f, tolerance);
  p.want = everywhere(environment(units, primary));
  // Captures copies, because the drawing runs after this function's arguments are gone.
  p.draw = [units, primary] {
    set_units(units);
    glColor4fv(primary.data());
    window_quad();
  };
  return p;
}

const char *mode_name(GLenum mode) {
  switch (mode) {
  case GL_REPLACE: return "Replace";
  case GL_MODULATE: return "Modulate";
  case GL_DECAL: return "Decal";
  case GL_BLEND: return "Blend";
  default: return "Add";
  }
}

// The name becomes part of a probe's name, so it must be unique in the table.
struct Format {
  const char *name;
  GLenum base;
};
constexpr Format kFormats[] = {{"Alpha", GL_ALPHA},
                               {"Luminance", GL_LUMINANCE},
                               {"LuminanceAlpha", GL_LUMINANCE_ALPHA},
                               {"Intensity", GL_INTENSITY},
                               {"Rgb", GL_RGB},
                               {"Rgba", GL_RGBA}};

// Every mode on every base format (GL leaves decal on formats without
// colour undefined); a second texel whose sums saturate.
std::vector<Probe> mode_probes() {
  // Decal runs on two of the six formats and the other four modes on all six: 26 pairs, each with
  // two texels, make 52 probes.
  std::vector<Probe> out;
  for (GLenum mode : {GL_REPLACE, GL_MODULATE, GL_DECAL, GL_BLEND, GL_ADD})
    for (const Format &f : kFormats) {
      if (mode == GL_DECAL && f.base != GL_RGB && f.base != GL_RGBA)
        continue;
      Unit u;
      u.mode = mode;
      u.texel.base = f.base;
      out.push_back(environment_probe(std::string(mode_name(mode)) + "_" + f.name, {u}));
      // Under GL_ADD with the default primary colour, an RGB texel now gives 128 + 240 and 77 +
      // 204 in red and green, both past 255, while blue stays below at 204 + 26 = 230.
      u.texel.value = {u8(240), u8(204), u8(26), u8(230)};
      out.push_back(environment_probe(std::string(mode_name(mode)) + "_" + f.name + "_Bright", {u}));
    }
  return out;
}

// Fills a combining unit from lists in argument order. The constant colour keeps Unit's default,
// and the texel differs from that default.
Unit combine_unit(GLenum rgb, GLenum alpha, std::array<GLenum, 3> src_rgb, std::array<GLenum, 3> op_rgb,
                  std::array<GLenum, 3> src_alpha, std::array<GLenum, 3> op_alpha, float rgb_scale = 1,
                  float alpha_scale = 1) {
  Unit u;
  u.mode = GL_COMBINE;
  u.texel.value = {u8(77), u8(179), u8(230), u8(102)};
  u.combine.rgb = rgb;
  u.combine.alpha = alpha;
  for (int i = 0; i < 3; i++) {
    u.combine.src_rgb[i] = src_rgb[i];
    u.combine.op_rgb[i] = op_rgb[i];
    u.combine.src_alpha[i] = src_alpha[i];
    u.combine.op_alpha[i] = op_alpha[i];
  }
  u.combine.rgb_scale = rgb_scale;
  u.combine.alpha_scale = alpha_scale;
  return u;
}

// Shorthand for the table's sources. T is the texture of the unit itself, while T0 and T1 name a
// unit's texture wherever they are used; V is the primary colour when no enabled unit comes
// before.
constexpr GLenum T = GL_TEXTURE, K = GL_CONSTANT, P = GL_PRIMARY_COLOR, V = GL_PREVIOUS, T0 = GL_TEXTURE0,
                 T1 = GL_TEXTURE1, Z = GL_ZERO, O = GL_ONE;
// Shorthand for the operands. The alpha lists may hold only A and NA, as GL takes no colour
// operand for alpha.
constexpr GLenum C = GL_SRC_COLOR, NC = GL_ONE_MINUS_SRC_COLOR, A = GL_SRC_ALPHA, NA = GL_ONE_MINUS_SRC_ALPHA;

struct CombineCase {
  const char *name;
  Unit unit;
};

// Unit 1's combiner over unit 0's modulated texture: every function, every
// source (this unit's texture, each unit's by name, the constant, the
// primary colour, the previous unit's result) and every operand.
std::vector<Probe> combine_probes() {
  // A row gives the RGB and alpha functions, the RGB sources and operands, the alpha sources and
  // operands, then the scales. ModulateAdd's RGB is thus texture * constant alpha + (1 -
  // previous); over unit 0, red is 0.302 * 0.302 + (1 - 0.502 * 0.8), about 0.69.
  const CombineCase cases[] = {
      {"ReplaceTexture", combine_unit(GL_REPLACE, GL_REPLACE, {T, V, K}, {C, C, C}, {T, V, K}, {A, A, A})},
      {"ReplaceOneMinusColour", combine_unit(GL_REPLACE, GL_REPLACE, {K, V, K}, {NC, C, C}, {K, V, K}, {NA, A, A})},
      {"ReplaceAlphaAsColour", combine_unit(GL_REPLACE, GL_REPLACE, {P, V, K}, {A, C, C}, {P, V, K}, {A, A, A})},
      {"ReplaceOneMinusAlphaAsColour",
       combine_unit(GL_REPLACE, GL_REPLACE, {V, V, K}, {NA, C, C}, {V, V, K}, {NA, A, A})},
      {"ReplaceTextureZero", combine_unit(GL_REPLACE, GL_REPLACE, {T0, V, K}, {C, C, C}, {T0, V, K}, {A, A, A})},
      {"ReplaceTextureOne", combine_unit(GL_REPLACE, GL_REPLACE, {T1, V, K}, {NC, C, C}, {T1, V, K}, {NA, A, A})},
      {"ModulateTexturePrevious", combine_unit(GL_MODULATE, GL_MODULATE, {T, V, K}, {C, C, C}, {T, V, K}, {A, A, A})},
      {"ModulatePrimaryConstant", combine_unit(GL_MODULATE, GL_MODULATE, {P, K, T}, {NC, A, C}, {P, K, T}, {NA, A, A})},
      {"ModulateScale2", combine_unit(GL_MODULATE, GL_MODULATE, {T, P, K}, {C, C, C}, {T, P, K}, {A, A, A}, 2, 2)},
      {"ModulateScale4", combine_unit(GL_MODULATE, GL_MODULATE, {T, P, K}, {C, NC, C}, {T, P, K}, {A, NA, A}, 4, 4)},
      {"AddTexturePrimary", combine_unit(GL_ADD, GL_ADD, {T, P, K}, {C, NC, C}, {T, P, K}, {A, NA, A})},
      {"AddConstantAlpha", combine_unit(GL_ADD, GL_ADD, {K, V, T}, {A, NA, C}, {K, V, T}, {NA, A, A})},
      {"AddScale2", combine_unit(GL_ADD, GL_REPLACE, {T0, K, T}, {C, NC, C}, {T0, K, T}, {A, A, A}, 2, 1)},
      {"AddSigned", combine_unit(GL_ADD_SIGNED, GL_ADD_SIGNED, {T, V, K}, {C, C, C}, {T, V, K}, {A, A, A})},
      {"AddSignedOneMinus", combine_unit(GL_ADD_SIGNED, GL_ADD_SIGNED, {K, P, T}, {NC, A, C}, {K, P, T}, {NA, A, A})},
      {"AddSignedScale2", combine_unit(GL_ADD_SIGNED, GL_ADD_SIGNED, {T, P, K}, {C, C, C}, {T, P, K}, {A, A, A}, 2, 2)},
      {"AddSignedScale4", combine_unit(GL_ADD_SIGNED, GL_MODULATE, {T, P, K}, {NC, C, C}, {T, P, K}, {A, A, A}, 4, 4)},
      {"InterpolateByConstant",
       combine_unit(GL_INTERPOLATE, GL_INTERPOLATE, {T, V, K}, {C, C, C}, {T, V, K}, {A, A, A})},
      {"InterpolateByTextureAlpha",
       combine_unit(GL_INTERPOLATE, GL_INTERPOLATE, {K, P, T}, {C, C, A}, {K, P, T}, {A, A, A})},
      {"InterpolateByOneMinusColour",
       combine_unit(GL_INTERPOLATE, GL_INTERPOLATE, {T0, T1, P}, {C, NC, NC}, {T0, T1, P}, {A, NA, NA})},
      {"InterpolateByPreviousAlpha",
       combine_unit(GL_INTERPOLATE, GL_INTERPOLATE, {T, K, V}, {NC, C, NA}, {T, K, V}, {A, A, NA})},
      {"Subtract", combine_unit(GL_SUBTRACT, GL_SUBTRACT, {T, V, K}, {C, C, C}, {T, V, K}, {A, A, A})},
      {"SubtractReversed", combine_unit(GL_SUBTRACT, GL_SUBTRACT, {V, T, K}, {C, C, C}, {V, T, K}, {A, A, A})},
      {"SubtractScale2", combine_unit(GL_SUBTRACT, GL_SUBTRACT, {K, P, T}, {C, A, C}, {K, P, T}, {A, NA, A}, 2, 4)},
      {"Dot3Rgb", combine_unit(GL_DOT3_RGB, GL_REPLACE, {T, K, K}, {C, C, C}, {P, V, K}, {A, A, A})},
      {"Dot3RgbOneMinus", combine_unit(GL_DOT3_RGB, GL_MODULATE, {P, T, K}, {NC, C, C}, {T, K, K}, {A, A, A})},
      {"Dot3RgbScale2", combine_unit(GL_DOT3_RGB, GL_ADD, {T, K, K}, {C, NC, C}, {T, P, K}, {A, A, A}, 2, 2)},
      {"Dot3Rgba", combine_unit(GL_DOT3_RGBA, GL_REPLACE, {T, K, K}, {C, C, C}, {T, V, K}, {A, A, A})},
      {"Dot3RgbaPrevious", combine_unit(GL_DOT3_RGBA, GL_SUBTRACT, {V, P, K}, {C, NC, C}, {T, V, K}, {A, A, A})},
      // The three-operand functions and the zero and one sources.
      {"ModulateAdd",
       combine_unit(GL_MODULATE_ADD_ATI, GL_MODULATE_ADD_ATI, {T, V, K}, {C, NC, A}, {T, V, K}, {A, NA, A})},
      {"ModulateSignedAdd", combine_unit(GL_MODULATE_SIGNED_ADD_ATI, GL_MODULATE_SIGNED_ADD_ATI, {K, P, T}, {C, C, NC},
                                         {K, P, T}, {NA, A, A})},
      {"ModulateSubtract",
       combine_unit(GL_MODULATE_SUBTRACT_ATI, GL_MODULATE_SUBTRACT_ATI, {T, P, V}, {C, A, C}, {T, P, V}, {A, NA, A})},
      {"ModulateAddScale2",
       combine_unit(GL_MODULATE_ADD_ATI, GL_MODULATE_SIGNED_ADD_ATI, {T, P, K}, {C, C, C}, {T, P, K}, {A, A, A}, 2, 2)},
      {"ReplaceZeroAndOne", combine_unit(GL_ADD, GL_SUBTRACT, {Z, T, K}, {C, C, C}, {O, T, K}, {A, A, A})},
      {"ModulateAddOneMinusZero",
       combine_unit(GL_MODULATE_ADD_ATI, GL_MODULATE_ADD_ATI, {Z, T, O}, {NC, C, C}, {T, Z, O}, {A, NA, A})},
  };
  std::vector<Probe> out;
  // Keeps the default GL_MODULATE, so the colour that reaches unit 1 differs from the primary one
  // and a mix-up of GL_PREVIOUS and GL_PRIMARY_COLOR shows.
  Unit first;
  first.texel = {GL_RGBA, {u8(204), u8(153), u8(51), u8(179)}};
  for (const CombineCase &c : cases)
    out.push_back(environment_probe(std::string("Combine") + c.name, {first, c.unit}));
  // The same functions on unit 0 alone, where the previous colour is the
  // primary one, and on textures of other base formats.
  for (const CombineCase &c : cases) {
    // A case that names unit 1's texture can't run alone: the vector would hold one unit, and
    // environment() would index past it. Unused arguments count too, since they are fetched as
    // well.
    bool second_unit = false;
    for (int i = 0; i < 3; i++)
      second_unit |= c.unit.combine.src_rgb[i] == T1 || c.unit.combine.src_alpha[i] == T1;
    if (!second_unit)
      out.push_back(environment_probe(std::string("CombineFirstUnit") + c.name, {c.unit}));
  }
  // A combiner uses the 0 or 1 that stands for a missing channel, where the fixed functions skip
  // the channel. An alpha texture therefore brings black into the interpolation instead of leaving
  // the colour as it was.
  for (const Format &f : kFormats) {
    Unit u = combine_unit(GL_INTERPOLATE, GL_ADD, {T, P, K}, {C, C, A}, {T, P, K}, {A, A, A});
    u.texel.base = f.base;
    out.push_back(environment_probe(std::string("CombineInterpolate") + f.name, {u}));
    u = combine_unit(GL_ADD_SIGNED, GL_MODULATE, {P, T, K}, {C, NC, A}, {T, P, K}, {NA, A, A});
    u.texel.base = f.base;
    out.push_back(environment_probe(std::string("CombineAddSignedOneMinus") + f.name, {first, u}));
  }
  return out;
}

// Units chained past two: four combining units; a disabled unit between
// two that passes its input on; fixed modes after combiners and the other
// way round.
std::vector<Probe> chain_probes() {
  std::vector<Probe> out;
  std::vector<Unit> four;
  for (int i = 0; i < 4; i++) {
    // Even units add signed in RGB and modulate alpha; odd units modulate RGB and add alpha. Each
    // takes the previous result first and its own texture second.
    Unit u = combine_unit(i % 2 ? GL_MODULATE : GL_ADD_SIGNED, i % 2 ? GL_ADD : GL_MODULATE, {V, T, K}, {C, C, C},
                          {V, T, K}, {A, A, A});
    // Texel and constant change with i so that no two units look alike. The values stay within a
    // byte up to i = 4; at 5 the alpha would be 275.
    u.texel.value = {u8(50 + 40 * i), u8(200 - 30 * i), u8(128 + 20 * i), u8(100 + 35 * i)};
    u.env = {u8(20 * i), u8(250 - 10 * i), u8(60 + 5 * i), u8(90)};
    four.push_back(u);
  }
  out.push_back(environment_probe("FourCombiningUnits", four));
  // The probe above holds its own copy and keeps four enabled units. Here unit 2 takes unit 0's
  // result as its previous colour.
  four[1].enabled = false;
  out.push_back(environment_probe("DisabledUnitBetween", four));
  std::vector<Unit> crossbar = four;
  // The copy was taken after unit 1 was disabled, so it has to be enabled again.
  crossbar[1].enabled = true;
  crossbar[3].combine.src_rgb[1] = GL_TEXTURE0;
  crossbar[3].combine.src_alpha[1] = GLenum(GL_TEXTURE2);
  // Unit 2 reads the texture of a unit after it. Its red becomes 170/255 + 130/255 - 0.5, about
  // 0.68, from unit 3's texel and its own.
  crossbar[2].combine.src_rgb[0] = GLenum(GL_TEXTURE3);
  out.push_back(environment_probe("CrossbarOverFourUnits", crossbar));
  Unit fixed;
  fixed.mode = GL_BLEND;
  fixed.texel.base = GL_LUMINANCE_ALPHA;
  Unit combiner = combine_unit(GL_INTERPOLATE, GL_SUBTRACT, {T, V, K}, {C, C, A}, {V, T, K}, {A, A, A});
  out.push_back(environment_probe("FixedThenCombine", {fixed, combiner}));
  // `fixed` is reused from here on as an RGBA decal, also as the last unit of the final probe; the
  // probe above keeps its copy.
  fixed.mode = GL_DECAL;
  fixed.texel.base = GL_RGBA;
  out.push_back(environment_probe("CombineThenFixed", {combiner, fixed}));
  Unit add;
  add.mode = GL_ADD;
  add.texel.base = GL_INTENSITY;
  Unit replace;
  replace.mode = GL_REPLACE;
  replace.texel.base = GL_ALPHA;
  // Red is 0.502 + 0.2 = 0.702 after the add and passes the alpha texture unchanged; the decal
  // then gives 0.702 * 0.498 + 0.2 * 0.502, about 0.45. Alpha is set by the replace, about 0.5,
  // and the decal keeps it.
  out.push_back(environment_probe("AddIntensityThenReplaceAlpha", {add, replace, fixed}));
  return out;
}

// These lists are built during static initialisation, before any test has set up GL, so the
// functions that build them must make no GL calls outside a probe's draw.
const std::vector<Probe> kModes = mode_probes();
const std::vector<Probe> kCombines = combine_probes();
const std::vector<Probe> kChains = chain_probes();

// Adds nothing to the fixture but a suite name of its own, which the three instantiations below
// share; the cases differ only in their parameter.
class TexEnvProbe : public PixelProbe {};
TEST_P(TexEnvProbe, MatchesGl) { run(); }

INSTANTIATE_TEST_SUITE_P(Modes, TexEnvProbe, testing::ValuesIn(on_model_chips(kModes)), probe_name);
INSTANTIATE_TEST_SUITE_P(Combine, TexEnvProbe, testing::ValuesIn(on_model_chips(kCombines)), probe_name);
INSTANTIATE_TEST_SUITE_P(Chains, TexEnvProbe, testing::ValuesIn(on_model_chips(kChains)), probe_name);

}  // namespace
}  // namespace e2e::probe
