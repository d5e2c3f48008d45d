// Evaluator maps: glMap1/glMap2 store their control points, orders and
// domains (read back with glGetMap*), glMapGrid the grids; every refused
// call names its argument and changes nothing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "main/eval.h"
#include "state_test_context.h"

namespace {

// Fixture for the refusal tests: state sampled through eval_bytes() before and after a call must
// be byte for byte the same when the call is refused.
class EvalMapTest : public StateTestContext {
 protected:
  // Flattens part of the evaluator state into one vector that can be compared in one step: the
  // grid counts and some grid values, then order and domain fields of three maps. A field takes
  // part in the refusal check only if it is listed here, so a new test target needs its map record
  // added.
  std::vector<uint8_t> eval_bytes() {
    std::vector<uint8_t> out = state_bytes(ctx->Eval.MapGrid1un, ctx->Eval.MapGrid1u1, ctx->Eval.MapGrid2un,
                                           ctx->Eval.MapGrid2vn, ctx->Eval.MapGrid2du);
    for (GLenum t : {GL_MAP1_VERTEX_3, GL_MAP1_COLOR_4}) {
      const gl_1d_map *m = _vorn_get_map1_record(ctx, t);
      auto b = state_bytes(m->Order, m->u1, m->u2);
      out.insert(out.end(), b.begin(), b.end());
    }
    const gl_2d_map *m = _vorn_get_map2_record(ctx, GL_MAP2_VERTEX_3);
    auto b = state_bytes(m->Uorder, m->Vorder, m->u1, m->v2);
    out.insert(out.end(), b.begin(), b.end());
    return out;
  }
};

// 3600 zero floats, enough for a packed 30 by 30 surface of four components, so the size of the
// array is not what makes a row below fail.
const GLfloat pts[30 * 4 * 30] = {};

TEST_F(EvalMapTest, RefusedCallsNameTheirArgumentAndChangeNothing) {
  // Rows break one argument and keep the rest valid, so the message proves which check fired. Two
  // rows pass a bad order together with null points; they fix the order of the checks, since the
  // order must be reported first. The smallest int is written as -2147483647 - 1 because
  // 2147483648 does not fit an int literal.
  const std::vector<state_refusal> rows = {
      {GL_INVALID_VALUE, "glMap1(u1,u2)", [] { _vorn_Map1f(GL_MAP1_VERTEX_3, 1, 1, 3, 2, pts); }},
      {GL_INVALID_VALUE, "glMap1(order)", [] { _vorn_Map1f(GL_MAP1_VERTEX_3, 0, 1, 3, 31, pts); }},
      {GL_INVALID_VALUE, "glMap1(order)", [] { _vorn_Map1f(GL_MAP1_VERTEX_3, 0, 1, 3, 0, pts); }},
      {GL_INVALID_VALUE, "glMap1(order)", [] { _vorn_Map1d(GL_MAP1_VERTEX_3, 0, 1, 3, -2147483647 - 1, nullptr); }},
      {GL_INVALID_VALUE, "glMap1(points)", [] { _vorn_Map1f(GL_MAP1_VERTEX_3, 0, 1, 3, 2, nullptr); }},
      {GL_INVALID_ENUM, "glMap1(target)", [] { _vorn_Map1f(GL_TEXTURE_2D, 0, 1, 3, 2, pts); }},
      {GL_INVALID_ENUM, "glMap1(target)", [] { _vorn_Map1f(GL_MAP1_VERTEX_ATTRIB3_4_NV, 0, 1, 4, 2, pts); }},
      {GL_INVALID_VALUE, "glMap1(stride)", [] { _vorn_Map1f(GL_MAP1_COLOR_4, 0, 1, 3, 2, pts); }},
      {GL_INVALID_VALUE, "glMap1(stride)", [] { _vorn_Map1f(GL_MAP1_COLOR_4, 0, 1, -2147483647 - 1, 2, pts); }},
      {GL_INVALID_VALUE, "glMap2(u1,u2)", [] { _vorn_Map2f(GL_MAP2_VERTEX_3, 0.5f, 0.5f, 3, 2, 0, 1, 6, 2, pts); }},
      {GL_INVALID_VALUE, "glMap2(v1,v2)", [] { _vorn_Map2f(GL_MAP2_VERTEX_3, 0, 1, 3, 2, 2, 2, 6, 2, pts); }},
      {GL_INVALID_VALUE, "glMap2(uorder)", [] { _vorn_Map2f(GL_MAP2_VERTEX_3, 0, 1, 3, 31, 0, 1, 6, 2, pts); }},
      {GL_INVALID_VALUE, "glMap2(vorder)", [] { _vorn_Map2d(GL_MAP2_VERTEX_3, 0, 1, 3, 2, 0, 1, 6, 0, nullptr); }},
      {GL_INVALID_ENUM, "glMap2(target)", [] { _vorn_Map2f(GL_TEXTURE_2D, 0, 1, 3, 2, 0, 1, 6, 2, pts); }},
      {GL_INVALID_VALUE, "glMap2(ustride)", [] { _vorn_Map2f(GL_MAP2_VERTEX_3, 0, 1, 2, 2, 0, 1, 6, 2, pts); }},
      {GL_INVALID_VALUE, "glMap2(vstride)", [] { _vorn_Map2f(GL_MAP2_VERTEX_3, 0, 1, 3, 2, 0, 1, 2, 2, pts); }},
      {GL_INVALID_VALUE, "glMapGrid1f", [] { _vorn_MapGrid1f(0, 0, 1); }},
      {GL_INVALID_VALUE, "glMapGrid1f", [] { _vorn_MapGrid1d(-2147483647 - 1, 0, 1); }},
      {GL_INVALID_VALUE, "glMapGrid2f(un)", [] { _vorn_MapGrid2f(0, 0, 1, 4, 0, 1); }},
      {GL_INVALID_VALUE, "glMapGrid2f(vn)", [] { _vorn_MapGrid2f(4, 0, 1, 0, 0, 1); }},
      {GL_INVALID_ENUM, "glGetMapiv(target)",
       [] {
         GLint v[4];
         _vorn_GetMapiv(GL_TEXTURE_2D, GL_ORDER, v);
       }},
      {GL_INVALID_ENUM, "glGetMapfv(target)",
       [] {
         GLfloat v[4];
         _vorn_GetMapfv(0, GL_COEFF, v);
       }},
      {GL_INVALID_ENUM, "glGetMapdv(target)",
       [] {
         GLdouble v[4];
         // The largest GLenum and the 0 used above lie on both sides of the valid targets, so a
         // lookup that subtracts a base value must still reject them.
         _vorn_GetMapdv(0xFFFFFFFFu, GL_DOMAIN, v);
       }},
      {GL_INVALID_ENUM, "glGetMapiv(query)",
       [] {
         GLint v[4];
         // The target is valid here, so the refusal has to come from the query check.
         _vorn_GetMapiv(GL_MAP1_VERTEX_3, GL_TEXTURE_2D, v);
       }},
      {GL_INVALID_ENUM, "glGetMapfv(query)",
       [] {
         GLfloat v[4];
         _vorn_GetMapfv(GL_MAP2_INDEX, 0, v);
       }},
      {GL_INVALID_ENUM, "glGetMapdv(query)",
       [] {
         GLdouble v[4];
         // GL_COEFF, GL_ORDER and GL_DOMAIN are consecutive values; GL_ORDER + 5 lies past the
         // last of them.
         _vorn_GetMapdv(GL_MAP2_INDEX, GL_ORDER + 5, v);
       }},
  };
  for (const state_refusal &r : rows)
    expect_refused_call([this] { return eval_bytes(); }, r.error, r.message, r.call);

  // The arguments below are valid, so the active unit is the sole reason for refusal. Both map
  // functions must give the same text.
  ctx->Texture.CurrentUnit = 1;
  expect_refused_call([this] { return eval_bytes(); }, GL_INVALID_OPERATION, "glMap2(ACTIVE_TEXTURE != 0)",
                      [] { _vorn_Map1f(GL_MAP1_VERTEX_3, 0, 1, 3, 2, pts); });
  expect_refused_call([this] { return eval_bytes(); }, GL_INVALID_OPERATION, "glMap2(ACTIVE_TEXTURE != 0)",
                      [] { _vorn_Map2f(GL_MAP2_VERTEX_3, 0, 1, 3, 2, 0, 1, 6, 2, pts); });
  // Back to unit 0, so that the open primitive is the only thing wrong with the next call.
  ctx->Texture.CurrentUnit = 0;
  begin_primitive();
  expect_refused_call([this] { return eval_bytes(); }, GL_INVALID_OPERATION, "Inside glBegin/glEnd",
                      [] { _vorn_MapGrid1f(4, 0, 1); });
  end_primitive();
}

TEST_F(EvalMapTest, DefaultsAndStoredMapsReadBack) {
  GLint coeff[4] = {};
  _vorn_GetMapiv(GL_MAP1_COLOR_4, GL_COEFF, coeff);
  EXPECT_EQ(std::vector<GLint>(coeff, coeff + 4), (std::vector<GLint>{1, 1, 1, 1}));
  GLfloat order[2] = {};
  _vorn_GetMapfv(GL_MAP2_VERTEX_3, GL_ORDER, order);
  EXPECT_EQ(order[0], 1.0f);
  EXPECT_EQ(order[1], 1.0f);
  GLfloat normal[3] = {};
  _vorn_GetMapfv(GL_MAP2_NORMAL, GL_COEFF, normal);
  EXPECT_EQ(normal[2], 1.0f);

  const GLfloat p[6] = {1, 2, 3, 4, 5, 6};
  _vorn_Map1f(GL_MAP1_VERTEX_3, -0.5f, 2.5f, 3, 2, p);
  EXPECT_EQ(ctx->NewState & 0x80u, 0x80u);
  GLint domain[2] = {};
  _vorn_GetMapiv(GL_MAP1_VERTEX_3, GL_DOMAIN, domain);
  // Integer queries round to nearest with halves going away from zero: -0.5 reads as -1 and 2.5 as
  // 3, where truncation would give 0 and 2.
  EXPECT_EQ(domain[0], -1);
  EXPECT_EQ(domain[1], 3);
  GLdouble d[6] = {};
  _vorn_GetMapdv(GL_MAP1_VERTEX_3, GL_COEFF, d);
  EXPECT_EQ(d[5], 6.0);
  // A map record keeps the inverse of its domain length: 1 / (2.5 - -0.5) = 1/3.
  EXPECT_EQ(_vorn_get_map1_record(ctx, GL_MAP1_VERTEX_3)->du, 1.0f / 3.0f);
  // Order 30 is the largest accepted.
  expect_error(GL_NO_ERROR, "", [] { _vorn_Map1f(GL_MAP1_VERTEX_4, 0, 1, 4, 30, pts); });

  // A 3 x 2 surface with strides (3, 9) is stored u-major, packed.
  GLdouble grid[3 * 9];
  // Each value equals its own offset, so a coefficient read back tells which source element it
  // came from.
  for (int i = 0; i < 27; i++)
    grid[i] = i;
  _vorn_Map2d(GL_MAP2_VERTEX_3, 0, 1, 9, 3, 0, 2, 3, 2, grid);
  GLfloat c[18];
  _vorn_GetMapfv(GL_MAP2_VERTEX_3, GL_COEFF, c);
  // Point u = 2, v = 1, component 1: packed index (2 * 2 + 1) * 3 + 1 = 16, taken from source
  // offset 18 + 3 + 1 = 22.
  EXPECT_EQ(c[(2 * 2 + 1) * 3 + 1], static_cast<GLfloat>(2 * 9 + 1 * 3 + 1));
  GLint o[2];
  _vorn_GetMapiv(GL_MAP2_VERTEX_3, GL_ORDER, o);
  EXPECT_EQ(o[0], 3);
  EXPECT_EQ(o[1], 2);
  EXPECT_EQ(_vorn_get_map2_record(ctx, GL_MAP2_VERTEX_3)->dv, 0.5f);

  _vorn_MapGrid1f(4, 0, 2);
  // Grids keep the step itself, not an inverse: (2 - 0) / 4 = 0.5. Below, u gives 1 / 2 and v
  // gives (1 - -1) / 8 = 0.25.
  EXPECT_EQ(ctx->Eval.MapGrid1du, 0.5f);
  _vorn_MapGrid2d(2, 0, 1, 8, -1, 1);
  EXPECT_EQ(ctx->Eval.MapGrid2du, 0.5f);
  EXPECT_EQ(ctx->Eval.MapGrid2dv, 0.25f);
}

}  // namespace
