// Meta operations on an Intel context in this process: every saved group
// reads back unchanged after each operation, and the rectangles handed to
// the draw hook carry the positions, texture coordinates and state the
// operation asks for. The hardware path's batch shows the draw.
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../dri_intel/intel_fixture.h"
#include "e2e/e2e_fixture.h"
#include "dri/intel/intel_buffers.h"
#include "dri/intel/intel_decode.h"
#include "dri/intel/intel_fbo.h"
#include "dri/intel/intel_regions.h"
#include "dri/meta/meta.h"
#include "main/blend.h"
#include "main/bufferobj.h"
#include "main/buffers.h"
#include "main/depth.h"
#include "main/drawpix.h"
#include "main/enable.h"
#include "main/errors.h"
#include "main/fbobject.h"
#include "main/fog.h"
#include "main/framebuffer.h"
#include "main/get.h"
#include "main/matrix.h"
#include "main/pixel.h"
#include "main/pixelstore.h"
#include "main/polygon.h"
#include "main/scissor.h"
#include "main/state.h"
#include "main/stencil.h"
#include "main/texenv.h"
#include "main/teximage.h"
#include "main/teximage_api.h"
#include "main/texobj.h"
#include "main/texparam.h"
#include "main/texstate.h"
#include "main/varray.h"
#include "main/viewport.h"
#include "vbo/vbo.h"

namespace intel_test {
namespace {

// What one draw received: the primitive, the vertices and the state in effect.
struct Draw {
  // The values are copied while the draw is in progress, because the operation puts the
  // application's state back before the test can look.
  GLenum mode = 0;
  GLuint count = 0;
  std::vector<float> pos, tex, color;  // per vertex: 3 or 2 floats, 2 or 3, 4
  GLint pos_size = 0, tex_size = 0;
  uint8_t color_mask[4] = {};
  bool depth_test = false, depth_mask = false;
  GLenum depth_func = 0;
  bool stencil_test = false;
  GLenum stencil_func = 0, stencil_zpass = 0;
  GLint stencil_ref = 0;
  GLuint stencil_value_mask = 0, stencil_write_mask = 0;
  bool alpha_test = false;
  GLenum alpha_func = 0;
  float alpha_ref = 0;
  // One bit per texture target, at the same index as in CurrentTex: bit 4 for rectangle textures
  // and bit 5 for 2D.
  uint32_t unit0_enabled = 0;
  // Texture names, with 0 when nothing is bound to that target.
  GLuint tex_rect = 0, tex_2d = 0;
  bool fragment_program = false;
  GLint viewport[4] = {};
  GLuint draw_fbo = 0;
  // Both stay at -1 when the unit has no 2D texture object.
  GLint base_level = -1, max_level = -1;
};

// The draw hook is a plain function with no access to the fixture, so the list is shared here and
// SetUp empties it. A reference to an element is good only until the next draw is recorded.
std::vector<Draw> &draws() {
  static std::vector<Draw> d;
  return d;
}

// Reads `count` vertices of one attribute back from its buffer object as floats. An absent or
// disabled array, or one not backed by a buffer, gives an empty vector, which callers detect by
// its size.
std::vector<float> read_array(gl_context *ctx, const gl_client_array_state *a, GLuint count) {
  std::vector<float> out;
  if (!a || !a->enabled || !a->Buffer)
    return out;
  for (GLuint v = 0; v < count; v++) {
    float values[4] = {};
    // With a buffer bound, Ptr holds a byte offset and not an address. With a stride of 12, vertex
    // 2 starts at Ptr + 24.
    const GLintptr offset = GLintptr(reinterpret_cast<uintptr_t>(a->Ptr)) + GLintptr(v) * a->Stride;
    ctx->Driver.GetBufferSubData(ctx, GL_ARRAY_BUFFER, offset, a->Size * 4, values, a->Buffer);
    out.insert(out.end(), values, values + a->Size);
  }
  return out;
}

// Draw hook that stands in for the driver's drawing and appends one Draw. It expects a single
// primitive per call; a failed assertion returns early, so that draw is also missing from the
// count.
void record(gl_context *ctx, const gl_client_array_state *const *arrays, const vbo_prim *prims, GLuint nr,
            const vbo_index_buffer *, GLboolean, GLuint, GLuint) {
  Draw d;
  ASSERT_EQ(nr, 1u);
  d.mode = prims[0].mode;
  d.count = prims[0].count;
  d.pos = read_array(ctx, arrays[VERT_ATTRIB_POS], d.count);
  d.pos_size = arrays[VERT_ATTRIB_POS]->Size;
  // Without texture coordinates the vector stays empty and tex_size 0, so a test that expects some
  // fails on the comparison.
  if (arrays[VERT_ATTRIB_TEX0]->enabled) {
    d.tex = read_array(ctx, arrays[VERT_ATTRIB_TEX0], d.count);
    d.tex_size = arrays[VERT_ATTRIB_TEX0]->Size;
  }
  if (arrays[VERT_ATTRIB_COLOR0]->enabled)
    d.color = read_array(ctx, arrays[VERT_ATTRIB_COLOR0], d.count);
  std::memcpy(d.color_mask, ctx->Color.ColorMask[0], 4);
  d.depth_test = ctx->Depth.Test, d.depth_mask = ctx->Depth.Mask, d.depth_func = ctx->Depth.Func;
  // Index 0 is the front face; back-face stencil state is not recorded.
  const gl_stencil_state &s = ctx->Stencil;
  d.stencil_test = s.Enabled, d.stencil_func = s.Function[0], d.stencil_zpass = s.ZPassFunc[0];
  d.stencil_ref = s.Ref[0], d.stencil_value_mask = s.ValueMask[0], d.stencil_write_mask = s.WriteMask[0];
  d.alpha_test = ctx->Color.AlphaEnabled, d.alpha_func = ctx->Color.AlphaFunc, d.alpha_ref = ctx->Color.AlphaRef;
  const gl_texture_unit_state &u = ctx->Texture.Unit[0];
  d.unit0_enabled = u.Enabled;
  // Slot 4 holds the rectangle texture and slot 5 the 2D one.
  d.tex_rect = u.CurrentTex[4] ? u.CurrentTex[4]->Name : 0;
  d.tex_2d = u.CurrentTex[5] ? u.CurrentTex[5]->Name : 0;
  if (u.CurrentTex[5]) {
    d.base_level = u.CurrentTex[5]->LevelBase;
    d.max_level = u.CurrentTex[5]->LevelMax;
  }
  d.fragment_program = ctx->FragmentProgram.Enabled;
  d.viewport[0] = ctx->Viewport.X, d.viewport[1] = ctx->Viewport.Y;
  d.viewport[2] = ctx->Viewport.Width, d.viewport[3] = ctx->Viewport.Height;
  // 0 when drawing to the window; mipmap generation is expected to show another name here.
  d.draw_fbo = ctx->DrawBuffer->Name;
  draws().push_back(d);
}

// Every value the save groups cover, read back through the API.
struct Value {
  // A named piece of state, so that a mismatch between two snapshots says which setting changed.
  std::string name;
  std::vector<float> v;
  // Exact comparison is intended: restoring has to bring back the same number, not a close one.
  bool operator==(const Value &o) const { return name == o.name && v == o.v; }
};

// googletest finds this by its argument type and uses it to print both sides of a failed
// comparison.
void PrintTo(const Value &v, std::ostream *os) {
  *os << v.name << " =";
  for (float f : v.v)
    *os << " " << f;
}

// Collects queries, enable flags and per-unit texture state in a fixed order, so two snapshots can
// be compared entry by entry. The active unit is changed on the way and put back. Reading the
// error also clears it, so a caller interested in it must ask first.
std::vector<Value> snapshot() {
  struct Get {
    const char *name;
    GLenum pname;
  };
  // Values read as up to 16 floats, the size of a matrix. State that busy_state changes belongs
  // here or in kCaps; otherwise a failure to restore it goes unnoticed.
  static const Get kGets[] = {
      {"alpha func", GL_ALPHA_TEST_FUNC},
      {"alpha ref", GL_ALPHA_TEST_REF},
      {"colour mask", GL_COLOR_WRITEMASK},
      {"depth func", GL_DEPTH_FUNC},
      {"depth mask", GL_DEPTH_WRITEMASK},
      {"unpack alignment", GL_UNPACK_ALIGNMENT},
      {"unpack row length", GL_UNPACK_ROW_LENGTH},
      {"unpack skip pixels", GL_UNPACK_SKIP_PIXELS},
      {"pack alignment", GL_PACK_ALIGNMENT},
      {"pack row length", GL_PACK_ROW_LENGTH},
      {"red scale", GL_RED_SCALE},
      {"green bias", GL_GREEN_BIAS},
      {"alpha scale", GL_ALPHA_SCALE},
      {"map colour", GL_MAP_COLOR},
      {"polygon mode", GL_POLYGON_MODE},
      {"scissor box", GL_SCISSOR_BOX},
      {"stencil func", GL_STENCIL_FUNC},
      {"stencil ref", GL_STENCIL_REF},
      {"stencil value mask", GL_STENCIL_VALUE_MASK},
      {"stencil write mask", GL_STENCIL_WRITEMASK},
      {"stencil fail", GL_STENCIL_FAIL},
      {"stencil pass", GL_STENCIL_PASS_DEPTH_PASS},
      {"stencil back func", GL_STENCIL_BACK_FUNC},
      {"stencil back write mask", GL_STENCIL_BACK_WRITEMASK},
      {"stencil clear", GL_STENCIL_CLEAR_VALUE},
      {"active stencil face", GL_ACTIVE_STENCIL_FACE_EXT},
      {"modelview", GL_MODELVIEW_MATRIX},
      {"projection", GL_PROJECTION_MATRIX},
      {"texture matrix", GL_TEXTURE_MATRIX},
      {"matrix mode", GL_MATRIX_MODE},
      {"active texture", GL_ACTIVE_TEXTURE},
      {"client active texture", GL_CLIENT_ACTIVE_TEXTURE},
      {"binding 2D", GL_TEXTURE_BINDING_2D},
      {"binding rect", GL_TEXTURE_BINDING_RECTANGLE_ARB},
      {"array buffer", GL_ARRAY_BUFFER_BINDING},
      {"vertex array", GL_VERTEX_ARRAY_BINDING},
      {"viewport", GL_VIEWPORT},
      {"depth range", GL_DEPTH_RANGE},
      {"unpack buffer", GL_PIXEL_UNPACK_BUFFER_BINDING},
      {"draw framebuffer", GL_FRAMEBUFFER_BINDING_EXT},
  };
  static const Get kCaps[] = {
      {"alpha test", GL_ALPHA_TEST},
      {"blend", GL_BLEND},
      {"logic op", GL_COLOR_LOGIC_OP},
      {"depth test", GL_DEPTH_TEST},
      {"fog", GL_FOG},
      {"offset fill", GL_POLYGON_OFFSET_FILL},
      {"smooth", GL_POLYGON_SMOOTH},
      {"stipple", GL_POLYGON_STIPPLE},
      {"cull", GL_CULL_FACE},
      {"scissor", GL_SCISSOR_TEST},
      {"vertex program", GL_VERTEX_PROGRAM_ARB},
      {"fragment program", GL_FRAGMENT_PROGRAM_ARB},
      {"stencil", GL_STENCIL_TEST},
      {"stencil two side", GL_STENCIL_TEST_TWO_SIDE_EXT},
      {"clip plane 0", GL_CLIP_PLANE0},
      {"clip plane 5", GL_CLIP_PLANE5},
      {"texture 2D", GL_TEXTURE_2D},
      {"texture rect", GL_TEXTURE_RECTANGLE_ARB},
      {"texgen s", GL_TEXTURE_GEN_S},
      {"texgen q", GL_TEXTURE_GEN_Q},
      {"lighting", GL_LIGHTING},
      {"vertex array enabled", GL_VERTEX_ARRAY},
      {"texcoord array enabled", GL_TEXTURE_COORD_ARRAY},
  };
  std::vector<Value> out;
  for (const Get &g : kGets) {
    // Entries a query does not write keep the filler in both snapshots and compare equal, so the
    // table need not say how many values each query returns.
    std::vector<float> v(16, -12345.0f);
    _vorn_GetFloatv(g.pname, v.data());
    out.push_back({g.name, v});
  }
  for (const Get &c : kCaps)
    out.push_back({c.name, {float(_vorn_IsEnabled(c.pname))}});
  // The same on unit 0 and on unit 2, whatever unit is active.
  GLint active = 0;
  // Remembered because the loop below selects other units, and a snapshot must leave the state it
  // reports as it was.
  _vorn_GetIntegerv(GL_ACTIVE_TEXTURE, &active);
  // busy_state sets up these two units differently, DECAL on unit 0 and ADD on unit 2, so a
  // restore applied to the wrong unit shows.
  for (GLenum unit : {GL_TEXTURE0, GL_TEXTURE2}) {
    _vorn_ActiveTexture(unit);
    const std::string u = unit == GL_TEXTURE0 ? " unit 0" : " unit 2";
    GLint env = 0;
    _vorn_GetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &env);
    out.push_back({"env mode" + u, {float(env)}});
    out.push_back({"texture 2D" + u, {float(_vorn_IsEnabled(GL_TEXTURE_2D))}});
    out.push_back({"texgen t" + u, {float(_vorn_IsEnabled(GL_TEXTURE_GEN_T))}});
    std::vector<float> m(16);
    _vorn_GetFloatv(GL_TEXTURE_MATRIX, m.data());
    out.push_back({"texture matrix" + u, m});
  }
  _vorn_ActiveTexture(GLenum(active));
  // Taken last, so it also picks up an error raised by one of the queries above.
  out.push_back({"error", {float(_vorn_GetError())}});
  return out;
}

// Fixture for meta operations on a context with its own window buffers. By default draws go to
// `record`; a subclass clears capture_ before SetUp to keep the driver's drawing. Several tests
// call TearDown and SetUp themselves to begin each case with a fresh context.
class Meta : public IntelFixture {
 protected:
  void SetUp() override {
    IntelFixture::SetUp();
    // Sets ctx_, which the hook installation below needs.
    make_window(64, 32);
    draws().clear();
    if (capture_)
      vbo_set_draw_hook(ctx_, record);
  }
  // Undoes SetUp in reverse: the context lets go of the framebuffer, then the fixture drops its
  // framebuffer and regions, and the base closes the screen last because the others belong to it.
  void TearDown() override {
    // make_window can stop at a failed assertion before there is a framebuffer, and TearDown still
    // runs then.
    if (fb_) {
      _vorn_set_current_context(nullptr, nullptr, nullptr);
      _vorn_reference_framebuffer(&fb_, nullptr);
    }
    for (intel_region_record *&r : regions_)
      intel_region_release(&r);
    IntelFixture::TearDown();
  }
  // A window framebuffer of linear Intel regions, current without a drawable.
  void make_window(uint32_t w, uint32_t h) {
    ctx_ = &intel_->ctx;
    ctx_->Driver.ExecPrimitiveMode = PRIM_OUTSIDE_BEGIN_END;
    // A temporary that receives the new framebuffer through driverPrivate. fb_ keeps the pointer
    // after the drawable goes out of scope.
    dri_drawable_record drawable{};
    ASSERT_TRUE(intelCreateBuffer(psp_, &drawable, config_, false));
    fb_ = static_cast<gl_framebuffer_record *>(drawable.driverPrivate);
    _vorn_resize_framebuffer(ctx_, fb_, w, h);
    // Each buffer gets a region of its own, so writing the front, back or depth buffer does not
    // disturb the others.
    for (uint32_t slot : {BUFFER_FRONT_LEFT, BUFFER_BACK_LEFT, BUFFER_DEPTH}) {
      intel_renderbuffer_record *irb = intel_get_renderbuffer(fb_, slot);
      ASSERT_NE(irb, nullptr);
      intel_region_record *r = intel_region_create(screen_, INTEL_TILING_NONE, 4, w, h, true);
      ASSERT_NE(r, nullptr);
      // The fixture holds on to the reference it got from the creation call and gives it up in
      // TearDown.
      regions_.push_back(r);
      intel_renderbuffer_attach_region(intel_, irb, r);
    }
    ASSERT_TRUE(_vorn_set_current_context(ctx_, fb_, fb_));
    // Tests call the _vorn_meta_ functions directly, so pending state changes are resolved here
    // and derived values such as the drawing bounds are current.
    if (ctx_->NewState)
      _vorn_validate_derived_state(ctx_);
  }

  // Application state in every save group, away from the defaults.
  void busy_state(bool with_pixel_groups) {
    // The settings differ from the GL defaults on purpose: a group that was reset but not restored
    // would otherwise look the same in both snapshots.
    _vorn_AlphaFunc(GL_GEQUAL, 0.25f);
    _vorn_Enable(GL_ALPHA_TEST);
    _vorn_Enable(GL_BLEND);
    _vorn_Enable(GL_COLOR_LOGIC_OP);
    _vorn_ColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
    _vorn_Enable(GL_DEPTH_TEST);
    _vorn_DepthFunc(GL_GREATER);
    _vorn_DepthMask(GL_FALSE);
    _vorn_PixelStorei(GL_UNPACK_ALIGNMENT, 2);
    _vorn_PixelStorei(GL_UNPACK_ROW_LENGTH, 7);
    _vorn_PixelStorei(GL_PACK_ALIGNMENT, 8);
    // Front and back get different modes, here and in the stencil calls below, so a restore that
    // copies one face to both is noticed.
    _vorn_PolygonMode(GL_FRONT, GL_LINE);
    _vorn_PolygonMode(GL_BACK, GL_POINT);
    _vorn_Enable(GL_POLYGON_OFFSET_FILL);
    _vorn_Enable(GL_POLYGON_SMOOTH);
    _vorn_Enable(GL_POLYGON_STIPPLE);
    _vorn_Enable(GL_CULL_FACE);
    _vorn_Scissor(1, 2, 30, 20);
    _vorn_Enable(GL_SCISSOR_TEST);
    _vorn_Enable(GL_VERTEX_PROGRAM_ARB);
    _vorn_StencilFuncSeparate(GL_FRONT, GL_LESS, 3, 0x3f);
    _vorn_StencilFuncSeparate(GL_BACK, GL_NOTEQUAL, 5, 0x1f);
    _vorn_StencilMaskSeparate(GL_FRONT, 0x0f);
    _vorn_StencilMaskSeparate(GL_BACK, 0xf0);
    _vorn_StencilOpSeparate(GL_FRONT, GL_INCR, GL_DECR, GL_INVERT);
    _vorn_ClearStencil(0x5a);
    _vorn_Enable(GL_STENCIL_TEST);
    _vorn_Enable(GL_STENCIL_TEST_TWO_SIDE_EXT);
    // From here the plain stencil calls no longer reach the front face. Its write mask stays 0x0f,
    // and the five draws expected for stencil pixels, one clearing pass and four bits, depend on
    // that.
    _vorn_ActiveStencilFaceEXT(GL_BACK);
    _vorn_StencilFunc(GL_EQUAL, 7, 0x77);
    _vorn_StencilMask(0x3c);
    _vorn_StencilOp(GL_ZERO, GL_REPLACE, GL_INCR);
    // Column-major: scales of 2, 3 and 4 with a translation of (5, 6, 7).
    const GLfloat m[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1};
    _vorn_MatrixMode(GL_MODELVIEW);
    _vorn_LoadMatrixf(m);
    _vorn_MatrixMode(GL_PROJECTION);
    // Multiplies the current projection, which is still the identity in a fresh context. Running
    // this function twice on one context would give a different matrix.
    _vorn_Ortho(-1, 2, -3, 4, -5, 6);
    _vorn_Enable(GL_CLIP_PLANE0);
    _vorn_Enable(GL_CLIP_PLANE5);
    _vorn_ActiveTexture(GL_TEXTURE2);
    _vorn_TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD);
    _vorn_Enable(GL_TEXTURE_GEN_T);
    // The matrix mode stays GL_TEXTURE from here on, so the two loads that follow set the texture
    // matrices of units 2 and 0.
    _vorn_MatrixMode(GL_TEXTURE);
    _vorn_LoadMatrixf(m);
    // The client unit differs from the active unit 2, so saving one in place of the other is
    // caught.
    _vorn_ClientActiveTexture(GL_TEXTURE1);
    GLuint names[2];
    _vorn_GenTextures(2, names);
    _vorn_ActiveTexture(GL_TEXTURE0);
    _vorn_BindTexture(GL_TEXTURE_2D, names[0]);
    _vorn_BindTexture(GL_TEXTURE_RECTANGLE_ARB, names[1]);
    _vorn_TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
    _vorn_LoadMatrixf(m);
    // Leaves unit 2 active. Operations that work on the texture of unit 0 have to select that unit
    // and come back.
    _vorn_ActiveTexture(GL_TEXTURE2);
    _vorn_Viewport(3, 4, 20, 10);
    _vorn_DepthRange(0.25, 0.75);
    _vorn_Enable(GL_LIGHTING);
    GLuint buffer = 0;
    _vorn_GenBuffersARB(1, &buffer);
    _vorn_BindBufferARB(GL_ARRAY_BUFFER_ARB, buffer);
    _vorn_EnableClientState(GL_VERTEX_ARRAY);
    // These settings send some operations to software instead of drawing, so they are added only
    // when the operation is expected to draw with them on.
    if (with_pixel_groups) {
      _vorn_Enable(GL_FOG);
      _vorn_PixelTransferf(GL_RED_SCALE, 0.5f);
      _vorn_PixelTransferf(GL_GREEN_BIAS, 0.25f);
      _vorn_PixelTransferi(GL_MAP_COLOR, GL_TRUE);
      _vorn_Enable(GL_FRAGMENT_PROGRAM_ARB);
      _vorn_ActiveTexture(GL_TEXTURE0);
      _vorn_Enable(GL_TEXTURE_2D);
      _vorn_ActiveTexture(GL_TEXTURE2);
    }
    // A rejected call above would leave a default in place and weaken the comparison without any
    // sign, so errors stop the test here.
    ASSERT_EQ(_vorn_GetError(), GLenum(GL_NO_ERROR));
  }

 public:
  // A 2D texture on unit 0 with a base level of w x h RGBA, its name.
  GLuint texture_2d(GLsizei w, GLsizei h, GLenum internal_format = GL_RGBA) {
    // The texture goes to whichever unit is active and stays bound there, so callers select the
    // unit first.
    GLuint name = 0;
    _vorn_GenTextures(1, &name);
    _vorn_BindTexture(GL_TEXTURE_2D, name);
    std::vector<uint8_t> texels(size_t(w) * size_t(h) * 4, 0x80);
    _vorn_TexImage2D(GL_TEXTURE_2D, 0, GLint(internal_format), w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    return name;
  }

  // Writes the raster position and colour straight into the context, so the matrices and viewport
  // do not transform them as glRasterPos would. The colour must have at least four entries,
  // because four floats are copied.
  void raster(float x, float y, const std::vector<float> &color) {
    ctx_->Current.RasterPos[0] = x, ctx_->Current.RasterPos[1] = y, ctx_->Current.RasterPos[2] = 0.0f;
    std::memcpy(ctx_->Current.RasterColor, color.data(), 4 * sizeof(float));
  }

  // Read once, in SetUp, so a change afterwards has no effect until the next SetUp.
  bool capture_ = true;
  gl_context *ctx_ = nullptr;
  gl_framebuffer_record *fb_ = nullptr;
  // References owned by the fixture, kept apart from whatever the renderbuffers hold.
  std::vector<intel_region_record *> regions_;
};

// One row of the restore test: how to run an operation and how many draws the hook should see. A
// count of 0 means the operation does its work without drawing.
struct Operation {
  const char *name;
  std::function<void(Meta *)> run;
  bool pixel_groups;  // the operation draws with fog, transfer and texture state on
  size_t draws;
  bool program = false;  // it draws with a fragment program of its own
  GLenum texture = 0;    // internal format of an 8 x 4 2D texture bound on unit 0 first
};

// The rectangle drawn: four corners of a fan.
void expect_rect(const Draw &d, float x0, float y0, float x1, float y1) {
  // The corners are expected in the order (x0, y0), (x1, y0), (x1, y1), (x0, y1). Passing x0
  // greater than x1 describes a quad drawn mirrored. A failed assertion leaves this helper but not
  // the test that called it.
  ASSERT_EQ(d.mode, GLenum(GL_TRIANGLE_FAN));
  ASSERT_EQ(d.count, 4u);
  // Positions may have 2 or 3 components, so corners are found by stepping pos_size floats, and
  // any z is left to the caller.
  const size_t n = size_t(d.pos_size);
  ASSERT_EQ(d.pos.size(), 4 * n);
  const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
  for (size_t i = 0; i < 4; i++) {
    EXPECT_FLOAT_EQ(d.pos[i * n], xs[i]) << "corner " << i;
    EXPECT_FLOAT_EQ(d.pos[i * n + 1], ys[i]) << "corner " << i;
  }
}

// Dirties the state, takes a snapshot, runs one operation and compares a second snapshot with the
// first. Operations marked for it run a second time with fog, pixel transfer, a fragment program
// and texturing enabled.
TEST_F(Meta, EveryOperationRestoresEverySavedGroup) {
  static const GLubyte bitmap[4] = {0xff, 0x00, 0xff, 0x00};
  static const GLubyte pixels[16 * 16 * 4] = {};
  const Operation ops[] = {
      {"clear colour", [](Meta *) { _vorn_meta_clear(VORN_CURRENT_CONTEXT(), 1u << BUFFER_BACK_LEFT); }, true, 1},
      {"clear depth stencil",
       [](Meta *) { _vorn_meta_clear(VORN_CURRENT_CONTEXT(), 1u << BUFFER_DEPTH | 1u << BUFFER_STENCIL); }, true, 1},
      {"copy pixels", [](Meta *) { _vorn_meta_copy_pixels(VORN_CURRENT_CONTEXT(), 1, 2, 8, 4, 10, 11, GL_COLOR); },
       false, 1},
      {"draw pixels colour",
       [](Meta *) {
         gl_context *ctx = VORN_CURRENT_CONTEXT();
         // DefaultUnpack is passed because the application's unpack state has been set to
         // alignment 2 and row length 7, which does not describe these tightly packed pixels.
         _vorn_meta_draw_pixels(ctx, 3, 4, 16, 16, GL_RGBA, GL_UNSIGNED_BYTE, &ctx->DefaultUnpack, pixels);
       },
       false, 1},
      {"draw pixels depth",
       [](Meta *) {
         gl_context *ctx = VORN_CURRENT_CONTEXT();
         _vorn_meta_draw_pixels(ctx, 3, 4, 16, 16, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE, &ctx->DefaultUnpack, pixels);
       },
       false, 1, true},
      {"draw pixels stencil",
       [](Meta *) {
         gl_context *ctx = VORN_CURRENT_CONTEXT();
         _vorn_meta_draw_pixels(ctx, 3, 4, 16, 16, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &ctx->DefaultUnpack, pixels);
       },
       false, 5, true},  // the clearing pass, then one per bit of the front write mask 0x0f
      {"bitmap",
       [](Meta *) {
         gl_context *ctx = VORN_CURRENT_CONTEXT();
         _vorn_meta_bitmap(ctx, 2, 3, 8, 4, &ctx->DefaultUnpack, bitmap);
       },
       false, 1},
      {"blit colour and depth",
       [](Meta *) {
         // The source runs from x 8 to 0, so this is a mirrored blit. Colour and depth are drawn
         // separately, which makes the two expected draws.
         _vorn_meta_blit_framebuffer(VORN_CURRENT_CONTEXT(), 8, 0, 0, 8, 20, 20, 28, 28,
                                     GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, GL_NEAREST);
       },
       true, 2, true},
      {"generate mipmap",
       [](Meta *) {
         // busy_state leaves unit 2 active while the texture is on unit 0. The switch back makes
         // the second snapshot comparable with the first. An 8x4 base needs 4x2, 2x1 and 1x1,
         // hence three draws.
         _vorn_ActiveTexture(GL_TEXTURE0);
         _vorn_GenerateMipmapEXT(GL_TEXTURE_2D);
         _vorn_ActiveTexture(GL_TEXTURE2);
       },
       true, 3, false, GL_RGBA},
      {"copy tex sub image",
       [](Meta *) {
         _vorn_ActiveTexture(GL_TEXTURE0);
         _vorn_CopyTexSubImage2D(GL_TEXTURE_2D, 0, 1, 1, 0, 0, 4, 2);
         _vorn_ActiveTexture(GL_TEXTURE2);
       },
       true, 0, false, GL_LUMINANCE8},
      {"copy tex image",
       [](Meta *) {
         _vorn_ActiveTexture(GL_TEXTURE0);
         _vorn_CopyTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE8, 0, 0, 8, 4, 0);
         _vorn_ActiveTexture(GL_TEXTURE2);
       },
       true, 0, false, GL_LUMINANCE8},
  };
  for (const Operation &op : ops) {
    for (bool pixel_groups : {false, true}) {
      if (pixel_groups && !op.pixel_groups)
        continue;
      SCOPED_TRACE(std::string(op.name) + (pixel_groups ? " with fog, transfer and textures" : ""));
      // A fresh context per case, so neither dirty state nor a failed restore carries over. The
      // framework's own TearDown closes the last one.
      TearDown();
      SetUp();
      busy_state(pixel_groups);
      // Bound before the first snapshot, so that the binding on unit 0 is among the things that
      // must come back.
      if (op.texture) {
        _vorn_ActiveTexture(GL_TEXTURE0);
        texture_2d(8, 4, op.texture);
        _vorn_ActiveTexture(GL_TEXTURE2);
      }
      const std::vector<Value> before = snapshot();
      op.run(this);
      // Checked before the second snapshot, because taking a snapshot reads the error and clears
      // it.
      EXPECT_EQ(_vorn_GetError(), GLenum(GL_NO_ERROR));
      const std::vector<Value> after = snapshot();
      ASSERT_EQ(after.size(), before.size());
      for (size_t i = 0; i < after.size(); i++)
        EXPECT_EQ(after[i], before[i]);
      EXPECT_EQ(draws().size(), op.draws);
      // Each save must have been matched by a restore; a leftover level would reduce the nesting
      // available to later operations.
      EXPECT_EQ(ctx_->Meta->SaveStackDepth, 0u);
    }
  }
}

// Looks at the single quad a clear draws: its area, depth and colour, and the masks and tests that
// pick the buffers it changes. A clear without colour is expected to draw with the colour mask
// off, and one without depth with the depth test off.
TEST_F(Meta, ClearDrawsTheBoundsWithTheMasksInEffect) {
  struct Case {
    const char *name;
    GLbitfield mask;
    GLboolean color_mask[4];
    GLuint stencil_write_mask;
    GLenum depth_func;
    uint8_t expect_color_mask[4];
    bool depth_test;
    bool stencil_test;
  };
  const Case cases[] = {
      {"colour masked", 1u << BUFFER_BACK_LEFT, {1, 0, 1, 0}, 0xff, GL_LESS, {1, 0, 1, 0}, false, false},
      {"stencil write mask 0x0f", 1u << BUFFER_STENCIL, {1, 1, 1, 1}, 0x0f, GL_LESS, {0, 0, 0, 0}, false, true},
      {"colour and depth",
       1u << BUFFER_BACK_LEFT | 1u << BUFFER_DEPTH,
       {1, 1, 1, 0},
       0xff,
       GL_LESS,
       {1, 1, 1, 0},
       true,
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    _vorn_ClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    _vorn_ClearDepth(0.25);
    // Wider than the stencil buffer on purpose: 0x1a5 & 0xff leaves the 0xa5 expected below.
    _vorn_ClearStencil(0x1a5);
    _vorn_ColorMask(c.color_mask[0], c.color_mask[1], c.color_mask[2], c.color_mask[3]);
    _vorn_StencilMask(c.stencil_write_mask);
    // Origin (4, 5) and size 6x7, so the quad should reach (10, 12) and not the 64x32 window edge.
    _vorn_Scissor(4, 5, 6, 7);
    _vorn_Enable(GL_SCISSOR_TEST);
    _vorn_validate_derived_state(ctx_);  // the drawing bounds, as glClear brings them up to date
    _vorn_meta_clear(ctx_, c.mask);
    ASSERT_EQ(draws().size(), 1u);
    const Draw &d = draws()[0];
    // The scissor stays in effect and limits the drawing bounds.
    expect_rect(d, 4, 5, 10, 12);
    ASSERT_EQ(d.pos_size, 3);
    for (size_t i = 0; i < 4; i++)
      EXPECT_FLOAT_EQ(d.pos[i * 3 + 2], 0.5f);  // 1 - 2 x 0.25
    ASSERT_EQ(d.color.size(), 16u);
    EXPECT_EQ(std::vector<float>(d.color.begin(), d.color.begin() + 4), (std::vector<float>{0.25f, 0.5f, 0.75f, 1}));
    // Compared as on or off, since the stored mask need not use 1 for an enabled channel.
    for (int i = 0; i < 4; i++)
      EXPECT_EQ(d.color_mask[i] != 0, c.expect_color_mask[i] != 0) << "channel " << i;
    EXPECT_EQ(d.depth_test, c.depth_test);
    // Depth is written only while the depth test is enabled, so the clear needs the test on, with
    // a function that passes everywhere.
    if (c.depth_test) {
      EXPECT_EQ(d.depth_func, GLenum(GL_ALWAYS));
      EXPECT_TRUE(d.depth_mask);
    }
    EXPECT_EQ(d.stencil_test, c.stencil_test);
    // GL_ALWAYS with GL_REPLACE stores the reference value in each covered pixel, while the
    // application's write mask still decides which bits change.
    if (c.stencil_test) {
      EXPECT_EQ(d.stencil_func, GLenum(GL_ALWAYS));
      EXPECT_EQ(d.stencil_zpass, GLenum(GL_REPLACE));
      EXPECT_EQ(d.stencil_ref, 0xa5);  // the clear value within the 8 stencil bits
      EXPECT_EQ(d.stencil_write_mask, c.stencil_write_mask);
    }
    EXPECT_EQ(_vorn_GetError(), GLenum(GL_NO_ERROR));
  }
}

// Runs copy, draw and bitmap in turn on one context, emptying the draw list between steps. Changes
// such as the zoom, the stencil mask and MaxSize persist, so the order of the steps matters.
TEST_F(Meta, PixelRectanglesDrawTexturedQuads) {
  gl_context *ctx = ctx_;
  raster(0, 0, {1, 1, 1, 1});
  // With this zoom the 8x4 copy covers 16x12 pixels, from (10, 11) to (26, 23).
  _vorn_PixelZoom(2.0f, 3.0f);
  _vorn_meta_copy_pixels(ctx, 1, 2, 8, 4, 10, 11, GL_COLOR);
  ASSERT_EQ(draws().size(), 1u);
  const meta_temp_texture *tex = &ctx->Meta->TempTex;
  expect_rect(draws()[0], 10, 11, 26, 23);
  EXPECT_EQ(draws()[0].tex_size, 2);
  // Rectangle textures are addressed in texels, so the right edge is 8 and not 1.
  EXPECT_EQ(draws()[0].tex, (std::vector<float>{0, 0, tex->Sright, 0, tex->Sright, tex->Ttop, 0, tex->Ttop}));
  EXPECT_EQ(tex->Target, GLenum(GL_TEXTURE_RECTANGLE));
  EXPECT_EQ(draws()[0].tex_rect, tex->TexObj);
  EXPECT_EQ(draws()[0].unit0_enabled, 1u << 4);
  EXPECT_FLOAT_EQ(tex->Sright, 8.0f);

  // Fog sends the copy to software: nothing is drawn.
  draws().clear();
  _vorn_Enable(GL_FOG);
  _vorn_meta_copy_pixels(ctx, 1, 2, 8, 4, 10, 11, GL_COLOR);
  EXPECT_TRUE(draws().empty());
  _vorn_Disable(GL_FOG);

  // 5000 pixels wide with tiles of 2048: three tiles in the row band.
  _vorn_PixelZoom(1.0f, 1.0f);
  // Lowers the tile limit to force a split: 2048 + 2048 + 904 = 5000.
  ctx->Meta->TempTex.MaxSize = 2048;
  std::vector<GLubyte> wide(5000 * 2 * 4, 0x11);
  draws().clear();
  _vorn_meta_draw_pixels(ctx, 0, 0, 5000, 2, GL_RGBA, GL_UNSIGNED_BYTE, &ctx->DefaultUnpack, wide.data());
  EXPECT_EQ(_vorn_GetError(), GLenum(GL_NO_ERROR));
  ASSERT_EQ(draws().size(), 3u);
  expect_rect(draws()[0], 0, 0, 2048, 2);
  expect_rect(draws()[1], 2048, 0, 4096, 2);
  expect_rect(draws()[2], 4096, 0, 5000, 2);

  // Put back so that the remaining steps are not tiled by the lowered limit.
  ctx->Meta->TempTex.MaxSize = GLsizei(ctx->Const.MaxTextureRectSize);

  // Stencil: one clearing pass, then one per bit of the write mask.
  draws().clear();
  // Two bits are set, so one clearing pass and two bit passes make three draws.
  _vorn_StencilMask(0x05);
  _vorn_meta_draw_pixels(ctx, 0, 0, 4, 4, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &ctx->DefaultUnpack, wide.data());
  EXPECT_EQ(_vorn_GetError(), GLenum(GL_NO_ERROR));
  ASSERT_EQ(draws().size(), 3u);
  EXPECT_FALSE(draws()[0].fragment_program);
  EXPECT_EQ(draws()[0].stencil_zpass, GLenum(GL_REPLACE));
  EXPECT_EQ(draws()[0].stencil_ref, 0);
  // Colour writes must be off while stencil is drawn, or the quad would show up in the image.
  EXPECT_EQ(std::vector<uint8_t>(draws()[0].color_mask, draws()[0].color_mask + 4), std::vector<uint8_t>(4, 0));
  // Bits 0 and 2 of the write mask, each by the stencil program.
  for (int pass = 1; pass < 3; ++pass) {
    EXPECT_TRUE(draws()[pass].fragment_program);
    // The reference value is the bit itself: bit 0 gives 1 and bit 2 gives 4.
    EXPECT_EQ(draws()[pass].stencil_ref, pass == 1 ? 1 : 4);
  }
  // Other stencil types go to software.
  draws().clear();
  _vorn_meta_draw_pixels(ctx, 0, 0, 4, 4, GL_STENCIL_INDEX, GL_UNSIGNED_SHORT, &ctx->DefaultUnpack, wide.data());
  EXPECT_TRUE(draws().empty());

  // Bitmap: alpha-tested texture in the raster colour.
  draws().clear();
  raster(5, 6, {0, 1, 0, 1});
  static const GLubyte bits[2] = {0xa0, 0x50};
  _vorn_meta_bitmap(ctx, 5, 6, 4, 2, &ctx->DefaultUnpack, bits);
  ASSERT_EQ(draws().size(), 1u);
  expect_rect(draws()[0], 5, 6, 9, 8);
  EXPECT_TRUE(draws()[0].alpha_test);
  // Comparing for inequality with the background alpha of 0 drops the texels whose bitmap bit is
  // clear, so just the set bits take the raster colour.
  EXPECT_EQ(draws()[0].alpha_func, GLenum(GL_NOTEQUAL));
  EXPECT_FLOAT_EQ(draws()[0].alpha_ref, 0.0f);  // foreground 255: background 0
  EXPECT_EQ(std::vector<float>(draws()[0].color.begin(), draws()[0].color.begin() + 4),
            (std::vector<float>{0, 1, 0, 1}));
  // The application's alpha test refuses the raster alpha: nothing is drawn.
  draws().clear();
  // The fragments would carry alpha 0.25, which fails the GL_GREATER 0.5 test set next, so the
  // operation can skip the draw.
  raster(5, 6, {0, 1, 0, 0.25f});
  _vorn_AlphaFunc(GL_GREATER, 0.5f);
  _vorn_Enable(GL_ALPHA_TEST);
  _vorn_meta_bitmap(ctx, 5, 6, 4, 2, &ctx->DefaultUnpack, bits);
  EXPECT_TRUE(draws().empty());
  EXPECT_EQ(_vorn_GetError(), GLenum(GL_NO_ERROR));
}

// Covers a blit through the temporary texture. The source x range is reversed, and the reversal is
// expected in the vertex positions while the texture coordinates keep their usual order.
TEST_F(Meta, BlitMirrorsAndCopiesDepthThroughAProgram) {
  gl_context *ctx = ctx_;
  _vorn_meta_blit_framebuffer(ctx, 8, 0, 0, 4, 20, 20, 36, 28, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, GL_LINEAR);
  EXPECT_EQ(_vorn_GetError(), GLenum(GL_NO_ERROR));
  ASSERT_EQ(draws().size(), 2u);  // colour, then depth through the depth-copy program
  // x1 < x0 in the source: the quad is drawn from x 36 to 20.
  expect_rect(draws()[0], 36, 20, 20, 28);
  const meta_temp_texture *tex = &ctx->Meta->TempTex;
  // Coordinates span the 8x4 source rectangle in texels, with no sign of the mirroring.
  EXPECT_EQ(draws()[0].tex, (std::vector<float>{0, 0, 8, 0, 8, 4, 0, 4}));
  EXPECT_EQ(draws()[0].tex_rect, tex->TexObj);
  // Colour uses plain texturing. Depth needs the program, because fixed-function texturing yields
  // a colour and not a fragment depth.
  EXPECT_FALSE(draws()[0].fragment_program);
  EXPECT_TRUE(draws()[1].fragment_program);
  // Too large for the temporary texture: everything goes to software.
  draws().clear();
  _vorn_meta_blit_framebuffer(ctx, 0, 0, INT32_MAX, 4, 0, 0, 8, 8, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  // The width is 2^32 - 1, which a signed 32-bit integer cannot hold, so this exercises the size
  // computation as well as the limit.
  _vorn_meta_blit_framebuffer(ctx, INT32_MIN, 0, INT32_MAX, 4, 0, 0, 8, 8, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  EXPECT_TRUE(draws().empty());
  EXPECT_EQ(_vorn_GetError(), GLenum(GL_NO_ERROR));
}

// When the read buffer is a texture, the blit samples that texture itself instead of first copying
// it to the temporary one. It must then override the texture's own filter and wrap mode and put
// them back.
TEST_F(Meta, BlitFromATextureSamplesItInPlace) {
  const GLuint tex = texture_2d(16, 8);
  // Neither value is a GL default, so the check at the end can tell restoring from resetting.
  _vorn_TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_LINEAR);
  _vorn_TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_MIRRORED_REPEAT);
  GLuint fbo = 0;
  _vorn_GenFramebuffersEXT(1, &fbo);
  // Only the read side is redirected; drawing still goes to the window.
  _vorn_BindFramebufferEXT(GL_READ_FRAMEBUFFER_EXT, fbo);
  _vorn_FramebufferTexture2DEXT(GL_READ_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, tex, 0);
  _vorn_BlitFramebufferEXT(0, 0, 16, 8, 0, 0, 32, 16, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  EXPECT_EQ(_vorn_GetError(), GLenum(GL_NO_ERROR));
  ASSERT_EQ(draws().size(), 1u);
  EXPECT_EQ(draws()[0].tex_2d, tex);
  // A 2D texture uses normalised coordinates, so the full 16x8 source spans 0 to 1.
  EXPECT_EQ(draws()[0].tex, (std::vector<float>{0, 0, 1, 0, 1, 1, 0, 1}));
  // Mirrored in x: the left edge of the destination samples the source's right edge.
  draws().clear();
  _vorn_BlitFramebufferEXT(16, 0, 0, 8, 0, 0, 32, 16, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  ASSERT_EQ(draws().size(), 1u);
  expect_rect(draws()[0], 0, 0, 32, 16);
  // Here the mirroring is in the texture coordinates and the quad keeps its order, the opposite of
  // a blit through the temporary texture.
  EXPECT_EQ(draws()[0].tex, (std::vector<float>{1, 0, 0, 0, 0, 1, 1, 1}));
  GLint min = 0, wrap = 0;
  _vorn_GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min);
  _vorn_GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
  EXPECT_EQ(min, GL_NEAREST_MIPMAP_LINEAR);
  EXPECT_EQ(wrap, GL_MIRRORED_REPEAT);
}

// Each level is drawn into a framebuffer object with the level above it as the source. Eight draws
// follow from the larger side: 256 halves eight times before it reaches 1.
TEST_F(Meta, MipmapsAreDrawnLevelByLevel) {
  const GLuint tex = texture_2d(256, 64);
  _vorn_GenerateMipmapEXT(GL_TEXTURE_2D);
  EXPECT_EQ(_vorn_GetError(), GLenum(GL_NO_ERROR));
  ASSERT_EQ(draws().size(), 8u);
  for (int level = 1; level <= 8; level++) {
    const Draw &d = draws()[size_t(level - 1)];
    SCOPED_TRACE(level);
    // The shorter side stops at 1: level 7 is 2x1, because 64 >> 7 would be 0.
    const int w = std::max(1, 256 >> level), h = std::max(1, 64 >> level);
    EXPECT_EQ(d.viewport[2], w);
    EXPECT_EQ(d.viewport[3], h);
    EXPECT_EQ(d.tex_2d, tex);
    // Base and maximum are both set to the previous level, so sampling cannot reach the level
    // being written.
    EXPECT_EQ(d.base_level, level - 1);
    EXPECT_EQ(d.max_level, level - 1);
    EXPECT_NE(d.draw_fbo, 0u);
    // The quad is the unit square on each level; the viewport alone scales it to the level's size.
    expect_rect(d, 0, 0, 1, 1);
    GLint tw = 0, th = 0;
    _vorn_GetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &tw);
    _vorn_GetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &th);
    EXPECT_EQ(tw, w);
    EXPECT_EQ(th, h);
  }
  // The clamping above must be undone: 0 and 1000 are the GL defaults this texture started with.
  GLint base = -1, max = -1;
  _vorn_GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, &base);
  _vorn_GetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &max);
  EXPECT_EQ(base, 0);
  EXPECT_EQ(max, 1000);
  // 3D textures are built in software.
  draws().clear();
  gl_texture_record *tex3d = _vorn_current_unit_tex_object(ctx_, GL_TEXTURE_3D);
  EXPECT_TRUE(_vorn_meta_mipmap_needs_fallback(ctx_, GL_TEXTURE_3D, tex3d));
}

// Cube faces sample the face's direction, just inside its edges; each face
// is drawn level by level.
TEST_F(Meta, CubeFacesAreDrawnWithTheirDirections) {
  GLuint cube = 0;
  _vorn_GenTextures(1, &cube);
  _vorn_BindTexture(GL_TEXTURE_CUBE_MAP, cube);
  std::vector<uint8_t> texels(16 * 16 * 4, 0x40);
  for (GLenum face = GL_TEXTURE_CUBE_MAP_POSITIVE_X; face <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z; face++)
    _vorn_TexImage2D(face, 0, GL_RGBA, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  _vorn_GenerateMipmapEXT(GL_TEXTURE_CUBE_MAP);
  EXPECT_EQ(_vorn_GetError(), GLenum(GL_NO_ERROR));
  ASSERT_EQ(draws().size(), 6u * 4u);  // levels 1-4 of each face
  // Slightly less than 1, which keeps the samples off the cube's edges.
  const float e = 0.9999f;
  // Corner (0, 0) of each face: sc = tc = -0.9999.
  const float corner0[6][3] = {{1, e, e}, {-1, e, -e}, {-e, 1, -e}, {-e, -1, e}, {-e, e, 1}, {e, e, -1}};
  for (int face = 0; face < 6; face++) {
    SCOPED_TRACE(face);
    // Draws are grouped by face with four levels each, so entry face * 4 is level 1 of that face,
    // 16 / 2 = 8 texels wide.
    const Draw &d = draws()[size_t(face) * 4];
    ASSERT_EQ(d.tex_size, 3);
    for (int i = 0; i < 3; i++)
      EXPECT_FLOAT_EQ(d.tex[size_t(i)], corner0[face][i]);
    EXPECT_EQ(d.viewport[2], 8);
  }
  GLint w = 0;
  _vorn_GetTexLevelParameteriv(GL_TEXTURE_CUBE_MAP_NEGATIVE_Z, 4, GL_TEXTURE_WIDTH, &w);
  EXPECT_EQ(w, 1);
}

// A texture on another unit is drawn from unit 0, whose binding comes back.
TEST_F(Meta, MipmapsOfAnotherUnitAreDrawnFromUnitZero) {
  GLuint other = 0;
  _vorn_GenTextures(1, &other);
  _vorn_BindTexture(GL_TEXTURE_2D, other);
  _vorn_ActiveTexture(GL_TEXTURE1);
  const GLuint tex = texture_2d(4, 4);
  _vorn_GenerateMipmapEXT(GL_TEXTURE_2D);
  // A 4x4 base has two smaller levels, 2x2 and 1x1.
  ASSERT_EQ(draws().size(), 2u);
  EXPECT_EQ(draws()[0].tex_2d, tex);
  // Bit 5 is the 2D target, so unit 0 samples it although the application had enabled no
  // texturing.
  EXPECT_EQ(draws()[0].unit0_enabled, 1u << 5);
  GLint active = 0, bound = 0;
  _vorn_GetIntegerv(GL_ACTIVE_TEXTURE, &active);
  EXPECT_EQ(active, GL_TEXTURE1);
  // Unit 0 is selected to see whether `other` is bound there again, after the check that unit 1
  // was still active.
  _vorn_ActiveTexture(GL_TEXTURE0);
  _vorn_GetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(GLuint(bound), other);
}

// A GL_R8 texture has no matching temporary image type. The copy reports that on stderr and gives
// up.
TEST_F(Meta, CopyIntoAnUnexpectedFormatCopiesNothing) {
  texture_2d(8, 8, GL_R8);
  ASSERT_EQ(_vorn_GetError(), GLenum(GL_NO_ERROR));
  testing::internal::CaptureStderr();
  _vorn_begin_texture_change(ctx_);
  _vorn_meta_copy_tex_sub_image_2d(ctx_, GL_TEXTURE_2D, 0, 0, 0, 0, 0, 4, 4);
  _vorn_end_texture_change(ctx_);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Unexpected format in get_temp_image_type()"), std::string::npos) << err;
  EXPECT_NE(err.find("Bad bpp in meta copy_tex_sub_image()"), std::string::npos) << err;
  // Giving up early must not leave a saved state on the stack.
  EXPECT_EQ(ctx_->Meta->SaveStackDepth, 0u);
}

// Saves nest two deep; a third is refused and its restore pops nothing.
TEST_F(Meta, SavesPastTwoDeepAreRefusedAndStayBalanced) {
  _vorn_Enable(GL_FOG);
  // An inner save on top of this one must not lose the fog setting, which is read back at the end.
  _vorn_meta_save_state(ctx_, META_FOG);
  _vorn_meta_save_state(ctx_, META_ALL);
  testing::internal::CaptureStderr();
  _vorn_meta_save_state(ctx_, META_ALL);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("meta operations nested too deeply"), std::string::npos) << err;
  EXPECT_EQ(ctx_->Meta->SaveStackDepth, 2u);
  // Callers issue one restore per save without knowing whether the save was refused. Three
  // restores therefore match the three saves, and the one belonging to the refused save must not
  // pop a real entry.
  for (int i = 0; i < 3; i++)
    _vorn_meta_restore_state(ctx_);
  EXPECT_EQ(ctx_->Meta->SaveStackDepth, 0u);
  EXPECT_TRUE(_vorn_IsEnabled(GL_FOG));
  _vorn_meta_restore_state(ctx_);  // one too many: nothing to pop
  EXPECT_EQ(ctx_->Meta->SaveStackDepth, 0u);
}

// The hardware path: the rectangle reaches the batch as one primitive.
class MetaHardware : public Meta {
 protected:
  void SetUp() override {
    // Has to come before Meta::SetUp, which reads the flag to decide whether to install the hook.
    capture_ = false;
    Meta::SetUp();
  }
};

// Lets the driver draw, then decodes the submitted batches and looks for the triangle fan. The
// cases share one context, so the colour mask set by the first stays in effect for the others.
TEST_F(MetaHardware, OperationsDrawARectangleInTheBatch) {
  static const GLubyte pixels[8 * 8 * 4] = {};
  const struct {
    const char *name;
    std::function<void()> run;
  } cases[] = {
      {"masked clear",
       [] {
         // Masking a channel calls for a clear that honours the mask, which here means drawing a
         // rectangle.
         _vorn_ColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_TRUE);
         _vorn_Clear(GL_COLOR_BUFFER_BIT);
       }},
      {"copy pixels", [] { _vorn_meta_copy_pixels(VORN_CURRENT_CONTEXT(), 0, 0, 8, 8, 16, 16, GL_COLOR); }},
      {"draw pixels",
       [] {
         gl_context *ctx = VORN_CURRENT_CONTEXT();
         _vorn_meta_draw_pixels(ctx, 1, 1, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE, &ctx->DefaultUnpack, pixels);
       }},
      {"blit", [] { _vorn_BlitFramebufferEXT(0, 0, 8, 8, 8, 8, 24, 24, GL_COLOR_BUFFER_BIT, GL_LINEAR); }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the batches of the previous case, whose triangle fan would otherwise satisfy the
    // search below.
    vorn_i915sim_clear_batches();
    c.run();
    EXPECT_EQ(_vorn_GetError(), GLenum(GL_NO_ERROR));
    // Commands wait in the open batch until it is submitted; without this there might be nothing
    // to decode.
    intel_flush_batch_here(intel_);
    // Not strict: the copies into the temporary texture are blits, whose
    // closing flush the decoder does not name.
    const std::string text = e2e::decoded_batches(vorn_i915sim_chip_id(), false);
    EXPECT_NE(text.find("3DPRIMITIVE: tri fan sequential"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace intel_test
