// The WM key from GL state, the thread payload layout, the translation and
// pass results the hardware contract depends on, the listings and the
// state atom that caches compiled programs.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "wm_test_util.h"

#include "dri/intel/intel_context.h"
#include "main/formats.h"
#include "main/teximage.h"
#include "main/texobj.h"

namespace {

using namespace wm_test;

// Tests that build keys through the driver install their program with make_current, once per test:
// a second call would overwrite saved_ with the first test program, and the original pointer would
// be lost.
class WmKeyTest : public WmTest {
 protected:
  // The saved pointer goes back before the base class tears down, so the context no longer refers
  // to a program of this test. Without a make_current call saved_ is still null, and null is what
  // gets stored.
  void TearDown() override {
    ctx()->FragmentProgram._Current = saved_;
    WmTest::TearDown();
  }
  void make_current(gl_program *fp) {
    saved_ = ctx()->FragmentProgram._Current;
    ctx()->FragmentProgram._Current = fp;
  }
  // k is deliberately handed over uninitialised: brw_wm_build_key has to write every byte itself,
  // which KeyFollowsState checks with memcmp.
  brw_wm_program_key key() {
    brw_wm_program_key k;
    brw_wm_build_key(brw, brw_current_fragment_program(brw), &k);
    return k;
  }
  gl_program *saved_ = nullptr;
};

const prog_dest_register kOut = dst(OUT, FRAG_RESULT_COLOR);

TEST_P(WmKeyTest, KeyFollowsState) {
  gl_program *fp = program({op(OPCODE_MOV, kOut, src(IN, FRAG_ATTRIB_COL0))});
  make_current(fp);
  gl_context *c = ctx();
  brw_wm_program_key a = key(), b;
  // The 0xA5 fill makes any byte the builder leaves untouched differ from the first key. Since
  // memcmp also covers padding, clearing only the named fields would not pass.
  std::memset(&b, 0xA5, sizeof b);
  brw_wm_build_key(brw, brw_current_fragment_program(brw), &b);
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "every bit outside the fields is cleared";
  // With no texture set up, each unit carries the identity swizzle. At three bits a selector,
  // MAKE_SWIZZLE4(0, 1, 2, 3) is 0 + (1 << 3) + (2 << 6) + (3 << 9) = 0x688.
  for (uint16_t s : a.unit_swizzle)
    EXPECT_EQ(s, 0x688);
  // This program reads a colour and not the window position, so the height stays out of the key
  // and a resize needs no other program.
  EXPECT_EQ(a.draw_height, 0u);
  EXPECT_EQ(a.draws_to_fbo, 0u);
  EXPECT_EQ(a.vs_outputs, brw_vs_outputs_written(brw));

  // The bits add up: alpha test gives 1, depth test 8, and depth writes 4 but only while the depth
  // test is on. All three make 8 + 4 + 1 = 0xD; the mask alone makes 0.
  struct depth_case {
    bool depth_test, depth_mask, alpha;
    uint32_t bits;
  } const depth_cases[] = {
      {false, true, false, 0}, {true, false, false, 0x8}, {true, true, false, 0xC},
      {true, true, true, 0xD}, {false, false, true, 0x1},
  };
  for (const depth_case &dc : depth_cases) {
    c->Depth.Test = dc.depth_test;
    c->Depth.Mask = dc.depth_mask;
    c->Color.AlphaEnabled = dc.alpha;
    const brw_wm_program_key k = key();
    EXPECT_EQ(k.depth_stencil_bits, dc.bits);
    EXPECT_EQ(k.alpha_test_on, unsigned(dc.alpha));
  }
  c->Depth.Test = 0;
  c->Color.AlphaEnabled = 0;

  c->Light.ShadeModel = GL_FLAT;
  c->Hint.PerspectiveCorrection = GL_FASTEST;
  EXPECT_EQ(key().flat_shading, 1u);
  EXPECT_EQ(key().colors_linear, 1u);
  c->Light.ShadeModel = GL_SMOOTH;
  c->Hint.PerspectiveCorrection = GL_DONT_CARE;

  // Smooth lines by primitive and polygon mode.
  struct line_case {
    // Mode 0 means no lines, 2 lines throughout, 1 a mix known only at run time. Triangles with
    // line fronts and filled backs give 1, but 2 once back faces are culled. Filled fronts with
    // line backs give 2 when fronts are culled and stay at 1 when backs are.
    GLenum prim, front, back;
    bool cull;
    GLenum cull_face;
    uint32_t mode;
  } const line_cases[] = {
      {GL_POINTS, GL_FILL, GL_FILL, false, GL_BACK, 0},    {GL_LINES, GL_FILL, GL_FILL, false, GL_BACK, 2},
      {GL_TRIANGLES, GL_LINE, GL_LINE, false, GL_BACK, 2}, {GL_TRIANGLES, GL_LINE, GL_FILL, true, GL_BACK, 2},
      {GL_TRIANGLES, GL_LINE, GL_FILL, false, GL_BACK, 1}, {GL_TRIANGLES, GL_FILL, GL_LINE, true, GL_FRONT, 2},
      {GL_TRIANGLES, GL_FILL, GL_LINE, true, GL_BACK, 1},  {GL_TRIANGLES, GL_FILL, GL_FILL, false, GL_BACK, 0},
  };
  c->Line.SmoothFlag = 1;
  for (const line_case &lc : line_cases) {
    // No draw happens here, so the primitive the key depends on is stored by hand.
    brw->reduced_primitive = lc.prim;
    c->Polygon.FrontMode = lc.front;
    c->Polygon.BackMode = lc.back;
    c->Polygon.CullFlag = lc.cull;
    c->Polygon.CullFaceMode = lc.cull_face;
    EXPECT_EQ(key().line_smooth_mode, lc.mode) << lc.prim << " " << lc.front << " " << lc.back;
  }
  c->Line.SmoothFlag = 0;
  EXPECT_EQ(key().line_smooth_mode, 0u);
  c->Polygon.FrontMode = c->Polygon.BackMode = GL_FILL;
  c->Polygon.CullFlag = 0;
}

// Texture swizzles: the depth-texture mode of a compare texture rewrites
// the object's own swizzle; YCbCr images set their unit's bits.
TEST_P(WmKeyTest, UnitSwizzlesAndYcbcrMasks) {
  // The program reads the window position so that the framebuffer checks at the end of this test
  // find the height in the key.
  gl_program *fp = program({op(OPCODE_MOV, kOut, src(IN, FRAG_ATTRIB_WPOS))});
  make_current(fp);
  gl_texture_record tex{};
  gl_tex_image_record image{};
  tex.Image[0][0] = &image;
  gl_texture_unit_state &unit = ctx()->Texture.Unit[3];
  // The unit will point at tex and image, which live on this stack frame, so it must be restored
  // before returning. Use EXPECT rather than ASSERT in between, as an ASSERT that fails would
  // return early and leave the pointer dangling.
  const gl_texture_unit_state saved = unit;
  unit._ReallyEnabled = 1u << TEXTURE_2D_INDEX;
  unit._Current = &tex;
  // The depth mode maps what each selector of the object's own swizzle reads, with 4 for zero and
  // 5 for one. GL_RED keeps 0, turns 1 into 4 and 3 into 5, and leaves 5 alone, so (3, 1, 0, 5)
  // becomes (5, 4, 0, 5). Without a compare mode the own swizzle passes through unchanged.
  struct swizzle_case {
    GLenum compare, depth_mode;
    uint32_t own, expected;
  } const cases[] = {
      {GL_NONE, GL_ALPHA, 0x688, 0x688},
      {GL_COMPARE_R_TO_TEXTURE, GL_INTENSITY, MAKE_SWIZZLE4(3, 2, 1, 0), MAKE_SWIZZLE4(3, 2, 1, 0)},
      {GL_COMPARE_R_TO_TEXTURE, GL_ALPHA, 0x688, MAKE_SWIZZLE4(4, 4, 4, 3)},
      {GL_COMPARE_R_TO_TEXTURE, GL_LUMINANCE, 0x688, MAKE_SWIZZLE4(0, 1, 2, 5)},
      {GL_COMPARE_R_TO_TEXTURE, GL_RED, MAKE_SWIZZLE4(3, 1, 0, 5), MAKE_SWIZZLE4(5, 4, 0, 5)},
  };
  for (const swizzle_case &sc : cases) {
    tex.CompareMode = sc.compare;
    tex.DepthTextureMode = sc.depth_mode;
    tex._PackedSwizzle = sc.own;
    const brw_wm_program_key k = key();
    EXPECT_EQ(k.unit_swizzle[3], sc.expected) << std::hex << sc.own;
    // Unit 2 has no texture, so a rewrite that spills over from unit 3 would show here.
    EXPECT_EQ(k.unit_swizzle[2], 0x688);
    EXPECT_EQ(k.ycbcr_unit_mask, 0u);
  }
  image.InternalFormat = GL_YCBCR_VORN;
  image.TexelFormat = VORN_FORMAT_YCBCR;
  EXPECT_EQ(key().ycbcr_unit_mask, 1u << 3);
  EXPECT_EQ(key().ycbcr_swap_mask, 1u << 3);
  // The reversed format still needs the conversion, so the unit bit stays; only the swap bit goes.
  image.TexelFormat = VORN_FORMAT_YCBCR_REV;
  EXPECT_EQ(key().ycbcr_unit_mask, 1u << 3);
  EXPECT_EQ(key().ycbcr_swap_mask, 0u);
  unit = saved;
  // The program reads the window position: the height is in the key.
  auto fb = std::make_unique<gl_framebuffer_record>();
  fb->Height = 480;
  // A nonzero name marks an application framebuffer object rather than the window's own buffer,
  // which is what draws_to_fbo records.
  fb->Name = 7;
  gl_framebuffer_record *saved_fb = ctx()->DrawBuffer;
  ctx()->DrawBuffer = fb.get();
  EXPECT_EQ(key().draw_height, 480u);
  EXPECT_EQ(key().draws_to_fbo, 1u);
  // The context must drop the pointer before fb goes out of scope and frees the record.
  ctx()->DrawBuffer = saved_fb;
}

TEST_P(WmKeyTest, PayloadLayout) {
  gl_program *plain = program({op(OPCODE_MOV, kOut, src(IN, FRAG_ATTRIB_COL0))});
  gl_program *wpos = program({op(OPCODE_MOV, kOut, src(IN, FRAG_ATTRIB_WPOS))});
  brw_wm_compile_state *c = brw_wm_get_compile(brw);
  ASSERT_NE(c, nullptr);
  // From generation 6 on the layout is checked by one case, at a width of 16 set by hand because
  // no compile has run. The table below covers the earlier chips, where the depth bits choose the
  // registers.
  if (gen() >= 6) {
    c->fp = wpos;
    c->compile_width = 16;
    brw_wm_layout_payload(brw, c);
    EXPECT_EQ(c->src_depth_grf, 6u);
    EXPECT_EQ(c->payload_grf_count, 10u);
    return;
  }
  // A register number of 0 means the item is absent; the smallest payload already has 2 registers.
  // Source and destination depth take two registers each and antialiasing one, so row 57 has depth
  // at 2, antialiasing at 4, destination depth at 5 and a count of 2 + 2 + 1 + 2 = 7. Reading the
  // window position brings in source depth without sending it to the target, and only line mode 1
  // needs the run-time test.
  struct row_case {
    uint32_t bits, line_smooth;
    const gl_program *fp;
    bool query;
    unsigned src_depth, aa, dst_depth, count;
    bool depth_to_rt, runtime;
  } const rows[] = {
      {12, 0, plain, false, 0, 0, 0, 2, false, false},  // depth test and writes
      {12, 2, plain, false, 0, 2, 0, 3, false, false},  // antialiased lines
      {12, 1, plain, false, 0, 2, 0, 3, false, true},  {12, 0, wpos, false, 2, 0, 0, 4, false, false},
      {13, 0, plain, false, 2, 0, 0, 4, true, false},  // row 13: source depth to the target
      {10, 0, plain, false, 0, 0, 2, 4, true, false},  // destination depth
      {57, 0, plain, false, 2, 4, 5, 7, true, false},  // everything
      {1, 0, plain, true, 2, 0, 0, 4, true, false},    // the occlusion-query work-around
  };
  for (const row_case &r : rows) {
    SCOPED_TRACE(r.bits);
    c = brw_wm_get_compile(brw);
    c->fp = r.fp;
    c->key.depth_stencil_bits = r.bits;
    c->key.line_smooth_mode = r.line_smooth;
    c->key.occlusion_query_active = r.query;
    brw_wm_layout_payload(brw, c);
    EXPECT_EQ(c->src_depth_grf, r.src_depth);
    EXPECT_EQ(c->aa_stencil_grf, r.aa);
    EXPECT_EQ(c->dst_depth_grf, r.dst_depth);
    EXPECT_EQ(c->payload_grf_count, r.count);
    EXPECT_EQ(bool(c->depth_to_rt), r.depth_to_rt);
    EXPECT_EQ(bool(c->aa_runtime_test), r.runtime);
  }
}

TEST_P(WmKeyTest, ScratchSizeIsAPowerOfTwoAboveTheSpills) {
  // No spills need no scratch space; otherwise the size is at least 1024 and strictly above the
  // spills. 1023 still fits in 1024, while exactly 1024 moves up to 2048.
  const uint32_t cases[][2] = {{0, 0}, {64, 1024}, {1023, 1024}, {1024, 2048}, {5000, 8192}};
  for (const auto &sc : cases)
    EXPECT_EQ(brw_wm_scratch_size(sc[0]), sc[1]) << sc[0];
}

// This reads fp_insns, the translated program, and not insns, the list the later passes work on.
std::vector<unsigned> fp_opcodes(const brw_wm_compile_state *c) {
  std::vector<unsigned> ops;
  for (uint32_t i = 0; i < c->nr_fp_insns; i++)
    ops.push_back(c->fp_insns[i].Opcode);
  return ops;
}

// What the translation spells out: interpolation once per input, the
// scalar replication, the render-target writes.
TEST_P(WmKeyTest, TranslationExpandsTheProgram) {
  gl_program *fog = program({op(OPCODE_ADD, kOut, src(IN, FRAG_ATTRIB_FOGC), src(IN, FRAG_ATTRIB_FOGC)),
                             op(OPCODE_RSQ, dst(T, 0, WRITEMASK_XYZ), src(IN, FRAG_ATTRIB_FOGC))});
  brw_wm_compile_state *c = compile(fog, key_for(fog));
  std::vector<unsigned> want = {WM_PIXELXY, WM_DELTAXY, WM_PIXELW,  WM_PINTERP, OPCODE_MOV,
                                OPCODE_ADD, OPCODE_RSQ, OPCODE_MOV, WM_FB_WRITE};
  // Generation 6 has no use for the three set-up steps that compute pixel position, deltas and w,
  // so its list starts at the interpolation.
  if (gen() >= 6)
    want.erase(want.begin(), want.begin() + 3);
  EXPECT_EQ(fp_opcodes(c), want);
  // Counting back from the final write, the reciprocal root comes third from last and its copy
  // second. The root is computed once, in x and on the absolute value, and the MOV then spreads x
  // over the channels the program asked for.
  const prog_insn &rsq = c->fp_insns[c->nr_fp_insns - 3];
  EXPECT_EQ(rsq.DstReg.WriteMask, unsigned(WRITEMASK_X));
  EXPECT_TRUE(rsq.SrcReg[0].Abs);
  EXPECT_EQ(c->fp_insns[c->nr_fp_insns - 2].SrcReg[0].Swizzle, SWIZZLE_XXXX);

  // Two colour regions, no colour output: one write per data output, the
  // last ending the thread.
  gl_program *two = program({op(OPCODE_MOV, dst(OUT, FRAG_RESULT_DATA0), src(IN, FRAG_ATTRIB_COL0)),
                             op(OPCODE_MOV, dst(OUT, FRAG_RESULT_DATA0 + 1), src(IN, FRAG_ATTRIB_COL1))});
  brw_wm_program_key key = key_for(two);
  key.color_region_count = 2;
  c = compile(two, key);
  const prog_insn &w0 = c->fp_insns[c->nr_fp_insns - 2], &w1 = c->fp_insns[c->nr_fp_insns - 1];
  EXPECT_EQ(unsigned(w0.Opcode), unsigned(WM_FB_WRITE));
  EXPECT_EQ(w0.SrcReg[0].Index, int(FRAG_RESULT_DATA0));
  EXPECT_EQ(w0.Aux, 0);
  EXPECT_EQ(w1.SrcReg[0].Index, int(FRAG_RESULT_DATA0 + 1));
  EXPECT_EQ(w1.Aux, 3);

  // Two colour regions and the colour output: each region takes it once.
  gl_program *one = program({op(OPCODE_MOV, kOut, src(IN, FRAG_ATTRIB_COL0))});
  key = key_for(one);
  key.color_region_count = 2;
  c = compile(one, key);
  // The whole list is scanned, not just its tail, so a surplus write anywhere would make the
  // vector too long.
  std::vector<std::pair<int, int>> writes;
  for (uint32_t i = 0; i < c->nr_fp_insns; i++)
    if (unsigned(c->fp_insns[i].Opcode) == unsigned(WM_FB_WRITE))
      writes.emplace_back(int(c->fp_insns[i].SrcReg[0].Index), int(c->fp_insns[i].Aux));
  EXPECT_EQ(writes, (std::vector<std::pair<int, int>>{{FRAG_RESULT_COLOR, 0}, {FRAG_RESULT_COLOR, 3}}));

  // A coordinate whose w the vertex program leaves at 1 is not divided.
  gl_program *txp = program({tex(OPCODE_TXP, kOut, src(IN, FRAG_ATTRIB_TEX0), 0)});
  key = key_for(txp);
  // An empty mask says no attribute has a live w. The projective fetch then turns into a plain TEX
  // with no multiply by the reciprocal ahead of it.
  key.w_live_attribs = 0;
  c = compile(txp, key);
  EXPECT_EQ(fp_opcodes(c).back(), unsigned(WM_FB_WRITE));
  EXPECT_EQ(c->fp_insns[c->nr_fp_insns - 2].Opcode, OPCODE_TEX);
  EXPECT_NE(c->fp_insns[c->nr_fp_insns - 3].Opcode, OPCODE_MUL);
}

// Pass results the hardware sees: pushed constants are shared, a plain
// copy costs nothing, dead channels go.
TEST_P(WmKeyTest, ValuesConstantsAndDeadChannels) {
  gl_program *copy = program({op(OPCODE_MOV, kOut, src(IN, FRAG_ATTRIB_COL0))});
  brw_wm_compile_state *c = compile(copy, key_for(copy));
  const brw_wm_pass_instruction &fb = c->insns[c->insn_count - 1];
  ASSERT_EQ(fb.opcode, unsigned(WM_FB_WRITE));
  const brw_wm_pass_instruction &interp = c->insns[c->insn_count - 2];
  EXPECT_EQ(interp.opcode, unsigned(gen() >= 6 ? WM_PINTERP : WM_PINTERP));
  // The write reads the very register the interpolation filled, so the MOV has left neither an
  // instruction nor a second register.
  EXPECT_EQ(c->insns[c->insn_count - 2].dst[0]->reg.nr, fb.src[0][0]->reg.nr);

  // The literal 1.0 twice (a ONE selector and a local of 1.0) is one
  // pushed value; 17 locals take two constant groups.
  std::vector<prog_insn> body;
  // Each ADD reads the previous result, which keeps the whole chain live. The XXXX swizzle takes
  // one component per local, so 17 locals cost 17 values and not 68.
  for (int i = 0; i < 17; i++)
    body.push_back(op(OPCODE_ADD, dst(T, 0), i ? src(T, 0) : src(IN, FRAG_ATTRIB_COL0), src(LOC, i, SWIZZLE_XXXX)));
  body.push_back(op(OPCODE_ADD, dst(T, 0), src(T, 0), src(IN, FRAG_ATTRIB_COL0, SWIZZLE_REPLICATE(SWIZZLE_ONE))));
  body.push_back(op(OPCODE_ADD, dst(T, 0), src(T, 0), src(IN, FRAG_ATTRIB_COL0, SWIZZLE_REPLICATE(SWIZZLE_ONE))));
  body.push_back(op(OPCODE_MUL, dst(T, 1), src(T, 0), src(T, 0)));  // never read
  body.push_back(op(OPCODE_MOV, kOut, src(T, 0)));
  gl_program *consts = program(body);
  c = compile(consts, key_for(consts));
  // 17 locals plus one shared 1.0 make 18 values. They fill one group of 16 and start a second,
  // and two groups of two 8-float registers are 4 registers read.
  EXPECT_EQ(c->prog_data.push_param_count, 18u);
  EXPECT_EQ(c->const_value_count, 2u);
  EXPECT_EQ(c->prog_data.const_read_regs, 4u);
  // Constants start on an even register: a payload of 3 or of 4 registers puts them at 4.
  EXPECT_EQ(c->prog_data.first_const_grf, (c->payload_grf_count + 1u) & ~1u);
  // The final MOV is folded away, so the unread MUL sits right before the write. Dead instructions
  // stay in the list with an empty writemask and null sources, and code walking insns has to
  // accept both.
  const brw_wm_pass_instruction &dead = c->insns[c->insn_count - 2];
  EXPECT_EQ(dead.opcode, unsigned(OPCODE_MUL));
  EXPECT_EQ(dead.writemask, 0u);
  for (const auto &s : dead.src)
    for (const brw_wm_pass_ref *r : s)
      EXPECT_EQ(r, nullptr);
}

// Past 256 pushed values the compile reports the overflow and goes on;
// the reads that did not fit see the undefined value.
TEST_P(WmKeyTest, TooManyParametersSetTheCompileError) {
  std::vector<prog_insn> body;
  body.push_back(op(OPCODE_MOV, dst(T, 0), src(IN, FRAG_ATTRIB_COL0)));
  // 70 whole vectors, alternating between local and environment parameters with distinct indices,
  // ask for 280 values, 24 more than fit.
  for (int i = 0; i < 70; i++)
    body.push_back(op(OPCODE_ADD, dst(T, 0), src(T, 0), src(i % 2 ? PROGRAM_ENV : LOC, i)));
  body.push_back(op(OPCODE_MOV, kOut, src(T, 0)));
  gl_program *fp = program(body);
  testing::internal::CaptureStderr();
  brw_wm_compile_state *c = compile(fp, key_for(fp));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(c->prog_data.compile_error, 1u);
  EXPECT_EQ(c->prog_data.push_param_count, 256u);
  EXPECT_NE(err.find("get_param_ref: out of params\n"), std::string::npos) << err;
  EXPECT_GT(c->func.insn_count, 0u);
}

TEST_P(WmKeyTest, ListingsUnderTheDebugFlag) {
  gl_program *fp = program({op(OPCODE_ADD, dst(T, 0, WRITEMASK_X), src(IN, FRAG_ATTRIB_COL0), src(LOC, 0)),
                            op(OPCODE_MOV, kOut, src(T, 0, SWIZZLE_XXXX))});
  const uint32_t saved = INTEL_DEBUG;
  // INTEL_DEBUG is global, so it is put back right after the compile, before any check can end the
  // test.
  INTEL_DEBUG |= DEBUG_WM;
  testing::internal::CaptureStderr();
  compile(fp, key_for(fp));
  const std::string out = testing::internal::GetCapturedStderr();
  INTEL_DEBUG = saved;
  for (const char *title :
       {"pre-fp:\n", "pass_fp:\n", "pass0:\n", "pass1:\n", "pass2:\n", "pass2/done:\n", "wm-native:\n"})
    EXPECT_NE(out.find(title), std::string::npos) << title;
  // The ADD writes x only: its value, three empty channels and ".x".
  const size_t pass0 = out.find("pass0:\n");
  // Earlier listings print the ADD too, so the search starts at the pass0 title. The line is then
  // cut out between the newlines on either side of the match.
  const size_t add = out.find("= ADD", pass0);
  ASSERT_NE(add, std::string::npos);
  const size_t line = out.rfind('\n', add) + 1;
  const std::string text = out.substr(line, out.find('\n', add) - line);
  EXPECT_EQ(text.substr(0, text.find(" = ")).find(",#,#,#].x"), text.find(",#,#,#].x")) << text;
  EXPECT_NE(text.find("].x = ADD ["), std::string::npos) << text;
  EXPECT_NE(text.find("c0"), std::string::npos) << text;
}

// The atom compiles once per key and finds the program in the cache after.
TEST_P(WmKeyTest, PrepareUploadsOnceAndFindsTheProgramAgain) {
  gl_program *fp = program({op(OPCODE_MUL, kOut, src(IN, FRAG_ATTRIB_COL0), src(LOC, 0))});
  make_current(fp);
  brw_prepare_wm_program(brw);
  ASSERT_NE(brw->wm_program_bo, nullptr);
  ASSERT_NE(brw->wm_prog_data, nullptr);
  EXPECT_EQ(brw->wm_prog_data->simd_width, 16u);
  EXPECT_EQ(brw->wm_prog_data->push_param_count, 4u);
  EXPECT_EQ(brw->wm_push_param_count, 4u);
  // The pointer and the item count together tell a cache hit from a recompile: a hit changes
  // neither, while flat shading alters the key and adds exactly one item.
  drm_intel_bo *first = brw->wm_program_bo;
  const uint32_t items = brw->state_cache.n_items;
  brw_prepare_wm_program(brw);
  EXPECT_EQ(brw->wm_program_bo, first);
  EXPECT_EQ(brw->state_cache.n_items, items);
  ctx()->Light.ShadeModel = GL_FLAT;
  brw_prepare_wm_program(brw);
  EXPECT_NE(brw->wm_program_bo, first);
  EXPECT_EQ(brw->state_cache.n_items, items + 1);
  ctx()->Light.ShadeModel = GL_SMOOTH;
}

TEST_P(WmKeyTest, AFailedUploadIsOutOfMemory) {
  make_current(program({op(OPCODE_MUL, kOut, src(IN, FRAG_ATTRIB_COL0), src(LOC, 0))}));
  // Once the helper returns, the program data must be in place again, with the four values of the
  // single local vector.
  expect_failed_upload_recovers(brw_prepare_wm_program, &brw->wm_program_bo);
  ASSERT_NE(brw->wm_prog_data, nullptr);
  EXPECT_EQ(brw->wm_prog_data->push_param_count, 4u);
}

// Every test above runs once per listed chip, so expectations that differ by generation have to
// branch on gen().
INSTANTIATE_TEST_SUITE_P(Chips, WmKeyTest, ::testing::ValuesIn(brw_test::kBrwChips), brw_test::brw_chip_name);

}  // namespace
