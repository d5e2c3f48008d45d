// The IR visits of the GLSL fragment backend: variables, values,
// expressions and assignments, texture lookups and structured flow control.
// Every rvalue visit leaves its value in `result`. The IR has been lowered
// at link time: scalar expressions, constant indices, no calls.
#include <cstdio>
#include <cstring>

#include "dri/hx40/brw_fs.h"
#include "dri/intel/intel_context.h"
#include "glsl/glsl_types.h"
#include "glsl/ir_print_visitor.h"
#include "util/ralloc.h"
#include "main/mtypes.h"
#include "util/hash_table.h"
#include "program/ir_to_vorn.h"
#include "program/prog_parameter.h"
#include "program/program.h"

namespace {

// The conditional modifier of a comparison operation, or -1.
int comparison_modifier(int operation) {
  switch (operation) {
  case ir_binop_less: return BRW_CONDITIONAL_L;
  case ir_binop_greater: return BRW_CONDITIONAL_G;
  case ir_binop_lequal: return BRW_CONDITIONAL_LE;
  case ir_binop_gequal: return BRW_CONDITIONAL_GE;
  // The operands are single scalars by the time they reach this backend, so the whole-vector tests
  // all_equal and any_nequal reduce to the plain equal and not-equal conditions.
  case ir_binop_equal:
  case ir_binop_all_equal: return BRW_CONDITIONAL_Z;
  case ir_binop_nequal:
  case ir_binop_any_nequal: return BRW_CONDITIONAL_NZ;
  default: return -1;
  }
}

// Scalars and vectors of uint, int, float and bool.
bool is_scalar_or_vector(const glsl_type *type) { return type->base_type <= GLSL_TYPE_BOOL && type->matrix_cols == 1; }

// Tells the upload side how to store a pushed component. Every base type other than uint, int and
// bool falls to float, so callers pass only types that have a register form.
uint32_t param_kind_of(glsl_type_base base) {
  switch (base) {
  case GLSL_TYPE_UINT: return BRW_FS_PARAM_UINT;
  case GLSL_TYPE_INT: return BRW_FS_PARAM_INT;
  case GLSL_TYPE_BOOL: return BRW_FS_PARAM_BOOL;
  default: return BRW_FS_PARAM_FLOAT;
  }
}

// The opcode of a two-source operation that maps onto one EU instruction.
uint32_t plain_binary_opcode(int operation) {
  switch (operation) {
  case ir_binop_add: return BRW_OPCODE_ADD;
  case ir_binop_mul: return BRW_OPCODE_MUL;
  // Booleans live in registers as 0 or 1, so the bitwise instruction also gives the right logical
  // answer: 1 AND 0 is 0, 1 XOR 1 is 0, and the result stays 0 or 1.
  case ir_binop_bit_and:
  case ir_binop_logic_and: return BRW_OPCODE_AND;
  case ir_binop_bit_xor:
  case ir_binop_logic_xor: return BRW_OPCODE_XOR;
  case ir_binop_bit_or:
  case ir_binop_logic_or: return BRW_OPCODE_OR;
  // Zero stands for no direct instruction. The expression visit tries the unary, binary, math and
  // comparison tables in turn and takes the first one that answers, so an operation must appear in
  // only one of them.
  default: return 0;
  }
}

// The opcode of a one-source operation that maps onto one instruction.
uint32_t plain_unary_opcode(int operation) {
  switch (operation) {
  case ir_unop_bit_not: return BRW_OPCODE_NOT;
  // Conversions need no opcode of their own: a MOV converts between the types of its two operands.
  // A bool is an integer 0 or 1, so the same MOV turns it into 0.0 or 1.0.
  case ir_unop_f2i:
  case ir_unop_i2f:
  case ir_unop_b2f:
  case ir_unop_b2i: return BRW_OPCODE_MOV;
  // RNDZ rounds toward zero and RNDD rounds down, which differ for negative values: -1.5 becomes
  // -1 under trunc and -2 under floor.
  case ir_unop_trunc: return BRW_OPCODE_RNDZ;
  case ir_unop_floor: return BRW_OPCODE_RNDD;
  case ir_unop_fract: return BRW_OPCODE_FRC;
  case ir_unop_round_even: return BRW_OPCODE_RNDE;
  case ir_unop_dFdx: return FS_OP_DERIV_X;
  case ir_unop_dFdy: return FS_OP_DERIV_Y;
  default: return 0;
  }
}

// Functions that go through the math unit and take one source. The power function has two sources
// and is left to append_math2, so it gets no row here. Zero again means the operation belongs
// elsewhere.
uint32_t math_opcode(int operation) {
  switch (operation) {
  case ir_unop_rcp: return FS_OP_MATH_INV;
  case ir_unop_rsq: return FS_OP_MATH_RSQ;
  case ir_unop_sqrt: return FS_OP_MATH_SQRT;
  case ir_unop_exp2: return FS_OP_MATH_EXP2;
  case ir_unop_log2: return FS_OP_MATH_LOG2;
  case ir_unop_sin:
  case ir_unop_sin_reduced: return FS_OP_MATH_SIN;
  case ir_unop_cos:
  case ir_unop_cos_reduced: return FS_OP_MATH_COS;
  default: return 0;
  }
}

// Bias and explicit LOD select their own opcodes; a plain lookup gets the default. The texture
// visit has already turned away the other kinds, so they never reach that default.
uint32_t sample_opcode(ir_texture_op_kind op) {
  switch (op) {
  case ir_txb: return FS_OP_SAMPLE_BIAS;
  case ir_txl: return FS_OP_SAMPLE_LOD;
  default: return FS_OP_SAMPLE;
  }
}

fs_operand message_reg(int n) { return fs_operand(FS_FILE_MESSAGE, n); }

}  // namespace

// ---- variables ----

fs_operand *fs_visitor::keep_operand(const fs_operand &op) {
  // Makes a copy that outlives the visit, so that the variable table can hold a pointer to it.
  // When the store cannot supply one, the program is marked failed and null is returned; callers
  // must cope with the null.
  fs_operand *kept = operand_store.make(op);
  if (kept == nullptr)
    failed = true;
  return kept;
}

// Gives a fresh virtual register of the stated size, in registers. The hardware register is set to
// -1 to show that none has been assigned yet.
fs_operand fs_visitor::new_grf(int size, uint32_t type) {
  fs_operand op(FS_FILE_GENERAL, 0, type);
  op.hw_reg = -1;
  op.reg = new_virtual_grf(size);
  return op;
}

void fs_visitor::visit(ir_variable *ir) {
  // A variable can be reached more than once: by its declaration, by a use that came first, or as
  // a loop counter. Without this early exit a second visit would take new registers or push slots
  // and break the link to the values already written.
  if (variable_storage(ir) != nullptr)
    return;
  if (std::strcmp(ir->name, "gl_FragColor") == 0)
    frag_color = ir;
  else if (std::strcmp(ir->name, "gl_FragData") == 0)
    frag_data = ir;
  else if (std::strcmp(ir->name, "gl_FragDepth") == 0)
    frag_depth = ir;

  // Storage stays null when a setup step fails. No table entry is made then, and a later
  // dereference finds nothing and marks the program failed.
  fs_operand *storage = nullptr;
  if (ir->mode == ir_var_in) {
    if (std::strcmp(ir->name, "gl_FragCoord") == 0)
      storage = setup_frag_coord(ir);
    else if (std::strcmp(ir->name, "gl_FrontFacing") == 0)
      storage = setup_front_facing(ir);
    else
      storage = interp_input(ir);
  } else if (ir->mode == ir_var_uniform) {
    // The slot number must be read before the uniform's components are added, because adding them
    // advances the count. With 6 slots in use, a vec3 is stored as uniform 6 and fills slots 6, 7
    // and 8.
    const int first_slot = int(c->prog_data.push_param_count);
    storage = keep_operand(fs_operand(FS_FILE_UNIFORM, first_slot, brw_fs_register_type_of(ir->type)));
    if (std::strncmp(ir->name, "gl_", 3) == 0)
      add_builtin_uniform_slots(ir);
    else
      add_uniform_slots(ir->location, ir->type);
  } else {
    storage = keep_operand(fs_operand(this, ir->type));
  }
  if (storage != nullptr && variable_ht != nullptr)
    hash_table_add(variable_ht, storage, ir);
}

// Appends one scalar to the push constants. The slot's parameter, component and kind sit in three
// parallel tables under one index, so they must be filled together. Returns the slot, or -1 with
// the program marked failed when the tables are full.
int fs_visitor::add_push_slot(int param, int component, uint32_t kind) {
  const uint32_t n = c->prog_data.push_param_count;
  if (n >= BRW_FS_MAX_PUSH_SLOTS) {
    // More uniform components than the tables hold: the WM compiler takes
    // the program.
    failed = true;
    return -1;
  }
  param_index[n] = param;
  param_component[n] = component;
  c->prog_data.push_param_kinds[n] = kind;
  c->prog_data.push_param_count = n + 1;
  return int(n);
}

// Adds push slots for each component of a uniform and returns the number of parameters it covered,
// which is not the number of slots. A vec3 returns 1 but takes three slots; a mat3 at parameter 5
// reads parameters 5, 6 and 7, returns 3 and takes nine slots. The callers' running offset depends
// on this difference.
int fs_visitor::add_uniform_slots(int param, const glsl_type *type) {
  if (type->is_matrix()) {
    const glsl_type *column = glsl_type::column_vector_type(type);
    int used = 0;
    for (unsigned i = 0; i < type->matrix_cols; i++)
      used += add_uniform_slots(param + used, column);
    return used;
  }
  switch (type->base_type) {
  case GLSL_TYPE_RECORD: {
    int used = 0;
    for (unsigned i = 0; i < type->length; i++)
      used += add_uniform_slots(param + used, type->fields.members[i].type);
    return used;
  }
  case GLSL_TYPE_ARRAY_OF: {
    int used = 0;
    for (unsigned i = 0; i < type->length; i++)
      used += add_uniform_slots(param + used, type->fields.array_element);
    return used;
  }
  // A sampler occupies a parameter, so the members after it must step past it, but it has no value
  // to push and takes no slot.
  case GLSL_TYPE_SAMPLER_UNIT: return 1;
  case GLSL_TYPE_UINT:
  case GLSL_TYPE_INT:
  case GLSL_TYPE_FLOAT:
  case GLSL_TYPE_BOOL:
    for (unsigned i = 0; i < type->vector_elements; i++)
      add_push_slot(param, int(i), param_kind_of(type->base_type));
    return 1;
  default: return 0;
  }
}

// Built-in uniforms have no parameters of their own yet. Each table element is turned into a state
// parameter, and its swizzle decides which of that parameter's channels get push slots, in the
// order the registers hold them.
void fs_visitor::add_builtin_uniform_slots(ir_variable *ir) {
  const builtin_uniform *row = _vorn_find_builtin_uniform(ir->name);
  if (row == nullptr) {
    failed = true;
    if (INTEL_DEBUG & DEBUG_WM)
      std::fprintf(stderr, "Failed to find builtin uniform `%s'\n", ir->name);
    return;
  }
  // An array repeats the same table row once per array element, with the second token replaced by
  // the array index below; anything else goes through once with the row's tokens unchanged.
  const unsigned passes = ir->type->is_array() ? ir->type->length : 1;
  const glsl_type *type = ir->type->is_array() ? ir->type->fields.array_element : ir->type;
  for (unsigned j = 0; j < passes; j++) {
    for (unsigned e = 0; e < row->count; e++) {
      // An element is a column of a matrix or a field of a record: its
      // slots are the components the shader's registers hold, so a mat3
      // column takes three of the state's four.
      const glsl_type *part = type->is_matrix()                       ? glsl_type::column_vector_type(type)
                              : type->is_record() && e < type->length ? type->fields.members[e].type
                                                                      : type;
      const builtin_element &element = row->elements[e];
      int32_t tokens[STATE_LENGTH];
      std::memcpy(tokens, element.tokens, sizeof tokens);
      if (ir->type->is_array())
        tokens[1] = int32_t(j);
      const int32_t index = _vorn_add_state_parameter(fp->Parameters, tokens);
      if (index < 0) {
        failed = true;
        return;
      }
      // The starting value cannot equal a three-bit channel, so the first channel is always added.
      // After that a repeated channel marks the end of the real components: a swizzle of 0, 1, 2,
      // 2 gives three slots, and 0, 0, 0, 0 gives one.
      unsigned last = ~0u;
      for (unsigned k = 0; k < 4 && k < part->components(); k++) {
        const unsigned channel = (element.swizzle >> (3 * k)) & 7;
        if (channel == last)
          break;
        add_push_slot(index, int(channel), BRW_FS_PARAM_FLOAT);
        last = channel;
      }
    }
  }
}

// ---- dereferences, swizzles and constants ----

void fs_visitor::visit(ir_dereference_variable *ir) {
  fs_operand *storage = variable_storage(ir->variable);
  if (storage == nullptr) {
    // Declarations come first in the lowered IR; a variable met without
    // one is declared where it is used.
    ir->variable->accept(this);
    storage = variable_storage(ir->variable);
  }
  if (storage == nullptr) {
    failed = true;
    result = reg_undef;
    return;
  }
  // The result is a copy, so the offsets, types and modifiers that later visits apply to it do not
  // alter the variable's stored operand.
  result = *storage;
}

// Emits no code of its own for a constant index, only moving the operand. For an array of vec3,
// index 2 moves it 2 * 3 = 6 registers. The type is then set again, because the operand still
// carries the one chosen for the whole array.
void fs_visitor::visit(ir_dereference_array *ir) {
  ir->array->accept(this);
  if (ir_constant *index = ir->array_index->as_constant())
    result.reg_offset += int(ir->element_in_bounds(index) * brw_fs_type_slots(ir->type));
  else
    failed = true;  // only constant indices can be addressed
  result.type = brw_fs_register_type_of(ir->type);
}

// The field's place is the sum of the sizes of the fields before it. In a record of a float, a
// vec3 and a float, the last field starts at 1 + 3 = 4.
void fs_visitor::visit(ir_dereference_record *ir) {
  ir->record->accept(this);
  const glsl_type *record = ir->record->type;
  int offset = 0;
  for (unsigned i = 0; i < record->length && std::strcmp(record->fields.members[i].name, ir->field) != 0; i++)
    offset += int(brw_fs_type_slots(record->fields.members[i].type));
  result.reg_offset += offset;
  result.type = brw_fs_register_type_of(ir->type);
}

void fs_visitor::visit(ir_swizzle *ir) {
  ir->value->accept(this);
  const fs_operand value = result;
  // One channel is just a register further along in the value, so no copy is needed. Several
  // channels may be reordered or repeated, and consumers expect them in consecutive registers, so
  // those are gathered into a new temporary.
  if (ir->type->vector_elements == 1) {
    result.reg_offset += int(ir->mask.x);
    return;
  }
  const fs_operand swizzled(this, ir->type);
  for (unsigned i = 0; i < ir->type->vector_elements; i++)
    append(fs_instruction(BRW_OPCODE_MOV, swizzled.at_offset(int(i)), value.at_offset(int(ir->component(i)))));
  result = swizzled;
}

void fs_visitor::copy_registers(fs_operand dst, const fs_operand &src, int count) {
  for (int i = 0; i < count; i++)
    append(fs_instruction(BRW_OPCODE_MOV, dst.at_offset(i), src.at_offset(i)));
}

// Loads a constant into fresh registers. An aggregate is built part by part through recursive
// visits, each leaving its part in registers of its own, which are then copied to the running
// position in the whole.
void fs_visitor::visit(ir_constant *ir) {
  const fs_operand reg(this, ir->type);
  const glsl_type *type = ir->type;
  if (type->is_array() || type->is_record()) {
    fs_operand dst = reg;
    auto copy_part = [&](ir_constant *part) {
      part->accept(this);
      const int size = int(brw_fs_type_slots(part->type));
      // The destination takes the part's register type for the copy. A record can mix ints and
      // floats, and a MOV between differing types would convert the value instead of keeping it.
      copy_registers(dst.retyped(brw_fs_register_type_of(part->type)), result, size);
      dst.reg_offset += size;
    };
    if (type->is_array()) {
      for (unsigned i = 0; i < type->length; i++)
        copy_part(ir->elements[i]);
    } else {
      for (ir_constant *field : ir->fields.items<ir_constant>())
        copy_part(field);
    }
  } else {
    for (unsigned i = 0; i < type->components(); i++) {
      fs_operand imm;
      switch (type->base_type) {
      case GLSL_TYPE_FLOAT: imm = fs_operand(ir->value.f[i]); break;
      case GLSL_TYPE_UINT: imm = fs_operand::immediate_ud(ir->value.u[i]); break;
      case GLSL_TYPE_INT: imm = fs_operand(int32_t(ir->value.i[i])); break;
      // True is stored as integer 1, the form that the logical operations and the masks with 1
      // elsewhere rely on.
      case GLSL_TYPE_BOOL: imm = fs_operand(int32_t(ir->value.b[i] ? 1 : 0)); break;
      default: failed = true; continue;
      }
      append(fs_instruction(BRW_OPCODE_MOV, reg.at_offset(int(i)), imm));
    }
  }
  // This has to come last: visiting the parts of an aggregate overwrites the shared result each
  // time.
  result = reg;
}

// ---- expressions ----

bool fs_visitor::try_saturate(ir_expression *ir) {
  // Recognises an expression that amounts to a clamp to 0..1 and emits one saturating MOV for it.
  // It must run before the operands are visited, or the code for the inner operations would
  // already have been emitted.
  ir_rvalue *value = ir->match_saturate();
  if (value == nullptr)
    return false;
  value->accept(this);
  const fs_operand src = result;
  const fs_operand reg(this, ir->type);
  append(fs_instruction(BRW_OPCODE_MOV, reg, src))->saturate = 1;
  result = reg;
  return true;
}

unsigned fs_visitor::visit_operands(ir_expression *ir, fs_operand *operands) {
  // The vector constructor is given four operand positions whatever its own count says. Callers
  // therefore pass an array of four.
  const unsigned count = ir->operation == ir_quadop_vector ? 4 : ir->get_num_operands();
  for (unsigned i = 0; i < count; i++) {
    // Clearing the result first makes a failed operand show up. Otherwise an operand that produced
    // nothing would silently inherit the value of the one before it.
    result = reg_undef;
    if (ir->operands[i] != nullptr)
      ir->operands[i]->accept(this);
    if (result.is_undefined()) {
      failed = true;
      if (INTEL_DEBUG & DEBUG_WM) {
        std::fputs("Failed to get tree for expression operand:\n", stderr);
        if (ir->operands[i] != nullptr)
          print_ir_node(ir->operands[i]);
        std::fputs("\n", stderr);
      }
    }
    operands[i] = result;
  }
  return count;
}

void fs_visitor::emit_bool_result(const fs_operand &dst, const fs_operand &op0, const fs_operand &op1,
                                  uint32_t modifier) {
  // Generation 4 compares in the type of the destination.
  fs_operand t = dst;
  if (gen() == 4)
    t.type = op0.type;
  append(fs_instruction(BRW_OPCODE_CMP, t, op0, op1))->conditional_mod = modifier;
  // Only the low bit of the comparison's answer is kept, which brings it to the 0 or 1 form used
  // for booleans.
  append(fs_instruction(BRW_OPCODE_AND, dst, dst, fs_operand(1)));
}

void fs_visitor::visit(ir_expression *ir) {
  if (try_saturate(ir))
    return;
  fs_operand op[4];
  visit_operands(ir, op);
  const fs_operand res(this, ir->type);
  // Most cases write the new register, so it is the default answer. Cases that can answer with a
  // modifier on an existing operand, such as negation, replace it and leave the register unused.
  result = res;

  const int operation = ir->operation;
  if (uint32_t opcode = plain_unary_opcode(operation)) {
    append(fs_instruction(opcode, res, op[0]));
    return;
  }
  if (uint32_t opcode = plain_binary_opcode(operation)) {
    append(fs_instruction(opcode, res, op[0], op[1]));
    return;
  }
  if (uint32_t opcode = math_opcode(operation)) {
    append_math(opcode, res, op[0]);
    return;
  }
  if (const int modifier = comparison_modifier(operation); modifier >= 0) {
    emit_bool_result(res, op[0], op[1], uint32_t(modifier));
    return;
  }
  switch (operation) {
  case ir_unop_logic_not: append(fs_instruction(BRW_OPCODE_XOR, res, op[0], fs_operand(1))); break;
  case ir_unop_neg:
    // Negation and absolute value cost no instruction: they become source modifiers on whatever
    // reads the result. The absolute value applies before the negation, so abs must clear the
    // negate bit, or abs(-x) would read as -|x|. Negating an absolute value correctly gives -|x|.
    result = op[0];
    result.negate = !result.negate;
    break;
  case ir_unop_abs:
    result = op[0];
    result.abs = 1;
    result.negate = 0;
    break;
  case ir_unop_sign:
    // Starts from 0 and overwrites it with 1 or -1 under the flag. Each predicated MOV must
    // directly follow its own CMP because both comparisons use the same flag. For -3 the first
    // test fails, the second holds and the result is -1; for 0 neither holds.
    append(fs_instruction(BRW_OPCODE_MOV, res, fs_operand(0.0f)));
    append(fs_instruction(BRW_OPCODE_CMP, reg_null_f, op[0], fs_operand(0.0f)))->conditional_mod = BRW_CONDITIONAL_G;
    append(fs_instruction(BRW_OPCODE_MOV, res, fs_operand(1.0f)))->predicated = 1;
    append(fs_instruction(BRW_OPCODE_CMP, reg_null_f, op[0], fs_operand(0.0f)))->conditional_mod = BRW_CONDITIONAL_L;
    append(fs_instruction(BRW_OPCODE_MOV, res, fs_operand(-1.0f)))->predicated = 1;
    break;
  case ir_binop_pow: append_math2(FS_OP_MATH_POW, res, op[0], op[1]); break;
  case ir_unop_f2b:
  case ir_unop_i2b: emit_bool_result(res, op[0], fs_operand(0.0f), BRW_CONDITIONAL_NZ); break;
  case ir_unop_ceil:
    // There is no round-up instruction in use here, so ceil(x) is computed as -floor(-x). For 1.2,
    // rounding -1.2 down gives -2, and the negate modifier makes it 2.
    append(fs_instruction(BRW_OPCODE_RNDD, res, op[0].negated()));
    result.negate = 1;
    break;
  case ir_binop_min:
  case ir_binop_max:
    // The CMP is wanted for its flag; the value it puts in the result register is overwritten by
    // the SEL, which takes the first operand where the flag is set. For min(3, 5), 3 < 5 holds and
    // 3 is taken.
    append(fs_instruction(BRW_OPCODE_CMP, res, op[0], op[1]))->conditional_mod =
        operation == ir_binop_min ? BRW_CONDITIONAL_L : BRW_CONDITIONAL_G;
    append(fs_instruction(BRW_OPCODE_SEL, res, op[0], op[1]))->predicated = 1;
    break;
  default:
    // Operations the link-time lowering removes (and the shifts and
    // conversions this backend has no instructions for): an unwritten
    // result would be garbage, so the WM compiler takes the program.
    failed = true;
    break;
  }
}

fs_operand fs_visitor::math_source(fs_operand src) {
  // The generation 6 MATH instruction takes no source modifiers and no
  // scalar push constants.
  if (gen() >= 6 && (src.file == FS_FILE_UNIFORM || src.negate || src.abs)) {
    const fs_operand copy = new_grf(1, BRW_REGISTER_TYPE_F);
    append(fs_instruction(BRW_OPCODE_MOV, copy, src));
    return copy;
  }
  return src;
}

fs_instruction *fs_visitor::append_math(uint32_t opcode, fs_operand dst, fs_operand src) {
  // Accepts just the one-source math opcodes; the power function lies inside the numeric range and
  // has to be excluded by name. A null return means nothing was emitted.
  if (opcode < FS_OP_MATH_INV || opcode > FS_OP_MATH_COS || opcode == FS_OP_MATH_POW)
    return nullptr;
  fs_instruction *inst = append(fs_instruction(opcode, dst, math_source(src)));
  // Before generation 6 math is a message to a shared unit, so the instruction needs a message
  // register and a length: one register, starting at 2.
  if (gen() < 6) {
    inst->base_mrf = 2;
    inst->mlen = 1;
  }
  return inst;
}

fs_instruction *fs_visitor::append_math2(uint32_t opcode, fs_operand dst, fs_operand src0, fs_operand src1) {
  if (opcode != FS_OP_MATH_POW)
    return nullptr;
  if (gen() >= 6) {
    const fs_operand a = math_source(src0);
    const fs_operand b = math_source(src1);
    return append(fs_instruction(opcode, dst, a, b));
  }
  // The second source travels in message register 3, while the first stays the instruction's own
  // source and belongs in register 2. The length of 2 covers both, so this MOV must come before
  // the math instruction.
  append(fs_instruction(BRW_OPCODE_MOV, message_reg(3), src1));
  fs_instruction *inst = append(fs_instruction(opcode, dst, src0, reg_null_f));
  inst->base_mrf = 2;
  inst->mlen = 2;
  return inst;
}

// ---- assignments ----

void fs_visitor::emit_copy_by_type(fs_operand *dst, fs_operand *src, const glsl_type *type, bool predicated) {
  switch (type->base_type) {
  case GLSL_TYPE_UINT:
  case GLSL_TYPE_INT:
  case GLSL_TYPE_FLOAT:
  case GLSL_TYPE_BOOL:
    // The types are set at each leaf because the members of a record can differ. Giving both sides
    // the same type makes each MOV a plain copy.
    dst->type = src->type = brw_fs_register_type_of(type);
    for (unsigned i = 0; i < type->components(); i++) {
      append(fs_instruction(BRW_OPCODE_MOV, *dst, *src))->predicated = predicated;
      dst->reg_offset++;
      src->reg_offset++;
    }
    break;
  case GLSL_TYPE_RECORD:
    for (unsigned i = 0; i < type->length; i++)
      emit_copy_by_type(dst, src, type->fields.members[i].type, predicated);
    break;
  case GLSL_TYPE_ARRAY_OF:
    for (unsigned i = 0; i < type->length; i++)
      emit_copy_by_type(dst, src, type->fields.array_element, predicated);
    break;
  default: break;
  }
}

void fs_visitor::visit(ir_assignment *ir) {
  ir->lhs->accept(this);
  // Each visit overwrites the shared result, so the left operand is copied out before the right
  // side is visited.
  fs_operand l = result;
  ir->rhs->accept(this);
  fs_operand r = result;
  if (l.is_undefined() || r.is_undefined()) {
    failed = true;
    return;
  }
  const bool predicated = ir->condition != nullptr;
  // The condition comes after both sides and right before the copies. Evaluating a side can emit
  // comparisons of its own, as min and sign do, and these would overwrite the flag that the
  // predicated MOVs read.
  if (predicated)
    emit_condition_flag(ir->condition);

  const glsl_type *type = ir->lhs->type;
  if (is_scalar_or_vector(type)) {
    // The right side holds only the written channels.
    for (unsigned i = 0; i < type->vector_elements; i++) {
      // The left operand steps over every channel, but the right one only over written channels.
      // With a mask of 5 (x and z), right register 0 goes to left register 0 and right register 1
      // to left register 2.
      if (ir->write_mask & (1u << i)) {
        append(fs_instruction(BRW_OPCODE_MOV, l, r))->predicated = predicated;
        r.reg_offset++;
      }
      l.reg_offset++;
    }
  } else {
    emit_copy_by_type(&l, &r, type, predicated);
  }
}

// ---- functions ----

// A signature is code only where it is called, and calls are inlined and
// returns lowered before this backend runs: one left would lose what it
// does, so the WM compiler takes the program.
void fs_visitor::visit(ir_function_signature *) {}
void fs_visitor::visit(ir_call *) {
  failed = true;
  result = reg_undef;
}
void fs_visitor::visit(ir_return *) { failed = true; }

// Records each statement as the current IR before visiting it, so the instructions appended during
// the visit can be tied to their source statement. Nested lists come back through here.
void fs_visitor::visit_statements(exec_list *list) {
  for (ir_instruction *statement : list->items<ir_instruction>()) {
    base_ir = statement;
    statement->accept(this);
  }
}

void fs_visitor::visit(ir_function *ir) {
  // Other functions produce no code, since their bodies already stand inline at the calls.
  if (std::strcmp(ir->name, "main") != 0)
    return;
  exec_list no_parameters;
  ir_function_signature *signature = ir->best_signature(&no_parameters);
  if (signature == nullptr)
    return;
  // The lowering leaves no return but one that ends main, which does
  // nothing: the render-target writes follow the body anyway.
  for (ir_instruction *statement : signature->body.items<ir_instruction>()) {
    // Only a return that is the last statement is skipped. Any other one goes to the return visit,
    // which marks the program failed.
    if (statement->as_return() != nullptr && statement->get_next()->is_tail_sentinel())
      break;
    base_ir = statement;
    statement->accept(this);
  }
}

// ---- texturing ----

void fs_visitor::move_to_message(int mrf, ir_rvalue *value) {
  value->accept(this);
  append(fs_instruction(BRW_OPCODE_MOV, message_reg(mrf), result));
}

// Builds the generation 4 message, starting at register 1 with the coordinates from register 2 on.
// The layout depends on whether there is a shadow reference and a bias or LOD. The returned
// instruction is the sample itself, even when MOVs follow it, because the caller still has to set
// its sampler and shadow fields.
fs_instruction *fs_visitor::emit_sample_gen4(ir_texture *ir, fs_operand dst, fs_operand coordinate) {
  const int components = int(ir->coordinate->type->vector_elements);
  const uint32_t opcode = sample_opcode(ir->op);
  ir_rvalue *lod = ir->op == ir_tex ? nullptr : ir->lod;
  int mlen;
  if (ir->shadow_comparitor != nullptr) {
    for (int i = 0; i < components; i++)
      append(fs_instruction(BRW_OPCODE_MOV, message_reg(2 + i), coordinate.at_offset(i)));
    if (lod != nullptr)
      move_to_message(5, lod);
    else
      append(fs_instruction(BRW_OPCODE_MOV, message_reg(5), fs_operand(0.0f)));
    move_to_message(6, ir->shadow_comparitor);
    // The shadow form always has a bias or LOD position, filled with 0 if the lookup gives none,
    // so the reference stays in register 6. The length of 6 spans registers 1 to 6.
    mlen = 6;
  } else if (lod == nullptr) {
    for (int i = 0; i < components; i++)
      append(fs_instruction(BRW_OPCODE_MOV, message_reg(2 + i), coordinate.at_offset(i)));
    // The length is the same for one, two or three coordinates: registers 1 to 4.
    mlen = 4;
  } else {
    // Bias and LOD need the 16-wide message: its coordinates take every
    // second register and its result two registers a channel.
    for (int i = 0; i < components; i++)
      append(fs_instruction(BRW_OPCODE_MOV, message_reg(2 + 2 * i), coordinate.at_offset(i)));
    move_to_message(8, lod);
    // Four channels at two registers each make 8. The loop below keeps the first register of each
    // pair, so channel 2 comes from register 4 of the wide result and lands in register 2 of the
    // destination.
    const fs_operand wide = new_grf(8, BRW_REGISTER_TYPE_F);
    fs_instruction *inst = append(fs_instruction(opcode, wide));
    inst->base_mrf = 1;
    inst->mlen = 9;
    for (int k = 0; k < 4; k++)
      append(fs_instruction(BRW_OPCODE_MOV, dst.at_offset(k), wide.at_offset(2 * k)));
    return inst;
  }
  fs_instruction *inst = append(fs_instruction(opcode, dst));
  inst->base_mrf = 1;
  inst->mlen = mlen;
  return inst;
}

// Generation 5 and later use one layout for all lookups: a leading register, the coordinates from
// register 2, then the optional shadow reference and the bias or LOD, in that order.
fs_instruction *fs_visitor::emit_sample_gen5(ir_texture *ir, fs_operand dst, fs_operand coordinate) {
  const int components = int(ir->coordinate->type->vector_elements);
  for (int i = 0; i < components; i++)
    append(fs_instruction(BRW_OPCODE_MOV, message_reg(2 + i), coordinate.at_offset(i)));
  int mlen = 1 + components;
  ir_rvalue *extra[2] = {ir->shadow_comparitor, ir->op == ir_tex ? nullptr : ir->lod};
  for (ir_rvalue *value : extra) {
    if (value == nullptr)
      continue;
    // As the message starts at register 1, its length is also the number of its last register.
    // Optional values never go below register 6, leaving 2 to 5 for coordinates. With two
    // coordinates the length goes from 3 to 6 for the first value and to 7 for a second.
    mlen = (mlen > 5 ? mlen : 5) + 1;
    move_to_message(mlen, value);
  }
  fs_instruction *inst = append(fs_instruction(sample_opcode(ir->op), dst));
  inst->base_mrf = 1;
  inst->mlen = mlen;
  return inst;
}

void fs_visitor::visit(ir_texture *ir) {
  if (ir->op != ir_tex && ir->op != ir_txb && ir->op != ir_txl) {
    // Gradient lookups and texel fetches have no message here.
    failed = true;
    result = reg_undef;
    return;
  }
  ir->coordinate->accept(this);
  fs_operand coordinate = result;

  // The unit stays 0 when the sampler cannot be resolved. The visit then carries on with a usable
  // index, and the failed mark decides what becomes of the program.
  int unit = 0;
  if (shader_program != nullptr) {
    const int sampler = _vorn_sampler_unit_of_dereference(ir->sampler, shader_program, fp);
    if (sampler >= 0 && sampler < int(MAX_SAMPLERS))
      unit = fp->SamplerUnits[sampler];
    else
      failed = true;
  } else {
    failed = true;
  }
  unit &= 15;

  if (ir->sampler->type->sampler_dim == SAMPLER_SHAPE_RECT) {
    // Rectangle coordinates are in texels; the sampler takes [0, 1].
    const int32_t tokens[STATE_LENGTH] = {STATE_INTERNAL, STATE_TEXRECT_SCALE, unit, 0, 0};
    const int32_t index = _vorn_add_state_parameter(fp->Parameters, tokens);
    if (index < 0)
      failed = true;
    const int slot_x = add_push_slot(index, 0, BRW_FS_PARAM_FLOAT);
    const int slot_y = add_push_slot(index, 1, BRW_FS_PARAM_FLOAT);
    const fs_operand scaled(this, ir->coordinate->type);
    append(fs_instruction(BRW_OPCODE_MUL, scaled, coordinate, fs_operand(FS_FILE_UNIFORM, slot_x)));
    append(fs_instruction(BRW_OPCODE_MUL, scaled.at_offset(1), coordinate.at_offset(1),
                          fs_operand(FS_FILE_UNIFORM, slot_y)));
    coordinate = scaled;
  }
  // GL_CLAMP: the coordinate within 0..1 (a rectangle's once scaled), the
  // sampler's border blended in beyond.
  if (const unsigned clamped = brw_gl_clamped_coordinates(c->key, unsigned(unit))) {
    // Bit i of the mask stands for coordinate i. All coordinates are copied because the new
    // registers replace the old ones, but only the marked ones saturate: a mask of 2 clamps the
    // second and passes the others through.
    const fs_operand saturated(this, ir->coordinate->type);
    for (int i = 0; i < int(ir->coordinate->type->vector_elements); i++)
      append(fs_instruction(BRW_OPCODE_MOV, saturated.at_offset(i), coordinate.at_offset(i)))->saturate =
          uint8_t(clamped >> i & 1);
    coordinate = saturated;
  }

  const fs_operand dst(this, glsl_type::vec4_type);
  fs_instruction *inst = gen() >= 5 ? emit_sample_gen5(ir, dst, coordinate) : emit_sample_gen4(ir, dst, coordinate);
  // These fields are set here for both generations' messages, since neither message builder fills
  // them in.
  inst->sampler = unit;
  inst->shadow_compare = ir->shadow_comparitor != nullptr;
  result = dst;

  const unsigned swizzle = c->key.unit_swizzle[unit];
  if (swizzle == BRW_WM_IDENTITY_SWIZZLE)
    return;
  const fs_operand swizzled(this, glsl_type::vec4_type);
  for (int k = 0; k < 4; k++) {
    // Each result channel has a three-bit selector: 0 to 3 pick a sampled channel, 5 gives 1.0 and
    // the remaining values give 0.0. Selectors 0, 0, 0, 5 turn a sampled (r, g, b, a) into (r, r,
    // r, 1).
    const unsigned selector = (swizzle >> (3 * k)) & 7;
    const fs_operand src = selector < 4    ? dst.at_offset(int(selector))
                           : selector == 5 ? fs_operand(1.0f)
                                           : fs_operand(0.0f);
    append(fs_instruction(BRW_OPCODE_MOV, swizzled.at_offset(k), src));
  }
  result = swizzled;
}

// ---- conditions and flow control ----

void fs_visitor::emit_condition_flag(ir_rvalue *condition) {
  ir_expression *expr = condition->as_expression();
  if (expr == nullptr) {
    condition->accept(this);
    fs_instruction *inst = gen() >= 6 ? append(fs_instruction(BRW_OPCODE_AND, reg_null_d, result, fs_operand(1)))
                                      : append(fs_instruction(BRW_OPCODE_MOV, reg_null_d, result));
    inst->conditional_mod = BRW_CONDITIONAL_NZ;
    return;
  }
  fs_operand op[4];
  visit_operands(expr, op);
  fs_instruction *inst = nullptr;
  if (const int modifier = comparison_modifier(expr->operation); modifier >= 0) {
    inst = append(fs_instruction(BRW_OPCODE_CMP, reg_null_cmp, op[0], op[1]));
    inst->conditional_mod = uint32_t(modifier);
    return;
  }
  switch (expr->operation) {
  case ir_unop_logic_not:
    inst = append(fs_instruction(BRW_OPCODE_AND, reg_null_d, op[0], fs_operand(1)));
    // The zero condition does the inversion: the flag is set exactly where the operand's low bit
    // is 0.
    inst->conditional_mod = BRW_CONDITIONAL_Z;
    return;
  case ir_binop_logic_and:
  case ir_binop_logic_xor:
  case ir_binop_logic_or:
    inst = append(fs_instruction(plain_binary_opcode(expr->operation), reg_null_d, op[0], op[1]));
    break;
  case ir_unop_f2b:
    inst = gen() >= 6 ? append(fs_instruction(BRW_OPCODE_CMP, reg_null_d, op[0], fs_operand(0.0f)))
                      : append(fs_instruction(BRW_OPCODE_MOV, reg_null_f, op[0]));
    break;
  case ir_unop_i2b:
    inst = gen() >= 6 ? append(fs_instruction(BRW_OPCODE_CMP, reg_null_d, op[0], fs_operand(0)))
                      : append(fs_instruction(BRW_OPCODE_MOV, reg_null_d, op[0]));
    break;
  default: failed = true; return;
  }
  inst->conditional_mod = BRW_CONDITIONAL_NZ;
}

// From generation 6 the IF instruction compares two sources itself, so the condition is folded
// into it and the flag need not be set beforehand. The general form tests the first operand
// against 0 for not equal, and the cases below change only what differs.
void fs_visitor::emit_if_with_compare(ir_rvalue *condition) {
  ir_expression *expr = condition->as_expression();
  if (expr == nullptr) {
    condition->accept(this);
    append(fs_instruction(BRW_OPCODE_IF, reg_null_d, result, fs_operand(0)))->conditional_mod = BRW_CONDITIONAL_NZ;
    return;
  }
  fs_operand op[4];
  visit_operands(expr, op);
  fs_instruction inst(BRW_OPCODE_IF, reg_null_d, op[0], fs_operand(0));
  inst.conditional_mod = BRW_CONDITIONAL_NZ;
  if (const int modifier = comparison_modifier(expr->operation); modifier >= 0) {
    inst.src[1] = op[1];
    inst.conditional_mod = uint32_t(modifier);
  } else {
    switch (expr->operation) {
    case ir_unop_logic_not:
      inst.dst = reg_undef;
      inst.conditional_mod = BRW_CONDITIONAL_Z;
      break;
    // Exclusive or of two 0 or 1 values is the same as their being unequal, so the IF compares the
    // operands with each other.
    case ir_binop_logic_xor: inst.src[1] = op[1]; break;
    case ir_binop_logic_and:
    case ir_binop_logic_or: {
      // And and or have no equivalent single comparison, so they are computed into a temporary
      // that is then tested against 0.
      const fs_operand t(this, glsl_type::bool_type);
      append(fs_instruction(plain_binary_opcode(expr->operation), t, op[0], op[1]));
      inst.src[0] = t;
      break;
    }
    case ir_unop_f2b: inst.dst = reg_null_f; break;
    case ir_unop_i2b: break;
    default: failed = true; break;
    }
  }
  append(inst);
}

// Opens a block for both if statements and conditional discards. The caller must append the
// matching ENDIF.
void fs_visitor::open_if(ir_rvalue *condition) {
  if (gen() >= 6) {
    emit_if_with_compare(condition);
    return;
  }
  emit_condition_flag(condition);
  append(fs_instruction(BRW_OPCODE_IF))->predicated = 1;
}

void fs_visitor::visit(ir_if *ir) {
  // The condition's code is tied to the condition; the statement lists then set the current IR for
  // themselves.
  base_ir = ir->condition;
  open_if(ir->condition);
  visit_statements(&ir->then_list);
  if (!ir->else_list.is_empty()) {
    append(fs_instruction(BRW_OPCODE_ELSE));
    visit_statements(&ir->else_list);
  }
  append(fs_instruction(BRW_OPCODE_ENDIF));
}

void fs_visitor::visit(ir_loop *ir) {
  fs_operand counter;
  if (ir->counter != nullptr) {
    base_ir = ir->counter;
    // The counter may have no declaration elsewhere, so visiting it here makes sure it has storage
    // before the loop starts.
    ir->counter->accept(this);
    if (const fs_operand *storage = variable_storage(ir->counter))
      counter = *storage;
    else
      failed = true;
    if (ir->from != nullptr) {
      base_ir = ir->from;
      ir->from->accept(this);
      // The starting value is written before the DO so that it is set once and not on each
      // iteration.
      append(fs_instruction(BRW_OPCODE_MOV, counter, result));
    }
  }
  append(fs_instruction(BRW_OPCODE_DO));
  // Loop controls without a counter have nothing to count.
  if (ir->to != nullptr && ir->counter != nullptr) {
    // The limit is evaluated inside the loop, at the top of each iteration, and the loop is left
    // when the comparison holds. With a start of 0, a limit of 4, greater-or-equal and a step of
    // 1, the body runs for 0 to 3. A limit already met gives no iterations.
    base_ir = ir->to;
    ir->to->accept(this);
    const int modifier = comparison_modifier(ir->comparitor);
    if (modifier < 0)
      failed = true;
    append(fs_instruction(BRW_OPCODE_CMP, reg_null_cmp, counter, result))->conditional_mod =
        uint32_t(modifier < 0 ? 0 : modifier);
    append(fs_instruction(BRW_OPCODE_BREAK))->predicated = 1;
  }
  // The loop-control analysis leaves the counter's own increment in the
  // body, so the increment field adds nothing here: one step per iteration.
  visit_statements(&ir->body);
  append(fs_instruction(BRW_OPCODE_WHILE));
}

void fs_visitor::visit(ir_loop_jump *ir) {
  // The jump carries no predicate: a conditional break sits inside an IF, which has already
  // narrowed the enabled channels.
  append(fs_instruction(ir->mode == ir_loop_jump_break ? BRW_OPCODE_BREAK : BRW_OPCODE_CONTINUE));
}

void fs_visitor::visit(ir_discard *ir) {
  // A conditional discard kills only the channels where its condition
  // holds: the channels the IF leaves enabled.
  if (ir->condition != nullptr)
    open_if(ir->condition);
  // The kill takes two steps: the first produces a mask in a temporary and the second applies it.
  // Both must stay between the IF and the ENDIF, where the enabled channels are those to be
  // discarded.
  const fs_operand mask(this, glsl_type::uint_type);
  append(fs_instruction(FS_OP_KILL_MASK, mask, reg_null_d));
  append(fs_instruction(FS_OP_KILL_APPLY, reg_null_d, mask));
  if (ir->condition != nullptr)
    append(fs_instruction(BRW_OPCODE_ENDIF));
  // Set for conditional discards too, because whether one takes effect is known only when the
  // shader runs.
  kill_emitted = true;
}
