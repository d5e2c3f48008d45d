// Matrix stacks and the transform entry points on a current context.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "main/matrix.h"
#include "main/matrix_math.h"
#include "main/state_test_context.h"

namespace {

using Mat = std::vector<float>;

// Copies the sixteen floats out of the record, so a snapshot taken before a call stays as it was
// while the call edits the matrix in place.
Mat values(const gl_matrix_record *r) { return Mat(r->m, r->m + 16); }
Mat identity() { return Mat(_vorn_identity_floats, _vorn_identity_floats + 16); }

::testing::AssertionResult near(const Mat &got, const Mat &want, float tol = 1e-6F) {
  // The allowed error is tol * (1 + |want|): an absolute bound near zero, a relative one for large
  // elements. With tol 1e-5 and want 99 the limit is 1e-3. Because the test is a negated <=, a NaN
  // in either matrix counts as a mismatch.
  for (int i = 0; i < 16; i++)
    if (!(std::fabs(got[i] - want[i]) <= tol * (1 + std::fabs(want[i]))))
      return ::testing::AssertionFailure() << "element " << i << ": " << got[i] << " vs " << want[i];
  return ::testing::AssertionSuccess();
}

// Computes a * b on column-major storage, where row r of column c sits at index 4 * c + r.
// Argument order matters: the entry points multiply the current top from the left, so expected
// values are written product(top, factor).
Mat product(const Mat &a, const Mat &b) {
  Mat d(16, 0.0F);
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 4; c++) {
      // Sums in double and rounds to float once, so the reference carries less rounding error than
      // a sum kept in float.
      double s = 0;
      for (int k = 0; k < 4; k++)
        s += double(a[4 * k + r]) * b[4 * c + k];
      d[4 * c + r] = float(s);
    }
  return d;
}

// The sixteen values are distinct, so a transposed or misplaced element shows up in a comparison.
// They are small integers that float and double both hold exactly, so the f and d entry points can
// share one expected matrix.
const float kSample[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17};
const double kSampleD[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17};

Mat sample() { return Mat(kSample, kSample + 16); }
// Swaps the two index parts; for example t[1] takes kSample[4], which is 5.
Mat sample_transposed() {
  Mat t(16);
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++)
      t[4 * i + j] = kSample[4 * j + i];
  return t;
}

class MatrixStack : public StateTestContext {
 protected:
  // Reads through CurrentStack on each call, so the result follows mode changes, pushes and pops.
  // A pointer kept across one of those may no longer be the top.
  gl_matrix_record *top() { return ctx->CurrentStack->Top; }
};

TEST_F(MatrixStack, InitialState) {
  struct Row {
    const char *name;
    gl_matrix_stack_record *stack;
    uint32_t max_depth, dirty;
  };
  std::vector<Row> rows = {{"modelview", &ctx->ModelView, 32, _NEW_MODELVIEW},
                           {"projection", &ctx->Projection, 32, _NEW_PROJECTION}};
  // Iterates by reference because the rows keep the addresses of the context's own stacks; the
  // address of a loop copy would dangle.
  for (auto &s : ctx->TextureMatrix)
    rows.push_back({"texture", &s, 10, _NEW_TEXTURE_MATRIX});
  for (auto &s : ctx->ProgramMatrix)
    rows.push_back({"program", &s, 4, _NEW_TRACK_MATRIX});
  // The rows were gathered from the context's arrays, so this count pins their lengths to 16
  // texture and 8 program stacks.
  EXPECT_EQ(rows.size(), 2u + 16u + 8u);
  for (const Row &r : rows) {
    EXPECT_EQ(r.stack->Depth, 0u) << r.name;
    EXPECT_EQ(r.stack->MaxDepth, r.max_depth) << r.name;
    EXPECT_EQ(r.stack->DirtyFlag, r.dirty) << r.name;
    ASSERT_EQ(r.stack->Top, &r.stack->Stack[0]) << r.name;
    // Levels that no push has reached are checked too: each one starts as identity and already
    // owns storage for its inverse.
    for (uint32_t i = 0; i < r.max_depth; i++) {
      EXPECT_EQ(values(&r.stack->Stack[i]), identity()) << r.name;
      // Stops the test here, since the next line reads sixteen floats through this pointer.
      ASSERT_NE(r.stack->Stack[i].inv, nullptr) << r.name;
      EXPECT_EQ(Mat(r.stack->Stack[i].inv, r.stack->Stack[i].inv + 16), identity()) << r.name;
    }
  }
  EXPECT_EQ(ctx->CurrentStack, &ctx->ModelView);
  EXPECT_EQ(ctx->Transform.MatrixMode, static_cast<GLenum>(GL_MODELVIEW));
  EXPECT_EQ(values(ctx->ModelProjectMatrix), identity());
  // The combined matrix has no inverse storage, which is why DerivedMatrices expects its inverse
  // bit to remain set after validation.
  EXPECT_EQ(ctx->ModelProjectMatrix->inv, nullptr);
  EXPECT_EQ(ctx->Transform.ClipPlanesEnabled, 0u);
  EXPECT_FALSE(ctx->Transform.Normalize || ctx->Transform.RescaleNormals || ctx->Transform.RasterPositionUnclipped ||
               ctx->Transform.DepthClamp);
}

// Each entry point's effect on the top matrix, its dirty bit and the flush
// of buffered vertices that comes before.
TEST_F(MatrixStack, EntryPointsChangeTheTopMatrix) {
  // Rotation by 90 degrees about z in column-major order: the sine is at index 1 and its negative
  // at index 4. The cosine comes out as a tiny nonzero number, which the tolerance of near()
  // absorbs.
  auto rot90z = identity();
  rot90z[0] = rot90z[5] = float(std::cos(90 * 0.017453292519943295));
  rot90z[1] = 1, rot90z[4] = -1;
  Mat scale = identity(), trans = identity();
  scale[0] = 2, scale[5] = 3, scale[10] = 4;
  trans[12] = 2, trans[13] = 3, trans[14] = 4;
  // Bounds are -1 to 1 in x and y, near 1, far 10. For ortho the depth scale is -2 / (10 - 1) =
  // -2/9 and the offset -(10 + 1) / 9 = -11/9. For frustum index 10 is -11/9, index 14 is -2 * 10
  // * 1 / 9 = -20/9, and the -1 at index 11 puts -z into w.
  Mat ortho(16, 0.0F), frustum(16, 0.0F);
  ortho[0] = 1, ortho[5] = 1, ortho[10] = -2.0F / 9, ortho[14] = -11.0F / 9, ortho[15] = 1;
  frustum[0] = 1, frustum[5] = 1, frustum[10] = -11.0F / 9, frustum[11] = -1, frustum[14] = -20.0F / 9;

  struct Case {
    const char *name;
    std::function<void()> call;
    Mat want;  // applied to kSample already loaded
  } cases[] = {
      {"glLoadIdentity", [] { _vorn_LoadIdentity(); }, identity()},
      {"glLoadMatrixf", [] { _vorn_LoadMatrixf(kSample); }, sample()},
      {"glLoadMatrixd", [] { _vorn_LoadMatrixd(kSampleD); }, sample()},
      {"glLoadTransposeMatrixf", [] { _vorn_LoadTransposeMatrixf(kSample); }, sample_transposed()},
      {"glLoadTransposeMatrixd", [] { _vorn_LoadTransposeMatrixd(kSampleD); }, sample_transposed()},
      {"glMultMatrixf", [] { _vorn_MultMatrixf(kSample); }, product(sample(), sample())},
      {"glMultMatrixd", [] { _vorn_MultMatrixd(kSampleD); }, product(sample(), sample())},
      {"glMultTransposeMatrixf", [] { _vorn_MultTransposeMatrixf(kSample); }, product(sample(), sample_transposed())},
      {"glMultTransposeMatrixd", [] { _vorn_MultTransposeMatrixd(kSampleD); }, product(sample(), sample_transposed())},
      {"glRotatef", [] { _vorn_Rotatef(90, 0, 0, 1); }, product(sample(), rot90z)},
      {"glRotated", [] { _vorn_Rotated(90, 0, 0, 1); }, product(sample(), rot90z)},
      {"glScalef", [] { _vorn_Scalef(2, 3, 4); }, product(sample(), scale)},
      {"glScaled", [] { _vorn_Scaled(2, 3, 4); }, product(sample(), scale)},
      {"glTranslatef", [] { _vorn_Translatef(2, 3, 4); }, product(sample(), trans)},
      {"glTranslated", [] { _vorn_Translated(2, 3, 4); }, product(sample(), trans)},
      {"glOrtho", [] { _vorn_Ortho(-1, 1, -1, 1, 1, 10); }, product(sample(), ortho)},
      {"glFrustum", [] { _vorn_Frustum(-1, 1, -1, 1, 1, 10); }, product(sample(), frustum)},
  };
  // Two stacks are tried so that a call tied to the modelview stack or to its dirty bit would fail
  // on the second pass.
  for (GLenum mode : {GL_MODELVIEW, GL_PROJECTION}) {
    _vorn_MatrixMode(mode);
    for (const Case &c : cases) {
      // Each case starts from the same top. The load itself flushes and sets a dirty bit, so the
      // counters are cleared after it, not before.
      _vorn_LoadMatrixf(kSample);
      ctx->NewState = 0;
      flushes = 0;
      expect_error(GL_NO_ERROR, c.name, c.call);
      EXPECT_TRUE(near(values(top()), c.want, 1e-5F)) << c.name;
      // Compares the whole word instead of masking it, so an extra dirty bit fails as well.
      EXPECT_EQ(ctx->NewState, mode == GL_MODELVIEW ? _NEW_MODELVIEW : _NEW_PROJECTION) << c.name;
      EXPECT_EQ(flushes, 1) << c.name;
    }
  }
}

// The flush has to come before the shortcut for a zero angle. The matrix must then be left bit for
// bit as it was, hence the exact comparison, and no dirty bit may be raised.
TEST_F(MatrixStack, RotateByZeroOnlyFlushes) {
  _vorn_LoadMatrixf(kSample);
  ctx->NewState = 0;
  flushes = 0;
  _vorn_Rotatef(0, 1, 0, 0);
  EXPECT_EQ(values(top()), sample());
  EXPECT_EQ(ctx->NewState, 0u);
  EXPECT_EQ(flushes, 1);
}

// A null pointer is dropped ahead of the other steps: no flush, no dirty bit, and no error even
// inside a primitive, where InsideBeginEndChangesNothing expects GL_INVALID_OPERATION for calls
// with a real matrix.
TEST_F(MatrixStack, NullMatrixPointersAreIgnored) {
  _vorn_LoadMatrixf(kSample);
  ctx->NewState = 0;
  flushes = 0;
  for (bool inside : {false, true}) {
    if (inside)
      begin_primitive();
    expect_error(GL_NO_ERROR, "", [] {
      _vorn_LoadMatrixf(nullptr);
      _vorn_LoadMatrixd(nullptr);
      _vorn_LoadTransposeMatrixf(nullptr);
      _vorn_LoadTransposeMatrixd(nullptr);
      _vorn_MultMatrixf(nullptr);
      _vorn_MultMatrixd(nullptr);
      _vorn_MultTransposeMatrixf(nullptr);
      _vorn_MultTransposeMatrixd(nullptr);
    });
    end_primitive();
  }
  // The counters were cleared once, before the loop, so these checks cover both passes.
  EXPECT_EQ(values(top()), sample());
  EXPECT_EQ(ctx->NewState, 0u);
  EXPECT_EQ(flushes, 0);
}

TEST_F(MatrixStack, InsideBeginEndChangesNothing) {
  // Includes a rotation by zero, which would change no matrix anyway: the primitive check must
  // come before that shortcut.
  const std::function<void()> calls[] = {
      [] { _vorn_MatrixMode(GL_PROJECTION); },
      [] { _vorn_PushMatrix(); },
      [] { _vorn_PopMatrix(); },
      [] { _vorn_LoadIdentity(); },
      [] { _vorn_LoadMatrixf(kSample); },
      [] { _vorn_LoadMatrixd(kSampleD); },
      [] { _vorn_LoadTransposeMatrixf(kSample); },
      [] { _vorn_MultMatrixf(kSample); },
      [] { _vorn_MultTransposeMatrixd(kSampleD); },
      [] { _vorn_Rotatef(30, 1, 0, 0); },
      [] { _vorn_Rotatef(0, 1, 0, 0); },
      [] { _vorn_Scalef(2, 2, 2); },
      [] { _vorn_Translated(1, 2, 3); },
      [] { _vorn_Ortho(-1, 1, -1, 1, 1, 10); },
      [] { _vorn_Frustum(-1, 1, -1, 1, 1, 10); },
  };
  // The push makes the later glPopMatrix legal by depth, so its error cannot be an underflow. The
  // translation makes the top differ from identity, so a load of the identity that slipped through
  // would be noticed.
  _vorn_Translatef(1, 0, 0);
  _vorn_PushMatrix();
  const Mat before = values(top());
  ctx->NewState = 0;
  flushes = 0;
  begin_primitive();
  for (const auto &call : calls)
    expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd", call);
  end_primitive();
  EXPECT_EQ(values(top()), before);
  EXPECT_EQ(ctx->ModelView.Depth, 1u);
  EXPECT_EQ(ctx->CurrentStack, &ctx->ModelView);
  EXPECT_EQ(ctx->NewState, 0u);
  EXPECT_EQ(flushes, 0);
}

TEST_F(MatrixStack, PushToTheLimitThenOverflow) {
  // glMatrixMode refuses GL_MATRIX3_ARB without an ARB program extension. Unit 5 has to be current
  // before GL_TEXTURE is selected, because the stack is picked at that moment.
  ctx->Extensions.ARB_vertex_program = 1;
  ctx->Texture.CurrentUnit = 5;
  struct Case {
    GLenum mode;
    // Level 0 is in use from the start, so a stack takes one push fewer than its MaxDepth: 31 of
    // 32, 9 of 10, 3 of 4.
    uint32_t pushes;
    const char *overflow;
    gl_matrix_stack_record *stack;
  } cases[] = {
      {GL_MODELVIEW, 31, "glPushMatrix(mode=GL_MODELVIEW)", &ctx->ModelView},
      {GL_PROJECTION, 31, "glPushMatrix(mode=GL_PROJECTION)", &ctx->Projection},
      {GL_TEXTURE, 9, "glPushMatrix(mode=GL_TEXTURE, unit=5)", &ctx->TextureMatrix[5]},
      {GL_MATRIX3_ARB, 3, "glPushMatrix(mode=GL_MATRIX3_ARB)", &ctx->ProgramMatrix[3]},
  };
  for (const Case &c : cases) {
    _vorn_MatrixMode(c.mode);
    ASSERT_EQ(ctx->CurrentStack, c.stack) << c.overflow;
    for (uint32_t i = 1; i <= c.pushes; i++) {
      _vorn_Translatef(1, 0, 0);  // each level differs from the one below
      // The translation has just flushed and set the dirty bit; clearing here leaves the effect of
      // the push alone to be measured.
      ctx->NewState = 0;
      flushes = 0;
      expect_error(GL_NO_ERROR, c.overflow, [] { _vorn_PushMatrix(); });
      EXPECT_EQ(c.stack->Depth, i);
      EXPECT_EQ(c.stack->Top, &c.stack->Stack[i]);
      EXPECT_EQ(ctx->NewState, c.stack->DirtyFlag);
      EXPECT_EQ(flushes, 0);  // the current matrix does not change
    }
    // The translation before push i makes x equal to i, and the push copies it. With 3 pushes,
    // levels 0 to 3 hold 1, 2, 3 and 3, so the top equals the push count, and the pop that returns
    // to level i - 1 finds i.
    const Mat at_top = values(top());
    EXPECT_FLOAT_EQ(at_top[12], float(c.pushes));
    ctx->NewState = 0;
    // The refused push must leave both the depth and the dirty bits alone.
    expect_error(GL_STACK_OVERFLOW, c.overflow, [] { _vorn_PushMatrix(); });
    EXPECT_EQ(c.stack->Depth, c.pushes);
    EXPECT_EQ(ctx->NewState, 0u);

    // Pop back down; each level keeps what it held.
    for (uint32_t i = c.pushes; i > 0; i--) {
      _vorn_PopMatrix();
      EXPECT_FLOAT_EQ(top()->m[12], float(i));
    }
    EXPECT_EQ(c.stack->Depth, 0u);
  }
}

TEST_F(MatrixStack, PopOnEmptyStackUnderflows) {
  expect_error(GL_STACK_UNDERFLOW, "glPopMatrix(mode=GL_MODELVIEW)", [] { _vorn_PopMatrix(); });
  ctx->Texture.CurrentUnit = 2;
  _vorn_MatrixMode(GL_TEXTURE);
  // Selecting the texture mode sets _NEW_TRANSFORM, so the bits are cleared before the refused pop
  // is judged.
  ctx->NewState = 0;
  expect_error(GL_STACK_UNDERFLOW, "glPopMatrix(mode=GL_TEXTURE, unit=2)", [] { _vorn_PopMatrix(); });
  EXPECT_EQ(ctx->NewState, 0u);
  EXPECT_EQ(ctx->TextureMatrix[2].Depth, 0u);
}

// A push copies the inverse, so the pushed matrix is up to date at once.
TEST_F(MatrixStack, PushCopiesInverseAndPopKeepsContents) {
  _vorn_Scalef(2, 4, 8);
  // Must run before the push: the copy is only up to date if the source was. Scale factors 2 and 4
  // give the inverse elements 0.5 and 0.25 checked below.
  _vorn_matrix_update_derived(top());
  _vorn_PushMatrix();
  EXPECT_FALSE(_vorn_matrix_needs_update(top()));
  EXPECT_FLOAT_EQ(top()->inv[0], 0.5F);
  EXPECT_FLOAT_EQ(top()->inv[5], 0.25F);
  // Multiplied onto a scale of 2, the step of 5 becomes x = 10 on level 1. The pop moves the top
  // back to level 0 without clearing level 1.
  _vorn_Translatef(5, 0, 0);
  _vorn_PopMatrix();
  EXPECT_FLOAT_EQ(top()->m[12], 0.0F);
  EXPECT_FLOAT_EQ(ctx->ModelView.Stack[1].m[12], 10.0F);  // popped level kept
}

TEST_F(MatrixStack, MatrixModeSelectsStacks) {
  // The unit is written straight into the context, so CurrentStack does not follow until the next
  // glMatrixMode(GL_TEXTURE).
  ctx->Texture.CurrentUnit = 3;
  _vorn_MatrixMode(GL_TEXTURE);
  EXPECT_EQ(ctx->CurrentStack, &ctx->TextureMatrix[3]);
  _vorn_Translatef(1, 2, 3);
  // The active unit changes: GL_TEXTURE again picks the new unit's stack.
  ctx->Texture.CurrentUnit = 6;
  ctx->NewState = 0;
  // The mode is the same as before, yet the call must not be skipped, because the stack behind
  // GL_TEXTURE depends on the active unit.
  _vorn_MatrixMode(GL_TEXTURE);
  EXPECT_EQ(ctx->NewState, _NEW_TRANSFORM);
  EXPECT_EQ(ctx->CurrentStack, &ctx->TextureMatrix[6]);
  // Acts on unit 6, so the translation stored for unit 3 has to survive.
  _vorn_LoadIdentity();
  EXPECT_FLOAT_EQ(ctx->TextureMatrix[3].Top->m[12], 1.0F);

  _vorn_MatrixMode(GL_MODELVIEW);
  ctx->NewState = 0;
  flushes = 0;
  // Repeating a mode whose stack cannot have changed is a no-op: no flush and no dirty bit.
  _vorn_MatrixMode(GL_MODELVIEW);
  EXPECT_EQ(ctx->NewState, 0u);
  EXPECT_EQ(flushes, 0);

  _vorn_MatrixMode(GL_PROJECTION);
  EXPECT_EQ(ctx->CurrentStack, &ctx->Projection);
  EXPECT_EQ(ctx->Transform.MatrixMode, static_cast<GLenum>(GL_PROJECTION));
}

// Either ARB program extension opens the ARB matrices, the NV matrices need the NV extension, and
// neither family opens the other.
TEST_F(MatrixStack, ProgramMatricesNeedTheirExtensions) {
  struct Case {
    const char *name;
    uint8_t gl_extension_flags::*flag;  // null: none enabled
    GLenum mode;
    int stack;  // -1: refused
    const char *message;
  } cases[] = {
      {"ARB without extension", nullptr, GL_MATRIX2_ARB, -1, "glMatrixMode(mode)"},
      {"NV without extension", nullptr, GL_MATRIX2_NV, -1, "glMatrixMode(mode)"},
      {"ARB vertex program", &gl_extension_flags::ARB_vertex_program, GL_MATRIX2_ARB, 2, ""},
      {"ARB fragment program", &gl_extension_flags::ARB_fragment_program, GL_MATRIX7_ARB, 7, ""},
      {"NV matrix with ARB only", &gl_extension_flags::ARB_vertex_program, GL_MATRIX1_NV, -1, "glMatrixMode(mode)"},
      {"NV vertex program", &gl_extension_flags::NV_vertex_program, GL_MATRIX1_NV, 1, ""},
      {"ARB matrix with NV only", &gl_extension_flags::NV_vertex_program, GL_MATRIX1_ARB, -1, "glMatrixMode(mode)"},
  };
  for (const Case &c : cases) {
    ctx->Extensions.ARB_vertex_program = 0;
    ctx->Extensions.ARB_fragment_program = 0;
    ctx->Extensions.NV_vertex_program = 0;
    if (c.flag)
      ctx->Extensions.*c.flag = 1;
    // Returns to a known stack, so each case is a real mode change and a refused one has a
    // definite state to be compared with.
    _vorn_MatrixMode(GL_MODELVIEW);
    ctx->NewState = 0;
    expect_error(c.stack < 0 ? GL_INVALID_ENUM : GL_NO_ERROR, c.message, [&] { _vorn_MatrixMode(c.mode); });
    EXPECT_EQ(ctx->NewState, _NEW_TRANSFORM) << c.name;  // set even when refused
    if (c.stack < 0) {
      EXPECT_EQ(ctx->CurrentStack, &ctx->ModelView) << c.name;
      EXPECT_EQ(ctx->Transform.MatrixMode, static_cast<GLenum>(GL_MODELVIEW)) << c.name;
    } else {
      EXPECT_EQ(ctx->CurrentStack, &ctx->ProgramMatrix[c.stack]) << c.name;
      EXPECT_EQ(ctx->Transform.MatrixMode, c.mode) << c.name;
    }
  }
}

TEST_F(MatrixStack, ProgramMatrixBeyondTheLimit) {
  ctx->Extensions.ARB_vertex_program = 1;
  // A limit of 4 allows matrices 0 to 3. Matrix 5 is a known mode past the limit, so its message
  // names it, unlike the plain "glMatrixMode(mode)" for modes that are not accepted at all.
  ctx->Const.MaxProgramMatrices = 4;
  expect_error(GL_INVALID_ENUM, "glMatrixMode(GL_MATRIX5_ARB)", [] { _vorn_MatrixMode(GL_MATRIX5_ARB); });
  EXPECT_EQ(ctx->CurrentStack, &ctx->ModelView);
  expect_error(GL_NO_ERROR, "", [] { _vorn_MatrixMode(GL_MATRIX3_ARB); });
}

TEST_F(MatrixStack, InvalidModes) {
  // The last value is one past GL_MATRIX7_ARB.
  for (GLenum mode : {GLenum(GL_TEXTURE_2D), GLenum(GL_COLOR), GLenum(0), GLenum(GL_MATRIX0_ARB + 8)}) {
    // Starts from projection, not the initial modelview, so a refusal that fell back to the
    // initial mode would be caught.
    _vorn_MatrixMode(GL_PROJECTION);
    expect_error(GL_INVALID_ENUM, "glMatrixMode(mode)", [mode] { _vorn_MatrixMode(mode); });
    EXPECT_EQ(ctx->CurrentStack, &ctx->Projection);
  }
}

// Texture units past the texture matrices have no stack to select.
TEST_F(MatrixStack, TextureModeOnUnitWithoutMatrix) {
  // InitialState counts 16 texture matrices, so units 0 to 15 have a stack and 20 does not.
  ctx->Texture.CurrentUnit = 20;
  expect_error(GL_INVALID_OPERATION, "glMatrixMode(invalid unit)", [] { _vorn_MatrixMode(GL_TEXTURE); });
  EXPECT_EQ(ctx->CurrentStack, &ctx->ModelView);
  EXPECT_EQ(ctx->Transform.MatrixMode, static_cast<GLenum>(GL_MODELVIEW));
}

TEST_F(MatrixStack, DegenerateOrthoAndFrustum) {
  // Both calls refuse equal left and right, bottom and top, or near and far; frustum also needs
  // near and far above zero. NaN is equal to nothing, so ortho lets it through, while frustum must
  // refuse it: a check of the form near <= 0 would miss it, !(near > 0) would not.
  struct Case {
    double l, r, b, t, n, f;
    bool ortho_ok, frustum_ok;
  } cases[] = {
      {-1, 1, -1, 1, 1, 10, true, true},   {-1, 1, -1, 1, 0, 10, true, false},   {1, 1, -1, 1, 1, 10, false, false},
      {-1, 1, 2, 2, 1, 10, false, false},  {-1, 1, -1, 1, 3, 3, false, false},   {-1, 1, -1, 1, -1, 10, true, false},
      {-1, 1, -1, 1, 1, -10, true, false}, {-1, 1, -1, 1, NAN, 10, true, false}, {-1, 1, -1, 1, 1, NAN, true, false},
  };
  for (const Case &c : cases) {
    for (bool ortho : {true, false}) {
      _vorn_LoadMatrixf(kSample);
      ctx->NewState = 0;
      flushes = 0;
      const bool ok = ortho ? c.ortho_ok : c.frustum_ok;
      expect_error(ok ? GL_NO_ERROR : GL_INVALID_VALUE, ortho ? "glOrtho" : "glFrustum", [&] {
        if (ortho)
          _vorn_Ortho(c.l, c.r, c.b, c.t, c.n, c.f);
        else
          _vorn_Frustum(c.l, c.r, c.b, c.t, c.n, c.f);
      });
      EXPECT_EQ(flushes, 1);  // the flush comes before validation
      if (!ok) {
        EXPECT_EQ(values(top()), sample());
        EXPECT_EQ(ctx->NewState, 0u);
      }
    }
  }
}

// Validation: classification and inverses of the modelview and projection
// tops, clip-space planes of enabled planes and the combined matrix.
TEST_F(MatrixStack, DerivedMatrices) {
  _vorn_MatrixMode(GL_PROJECTION);
  _vorn_Frustum(-1, 1, -1, 1, 1, 10);
  _vorn_MatrixMode(GL_MODELVIEW);
  _vorn_Translatef(0, 0, -5);
  _vorn_Rotatef(30, 0, 1, 0);

  // old1 is a marker for plane 1, which stays disabled; it shows whether validation writes planes
  // it should skip.
  const float plane0[4] = {1, 2, 3, 4}, plane1[4] = {5, 6, 7, 8}, old1[4] = {9, 9, 9, 9};
  memcpy(ctx->Transform.EyeUserPlane[0], plane0, sizeof plane0);
  memcpy(ctx->Transform.EyeUserPlane[1], plane1, sizeof plane1);
  memcpy(ctx->Transform._ClipUserPlane[1], old1, sizeof old1);
  ctx->Transform.ClipPlanesEnabled = 0x1;

  EXPECT_EQ(ctx->NewState & (_NEW_MODELVIEW | _NEW_PROJECTION), _NEW_MODELVIEW | _NEW_PROJECTION);
  _vorn_update_derived_matrices(ctx, ctx->NewState);
  EXPECT_EQ(ctx->Projection.Top->type, MATRIX_PERSPECTIVE);
  // A translation with a rotation is still a rigid 3D transform. Multiplied by a perspective
  // matrix it fits no special class, so the combined matrix is general.
  EXPECT_EQ(ctx->ModelView.Top->type, MATRIX_3D);
  EXPECT_FALSE(_vorn_matrix_needs_update(ctx->Projection.Top));
  EXPECT_FALSE(_vorn_matrix_needs_update(ctx->ModelView.Top));
  // Classified; without storage its inverse stays due.
  EXPECT_EQ(ctx->ModelProjectMatrix->type, MATRIX_GENERAL);
  EXPECT_EQ(ctx->ModelProjectMatrix->flags & MATRIX_DIRTY_BITS, MATRIX_BIT_INVERSE_DIRTY);

  EXPECT_TRUE(
      near(values(ctx->ModelProjectMatrix), product(values(ctx->Projection.Top), values(ctx->ModelView.Top)), 1e-5F));

  float want0[4];
  // Needs the projection inverse that the update above computed, so it cannot move ahead of that
  // call.
  _vorn_transform_vector4(want0, plane0, ctx->Projection.Top->inv);
  for (int i = 0; i < 4; i++) {
    EXPECT_FLOAT_EQ(ctx->Transform._ClipUserPlane[0][i], want0[i]);
    EXPECT_EQ(ctx->Transform._ClipUserPlane[1][i], old1[i]);  // disabled: untouched
  }
  // Clip-space planes follow the projection only.
  memset(ctx->Transform._ClipUserPlane[0], 0, sizeof want0);
  // Plane 0 was zeroed just before. Recomputing it would put 1 back into its first component
  // (plane x of 1, inverse x scale of 1), so a zero shows that the modelview bit alone does not
  // trigger it.
  _vorn_update_derived_matrices(ctx, _NEW_MODELVIEW);
  EXPECT_EQ(ctx->Transform._ClipUserPlane[0][0], 0.0F);
}

}  // namespace
