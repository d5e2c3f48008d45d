// The records of the GLSL fragment backend: operands, instructions, the
// visitor's life and its register and instruction stores, and the printed
// form of the instruction list.
#include "dri/hx40/brw_fs.h"

#include <cstring>

#include "glsl/glsl_types.h"
#include "util/ralloc.h"
#include "main/mtypes.h"
#include "util/hash_table.h"

// ---- operands ----

fs_operand::fs_operand(float f) : file(FS_FILE_IMMEDIATE), type(BRW_REGISTER_TYPE_F) { imm.f = f; }

fs_operand::fs_operand(int32_t i) : file(FS_FILE_IMMEDIATE), type(BRW_REGISTER_TYPE_D) { imm.i = i; }

fs_operand::fs_operand(brw_reg fixed) : file(FS_FILE_FIXED), type(fixed.type), fixed_hw_reg(fixed) {}

// Without an explicit type an operand counts as float; integer users pass the type or call
// retyped.
fs_operand::fs_operand(fs_register_file file, int hw_reg) : fs_operand(file, hw_reg, BRW_REGISTER_TYPE_F) {}

// reg stays 0 here, so an operand of the general file built this way names hardware register
// hw_reg, not a virtual one.
fs_operand::fs_operand(fs_register_file file, int hw_reg, uint32_t type) : file(file), hw_reg(hw_reg), type(type) {}

fs_operand::fs_operand(fs_visitor *v, const glsl_type *type)
    : file(FS_FILE_GENERAL),
      reg(v->new_virtual_grf(int(brw_fs_type_slots(type)))),
      type(brw_fs_register_type_of(type)) {}

// A factory rather than a constructor: the one-argument constructors already give integers the
// signed type, so the unsigned type has to be asked for by name.
fs_operand fs_operand::immediate_ud(uint32_t u) {
  fs_operand op;
  op.file = FS_FILE_IMMEDIATE;
  op.type = BRW_REGISTER_TYPE_UD;
  op.imm.u = u;
  return op;
}

// Compares each field, even those the operand's file does not use, so a stale value there makes
// two operands differ. Immediates compare by bit pattern: 0.0 and -0.0 are different, while a NaN
// equals another with the same bits.
bool fs_operand::same_as(const fs_operand &o) const {
  return file == o.file && reg == o.reg && reg_offset == o.reg_offset && hw_reg == o.hw_reg && type == o.type &&
         negate == o.negate && abs == o.abs && fixed_hw_reg.bits() == o.fixed_hw_reg.bits() &&
         broadcast_channel == o.broadcast_channel && imm.u == o.imm.u;
}

// Reinterprets without converting: an immediate keeps its bits, and a fixed operand keeps the type
// stored inside fixed_hw_reg.
fs_operand fs_operand::retyped(uint32_t new_type) const {
  fs_operand op = *this;
  op.type = new_type;
  return op;
}

// The advance is relative, so at_offset(1).at_offset(2) names register 3 of the value. Nothing
// here checks it against the size of the virtual register.
fs_operand fs_operand::at_offset(int registers) const {
  fs_operand op = *this;
  op.reg_offset += registers;
  return op;
}

// Toggling, not setting, lets a second negation cancel the first. An immediate keeps its stored
// value and only carries the flag.
fs_operand fs_operand::negated() const {
  fs_operand op = *this;
  op.negate = !op.negate;
  return op;
}

fs_operand fs_operand::channel(int c) const {
  fs_operand op = *this;
  op.broadcast_channel = c;
  return op;
}

brw_fs_static_operands brw_fs_init_static_operands() {
  return {fs_operand(), fs_operand(FS_FILE_ARCH, 0, BRW_REGISTER_TYPE_F),
          fs_operand(FS_FILE_ARCH, 0, BRW_REGISTER_TYPE_D)};
}

// ---- instructions ----

fs_instruction::fs_instruction(uint32_t opcode) { this->opcode = opcode; }

// The constructors chain, each adding one operand; those not given stay FS_FILE_NONE, which the
// printed form skips.
fs_instruction::fs_instruction(uint32_t opcode, const fs_operand &dst) : fs_instruction(opcode) { this->dst = dst; }

fs_instruction::fs_instruction(uint32_t opcode, const fs_operand &dst, const fs_operand &src0)
    : fs_instruction(opcode, dst) {
  src[0] = src0;
}

fs_instruction::fs_instruction(uint32_t opcode, const fs_operand &dst, const fs_operand &src0, const fs_operand &src1)
    : fs_instruction(opcode, dst, src0) {
  src[1] = src1;
}

fs_instruction::fs_instruction(uint32_t opcode, const fs_operand &dst, const fs_operand &src0, const fs_operand &src1,
                               const fs_operand &src2)
    : fs_instruction(opcode, dst, src0, src1) {
  src[2] = src2;
}

// Sources are compared position by position, so an add of a and b is not the same as an add of b
// and a.
bool fs_instruction::same_as(const fs_instruction &o) const {
  return opcode == o.opcode && dst.same_as(o.dst) && src[0].same_as(o.src[0]) && src[1].same_as(o.src[1]) &&
         src[2].same_as(o.src[2]) && saturate == o.saturate && predicated == o.predicated &&
         conditional_mod == o.conditional_mod && mlen == o.mlen && base_mrf == o.base_mrf && sampler == o.sampler &&
         target == o.target && eot == o.eot && header_present == o.header_present &&
         shadow_compare == o.shadow_compare && offset == o.offset;
}

int fs_instruction::implied_message_writes() const {
  // Without a message length there is no send, whatever the opcode, and so nothing is overwritten.
  if (mlen == 0)
    return 0;
  switch (opcode) {
  case FS_OP_MATH_INV:
  case FS_OP_MATH_RSQ:
  case FS_OP_MATH_SQRT:
  case FS_OP_MATH_EXP2:
  case FS_OP_MATH_LOG2:
  case FS_OP_MATH_SIN:
  case FS_OP_MATH_COS:
  case FS_OP_SAMPLE:
  case FS_OP_SAMPLE_BIAS:
  case FS_OP_SAMPLE_LOD:
  case FS_OP_SCRATCH_READ:
  case FS_OP_PULL_CONST: return 1;
  // These count two registers: a pow with base_mrf 2 and a non-zero mlen overwrites m2 and m3.
  case FS_OP_RT_WRITE:
  case FS_OP_MATH_POW:
  case FS_OP_SCRATCH_WRITE: return 2;
  // An opcode not listed is assumed to overwrite its whole message, the cautious answer for a pass
  // that wants to reuse message contents.
  default: return mlen;
  }
}

const char *brw_fs_opcode_name(uint32_t opcode) {
  // Both opcode lists expand into cases of this one switch, so a value used twice, within a list
  // or across them, stops the build.
  switch (opcode) {
#define BRW_FS_OPCODE_CASE(name, value, text) \
  case name: return text;
    BRW_FS_OPCODES(BRW_FS_OPCODE_CASE)
#undef BRW_FS_OPCODE_CASE
#define BRW_EU_OPCODE_CASE(name, value, text, srcs, dsts) \
  case BRW_OPCODE_##name: return text;
    BRW_EU_OPCODES(BRW_EU_OPCODE_CASE)
#undef BRW_EU_OPCODE_CASE
  default: return nullptr;
  }
}

// ---- GLSL types ----

unsigned brw_fs_type_slots(const glsl_type *type) {
  switch (type->base_type) {
  case GLSL_TYPE_UINT:
  case GLSL_TYPE_INT:
  case GLSL_TYPE_FLOAT:
  case GLSL_TYPE_BOOL: return type->components();
  // Members are laid end to end without padding: a record of a vec3 and a float[2] takes 3 + 2 = 5
  // slots.
  case GLSL_TYPE_RECORD: {
    unsigned size = 0;
    for (unsigned i = 0; i < type->length; i++)
      size += brw_fs_type_slots(type->fields.members[i].type);
    return size;
  }
  case GLSL_TYPE_ARRAY_OF: return type->length * brw_fs_type_slots(type->fields.array_element);
  // Other types, samplers among them, hold no register data and take no slots.
  default: return 0;
  }
}

uint32_t brw_fs_register_type_of(const glsl_type *type) {
  // For a record or array the answer is only a placeholder for the whole; the members' own types
  // have to be asked for separately. Booleans are signed integers because they are held as 0 or 1.
  switch (type->base_type) {
  case GLSL_TYPE_UINT:
  case GLSL_TYPE_SAMPLER_UNIT:
  case GLSL_TYPE_RECORD:
  case GLSL_TYPE_ARRAY_OF: return BRW_REGISTER_TYPE_UD;
  case GLSL_TYPE_INT:
  case GLSL_TYPE_BOOL: return BRW_REGISTER_TYPE_D;
  default: return BRW_REGISTER_TYPE_F;
  }
}

// ---- printed form ----

namespace {

const char *type_suffix(uint32_t type) {
  static const char *const names[8] = {"UD", "D", "UW", "W", "UB", "B", "V", "F"};
  // The mask keeps the index inside the eight names; their order must follow the register type
  // encoding.
  return names[type & 7];
}

const char *conditional_suffix(uint32_t mod) {
  static const char *const names[] = {"", ".z", ".nz", ".g", ".ge", ".l", ".le", ".r", ".o", ".u"};
  return mod < sizeof names / sizeof names[0] ? names[mod] : ".?";
}

std::string format(const char *fmt, auto... args) {
  // Longer output is cut at 63 characters, so callers format short pieces and join them as
  // strings.
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

std::string immediate_text(const fs_operand &op) {
  switch (op.type) {
  // %g keeps six significant digits, so two floats that differ only in their last bits can print
  // alike.
  case BRW_REGISTER_TYPE_F: return format("%gF", double(op.imm.f));
  case BRW_REGISTER_TYPE_D: return format("%dD", op.imm.i);
  case BRW_IMMEDIATE_TYPE_V: return format("0x%08xV", op.imm.u);
  default: return format("%u%s", op.imm.u, type_suffix(op.type));
  }
}

std::string fixed_text(brw_reg r) {
  static const char *const files[4] = {"a", "g", "m", "imm"};
  std::string s = format("%s%u", files[r.file], r.nr);
  // subnr counts bytes and the text counts elements: byte 16 of a float register prints as .4.
  if (r.subnr != 0)
    s += format(".%u", r.subnr / brw_type_size(r.type));
  if (r.negate)
    s = "-" + s;
  // Strides are encoded as log2 plus one with 0 for no stride, the width as plain log2: encodings
  // 3, 2, 1 print as <4;4,1>. The usual <8;8,1> region is left out to keep listings short, and a
  // scalar region shrinks to <0>.
  if (r.vstride == 0 && r.width == 0 && r.hstride == 0)
    s += "<0>";
  else if (r.vstride != BRW_VERTICAL_STRIDE_8 || r.width != BRW_WIDTH_8 || r.hstride != BRW_HORIZONTAL_STRIDE_1)
    s += format("<%u;%u,%u>", r.vstride ? 1u << (r.vstride - 1) : 0u, 1u << r.width,
                r.hstride ? 1u << (r.hstride - 1) : 0u);
  return s;
}

}  // namespace

std::string brw_fs_operand_text(const fs_operand &op) {
  std::string s;
  // Parts are added in reading order, the sign outside the bars: a negated absolute float in
  // register 1 of vgrf3, reading channel 2, prints as -|vgrf3+1|.2:F.
  if (op.negate)
    s += "-";
  if (op.abs)
    s += "|";
  switch (op.file) {
  case FS_FILE_NONE: return "(undef)";
  case FS_FILE_IMMEDIATE: s += immediate_text(op); break;
  case FS_FILE_ARCH: s += op.hw_reg == 0 ? std::string("null") : format("a%d", op.hw_reg); break;
  case FS_FILE_MESSAGE: s += format("m%d", op.hw_reg); break;
  // Uniform slots are numbered flat, so base and offset are added: slot 4 at offset 2 prints as
  // u6. General registers show the two apart.
  case FS_FILE_UNIFORM: s += format("u%d", op.hw_reg + op.reg_offset); break;
  case FS_FILE_FIXED: s += fixed_text(op.fixed_hw_reg); break;
  case FS_FILE_GENERAL:
    // Virtual register numbers start at 1, so reg 0 marks an operand that already names a hardware
    // register.
    s += op.reg != 0 ? format("vgrf%d", op.reg) : format("g%d", op.hw_reg);
    if (op.reg_offset != 0)
      s += format("+%d", op.reg_offset);
    break;
  }
  if (op.abs)
    s += "|";
  if (op.broadcast_channel >= 0)
    s += format(".%d", op.broadcast_channel);
  // Immediates already end in their type letter.
  if (op.file != FS_FILE_IMMEDIATE)
    s += format(":%s", type_suffix(op.type));
  return s;
}

std::string brw_fs_instruction_text(const fs_instruction &inst) {
  std::string s;
  if (inst.predicated)
    s += "(+f0) ";
  const char *name = brw_fs_opcode_name(inst.opcode);
  s += name ? name : format("op%u", inst.opcode);
  s += conditional_suffix(inst.conditional_mod);
  if (inst.saturate)
    s += ".sat";
  // The first operand printed follows a space and later ones a comma, which also holds when there
  // is no destination.
  const char *sep = " ";
  if (!inst.dst.is_undefined()) {
    s += sep + brw_fs_operand_text(inst.dst);
    sep = ", ";
  }
  for (const fs_operand &src : inst.src) {
    if (src.is_undefined())
      continue;
    s += sep + brw_fs_operand_text(src);
    sep = ", ";
  }
  if (inst.mlen != 0)
    s += format(" m%d mlen %d", inst.base_mrf, inst.mlen);
  if (inst.is_sample())
    s += format(" sampler %d", inst.sampler);
  if (inst.opcode == FS_OP_RT_WRITE)
    s += format(" rt %d", inst.target);
  if (inst.shadow_compare)
    s += " shadow";
  if (inst.header_present)
    s += " header";
  if (inst.eot)
    s += " eot";
  // Zero is a real offset for scratch and constant-buffer accesses, so these print it; other
  // opcodes show an offset only when it is set.
  if (inst.offset != 0 || inst.opcode == FS_OP_SCRATCH_READ || inst.opcode == FS_OP_SCRATCH_WRITE ||
      inst.opcode == FS_OP_PULL_CONST)
    s += format(" offset %d", inst.offset);
  return s;
}

// ---- the visitor ----

fs_visitor::fs_visitor(brw_wm_compile_state *c, brw_glsl_shader_record *shader)
    : brw(c->func.backend),
      fp(c->fp),
      intel(&c->func.backend->intel),
      ctx(&c->func.backend->intel.ctx),
      c(c),
      p(&c->func),
      shader(shader),
      mem_ctx(ralloc_new_context(nullptr)),
      param_index{},
      param_component{},
      virtual_grf_sizes(nullptr),
      virtual_grf_next(1),
      virtual_grf_array_size(0),
      virtual_grf_def(nullptr),
      virtual_grf_use(nullptr),
      variable_ht(hash_table_create(0, hash_table_pointer_shift_hash, hash_table_pointer_differs)),
      frag_color(nullptr),
      frag_data(nullptr),
      frag_depth(nullptr),
      first_non_payload_grf(0),
      urb_setup{},
      kill_emitted(false),
      current_annotation(nullptr),
      base_ir(nullptr),
      failed(false),
      reg_null_cmp(gen() >= 5 ? reg_null_d : reg_null_f),
      grf_used(0),
      shader_program(ctx->Shader.CurrentFragmentProgram) {
  // Without its stores the visitor cannot translate anything: the compile
  // fails and the WM compiler takes over.
  if (mem_ctx == nullptr || variable_ht == nullptr)
    failed = true;
  // The initialiser left zeros, but 0 is a valid input slot; -1 has to mark an attribute that is
  // not read.
  for (int32_t &slot : urb_setup)
    slot = -1;
}

fs_visitor::~fs_visitor() {
  if (variable_ht != nullptr)
    hash_table_destroy(variable_ht);
  // Frees the arrays allocated under the context, virtual_grf_sizes among them. Instructions and
  // operands live in the block stores, which free themselves as members after this body.
  ralloc_release(mem_ctx);
}

// Never returns null, so callers can set further fields on the result without a check. The stored
// record does not move later, so the pointer stays good while the visitor lives.
fs_instruction *fs_visitor::append(fs_instruction inst) {
  fs_instruction *stored = new_instruction(inst);
  if (stored == nullptr) {
    // The instruction is lost; the compile must not use the list.
    failed = true;
    // One record serves all such failures: a later one overwrites it, and it is never linked into
    // the list.
    lost_instruction = inst;
    return &lost_instruction;
  }
  // Set after the copy, so whatever IR node and annotation the caller's instruction carried are
  // replaced by the visitor's current ones.
  stored->ir = base_ir;
  stored->annotation = current_annotation;
  instructions.push_tail(stored);
  return stored;
}

int fs_visitor::new_virtual_grf(int size) {
  // Capacity goes 16, 32, 64 and so on. Entry 0 is reserved, so the first block serves registers 1
  // to 15 and asking for register 16 doubles it.
  if (virtual_grf_next >= virtual_grf_array_size) {
    const int capacity = virtual_grf_array_size == 0 ? 16 : virtual_grf_array_size * 2;
    void *grown =
        mem_ctx ? ralloc_resize_array(mem_ctx, virtual_grf_sizes, sizeof(int32_t), uint32_t(capacity)) : nullptr;
    if (grown == nullptr) {
      // Register numbers stay valid for the operands that get them, but the
      // compile cannot succeed.
      failed = true;
      // The counter does not advance and no size is recorded, so a later failing call returns this
      // same number.
      return virtual_grf_next;
    }
    // Pointer and capacity change only once the resize has succeeded, so after a failure the old
    // sizes remain usable.
    virtual_grf_sizes = static_cast<int32_t *>(grown);
    virtual_grf_array_size = capacity;
    virtual_grf_sizes[0] = 0;
  }
  virtual_grf_sizes[virtual_grf_next] = size;
  return virtual_grf_next++;
}

fs_operand *fs_visitor::variable_storage(ir_variable *var) {
  // Null means either that the variable has no storage yet or that the table could not be created.
  return static_cast<fs_operand *>(variable_ht ? hash_table_lookup(variable_ht, var) : nullptr);
}

std::string fs_visitor::dump_instructions() const {
  std::string s;
  for (const fs_instruction *inst : instructions.items<fs_instruction>()) {
    s += brw_fs_instruction_text(*inst);
    s += "\n";
  }
  return s;
}
