// What the hardware would refuse, overrun or leave undefined is a batch
// problem of the simulated device: a draw's batch, as the driver made it,
// with one field changed on its way to the device (at the dword and bits
// the hardware's layouts give), is run with that field, and the problem
// names it. Each case's draw unchanged draws without a problem.
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>

#include "e2e/hardware_fixture.h"
#include "e2e/submitted_batch.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

constexpr int kSize = kModelWindowSize;

enum Families : unsigned { k965 = 1, kG4x = 2, kIronlake = 4, kSandybridge = 8, kGen45 = 7, kAll = 15 };

unsigned family_of(const Chip &chip) {
  if (is_gen6(chip))
    return kSandybridge;
  return chip.id == 0x2982 ? k965 : chip.id == 0x2a42 ? kG4x : kIronlake;
}

struct Refusal {
  const char *name;
  unsigned families;  // the chips whose state it changes
  std::function<void()> draw;
  std::function<bool(const Batch &)> change;
  const char *problem;
};

// A smooth triangle over most of the window.
void triangle() {
  glBegin(GL_TRIANGLES);
  glColor3f(1, 0, 0);
  glVertex2f(1, 1);
  glColor3f(0, 1, 0);
  glVertex2f(31, 1);
  glColor3f(0, 0, 1);
  glVertex2f(1, 31);
  glEnd();
}

// The triangle through a program of four varyings: a VUE of more than one
// URB row on every chip.
void varying_triangle() {
  const GLuint program = link_glsl(
      "void main() {\n"
      "  gl_Position = ftransform();\n"
      "  gl_TexCoord[0] = gl_Vertex / 32.0;\n"
      "  gl_TexCoord[1] = gl_Vertex / 64.0;\n"
      "  gl_TexCoord[2] = gl_Vertex / 96.0;\n"
      "  gl_TexCoord[3] = gl_Vertex / 128.0;\n"
      "}\n",
      "void main() { gl_FragColor = gl_TexCoord[0] + gl_TexCoord[1] + gl_TexCoord[2] * gl_TexCoord[3]; }\n");
  glUseProgram(program);
  triangle();
  glUseProgram(0);
  glDeleteProgram(program);
}

void blended_triangle() {
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  triangle();
  glDisable(GL_BLEND);
}

void depth_tested_triangle() {
  glEnable(GL_DEPTH_TEST);
  triangle();
  glDisable(GL_DEPTH_TEST);
}

// Alpha-tested, and marking the stencil where it passes.
void alpha_tested_stencil_triangle() {
  glEnable(GL_ALPHA_TEST);
  glAlphaFunc(GL_GREATER, 0.5f);
  glEnable(GL_STENCIL_TEST);
  glStencilFunc(GL_ALWAYS, 1, 0xff);
  glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  triangle();
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_ALPHA_TEST);
}

void lit_triangle() {
  glEnable(GL_LIGHTING);
  glEnable(GL_LIGHT0);
  glNormal3f(0, 0, 1);
  triangle();
  glDisable(GL_LIGHTING);
}

// The first vertex buffer's first position, as the driver uploaded it.
bool first_position_not_a_number(const Batch &b) {
  const uint32_t *vb = b.command(0x7808);
  uint32_t *v = vb ? b.memory(vb[2], 4) : nullptr;
  if (!v)
    return false;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::memcpy(&v[0], &nan, 4);
  return true;
}

void textured_triangle();
void cube_mapped_triangle();
void stippled_line();
void clipped_triangle();
void quad();

const Refusal kRefusals[] = {
    // Generations 4 and 5: VS_STATE dword 4 holds the URB entry
    // allocation size (bits 19-23, rows less one), the entry count (11-17)
    // and the threads less one (25-30); dword 0 bits 1-3 the registers in
    // sixteens, less one.
    {"a VS URB entry of one row", kGen45, varying_triangle,
     [](const Batch &b) { return set(b.unit(1, 7), 4, 19, 23, 0); }, "VS thread: a URB write to slots"},
    {"no VS URB entries", kGen45, triangle, [](const Batch &b) { return set(b.unit(1, 7), 4, 11, 17, 0); },
     "VS_STATE: no URB entries"},
    {"VS URB entries past their fence", kGen45, triangle,
     [](const Batch &b) { return set(b.unit(1, 7), 4, 11, 17, 127); }, "past its fences"},
    // URB_FENCE dword 2 bits 20-30: the constant region's end.
    {"a fence past the URB", kGen45, triangle, [](const Batch &b) { return set(b.command(0x6000), 2, 20, 30, 2047); },
     "past the chip's"},
    // CS_URB_STATE dword 1 bits 0-2: the constant entries.
    {"constants without constant entries", kGen45, triangle,
     [](const Batch &b) { return set(b.command(0x6001), 1, 0, 2, 0); }, "without constant URB entries"},
    // Bits 4-8: a constant entry's rows less one.
    {"constants past a constant entry", kGen45, lit_triangle,
     [](const Batch &b) {
       const uint32_t *constants = b.command(0x6002);
       return constants && (constants[1] & 0x3f) > 0 && set(b.command(0x6001), 1, 4, 8, 0);
     },
     "rows in 1-row constant entries"},
    // WM_STATE dword 5 bits 25-31: threads less one.
    {"more WM threads than the chip has", kGen45, triangle,
     [](const Batch &b) { return set(b.unit(5, 11), 5, 25, 31, 127); }, "WM_STATE: 128 threads"},
    {"a WM thread of 16 registers", kGen45, varying_triangle,
     [](const Batch &b) { return set(b.unit(5, 11), 0, 1, 3, 0); }, "the thread's 16 registers"},
    // WM_STATE dword 3 bits 0-3: where constants and set-up start.
    {"WM constants over the payload", kGen45, triangle, [](const Batch &b) { return set(b.unit(5, 11), 3, 0, 3, 0); },
     "inside the windower's 2-register payload"},
    // WM_STATE dword 5 bit 22: the kernel kills; with the depth test and
    // writes on, the windower then hands it the source depth, which the
    // kernel's constants overlap.
    {"a kill the kernel does not make", kGen45, depth_tested_triangle,
     [](const Batch &b) { return set(b.unit(5, 11), 5, 22, 22, 1); }, "inside the windower's 4-register payload"},
    // CC_STATE dword 0 bit 18: stencil writes. A killing kernel that
    // writes stencil is handed the buffer's stencil to return; without the
    // writes it is not, and the kernel's writes are a register too long.
    {"a stencil write the kernel was built for, turned off", kGen45, alpha_tested_stencil_triangle,
     [](const Batch &b) { return set(b.unit(6, 8), 0, 18, 18, 0); }, "where the payload's state asks for"},
    // CC_STATE dword 6: blend function (29-31), source factor (24-28).
    {"a reserved blend factor", kGen45, blended_triangle,
     [](const Batch &b) { return set(b.unit(6, 8), 6, 24, 28, 0x16); }, "blend factor 0x16 is reserved"},
    {"a reserved blend function", kGen45, blended_triangle,
     [](const Batch &b) { return set(b.unit(6, 8), 6, 29, 31, 5); }, "blend function 5 is reserved"},
    // SF_STATE dword 7 bits 29-30: a strip triangle's provoking vertex.
    {"a provoking vertex past the triangle", kGen45, triangle,
     [](const Batch &b) { return set(b.unit(4, 8), 7, 29, 30, 3); }, "names no vertex"},
    {"a VS state outside the batch's objects", kGen45, triangle,
     [](const Batch &b) { return set(b.command(0x7800), 1, 5, 31, 0x7fffff0); }, "VS_STATE at 0xfffffe00 is outside"},
    {"an unclipped position that is not a number", kGen45, triangle,
     [](const Batch &b) { return set(b.command(0x7800), 3, 0, 0, 0) && first_position_not_a_number(b); },
     "an unclipped primitive reached set-up with a position that is not finite"},

    // SF_STATE dword 6 bits 13-16 and 9-12: the pixel origin's bias in
    // 1/16 pixels.
    {"a pixel origin bias of 0", kGen45, triangle, [](const Batch &b) { return set(b.unit(4, 8), 6, 13, 16, 0); },
     "SF_STATE: a pixel origin bias of (0, 8)/16"},
    // GS_STATE dword 4 bit 8: Ironlake's GS output goes on to rendering.
    {"a GS that renders nothing", kIronlake, quad, [](const Batch &b) { return set(b.unit(2, 7), 4, 8, 8, 0); },
     "a GS whose output is not rendered"},
    // CLIP_STATE dword 5 bit 24: user planes force the clip thread.
    {"user planes that may pass", kGen45, clipped_triangle,
     [](const Batch &b) { return set(b.unit(3, 11), 5, 24, 24, 0); }, "user planes that may pass unclipped"},
    // SAMPLER_STATE dword 0 bit 28: the LOD clamped before the mip filter.
    {"the LOD clamped after the mip filter", kGen45, textured_triangle,
     [](const Batch &b) { return set(b.wm_sampler(false), 0, 28, 28, 0); }, "LOD clamping after the mip filter"},
    {"the LOD clamped after the mip filter", kSandybridge, textured_triangle,
     [](const Batch &b) { return set(b.wm_sampler(true), 0, 28, 28, 0); }, "LOD clamping after the mip filter"},
    // SURFACE_STATE dword 0 bits 0-5: the cube's faces.
    {"a cube with a face disabled", kGen45, cube_mapped_triangle,
     [](const Batch &b) { return set(b.wm_surface(false, 3), 0, 0, 5, 0x1f); }, "a cube with face enables 0x1f"},
    {"a cube with a face disabled", kSandybridge, cube_mapped_triangle,
     [](const Batch &b) { return set(b.wm_surface(true, 3), 0, 0, 5, 0x1f); }, "a cube with face enables 0x1f"},
    // 3DSTATE_LINE_STIPPLE dword 2 bits 16-31: the repeat count's inverse.
    {"a line stipple's inverse repeat count of 0", kAll, stippled_line,
     [](const Batch &b) { return set(b.command(0x7908), 2, 16, 31, 0); }, "inverse repeat count 0 for a repeat"},

    // Generation 6: 3DSTATE_URB dword 1 bits 0-15, the VS entries.
    {"too few VS URB entries", kSandybridge, triangle,
     [](const Batch &b) { return set(b.command(0x7805), 1, 0, 15, 8); }, "3DSTATE_URB: 8 VS entries"},
    {"VS URB entries past the URB", kSandybridge, triangle,
     [](const Batch &b) { return set(b.command(0x7805), 1, 0, 15, 4092); }, "VS entries of"},
    // 3DSTATE_VS dword 5 bits 25-31: threads less one.
    {"more VS threads than the chip has", kSandybridge, triangle,
     [](const Batch &b) { return set(b.command(0x7810), 5, 25, 31, 127); }, "128 VS and"},
    // BLEND_STATE dword 0: colour blend function (11-13), source factor
    // (5-9), through 3DSTATE_CC_STATE_POINTERS dword 1.
    {"a reserved blend factor", kSandybridge, blended_triangle,
     [](const Batch &b) { return set(b.pointed(0x780e, 1, 2), 0, 5, 9, 0); }, "blend factor 0x00 is reserved"},
    {"a reserved blend function", kSandybridge, blended_triangle,
     [](const Batch &b) { return set(b.pointed(0x780e, 1, 2), 0, 11, 13, 7); }, "blend function 7 is reserved"},
    // 3DSTATE_CLIP dword 2 bits 4-5: a strip triangle's provoking vertex;
    // bit 31 clips.
    {"a provoking vertex past the triangle", kSandybridge, triangle,
     [](const Batch &b) { return set(b.command(0x7812), 2, 4, 5, 3); }, "names no vertex"},
    // 3DSTATE_SF dword 4 bits 29-30: the same select of the SF.
    {"an SF provoking vertex past the triangle", kSandybridge, triangle,
     [](const Batch &b) { return set(b.command(0x7813), 4, 29, 30, 3); }, "3DSTATE_SF: a provoking-vertex select"},
    {"an unclipped position that is not a number", kSandybridge, triangle,
     [](const Batch &b) { return set(b.command(0x7812), 2, 31, 31, 0) && first_position_not_a_number(b); },
     "an unclipped primitive reached set-up with a position that is not finite"},
};

class HardwareRefusals : public ModelChipTest {};

INSTANTIATE_TEST_SUITE_P(Chips, HardwareRefusals, testing::ValuesIn(kModelChips),
                         [](const auto &info) { return std::string(info.param.family); });

TEST_P(HardwareRefusals, EachIsABatchProblem) {
  for (const Refusal &r : kRefusals) {
    if (!(r.families & family_of(GetParam())))
      continue;
    SCOPED_TRACE(r.name);
    r.draw();
    glFinish();
    EXPECT_EQ(batch_problems::take(), "") << "unchanged";
    Change c{&r.change};
    vorn_i915sim_set_submit_hook(change_the_draw, &c);
    r.draw();
    glFinish();
    vorn_i915sim_set_submit_hook(nullptr, nullptr);
    EXPECT_TRUE(c.changed) << "the draw's batch lacks the field";
    const std::string problems = batch_problems::take();
    EXPECT_NE(problems.find(r.problem), std::string::npos) << problems;
    // A fresh context: the changed state stays in the driver's caches.
    WindowTest::TearDown();
    open_blue_window(GetParam().id);
  }
}

// What a unit reads that no command of the batch set: every batch starts
// with the 3D state undefined (the hardware holds what the last batch of
// any client left), so each case's draw re-emits it in a second batch, and
// its batch without the command is a problem.
struct Unset {
  const char *name;
  unsigned families;
  std::function<void()> draw;
  std::initializer_list<uint32_t> commands;  // opcodes the batch loses
  const char *problem;
};

void stippled_triangle() {
  GLubyte pattern[128];
  for (int i = 0; i < 128; i++)
    pattern[i] = i % 8 < 4 ? 0xaa : 0x55;
  glPolygonStipple(pattern);
  glEnable(GL_POLYGON_STIPPLE);
  triangle();
  glDisable(GL_POLYGON_STIPPLE);
}

void line(GLenum enable) {
  glEnable(enable);
  glLineStipple(2, 0x0f0f);
  glBegin(GL_LINES);
  glColor3f(1, 1, 0);
  glVertex2f(2, 5);
  glVertex2f(30, 20);
  glEnd();
  glDisable(enable);
}

void constant_blended_triangle() {
  glEnable(GL_BLEND);
  glBlendColor(0.25f, 0.5f, 0.75f, 1);
  glBlendFunc(GL_CONSTANT_COLOR, GL_ZERO);
  triangle();
  glDisable(GL_BLEND);
}

void offset_triangle() {
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(1, 4);
  depth_tested_triangle();
  glDisable(GL_POLYGON_OFFSET_FILL);
}

void textured_triangle() {
  // One yellow texel, sampled everywhere.
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  const GLubyte yellow[4] = {255, 255, 0, 255};
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, yellow);
  glEnable(GL_TEXTURE_2D);
  glBegin(GL_TRIANGLES);
  glTexCoord2f(0, 0);
  glVertex2f(1, 1);
  glTexCoord2f(1, 0);
  glVertex2f(31, 1);
  glTexCoord2f(0, 1);
  glVertex2f(1, 31);
  glEnd();
  glDisable(GL_TEXTURE_2D);
  glDeleteTextures(1, &tex);
}

void stippled_line() { line(GL_LINE_STIPPLE); }

// A cube map of one yellow texel a face, looked up towards +z.
void cube_mapped_triangle() {
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_CUBE_MAP, tex);
  const GLubyte yellow[4] = {255, 255, 0, 255};
  for (GLenum face = GL_TEXTURE_CUBE_MAP_POSITIVE_X; face <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z; face++)
    glTexImage2D(face, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, yellow);
  glEnable(GL_TEXTURE_CUBE_MAP);
  glTexCoord3f(0.1f, 0.2f, 1);
  triangle();
  glDisable(GL_TEXTURE_CUBE_MAP);
  glDeleteTextures(1, &tex);
}

// Cut by a user plane at x = 16.
void clipped_triangle() {
  const GLdouble plane[4] = {-1, 0, 0, 16};
  glClipPlane(GL_CLIP_PLANE0, plane);
  glEnable(GL_CLIP_PLANE0);
  triangle();
  glDisable(GL_CLIP_PLANE0);
}

// Two quads, which the GS of the 965 to Ironlake makes polygons (the
// driver draws a single quad as a polygon itself).
void quad() {
  glBegin(GL_QUADS);
  glColor3f(1, 0, 0);
  for (float y : {2.0f, 17.0f}) {
    glVertex2f(2, y);
    glVertex2f(30, y);
    glVertex2f(30, y + 13);
    glVertex2f(2, y + 13);
  }
  glEnd();
}

void indexed_triangle() {
  const GLfloat positions[] = {1, 1, 31, 1, 1, 31};
  const GLushort indices[] = {0, 1, 2};
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(2, GL_FLOAT, 0, positions);
  glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, indices);
  glDisableClientState(GL_VERTEX_ARRAY);
}

void scissored_triangle() {
  glEnable(GL_SCISSOR_TEST);
  glScissor(2, 2, 20, 20);
  triangle();
  glDisable(GL_SCISSOR_TEST);
}

const Unset kUnset[] = {
    {"no pipeline select", kAll, triangle, {0x6104, 0x6904}, "3DPRIMITIVE: no PIPELINE_SELECT in the batch"},
    {"no base addresses", kAll, triangle, {0x6101}, "3DPRIMITIVE: no STATE_BASE_ADDRESS"},
    {"no binding tables", kAll, triangle, {0x7801}, "no 3DSTATE_BINDING_TABLE_POINTERS"},
    {"no vertex elements", kAll, triangle, {0x7809}, "the vertex fetch: no 3DSTATE_VERTEX_ELEMENTS in the batch"},
    {"no vertex buffers", kAll, triangle, {0x7808}, "reads a buffer never set"},
    {"no index buffer", kAll, indexed_triangle, {0x780a}, "without a valid index buffer"},
    {"no drawing rectangle", kAll, triangle, {0x7900}, "without 3DSTATE_DRAWING_RECTANGLE"},
    {"no depth buffer", kAll, depth_tested_triangle, {0x7905}, "the depth and stencil tests: no 3DSTATE_DEPTH_BUFFER"},
    {"no polygon stipple pattern",
     kAll,
     stippled_triangle,
     {0x7907},
     "the polygon stipple: no 3DSTATE_POLY_STIPPLE_PATTERN in the batch"},
    {"no polygon stipple offset",
     kAll,
     stippled_triangle,
     {0x7906},
     "the polygon stipple: no 3DSTATE_POLY_STIPPLE_OFFSET in the batch"},
    {"no line stipple",
     kAll,
     [] { line(GL_LINE_STIPPLE); },
     {0x7908},
     "the line stipple: no 3DSTATE_LINE_STIPPLE in the batch"},
    // The 965 has no such command.
    {"no antialiased-line parameters",
     kG4x | kIronlake | kSandybridge,
     [] { line(GL_LINE_SMOOTH); },
     {0x790a},
     "an antialiased line: no 3DSTATE_AA_LINE_PARAMETERS in the batch"},
    // Generations 4 and 5.
    {"no unit pointers", kGen45, triangle, {0x7800}, "without 3DSTATE_PIPELINED_POINTERS"},
    {"no URB fence", kGen45, triangle, {0x6000}, "3DPRIMITIVE without URB_FENCE"},
    {"no constant URB entries", kGen45, lit_triangle, {0x6001}, "without constant URB entries"},
    {"no constant buffer", kGen45, lit_triangle, {0x6002}, "reads constants without a valid CONSTANT_BUFFER"},
    {"no blend constant",
     kGen45,
     constant_blended_triangle,
     {0x7901},
     "blending by the constant colour: no 3DSTATE_CONSTANT_COLOR in the batch"},
    {"no depth offset clamp",
     kGen45,
     offset_triangle,
     {0x7909},
     "the global depth offset: no 3DSTATE_GLOBAL_DEPTH_OFFSET_CLAMP in the batch"},
    // Generation 6.
    {"no unit command", kSandybridge, triangle, {0x7813}, "3DPRIMITIVE before the unit commands"},
    {"no URB split", kSandybridge, triangle, {0x7805}, "3DPRIMITIVE before the unit commands and 3DSTATE_URB"},
    {"no VS push constants", kSandybridge, triangle, {0x7815}, "no 3DSTATE_CONSTANT_VS in the batch"},
    {"no PS push constants", kSandybridge, triangle, {0x7817}, "no 3DSTATE_CONSTANT_PS in the batch"},
    {"no multisample state", kSandybridge, triangle, {0x790d}, "no 3DSTATE_MULTISAMPLE in the batch"},
    {"no sample mask", kSandybridge, triangle, {0x7818}, "no 3DSTATE_SAMPLE_MASK in the batch"},
    {"no viewports", kSandybridge, triangle, {0x780d}, "set-up: no 3DSTATE_VIEWPORT_STATE_POINTERS"},
    {"no colour-calculator pointers",
     kSandybridge,
     triangle,
     {0x780e},
     "without valid blend, depth-stencil and colour-calculator pointers"},
    {"no scissor pointer",
     kSandybridge,
     scissored_triangle,
     {0x780f},
     "scissor enabled without 3DSTATE_SCISSOR_STATE_POINTERS"},
    {"no sampler pointers",
     kSandybridge,
     textured_triangle,
     {0x7802},
     "a sampler message: no 3DSTATE_SAMPLER_STATE_POINTERS in the batch"},
};

TEST_P(HardwareRefusals, StateNoCommandOfTheBatchSetIsABatchProblem) {
  const unsigned family = family_of(GetParam());
  for (const Unset &u : kUnset) {
    if (!(u.families & family))
      continue;
    SCOPED_TRACE(u.name);
    // Drawn twice, each in its own batch: the second sets again what the
    // first did.
    for (int batch = 0; batch < 2; batch++) {
      u.draw();
      glFinish();
    }
    EXPECT_EQ(batch_problems::take(), "") << "unchanged";
    const auto strip = [&u](const Batch &b) { return b.strip(u.commands); };
    const std::function<bool(const Batch &)> change = strip;
    Change c{&change};
    vorn_i915sim_set_submit_hook(change_the_draw, &c);
    u.draw();
    glFinish();
    vorn_i915sim_set_submit_hook(nullptr, nullptr);
    EXPECT_TRUE(c.changed) << "the draw's batch lacks the command";
    const std::string problems = batch_problems::take();
    EXPECT_NE(problems.find(u.problem), std::string::npos) << problems;
    WindowTest::TearDown();
    open_blue_window(GetParam().id);
  }
}

}  // namespace
}  // namespace e2e
