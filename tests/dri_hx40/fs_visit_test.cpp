// The GLSL fragment backend's translation of linked, lowered fragment
// shaders into backend instructions, per chip: the instructions of small
// shaders, the sampler messages, flow control, inputs, render-target writes
// and the placement of push constants.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <utility>

#include "fs_visit_fixture.h"
#include "glsl/glsl_types.h"
#include "program/prog_parameter.h"

namespace fs_visit_test {
namespace {

// Compiles small GLSL shaders on each listed chip and checks the backend instructions and compile
// data that come out. A test may first set key_tweak, which adjusts the compile state, then calls
// translate(), then reads the result through the returned visitor, the compile state c and text
// listings of the instructions. A new translate() replaces what the listings show, so text needed
// later is copied first. Most listings are checked as an ordered subsequence, so unrelated
// instructions may stand between the expected ones; set-up code and render-target writes are
// compared whole where their exact content matters. The push-constant test goes on to run the
// later placement passes by hand, in an order they depend on.
class FsVisit : public FsVisitTest {
 protected:
  // Each expected line must appear, in this order, as a whole line; '#'
  // stands for any number.
  static void expect_lines_in_order(const std::string &listing, const std::vector<std::string> &lines) {
    // One pass is enough: next moves on only when a line matches, and a listing line can satisfy
    // one expected line at most. Taking the earliest match leaves the longest remainder for the
    // lines that follow. An empty list of expected lines passes without reading anything.
    std::istringstream in(listing);
    std::string line;
    size_t next = 0;
    while (next < lines.size() && std::getline(in, line)) {
      if (std::regex_match(line, pattern_of(lines[next])))
        next++;
    }
    // next stops at the first expected line that was not found, so the message names that line
    // even if later ones are present.
    EXPECT_EQ(next, lines.size()) << "missing: " << (next < lines.size() ? lines[next] : "") << "\nin:\n" << listing;
  }

  // Builds a pattern that takes the text literally except for '#'. For example "(+f0) mov r#:F,
  // 1F" becomes "\(\+f0\) mov r[0-9]+:F, 1F"; without the escapes the plus and the brackets would
  // act as operators. Every '#' matches on its own, so two of them in a line, or in successive
  // lines, are not required to be the same register.
  static std::regex pattern_of(const std::string &line) {
    std::string re;
    for (char ch : line) {
      if (ch == '#')
        re += "[0-9]+";
      else if (std::strchr("\\^$.|?*+()[]{}", ch) != nullptr)
        re += std::string("\\") + ch;
      else
        re += ch;
    }
    return std::regex(re);
  }
};

// Per generation class (4, 5, 6), lines the body holds in order; an empty
// list means the same as the generation before.
struct body_case {
  const char *name;
  const char *source;
  // Indexed by generation minus 4. The first list must not be empty, since the search for an
  // earlier generation ends there and an empty list would check nothing.
  std::vector<std::string> lines[3];
};

// Register numbers follow the shader's layout. In matrix_column_and_bool_uniform the bool takes u0
// and the mat3 u1 to u9, so column 1 starts at 1 + 3 = u4. In write_mask_reads_packed_right_side
// the two values are packed in r2 and r2+1 and then go to channels 1 and 3. Ceil is built as the
// negated round-down of the negated value. Generations 4 and 5 send math through message registers
// while 6 takes plain registers, and 6 folds a comparison into the if instead of a cmp and a
// predicated if.
const body_case kBodyCases[] = {
    {"write_mask_reads_packed_right_side",
     "uniform vec4 u; void main() { gl_FragColor = vec4(0.0); gl_FragColor.yw = u.xy; }",
     {{"mov r2:F, u0:F", "mov r2+1:F, u1:F", "mov r1+1:F, r2:F", "mov r1+3:F, r2+1:F"}, {}, {}}},
    {"swizzles_negation_and_absolute",
     "uniform vec4 u; void main() { gl_FragColor = vec4(u.z, u.x, -(-u.y), abs(-u.w)); }",
     {{"mov r0:F, u2:F", "mov r0+1:F, u0:F", "mov r0+2:F, u1:F", "mov r0+3:F, |u3|:F"}, {}, {}}},
    {"two_component_swizzle_copies",
     "uniform vec4 u; void main() { vec2 t = u.zx; gl_FragColor = vec4(t, t); }",
     {{"mov r0:F, u2:F", "mov r0+1:F, u0:F", "mov r1:F, r0:F", "mov r1+1:F, r0+1:F"}, {}, {}}},
    {"ceil_sign_min_max",
     "uniform vec4 u; void main() { gl_FragColor = vec4(ceil(u.x), sign(u.y), min(u.z, u.w), max(u.z, u.x)); }",
     {{"rndd r0:F, -u0:F", "mov r1:F, -r0:F", "mov r2:F, 0F", "cmp.g null:F, u1:F, 0F", "(+f0) mov r2:F, 1F",
       "cmp.l null:F, u1:F, 0F", "(+f0) mov r2:F, -1F", "cmp.l r3:F, u2:F, u3:F", "(+f0) sel r3:F, u2:F, u3:F",
       "cmp.g r4:F, u2:F, u0:F", "(+f0) sel r4:F, u2:F, u0:F"},
      {},
      {}}},
    {"saturate_and_comparisons",
     "uniform vec4 u; void main() {"
     " gl_FragColor = vec4(clamp(u.x, 0.0, 1.0), float(u.y < u.z), float(u.y == u.w), 0.0); }",
     {{"mov.sat r0:F, u0:F", "cmp.l r2:F, u1:F, u2:F", "and r2:D, r2:D, 1D", "mov r3:F, r2:D", "cmp.z r4:F, u1:F, u3:F",
       "and r4:D, r4:D, 1D"},
      {"mov.sat r0:F, u0:F", "cmp.l r2:D, u1:F, u2:F", "and r2:D, r2:D, 1D", "mov r3:F, r2:D", "cmp.z r4:D, u1:F, u3:F",
       "and r4:D, r4:D, 1D"},
      {}}},
    {"math_by_generation",
     "uniform vec4 u; void main() { gl_FragColor = vec4(pow(u.x, u.y), sqrt(u.z), inversesqrt(u.w), 1.0 / u.x); }",
     {{"mov m3:F, u1:F", "pow r0:F, u0:F, null:F m2 mlen 2", "sqrt r2:F, u2:F m2 mlen 1", "rsq r3:F, u3:F m2 mlen 1",
       "rcp r4:F, u0:F m2 mlen 1"},
      {},
      {"mov r0:F, u0:F", "mov r1:F, u1:F", "pow r2:F, r0:F, r1:F", "mov r4:F, u2:F", "sqrt r5:F, r4:F",
       "mov r6:F, u3:F", "rsq r7:F, r6:F", "mov r8:F, u0:F", "rcp r9:F, r8:F"}}},
    {"if_else_by_generation",
     "uniform vec4 u; void main() { if (u.x > 0.5) gl_FragColor = u; else gl_FragColor = u.wzyx; }",
     {{"mov r0:F, 0.5F", "cmp.g null:F, u0:F, r0:F", "(+f0) if", "mov r1:F, u0:F", "else", "mov r2:F, u3:F", "endif"},
      {"mov r0:F, 0.5F", "cmp.g null:D, u0:F, r0:F", "(+f0) if", "mov r1:F, u0:F", "else", "mov r2:F, u3:F", "endif"},
      {"mov r0:F, 0.5F", "if.g null:D, u0:F, r0:F", "mov r1:F, u0:F", "else", "mov r2:F, u3:F", "endif"}}},
    {"if_without_else_on_a_bool",
     "uniform bool b; uniform vec4 u; void main() { gl_FragColor = u; if (b) gl_FragColor.x = 2.0; }",
     {{"mov.nz null:D, u4:D", "(+f0) if", "mov r1:F, 2F", "mov r0:F, r1:F", "endif"},
      {},
      {"if.nz null:D, u4:D, 0D", "mov r1:F, 2F", "mov r0:F, r1:F", "endif"}}},
    {"conditional_discard",
     "uniform vec4 u; void main() { if (u.x > 0.5) discard; gl_FragColor = u; }",
     {{"cmp.g null:F, u0:F, r0:F", "(+f0) if", "discard_not r1:UD, null:D", "discard_and null:D, r1:UD", "endif"},
      {"cmp.g null:D, u0:F, r0:F", "(+f0) if", "discard_not r1:UD, null:D", "discard_and null:D, r1:UD", "endif"},
      {"if.g null:D, u0:F, r0:F", "discard_not r1:UD, null:D", "discard_and null:D, r1:UD", "endif"}}},
    // The counter (r3) steps once an iteration, by the body's own increment.
    {"counted_loop_with_break",
     "uniform vec4 u; void main() { vec4 c = vec4(0.0);"
     " for (int i = 0; i < 100; i++) { if (c.x > u.y) break; c += u; } gl_FragColor = c; }",
     {{"mov r#:D, 0D", "mov r3:D, r#:D", "do", "mov r#:D, 100D", "cmp.ge null:F, r3:D, r#:D", "(+f0) break",
       "cmp.g null:F, r1:F, u1:F", "(+f0) if", "break", "endif", "add r#:F, r1:F, u0:F", "mov r#:D, 1D",
       "add r#:D, r3:D, r#:D", "mov r3:D, r#:D", "while"},
      {"mov r#:D, 0D", "mov r3:D, r#:D", "do", "mov r#:D, 100D", "cmp.ge null:D, r3:D, r#:D", "(+f0) break",
       "cmp.g null:D, r1:F, u1:F", "(+f0) if", "break", "endif", "add r#:F, r1:F, u0:F", "mov r#:D, 1D",
       "add r#:D, r3:D, r#:D", "mov r3:D, r#:D", "while"},
      {"do", "cmp.ge null:D, r3:D, r#:D", "(+f0) break", "if.g null:D, r1:F, u1:F", "break", "endif",
       "add r#:D, r3:D, r#:D", "mov r3:D, r#:D", "while"}}},
    {"matrix_column_and_bool_uniform",
     "uniform mat3 m; uniform bool b; void main() { gl_FragColor = vec4(m[1], b ? 1.0 : 0.0); }",
     {{"mov.nz null:D, u0:D", "mov r3:F, u4:F", "mov r3+1:F, u5:F", "mov r3+2:F, u6:F"},
      {},
      {"if.nz null:D, u0:D, 0D", "mov r3:F, u4:F", "mov r3+1:F, u5:F", "mov r3+2:F, u6:F"}}},
    {"builtin_uniform_takes_one_slot_per_member",
     "void main() { gl_FragColor = vec4(gl_DepthRange.near, gl_DepthRange.far, gl_DepthRange.diff, 1.0); }",
     {{"mov r0:F, u0:F", "mov r0+1:F, u1:F", "mov r0+2:F, u2:F", "mov r1:F, 1F"}, {}, {}}},
};

// Adds nothing but a suite name of its own, so the table test is instantiated separately from the
// tests on the base fixture.
class FsVisitBodies : public FsVisit {};

TEST_P(FsVisitBodies, Table) {
  for (const body_case &c : kBodyCases) {
    SCOPED_TRACE(c.name);
    fs_visitor *v = translate(c.source);
    // A null visitor ends the whole test here, so later cases do not run; a failed translation or
    // a missing line is recorded and the loop goes on.
    ASSERT_NE(v, nullptr);
    EXPECT_FALSE(v->failed);
    // Walks back to the nearest generation with a list. On generation 6, saturate_and_comparisons
    // has nothing at index 2 and uses index 1, while swizzles_negation_and_absolute goes back to
    // index 0.
    int g = gen() - 4;
    while (g > 0 && c.lines[g].empty())
      g--;
    expect_lines_in_order(body(), c.lines[g]);
  }
}

INSTANTIATE_TEST_SUITE_P(Chips, FsVisitBodies, ::testing::ValuesIn(brw_test::kBrwChips), brw_test::brw_chip_name);

// ---- texturing ----

TEST_P(FsVisit, SamplerMessagesByGeneration) {
  struct lookup_case {
    const char *source;
    std::vector<std::string> lines[3];
  };
  // The message starts at m1 and the coordinates at m2, so mlen counts m1 as well. A plain 2D
  // lookup on generation 4 has mlen 4 although only m2 and m3 are loaded here; later chips send 3.
  // The biased lookup on generation 4 spaces its coordinates two registers apart (m2, m4), puts
  // the bias in m8 and has mlen 9. Its result comes back with the same spacing, so channels at +0,
  // +2, +4 and +6 are packed into +0 to +3. Rectangle coordinates are multiplied by u0 and u1
  // before they are loaded.
  const lookup_case cases[] = {
      {"uniform sampler2D s; varying vec4 v; void main() { gl_FragColor = texture2D(s, v.xy); }",
       {{"mov m2:F, r#:F", "mov m3:F, r#+1:F", "tex r#:F m1 mlen 4 sampler 0"},
        {"mov m2:F, r#:F", "mov m3:F, r#+1:F", "tex r#:F m1 mlen 3 sampler 0"},
        {}}},
      {"uniform sampler2DShadow s; varying vec4 v; void main() { gl_FragColor = shadow2D(s, v.xyz); }",
       {{"mov m2:F, r#:F", "mov m3:F, r#+1:F", "mov m5:F, 0F", "mov m6:F, r#+2:F",
         "tex r#:F m1 mlen 6 sampler 0 shadow"},
        {"mov m2:F, r#:F", "mov m3:F, r#+1:F", "mov m6:F, r#+2:F", "tex r#:F m1 mlen 6 sampler 0 shadow"},
        {}}},
      {"uniform sampler2D s; varying vec4 v; void main() { gl_FragColor = texture2D(s, v.xy, 1.5); }",
       {{"mov m2:F, r#:F", "mov m4:F, r#+1:F", "mov r#:F, 1.5F", "mov m8:F, r#:F", "txb r#:F m1 mlen 9 sampler 0",
         "mov r#:F, r#:F", "mov r#+1:F, r#+2:F", "mov r#+2:F, r#+4:F", "mov r#+3:F, r#+6:F"},
        {"mov m2:F, r#:F", "mov m3:F, r#+1:F", "mov r#:F, 1.5F", "mov m6:F, r#:F", "txb r#:F m1 mlen 6 sampler 0"},
        {}}},
      {"uniform sampler2DRect s; varying vec4 v; void main() { gl_FragColor = texture2DRect(s, v.xy); }",
       {{"mul r#:F, r#:F, u0:F", "mul r#+1:F, r#+1:F, u1:F", "mov m2:F, r#:F", "mov m3:F, r#+1:F",
         "tex r#:F m1 mlen 4 sampler 0"},
        {"mul r#:F, r#:F, u0:F", "mul r#+1:F, r#+1:F, u1:F", "mov m2:F, r#:F", "mov m3:F, r#+1:F",
         "tex r#:F m1 mlen 3 sampler 0"},
        {}}},
  };
  for (const lookup_case &c : cases) {
    SCOPED_TRACE(c.source);
    fs_visitor *v = translate(c.source);
    ASSERT_NE(v, nullptr);
    EXPECT_FALSE(v->failed);
    // The list is chosen directly, without the walk back used for the bodies: generations 5 and 6
    // both take the second one.
    expect_lines_in_order(body(), c.lines[gen() == 4 ? 0 : 1]);
  }
}

TEST_P(FsVisit, RectangleScaleTakesTwoPushSlotsOfTheUnitsScale) {
  fs_visitor *v =
      translate("uniform sampler2DRect s; varying vec4 v; void main() { gl_FragColor = texture2DRect(s, v.xy); }");
  ASSERT_NE(v, nullptr);
  // The shader has no uniform but the sampler, so both slots come from the scale that the lookup
  // needs.
  ASSERT_EQ(c->prog_data.push_param_count, 2u);
  const prog_param_list *params = c->fp->Parameters;
  const int32_t index = v->param_index[0];
  // The index is checked at both ends before it is used on the parameter array; the signed check
  // comes first because a negative value would turn into a large unsigned one.
  ASSERT_GE(index, 0);
  ASSERT_LT(uint32_t(index), params->NumParameters);
  EXPECT_EQ(params->Parameters[index].StateTokens[0], int32_t(STATE_INTERNAL));
  EXPECT_EQ(params->Parameters[index].StateTokens[1], int32_t(STATE_TEXRECT_SCALE));
  // Both slots name the same parameter entry and differ in the component: slot 0 reads its x for
  // the first coordinate, slot 1 its y for the second.
  EXPECT_EQ(v->param_index[1], index);
  EXPECT_EQ(v->param_component[0], 0);
  EXPECT_EQ(v->param_component[1], 1);
  EXPECT_EQ(c->prog_data.push_param_kinds[0], uint32_t(BRW_FS_PARAM_FLOAT));
}

TEST_P(FsVisit, UnitSwizzleAndUnitComeFromTheKeyAndTheProgram) {
  const char *source = "uniform sampler2D s; varying vec4 v; void main() { gl_FragColor = texture2D(s, v.xy); }";
  // z, zero, one, x for unit 3, where the sampler is bound.
  key_tweak = [](brw_wm_compile_state *c) {
    // The compile state holds the program as const, hence the cast. Sampler 0 is bound to unit 3
    // so that the sampler's index and its unit differ, and a mix-up of the two would show.
    const_cast<gl_program *>(c->fp)->SamplerUnits[0] = 3;
    // Three bits for each channel, the first in the lowest bits: 2 picks z, 4 gives zero, 5 gives
    // one and 0 picks x. The value is 2 + 32 + 320 + 0 = 354. The entry is indexed by the unit,
    // not by the sampler.
    c->key.unit_swizzle[3] = 2 | 4 << 3 | 5 << 6 | 0 << 9;
  };
  fs_visitor *v = translate(source);
  ASSERT_NE(v, nullptr);
  // Kept as a copy, because the second translation below replaces what body() returns.
  const std::string text = body();
  expect_lines_in_order(text, {gen() == 4 ? "tex r#:F m1 mlen 4 sampler 3" : "tex r#:F m1 mlen 3 sampler 3",
                               "mov r#:F, r#+2:F", "mov r#+1:F, 0F", "mov r#+2:F, 1F", "mov r#+3:F, r#:F"});

  // The identity swizzle copies nothing after the lookup.
  key_tweak = [](brw_wm_compile_state *) {};
  translate(source);
  const std::string plain = body();
  // Lines are counted rather than compared, as the message also names another unit. The difference
  // of four is one move for each swizzled channel.
  EXPECT_EQ(std::count(plain.begin(), plain.end(), '\n') + 4, std::count(text.begin(), text.end(), '\n'))
      << plain << text;
}

TEST_P(FsVisit, GradientLookupsAndTexelFetchesAreRefused) {
  for (ir_texture_op_kind op : {ir_txd, ir_txf}) {
    // A fresh visitor for each kind: after the first refusal failed is already set, and the second
    // check would pass without testing anything.
    fs_visitor *v = translate("void main() { gl_FragColor = vec4(1.0); }");
    ASSERT_NE(v, nullptr);
    const unsigned before = v->instructions.length();
    // The node is handed straight to the visitor with no sampler or coordinate set, so the refusal
    // has to come before any operand is used.
    ir_texture lookup(op);
    lookup.accept(v);
    EXPECT_TRUE(v->failed);
    // An unchanged length shows that the refusal left no partly built lookup behind.
    EXPECT_EQ(v->instructions.length(), before);
  }
}

// Calls and returns do not reach the backend (inlined, lowered), but for a
// return that ends main, which does nothing; another is refused rather
// than dropped.
TEST_P(FsVisit, CallsAndReturnsAreRefused) {
  // The unrolled loop leaves the return at the end of main.
  fs_visitor *ending = translate(
      "void main() {\n"
      "  gl_FragColor = vec4(0.5);\n"
      "  for (int i = 0; i < 4; i++) { if (i == 2) return; gl_FragColor.g += 0.125; }\n"
      "  gl_FragColor = vec4(1.0);\n"
      "}\n");
  ASSERT_NE(ending, nullptr);
  // The last program in the list is the one translate() has just linked; its lowered tree is what
  // the backend was given.
  const auto *linked = reinterpret_cast<brw_glsl_shader_record *>(programs.back()->_LinkedShaders[VORN_STAGE_FRAGMENT]);
  ir_function *main_function = nullptr;
  for (ir_instruction *ir : linked->lowered_ir->items<ir_instruction>())
    if (ir_function *f = ir->as_function())
      main_function = f;
  ASSERT_NE(main_function, nullptr);
  // An empty argument list selects the signature of main, which takes no parameters.
  exec_list no_parameters;
  const ir_function_signature *body = main_function->best_signature(&no_parameters);
  ASSERT_NE(body, nullptr);
  // Proves the premise of the next check: without a return at the tail, a successful translation
  // would say nothing about returns. In the source, iterations 0 and 1 add 0.125 each, taking
  // green from 0.5 to 0.75, and iteration 2 returns, so the last assignment is never reached.
  ASSERT_NE(static_cast<ir_instruction *>(body->body.get_tail())->as_return(), nullptr);
  EXPECT_FALSE(ending->failed);

  ir_function_signature callee(glsl_type::vec4_type);
  exec_list no_arguments;
  ir_constant one(1.0f);
  ir_call call(&callee, &no_arguments);
  ir_return bare, with_value(&one);
  // The same kind of bare return that was accepted above is refused here, because this one does
  // not stand at the end of main's body. The nodes live on the stack and are held by pointer, so
  // they must stay in scope for the whole loop.
  const std::pair<const char *, ir_instruction *> nodes[] = {
      {"call", &call}, {"return", &bare}, {"return with a value", &with_value}};
  for (const auto &[what, ir] : nodes) {
    SCOPED_TRACE(what);
    fs_visitor *v = translate("void main() { gl_FragColor = vec4(1.0); }");
    ASSERT_NE(v, nullptr);
    const unsigned before = v->instructions.length();
    ir->accept(v);
    EXPECT_TRUE(v->failed);
    EXPECT_EQ(v->instructions.length(), before);
  }
}

// ---- inputs ----

TEST_P(FsVisit, SetUpOfPixelCentresDeltasAndW) {
  translate("void main() { gl_FragColor = vec4(1.0); }");
  // Takes the instructions from the start up to the first one of the shader body, which is the
  // set-up alone. The whole text is compared, so an added or reordered set-up instruction fails
  // the test.
  const std::string setup = listing(0, body_start);
  if (gen() == 6) {
    // W comes in the payload only when the shader reads the position.
    EXPECT_EQ(setup,
              "add vgrf1:UW, g1.4<2;4,0>:UW, 0x10101010V\n"
              "add vgrf2:UW, g1.5<2;4,0>:UW, 0x11001100V\n"
              "mov vgrf3:F, vgrf1:UW\n"
              "mov vgrf4:F, vgrf2:UW\n"
              "rcp vgrf5:F, g0:F\n");
    // No delta instructions are emitted on this generation: the visitor points directly at the
    // payload registers that hold the deltas.
    EXPECT_EQ(brw_fs_operand_text(visitor->delta_x), "g2:F");
    EXPECT_EQ(brw_fs_operand_text(visitor->delta_y), "g3:F");
  } else if (brw->plane_insn) {
    // The plane instruction reads both deltas from adjacent registers, so they share one virtual
    // register as vgrf3 and vgrf3+1. That is why vgrf3 must have size 2, and why W and its
    // reciprocal get vgrf4 and vgrf5.
    EXPECT_EQ(setup,
              "add vgrf1:UW, g1.4<2;4,0>:UW, 0x10101010V\n"
              "add vgrf2:UW, g1.5<2;4,0>:UW, 0x11001100V\n"
              "add vgrf3:F, vgrf1:UW, -g1<0>:F\n"
              "add vgrf3+1:F, vgrf2:UW, -g1.1<0>:F\n"
              "linterp vgrf4:F, vgrf3:F, vgrf3+1:F, g1.4<0>:F\n"
              "rcp vgrf5:F, vgrf4:F m2 mlen 1\n");
    EXPECT_EQ(visitor->virtual_grf_sizes[3], 2);
  } else {
    // Without the plane instruction each delta has a virtual register of its own, which moves W
    // and its reciprocal up by one, to vgrf5 and vgrf6.
    EXPECT_EQ(setup,
              "add vgrf1:UW, g1.4<2;4,0>:UW, 0x10101010V\n"
              "add vgrf2:UW, g1.5<2;4,0>:UW, 0x11001100V\n"
              "add vgrf3:F, vgrf1:UW, -g1<0>:F\n"
              "add vgrf4:F, vgrf2:UW, -g1.1<0>:F\n"
              "linterp vgrf5:F, vgrf3:F, vgrf4:F, g1.4<0>:F\n"
              "rcp vgrf6:F, vgrf5:F m2 mlen 1\n");
  }
  // The annotations name the steps; the shader body has none.
  std::vector<const char *> annotations;
  // Gathered over the whole program, so positions here are the same instruction indices that
  // body_start counts in.
  for (const fs_instruction *inst : visitor->instructions.items<fs_instruction>())
    annotations.push_back(inst->annotation);
  EXPECT_STREQ(annotations[0], "compute pixel centers");
  EXPECT_STREQ(annotations[body_start - 1], gen() == 6 ? "compute pos.w" : "compute pos.w and 1/pos.w");
  if (gen() < 6) {
    // Instructions 0 and 1 are the two pixel-centre additions; the deltas start at 2.
    EXPECT_STREQ(annotations[2], "compute pixel deltas from v0");
  }
  EXPECT_EQ(annotations[body_start], nullptr);
}

TEST_P(FsVisit, InputSlotsFollowTheVertexOutputsOrTheReadInputs) {
  // The vertex shader is passed too, because below generation 6 the slots depend on what it
  // writes.
  translate("varying vec4 v; varying vec3 d; void main() { gl_FragColor = gl_Color + v + vec4(d, 1.0); }",
            "varying vec4 v; varying vec3 d;"
            " void main() { gl_Position = gl_Vertex; gl_FrontColor = gl_Color; v = gl_Color; d = gl_Normal; }");
  ASSERT_NE(visitor, nullptr);
  const int32_t *slots = visitor->urb_setup;
  // Position, colour, then the varyings v and d; gen 6 numbers what the
  // shader reads, the others what the vertex program writes.
  EXPECT_EQ(slots[FRAG_ATTRIB_COL0], gen() == 6 ? 0 : 1);
  EXPECT_EQ(slots[FRAG_ATTRIB_VAR0], gen() == 6 ? 1 : 2);
  EXPECT_EQ(slots[FRAG_ATTRIB_VAR0 + 1], gen() == 6 ? 2 : 3);
  EXPECT_EQ(slots[FRAG_ATTRIB_WPOS], gen() == 6 ? -1 : 0);
  // An attribute that neither stage uses has -1 rather than a slot number.
  EXPECT_EQ(slots[FRAG_ATTRIB_TEX0], -1);
  // A slot takes two registers: three slots (colour, v, d) make 6 on generation 6, and the
  // position as a fourth makes 8 on the others.
  EXPECT_EQ(c->prog_data.attr_read_regs, gen() == 6 ? 6u : 8u);
}

TEST_P(FsVisit, InterpolationByShadingAndGeneration) {
  const char *fragment = "void main() { gl_FragColor = gl_Color; }";
  const char *vertex = "void main() { gl_Position = gl_Vertex; gl_FrontColor = gl_Color; }";
  // The colour is slot 0 on generation 6, else slot 1 after the position.
  const std::string lo = gen() == 6 ? "g0" : "g2", hi = gen() == 6 ? "g1" : "g3";

  translate(fragment, vertex);
  std::string body_text = body();
  if (gen() < 6) {
    // Perspective: interpolated, then multiplied by 1/W.
    const std::string d = brw->plane_insn ? "r1:F, r1+1:F, " : "r1:F, r2:F, ";
    const std::string w = brw->plane_insn ? "r2:F" : "r3:F";
    expect_lines_in_order(body_text, {"linterp r0:F, " + d + lo + "<0>:F", "mul r0:F, r0:F, " + w,
                                      "linterp r0+1:F, " + d + lo + ".4<0>:F", "mul r0+1:F, r0+1:F, " + w,
                                      "linterp r0+3:F, " + d + hi + ".4<0>:F", "mul r0+3:F, r0+3:F, " + w});
  } else {
    EXPECT_EQ(body_text.find("mul"), std::string::npos) << body_text;
    expect_lines_in_order(body_text, {"linterp r0:F, g2:F, g3:F, g0<0>:F", "linterp r0+1:F, g2:F, g3:F, g0.4<0>:F",
                                      "linterp r0+2:F, g2:F, g3:F, g1<0>:F", "linterp r0+3:F, g2:F, g3:F, g1.4<0>:F"});
  }

  // Flat shading takes the constant term of each channel.
  key_tweak = [](brw_wm_compile_state *c) { c->key.flat_shading = 1; };
  translate(fragment, vertex);
  body_text = body();
  EXPECT_EQ(body_text.find("linterp"), std::string::npos) << body_text;
  expect_lines_in_order(body_text, {"cinterp r0:F, " + lo + ".3<0>:F", "cinterp r0+1:F, " + lo + ".7<0>:F",
                                    "cinterp r0+2:F, " + hi + ".3<0>:F", "cinterp r0+3:F, " + hi + ".7<0>:F"});

  // Linear colours skip the perspective multiply.
  key_tweak = [](brw_wm_compile_state *c) { c->key.colors_linear = 1; };
  translate(fragment, vertex);
  body_text = listing(body_start, body_end);
  EXPECT_EQ(body_text.find("mul"), std::string::npos) << body_text;
  EXPECT_NE(body_text.find("linterp"), std::string::npos) << body_text;
}

TEST_P(FsVisit, FragCoordByTargetAndFrontFacingByGeneration) {
  const char *source = "void main() { gl_FragColor = gl_FragCoord + vec4(gl_FrontFacing ? 1.0 : 0.0); }";
  key_tweak = [](brw_wm_compile_state *c) { c->key.draw_height = 100; };
  translate(source);
  std::string text = body();
  // Generation 6 converts the pixel centres to float during set-up, so the position reads those;
  // the others read the integer registers directly.
  const std::string pixel = gen() == 6 ? ":F" : ":UW";
  const std::string z = gen() == 6        ? "mov r0+2:F, g4:F"
                        : brw->plane_insn ? "linterp r0+2:F, r3:F, r3+1:F, g1<0>:F"
                                          : "linterp r0+2:F, r3:F, r4:F, g1<0>:F";
  // Window: y = -pixel y + (height - 1) + 0.5; z from the depth, w from W.
  expect_lines_in_order(
      text, {"add r0:F, r1" + pixel + ", 0.5F", "add r0+1:F, -r2" + pixel + ", 99.5F", z, "mov r0+3:F, r#:F"});
  // Both forms test one flag bit that is clear for a front face. Generation 6 shifts bit 15 down
  // to bit 0, inverts it and masks the rest off. The others compare the whole word, as unsigned,
  // with 2147483648, which is 2 to the power 31, so the result is true when the top bit is clear.
  // This scan starts again from the top of the text, so its place relative to the position code is
  // not checked.
  if (gen() == 6)
    expect_lines_in_order(text, {"asr r#:D, g0<0>:D, 15D", "not r#:D, r#:D", "and r#:D, r#:D, 1D"});
  else
    expect_lines_in_order(text, {"cmp.l r#:D, g1.6<0>:UD, 2147483648UD", "and r#:D, r#:D, 1UD"});

  // A framebuffer object keeps y.
  key_tweak = [](brw_wm_compile_state *c) {
    // The height stays at 100 to show that it has no effect here. Row 0 gives 0.5, where the
    // window case above gives 99.5.
    c->key.draw_height = 100;
    c->key.draws_to_fbo = 1;
  };
  translate(source);
  expect_lines_in_order(body(), {"add r0+1:F, r2" + pixel + ", 0.5F"});
}

// ---- render-target writes ----

TEST_P(FsVisit, RenderTargetWrites) {
  struct rt_case {
    const char *name;
    const char *source;
    unsigned regions;
    bool alpha_test;
    std::string gen5, gen6;  // the writes; gen 4 as gen 5
  };
  // With a header the colour starts at m2, so four channels make mlen 6; without one it starts at
  // m0 and mlen is 4. Generation 6 drops the header only for a single region without discard. Two
  // regions give two writes, and only the last carries eot: gl_FragData[1] comes from r1+4
  // onwards, while gl_FragColor sends r1 to r1+3 twice. With no region one write is still sent to
  // end the thread, and with alpha testing it loads alpha alone, in m5.
  const rt_case cases[] = {
      {"one_region", "void main() { gl_FragColor = vec4(1.0); }", 1, false,
       "mov m2:F, r1:F\nmov m3:F, r1+1:F\nmov m4:F, r1+2:F\nmov m5:F, r1+3:F\nfb_write m0 mlen 6 rt 0 header eot\n",
       "mov m0:F, r1:F\nmov m1:F, r1+1:F\nmov m2:F, r1+2:F\nmov m3:F, r1+3:F\nfb_write m0 mlen 4 rt 0 eot\n"},
      {"frag_data_two_regions", "void main() { gl_FragData[0] = vec4(1.0); gl_FragData[1] = vec4(2.0); }", 2, false,
       "mov m2:F, r1:F\nmov m3:F, r1+1:F\nmov m4:F, r1+2:F\nmov m5:F, r1+3:F\nfb_write m0 mlen 6 rt 0 header\n"
       "mov m2:F, r1+4:F\nmov m3:F, r1+5:F\nmov m4:F, r1+6:F\nmov m5:F, r1+7:F\nfb_write m0 mlen 6 rt 1 header eot\n",
       "mov m2:F, r1:F\nmov m3:F, r1+1:F\nmov m4:F, r1+2:F\nmov m5:F, r1+3:F\nfb_write m0 mlen 6 rt 0 header\n"
       "mov m2:F, r1+4:F\nmov m3:F, r1+5:F\nmov m4:F, r1+6:F\nmov m5:F, r1+7:F\nfb_write m0 mlen 6 rt 1 header eot\n"},
      {"frag_color_two_regions", "void main() { gl_FragColor = vec4(1.0); }", 2, false,
       "mov m2:F, r1:F\nmov m3:F, r1+1:F\nmov m4:F, r1+2:F\nmov m5:F, r1+3:F\nfb_write m0 mlen 6 rt 0 header\n"
       "mov m2:F, r1:F\nmov m3:F, r1+1:F\nmov m4:F, r1+2:F\nmov m5:F, r1+3:F\nfb_write m0 mlen 6 rt 1 header eot\n",
       "mov m2:F, r1:F\nmov m3:F, r1+1:F\nmov m4:F, r1+2:F\nmov m5:F, r1+3:F\nfb_write m0 mlen 6 rt 0 header\n"
       "mov m2:F, r1:F\nmov m3:F, r1+1:F\nmov m4:F, r1+2:F\nmov m5:F, r1+3:F\nfb_write m0 mlen 6 rt 1 header eot\n"},
      {"no_region_alpha_test", "void main() { gl_FragColor = vec4(1.0); }", 0, true,
       "mov m5:F, r1+3:F\nfb_write m0 mlen 6 rt 0 header eot\n",
       "mov m5:F, r1+3:F\nfb_write m0 mlen 6 rt 0 header eot\n"},
      {"no_region", "void main() { gl_FragColor = vec4(1.0); }", 0, false, "fb_write m0 mlen 6 rt 0 header eot\n",
       "fb_write m0 mlen 6 rt 0 header eot\n"},
      {"discard_needs_the_header", "uniform float u; void main() { if (u > 0.0) discard; gl_FragColor = vec4(1.0); }",
       1, false,
       "mov m2:F, r3:F\nmov m3:F, r3+1:F\nmov m4:F, r3+2:F\nmov m5:F, r3+3:F\nfb_write m0 mlen 6 rt 0 header eot\n",
       "mov m2:F, r3:F\nmov m3:F, r3+1:F\nmov m4:F, r3+2:F\nmov m5:F, r3+3:F\nfb_write m0 mlen 6 rt 0 header eot\n"},
  };
  for (const rt_case &rc : cases) {
    SCOPED_TRACE(rc.name);
    key_tweak = [&rc](brw_wm_compile_state *c) {
      c->key.color_region_count = rc.regions & 31;
      c->key.alpha_test_on = rc.alpha_test;
    };
    ASSERT_NE(translate(rc.source), nullptr);
    const std::string text = writes();
    // Compared as a whole, since a superfluous move or write would be as wrong as a missing one.
    EXPECT_EQ(text, gen() == 6 ? rc.gen6 : rc.gen5);
    // Each write is annotated with its target.
    const fs_instruction *last = static_cast<const fs_instruction *>(visitor->instructions.get_tail());
    // Nothing may follow the final write, because its eot ends the thread.
    EXPECT_EQ(last->opcode, uint32_t(FS_OP_RT_WRITE));
    // With two regions the last write is for target 1. With none there is no region to number, so
    // the annotation is left unchecked.
    if (rc.regions > 0) {
      EXPECT_STREQ(last->annotation, ("FB write target " + std::to_string(rc.regions - 1)).c_str());
    }
    // The annotation must be cleared after the writes, or instructions emitted later would inherit
    // it.
    EXPECT_EQ(visitor->current_annotation, nullptr);
  }
}

TEST_P(FsVisit, PayloadRegistersJoinTheWrite) {
  // Depth written by the shader, source depth for the render target and
  // destination depth where the payload has them.
  key_tweak = [](brw_wm_compile_state *c) { c->key.depth_stencil_bits = 0x3f; };
  translate("void main() { gl_FragColor = vec4(1.0); gl_FragDepth = 0.5; }");
  std::vector<std::string> want;
  // m follows the next free message register. It starts at 0 on generation 6, where the write has
  // no header, and after the two header registers elsewhere.
  int m = gen() == 6 ? 0 : 2;
  if (c->aa_stencil_grf != 0)
    want.push_back("mov m" + std::to_string(m++) + ":F, g" + std::to_string(c->aa_stencil_grf) + ":F");
  // Steps over the four colour channels, whose moves are not listed. Anti-aliasing and stencil
  // data go before the colour, depth values after it.
  m += 4;
  if (c->depth_to_rt) {
    EXPECT_TRUE(c->writes_depth);
    want.push_back("mov m" + std::to_string(m++) + ":F, r#:F");
  }
  if (c->dst_depth_grf != 0)
    want.push_back("mov m" + std::to_string(m++) + ":F, g" + std::to_string(c->dst_depth_grf) + ":F");
  // As the message starts at m0, the next free register is also its length. With a header, no
  // stencil data and both depths, m is 2 + 4 + 1 + 1 = 8.
  want.push_back(std::string("fb_write m0 mlen ") + std::to_string(m) +
                 (gen() == 6 ? " rt 0 eot" : " rt 0 header eot"));
  // Makes sure that at least one extra payload move is expected; with the write alone the test
  // would not cover the payload.
  EXPECT_GT(want.size(), 1u);
  expect_lines_in_order(writes(), want);
  EXPECT_FALSE(visitor->failed);
}

// ---- push constants and set-up registers ----

TEST_P(FsVisit, PushConstantsBeyond128AreRead) {
  fs_visitor *v = translate(
      "uniform vec4 k[33]; varying vec4 v;"
      " void main() { gl_FragColor = v * k[31] + vec4(-k[32].y, k[32].x, k[32].w, 1.0); }");
  ASSERT_NE(v, nullptr);
  // 33 vectors of four components make 132 slots, four more than stay pushed.
  ASSERT_EQ(c->prog_data.push_param_count, 132u);
  // The steps below build on one another. Binding fills in the value pointers that the pull list
  // takes over, moving to pull settles how many constants stay pushed, placing them fixes where
  // the set-up data begins, and relocation needs that start.
  v->bind_push_parameters();
  const prog_param_list *params = c->fp->Parameters;
  for (uint32_t n = 0; n < 132; n++)
    EXPECT_EQ(c->prog_data.push_params[n], &params->ParameterValues[v->param_index[n]][v->param_component[n]]) << n;
  // Slot 128 is k[32].x, as 32 * 4 = 128. It is read before the move, which cuts the pushed count
  // to 128.
  const float *k32 = c->prog_data.push_params[128];
  EXPECT_EQ(c->prog_data.push_params[131], k32 + 3);

  v->move_uniforms_to_pull();
  EXPECT_EQ(c->prog_data.push_param_count, 128u);
  EXPECT_EQ(c->prog_data.pull_param_count, 4u);
  for (int i = 0; i < 4; i++)
    EXPECT_EQ(c->prog_data.pull_params[i], k32 + i);
  // Slots 128-131 are one 16-byte row of the constant buffer; each use
  // reads its channel of a fresh fill.
  const std::string pulled = body();
  // The row starts at the first pulled slot, so its offset is 0 and the component is the channel:
  // y is .1, x is .0 and w is .3. Each call scans from the top, so the order of the three uses is
  // not checked.
  expect_lines_in_order(pulled, {"pull_const r#:F m14 mlen 1 offset 0", "add r#:F, r#:F, -r#.1:F"});
  expect_lines_in_order(pulled, {"pull_const r#:F m14 mlen 1 offset 0", "add r#:F, r#:F, r#.0:F"});
  expect_lines_in_order(pulled, {"pull_const r#:F m14 mlen 1 offset 0", "add r#:F, r#:F, r#.3:F"});
  for (const char *slot : {"u128:", "u129:", "u130:", "u131:"})
    EXPECT_EQ(pulled.find(slot), std::string::npos) << slot << "\n" << pulled;
  // The fill carries the IR node of its user.
  for (const fs_instruction *inst : v->instructions.items<fs_instruction>()) {
    if (inst->opcode == FS_OP_PULL_CONST) {
      // The fill stands directly before the instruction that uses it, so the next node in the list
      // is its user.
      const fs_instruction *user = static_cast<const fs_instruction *>(inst->next);
      EXPECT_EQ(inst->ir, user->ir);
      EXPECT_EQ(inst->annotation, user->annotation);
    }
  }

  v->place_curbe_constants();
  EXPECT_EQ(c->prog_data.first_const_grf, c->payload_grf_count);
  // Eight slots fit in a register, so 128 slots take 16.
  EXPECT_EQ(c->prog_data.const_read_regs, 16u);
  std::string text = listing(body_start, body_end);
  // No uniform operand may remain once the constants have real registers.
  EXPECT_EQ(text.find(" u"), std::string::npos) << text;
  // k[31] is slots 124-127: the last register of the CURBE, channels 4-7.
  const std::string last_curbe = "g" + std::to_string(c->payload_grf_count + 15);
  EXPECT_NE(text.find(last_curbe + ".4<0>:F"), std::string::npos) << text;
  EXPECT_NE(text.find(last_curbe + ".7<0>:F"), std::string::npos) << text;

  // The set-up data follows the payload and the 16 constant registers.
  const uint32_t setup_start = c->payload_grf_count + 16;
  v->relocate_interpolation_sources();
  // The set-up data is the last of the preloaded registers, so the first free one comes straight
  // after it.
  EXPECT_EQ(v->first_non_payload_grf, int(setup_start + c->prog_data.attr_read_regs));
  text = listing(body_start, body_end);
  // v is slot 1 below generation 6 (after the position), else slot 0.
  const unsigned v_reg = setup_start + (gen() == 6 ? 0 : 2);
  EXPECT_NE(text.find("g" + std::to_string(v_reg) + "<0>:F"), std::string::npos) << text;
  EXPECT_FALSE(v->failed);
}

TEST_P(FsVisit, UniformUploadKinds) {
  fs_visitor *v = translate(
      "uniform bool b; uniform int i; uniform mat3 m; uniform sampler2D s; varying vec4 v;"
      " void main() { gl_FragColor = texture2D(s, v.xy) * m[2].x + vec4(float(i), b ? 1.0 : 0.0, 0.0, 0.0); }");
  ASSERT_NE(v, nullptr);
  // 1 + 1 + 9 slots; the sampler adds none.
  ASSERT_EQ(c->prog_data.push_param_count, 11u);
  std::vector<uint32_t> kinds(c->prog_data.push_param_kinds, c->prog_data.push_param_kinds + 11);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), uint32_t(BRW_FS_PARAM_BOOL)), 1);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), uint32_t(BRW_FS_PARAM_INT)), 1);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), uint32_t(BRW_FS_PARAM_FLOAT)), 9);
  // The matrix takes three parameter entries, three components each.
  std::vector<std::pair<int, int>> matrix;
  // Filters by kind, so the check does not depend on where the bool and the int fall among the
  // slots. The matrix entries keep their slot order.
  for (int n = 0; n < 11; n++) {
    if (kinds[n] == BRW_FS_PARAM_FLOAT)
      matrix.emplace_back(v->param_index[n], v->param_component[n]);
  }
  ASSERT_EQ(matrix.size(), 9u);
  for (int col = 0; col < 3; col++) {
    for (int row = 0; row < 3; row++) {
      // Slots run down a column before the next one starts: entry 5 is column 1, row 2, so it has
      // the second parameter and component 2.
      EXPECT_EQ(matrix[3 * col + row].first, matrix[0].first + col);
      EXPECT_EQ(matrix[3 * col + row].second, row);
    }
  }
}

// Covers the tests written on the base fixture; the body table has its own instantiation for the
// same chips.
INSTANTIATE_TEST_SUITE_P(Chips, FsVisit, ::testing::ValuesIn(brw_test::kBrwChips), brw_test::brw_chip_name);

}  // namespace
}  // namespace fs_visit_test
