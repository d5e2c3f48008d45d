// A backend context that draws a triangle through the draw entry and keeps
// the commands it wrote, for the tests of the unit states.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "brw_fixture.h"
#include "dri/intel/intel_decode.h"
#include "dri/intel/intel_reg.h"
#include "program/arbprogparse.h"
#include "program/program.h"
#include "vbo/vbo.h"

namespace brw_test {

class UnitStateDraw : public BrwTest {
 protected:
  void SetUp() override {
    BrwTest::SetUp();
    ctx = &brw->intel.ctx;
    position.Size = 3;
    position.Type = GL_FLOAT;
    position.Format = GL_RGBA;
    position.Stride = 12;
    position.Ptr = reinterpret_cast<const GLubyte *>(positions);
    position.enabled = 1;
    constant.Size = 4;
    constant.Type = GL_FLOAT;
    constant.Ptr = reinterpret_cast<const GLubyte *>(constant_value);
    for (auto &p : inputs)
      p = &constant;
    edge_flag = constant;  // set, as GL starts it
    edge_flag.Ptr = reinterpret_cast<const GLubyte *>(edge_flag_value);
    inputs[VERT_ATTRIB_EDGEFLAG] = &edge_flag;
    inputs[0] = &position;
    saved_fb = ctx->DrawBuffer;
    fb.Width = 300;
    fb.Height = 200;
    ctx->DrawBounds = {0, 300, 0, 200};
    fb.DepthMaxFloat = 65535.0f;
    fb.DrawBufferCount = 1;
    fb.DrawRenderbuffers[0] = &color_rb;
    ctx->DrawBuffer = &fb;
  }
  void TearDown() override {
    ctx->DrawBuffer = saved_fb;
    ctx->VertexProgram.Enabled = ctx->FragmentProgram.Enabled = 0;
    for (gl_program *p : programs)
      _vorn_reference_program(ctx, &p, nullptr);
    BrwTest::TearDown();
  }

  // Makes the ARB program of the text current for its stage.
  gl_program *use_program(GLenum target, const char *text) {
    gl_program *p = ctx->Driver.NewProgram(ctx, target, 0);
    const auto *bytes = reinterpret_cast<const GLubyte *>(text);
    if (target == GL_VERTEX_PROGRAM_ARB)
      _vorn_parse_arb_vertex_program_text(ctx, target, bytes, GLsizei(std::strlen(text)), p);
    else
      _vorn_parse_arb_fragment_program_text(ctx, target, bytes, GLsizei(std::strlen(text)), p);
    ctx->Driver.ProgramStringNotify(ctx, target, p);
    programs.push_back(p);
    if (target == GL_VERTEX_PROGRAM_ARB) {
      _vorn_reference_program(ctx, &ctx->VertexProgram.Current, p);
      ctx->VertexProgram.Enabled = 1;
    } else {
      _vorn_reference_program(ctx, &ctx->FragmentProgram.Current, p);
      ctx->FragmentProgram.Enabled = 1;
    }
    return p;
  }

  // Draws one triangle into a new batch and returns the words the draw
  // wrote: every state, as a new batch emits them all.
  std::vector<uint32_t> draw() {
    intel_batch_flush_at(brw->intel.batch, __FILE__, __LINE__);
    ctx->NewState = ~0u & ~_NEW_BUFFERS;  // keeps the test framebuffer as set up
    brw->core_dirty = brw->brw_dirty = brw->cache_dirty = ~0u;
    vbo_prim prim{};
    prim.mode = GL_TRIANGLES;
    prim.count = 3;
    const uint32_t from = batch_used();
    draw_offset = from;
    brw_draw_primitives(ctx, inputs, &prim, 1, nullptr, GL_TRUE, 0, 2);
    const intel_batch *b = brw->intel.batch;
    std::vector<uint32_t> words((intel_batch_used(b) - from) / 4);
    std::memcpy(words.data(), b->map + from, words.size() * 4);
    return words;
  }
  // The command with the opcode, from its header on; empty when absent.
  static std::vector<uint32_t> command(const std::vector<uint32_t> &words, uint32_t opcode) {
    for (size_t i = 0; i < words.size();) {
      const uint32_t op = gen4_opcode(words[i]);
      // The pipeline-select and statistics commands are one word.
      const bool single = (words[i] >> 29) != 3 || op == 0x6104 || op == 0x6904 || op == 0x680b || op == 0x780b;
      const size_t length = single ? 1 : (words[i] & 0xff) + 2;
      if (op == opcode)
        return std::vector<uint32_t>(words.begin() + long(i), words.begin() + long(std::min(words.size(), i + length)));
      i += length;
    }
    return {};
  }
  // The decoder's failures on the last draw's words; its listing stays out of the log
  // unless some word is unknown.
  int decode(const std::vector<uint32_t> &words) {
    intel_test::StderrCapture listing;
    const int failures = intel_batch_decode(words.data(), uint32_t(words.size()), draw_offset, GetParam().id, true);
    const std::string text = listing.text();
    if (failures)
      ADD_FAILURE() << text;
    return failures;
  }
  // The decoder's listing of the last draw's words.
  std::string listing(const std::vector<uint32_t> &words) {
    intel_test::StderrCapture capture;
    EXPECT_EQ(intel_batch_decode(words.data(), uint32_t(words.size()), draw_offset, GetParam().id, true), 0);
    return capture.text();
  }
  // The value the listing prints after the first "name ", or -1.
  static long decoded_field(const std::string &listing, const std::string &name) {
    const size_t at = listing.find(" " + name + " ");
    return at == std::string::npos ? -1 : std::strtol(listing.c_str() + at + name.size() + 2, nullptr, 0);
  }
  static std::vector<uint32_t> bo_words(drm_intel_bo *bo, unsigned count) {
    std::vector<uint32_t> w(count);
    EXPECT_NE(bo, nullptr);
    if (bo) {
      EXPECT_EQ(drm_intel_bo_get_subdata(bo, 0, count * 4, w.data()), 0);
    }
    return w;
  }
  static uint32_t get(const std::vector<uint32_t> &w, intel_field f) { return intel_get(f, w.data()); }
  static float get_float(const std::vector<uint32_t> &w, intel_field f) {
    const uint32_t bits = get(w, f);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
  }

  gl_context *ctx = nullptr;
  uint32_t draw_offset = 0;  // of the last draw's words in its batch
  const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const float constant_value[4] = {0, 0, 0, 1}, edge_flag_value[4] = {1, 0, 0, 1};
  gl_client_array_state position{}, constant{}, edge_flag{};
  gl_framebuffer_record *saved_fb = nullptr;
  gl_framebuffer_record fb{};
  gl_renderbuffer_record color_rb{};
  std::vector<gl_program *> programs;
  const gl_client_array_state *inputs[BRW_VERTEX_INPUTS] = {};
};

// A vertex program with a local parameter and a texture coordinate, and
// a fragment program that kills, writes depth and reads the position.
inline const char kVertexProgram[] =
    "!!ARBvp1.0\n"
    "PARAM mvp[4] = { state.matrix.mvp };\n"
    "PARAM scale = program.local[0];\n"
    "TEMP t;\n"
    "DP4 result.position.x, mvp[0], vertex.position;\n"
    "DP4 result.position.y, mvp[1], vertex.position;\n"
    "DP4 result.position.z, mvp[2], vertex.position;\n"
    "DP4 result.position.w, mvp[3], vertex.position;\n"
    "MUL t, vertex.color, scale;\n"
    "MOV result.color, t;\n"
    "MOV result.texcoord[0], vertex.texcoord[0];\n"
    "END\n";
inline const char kFragmentProgram[] =
    "!!ARBfp1.0\n"
    "PARAM bias = program.local[0];\n"
    "TEMP t;\n"
    "ADD t, fragment.color, bias;\n"
    "KIL t;\n"
    "MOV result.color, t;\n"
    "MUL result.depth.z, fragment.position.z, bias.x;\n"
    "END\n";

}  // namespace brw_test
