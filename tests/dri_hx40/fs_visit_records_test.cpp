// The records of the GLSL fragment backend: operand and instruction
// equality, implied message writes, the virtual register store and the
// register sizes of GLSL types.
#include <gtest/gtest.h>

#include "fs_visit_fixture.h"
#include "glsl/glsl_types.h"

namespace fs_visit_test {
namespace {

// Starts from one operand and changes a single field per row, so a field that same_as skips fails
// under its own name. A field added to the comparison needs a row here.
TEST(FsRecords, OperandEqualityComparesEveryField) {
  fs_operand a(FS_FILE_GENERAL, 0, BRW_REGISTER_TYPE_F);
  a.reg = 3;
  a.reg_offset = 1;
  EXPECT_TRUE(a.same_as(a));
  struct variant {
    const char *name;
    void (*change)(fs_operand &);
  };
  // Each change must differ from what the base operand holds, or the row proves nothing: register
  // goes from 3 to 4, offset from 1 to 2, and the broadcast channel and hardware number leave
  // their default of -1.
  const variant variants[] = {
      {"broadcast channel", [](fs_operand &o) { o.broadcast_channel = 0; }},
      {"hardware number", [](fs_operand &o) { o.hw_reg = 5; }},
      {"file", [](fs_operand &o) { o.file = FS_FILE_MESSAGE; }},
      {"register", [](fs_operand &o) { o.reg = 4; }},
      {"offset", [](fs_operand &o) { o.reg_offset = 2; }},
      {"type", [](fs_operand &o) { o.type = BRW_REGISTER_TYPE_D; }},
      {"negate", [](fs_operand &o) { o.negate = 1; }},
      {"absolute", [](fs_operand &o) { o.abs = 1; }},
      {"fixed operand", [](fs_operand &o) { o.fixed_hw_reg = brw_vec8_grf(2, 0); }},
      {"immediate", [](fs_operand &o) { o.imm.u = 1; }},
  };
  for (const variant &v : variants) {
    // A fresh copy per row keeps the changes from piling up.
    fs_operand b = a;
    v.change(b);
    EXPECT_FALSE(a.same_as(b)) << v.name;
    // Asked both ways round, since equality has to be symmetric.
    EXPECT_FALSE(b.same_as(a)) << v.name;
  }
}

TEST(FsRecords, ConstructionForms) {
  const fs_operand none;
  EXPECT_EQ(none.file, FS_FILE_NONE);
  // Unset is -1 because 0 is a real number here: the null registers below have hw_reg 0.
  EXPECT_EQ(none.hw_reg, -1);
  EXPECT_EQ(none.broadcast_channel, -1);
  EXPECT_TRUE(none.same_as(reg_undef));

  // The argument's C++ type picks the register type, float giving F and int32_t giving D; the
  // unsigned form is made by a named function.
  const fs_operand f(2.5f), d(int32_t(-3)), ud = fs_operand::immediate_ud(7);
  EXPECT_EQ(f.file, FS_FILE_IMMEDIATE);
  EXPECT_EQ(f.type, BRW_REGISTER_TYPE_F);
  EXPECT_EQ(f.imm.f, 2.5f);
  EXPECT_EQ(d.type, BRW_REGISTER_TYPE_D);
  EXPECT_EQ(d.imm.i, -3);
  EXPECT_EQ(ud.type, BRW_REGISTER_TYPE_UD);
  EXPECT_EQ(ud.imm.u, 7u);

  // The operand takes its type from the hardware register it wraps, so the retype to UD must show
  // instead of the F that a file and number alone give.
  const fs_operand fixed(brw_retype(brw_vec1_grf(1, 6), BRW_REGISTER_TYPE_UD));
  EXPECT_EQ(fixed.file, FS_FILE_FIXED);
  EXPECT_EQ(fixed.type, BRW_REGISTER_TYPE_UD);
  EXPECT_EQ(fixed.fixed_hw_reg.nr, 1u);

  EXPECT_EQ(reg_null_f.file, FS_FILE_ARCH);
  EXPECT_EQ(reg_null_f.hw_reg, 0);
  EXPECT_EQ(reg_null_f.type, BRW_REGISTER_TYPE_F);
  EXPECT_EQ(reg_null_d.type, BRW_REGISTER_TYPE_D);
  EXPECT_EQ(fs_operand(FS_FILE_MESSAGE, 3).type, BRW_REGISTER_TYPE_F);
}

TEST(FsRecords, InstructionEqualityIgnoresIrNodeAndAnnotation) {
  fs_instruction a(BRW_OPCODE_ADD, fs_operand(FS_FILE_MESSAGE, 2), fs_operand(1.0f), fs_operand(2.0f));
  fs_instruction b = a;
  b.annotation = "other";
  // Any pointer other than a.ir will do, as it is there to differ and does not point to a real IR
  // node.
  b.ir = reinterpret_cast<ir_instruction *>(&b);
  EXPECT_TRUE(a.same_as(b));
  EXPECT_EQ(a.opcode, uint32_t(BRW_OPCODE_ADD));
  // The constructor was given two sources, so the third stays undefined. The "source 2" row relies
  // on this: an immediate 0.0 must not equal an undefined source.
  EXPECT_TRUE(a.src[2].is_undefined());

  struct variant {
    const char *name;
    void (*change)(fs_instruction &);
  };
  const variant variants[] = {
      {"opcode", [](fs_instruction &i) { i.opcode = BRW_OPCODE_MUL; }},
      {"destination", [](fs_instruction &i) { i.dst.hw_reg = 3; }},
      {"source 2", [](fs_instruction &i) { i.src[2] = fs_operand(0.0f); }},
      {"saturate", [](fs_instruction &i) { i.saturate = 1; }},
      {"predicated", [](fs_instruction &i) { i.predicated = 1; }},
      {"conditional modifier", [](fs_instruction &i) { i.conditional_mod = BRW_CONDITIONAL_NZ; }},
      {"message length", [](fs_instruction &i) { i.mlen = 1; }},
      {"base message register", [](fs_instruction &i) { i.base_mrf = 1; }},
      {"sampler", [](fs_instruction &i) { i.sampler = 1; }},
      {"render target", [](fs_instruction &i) { i.target = 1; }},
      {"end of thread", [](fs_instruction &i) { i.eot = 1; }},
      {"header", [](fs_instruction &i) { i.header_present = 1; }},
      {"shadow compare", [](fs_instruction &i) { i.shadow_compare = 1; }},
      {"offset", [](fs_instruction &i) { i.offset = 16; }},
  };
  for (const variant &v : variants) {
    fs_instruction c = a;
    v.change(c);
    EXPECT_FALSE(a.same_as(c)) << v.name;
  }
}

// The count depends on opcode and message length. A length of 0 gives 0 even for an opcode that
// otherwise writes; sampling gives 1 at length 4 and at length 9, a render-target write gives 2 at
// length 6, and MOV and the kill mask give back the length itself.
TEST(FsRecords, ImpliedMessageWrites) {
  struct row {
    uint32_t opcode;
    int mlen;
    int writes;
  };
  const row rows[] = {
      {FS_OP_MATH_INV, 0, 0},   {FS_OP_MATH_INV, 1, 1},      {FS_OP_MATH_COS, 1, 1},   {FS_OP_SAMPLE, 4, 1},
      {FS_OP_SAMPLE_LOD, 9, 1}, {FS_OP_SCRATCH_READ, 1, 1},  {FS_OP_PULL_CONST, 1, 1}, {FS_OP_RT_WRITE, 6, 2},
      {FS_OP_MATH_POW, 2, 2},   {FS_OP_SCRATCH_WRITE, 2, 2}, {BRW_OPCODE_MOV, 3, 3},   {FS_OP_KILL_MASK, 5, 5},
  };
  for (const row &r : rows) {
    fs_instruction inst(r.opcode);
    inst.mlen = r.mlen;
    EXPECT_EQ(inst.implied_message_writes(), r.writes) << brw_fs_opcode_name(r.opcode) << " mlen " << r.mlen;
  }
}

// Slots count scalar components without padding: mat2x4 takes 2 * 4 = 8, and the record takes 3
// for its vec3 plus 1 for its float. Arrays and records are typed UD whatever they contain, so
// float[4] is UD although float is F.
TEST(FsRecords, TypeSlotsAndRegisterTypes) {
  const glsl_record_field fields[] = {{glsl_type::vec3_type, "a"}, {glsl_type::float_type, "b"}};
  const glsl_type *record = glsl_type::record_of(fields, 2, "fs_records_S");
  struct row {
    const glsl_type *type;
    unsigned slots;
    uint32_t reg_type;
  };
  const row rows[] = {
      {glsl_type::float_type, 1, BRW_REGISTER_TYPE_F},
      {glsl_type::vec4_type, 4, BRW_REGISTER_TYPE_F},
      {glsl_type::mat3_type, 9, BRW_REGISTER_TYPE_F},
      {glsl_type::mat2x4_type, 8, BRW_REGISTER_TYPE_F},
      {glsl_type::array_of(glsl_type::float_type, 4), 4, BRW_REGISTER_TYPE_UD},
      {record, 4, BRW_REGISTER_TYPE_UD},
      {glsl_type::bool_type, 1, BRW_REGISTER_TYPE_D},
      {glsl_type::ivec4_type, 4, BRW_REGISTER_TYPE_D},
      {glsl_type::uvec3_type, 3, BRW_REGISTER_TYPE_UD},
      {glsl_type::void_type, 0, BRW_REGISTER_TYPE_F},
  };
  for (const row &r : rows) {
    EXPECT_EQ(brw_fs_type_slots(r.type), r.slots) << r.type->name;
    EXPECT_EQ(brw_fs_register_type_of(r.type), r.reg_type) << r.type->name;
  }
}

// These tests need a context and a compile record, which depend on the chip, so they are
// parameterised, unlike the plain record tests above.
class FsRecordsOnAChip : public FsVisitTest {};

TEST_P(FsRecordsOnAChip, UniformSamplersTakeNoPushSlots) {
  fs_visitor *v = translate(
      "uniform sampler2D s; uniform sampler2D t; uniform float k;"
      " void main() { gl_FragColor = texture2D(s, vec2(0.5)) + texture2D(t, vec2(k)); }");
  ASSERT_NE(v, nullptr);
  EXPECT_FALSE(v->failed);
  // The one slot is k, although vec2(k) reads it twice; the two samplers add nothing.
  EXPECT_EQ(c->prog_data.push_param_count, 1u);
}

TEST_P(FsRecordsOnAChip, VirtualRegisterStoreGrowsByDoubling) {
  // Translated just to get a compile record and a linked shader, from which a second visitor with
  // an untouched register store is built.
  fs_visitor *v = translate("void main() { gl_FragColor = vec4(1.0); }");
  ASSERT_NE(v, nullptr);
  fs_visitor fresh(c, v->shader);
  EXPECT_EQ(fresh.virtual_grf_array_size, 0);
  // Numbering starts at 1. Entry 0 is never handed out, and its size is still 0 at the end.
  EXPECT_EQ(fresh.virtual_grf_next, 1);
  // Takes numbers 1 to 15 with sizes cycling through 2, 3, 1; number 15 gets 15 % 3 + 1 = 1, which
  // is checked after the store has grown.
  for (int expect = 1; expect < 16; expect++)
    EXPECT_EQ(fresh.new_virtual_grf(expect % 3 + 1), expect);
  // Numbers up to 15 fit in 16 entries, so the next request, number 16, is the one that doubles
  // the store to 32.
  EXPECT_EQ(fresh.virtual_grf_array_size, 16);
  EXPECT_EQ(fresh.new_virtual_grf(4), 16);
  EXPECT_EQ(fresh.virtual_grf_array_size, 32);
  EXPECT_EQ(fresh.virtual_grf_sizes[0], 0);
  // Entry 15 was written before the growth, so this shows that the old sizes are carried over.
  EXPECT_EQ(fresh.virtual_grf_sizes[15], 1);
  EXPECT_EQ(fresh.virtual_grf_sizes[16], 4);
  EXPECT_EQ(fresh.new_virtual_grf(1), 17);

  // Appending stamps the current statement and annotation on the copy.
  ir_constant statement(1.0f);
  fresh.base_ir = &statement;
  fresh.current_annotation = "note";
  // The argument is a temporary, so the returned pointer must be the copy held in the list, which
  // the tail check below confirms.
  fs_instruction *inst = fresh.append(fs_instruction(BRW_OPCODE_MOV, fs_operand(FS_FILE_MESSAGE, 2), fs_operand(1.0f)));
  EXPECT_EQ(inst->ir, &statement);
  EXPECT_STREQ(inst->annotation, "note");
  EXPECT_EQ(fresh.instructions.get_tail(), inst);
  // The listing has this one line, so neither constructing the visitor nor taking registers
  // emitted anything.
  EXPECT_EQ(fresh.dump_instructions(), "mov m2:F, 1F\n");
  // The null destination for comparisons is typed D from generation 5 on and F before it.
  EXPECT_TRUE(fresh.reg_null_cmp.same_as(gen() >= 5 ? reg_null_d : reg_null_f));
}

INSTANTIATE_TEST_SUITE_P(Chips, FsRecordsOnAChip, ::testing::ValuesIn(brw_test::kBrwChips), brw_test::brw_chip_name);

}  // namespace
}  // namespace fs_visit_test
