// Texture-unit, fog, point, line, clip-plane and texgen state through the
// platform loader on each chip family: the driver's limits decide which
// units exist, values read back through glGet, refusals keep the state.
#include <string>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "vorn_dri/dri_interface.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

// Checks fixed-function state limits and readback on a fresh 8x8 double-buffered window for each
// chip in kChips. The tests set state through GL, then read it back through the two getters or a
// dedicated glGet call. Refused calls are followed by glGetError, which also clears the error so
// that the next check starts from none.
class TextureUnitState : public WindowTest, public testing::WithParamInterface<Chip> {
 protected:
  void SetUp() override { open_window(GetParam().id, {{kDoubleBuffer, 1}, {kRedSize, 8}, {kDepthSize, 24}}, 8, 8); }
  GLint get_int(GLenum pname) {
    GLint v = -1;
    glGetIntegerv(pname, &v);
    return v;
  }
  GLfloat get_float(GLenum pname) {
    // glGetFloatv writes as many values as the state has, up to four for a vector such as a
    // colour; only the first is returned.
    GLfloat v[4] = {-1, -1, -1, -1};
    glGetFloatv(pname, v);
    return v[0];
  }
};

INSTANTIATE_TEST_SUITE_P(Generations, TextureUnitState, testing::ValuesIn(kChips),
                         [](const auto &info) { return std::string(info.param.family); });

TEST_P(TextureUnitState, TheDriversSixteenUnitsAndEightCoordinateUnitsExist) {
  glActiveTexture(GL_TEXTURE0 + 15);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  glActiveTexture(GL_TEXTURE0 + 16);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(get_int(GL_ACTIVE_TEXTURE), GLint(GL_TEXTURE0 + 15));

  glClientActiveTexture(GL_TEXTURE0 + 7);
  glClientActiveTexture(GL_TEXTURE0 + 8);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(get_int(GL_CLIENT_ACTIVE_TEXTURE), GLint(GL_TEXTURE0 + 7));

  // Unit 15 has no texture coordinates to generate.
  glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION));
  // Unit 3 is below the eight coordinate units, so texgen calls are accepted again.
  glActiveTexture(GL_TEXTURE3);
  glMatrixMode(GL_MODELVIEW);
  glTranslatef(0, 0, -5);
  const GLfloat plane[4] = {0, 0, 1, 0};
  // An eye plane is multiplied by the inverse modelview when set: undoing the -5 translation turns
  // (0, 0, 1, 0) into (0, 0, 1, 5).
  glTexGenfv(GL_S, GL_EYE_PLANE, plane);
  GLfloat eye[4] = {};
  glGetTexGenfv(GL_S, GL_EYE_PLANE, eye);
  EXPECT_EQ(std::vector<GLfloat>(eye, eye + 4), (std::vector<GLfloat>{0, 0, 1, 5}));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_P(TextureUnitState, FogPointLineAndClipStateReadBack) {
  // The point-size limit follows the driver's range.
  EXPECT_EQ(get_float(GL_POINT_SIZE_MAX), 255.0f);
  glPointSize(0.0f);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
  glPointSize(7.0f);
  EXPECT_EQ(get_float(GL_POINT_SIZE), 7.0f);

  glFogf(GL_FOG_DENSITY, -1.0f);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
  glFogi(GL_FOG_MODE, GL_LINEAR);
  glFogf(GL_FOG_END, 50.0f);
  EXPECT_EQ(get_int(GL_FOG_MODE), GL_LINEAR);
  EXPECT_EQ(get_float(GL_FOG_END), 50.0f);
  // Still the initial density, since the negative one was refused.
  EXPECT_EQ(get_float(GL_FOG_DENSITY), 1.0f);

  glLineWidth(-1.0f);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
  glLineWidth(2.0f);
  glLineStipple(1000, 0x1234);
  EXPECT_EQ(get_float(GL_LINE_WIDTH), 2.0f);
  // The repeat factor is clamped to 1-256 without an error, so 1000 reads back as 256.
  EXPECT_EQ(get_int(GL_LINE_STIPPLE_REPEAT), 256);
  EXPECT_EQ(get_int(GL_LINE_STIPPLE_PATTERN), 0x1234);

  glMatrixMode(GL_MODELVIEW);
  glTranslatef(3, 0, 0);
  const GLdouble eq[4] = {1, 0, 0, 2};
  glClipPlane(GL_CLIP_PLANE0 + 6, eq);
  EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
  glClipPlane(GL_CLIP_PLANE2, eq);
  GLdouble back[4] = {};
  glGetClipPlane(GL_CLIP_PLANE2, back);
  // Stored in eye space through the inverse modelview: the last term is 2 - 1 * 3 = -1.
  EXPECT_EQ(std::vector<GLdouble>(back, back + 4), (std::vector<GLdouble>{1, 0, 0, -1}));
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
}  // namespace e2e
