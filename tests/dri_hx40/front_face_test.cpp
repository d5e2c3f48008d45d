// The SF units' front winding on every chip: a triangle counter-clockwise
// in GL's window coordinates goes through the SF viewport to the screen
// (y down), and the winding bit and cull mode the draw wrote decide whether
// the unit keeps it. The same GL state must keep the same triangles as GL
// does (and as the software path's pixels show, in the end-to-end tests),
// for window-system and user framebuffers and both front-face settings.
#include "front_face_cases.h"
#include "main/matrix_math.h"
#include "main/viewport.h"
#include "unit_state_fixture.h"

namespace brw_test {
namespace {

class FrontFace : public UnitStateDraw {
 protected:
  // Whether the SF unit keeps the triangle (x, y) in normalised device
  // coordinates, from its viewport and the winding and cull fields.
  bool sf_keeps(const float (&ndc)[3][2], uint32_t winding_ccw, uint32_t cull) {
    const std::vector<uint32_t> vp = bo_words(brw->sf_viewport_bo, 8);
    using VP = PKT_SF_VIEWPORT;
    static_assert(PKT_SF_VIEWPORT_GEN6::scale_y.word == VP::scale_y.word, "one viewport layout");
    float screen[3][2];
    for (int i = 0; i < 3; i++) {
      screen[i][0] = ndc[i][0] * get_float(vp, VP::scale_x) + get_float(vp, VP::translate_x);
      screen[i][1] = ndc[i][1] * get_float(vp, VP::scale_y) + get_float(vp, VP::translate_y);
    }
    const float det = (screen[1][0] - screen[0][0]) * (screen[2][1] - screen[0][1]) -
                      (screen[2][0] - screen[0][0]) * (screen[1][1] - screen[0][1]);
    const bool ccw_on_screen = det < 0.0f;  // y runs down the screen
    const bool front = ccw_on_screen == (winding_ccw != 0);
    switch (cull) {
    case 0: return false;  // both
    case 2: return !front;
    case 3: return front;
    default: return true;
    }
  }
};
INSTANTIATE_TEST_SUITE_P(Chips, FrontFace, ::testing::ValuesIn(kBrwChips), brw_chip_name);

TEST_P(FrontFace, SfUnitsCullTheTrianglesGlCulls) {
  _vorn_store_viewport(ctx, 0, 0, 300, 200);
  _vorn_matrix_viewport(ctx->Viewport.WindowMap, 0, 0, 300, 200, 0.0f, 1.0f, 65535.0f);
  const float ccw[3][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.0f, 0.5f}};
  const float cw[3][2] = {{-0.5f, -0.5f}, {0.0f, 0.5f}, {0.5f, -0.5f}};
  const gl_polygon_state saved = ctx->Polygon;
  for (const front_face_case &c : kFrontFaceCases) {
    SCOPED_TRACE(c.name);
    fb.Name = c.fbo ? 5 : 0;
    ctx->Polygon.FrontFace = c.front;
    ctx->Polygon.FrontBit = c.front == GL_CW;
    ctx->Polygon.CullFlag = 1;
    ctx->Polygon.CullFaceMode = c.cull;
    const std::vector<uint32_t> batch = draw();
    uint32_t winding, cull;
    if (gen() >= 6) {
      const std::string text = listing(batch);
      ASSERT_GE(decoded_field(text, "front_winding_ccw"), 0) << text;
      winding = uint32_t(decoded_field(text, "front_winding_ccw"));
      cull = uint32_t(decoded_field(text, "cull_mode"));
    } else {
      using SF = PKT_SF_UNIT_STATE;
      const std::vector<uint32_t> sf = bo_words(brw->sf_unit_bo, SF::most);
      winding = get(sf, SF::front_winding_ccw);
      cull = get(sf, SF::cull_mode);
    }
    EXPECT_EQ(sf_keeps(ccw, winding, cull), c.ccw_kept);
    EXPECT_EQ(sf_keeps(cw, winding, cull), c.cw_kept);
  }
  ctx->Polygon = saved;
  fb.Name = 0;
}

}  // namespace
}  // namespace brw_test
