// Depth and stencil tests of spans written through the span writer into
// software depth and stencil buffers, for 16-, 24- and 32-bit depth, with
// and without direct addressing, for horizontal runs and for fragments with
// their own coordinates; clears and row reads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "main/queryobj.h"
#include "main/renderbuffer.h"
#include "swrast/swrast.h"
#include "swrast_fixture.h"

namespace {

using swrast_test::rgba8;

// Runs spans through the software pipeline and checks which fragments survive the depth and
// stencil tests and what they leave in the buffers. The fixture builds a framebuffer for the
// current depth size and access mode, and its helpers read and write single values straight
// through the buffers' row functions, outside the tests being checked. A typical case rebuilds,
// sets context state, seeds stored values, makes a span with fragments(), runs it, then compares
// colour, depth and stencil. Tables hold the expected outcome for the comparison functions and
// stencil operations, and loops repeat many cases with horizontal runs and with per-fragment
// coordinates.
struct buffer_kind {
  int depth_bits;
  bool direct;  // false: the buffers answer no address, so rows are copied
};

// Yields suffixes such as Z16Direct and Z24Rows. Googletest needs them unique and made of letters,
// digits or underscores.
std::string kind_name(const ::testing::TestParamInfo<buffer_kind> &info) {
  return "Z" + std::to_string(info.param.depth_bits) + (info.param.direct ? "Direct" : "Rows");
}

class DepthStencil : public swrast_test::SpanFixture, public ::testing::WithParamInterface<buffer_kind> {
 protected:
  void SetUp() override { rebuild(); }

  // Loops call this again for a fresh start, since depth, stencil or colour left by one
  // combination would decide the next. State set on the context beforehand must be set anew
  // afterwards.
  void rebuild() {
    build(GetParam().depth_bits, 8);
    // The hook is replaced after build(), on the buffers that build() has set up. Both buffers are
    // switched, so depth and stencil go through row reads and writes together.
    if (!GetParam().direct)
      for (gl_renderbuffer_record *rb : {depth_rb(), stencil_rb()})
        rb->GetPointer = _vorn_rb_get_pointer_none;
    max_ = ctx()->DrawBuffer->DepthMaxValue;
  }

  // The element type decides how wide a value the row functions transfer. 24-bit and 32-bit depths
  // both travel as 32-bit words.
  bool shorts() { return depth_rb()->DataType == GL_UNSIGNED_SHORT; }

  // The row function writes one element of the buffer's own type, so a 16-bit buffer needs a
  // 16-bit target; reading it into v would fill just half of the word.
  GLuint depth(GLint x, GLint y) {
    GLuint v = 0;
    GLushort v16 = 0;
    depth_rb()->ReadRow(ctx(), depth_rb(), 1, x, y, shorts() ? static_cast<void *>(&v16) : &v);
    return shorts() ? v16 : v;
  }
  // Values above 0xFFFF lose their high bits in a 16-bit buffer. The null mask means that the
  // pixel is written unconditionally.
  void set_depth(GLint x, GLint y, GLuint v) {
    const GLushort v16 = GLushort(v);
    depth_rb()->WriteRow(ctx(), depth_rb(), 1, x, y, shorts() ? static_cast<const void *>(&v16) : &v, nullptr);
  }
  GLubyte stencil(GLint x, GLint y) {
    GLubyte v = 0;
    stencil_rb()->ReadRow(ctx(), stencil_rb(), 1, x, y, &v);
    return v;
  }
  void set_stencil(GLint x, GLint y, GLubyte v) { stencil_rb()->WriteRow(ctx(), stencil_rb(), 1, x, y, &v, nullptr); }

  // n fragments from x = 0 in row y with depths z0, z0 + dz, ... (in depth
  // units), as a horizontal run or as fragments with their own coordinates.
  sw_span fragments(GLint y, GLuint n, GLuint z0, GLuint dz, bool own_xy, rgba8 c = {200, 10, 20, 255}) {
    sw_span s = run(0, y, n, c);
    // Depths for 16-bit buffers carry fraction bits in the span, while deeper ones are whole
    // numbers, because a full 32-bit depth leaves no room for a fraction.
    const int shift = GetParam().depth_bits > 16 ? 0 : SW_FIXED_SHIFT;
    // For a 32-bit buffer a depth such as max_ - 10 becomes negative as a GLint but keeps its
    // bits, so it has to be read back as unsigned.
    s.fx_z = GLint(z0 << shift);
    s.fx_z_step = GLint(dz << shift);
    s.interp_flags |= SW_Z;
    if (own_xy) {
      // This assigns instead of adding, so further array flags, such as SW_MASK, must be set on
      // the span after this function returns.
      s.array_flags = SW_XY;
      for (GLuint i = 0; i < n; i++) {
        s.arrays->xs[i] = GLint(i);
        s.arrays->ys[i] = y;
      }
    }
    return s;
  }
  // Relies on the default span colour, whose red is 200. Spans given another red, such as 90, must
  // be checked through pixel() instead.
  bool drawn(GLint x, GLint y) { return pixel(x, y)[0] == 200; }

  // Largest value the current depth buffer holds, refreshed by rebuild(); tests derive depths from
  // it to suit the three buffer sizes.
  GLuint max_ = 0;
};

struct depth_case {
  GLenum func;
  bool pass[3];  // fragments 100, 200, 300 against a stored 200
};

// The fragment is the left operand: under GL_LESS, 100 < 200 passes while 200 and 300 fail.
const depth_case kDepthCases[] = {
    {GL_NEVER, {false, false, false}}, {GL_LESS, {true, false, false}},    {GL_EQUAL, {false, true, false}},
    {GL_LEQUAL, {true, true, false}},  {GL_GREATER, {false, false, true}}, {GL_NOTEQUAL, {true, false, true}},
    {GL_GEQUAL, {false, true, true}},  {GL_ALWAYS, {true, true, true}},
};

TEST_P(DepthStencil, EveryDepthFunctionWithAndWithoutDepthWrites) {
  for (const depth_case &c : kDepthCases)
    for (bool write : {true, false})
      for (bool own_xy : {false, true}) {
        // Without this, a pixel drawn by an earlier combination would still count as drawn.
        rebuild();
        ctx()->Depth.Test = 1;
        ctx()->Depth.Func = c.func;
        ctx()->Depth.Mask = write;
        for (GLint x = 0; x < 3; x++)
          set_depth(x, 1, 200);
        // Depth starts at 100 and steps by 100, giving 100, 200 and 300 over the stored 200s.
        sw_span s = fragments(1, 3, 100, 100, own_xy);
        _swrast_run_span_pipeline(ctx(), &s);
        for (GLint x = 0; x < 3; x++) {
          const GLuint z = 100 * GLuint(x + 1);
          SCOPED_TRACE(testing::Message() << "func 0x" << std::hex << c.func << std::dec << " write " << write << " xy "
                                          << own_xy << " fragment " << x);
          EXPECT_EQ(drawn(x, 1), c.pass[x]);
          // The stored depth changes when the test passes and writes are on. Under GL_GREATER with
          // writes, column 2 becomes 300 and the others stay at 200.
          EXPECT_EQ(depth(x, 1), c.pass[x] && write ? z : 200u);
        }
      }
}

TEST_P(DepthStencil, EqualDepthsUnderLessKeepTheFirstColour) {
  ctx()->Depth.Test = 1;
  ctx()->Depth.Func = GL_LESS;
  // Seeding the farthest depth lets the first span pass; it then stores 500, and the second span
  // fails because 500 < 500 is false.
  for (GLint x = 0; x < 4; x++)
    set_depth(x, 2, max_);
  sw_span first = fragments(2, 4, 500, 0, false, {200, 1, 1, 255});
  _swrast_run_span_pipeline(ctx(), &first);
  sw_span second = fragments(2, 4, 500, 0, false, {90, 2, 2, 255});
  _swrast_run_span_pipeline(ctx(), &second);
  for (GLint x = 0; x < 4; x++)
    EXPECT_EQ(pixel(x, 2), (rgba8{200, 1, 1, 255}));
}

// The bounds span 150 to 250 in buffer units. The fragments' own depth of 50 lies outside them, so
// column 1 can be drawn only if the stored value is the one compared.
TEST_P(DepthStencil, DepthBoundsCompareTheStoredDepth) {
  ctx()->Depth.Test = 1;
  ctx()->Depth.Func = GL_LESS;
  ctx()->Depth.BoundsTest = 1;
  // Bounds are given as fractions of the depth range, so the buffer value is divided by the
  // maximum.
  ctx()->Depth.BoundsMin = 150.0f / float(max_);
  ctx()->Depth.BoundsMax = 250.0f / float(max_);
  for (bool own_xy : {false, true}) {
    // The surviving fragment stores 50 in column 1, so the depths must be seeded again before the
    // second kind of span.
    for (GLint x = 0; x < 3; x++)
      set_depth(x, 3, 100 * GLuint(x + 1));
    // Clears the colour left by the previous pass, which drawn() would otherwise report.
    for (GLint x = 0; x < 3; x++)
      set_pixel(x, 3, {0, 0, 0, 0});
    // Every fragment is in front; only the one over the stored 200 survives.
    sw_span s = fragments(3, 3, 50, 0, own_xy);
    _swrast_run_span_pipeline(ctx(), &s);
    EXPECT_FALSE(drawn(0, 3)) << own_xy;
    EXPECT_TRUE(drawn(1, 3)) << own_xy;
    EXPECT_FALSE(drawn(2, 3)) << own_xy;
  }
}

TEST_P(DepthStencil, DepthClampLimitsFragmentsToTheDepthRange) {
  ctx()->Depth.Test = 1;
  ctx()->Depth.Func = GL_LESS;
  ctx()->Viewport.Near = 0.0f;
  ctx()->Viewport.Far = 0.5f;
  // The far plane's depth in buffer units, rounded as a fragment's is.
  const GLuint far = GLuint(0.5 * double(ctx()->DrawBuffer->DepthMaxFloat) + 0.5);
  // The stored depth is put halfway between the far plane and the fragment. For 16 bits, far is
  // 32768 and the fragment 60000, so stored is 46384: the raw fragment fails GL_LESS, but clamped
  // to 32768 it passes.
  const GLuint behind = GetParam().depth_bits > 16 ? max_ - 10 : 60000, stored = far + (behind - far) / 2;
  // The unclamped pass has to run first: it draws nothing, so the pixel is still blank when the
  // clamped pass is checked.
  for (bool clamp : {false, true}) {
    ctx()->Transform.DepthClamp = clamp;
    set_depth(0, 4, stored);
    sw_span s = fragments(4, 1, behind, 0, false);
    _swrast_run_span_pipeline(ctx(), &s);
    EXPECT_EQ(drawn(0, 4), clamp);
    EXPECT_EQ(depth(0, 4), clamp ? far : stored);
  }
}

// For 32-bit depth, z is 0xBFFFFFFD, with the top bit set. Clamping it as a signed number would
// take it for a negative depth and pull it to the near plane. Dividing before multiplying keeps
// the expression within 32 bits.
TEST_P(DepthStencil, DepthClampKeepsTheUpperHalfOfDeepBuffers) {
  ctx()->Depth.Test = 1;
  ctx()->Depth.Func = GL_LESS;
  ctx()->Transform.DepthClamp = 1;
  ctx()->Viewport.Near = 0.0f;
  ctx()->Viewport.Far = 1.0f;
  // Three quarters of the way back stays there, in every buffer depth.
  const GLuint z = max_ / 4 * 3;
  set_depth(0, 5, max_);
  sw_span s = fragments(5, 1, z, 0, false);
  _swrast_run_span_pipeline(ctx(), &s);
  EXPECT_TRUE(drawn(0, 5));
  EXPECT_EQ(depth(0, 5), z);
}

TEST_P(DepthStencil, DepthClearsWriteTheScaledValueInsideTheBounds) {
  struct clear_case {
    double value;
    bool scissor, mask;
  };
  const clear_case cases[] = {{1.0, false, true}, {0.5, false, true}, {0.25, true, true}, {1.0, false, false}};
  for (const clear_case &c : cases) {
    rebuild();
    // 7 marks pixels the clear must leave alone, and differs from the cleared values in all buffer
    // sizes.
    for (GLint y = 0; y < GLint(H); y++)
      for (GLint x = 0; x < GLint(W); x++)
        set_depth(x, y, 7);
    ctx()->Depth.Clear = c.value;
    ctx()->Depth.Mask = c.mask;
    set_scissor(c.scissor, 3, 2, 5, 4);
    _swrast_clear_depth_buffer(ctx(), depth_rb());
    // A float rounds the 32-bit maximum up to 2^32, which no longer fits a GLuint, so a clear to
    // 1.0 is expected to give max_ exactly. Other values are scaled and rounded: 0.25 in 16 bits
    // is 16383.75, stored as 16384.
    const GLuint want = c.value == 1.0 ? max_ : GLuint(double(ctx()->DrawBuffer->DepthMaxFloat) * c.value + 0.5);
    for (GLint y = 0; y < GLint(H); y++)
      for (GLint x = 0; x < GLint(W); x++) {
        // The scissor box starts at (3, 2) and is 5 by 4, so it covers columns 3 to 7 and rows 2
        // to 5.
        const bool inside = !c.scissor || (x >= 3 && x < 8 && y >= 2 && y < 6);
        ASSERT_EQ(depth(x, y), c.mask && inside ? want : 7u) << c.value << " at " << x << "," << y;
      }
  }
  if (GetParam().depth_bits == 16) {
    EXPECT_EQ(max_, 0xFFFFu);
  }
}

TEST_P(DepthStencil, DepthRowsReadAsFloatsAndScaledWords) {
  set_depth(0, 6, max_);
  set_depth(1, 6, max_ / 2);
  float f[4] = {9, 9, 9, 9};
  // Starting at column -2 puts columns 0 and 1 in f[2] and f[3]. The first two entries lie outside
  // and must be overwritten with 0, which the initial 9s make visible.
  _swrast_fetch_depth_row_float(ctx(), depth_rb(), 4, -2, 6, f);
  EXPECT_EQ(f[0], 0.0f);
  EXPECT_EQ(f[1], 0.0f);
  EXPECT_FLOAT_EQ(f[2], 1.0f);
  EXPECT_NEAR(f[3], 0.5f, 1e-4);
  GLuint u[3] = {9, 9, 9};
  _swrast_fetch_depth_row_uint(ctx(), depth_rb(), 3, W - 1, 6, u);
  EXPECT_EQ(u[0], 0u);  // column W-1 holds 0
  EXPECT_EQ(u[1], 0u);  // outside
  _swrast_fetch_depth_row_uint(ctx(), depth_rb(), 1, 0, 6, u);
  // The maximum scaled to 32 bits: 16-bit values repeat, deeper ones shift up.
  EXPECT_EQ(u[0], GetParam().depth_bits == 24 ? 0xFFFFFF00u : 0xFFFFFFFFu);
  // Row H is just above the window, so the whole row counts as outside.
  _swrast_fetch_depth_row_float(ctx(), depth_rb(), 2, 0, int(H), f);
  EXPECT_EQ(f[0], 0.0f);
}

// Depths 100 and 200 pass against the stored 250 and 300 fails, so two samples are counted.
// Masking off colour must stop neither the count nor the depth write.
TEST_P(DepthStencil, OcclusionCountsSurvivorsEvenWithColourMaskedOff) {
  gl_query_record q{};
  q.Active = 1;
  ctx()->Query.CurrentOcclusionObject = &q;
  ctx()->Depth.Test = 1;
  ctx()->Depth.Func = GL_LESS;
  memset(ctx()->Color.ColorMask[0], 0, 4);
  for (GLint x = 0; x < 3; x++)
    set_depth(x, 1, 250);
  sw_span s = fragments(1, 3, 100, 100, false);
  _swrast_run_span_pipeline(ctx(), &s);
  EXPECT_EQ(q.Result, 2u);
  EXPECT_EQ(depth(0, 1), 100u);
  EXPECT_FALSE(drawn(0, 1));
  // Wholly outside: nothing is counted.
  sw_span out = fragments(int(H) + 3, 3, 100, 100, false);
  _swrast_run_span_pipeline(ctx(), &out);
  EXPECT_EQ(q.Result, 2u);
  // q lives on this function's stack, so the context must not keep pointing to it after the test
  // ends.
  ctx()->Query.CurrentOcclusionObject = nullptr;
}

// ---- stencil ----

struct stencil_func_case {
  GLenum func;
  GLint ref;
  GLuint value_mask;
  GLubyte stored;
  bool pass;
};

// The reference is the left operand, unlike the depth table where the fragment is: GL_LESS with
// ref 5 and stored 7 passes because 5 < 7.
const stencil_func_case kStencilFuncs[] = {
    {GL_NEVER, 5, 0xFF, 7, false},
    {GL_LESS, 5, 0xFF, 7, true},
    {GL_LEQUAL, 7, 0xFF, 7, true},
    {GL_GREATER, 5, 0xFF, 7, false},
    {GL_GEQUAL, 5, 0xFF, 7, false},
    {GL_EQUAL, 7, 0xFF, 7, true},
    {GL_NOTEQUAL, 7, 0xFF, 7, false},
    {GL_ALWAYS, 5, 0xFF, 7, true},
    // The value mask applies to both sides: 0x15 & 0x0F equals 0x25 & 0x0F.
    {GL_EQUAL, 0x15, 0x0F, 0x25, true},
    {GL_LESS, 0x15, 0x0F, 0x25, false},
};

// The last three arguments are the operations for a failed stencil test, a failed depth test, and
// a pass of both.
void set_face(gl_stencil_state &st, GLuint face, GLenum func, GLint ref, GLuint vmask, GLuint wmask, GLenum sfail,
              GLenum zfail, GLenum zpass) {
  st.Function[face] = func;
  st.Ref[face] = ref;
  st.ValueMask[face] = vmask;
  st.WriteMask[face] = wmask;
  st.FailFunc[face] = sfail;
  st.ZFailFunc[face] = zfail;
  st.ZPassFunc[face] = zpass;
}

TEST_P(DepthStencil, EveryStencilFunctionWithTheValueMask) {
  for (const stencil_func_case &c : kStencilFuncs)
    for (bool own_xy : {false, true}) {
      rebuild();
      gl_stencil_state &st = ctx()->Stencil;
      st.Enabled = st.EnabledInEffect = 1;
      // GL_INCR on failure makes a rejected fragment visible in the stencil buffer as well: a
      // stored 7 becomes 8, while a pass keeps 7.
      set_face(st, 0, c.func, c.ref, c.value_mask, 0xFF, GL_INCR, GL_KEEP, GL_KEEP);
      set_stencil(0, 2, c.stored);
      sw_span s = fragments(2, 1, 0, 0, own_xy);
      _swrast_run_span_pipeline(ctx(), &s);
      SCOPED_TRACE(testing::Message() << "func 0x" << std::hex << c.func << " xy " << own_xy);
      EXPECT_EQ(drawn(0, 2), c.pass);
      EXPECT_EQ(stencil(0, 2), c.pass ? c.stored : GLubyte(c.stored + 1));
    }
}

struct stencil_op_case {
  GLenum op;
  GLuint write_mask;
  GLint ref;
  GLubyte stored, want;
};

// The operation works on the full stored value, and the write mask then selects the bits that
// change. Inverting 0x0F gives 0xF0; under mask 0x3C that supplies 0x30, and the kept bits supply
// 0x03, so 0x33 results.
const stencil_op_case kStencilOps[] = {
    {GL_KEEP, 0xFF, 1, 5, 5},
    {GL_ZERO, 0xFF, 1, 5, 0},
    {GL_ZERO, 0x0F, 1, 0x5A, 0x50},
    {GL_REPLACE, 0xFF, 0xAB, 5, 0xAB},
    {GL_REPLACE, 0x0F, 0xAB, 0x50, 0x5B},
    {GL_INCR, 0xFF, 1, 254, 255},
    {GL_INCR, 0xFF, 1, 255, 255},
    {GL_DECR, 0xFF, 1, 7, 6},
    {GL_DECR, 0xFF, 1, 0, 0},
    {GL_INCR_WRAP, 0xFF, 1, 255, 0},
    {GL_DECR_WRAP, 0xFF, 1, 0, 255},
    {GL_INVERT, 0xFF, 1, 0x0F, 0xF0},
    {GL_INVERT, 0x3C, 1, 0x0F, 0x33},
};

// Where an operation applies: the stencil test fails, the depth test fails,
// the depth test passes, or the depth test is off.
enum op_slot { STENCIL_FAIL, DEPTH_FAIL, DEPTH_PASS, NO_DEPTH };

TEST_P(DepthStencil, EveryStencilOperationInEverySlotWithWriteMasks) {
  for (const stencil_op_case &c : kStencilOps)
    for (op_slot slot : {STENCIL_FAIL, DEPTH_FAIL, DEPTH_PASS, NO_DEPTH})
      for (bool own_xy : {false, true}) {
        rebuild();
        gl_stencil_state &st = ctx()->Stencil;
        st.Enabled = st.EnabledInEffect = 1;
        const GLenum func = slot == STENCIL_FAIL ? GL_NEVER : GL_ALWAYS;
        // The operation goes into the slot under test and GL_KEEP into the others, so running the
        // wrong one leaves the stored value. The >= relies on the enum order: DEPTH_PASS and
        // NO_DEPTH both use the depth-pass operation.
        set_face(st, 0, func, c.ref, 0xFF, c.write_mask, slot == STENCIL_FAIL ? c.op : GL_KEEP,
                 slot == DEPTH_FAIL ? c.op : GL_KEEP, slot >= DEPTH_PASS ? c.op : GL_KEEP);
        ctx()->Depth.Test = slot != NO_DEPTH;
        // With GL_LESS the fragment at depth 10 passes against the stored 1000, so GL_NEVER is
        // what makes the depth test fail in the DEPTH_FAIL slot.
        ctx()->Depth.Func = slot == DEPTH_FAIL ? GL_NEVER : GL_LESS;
        set_depth(0, 3, 1000);
        set_stencil(0, 3, c.stored);
        sw_span s = fragments(3, 1, 10, 0, own_xy);
        _swrast_run_span_pipeline(ctx(), &s);
        SCOPED_TRACE(testing::Message() << "op 0x" << std::hex << c.op << " mask 0x" << c.write_mask << std::dec
                                        << " slot " << slot << " xy " << own_xy);
        EXPECT_EQ(stencil(0, 3), c.want);
        EXPECT_EQ(drawn(0, 3), slot >= DEPTH_PASS);
      }
}

TEST_P(DepthStencil, BackFacingFragmentsUseTheBackFaceInUse) {
  for (GLuint back : {1u, 2u}) {
    rebuild();
    gl_stencil_state &st = ctx()->Stencil;
    st.Enabled = st.EnabledInEffect = 1;
    st.BackFace = GLubyte(back);
    // The three slots start out rejecting fragments and zeroing the stencil. Picking a slot other
    // than the intended one therefore leaves 0 and draws nothing.
    set_face(st, 0, GL_NEVER, 0, 0xFF, 0xFF, GL_ZERO, GL_KEEP, GL_KEEP);
    set_face(st, 1, GL_NEVER, 0, 0xFF, 0xFF, GL_ZERO, GL_KEEP, GL_KEEP);
    set_face(st, 2, GL_NEVER, 0, 0xFF, 0xFF, GL_ZERO, GL_KEEP, GL_KEEP);
    // The slot in use: passes when 0x30 & 0xF0 equals the stored value's high nibble, then replaces
    // through write mask 0x0F.
    set_face(st, back, GL_EQUAL, 0x3C, 0xF0, 0x0F, GL_ZERO, GL_KEEP, GL_REPLACE);
    // 0x31 matches the reference in the high nibble; the replacement then writes the low nibble of
    // 0x3C, turning 0x31 into 0x3C.
    for (GLint x = 0; x < 2; x++)
      set_stencil(x, 4, 0x31);
    sw_span s = fragments(4, 2, 0, 0, false);
    s.back_facing = 1;
    _swrast_run_span_pipeline(ctx(), &s);
    EXPECT_EQ(stencil(0, 4), 0x3C) << back;
    EXPECT_TRUE(drawn(0, 4)) << back;
    // Red 90 tells this span apart from the back-facing one: the pixel must keep red 200 while the
    // stencil drops to 0.
    sw_span front = fragments(4, 1, 0, 0, false, {90, 0, 0, 255});
    _swrast_run_span_pipeline(ctx(), &front);
    EXPECT_EQ(stencil(0, 4), 0) << back;  // the front face never passes and zeroes
    EXPECT_EQ(pixel(0, 4)[0], 200) << back;
  }
}

TEST_P(DepthStencil, NeverWithZeroClearsEveryLiveFragmentAndDrawsNothing) {
  gl_stencil_state &st = ctx()->Stencil;
  st.Enabled = st.EnabledInEffect = 1;
  set_face(st, 0, GL_NEVER, 0, 0xFF, 0xFF, GL_ZERO, GL_KEEP, GL_KEEP);
  for (bool own_xy : {false, true}) {
    for (GLint x = 0; x < 4; x++)
      set_stencil(x, 5, 9);
    sw_span s = fragments(5, 4, 0, 0, own_xy);
    // Added with |= so that SW_XY, set for fragments with their own coordinates, is kept.
    s.array_flags |= SW_MASK;
    // Fragment 1 is dead before the stencil test, so its stored 9 must survive although the
    // failure operation is GL_ZERO.
    const GLubyte live[4] = {1, 0, 1, 1};
    memcpy(s.arrays->live, live, 4);
    _swrast_run_span_pipeline(ctx(), &s);
    for (GLint x = 0; x < 4; x++) {
      EXPECT_EQ(stencil(x, 5), x == 1 ? 9 : 0) << x << " xy " << own_xy;
      EXPECT_FALSE(drawn(x, 5));
    }
  }
}

TEST_P(DepthStencil, StencilClearsAndMaskedRows) {
  struct clear_case {
    GLuint mask;
    bool scissor;
  };
  for (const clear_case &c :
       {clear_case{0xFF, false}, clear_case{0xFF, true}, clear_case{0x0F, false}, clear_case{0x00, false}}) {
    rebuild();
    for (GLint y = 0; y < GLint(H); y++)
      for (GLint x = 0; x < GLint(W); x++)
        set_stencil(x, y, 0xA5);
    ctx()->Stencil.Clear = 0x3C;
    ctx()->Stencil.WriteMask[0] = c.mask;
    // The box runs past the right edge of the window, so the clear has to clip it, and the check
    // below needs no upper limit for x.
    set_scissor(c.scissor, 60, 1, 10, 2);
    _swrast_stencil_clear(ctx(), stencil_rb());
    for (GLint y = 0; y < GLint(H); y++)
      for (GLint x = 0; x < GLint(W); x++) {
        const bool inside = !c.scissor || (x >= 60 && y >= 1 && y < 3);
        // Mask 0x0F takes 0x0C from the clear value and keeps 0xA0 from the old one, giving 0xAC.
        const GLubyte want = c.mask && inside ? GLubyte((0x3C & c.mask) | (0xA5 & ~c.mask)) : 0xA5;
        ASSERT_EQ(stencil(x, y), want) << "mask " << c.mask << " at " << x << "," << y;
      }
  }
  // The checks below rely on the last loop case, whose zero mask left 0xA5 in the whole buffer.
  ctx()->Stencil.WriteMask[0] = 0x0F;
  const GLubyte row[4] = {0xAB, 0xAB, 0xAB, 0xAB};
  _swrast_put_stencil_row_masked(ctx(), 4, -2, 0, row);
  EXPECT_EQ(stencil(0, 0), 0xAB);  // 0xA5 outside the mask keeps its high nibble
  EXPECT_EQ(stencil(2, 0), 0xA5);
  GLubyte back[4] = {1, 1, 1, 1};
  // Unlike the depth row reads, which store 0 for columns outside the window, this read leaves
  // those entries as they were.
  _swrast_fetch_stencil_row(ctx(), stencil_rb(), 4, -2, 0, back);
  EXPECT_EQ(back[0], 1);  // outside: untouched
  EXPECT_EQ(back[2], 0xAB);
  EXPECT_EQ(back[3], 0xAB);
}

// Googletest combines suites and parameters when the program starts, so the parameterised test
// defined below this line runs with these six buffers too.
INSTANTIATE_TEST_SUITE_P(Buffers, DepthStencil,
                         ::testing::Values(buffer_kind{16, true}, buffer_kind{16, false}, buffer_kind{24, true},
                                           buffer_kind{24, false}, buffer_kind{32, true}, buffer_kind{32, false}),
                         kind_name);

}  // namespace

namespace {

TEST_P(DepthStencil, UnknownFunctionsAndOperationsAreReportedByName) {
  const char *depth_row =
      GetParam().depth_bits > 16 ? "Bad depth func in depth_test_span32" : "Bad depth func in depth_test_span16";
  struct bad_case {
    // Horizontal runs, fragments with their own coordinates in an
    // addressable buffer, and in one read and written back.
    const char *row, *xy_direct, *xy_rows;
    void (*set)(gl_context *);
  };
  // GL_ZERO is no comparison function but is a valid stencil operation, which is why the operation
  // case uses GL_ONE instead.
  const bad_case cases[] = {
      {depth_row, "Bad depth func in direct_depth_test_pixels", depth_row,
       [](gl_context *c) {
         c->Depth.Test = 1;
         c->Depth.Func = GL_ZERO;
       }},
      {"Bad stencil func in gl_stencil_span", "Bad stencil func in gl_stencil_pixels",
       "Bad stencil func in gl_stencil_span",
       [](gl_context *c) {
         c->Stencil.EnabledInEffect = 1;
         c->Stencil.Function[0] = GL_ZERO;
       }},
      {"Bad stencil op in apply_stencil_op", "Bad stencilop in apply_stencil_op_to_pixels",
       "Bad stencil op in apply_stencil_op",
       [](gl_context *c) {
         c->Stencil.EnabledInEffect = 1;
         // The stencil test must pass, and depth testing is off, so the fragments reach the
         // depth-pass operation with the bad value.
         c->Stencil.Function[0] = GL_ALWAYS;
         c->Stencil.ZPassFunc[0] = GL_ONE;
       }},
  };
  for (const bad_case &c : cases)
    for (bool own_xy : {false, true}) {
      rebuild();
      // Applied after rebuild(), which would otherwise discard the setting.
      c.set(ctx());
      testing::internal::CaptureStderr();
      sw_span s = fragments(0, 2, 10, 0, own_xy);
      _swrast_run_span_pipeline(ctx(), &s);
      const std::string err = testing::internal::GetCapturedStderr();
      // Fragments with their own coordinates use the pixel routines when the buffer has an
      // address. Otherwise the values are gathered into a row and the row routines report the
      // error.
      const std::string want = !own_xy ? c.row : GetParam().direct ? c.xy_direct : c.xy_rows;
      EXPECT_NE(err.find(want), std::string::npos) << want << ": " << err;
      EXPECT_EQ(stencil(0, 0), 0);  // nothing was applied
      EXPECT_EQ(depth(0, 0), 0u);
    }
}

}  // namespace
