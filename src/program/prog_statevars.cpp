// State references: fetching the GL state a PROGRAM_STATE_VAR entry names,
// the state bits it depends on, its text, and the NV tracked matrices.
#include "program/prog_statevars.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "main/errors.h"
#include "util/imports.h"
#include "main/matrix_math.h"
#include "main/mtypes.h"
#include "main/teximage.h"
#include "main/texobj.h"
#include "program/prog_parameter.h"
#include "program/program.h"

namespace {

// Words of tokens 100 .. 160; 161 and up are driver tokens.
constexpr const char *TOKEN_WORDS[] = {
    "material",
    "light",
    "lightmodel.ambient",
    "",
    "lightprod",
    "texgen",
    "fog.color",
    "fog.params",
    "clip",
    "point.size",
    "point.attenuation",
    "matrix.modelview",
    "matrix.projection",
    "matrix.mvp",
    "matrix.texture",
    "matrix.program",
    ".inverse",
    ".transpose",
    ".invtrans",
    ".ambient",
    ".diffuse",
    ".specular",
    ".emission",
    ".shininess",
    ".half",
    ".position",
    ".attenuation",
    ".spot.direction",
    ".spot.cutoff",
    ".eye.s",
    ".eye.t",
    ".eye.r",
    ".eye.q",
    ".object.s",
    ".object.t",
    ".object.r",
    ".object.q",
    "texenv",
    "depth.range",
    "",
    "",
    "env",
    "local",
    "internal.",
    "current",
    "normalScale",
    "texrectScale",
    "fogParamsOptimized",
    "pointSizeClamped",
    "pointSizeImplClamp",
    "lightSpotDirNormalized",
    "lightPosition",
    "light.position.normalized",
    "lightHalfVector",
    "PTscale",
    "PTbias",
    "CompareFailValue",
    "FbSize",
    "FbWposYTransform",
    "rotMatrixRow0",
    "rotMatrixRow1",
};
// The table is indexed by token minus STATE_MATERIAL, so its order must follow the token values.
// This assertion catches a missing or extra word, but not two words that have changed places.
static_assert(sizeof TOKEN_WORDS / sizeof TOKEN_WORDS[0] == STATE_DRIVER_STATE - STATE_MATERIAL);

// Gives a printable word for a token without ever returning null: values outside STATE_MATERIAL ..
// STATE_DRIVER_STATE - 1 become "driverState" instead of indexing past the table.
const char *token_word(int32_t token) {
  if (token < STATE_MATERIAL || token >= STATE_DRIVER_STATE)
    return "driverState";
  return TOKEN_WORDS[token - STATE_MATERIAL];
}

// Material attribute rows of ctx->Light.Material: front even, back odd.
int material_row(int32_t property) {
  switch (property) {
  case STATE_AMBIENT: return 0;
  case STATE_DIFFUSE: return 2;
  case STATE_SPECULAR: return 4;
  case STATE_EMISSION: return 6;
  case STATE_SHININESS: return 8;
  // -1 marks a token that is no material property. Callers test for it before passing the row to
  // material(), which does no range check of its own.
  default: return -1;
  }
}

void copy4(float *dst, const float *src) { std::memcpy(dst, src, 4 * sizeof(float)); }

void set4(float *dst, float x, float y, float z, float w) {
  dst[0] = x;
  dst[1] = y;
  dst[2] = z;
  dst[3] = w;
}

// Normalises v[0..2] in place unless its squared length is 0.
void normalize3(float *v) {
  // A zero vector is left as it is, because dividing by its length would give infinities or NaNs.
  // For example (3, 0, 4) has len2 = 25 and inv = 0.2, which gives (0.6, 0, 0.8). A fourth
  // component in the caller's array is not touched.
  const float len2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  if (len2 != 0.0f) {
    const float inv = 1.0f / std::sqrt(len2);
    v[0] *= inv;
    v[1] *= inv;
    v[2] *= inv;
  }
}

// The row must be one of the even rows from material_row; a nonzero face moves to the odd row
// after it. Row 2 with face 1 reads row 3, the back diffuse colour.
const float *material(const gl_context *ctx, int32_t face, int row) {
  return ctx->Light.Material[row + (face ? 1 : 0)];
}

gl_texture_record *unit_texture(const gl_context *ctx, int32_t unit) {
  // The negative test has to come before the cast, which would turn -1 into a huge unsigned value.
  // Callers must also test the result for null, since that is how an out-of-range unit is
  // signalled.
  if (unit < 0 || static_cast<uint32_t>(unit) >= MAX_COMBINED_TEXTURE_IMAGE_UNITS)
    return nullptr;
  return ctx->Texture.Unit[unit]._Current;
}

// The index matters for texture and program matrices alone; the other kinds ignore it. An index
// outside the stacks gives nullptr, which fetch_matrix reports. The default branch treats whatever
// kind is left as a program matrix, so callers must filter the kind first, as the switch in
// fetch_state does.
gl_matrix_record *select_matrix(gl_context *ctx, int32_t kind, int32_t index) {
  switch (kind) {
  case STATE_MATRIX_MODELVIEW: return ctx->ModelView.Top;
  case STATE_MATRIX_PROJECTION: return ctx->Projection.Top;
  case STATE_MATRIX_MVP: return ctx->ModelProjectMatrix;
  case STATE_MATRIX_TEXTURE:
    return index >= 0 && static_cast<uint32_t>(index) < MAX_TEXTURE_MATRIX_STACKS ? ctx->TextureMatrix[index].Top
                                                                                  : nullptr;
  default:
    return index >= 0 && static_cast<uint32_t>(index) < MAX_PROGRAM_MATRICES ? ctx->ProgramMatrix[index].Top : nullptr;
  }
}

// The result points into the matrix record itself, so callers copy from it at once. The record is
// not const because asking for the inverse updates it: the allocation call comes first so that
// mat->inv has storage when the derived data is brought up to date.
const float *matrix_values(gl_matrix_record *mat, bool inverse) {
  if (!inverse)
    return mat->m;
  _vorn_matrix_alloc_inverse(mat);
  _vorn_matrix_update_derived(mat);
  return mat->inv;
}

// Writes rows first .. last of m, as rows or (transposed) as stored columns.
void write_rows(float (*out)[4], const float *m, uint32_t first, uint32_t last, bool transpose) {
  // Matrices are stored by column, so row r is gathered with a stride of 4, while a row of the
  // transpose is four adjacent floats. For r = 1 that is elements 1, 5, 9, 13 against 4, 5, 6, 7.
  // Both bounds are inclusive, and out starts at the first row written: with first = 2, row 2
  // lands in out[0].
  for (uint32_t r = first; r <= last; ++r, ++out) {
    if (transpose)
      copy4(*out, m + 4 * r);
    else
      set4(*out, m[r], m[r + 4], m[r + 8], m[r + 12]);
  }
}

// Point-size limits: (lo, hi) of the implementation for the current mode.
void point_limits(const gl_context *ctx, float *lo, float *hi) {
  *lo = ctx->Const.MinPointSizeAA;
  // Sprites are tested first, so they override smoothing and multisampling. They pair the
  // antialiased minimum set above with the non-antialiased maximum; the last branch replaces both
  // limits.
  if (ctx->Point.PointSprite)
    *hi = ctx->Const.MaxPointSize;
  else if (ctx->Point.SmoothFlag || ctx->Multisample._Enabled)
    *hi = ctx->Const.MaxPointSizeAA;
  else {
    *lo = ctx->Const.MinPointSize;
    *hi = ctx->Const.MaxPointSize;
  }
}

// Reports a bad light number and returns false, on which callers return without writing. The
// parameter slot then keeps its previous value.
bool light_index_ok(gl_context *ctx, int32_t n, const char *what) {
  if (n >= 0 && static_cast<uint32_t>(n) < MAX_LIGHTS)
    return true;
  _vorn_report_internal_problem(ctx, "Invalid %s state in fetch_state", what);
  return false;
}

// Handles entries whose first token is STATE_INTERNAL: t[1] picks the value and t[2] is its
// argument, such as a light, texture unit or attribute number. Where the argument is out of range
// or the texture is absent, v is left unchanged. A case added here also needs its dirty bits in
// internal_flags, or changed state will not cause a new fetch.
void fetch_internal(gl_context *ctx, const int32_t *t, float *v) {
  const int32_t arg = t[2];
  switch (t[1]) {
  case STATE_CURRENT:
    if (arg >= 0 && static_cast<uint32_t>(arg) < VERT_ATTRIB_MAX)
      copy4(v, ctx->Current.Attrib[arg]);
    return;
  case STATE_NORMAL_SCALE:
    // The scale is repeated in x, y and z here, whereas the top-level STATE_NORMAL_SCALE case in
    // fetch_state puts it in x alone and zeroes y and z.
    set4(v, ctx->ModelViewInvScale, ctx->ModelViewInvScale, ctx->ModelViewInvScale, 1.0f);
    return;
  case STATE_TEXRECT_SCALE: {
    const gl_texture_record *tex = unit_texture(ctx, arg);
    const gl_tex_image_record *img = tex ? tex->Image[0][0] : nullptr;
    // The size test prevents a division by zero for a missing or empty base image. A 256 by 128
    // image gives (0.00390625, 0.0078125, 0, 1), the factors that turn texel coordinates into
    // normalised ones.
    if (img && img->Width > 0 && img->Height > 0)
      set4(v, static_cast<float>(1.0 / img->Width), static_cast<float>(1.0 / img->Height), 0.0f, 1.0f);
    return;
  }
  case STATE_FOG_PARAMS_OPTIMIZED: {
    const gl_fog_state &fog = ctx->Fog;
    // Linear fog is prepared as one multiply and one add: factor = z * x + y. With Start = 10 and
    // End = 50, f is -0.025 and the second value 1.25, so the factor is 1 at distance 10 and 0 at
    // distance 50. Equal start and end would divide by zero, so f becomes 1.
    const float f = fog.End == fog.Start ? 1.0f : -1.0f / (fog.End - fog.Start);
    set4(v, f, -f * fog.End, static_cast<float>(fog.Density * 1.4426950408889634),
         static_cast<float>(fog.Density * 1.2011224087864498));
    return;
  }
  case STATE_POINT_SIZE_CLAMPED:
  case STATE_POINT_SIZE_IMPL_CLAMP: {
    float lo, hi;
    point_limits(ctx, &lo, &hi);
    const gl_point_state &p = ctx->Point;
    // The clamped form narrows the application's own range by the implementation limits: MinSize 0
    // with lo 1 gives 1. The other form passes the implementation limits alone. In both, x is the
    // size as set, not yet clamped.
    if (t[1] == STATE_POINT_SIZE_CLAMPED)
      set4(v, p.Size, std::fmax(p.MinSize, lo), std::fmin(p.MaxSize, hi), p.Threshold);
    else
      set4(v, p.Size, lo, hi, p.Threshold);
    return;
  }
  case STATE_LIGHT_SPOT_DIR_NORMALIZED:
  case STATE_LIGHT_POSITION:
  case STATE_LIGHT_POSITION_NORMALIZED:
  case STATE_LIGHT_HALF_VECTOR: {
    if (!light_index_ok(ctx, arg, "light"))
      return;
    const gl_light_record &light = ctx->Light.Light[arg];
    if (t[1] == STATE_LIGHT_SPOT_DIR_NORMALIZED) {
      std::memcpy(v, light._NormSpotDirection, 3 * sizeof(float));
      v[3] = light._CosCutoffClamped;
      return;
    }
    // The three remaining cases build on one another: the position is copied, then normalised,
    // then turned into a half vector, and each case returns once its stage is done. The normalised
    // position therefore keeps the w of _Position, while the half vector sets w to 1.
    copy4(v, light._Position);
    if (t[1] == STATE_LIGHT_POSITION)
      return;
    normalize3(v);
    if (t[1] == STATE_LIGHT_HALF_VECTOR) {
      // The half vector is the normalised sum of the light and eye directions. For a light
      // direction of (1, 0, 0) and an _EyeZDir of (0, 0, 1) the sum is (1, 0, 1), which normalises
      // to about (0.707, 0, 0.707).
      for (int i = 0; i < 3; ++i)
        v[i] += ctx->_EyeZDir[i];
      normalize3(v);
      v[3] = 1.0f;
    }
    return;
  }
  case STATE_PT_SCALE:
    set4(v, ctx->Pixel.RedScale, ctx->Pixel.GreenScale, ctx->Pixel.BlueScale, ctx->Pixel.AlphaScale);
    return;
  case STATE_PT_BIAS:
    set4(v, ctx->Pixel.RedBias, ctx->Pixel.GreenBias, ctx->Pixel.BlueBias, ctx->Pixel.AlphaBias);
    return;
  case STATE_COMPARE_FAIL_VALUE:
    if (const gl_texture_record *tex = unit_texture(ctx, arg))
      set4(v, tex->CompareFailValue, tex->CompareFailValue, tex->CompareFailValue, tex->CompareFailValue);
    return;
  case STATE_FB_SIZE: {
    const gl_framebuffer_record *fb = ctx->DrawBuffer;
    // These are the largest pixel coordinates rather than the dimensions: a 640 by 480 buffer
    // gives (639, 479, 0, 0).
    set4(v, static_cast<float>(fb->Width) - 1.0f, static_cast<float>(fb->Height) - 1.0f, 0.0f, 0.0f);
    return;
  }
  case STATE_FB_WPOS_Y_TRANSFORM: {
    const gl_framebuffer_record *fb = ctx->DrawBuffer;
    const float top = static_cast<float>(fb->Height) - 1.0f;
    // The vector holds two scale and offset pairs for y, one that keeps it and one that flips it.
    // At height 480 the pair (-1, 479) maps row 0 to 479 and row 479 to 0. A framebuffer with name
    // 0, the window system's in GL, gets the flipping pair first; a named one gets it second.
    if (fb->Name)
      set4(v, 1.0f, 0.0f, -1.0f, top);
    else
      set4(v, -1.0f, top, 1.0f, 0.0f);
    return;
  }
  case STATE_ROT_MATRIX_ROW0:
  case STATE_ROT_MATRIX_ROW1:
    if (arg >= 0 && static_cast<uint32_t>(arg) < MAX_COMBINED_TEXTURE_IMAGE_UNITS) {
      const float *r = ctx->Texture.Unit[arg].RotMatrix;
      const int row = t[1] == STATE_ROT_MATRIX_ROW1 ? 1 : 0;
      // The 2 by 2 matrix is stored by column, so row 0 is elements 0 and 2, and row 1 is elements
      // 1 and 3.
      set4(v, r[row], r[row + 2], 0.0f, 0.0f);
    }
    return;
  default: return;  // driver tokens are the driver's to fetch
  }
}

// Null means that the property is not one of the three light colours. fetch_light then goes on to
// its other properties, while the lightprod case treats null as an error.
const float *light_colour(const gl_light_record &light, int32_t property) {
  switch (property) {
  case STATE_AMBIENT: return light.Ambient;
  case STATE_DIFFUSE: return light.Diffuse;
  case STATE_SPECULAR: return light.Specular;
  default: return nullptr;
  }
}

void fetch_light(gl_context *ctx, const int32_t *t, float *v) {
  if (!light_index_ok(ctx, t[1], "light"))
    return;
  const gl_light_record &light = ctx->Light.Light[t[1]];
  if (const float *colour = light_colour(light, t[2])) {
    copy4(v, colour);
    return;
  }
  switch (t[2]) {
  case STATE_POSITION: copy4(v, light.EyePosition); return;
  case STATE_ATTENUATION:
    set4(v, light.ConstantAttenuation, light.LinearAttenuation, light.QuadraticAttenuation, light.SpotExponent);
    return;
  case STATE_SPOT_DIRECTION:
    std::memcpy(v, light.SpotDirection, 3 * sizeof(float));
    v[3] = light._CosCutoffClamped;
    return;
  // A single component is written; y, z and w keep what the slot held before.
  case STATE_SPOT_CUTOFF: v[0] = light.SpotCutoff; return;
  case STATE_HALF: {
    // Works on a local copy because the light record must not change. The viewer is taken to lie
    // along +z, so 1 is added to z instead of using _EyeZDir. For (3, 0, 4) the steps give (0.6,
    // 0, 0.8), then (0.6, 0, 1.8), then about (0.316, 0, 0.949).
    float h[3] = {light.EyePosition[0], light.EyePosition[1], light.EyePosition[2]};
    normalize3(h);
    h[2] += 1.0f;
    normalize3(h);
    set4(v, h[0], h[1], h[2], 1.0f);
    return;
  }
  default: _vorn_report_internal_problem(ctx, "Invalid light state in fetch_state"); return;
  }
}

// The tokens are kind, matrix index, first row, last row and modifier. Rows go to consecutive
// slots from out[0]. rows_available must be at least 1, which holds because callers pass
// NumParameters - i for a valid i. With rows 0 to 3 requested and two slots left, end becomes 1
// and two rows are written.
void fetch_matrix(gl_context *ctx, const int32_t *t, float (*out)[4], uint32_t rows_available) {
  gl_matrix_record *mat = select_matrix(ctx, t[0], t[1]);
  const int32_t first = t[2], last = t[3], modifier = t[4];
  if (!mat || first < 0 || last < first || last > 3) {
    _vorn_report_internal_problem(ctx, "Invalid state in _vorn_fetch_state");
    return;
  }
  // A range never writes past the list's last slot.
  const uint32_t end = std::min<uint32_t>(static_cast<uint32_t>(last), first + rows_available - 1);
  // STATE_INVTRANS sets both flags: the inverse is selected in matrix_values and the transposition
  // happens in write_rows while copying.
  const bool inverse = modifier == STATE_INVERSE || modifier == STATE_INVTRANS;
  const bool transpose = modifier == STATE_TRANSPOSE || modifier == STATE_INVTRANS;
  write_rows(out, matrix_values(mat, inverse), static_cast<uint32_t>(first), end, transpose);
}

// Reads from the context's environment parameters or from the program currently bound to the
// target, not from the program that owns the list. An index out of range, or no bound program,
// silently leaves v as it was; a second token other than env or local is reported.
void fetch_program_param(gl_context *ctx, const int32_t *t, float *v) {
  const bool vertex = t[0] == STATE_VERTEX_PROGRAM;
  const int32_t index = t[2];
  if (t[1] == STATE_ENV) {
    if (index >= 0 && static_cast<uint32_t>(index) < MAX_PROGRAM_ENV_PARAMS)
      copy4(v, vertex ? ctx->VertexProgram.Parameters[index] : ctx->FragmentProgram.Parameters[index]);
    return;
  }
  if (t[1] == STATE_LOCAL) {
    const gl_program *prog = vertex ? ctx->VertexProgram.Current : ctx->FragmentProgram.Current;
    if (prog && index >= 0 && static_cast<uint32_t>(index) < MAX_PROGRAM_LOCAL_PARAMS)
      copy4(v, prog->LocalParams[index]);
    return;
  }
  _vorn_report_internal_problem(ctx, "Bad state switch in _vorn_fetch_state()");
}

// Fetches one reference into out (rows_available slots from the entry on).
void fetch_state(gl_context *ctx, const int32_t *t, float (*out)[4], uint32_t rows_available) {
  // Most cases fill this one slot; the matrix cases are given out itself because they may fill
  // several. After a reported error the slot keeps its old contents.
  float *v = out[0];
  switch (t[0]) {
  case STATE_MATERIAL: {
    const int row = material_row(t[2]);
    if (row < 0) {
      _vorn_report_internal_problem(ctx, "Invalid material state in fetch_state");
      return;
    }
    // Row 8 is shininess, a single number, so the first element is used and the rest is filled
    // with (0, 0, 1).
    if (row == 8)
      set4(v, material(ctx, t[1], row)[0], 0.0f, 0.0f, 1.0f);
    else
      copy4(v, material(ctx, t[1], row));
    return;
  }
  case STATE_LIGHT: fetch_light(ctx, t, v); return;
  case STATE_LIGHTMODEL_AMBIENT: copy4(v, ctx->Light.Model.Ambient); return;
  case STATE_LIGHTMODEL_SCENECOLOR: {
    // Rows 0, 6 and 2 are ambient, emission and diffuse, as numbered by material_row. Alpha is not
    // computed from the sum but taken from the diffuse colour. A material ambient of 0.2, a model
    // ambient of 0.5 and an emission of 0.1 give 0.2.
    const float *ambient = material(ctx, t[1], 0), *emission = material(ctx, t[1], 6);
    for (int i = 0; i < 3; ++i)
      v[i] = ambient[i] * ctx->Light.Model.Ambient[i] + emission[i];
    v[3] = material(ctx, t[1], 2)[3];
    return;
  }
  case STATE_LIGHTPROD: {
    const int row = material_row(t[3]);
    if (!light_index_ok(ctx, t[1], "lightprod"))
      return;
    const float *colour = light_colour(ctx->Light.Light[t[1]], t[3]);
    // Both tests are needed, since the two lookups accept different tokens: material_row also
    // knows emission and shininess, for which a light has no colour. What passes is ambient,
    // diffuse and specular. Alpha then comes from the material, without the light's alpha.
    if (!colour || row < 0) {
      _vorn_report_internal_problem(ctx, "Invalid lightprod state in fetch_state");
      return;
    }
    const float *mat = material(ctx, t[2], row);
    for (int i = 0; i < 3; ++i)
      v[i] = mat[i] * colour[i];
    v[3] = mat[3];
    return;
  }
  case STATE_TEXGEN: {
    const int32_t plane = t[2];
    if (plane < STATE_EYE_S || plane > STATE_OBJECT_Q || t[1] < 0 ||
        static_cast<uint32_t>(t[1]) >= MAX_COMBINED_TEXTURE_IMAGE_UNITS) {
      _vorn_report_internal_problem(ctx, "Invalid texgen state in fetch_state");
      return;
    }
    // The plane tokens run eye s, t, r, q and then object s, t, r, q, so the remainder by 4 is the
    // coordinate whichever set is meant. Object t is at offset 5, which gives Gen[1]. This and the
    // range test above rely on the eight tokens staying consecutive.
    const gl_texgen_record &gen = ctx->Texture.Unit[t[1]].Gen[(plane - STATE_EYE_S) % 4];
    copy4(v, plane <= STATE_EYE_Q ? gen.EyePlane : gen.ObjectPlane);
    return;
  }
  case STATE_FOG_COLOR: copy4(v, ctx->Fog.Color); return;
  case STATE_FOG_PARAMS: {
    const gl_fog_state &fog = ctx->Fog;
    set4(v, fog.Density, fog.Start, fog.End, fog.End == fog.Start ? 1.0f : 1.0f / (fog.End - fog.Start));
    return;
  }
  case STATE_CLIP_PLANE:
    if (t[1] >= 0 && static_cast<uint32_t>(t[1]) < MAX_CLIP_PLANES)
      copy4(v, ctx->Transform.EyeUserPlane[t[1]]);
    else
      _vorn_report_internal_problem(ctx, "Invalid state in _vorn_fetch_state");
    return;
  case STATE_POINT_SIZE: set4(v, ctx->Point.Size, ctx->Point.MinSize, ctx->Point.MaxSize, ctx->Point.Threshold); return;
  case STATE_POINT_ATTENUATION: set4(v, ctx->Point.Params[0], ctx->Point.Params[1], ctx->Point.Params[2], 1.0f); return;
  case STATE_MATRIX_MODELVIEW:
  case STATE_MATRIX_PROJECTION:
  case STATE_MATRIX_MVP:
  case STATE_MATRIX_TEXTURE:
  case STATE_MATRIX_PROGRAM: fetch_matrix(ctx, t, out, rows_available); return;
  case STATE_TEXENV:
    if (t[1] >= 0 && static_cast<uint32_t>(t[1]) < MAX_COMBINED_TEXTURE_IMAGE_UNITS)
      copy4(v, ctx->Texture.Unit[t[1]].EnvColor);
    else
      _vorn_report_internal_problem(ctx, "Invalid state in _vorn_fetch_state");
    return;
  case STATE_DEPTH_RANGE:
    set4(v, ctx->Viewport.Near, ctx->Viewport.Far, ctx->Viewport.Far - ctx->Viewport.Near, 1.0f);
    return;
  case STATE_VERTEX_PROGRAM:
  case STATE_FRAGMENT_PROGRAM: fetch_program_param(ctx, t, v); return;
  case STATE_NORMAL_SCALE: set4(v, ctx->ModelViewInvScale, 0.0f, 0.0f, 1.0f); return;
  case STATE_INTERNAL: fetch_internal(ctx, t, v); return;
  default: _vorn_report_internal_problem(ctx, "Invalid state in _vorn_fetch_state"); return;
  }
}

// Names the state each fetch_internal case reads, so the two switches must be kept in step. The
// clamped point sizes include the multisample bit because point_limits looks at
// Multisample._Enabled. Driver tokens give 0 and so add no dependency.
uint32_t internal_flags(int32_t token) {
  switch (token) {
  case STATE_CURRENT: return _NEW_CURRENT_ATTRIB;
  case STATE_NORMAL_SCALE: return _NEW_MODELVIEW;
  case STATE_TEXRECT_SCALE:
  case STATE_COMPARE_FAIL_VALUE:
  case STATE_ROT_MATRIX_ROW0:
  case STATE_ROT_MATRIX_ROW1: return _NEW_TEXTURE;
  case STATE_FOG_PARAMS_OPTIMIZED: return _NEW_FOG;
  case STATE_POINT_SIZE_CLAMPED:
  case STATE_POINT_SIZE_IMPL_CLAMP: return _NEW_POINT | _NEW_MULTISAMPLE;
  case STATE_LIGHT_SPOT_DIR_NORMALIZED:
  case STATE_LIGHT_POSITION:
  case STATE_LIGHT_POSITION_NORMALIZED:
  case STATE_LIGHT_HALF_VECTOR: return _NEW_LIGHT;
  case STATE_PT_SCALE:
  case STATE_PT_BIAS: return _NEW_PIXEL;
  case STATE_FB_SIZE:
  case STATE_FB_WPOS_Y_TRANSFORM: return _NEW_BUFFERS;
  default: return 0;
  }
}

// Appends printf-formatted text to the NUL-terminated buffer, truncating.
void append_format(char *buffer, size_t size, const char *fmt, int32_t a, int32_t b = 0) {
  // The buffer must already be NUL-terminated, since its length is measured on each call. When
  // there is no room for another character, nothing is added. A format with a single %d ignores b,
  // as surplus printf arguments are evaluated and dropped.
  const size_t used = std::strlen(buffer);
  if (used + 1 < size)
    std::snprintf(buffer + used, size - used, fmt, a, b);
}

// The word without its leading dot (".ambient" gives "ambient").
const char *bare_word(int32_t token) {
  const char *word = token_word(token);
  return word[0] == '.' ? word + 1 : word;
}

void append_text(char *buffer, size_t size, const char *text) {
  const size_t used = std::strlen(buffer);
  // The text goes through "%s" so that a percent sign in it is not taken as a format.
  if (used + 1 < size)
    std::snprintf(buffer + used, size - used, "%s", text);
}

void append_face(char *buffer, size_t size, int32_t face) { append_text(buffer, size, face ? "back." : "front."); }

}  // namespace

void _vorn_append_state_token_word(char *buffer, size_t size, int32_t token) {
  append_text(buffer, size, token_word(token));
}

// Maps a reference to the dirty bits that make its value stale.
// _vorn_refresh_changed_state_parameters compares such bits with list->StateFlags, so a bit left
// out here means the parameter keeps an old value. An unknown first token is reported and gives 0.
uint32_t make_state_flags(const int32_t tokens[STATE_LENGTH]) {
  switch (tokens[0]) {
  case STATE_MATERIAL:
  case STATE_LIGHT:
  case STATE_LIGHTMODEL_AMBIENT:
  case STATE_LIGHTMODEL_SCENECOLOR:
  case STATE_LIGHTPROD: return _NEW_LIGHT;
  case STATE_TEXGEN:
  case STATE_TEXENV: return _NEW_TEXTURE;
  case STATE_FOG_COLOR:
  case STATE_FOG_PARAMS: return _NEW_FOG;
  case STATE_CLIP_PLANE: return _NEW_TRANSFORM;
  case STATE_POINT_SIZE:
  case STATE_POINT_ATTENUATION: return _NEW_POINT;
  case STATE_MATRIX_MODELVIEW:
  case STATE_NORMAL_SCALE: return _NEW_MODELVIEW;
  case STATE_MATRIX_PROJECTION: return _NEW_PROJECTION;
  case STATE_MATRIX_MVP: return _NEW_MODELVIEW | _NEW_PROJECTION;
  case STATE_MATRIX_TEXTURE: return _NEW_TEXTURE_MATRIX;
  case STATE_MATRIX_PROGRAM: return _NEW_TRACK_MATRIX;
  case STATE_DEPTH_RANGE: return _NEW_VIEWPORT;
  case STATE_VERTEX_PROGRAM:
  case STATE_FRAGMENT_PROGRAM: return _NEW_PROGRAM;
  case STATE_INTERNAL: return internal_flags(tokens[1]);
  default: _vorn_report_internal_problem(nullptr, "unexpected state[0] in make_state_flags()"); return 0;
  }
}

// Builds the text in a local buffer, cutting it off if it grows too long, and returns a duplicate
// because the buffer ends with the call. A front diffuse material gives
// "state.material.front.diffuse".
char *_vorn_state_token_string(const int32_t tokens[STATE_LENGTH]) {
  constexpr size_t SIZE = 1000;
  char text[SIZE] = "state.";
  const int32_t t0 = tokens[0];
  switch (t0) {
  case STATE_MATERIAL:
    append_text(text, SIZE, "material.");
    append_face(text, SIZE, tokens[1]);
    append_text(text, SIZE, bare_word(tokens[2]));
    break;
  case STATE_LIGHT:
  case STATE_TEXGEN:
    // No separator is added, because the property words of lights and texgen planes carry their
    // own leading dot: light 2 with STATE_POSITION gives "state.light[2].position". The material
    // and lightprod cases write the dot themselves and so use bare_word.
    append_text(text, SIZE, token_word(t0));
    append_format(text, SIZE, "[%d]", tokens[1]);
    append_text(text, SIZE, token_word(tokens[2]));
    break;
  case STATE_LIGHTMODEL_SCENECOLOR:
    append_text(text, SIZE, "lightmodel.");
    append_face(text, SIZE, tokens[1]);
    append_text(text, SIZE, "scenecolor");
    break;
  case STATE_LIGHTPROD:
    append_text(text, SIZE, "lightprod");
    append_format(text, SIZE, "[%d].", tokens[1]);
    append_face(text, SIZE, tokens[2]);
    append_text(text, SIZE, bare_word(tokens[3]));
    break;
  case STATE_CLIP_PLANE: append_format(text, SIZE, "clip[%d].plane", tokens[1]); break;
  case STATE_TEXENV: append_format(text, SIZE, "texenv[%d].color", tokens[1]); break;
  case STATE_MATRIX_MODELVIEW:
  case STATE_MATRIX_PROJECTION:
  case STATE_MATRIX_MVP:
  case STATE_MATRIX_TEXTURE:
  case STATE_MATRIX_PROGRAM:
    append_text(text, SIZE, token_word(t0));
    // Index 0 is omitted for modelview, projection and mvp but printed for texture and program
    // matrices. Modelview row 1 gives "state.matrix.modelview.row[1]", while the whole inverse of
    // texture matrix 0 gives "state.matrix.texture[0].inverse.row[0..3]".
    if (tokens[1] || t0 == STATE_MATRIX_TEXTURE || t0 == STATE_MATRIX_PROGRAM)
      append_format(text, SIZE, "[%d]", tokens[1]);
    if (tokens[4])
      append_text(text, SIZE, token_word(tokens[4]));
    if (tokens[2] == tokens[3])
      append_format(text, SIZE, ".row[%d]", tokens[2]);
    else
      append_format(text, SIZE, ".row[%d..%d]", tokens[2], tokens[3]);
    break;
  case STATE_VERTEX_PROGRAM:
  case STATE_FRAGMENT_PROGRAM:
    // The first token is not printed, so vertex and fragment parameters with the same index read
    // alike: both give "state.env[5]".
    append_text(text, SIZE, token_word(tokens[1]));
    append_format(text, SIZE, "[%d]", tokens[2]);
    break;
  case STATE_INTERNAL:
    append_text(text, SIZE, token_word(t0));
    append_text(text, SIZE, token_word(tokens[1]));
    if (tokens[1] == STATE_CURRENT)
      append_format(text, SIZE, "[%d]", tokens[2]);
    break;
  case STATE_LIGHTMODEL_AMBIENT:
  case STATE_FOG_COLOR:
  case STATE_FOG_PARAMS:
  case STATE_POINT_SIZE:
  case STATE_POINT_ATTENUATION:
  case STATE_DEPTH_RANGE:
  case STATE_NORMAL_SCALE: append_text(text, SIZE, token_word(t0)); break;
  default:
    _vorn_report_internal_problem(nullptr, "Invalid state in _vorn_program_state_string");
    append_text(text, SIZE, token_word(t0));
    break;
  }
  return _vorn_duplicate_string(text);
}

void _vorn_refresh_state_parameters(gl_context *ctx, prog_param_list *list) {
  if (!list)
    return;
  // Other kinds of entry, such as constants, keep their values. The count of slots from i to the
  // end is passed along so that a matrix range stops at the end of the list.
  for (uint32_t i = 0; i < list->NumParameters; ++i)
    if (list->Parameters[i].File == PROGRAM_STATE_VAR)
      fetch_state(ctx, list->Parameters[i].StateTokens, &list->ParameterValues[i], list->NumParameters - i);
}

bool _vorn_refresh_changed_state_parameters(gl_context *ctx, prog_param_list *list, uint32_t changed) {
  if (!list)
    return false;
  // Only a new current value or new program parameters are fetched entry by
  // entry; any other change the list reads is fetched whole.
  if (changed & (_NEW_PROGRAM | (list->StateFlags & ~_NEW_CURRENT_ATTRIB))) {
    _vorn_refresh_state_parameters(ctx, list);
    return true;
  }
  // Needs the current-attribute bit in both masks: something changed, and this list reads it.
  const bool current = changed & list->StateFlags & _NEW_CURRENT_ATTRIB;
  // Environment parameters also take the NV tracked matrices.
  constexpr GLbitfield program_sources =
      _NEW_PROGRAM_CONSTANTS | _NEW_TRACK_MATRIX | _NEW_MODELVIEW | _NEW_PROJECTION | _NEW_TEXTURE_MATRIX;
  // Environment and local entries carry _NEW_PROGRAM from make_state_flags, but a change of
  // parameter values arrives under other bits. The list's dependency is therefore tested
  // separately instead of being masked with changed.
  const bool program = (changed & program_sources) && (list->StateFlags & _NEW_PROGRAM);
  if (!current && !program)
    return false;
  // Stays false if no entry matches, so the result tells the caller whether values were really
  // fetched again.
  bool fetched = false;
  for (uint32_t i = 0; i < list->NumParameters; ++i) {
    const prog_param_entry &entry = list->Parameters[i];
    if (entry.File != PROGRAM_STATE_VAR)
      continue;
    const int32_t *t = entry.StateTokens;
    if ((current && t[0] == STATE_INTERNAL && t[1] == STATE_CURRENT) ||
        (program && (t[0] == STATE_VERTEX_PROGRAM || t[0] == STATE_FRAGMENT_PROGRAM))) {
      fetch_state(ctx, t, &list->ParameterValues[i], list->NumParameters - i);
      fetched = true;
    }
  }
  return fetched;
}

// Writes into the environment parameters that fetch_program_param reads, so it has to run before
// the state parameters are refreshed for the new matrices to reach a program. Slot i owns four
// parameters starting at 4 * i: slot 2 overwrites parameters 8 to 11.
void _vorn_load_tracked_matrices(gl_context *ctx) {
  gl_vertex_program_state &vp = ctx->VertexProgram;
  for (uint32_t i = 0; i < MAX_NV_TRACKED_MATRICES; ++i) {
    gl_matrix_record *mat = nullptr;
    const GLenum track = vp.TrackMatrix[i];
    // An untracked slot is skipped, so its four parameters keep the values the application gave
    // them.
    if (track == GL_NONE)
      continue;
    if (track == GL_MODELVIEW)
      mat = ctx->ModelView.Top;
    else if (track == GL_PROJECTION)
      mat = ctx->Projection.Top;
    else if (track == GL_TEXTURE)
      mat = ctx->TextureMatrix[std::min<uint32_t>(ctx->Texture.CurrentUnit, MAX_TEXTURE_MATRIX_STACKS - 1)].Top;
    else if (track == GL_MODELVIEW_PROJECTION_NV)
      mat = ctx->ModelProjectMatrix;
    else if (track >= GL_MATRIX0_NV && track <= GL_MATRIX7_NV)
      mat = ctx->ProgramMatrix[track - GL_MATRIX0_NV].Top;
    if (!mat)
      continue;
    const GLenum transform = vp.TrackMatrixTransform[i];
    const bool inverse = transform == GL_INVERSE_NV || transform == GL_INVERSE_TRANSPOSE_NV;
    const bool transpose = transform == GL_TRANSPOSE_NV || transform == GL_INVERSE_TRANSPOSE_NV;
    // Without transposition each parameter holds one matrix row, so a dot product of parameter 4 *
    // i + r with a vector gives component r of the transformed vector.
    write_rows(&vp.Parameters[4 * i], matrix_values(mat, inverse), 0, 3, transpose);
  }
}
