// The VS key from GL state, the compile through the state cache, the
// output-size analysis, and the register allocation and VUE layout seen
// through what the compiled programs write on the executor.
#include <bit>

#include "dri/hx40/brw_state.h"
#include "dri_hx40/vs_test_util.h"

namespace vs_test {
namespace {

using VsCompile = VsTest;
// Compiles small vertex programs on each chip of kBrwChips and checks the key, the cached program,
// the register and VUE layout and the programs that are refused. Tests going through
// brw_prepare_vs_program or brw_prepare_vs_output_sizes install a program as the context's current
// one and put the saved one back at their end. The others hand compile() a program, with a key of
// their own where one matters, look at the results in c, then call run() on two vertices and read
// the written rows through m. A compile() must therefore come before run(), and the next compile()
// replaces what c showed.
INSTANTIATE_TEST_SUITE_P(Chips, VsCompile, ::testing::ValuesIn(brw_test::kBrwChips), brw_test::brw_chip_name);

constexpr unsigned TEX0 = VERT_RESULT_TEX0;
// The shift is done in 64 bits, so a slot of 32 or more would still give a defined mask.
constexpr uint64_t bit(unsigned slot) { return uint64_t(1) << slot; }

// Returns the second 32-bit word of the key, so a case can compare its packed fields in one go.
// The bytes are copied because reading the struct through a uint32_t pointer would break the
// aliasing rules; the key must be at least eight bytes long.
uint32_t key_word1(const brw_vs_program_key &key) {
  uint32_t words[2];
  std::memcpy(words, &key, sizeof words);
  return words[1];
}

TEST_P(VsCompile, KeyFromState) {
  struct key_case {
    const char *name;
    void (*set)(gl_context *);
    // The low bits count the enabled clip planes rather than holding their mask: 0x23 has bits 0,
    // 1 and 5 set and gives 3. Bit 4 stands for a face that is not filled, bit 5 + n for a sprite
    // coordinate replacing unit n, and bit 13 for two-sided lighting.
    uint32_t word1;
  };
  const key_case cases[] = {
      {"defaults", [](gl_context *) {}, 0},
      {"three clip planes", [](gl_context *c) { c->Transform.ClipPlanesEnabled = 0x23; }, 3},
      {"back faces as lines", [](gl_context *c) { c->Polygon.BackMode = GL_LINE; }, 1u << 4},
      {"front faces as points", [](gl_context *c) { c->Polygon.FrontMode = GL_POINT; }, 1u << 4},
      {"coordinate replacement without sprites", [](gl_context *c) { c->Point.CoordReplace[2] = 1; }, 0},
      {"sprites replacing units 0 and 7",
       [](gl_context *c) {
         c->Point.PointSprite = 1;
         c->Point.CoordReplace[0] = c->Point.CoordReplace[7] = 1;
       },
       (1u << 5) | (1u << 12)},
      {"two-sided lighting",
       [](gl_context *c) {
         c->Light.Enabled = 1;
         c->Light.Model.TwoSide = 1;
       },
       1u << 13},
      {"two-sided model with lighting off", [](gl_context *c) { c->Light.Model.TwoSide = 1; }, 0},
  };
  gl_program *prog = build({{OPCODE_MOV, out(0), {in(0)}}, {OPCODE_END}});
  // The cases change these structures in place and do not undo it themselves. Copies taken before
  // the loop let each case start from the same state, so the flags of one cannot leak into the
  // word expected by the next.
  const gl_polygon_state polygon = ctx->Polygon;
  const gl_point_state point = ctx->Point;
  const gl_light_state light = ctx->Light;
  const uint32_t planes = ctx->Transform.ClipPlanesEnabled;
  for (const key_case &t : cases) {
    SCOPED_TRACE(t.name);
    t.set(ctx);
    // The key starts uninitialized. Since the whole word is compared, the builder has to write the
    // unused bits too, or stale stack contents would show up here.
    brw_vs_program_key key;
    brw_vs_build_key(brw, prog, &key);
    EXPECT_EQ(key.program_serial, brw_vertex_program(prog)->serial);
    EXPECT_EQ(key_word1(key), t.word1);
    ctx->Polygon = polygon;
    ctx->Point = point;
    ctx->Light = light;
    ctx->Transform.ClipPlanesEnabled = planes;
  }
}

// Found by key in the state cache; a state change of the key or a new
// serial compiles again.
TEST_P(VsCompile, PreparedThroughTheStateCache) {
  gl_program *prog = build({{OPCODE_MOV, out(0), {in(0)}}, {OPCODE_MOV, out(TEX0), {in(1)}}, {OPCODE_END}});
  gl_program *saved = ctx->VertexProgram._Current;
  ctx->VertexProgram._Current = prog;
  // Cleared first, so that the flag tested below can come from this prepare alone.
  brw->cache_dirty = 0;
  brw_prepare_vs_program(brw);
  // Kept as the identity of the first compile: a later prepare that finds the cached program must
  // give back this same buffer, and one that compiles again must not.
  drm_intel_bo *first = brw->vs_program_bo;
  ASSERT_NE(first, nullptr);
  ASSERT_NE(brw->vs_program_data, nullptr);
  EXPECT_EQ(brw->cache_dirty & CACHE_NEW_VS_PROG, CACHE_NEW_VS_PROG);
  EXPECT_EQ(brw->vs_program_data->outputs_written, bit(0) | bit(TEX0));
  // Attributes 0 and 1 are read, which makes bits 0 and 1, so 0x3.
  EXPECT_EQ(brw->vs_program_data->inputs_used, 0x3u);
  EXPECT_EQ(brw->vs_vue_entry_size, brw->vs_program_data->vue_entry_size);
  EXPECT_EQ(brw_vs_outputs_written(brw), bit(0) | bit(TEX0));
  const uint32_t items = brw->state_cache.n_items;

  // Nothing has changed since the last prepare, so this one must be a plain hit: same buffer, no
  // new cache item, and no dirty flag that would make other state be emitted again.
  brw->cache_dirty = 0;
  brw_prepare_vs_program(brw);
  EXPECT_EQ(brw->vs_program_bo, first);
  EXPECT_EQ(brw->state_cache.n_items, items);
  EXPECT_EQ(brw->cache_dirty, 0u);

  // Unfilled faces: the edge flag goes from attribute 7 into slot 15.
  ctx->Polygon.FrontMode = GL_LINE;
  brw_prepare_vs_program(brw);
  EXPECT_NE(brw->vs_program_bo, first);
  EXPECT_EQ(brw->vs_program_data->outputs_written, bit(0) | bit(TEX0) | bit(VERT_RESULT_EDGE));
  // Bits 0 and 1 come from the program and bit 7 from the edge flag attribute that the key adds:
  // 0x03 | 0x80 = 0x83.
  EXPECT_EQ(brw->vs_program_data->inputs_used, 0x83u);
  EXPECT_EQ(brw_vs_inputs_used(brw), 0x83u);
  ctx->Polygon.FrontMode = GL_FILL;

  // Sprites replacing unit 2 need a VUE slot for the coordinate.
  ctx->Point.PointSprite = 1;
  // The program writes TEX0 but not TEX0 + 2, so the extra bit expected in outputs_written can
  // come from the key alone.
  ctx->Point.CoordReplace[2] = 1;
  brw_prepare_vs_program(brw);
  EXPECT_EQ(brw->vs_program_data->outputs_written, bit(0) | bit(TEX0) | bit(TEX0 + 2));
  ctx->Point.PointSprite = 0;
  ctx->Point.CoordReplace[2] = 0;

  // The state is back to where it began, so the lookup must find the first program again although
  // two other variants were prepared in between.
  brw_prepare_vs_program(brw);
  EXPECT_EQ(brw->vs_program_bo, first);
  // New instructions: a new serial, a new compile.
  ctx->Driver.ProgramStringNotify(ctx, GL_VERTEX_PROGRAM_ARB, prog);
  // Counted after the notification and before the prepare, so the difference of one is the new
  // compile. The GL state is the same as for the first program; the serial alone makes the key
  // miss.
  const uint32_t before = brw->state_cache.n_items;
  brw_prepare_vs_program(brw);
  EXPECT_NE(brw->vs_program_bo, first);
  EXPECT_EQ(brw->state_cache.n_items, before + 1);
  // The constant map follows the program data.
  EXPECT_EQ(reinterpret_cast<const uint8_t *>(brw->vs_constant_map),
            reinterpret_cast<const uint8_t *>(brw->vs_program_data) + sizeof(brw_vs_program_data));
  ctx->VertexProgram._Current = saved;
  // Prepares once more with the saved program, so the prepared state no longer refers to the
  // program built by this test.
  brw_prepare_vs_program(brw);
}

TEST_P(VsCompile, AFailedUploadIsOutOfMemory) {
  gl_program *saved = ctx->VertexProgram._Current;
  ctx->VertexProgram._Current = build({{OPCODE_MOV, out(0), {in(0)}}, {OPCODE_END}});
  // The helper gets the prepare function and the address of the buffer pointer it fills. The
  // checks after it make sure that the retry left usable program data for this program and not
  // just a buffer.
  expect_failed_upload_recovers(brw_prepare_vs_program, &brw->vs_program_bo);
  ASSERT_NE(brw->vs_program_data, nullptr);
  EXPECT_EQ(brw->vs_program_data->outputs_written, bit(0));
  ctx->VertexProgram._Current = saved;
  brw_prepare_vs_program(brw);
}

TEST_P(VsCompile, OutputSizesForTheFragmentProgram) {
  struct size_case {
    const char *name;
    prog_src_register source;
    uint32_t size_code;  // components - 1 of attribute 8's array
    // Bit 4 of mask k is set when texture coordinate 0 needs at least k + 1 components. Two live
    // components set masks 0 and 1; a live w sets all four, even where y and z hold their
    // defaults, as the case negating w alone shows.
    uint32_t want[4];    // fragment attribute 4 (texture coordinate 0) in masks 0-3
  };
  const uint32_t a = 1u << 4;
  const uint32_t x_y_zero_one = MAKE_SWIZZLE4(SWIZZLE_X, SWIZZLE_Y, SWIZZLE_ZERO, SWIZZLE_ONE);
  const uint32_t x_y_one_zero = MAKE_SWIZZLE4(SWIZZLE_X, SWIZZLE_Y, SWIZZLE_ONE, SWIZZLE_ZERO);
  const size_case cases[] = {
      {"two components", in(8), 1, {a, a, 0, 0}},
      {"four components", in(8), 3, {a, a, a, a}},
      {"one component", in(8), 0, {a, 0, 0, 0}},
      {"zero and one where they are the defaults", in(8, x_y_zero_one), 1, {a, a, 0, 0}},
      {"one and zero where they differ", in(8, x_y_one_zero), 1, {a, a, a, a}},
      {"negation marks its channels", in(8, SWIZZLE_NOOP, 0x8), 0, {a, a, a, a}},
      // The selector names the input channel a result channel comes from.
      {"w from a live x", in(8, SWIZZLE_XXXX), 0, {a, a, a, a}},
      {"constants may be anything", cst(0), 0, {a, a, a, a}},
  };
  gl_program *saved = ctx->VertexProgram._Current;
  for (const size_case &t : cases) {
    SCOPED_TRACE(t.name);
    gl_program *prog =
        build({{OPCODE_MOV, out(0), {in(0)}}, {OPCODE_MOV, out(TEX0), {t.source}}, {OPCODE_END}}, {{1, 2, 3, 4}});
    ctx->VertexProgram._Current = prog;
    // Each attribute has a two-bit size code: the 3 gives attribute 0 four components, and the
    // shift by 16 reaches attribute 8. A code of 1 there means two components.
    brw->vertex_input_sizes[0] = 3 | t.size_code << 16;
    // Several neighbouring cases want the same masks. Filling them with ones first makes the
    // result differ from what is stored, so the dirty flag must be raised for each case.
    std::memset(brw->wm_input_size_masks, 0xFF, sizeof brw->wm_input_size_masks);
    brw->brw_dirty = 0;
    brw_prepare_vs_output_sizes(brw);
    EXPECT_EQ(brw->brw_dirty, BRW_NEW_WM_INPUT_DIMENSIONS);
    for (unsigned k = 0; k < 4; k++)
      EXPECT_EQ(brw->wm_input_size_masks[k], t.want[k]) << "mask " << k;
    // The same answer again raises nothing.
    brw->brw_dirty = 0;
    // The second call runs on unchanged inputs with the flag cleared, which shows that the flag
    // follows a change of the masks and not the mere call.
    brw_prepare_vs_output_sizes(brw);
    EXPECT_EQ(brw->brw_dirty, 0u);
  }
  // Generic outputs are fragment attributes 14-29; other instructions mark
  // their write mask.
  gl_program *prog = build({{OPCODE_MOV, out(0), {in(0)}},
                            {OPCODE_ADD, out(16, WRITEMASK_XY), {in(1), in(1)}},
                            {OPCODE_MOV, out(31, WRITEMASK_XYZ), {in(1)}},
                            {OPCODE_END}});
  ctx->VertexProgram._Current = prog;
  // 0xF gives attributes 0 and 1 the size code 3, four components each, so the write masks are
  // what limits the sizes expected below.
  brw->vertex_input_sizes[0] = 0xF;
  brw_prepare_vs_output_sizes(brw);
  // An output from 16 up lands two places lower among the fragment attributes: 16 becomes 14 and
  // 31 becomes 29. The XY mask of the first reaches masks 0 and 1, the XYZ mask of the second
  // reaches mask 2 as well.
  const uint32_t g0 = 1u << 14, g15 = 1u << 29;
  EXPECT_EQ(brw->wm_input_size_masks[0], g0 | g15);
  EXPECT_EQ(brw->wm_input_size_masks[1], g0 | g15);
  EXPECT_EQ(brw->wm_input_size_masks[2], g15);
  EXPECT_EQ(brw->wm_input_size_masks[3], 0u);
  ctx->VertexProgram._Current = saved;
}

TEST_P(VsCompile, RegisterCountsAndEntrySizes) {
  // Nothing read still reserves a VUE row; no constants are four floats
  // below generation 6.
  gl_program *empty = build({{OPCODE_MOV, out(0), {src(PROGRAM_UNDEFINED, 0, SWIZZLE_NOOP)}}, {OPCODE_END}});
  empty->InputsRead = 0;
  ASSERT_TRUE(compile(empty));
  EXPECT_EQ(c->prog_data.vue_read_regs, 1u);
  // Below generation 6 the four reserved floats are counted here, yet const_read_regs stays 0
  // because the program reads no constant.
  EXPECT_EQ(c->prog_data.const_floats, gen() < 6 ? 4u : 0u);
  EXPECT_EQ(c->prog_data.const_read_regs, 0u);
  EXPECT_EQ(c->prog_data.vue_entry_size, gen() == 6 ? 1u : gen() == 5 ? 2u : 1u);

  // Three inputs, five outputs.
  gl_program *prog = build({{OPCODE_MOV, out(0), {in(0)}},
                            {OPCODE_MOV, out(1), {in(1)}},
                            {OPCODE_MOV, out(TEX0), {in(2)}},
                            {OPCODE_MOV, out(TEX0 + 1), {in(2)}},
                            {OPCODE_MOV, out(16), {in(1)}},
                            {OPCODE_END}});
  ASSERT_TRUE(compile(prog));
  // Two attributes share a register, so three inputs round up to two registers.
  EXPECT_EQ(c->prog_data.vue_read_regs, 2u);
  // On generation 4 the header, device coordinates and position take rows 0 to 2, and four more
  // outputs make seven rows, which fill two units of four. Generation 6 has no device coordinates,
  // and its six rows fit one unit of eight.
  EXPECT_EQ(c->prog_data.vue_entry_size, gen() == 6 ? 1u : gen() == 5 ? 3u : 2u);
  EXPECT_EQ(c->output_count, 5u);
  EXPECT_GE(c->prog_data.grf_count, c->temp_base);
}

// Generation 5 pushes the six frustum planes first: user planes 0 and 1
// share register 4, plane 2 is in register 5, constants start at 7.
TEST_P(VsCompile, ClipPlanesArriveAfterTheFixedOnes) {
  // The constant is read with a swizzle that mixes channels, so it cannot become an immediate and
  // has to take a push register, whose number is checked below.
  gl_program *prog =
      build({{OPCODE_MOV, out(0), {in(0)}}, {OPCODE_MOV, out(TEX0), {cst(0, MAKE_SWIZZLE4(0, 1, 1, 0))}}, {OPCODE_END}},
            {{1, 2, 3, 4}});
  brw_vs_program_key key{};
  key.user_clip_planes = 3;
  ASSERT_TRUE(compile(prog, key));
  if (gen() < 6) {
    EXPECT_EQ(c->clip_plane_regs[0].nr, 4u);
    EXPECT_EQ(c->clip_plane_regs[0].subnr, 0u);
    EXPECT_EQ(c->clip_plane_regs[1].nr, 4u);
    // Byte 16 is the second half of a 32-byte register, where the odd plane of a pair goes.
    EXPECT_EQ(c->clip_plane_regs[1].subnr, 16u);
    EXPECT_EQ(c->clip_plane_regs[2].nr, 5u);
    // Six fixed and three user planes make nine, and the space is rounded up to groups of four
    // planes: twelve planes at two per register fill registers 1 to 6, so the constant comes in 7.
    EXPECT_EQ(c->regs[PROGRAM_STATE_VAR][0].nr, 7u);
  } else {
    EXPECT_EQ(c->clip_plane_regs[2].nr, 2u);
    // Without the fixed planes, three user planes take registers 1 and 2, and the constant follows
    // in 3.
    EXPECT_EQ(c->regs[PROGRAM_STATE_VAR][0].nr, 3u);
  }
  // The read length counts from register 1, and the single constant fills one register, so the
  // count equals that register's number.
  EXPECT_EQ(c->prog_data.const_read_regs, c->regs[PROGRAM_STATE_VAR][0].nr);
}

// The header: point size and the clip flags (generations 4 and 5) or the
// point size and clip distances (generation 6); device coordinates below 6.
TEST_P(VsCompile, VertexHeaderClipFlagsAndPointSize) {
  gl_program *prog = build({{OPCODE_MOV, out(0), {in(0)}},
                            {OPCODE_MOV, out(VERT_RESULT_PSIZ), {in(1)}},
                            {OPCODE_MOV, out(TEX0), {in(1)}},
                            {OPCODE_END}});
  brw_vs_program_key key{};
  key.user_clip_planes = 5;
  ASSERT_TRUE(compile(prog, key));
  // Five planes are in use; the sixth row just fills the array. Vertex 0 lies exactly on plane 3
  // (-2 + 2 = 0), which covers the border case: a distance of zero must not set a flag.
  const float planes[6][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-1, 0, 0, 1}, {0, 0, 0, 1}, {}};
  const auto data = inputs({{2, -3, 1, 2}, {4.5f, 0, 0, 0}}, {{-1, 1, -2, -4}, {1.25f, 0, 0, 0}});
  run(data, planes);
  for (unsigned v = 0; v < 2; v++) {
    SCOPED_TRACE(v);
    const vec4 pos = data[v][0];
    const auto vue = m->vue(v);
    uint32_t header[4];
    std::memcpy(header, vue[0].data(), 16);
    float dist[5];
    for (unsigned i = 0; i < 5; i++)
      dist[i] = pos[0] * planes[i][0] + pos[1] * planes[i][1] + pos[2] * planes[i][2] + pos[3] * planes[i][3];
    const float size = data[v][1][0];
    if (gen() == 6) {
      EXPECT_EQ(std::bit_cast<float>(header[3]), size);
      // The distances start at row 2, four to a row, so distance 4 is the x of row 3.
      for (unsigned i = 0; i < 5; i++)
        EXPECT_EQ(vue[2 + i / 4][i % 4], dist[i]) << "clip distance " << i;
      EXPECT_EQ(vue[1], pos);
      continue;
    }
    // The size is stored in eighths from bit 8 up, hence the factor 8 * 256 = 2048. A size of 4.5
    // gives 9216 = 0x2400, and the mask drops whatever falls below bit 8.
    uint32_t want = uint32_t(size * 2048.0f) & 0x7FF00;
    for (unsigned i = 0; i < 5; i++)
      if (dist[i] < 0)
        want |= 1u << i;
    // Vertex 1 has w = -4 to reach this path: where the workaround is on, bit 6 is set and the
    // device coordinates are written as zeros instead of the quotient.
    const bool rhw = brw->negative_rhw_workaround && pos[3] < 0;
    if (rhw)
      want |= 1u << 6;
    // Vertex 0 is outside plane 1 alone and expects 0x2402. Vertex 1 is outside planes 0, 2, 3 and
    // 4, which gives 0xA00 | 0x1D = 0xA1D, or 0xA5D with the workaround.
    EXPECT_EQ(header[3], want);
    EXPECT_EQ(header[0] | header[1] | header[2], 0u);
    for (unsigned k = 0; k < 3; k++)
      EXPECT_FLOAT_EQ(vue[1][k], rhw ? 0.0f : pos[k] / pos[3]) << "device coordinate " << k;
    EXPECT_FLOAT_EQ(vue[1][3], rhw ? 0.0f : 1.0f / pos[3]);
    EXPECT_EQ(vue[2], pos);
    // Generation 5 holds the position a second time, in row 6, after the copy in row 2.
    if (gen() == 5) {
      EXPECT_EQ(vue[6], pos);
    }
  }
}

// More attributes than message registers: the rest go in a second write
// at row offset 7, which ends the thread.
TEST_P(VsCompile, OverflowingOutputsGoToASecondWrite) {
  gl_program *prog = build({{OPCODE_MOV, out(0), {in(0)}}, {OPCODE_END}});
  // Twenty attribute outputs written from one input, each scaled.
  std::vector<prog_insn> body;
  const unsigned slots[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 16, 17, 18, 19, 20, 21, 22};
  // The array grows from 2 to 22 instructions: the position MOV stays at 0, the reset clears 1 to
  // 21 including the old END, the twenty MULs go to 1 to 20 and a new END to 21.
  prog->Instructions = _vorn_resize_instruction_array(prog->Instructions, 2, 2 + 20);
  _vorn_reset_instructions(prog->Instructions + 1, 21);
  std::vector<vec4> scales;
  for (unsigned k = 0; k < 20; k++) {
    prog_insn &i = prog->Instructions[1 + k];
    i.Opcode = OPCODE_MUL;
    i.DstReg = out(slots[k]);
    i.SrcReg[0] = in(1);
    i.SrcReg[1] = cst(int32_t(k), SWIZZLE_XXXX);
    scales.push_back({float(k + 1), 0, 0, 0});
    _vorn_add_parameter(prog->Parameters, PROGRAM_CONST, nullptr, 4, GL_FLOAT, scales.back().data(), nullptr, 0);
  }
  prog->Instructions[21].Opcode = OPCODE_END;
  prog->NumInstructions = 22;
  // The instructions were added behind build()'s back, so the register use has to be counted again
  // before the compile.
  count_registers(prog);
  ASSERT_TRUE(compile(prog));
  ASSERT_NE(c->overflow_output, 0u);
  const auto data = inputs({{1, 2, 3, 4}, {1, -2, 0.5f, 3}}, {{5, 6, 7, 8}, {-1, 4, 2, 0.25f}});
  run(data);
  std::vector<const eu_exec::urb_message *> writes;
  for (const auto &msg : m->urb_messages)
    writes.push_back(&msg);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_FALSE(writes[0]->eot);
  EXPECT_FALSE(writes[0]->complete);
  EXPECT_TRUE(writes[1]->eot);
  // The offset counts pairs of rows: 7 * 2 = 14, the row at which the second write continues. The
  // lookup below subtracts 14 for the same reason.
  EXPECT_EQ(writes[1]->offset, 7u);
  // The first write fills message registers to m14: its last row is
  // slot 13 of the VUE; the second continues at slot 14.
  const std::vector<int> vue = vue_slots(gen(), 0, c->prog_data.outputs_written);
  for (unsigned v = 0; v < 2; v++)
    for (unsigned k = 0; k < 20; k++) {
      const unsigned slot = slots[k];
      const int row = vue[slot];
      const auto &written = row < 14 ? writes[0]->vertices[v][row] : writes[1]->vertices[v][row - 14];
      for (unsigned ch = 0; ch < 4; ch++) {
        const float want = data[v][1][ch] * float(k + 1);
        // These four slots are the front and back colours. Slot 1 is scaled by 1, so vertex 0
        // expects (1, 0, 0.5, 1) from (1, -2, 0.5, 3); slot 3, scaled by 3, keeps (3, -6, 1.5, 9).
        const bool clamped = slot == 1 || slot == 2 || slot == 13 || slot == 14;
        EXPECT_EQ(written[ch], clamped ? std::clamp(want, 0.0f, 1.0f) : want) << "slot " << slot;
      }
    }
}

// An output written through the address register, and every later one,
// lives in a general register and is copied into the message.
TEST_P(VsCompile, RelativelyWrittenOutputsLiveInGeneralRegisters) {
  prog_dest_register rel = out(TEX0 + 1);
  rel.RelAddr = 1;
  // Both possible targets of the relative write get a known value first. A vertex that writes the
  // wrong one, or both, then shows up in the row that should have kept its 2 or 4.
  gl_program *prog = build({{OPCODE_MOV, out(0), {in(0)}},
                            {OPCODE_MOV, out(TEX0), {in(1)}},
                            {OPCODE_MOV, out(TEX0 + 1), {in(2)}},
                            {OPCODE_MOV, out(TEX0 + 2), {in(2)}},
                            {OPCODE_ARL, dst(PROGRAM_ADDR, 0, WRITEMASK_X), {in(3, SWIZZLE_XXXX)}},
                            {OPCODE_MOV, rel, {in(1)}},
                            {OPCODE_END}});
  ASSERT_TRUE(compile(prog));
  // TEX0 lies before the base of the relative write, so it can still be written straight into the
  // message.
  EXPECT_EQ(c->regs[PROGRAM_OUTPUT][TEX0].file, unsigned(BRW_MESSAGE_REGISTER_FILE));
  EXPECT_EQ(c->regs[PROGRAM_OUTPUT][TEX0 + 1].file, unsigned(BRW_GENERAL_REGISTER_FILE));
  EXPECT_EQ(c->regs[PROGRAM_OUTPUT][TEX0 + 2].file, unsigned(BRW_GENERAL_REGISTER_FILE));
  // Vertex 0 writes tex1 (a0 = 0), vertex 1 tex2 (a0 = 1).
  const auto data = inputs({{1, 2, 3, 4}, {1, 1, 1, 1}, {2, 2, 2, 2}, {0, 0, 0, 0}},
                           {{1, 2, 3, 4}, {3, 3, 3, 3}, {4, 4, 4, 4}, {1, 0, 0, 0}});
  run(data);
  const std::vector<int> vue = vue_slots(gen(), 0, c->prog_data.outputs_written);
  EXPECT_EQ(m->vue(0)[vue[TEX0 + 1]], (vec4{1, 1, 1, 1}));
  EXPECT_EQ(m->vue(0)[vue[TEX0 + 2]], (vec4{2, 2, 2, 2}));
  EXPECT_EQ(m->vue(1)[vue[TEX0 + 1]], (vec4{4, 4, 4, 4}));
  EXPECT_EQ(m->vue(1)[vue[TEX0 + 2]], (vec4{3, 3, 3, 3}));
}

// Generation 6 with two-sided lighting puts each back colour right after
// its front colour; elsewhere the order stays numeric.
TEST_P(VsCompile, TwoSidedColoursArePaired) {
  gl_program *prog = build({{OPCODE_MOV, out(0), {in(0)}},
                            {OPCODE_MOV, out(VERT_RESULT_COL0), {in(1, SWIZZLE_XXXX)}},
                            {OPCODE_MOV, out(VERT_RESULT_COL1), {in(1, SWIZZLE_YYYY)}},
                            {OPCODE_MOV, out(VERT_RESULT_BFC0), {in(1, SWIZZLE_ZZZZ)}},
                            {OPCODE_MOV, out(VERT_RESULT_BFC1), {in(1, SWIZZLE_WWWW)}},
                            {OPCODE_MOV, out(TEX0), {in(0)}},
                            {OPCODE_END}});
  brw_vs_program_key key{};
  key.two_sided_lighting = 1;
  ASSERT_TRUE(compile(prog, key));
  const auto data = inputs({{1, 2, 3, 4}, {0.1f, 0.2f, 0.3f, 0.4f}}, {{1, 2, 3, 4}, {0.5f, 0.6f, 0.7f, 0.8f}});
  run(data);
  const std::vector<int> rows = vue_slots(gen(), 0, c->prog_data.outputs_written, true);
  const unsigned colours[4] = {VERT_RESULT_COL0, VERT_RESULT_COL1, VERT_RESULT_BFC0, VERT_RESULT_BFC1};
  if (gen() == 6) {
    EXPECT_EQ(rows[VERT_RESULT_BFC0], rows[VERT_RESULT_COL0] + 1);
    EXPECT_EQ(rows[VERT_RESULT_BFC1], rows[VERT_RESULT_COL1] + 1);
  } else {
    // TEX0 is the last front output written before the back colours in numeric order, so the first
    // back colour takes the next row.
    EXPECT_EQ(rows[VERT_RESULT_BFC0], rows[TEX0] + 1);
  }
  // Each colour replicates one channel of attribute 1, so x is enough to tell the four apart. The
  // inputs lie between 0 and 1, which keeps the colour clamp from changing them.
  for (unsigned v = 0; v < 2; v++)
    for (unsigned k = 0; k < 4; k++)
      EXPECT_FLOAT_EQ(m->vue(v)[rows[colours[k]]][0], data[v][1][k]) << "colour " << k;
  expect_matches_reference(prog, data);
}

TEST_P(VsCompile, EdgeFlagIsPassedThrough) {
  gl_program *prog = build({{OPCODE_MOV, out(0), {in(0)}}, {OPCODE_MOV, out(TEX0), {in(1)}}, {OPCODE_END}});
  brw_vs_program_key key{};
  key.edge_flag_output = 1;
  ASSERT_TRUE(compile(prog, key));
  auto data = inputs({{1, 2, 3, 4}, {5, 6, 7, 8}}, {{1, 2, 3, 4}, {1, 1, 1, 1}});
  data[0][VERT_ATTRIB_EDGEFLAG] = {1, 0, 0, 1};
  data[1][VERT_ATTRIB_EDGEFLAG] = {0, 0, 0, 1};
  run(data);
  // The rows come from the compiled outputs_written, because the program itself never writes the
  // edge flag and its own mask would have no row for it.
  const std::vector<int> vue = vue_slots(gen(), 0, c->prog_data.outputs_written);
  EXPECT_EQ(m->vue(0)[vue[VERT_RESULT_EDGE]], data[0][VERT_ATTRIB_EDGEFLAG]);
  EXPECT_EQ(m->vue(1)[vue[VERT_RESULT_EDGE]], data[1][VERT_ATTRIB_EDGEFLAG]);
}

// A program may leave the position undefined: it still compiles, and the
// VUE holds the origin there and the outputs it writes.
TEST_P(VsCompile, AProgramWritingNoPositionCompiles) {
  gl_program *prog = build({{OPCODE_MOV, out(TEX0), {in(1)}}, {OPCODE_END}});
  ::testing::internal::CaptureStderr();
  const bool compiled = compile(prog);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(compiled);
  const auto data = inputs({{1, 2, 3, 4}, {5, 6, 7, 8}}, {{1, 2, 3, 4}, {0.5f, 1, 1, 1}});
  ASSERT_TRUE(run(data));
  // The position row is 1 on generation 6 and 2 below it, where the device coordinates come first.
  EXPECT_EQ(m->vue(0)[gen() == 6 ? 1 : 2], (vec4{0, 0, 0, 0}));
  expect_matches_reference(prog, data);
}

// Programs beyond the register file fail their compile instead of
// building bad operands; a valid one quietly (the draw falls back to
// software), a malformed one as an internal problem.
TEST_P(VsCompile, TooManyTemporariesFailTheCompile) {
  // The highest temporary used sets the count. 126 is below the 128 general registers, but the
  // thread payload and the inputs need registers as well, so it must fail like the larger counts.
  for (unsigned temps : {126u, 129u, 200u}) {
    SCOPED_TRACE(temps);
    gl_program *prog =
        build({{OPCODE_MOV, out(0), {in(0)}}, {OPCODE_MOV, dtmp(int(temps) - 1), {in(0)}}, {OPCODE_END}});
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(compile(prog));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(c->too_large);
  }
  // An ENDIF without an IF is a broken program, not a big one: it must be reported on stderr and
  // leave too_large clear, since that flag marks the quiet refusal.
  gl_program *malformed = build({{OPCODE_MOV, out(0), {in(0)}}, {OPCODE_ENDIF}, {OPCODE_END}});
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(compile(malformed));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("implementation error"), std::string::npos);
  EXPECT_FALSE(c->too_large);
}

// Ifs and loops nested past the translation's stacks are refused as too
// large; at the stacks' depth they compile.
TEST_P(VsCompile, NestingPastTheStacksIsTooLarge) {
  const struct {
    prog_opcode open, close;
    unsigned limit;
  } kinds[] = {{OPCODE_IF, OPCODE_ENDIF, BRW_VS_MAX_IF_DEPTH}, {OPCODE_BGNLOOP, OPCODE_ENDLOOP, BRW_VS_MAX_LOOP_DEPTH}};
  // Tests each stack at its last allowed depth and one past it, which catches a bound that is off
  // by one. The programs are compiled but not run: the loops contain no break and would never end.
  for (const auto &k : kinds)
    for (unsigned depth : {k.limit, k.limit + 1}) {
      SCOPED_TRACE(testing::Message() << _vorn_opcode_name(k.open) << " x " << depth);
      std::vector<insn_spec> code = {{OPCODE_MOV, out(0), {in(0)}}};
      for (unsigned i = 0; i < depth; i++)
        code.push_back({k.open});
      for (unsigned i = 0; i < depth; i++)
        code.push_back({k.close});
      code.push_back({OPCODE_END});
      ::testing::internal::CaptureStderr();
      const bool compiled = compile(build(code));
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
      EXPECT_EQ(compiled, depth == k.limit);
      EXPECT_EQ(c->too_large, depth > k.limit);
    }
}

}  // namespace
}  // namespace vs_test
