// Fog over spans (per fragment and per vertex, from interpolated values and
// from arrays), span interpolation, texture coordinates and level of
// detail, and spans started from the raster position.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "swrast/swrast.h"
#include "swrast_fixture.h"

namespace {

using swrast_test::rgba8;

class FogInterp : public swrast_test::SpanFixture {
 protected:
  void SetUp() override { build(16, 0); }

  void validate() {
    _swrast_invalidate(ctx(), ~0u);
    _swrast_refresh_derived_state(ctx());
  }

  void set_fog(GLenum mode, float start, float end, float density, bool per_fragment) {
    gl_fog_state &f = ctx()->Fog;
    f.Enabled = 1;
    f.Mode = mode;
    f.Start = start;
    f.End = end;
    f.Density = density;
    ctx()->Hint.Fog = per_fragment ? GL_NICEST : GL_DONT_CARE;
    validate();
  }

  // A span of colour (200, 100, 50, 77) whose fog values start at f0 and
  // step by df, over 1/w starting at w0 and stepping by dw.
  sw_span fogged(GLint x, GLuint n, float f0, float df, float w0 = 1.0f, float dw = 0.0f) {
    sw_span s = run(x, 0, n, {200, 100, 50, 77});
    s.attr_start[FRAG_ATTRIB_FOGC][0] = f0;
    s.attr_dx[FRAG_ATTRIB_FOGC][0] = df;
    s.attr_start[FRAG_ATTRIB_WPOS][3] = w0;
    s.attr_dx[FRAG_ATTRIB_WPOS][3] = dw;
    return s;
  }
};

TEST_F(FogInterp, FogFormulasPerFragmentAndPerVertex) {
  struct fog_case {
    const char *name;
    GLenum mode;
    float start, end, density;
    bool per_fragment;
    float coord;
    GLubyte red;  // 200 fogged toward black
  };
  const fog_case cases[] = {
      {"linear", GL_LINEAR, 0, 10, 1, true, 5, 100},
      {"linear by magnitude", GL_LINEAR, 0, 10, 1, true, -5, 100},
      {"linear start = end at end", GL_LINEAR, 4, 4, 1, true, 4, 0},
      {"linear start = end one before", GL_LINEAR, 4, 4, 1, true, 3, 200},
      {"linear past the end", GL_LINEAR, 0, 10, 1, true, 20, 0},
      {"exp", GL_EXP, 0, 1, 0.5f, true, 2, 73},
      {"exp2", GL_EXP2, 0, 1, 0.5f, true, 2, 73},
      {"per-vertex factor", GL_LINEAR, 0, 10, 1, false, 0.5f, 100},
      {"per-vertex factor by magnitude", GL_EXP, 0, 10, 1, false, -0.25f, 50},
      {"per-vertex factor above 1", GL_EXP2, 0, 10, 1, false, 1.5f, 200},
  };
  for (const fog_case &c : cases) {
    set_fog(c.mode, c.start, c.end, c.density, c.per_fragment);
    sw_span s = fogged(0, 1, c.coord, 0);
    _swrast_run_span_pipeline(ctx(), &s);
    const rgba8 p = pixel(0, 0);
    EXPECT_EQ(p[0], c.red) << c.name;
    EXPECT_EQ(p[3], 77) << c.name;  // alpha is never fogged
  }
}

TEST_F(FogInterp, FogColourAndInterpolatedValues) {
  ctx()->Fog.Color[0] = 1.0f;
  ctx()->Fog.Color[1] = 0.0f;
  ctx()->Fog.Color[2] = 0.5f;
  set_fog(GL_LINEAR, 0, 10, 1, true);
  // Values 0, 2.5, 5, 7.5 give factors 1, 0.75, 0.5, 0.25.
  sw_span s = fogged(0, 4, 0.0f, 2.5f);
  _swrast_run_span_pipeline(ctx(), &s);
  EXPECT_EQ(pixel(0, 0), (rgba8{200, 100, 50, 77}));
  EXPECT_EQ(pixel(2, 0), (rgba8{227, 50, 88, 77}));  // 255 x 0.5 + 100, 50, 63.75 + 25
  // The values are divided by the interpolated 1/w: 1/w = 2 halves them.
  sw_span persp = fogged(0, 1, 10.0f, 0.0f, 2.0f);
  _swrast_run_span_pipeline(ctx(), &persp);
  EXPECT_EQ(pixel(0, 0)[1], 50);
  // Clipped on the left by 2: column 0 gets the third fragment's value.
  sw_span clipped = fogged(-2, 4, 0.0f, 2.5f);
  _swrast_run_span_pipeline(ctx(), &clipped);
  EXPECT_EQ(pixel(0, 0), (rgba8{227, 50, 88, 77}));
  // From the fog array when the span carries one.
  sw_span arr = fogged(0, 2, 0.0f, 0.0f);
  arr.array_attribs = 1u << FRAG_ATTRIB_FOGC;
  arr.arrays->attribs[FRAG_ATTRIB_FOGC][0][0] = 5.0f;
  arr.arrays->attribs[FRAG_ATTRIB_FOGC][1][0] = 10.0f;
  _swrast_run_span_pipeline(ctx(), &arr);
  EXPECT_EQ(pixel(0, 0), (rgba8{227, 50, 88, 77}));
  EXPECT_EQ(pixel(1, 0), (rgba8{255, 0, 127, 77}));
}

TEST_F(FogInterp, Exp2InSpansStopsAtExpMinus37) {
  set_fog(GL_EXP2, 0, 1, 100.0f, true);
  sw_span s = fogged(0, 1, 100.0f, 0);
  s.array_flags = SW_RGBA;
  sw_span_arrays *a = s.arrays;
  a->color_type = GL_FLOAT;
  a->color = a->attribs[FRAG_ATTRIB_COL0];
  const float white[4] = {1, 1, 1, 1};
  memcpy(a->attribs[FRAG_ATTRIB_COL0][0], white, sizeof(white));
  _swrast_fog_rgba_span(ctx(), &s);
  EXPECT_FLOAT_EQ(a->attribs[FRAG_ATTRIB_COL0][0][0], std::exp(-37.0f));
  EXPECT_EQ(a->attribs[FRAG_ATTRIB_COL0][0][3], 1.0f);
  reset_color_type();
}

TEST_F(FogInterp, FogFactorOfOneDistance) {
  struct z_case {
    GLenum mode;
    float start, end, density, z, want;
  };
  const z_case cases[] = {
      {GL_LINEAR, 0, 10, 1, 2.5f, 0.75f},   {GL_LINEAR, 3, 3, 1, 2.5f, 0.5f},      {GL_LINEAR, 0, 10, 1, -5, 1.0f},
      {GL_EXP, 0, 1, 0.5f, 2, 0.36787944f}, {GL_EXP2, 0, 1, 0.5f, 2, 0.36787944f}, {GL_EXP2, 0, 1, 100, 100, 0.0f},
      {GL_FOG_START, 0, 1, 1, 1, 0.0f},  // no fog mode: reported, 0
  };
  for (const z_case &c : cases) {
    ctx()->Fog.Mode = c.mode;
    ctx()->Fog.Start = c.start;
    ctx()->Fog.End = c.end;
    ctx()->Fog.Density = c.density;
    EXPECT_FLOAT_EQ(_swrast_z_to_fogfactor(ctx(), c.z), c.want) << c.mode << " " << c.z;
  }
}

TEST_F(FogInterp, SpansFromTheRasterPosition) {
  gl_current_state &cur = ctx()->Current;
  const float color[4] = {1.0f, 0.5f, 0.0f, 1.0f};
  memcpy(cur.RasterColor, color, sizeof(color));
  cur.RasterPos[2] = 0.5f;
  cur.RasterDistance = 5.0f;
  const float tc0[4] = {2, 4, 6, 2}, tc1[4] = {2, 4, 6, 0};
  memcpy(cur.RasterTexCoords[0], tc0, sizeof(tc0));
  memcpy(cur.RasterTexCoords[1], tc1, sizeof(tc1));
  ctx()->Fog.Mode = GL_LINEAR;
  ctx()->Fog.Start = 0;
  ctx()->Fog.End = 10;
  validate();
  sw_span s{};
  s.arrays = sw_->span_arrays;
  _swrast_init_span_from_state(ctx(), &s);
  EXPECT_EQ(s.fx_red, 255 << SW_FIXED_SHIFT);
  EXPECT_EQ(s.fx_green, 128 << SW_FIXED_SHIFT);
  EXPECT_EQ(s.fx_blue, 0);
  EXPECT_EQ(s.fx_alpha, 255 << SW_FIXED_SHIFT);
  EXPECT_EQ(s.interp_flags & (SW_RGBA | SW_Z), SW_RGBA | SW_Z);
  EXPECT_EQ(s.fx_z >> SW_FIXED_SHIFT, 32768);  // 0.5 x 65535, rounded
  EXPECT_EQ(s.attr_start[FRAG_ATTRIB_WPOS][3], 1.0f);
  EXPECT_FLOAT_EQ(s.attr_start[FRAG_ATTRIB_FOGC][0], 0.5f);  // a per-vertex factor
  const float *t0 = s.attr_start[FRAG_ATTRIB_TEX0], *t1 = s.attr_start[FRAG_ATTRIB_TEX0 + 1];
  EXPECT_EQ(t0[0], 1.0f);
  EXPECT_EQ(t0[1], 2.0f);
  EXPECT_EQ(t0[2], 3.0f);
  EXPECT_EQ(t0[3], 1.0f);
  EXPECT_EQ(t1[0], 0.0f);
  EXPECT_EQ(t1[3], 1.0f);
  // Written as a two-pixel span: the raster colour lands.
  s.x = 3;
  s.y = 1;
  s.end = 2;
  s.prim = GL_BITMAP;
  _swrast_run_span_pipeline(ctx(), &s);
  EXPECT_EQ(pixel(4, 1), (rgba8{255, 128, 0, 255}));
  // Per-fragment fog keeps the distance itself.
  ctx()->Hint.Fog = GL_NICEST;
  validate();
  _swrast_init_span_from_state(ctx(), &s);
  EXPECT_EQ(s.attr_start[FRAG_ATTRIB_FOGC][0], 5.0f);
}

TEST_F(FogInterp, DepthAndColourArraysFromFixedPoint) {
  sw_span s = run(0, 0, 3, {10, 20, 30, 40}, 5);
  s.fx_z = (100 << SW_FIXED_SHIFT) + 1024;
  s.fx_z_step = 1 << SW_FIXED_SHIFT;
  s.interp_flags |= SW_Z;
  _swrast_fill_z_array(ctx(), &s);
  EXPECT_EQ(s.arrays->zs[0], 100u);
  EXPECT_EQ(s.arrays->zs[2], 102u);
  EXPECT_EQ(s.array_flags & SW_Z, SW_Z);
  EXPECT_EQ(s.interp_flags & SW_Z, 0u);
  for (GLenum type : {GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT}) {
    s.arrays->color_type = type;
    s.interp_flags = SW_RGBA;
    interpolate_int_colors(ctx(), &s);
    const GLuint r2 = type == GL_UNSIGNED_BYTE ? s.arrays->color8[2][0] : s.arrays->color16[2][0];
    EXPECT_EQ(r2, 20u) << type;
    s.interp_flags = SW_RGBA | SW_FLAT;
    interpolate_int_colors(ctx(), &s);
    const GLuint flat = type == GL_UNSIGNED_BYTE ? s.arrays->color8[2][0] : s.arrays->color16[2][0];
    EXPECT_EQ(flat, 10u) << type;
  }
  s.arrays->color_type = GL_INT;  // no colour type: reported, still marked
  s.array_flags = 0;
  interpolate_int_colors(ctx(), &s);
  EXPECT_EQ(s.array_flags & SW_RGBA, SW_RGBA);
  reset_color_type();
}

TEST_F(FogInterp, PerspectiveInterpolationOfLiveAttributes) {
  set_fog(GL_LINEAR, 0, 10, 1, true);  // makes the fog coordinate live
  sw_span s = run(0, 0, 3, {0, 0, 0, 0});
  // The value is 10 at every fragment; stored divided by w with 1/w = 1, 2, 3.
  s.attr_start[FRAG_ATTRIB_FOGC][0] = 10.0f;
  s.attr_dx[FRAG_ATTRIB_FOGC][0] = 10.0f;
  s.attr_dx[FRAG_ATTRIB_WPOS][3] = 1.0f;
  s.attr_start[FRAG_ATTRIB_TEX0][0] = 7.0f;  // not live: left alone
  _swrast_interpolate_attribs_persp(ctx(), &s, ~0u);
  for (GLuint i = 0; i < 3; i++)
    EXPECT_FLOAT_EQ(s.arrays->attribs[FRAG_ATTRIB_FOGC][i][0], 10.0f) << i;
  EXPECT_EQ(s.array_attribs, 1u << FRAG_ATTRIB_FOGC);
  // Two steps in, as after clipping two fragments off the left.
  s.array_attribs = 0;
  s.left_skip = 2;
  s.attr_dx[FRAG_ATTRIB_FOGC][0] = 0.0f;
  _swrast_interpolate_attribs_persp(ctx(), &s, 1u << FRAG_ATTRIB_FOGC);
  EXPECT_FLOAT_EQ(s.arrays->attribs[FRAG_ATTRIB_FOGC][0][0], 10.0f / 3.0f);
}

TEST_F(FogInterp, TextureCoordinatesAreProjectedAndClippedConsistently) {
  ctx()->Texture._EnabledCoordUnits = 1;
  validate();
  auto tex_span = [&](GLint x, GLuint n) {
    sw_span s = run(x, 0, n, {1, 2, 3, 4});
    const float start[4] = {1, 2, 3, 2}, dx[4] = {1, 0, 0, 0};
    memcpy(s.attr_start[FRAG_ATTRIB_TEX0], start, sizeof(start));
    memcpy(s.attr_dx[FRAG_ATTRIB_TEX0], dx, sizeof(dx));
    return s;
  };
  sw_span s = tex_span(0, 4);
  _swrast_shade_span(ctx(), &s);
  const float(*tc)[4] = s.arrays->attribs[FRAG_ATTRIB_TEX0];
  EXPECT_EQ(tc[0][0], 0.5f);
  EXPECT_EQ(tc[0][1], 1.0f);
  EXPECT_EQ(tc[0][2], 1.5f);
  EXPECT_EQ(tc[0][3], 2.0f);
  EXPECT_EQ(tc[2][0], 1.5f);
  const float third = tc[2][0];
  // Equal filters (no texture object here): level of detail 0, no lambda.
  EXPECT_EQ(s.arrays->lod[0][2], 0.0f);
  EXPECT_EQ(s.array_flags & SW_LAMBDA, 0u);
  // Through the span writer, clipped on the left by 2.
  sw_span clipped = tex_span(-2, 4);
  _swrast_run_span_pipeline(ctx(), &clipped);
  EXPECT_EQ(s.arrays->attribs[FRAG_ATTRIB_TEX0][0][0], third);
  // q = 0 divides by 1.
  sw_span q0 = tex_span(0, 1);
  q0.attr_start[FRAG_ATTRIB_TEX0][3] = 0.0f;
  _swrast_shade_span(ctx(), &q0);
  EXPECT_EQ(q0.arrays->attribs[FRAG_ATTRIB_TEX0][0][0], 1.0f);
  EXPECT_EQ(q0.arrays->attribs[FRAG_ATTRIB_TEX0][0][1], 2.0f);
  ctx()->Texture._EnabledCoordUnits = 0;
}

TEST_F(FogInterp, LevelOfDetailIsAFastLog2OfTheScale) {
  // One texel step of a 64-texel texture every half pixel: scale 2, lod 1.
  EXPECT_NEAR(_swrast_compute_lod(1.0f / 32, 0, 0, 0, 0, 0, 64, 64, 0, 0, 1, 1), 1.0f, 1e-6);
  EXPECT_NEAR(_swrast_compute_lod(0, 0, 0, 1.0f / 16, 0, 0, 64, 64, 0, 0, 1, 1), 2.0f, 1e-6);
  // Between powers of two the fit stays within a hundredth of log2.
  for (float scale : {1.5f, 3.0f, 5.0f, 0.75f})
    EXPECT_NEAR(_swrast_compute_lod(scale / 64, 0, 0, 0, 0, 0, 64, 64, 0, 0, 1, 1), std::log2(scale), 0.01f) << scale;
}

}  // namespace
