// The driver-hook table: the core's defaults and the initial push of state.
#include <cstring>
#include <string>
#include <vector>

#include "driver_defaults/driver_defaults.h"
#include "core_fixture.h"

using namespace core_test;

namespace {

// Views the table as an array of pointers, so slot n lies n * sizeof(void *) bytes from its start.
// The slot numbers in the tests therefore depend on the order and size of the members: inserting,
// removing or moving one shifts each number after it.
void *const *slots(const gl_driver_hooks &hooks) { return reinterpret_cast<void *const *>(&hooks); }

TEST(DriverHooks, DefaultsLeaveTheNotificationsUnset) {
  gl_driver_hooks hooks;
  // Fills the table with a non-null pattern, so a slot that reads as null below must have been
  // cleared by the initialiser and was not zero by chance.
  memset(&hooks, 0xFF, sizeof hooks);
  _vorn_init_driver_hooks(&hooks);
  const int unset[] = {0,   1,   2,   4,   5,   6,   36,  41,  42,  44,  45,  48,  52,  130, 135, 136,
                       137, 140, 141, 142, 143, 144, 145, 146, 147, 148, 155, 156, 157, 158, 159};
  for (int slot : unset)
    EXPECT_EQ(slots(hooks)[slot], nullptr) << "slot " << slot;
  // Both ends are included, which makes 42 consecutive slots, none of them repeated in the list
  // above.
  for (int slot = 55; slot <= 96; slot++)
    EXPECT_EQ(slots(hooks)[slot], nullptr) << "notification slot " << slot;
  // These members are compared by name with plain zero. Had the initialiser skipped them, they
  // would still hold the 0xFF fill.
  EXPECT_EQ(hooks.ExecPrimitiveMode, 0u);
  EXPECT_EQ(hooks.SavePrimitiveMode, 0u);
  EXPECT_EQ(hooks.ExecFlushFlags, 0u);
  EXPECT_EQ(hooks.SaveFlushFlags, 0u);
  EXPECT_EQ(hooks.FlushPendingVertices, nullptr);
}

TEST(DriverHooks, DefaultsStoreTheCoreFunctions) {
  gl_driver_hooks hooks;
  _vorn_init_driver_hooks(&hooks);
  // Slots 3 and 7-51 except the ones left unset, plus the framebuffer and
  // array-object defaults.
  const int unset_in_range[] = {36, 41, 42, 44, 45, 48, 52};
  // Of the 45 slots from 7 to 51, six are listed as unset, so 39 must be filled. Slot 36, for
  // example, sets expect_unset and is passed over, while slot 37 must be non-null.
  for (int slot = 7; slot <= 51; slot++) {
    bool expect_unset = false;
    for (int u : unset_in_range)
      expect_unset |= u == slot;
    if (!expect_unset) {
      EXPECT_NE(slots(hooks)[slot], nullptr) << "slot " << slot;
    }
  }
  for (int slot : {3, 114, 115, 117, 118, 119, 121, 128, 129})
    EXPECT_NE(slots(hooks)[slot], nullptr) << "slot " << slot;
  EXPECT_EQ(hooks.CopyTextureBytes, &memcpy);
  EXPECT_EQ(hooks.ResizeBuffers, &_vorn_resize_framebuffer);
  EXPECT_EQ(hooks.ProgramStringNotify, &_tnl_program_string);
  EXPECT_EQ(hooks.NewTextureObject, &_vorn_default_new_texture_object);
  EXPECT_EQ(hooks.FreeTexImageData, &_vorn_default_free_tex_image_data);
  // The count of 4 takes in the terminator of "abc", so dst ends as a proper string for the
  // comparison.
  char dst[4] = {};
  hooks.CopyTextureBytes(dst, "abc", 4);
  EXPECT_STREQ(dst, "abc");
}

// Points at the call list of the case being run and does not own it. The recording hooks are plain
// function pointers that cannot capture, so they reach the list through this global, which must be
// set before one of them fires.
std::vector<std::string> *pushed = nullptr;

void log(const std::string &call) { pushed->push_back(call); }

// Starts from the default table and replaces the hooks whose calls are to be recorded. ColorMask
// is recorded in both variants, so when ColorMaskIndexed is present too, the log also shows
// whether the plain hook was called as well.
gl_driver_hooks recording_hooks(bool indexed_color_mask) {
  gl_driver_hooks h = default_hooks();
  h.AlphaFunc = [](gl_context *, GLenum, GLfloat) { log("AlphaFunc"); };
  h.BlendColor = [](gl_context *, const GLfloat *) { log("BlendColor"); };
  h.BlendEquationSeparate = [](gl_context *, GLenum, GLenum) { log("BlendEquationSeparate"); };
  h.BlendFuncSeparate = [](gl_context *, GLenum, GLenum, GLenum, GLenum) { log("BlendFuncSeparate"); };
  h.ColorMask = [](gl_context *, GLboolean, GLboolean, GLboolean, GLboolean) { log("ColorMask"); };
  if (indexed_color_mask)
    h.ColorMaskIndexed = [](gl_context *, GLuint buf, GLboolean, GLboolean, GLboolean, GLboolean) {
      log("ColorMaskIndexed " + std::to_string(buf));
    };
  h.CullFace = [](gl_context *, GLenum) { log("CullFace"); };
  h.DepthFunc = [](gl_context *, GLenum) { log("DepthFunc"); };
  h.DepthMask = [](gl_context *, GLboolean) { log("DepthMask"); };
  h.Enable = [](gl_context *, GLenum cap, GLboolean state) {
    log("Enable " + std::to_string(cap) + " " + std::to_string(state));
  };
  // Marks a null params pointer in the entry, because the fog mode is expected to arrive without a
  // value array.
  h.Fogfv = [](gl_context *, GLenum pname, const GLfloat *params) {
    log("Fogfv " + std::to_string(pname) + (params ? "" : " null"));
  };
  h.FrontFace = [](gl_context *, GLenum) { log("FrontFace"); };
  // Reads the first parameter, so v must not be null here. Enum values such as 33274 are small
  // enough for a float to hold exactly, and the cast gives them back unchanged.
  h.LightModelfv = [](gl_context *, GLenum pname, const GLfloat *v) {
    log("LightModelfv " + std::to_string(pname) + " " + std::to_string(static_cast<int>(*v)));
  };
  h.LineWidth = [](gl_context *, GLfloat) { log("LineWidth"); };
  h.LogicOp = [](gl_context *, GLenum) { log("LogicOp"); };
  h.PointSize = [](gl_context *, GLfloat) { log("PointSize"); };
  h.PolygonStipple = [](gl_context *, const GLubyte *) { log("PolygonStipple"); };
  h.Scissor = [](gl_context *, GLint, GLint, GLsizei w, GLsizei) { log("Scissor " + std::to_string(w)); };
  h.ShadeModel = [](gl_context *, GLenum) { log("ShadeModel"); };
  h.StencilFuncSeparate = [](gl_context *, GLenum face, GLenum, GLint, GLuint) {
    log("StencilFuncSeparate " + std::to_string(face));
  };
  h.StencilMaskSeparate = [](gl_context *, GLenum face, GLuint) { log("StencilMaskSeparate " + std::to_string(face)); };
  h.StencilOpSeparate = [](gl_context *, GLenum face, GLenum, GLenum, GLenum) {
    log("StencilOpSeparate " + std::to_string(face));
  };
  h.DrawBuffer = [](gl_context *, GLenum buffer) { log("DrawBuffer " + std::to_string(buffer)); };
  return h;
}

// Builds the whole expected log. Only the colour mask part differs between the cases, so the
// caller supplies it and it is spliced in after the blend calls.
std::vector<std::string> expected_push(const std::vector<std::string> &color_mask) {
  std::vector<std::string> calls = {"AlphaFunc", "BlendColor", "BlendEquationSeparate", "BlendFuncSeparate"};
  calls.insert(calls.end(), color_mask.begin(), color_mask.end());
  calls.insert(calls.end(), {"CullFace", "DepthFunc", "DepthMask"});
  // GL_ALPHA_TEST .. GL_STENCIL_TEST with their state (only dithering is on
  // in a new context), then the texture targets off.
  const struct {
    GLenum cap;
    int state;
  } enables[] = {{GL_ALPHA_TEST, 0},   {GL_BLEND, 0},           {GL_COLOR_LOGIC_OP, 0},  {GL_COLOR_SUM, 0},
                 {GL_CULL_FACE, 0},    {GL_DEPTH_TEST, 0},      {GL_DITHER, 1},          {GL_FOG, 0},
                 {GL_LIGHTING, 0},     {GL_LINE_SMOOTH, 0},     {GL_POLYGON_STIPPLE, 0}, {GL_SCISSOR_TEST, 0},
                 {GL_STENCIL_TEST, 0}, {GL_TEXTURE_1D, 0},      {GL_TEXTURE_2D, 0},      {GL_TEXTURE_RECTANGLE_NV, 0},
                 {GL_TEXTURE_3D, 0},   {GL_TEXTURE_CUBE_MAP, 0}};
  // The entries must match the text built by the Enable hook: dithering, for example, gives
  // "Enable 3024 1".
  for (const auto &e : enables)
    calls.push_back("Enable " + std::to_string(e.cap) + " " + std::to_string(e.state));
  calls.push_back("Fogfv " + std::to_string(GL_FOG_COLOR));
  calls.push_back("Fogfv " + std::to_string(GL_FOG_MODE) + " null");
  for (GLenum p : {GL_FOG_DENSITY, GL_FOG_START, GL_FOG_END})
    calls.push_back("Fogfv " + std::to_string(p));
  calls.push_back("FrontFace");
  calls.push_back("LightModelfv " + std::to_string(GL_LIGHT_MODEL_COLOR_CONTROL) + " " +
                  std::to_string(GL_SEPARATE_SPECULAR_COLOR));
  calls.insert(calls.end(), {"LineWidth", "LogicOp", "PointSize", "PolygonStipple", "Scissor 40", "ShadeModel"});
  // The face loop is the inner one, so each hook is expected for front and then back before the
  // next hook starts: "StencilFuncSeparate 1028", then "StencilFuncSeparate 1029".
  for (const char *hook : {"StencilFuncSeparate ", "StencilMaskSeparate ", "StencilOpSeparate "})
    for (GLenum face : {GL_FRONT, GL_BACK})
      calls.push_back(hook + std::to_string(face));
  calls.push_back("DrawBuffer " + std::to_string(GL_BACK));
  return calls;
}

TEST(DriverHooks, InitDriverStatePushesTheStateInOrder) {
  const gl_visual_config vis = make_visual(24, 8);
  std::vector<std::string> colour_mask_indexed;
  for (int i = 0; i < 8; i++)
    colour_mask_indexed.push_back("ColorMaskIndexed " + std::to_string(i));
  const struct {
    bool indexed;
    std::vector<std::string> color_mask;
  } cases[] = {{false, {"ColorMask"}}, {true, colour_mask_indexed}};
  for (const auto &c : cases) {
    std::vector<std::string> calls;
    // Set before the context is created, so a recorded hook called during creation would also land
    // in the list and break the comparison.
    pushed = &calls;
    context_ptr ctx = make_context(vis, nullptr, recording_hooks(c.indexed));
    // Written straight into the context before the push, so the values 33274 and 40 in the log
    // show that the hooks receive the context's current state.
    ctx->Light.Model.ColorControl = GL_SEPARATE_SPECULAR_COLOR;
    ctx->Scissor.Width = 40;
    _vorn_init_driver_state(ctx.get());
    // Compares the full lists, so a missing, extra, repeated or reordered call fails the case.
    EXPECT_EQ(calls, expected_push(c.color_mask)) << "indexed colour mask: " << c.indexed;
    // The context is still alive here and is destroyed at the end of the loop body. No recording
    // hook may run from this point until the next case sets the pointer, since log dereferences it
    // unchecked.
    pushed = nullptr;
  }
}

}  // namespace
