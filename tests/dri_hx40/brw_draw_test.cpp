// The draw entry and the vertex upload on a backend context, read back
// from the words they put in the batch.
#include <cstring>
#include <vector>

#include "brw_fixture.h"
#include "dri/intel/intel_reg.h"
#include "main/arrayobj.h"
#include "program/program.h"
#include "vbo/vbo.h"

namespace brw_test {
namespace {

using vb = PKT_3DSTATE_VERTEX_BUFFERS;
using ve = PKT_3DSTATE_VERTEX_ELEMENTS;
// Vertex component controls: the source, 0 or 1.0.
constexpr uint32_t kSrc = 1, kZero = 2, kOne = 3;
// Builds dword 2 of a vertex element from one control per component. components(kSrc, kSrc, kSrc,
// kOne) reads x, y and z from the buffer and sets w to 1.0.
constexpr uint32_t components(uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
  return intel_pack(ve::component0, x) | intel_pack(ve::component1, y) | intel_pack(ve::component2, z) |
         intel_pack(ve::component3, w);
}

// Stands in for the vbo module: it owns the arrays and the vertex program that a draw reads, so a
// test can run either the vertex upload alone or a complete draw. The inputs are pointers, so
// whatever a test puts there must stay alive until its last draw.
class BrwDraw : public BrwTest {
 protected:
  void SetUp() override {
    BrwTest::SetUp();
    ctx = &brw->intel.ctx;
    // Every attribute starts at the same constant (0, 0, 0, 1), so a test only replaces the slots
    // it is about.
    for (auto &p : inputs)
      p = &constant;
    constant.Size = 4;
    constant.Type = GL_FLOAT;
    constant.Ptr = reinterpret_cast<const GLubyte *>(constant_value);
    // Copied only once the constant has its size and type; after that just the data pointer
    // differs.
    edge_flag = constant;  // set, as GL starts it
    edge_flag.Ptr = reinterpret_cast<const GLubyte *>(edge_flag_value);
    inputs[VERT_ATTRIB_EDGEFLAG] = &edge_flag;
  }
  void TearDown() override {
    // The program in use is a member of this fixture, so the context has to let go of it before
    // the base class tears the context down.
    ctx->VertexProgram._Current = saved_vp;
    BrwTest::TearDown();
  }
  // The commands written since `from` (bytes).
  std::vector<uint32_t> batch_words(uint32_t from) const {
    const intel_batch *b = brw->intel.batch;
    // `from` must be an earlier batch_used() of the same batch; the difference in bytes divided by
    // 4 gives the dwords. The words are copied out, so later commands do not change the result.
    std::vector<uint32_t> words((intel_batch_used(b) - from) / 4);
    std::memcpy(words.data(), b->map + from, words.size() * 4);
    return words;
  }
  // Tests every dword in turn rather than stepping from packet to packet, and gives the index of
  // the first match or -1.
  static int find_header(const std::vector<uint32_t> &words, uint32_t opcode) {
    for (size_t i = 0; i < words.size(); i++)
      if (gen4_opcode(words[i]) == opcode)
        return int(i);
    return -1;
  }
  // Bit i of the mask selects inputs[i]: 0x9 has bits 0 and 3 set and so reads the position in
  // slot 0 and the colour in slot 3.
  void use_program(uint32_t inputs_read) {
    program.InputsRead = inputs_read;
    ctx->VertexProgram._Current = &program;
  }
  // Runs the vertex atom alone and returns its commands.
  std::vector<uint32_t> upload(uint32_t max_index) {
    // The records still hold buffers from the previous upload, so they are released before being
    // filled again.
    brw_release_vertex_inputs(brw);
    for (unsigned i = 0; i < BRW_VERTEX_INPUTS; i++) {
      brw->vertex_inputs[i].array = inputs[i];
      brw->vertex_inputs[i].attribute = i;
    }
    brw->draw_max_index = max_index;
    // Cleared so that a fallback seen after the call was raised by this upload and not by an
    // earlier one.
    brw->intel.Fallback = 0;
    brw_upload_vertices(brw);
    // On a fallback no packets are written and the result is empty, so a caller has to look at
    // Fallback to know why.
    if (brw->intel.Fallback)
      return {};
    // Taken after the data upload, so that the result starts at the first word of the vertex
    // packets.
    const uint32_t from = batch_used();
    brw_emit_vertex_packets(brw);
    return batch_words(from);
  }

  gl_context *ctx = nullptr;
  gl_program *saved_vp = nullptr;
  gl_program program{};
  const float constant_value[4] = {0, 0, 0, 1}, edge_flag_value[4] = {1, 0, 0, 1};
  gl_client_array_state constant{}, edge_flag{};
  const gl_client_array_state *inputs[BRW_VERTEX_INPUTS] = {};
};

INSTANTIATE_TEST_SUITE_P(Chips, BrwDraw, ::testing::ValuesIn(kBrwChips), brw_chip_name);

// The data is not copied, so it has to outlive the array. The stride is stored as given: 0 here
// means that every vertex reads the same element, not that the data is tightly packed.
gl_client_array_state client_array(GLint size, GLenum type, GLsizei stride, const void *ptr) {
  gl_client_array_state a{};
  a.Size = size;
  a.Type = type;
  a.Format = GL_RGBA;
  a.Stride = stride;
  a.Ptr = static_cast<const GLubyte *>(ptr);
  a.enabled = 1;
  return a;
}

TEST_P(BrwDraw, VertexLayouts) {
  // Kept before use_program replaces it, for TearDown to put back.
  saved_vp = ctx->VertexProgram._Current;
  const uint32_t valid = intel_flag(gen() == 6 ? ve::valid_gen6 : ve::valid);
  const intel_field buffer_index = gen() == 6 ? ve::buffer_index_gen6 : ve::buffer_index;
  // 256 bytes are eight vertices at the widest stride of 32. The uploads below go up to index 5,
  // which needs 192 of them.
  alignas(8) uint8_t data[32 * 8] = {};
  struct Case {
    const char *name;
    uint32_t inputs_read;
    gl_client_array_state position, color;
    uint32_t buffers;        // 3DSTATE_VERTEX_BUFFERS entries
    uint32_t color_stride;   // of the second buffer
    uint32_t color_element;  // dword 1 of the second element, less the destination offset
    uint32_t color_format;
  } cases[] = {
      {"constant colour uploads one element with stride 0", 0x9, client_array(3, GL_FLOAT, 12, data),
       client_array(4, GL_FLOAT, 0, data), 2, 0, components(kSrc, kSrc, kSrc, kSrc), 0x000},
      {"3-component half floats fetch as 4 with w = 1.0", 0x9, client_array(3, GL_FLOAT, 12, data),
       client_array(3, GL_HALF_FLOAT, 6, data + 128), 2, 6, components(kSrc, kSrc, kSrc, kOne), 0x084},
      {"interleaved colour shares the copy", 0x9, client_array(3, GL_FLOAT, 32, data),
       client_array(4, GL_UNSIGNED_BYTE, 32, data + 16), 2, 32, components(kSrc, kSrc, kSrc, kSrc), 0x0f5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    inputs[0] = &c.position;
    inputs[3] = &c.color;
    use_program(c.inputs_read);
    const std::vector<uint32_t> words = upload(5);
    ASSERT_FALSE(brw->intel.Fallback);
    // With two buffers this is 14 dwords: a header and 4 per buffer make 9, then a header and 2
    // per element make 5.
    ASSERT_EQ(words.size(), 4 * c.buffers + 1 + 2 * c.buffers + 1);
    EXPECT_EQ(words[0], intel_header<vb>(4 * c.buffers + 1));
    // Fields of a group count from the first one's: the second buffer.
    EXPECT_EQ(intel_get(vb::pitch, &words[vb::group]), c.color_stride);
    if (gen() == 4) {
      EXPECT_EQ(intel_get(vb::max_index, words.data()), 6u) << "maximum index + 1";
      EXPECT_EQ(intel_get(vb::max_index, &words[vb::group]), c.color_stride ? 6u : 0u);
    }
    // The vertex elements follow directly, at dword 9 for two buffers. This variable hides the
    // alias ve, but a name in front of :: is looked up among types and namespaces only, so
    // ve::group still works. As a template argument the alias would not be found, hence the full
    // packet name below.
    const size_t ve = 4 * c.buffers + 1;
    EXPECT_EQ(words[ve], intel_header<PKT_3DSTATE_VERTEX_ELEMENTS>(2 * c.buffers + 1));
    const uint32_t *color = &words[ve + ve::group];  // the second element
    // The format bits are masked out and checked on their own in the next line, so a mismatch
    // tells which part is wrong.
    EXPECT_EQ(color[1] & ~intel_field_bits(ve::format), intel_pack(buffer_index, 1) | valid) << "buffer 1, valid";
    EXPECT_EQ(intel_get(ve::format, color), c.color_format);
    // Only generation 4 carries a destination offset: the second element goes to 4, just after the
    // four components of the first.
    EXPECT_EQ(color[2], c.color_element | (gen() == 4 ? intel_pack(ve::dst_offset, 4) : 0u));
    const brw_vertex_input &pos = brw->vertex_inputs[0], &col = brw->vertex_inputs[3];
    // Holds for the interleaved case alone, where both strides are 32. The colour then uses the
    // position's buffer, 16 bytes further on, just as it lies in the client's memory.
    if (c.color_stride == uint32_t(c.position.Stride)) {
      EXPECT_EQ(col.bo, pos.bo);
      EXPECT_EQ(col.offset, pos.offset + 16);
    }
    if (c.color.Stride == 0) {
      EXPECT_EQ(col.count, 1u);
    }
  }
  inputs[3] = &constant;

  // No input at all: the one default element and no vertex buffers.
  use_program(0);
  EXPECT_EQ(upload(5), (std::vector<uint32_t>{intel_header<ve>(3), valid, components(kZero, kZero, kZero, kOne)}));

  // A position the hardware cannot step through, and too many inputs.
  gl_client_array_state still = client_array(3, GL_FLOAT, 0, data);
  inputs[0] = &still;
  use_program(0x1);
  upload(5);
  EXPECT_TRUE(brw->intel.Fallback) << "constant position";
  gl_client_array_state many = client_array(1, GL_FLOAT, 4, data);
  for (auto &p : inputs)
    p = &many;
  // 0x3ffff has its 18 lowest bits set, and every slot points at an array with a proper stride, so
  // the number of inputs is what forces the fallback.
  use_program(0x3ffff);
  upload(5);
  EXPECT_TRUE(brw->intel.Fallback) << "18 inputs";
}

TEST_P(BrwDraw, UploadSpaceIsSuballocatedIn64ByteSteps) {
  // Traced through: 1 byte goes to 0, and the next start is rounded up to 64. 100 bytes from 64
  // end at 164, which rounds to 192. BRW_UPLOAD_BO_MIN - 192 bytes from there fill the buffer
  // exactly, so the next byte needs a new one.
  struct Step {
    uint64_t bytes;
    uint32_t offset;
    bool new_bo;
    uint64_t bo_size;
  } steps[] = {
      {1, 0, true, BRW_UPLOAD_BO_MIN},
      {100, 64, false, BRW_UPLOAD_BO_MIN},
      {BRW_UPLOAD_BO_MIN - 192, 192, false, BRW_UPLOAD_BO_MIN},
      {1, 0, true, BRW_UPLOAD_BO_MIN},                          // full: a fresh bo
      {3 * BRW_UPLOAD_BO_MIN, 0, true, 3 * BRW_UPLOAD_BO_MIN},  // larger than the least size
  };
  std::vector<drm_intel_bo *> held;  // kept so that no bo address is reused
  for (const Step &s : steps) {
    SCOPED_TRACE(s.bytes);
    drm_intel_bo *bo = nullptr;
    uint32_t offset = ~0u;
    ASSERT_TRUE(brw_draw_upload_data(brw, s.bytes, &bo, &offset));
    EXPECT_EQ(offset, s.offset);
    // The first step has no earlier buffer to compare with and counts as new; testing for empty
    // first also keeps back() off an empty vector.
    EXPECT_EQ(held.empty() || bo != held.back(), s.new_bo);
    EXPECT_GE(bo->size, s.bo_size);
    held.push_back(bo);
  }
  // Past what one bo can hold: refused, nothing handed out.
  drm_intel_bo *bo = held.back();
  uint32_t offset = 0;
  // bo goes in non-null, so the check that follows shows that the refusal itself cleared it. The
  // size is 8 GiB, more than a 32-bit size can express.
  EXPECT_FALSE(brw_draw_upload_data(brw, uint64_t{1} << 33, &bo, &offset));
  EXPECT_EQ(bo, nullptr);
  // Every successful call hands out its own reference, also when the buffer is shared. The first
  // three entries are the same buffer and are released three times.
  for (drm_intel_bo *b : held)
    drm_intel_bo_unreference(b);
}

TEST_P(BrwDraw, QuadsAndQuadStripsTranslate) {
  saved_vp = ctx->VertexProgram._Current;
  static const float positions[3 * 10] = {};
  gl_client_array_state position = client_array(3, GL_FLOAT, 12, positions);
  inputs[0] = &position;
  use_program(0x1);
  // Counts are cut to whole primitives: 10 quad vertices become 8, a strip of 7 becomes 6, and a
  // strip of 3 is below the 4 it needs and draws nothing. A quad turns into a fan only when it is
  // single, smooth and filled on both sides; two quads could not share one fan.
  struct Case {
    const char *name;
    GLenum mode;
    uint32_t count;
    GLenum shade, front, back;
    uint32_t topology;  // 0: no 3DPRIMITIVE
    uint32_t vertices;
  } cases[] = {
      {"smooth filled quad: fan", GL_QUADS, 4, GL_SMOOTH, GL_FILL, GL_FILL, 0x06, 4},
      {"flat quad stays a quad", GL_QUADS, 4, GL_FLAT, GL_FILL, GL_FILL, 0x07, 4},
      {"outlined back face stays a quad", GL_QUADS, 4, GL_SMOOTH, GL_FILL, GL_LINE, 0x07, 4},
      {"ten quad vertices draw eight", GL_QUADS, 10, GL_SMOOTH, GL_FILL, GL_FILL, 0x07, 8},
      {"quad strip of 7: triangle strip of 6", GL_QUAD_STRIP, 7, GL_SMOOTH, GL_FILL, GL_FILL, 0x05, 6},
      {"flat quad strip of 7", GL_QUAD_STRIP, 7, GL_FLAT, GL_FILL, GL_FILL, 0x08, 6},
      {"quad strip of 3 draws nothing", GL_QUAD_STRIP, 3, GL_SMOOTH, GL_FILL, GL_FILL, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ctx->Light.ShadeModel = c.shade;
    ctx->Polygon.FrontMode = c.front;
    ctx->Polygon.BackMode = c.back;
    // The light and polygon fields are written directly, so NewState is set to 0 to have no core
    // state marked as changed when the draw starts.
    ctx->NewState = 0;
    vbo_prim prim{};
    prim.mode = c.mode;
    prim.count = c.count;
    const uint32_t from = batch_used();
    brw_draw_primitives(ctx, inputs, &prim, 1, nullptr, GL_TRUE, 0, c.count - 1);
    const std::vector<uint32_t> words = batch_words(from);
    const int at = find_header(words, OP_CMD_3DPRIMITIVE);
    if (c.topology == 0) {
      EXPECT_EQ(at, -1);
      continue;
    }
    ASSERT_GE(at, 0);
    // The packet is six dwords long; this makes sure that it is complete before the words after
    // its header are read.
    ASSERT_LE(size_t(at) + 6, words.size());
    // The whole header is compared, so any bit set besides the opcode, the length and the topology
    // fails too.
    EXPECT_EQ(words[at], intel_header<PKT_3DPRIMITIVE>() | intel_pack(PKT_3DPRIMITIVE::topology, c.topology));
    EXPECT_EQ(words[at + 1], c.vertices);
  }

  // INTEL_DEBUG "prim" names the mode as the application gave it.
  INTEL_DEBUG = DEBUG_PRIMS;
  // The last case left smooth shading and filled polygons, under which a single quad is sent as a
  // fan. The output must still say GL_QUADS, first for the mode and then with start 0 and count 4.
  vbo_prim quad{};
  quad.mode = GL_QUADS;
  quad.start = 0;
  quad.count = 4;
  ::testing::internal::CaptureStderr();
  brw_draw_primitives(ctx, inputs, &quad, 1, nullptr, GL_TRUE, 0, 3);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "PRIM: GL_QUADS\nPRIM: GL_QUADS 0 4\n");
}

TEST_P(BrwDraw, StateFallbacks) {
  struct Case {
    const char *name;
    // Switches the cause of the fallback on or off. The lambdas below capture nothing, which is
    // what lets them convert to a plain function pointer.
    void (*set)(brw_context_record *, bool);
    const char *line;
  } cases[] = {
      {"no_rast", [](brw_context_record *b, bool on) { b->intel.no_rast = on; }, "FALLBACK: rasterization disabled\n"},
      {"select mode", [](brw_context_record *b, bool on) { b->intel.ctx.RenderMode = on ? GL_SELECT : GL_RENDER; },
       "FALLBACK: render mode\n"},
      {"stencil without hardware stencil",
       [](brw_context_record *b, bool on) {
         // The fallback needs both: stencil in effect and no hardware stencil. Switching it off
         // turns hardware stencil back on.
         b->intel.ctx.Stencil.EnabledInEffect = on;
         b->intel.hw_stencil = !on;
       },
       nullptr},  // "FALLBACK: stencil"
  };
  // The stencil test looks at a window-system framebuffer (name 0).
  gl_framebuffer_record window{};
  gl_framebuffer_record *saved_fb = ctx->DrawBuffer;
  // The framebuffer lives on this test's stack, so the saved one has to be put back before the
  // test returns.
  ctx->DrawBuffer = &window;
  INTEL_DEBUG = DEBUG_FALLBACKS;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    c.set(brw, true);
    ::testing::internal::CaptureStderr();
    brw_check_fallbacks(brw);
    const std::string text = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(brw->intel.Fallback, 1u);
    EXPECT_EQ(text, c.line ? c.line : "FALLBACK: stencil\n");
    // Each cause is undone before the next case, so only one is active at a time. The second check
    // also shows that the flag is worked out afresh and returns to 0 once its cause is gone.
    c.set(brw, false);
    brw_check_fallbacks(brw);
    EXPECT_EQ(brw->intel.Fallback, 0u);
  }
  ctx->DrawBuffer = saved_fb;
}

}  // namespace
}  // namespace brw_test
