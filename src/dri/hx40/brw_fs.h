// The GLSL fragment backend: the linked, lowered fragment IR of a GLSL
// program translated into a list of backend instructions over virtual
// registers (brw_fs_visitor.cpp for values, texturing and flow control,
// brw_fs_payload.cpp for inputs, render-target writes and constants),
// optimised (brw_fs_opt*.cpp), given hardware registers
// (brw_fs_reg_allocate.cpp) and emitted as EU code at dispatch width 8
// (brw_fs_emit.cpp, brw_fs_compile.cpp).
//
// A value takes one register per scalar component: at dispatch width 8 one
// GRF holds one component for all eight pixels. A virtual register of n
// registers holds a value of n components; an operand names one of them by
// its register offset.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "dri/hx40/brw_eu.h"
#include "dri/hx40/brw_shader.h"
#include "dri/hx40/brw_wm.h"
#include "glsl/ir.h"
#include "glsl/ir_visitor.h"
#include "glsl/list.h"

struct gl_context;
struct gl_program;
struct gl_shader_program;
struct glsl_type;
struct hash_table;
struct intel_context_record;
struct regalloc_graph;
class fs_grf_slots;
class fs_visitor;

// The first four files are the EU register-file encodings.
enum fs_register_file : uint8_t {
  FS_FILE_ARCH = 0,       // the hardware number selects it; 0 is the null register
  FS_FILE_GENERAL = 1,    // a virtual register until allocation
  FS_FILE_MESSAGE = 2,    // hardware number = MRF
  FS_FILE_IMMEDIATE = 3,  // the value in imm
  FS_FILE_FIXED = 4,      // a complete hardware operand in fixed_hw_reg
  FS_FILE_UNIFORM = 5,    // push-constant slot hw_reg + reg_offset
  FS_FILE_NONE = 6,       // no operand
};

// An operand: a value record, copied freely.
// The passes walk long lists of instructions of four operands: the small
// fields share one word.
struct fs_operand {
  fs_register_file file = FS_FILE_NONE;
  uint8_t negate = 0;
  uint8_t abs = 0;
  int8_t broadcast_channel = -1;  // >= 0: a scalar region reading that channel
  int32_t reg = 0;                // virtual register; 0 is never handed out
  int32_t reg_offset = 0;         // register of a multi-register value
  int32_t hw_reg = -1;            // MRF, ARF, first uniform slot, or the GRF after allocation
  uint32_t type = BRW_REGISTER_TYPE_UD;
  brw_reg fixed_hw_reg;  // FS_FILE_FIXED only
  union {
    float f;
    int32_t i;
    uint32_t u;
  } imm{};

  fs_operand() = default;
  explicit fs_operand(float f);
  explicit fs_operand(int32_t i);
  explicit fs_operand(brw_reg fixed);
  fs_operand(fs_register_file file, int hw_reg);
  fs_operand(fs_register_file file, int hw_reg, uint32_t type);
  // A new virtual register of as many registers as the type has slots.
  fs_operand(fs_visitor *v, const glsl_type *type);

  static fs_operand immediate_ud(uint32_t u);

  bool same_as(const fs_operand &other) const;
  bool is_undefined() const { return file == FS_FILE_NONE; }

  // Derived copies.
  fs_operand retyped(uint32_t new_type) const;
  fs_operand at_offset(int registers) const;  // reg_offset advanced
  fs_operand negated() const;
  fs_operand channel(int c) const;  // broadcast channel c
};

// Backend opcodes beside the EU opcodes (below 128) the backend creates.
// clang-format off
#define BRW_FS_OPCODES(X)             \
  X(FS_OP_RT_WRITE, 256, "fb_write")   \
  X(FS_OP_MATH_INV, 257, "rcp")        \
  X(FS_OP_MATH_RSQ, 258, "rsq")        \
  X(FS_OP_MATH_SQRT, 259, "sqrt")      \
  X(FS_OP_MATH_EXP2, 260, "exp2")      \
  X(FS_OP_MATH_LOG2, 261, "log2")      \
  X(FS_OP_MATH_POW, 262, "pow")        \
  X(FS_OP_MATH_SIN, 263, "sin")        \
  X(FS_OP_MATH_COS, 264, "cos")        \
  X(FS_OP_DERIV_X, 265, "ddx")         \
  X(FS_OP_DERIV_Y, 266, "ddy")         \
  X(FS_OP_CONST_INTERP, 267, "cinterp") \
  X(FS_OP_LINEAR_INTERP, 268, "linterp") \
  X(FS_OP_SAMPLE, 269, "tex")          \
  X(FS_OP_SAMPLE_BIAS, 270, "txb")     \
  X(FS_OP_SAMPLE_LOD, 271, "txl")      \
  X(FS_OP_KILL_MASK, 272, "discard_not") \
  X(FS_OP_KILL_APPLY, 273, "discard_and") \
  X(FS_OP_SCRATCH_WRITE, 274, "scratch_write") \
  X(FS_OP_SCRATCH_READ, 275, "scratch_read") \
  X(FS_OP_PULL_CONST, 276, "pull_const")
// clang-format on

enum fs_opcode : uint32_t {
#define BRW_FS_OPCODE_ENUM(name, value, text) name = value,
  BRW_FS_OPCODES(BRW_FS_OPCODE_ENUM)
#undef BRW_FS_OPCODE_ENUM
};

// The name of a backend opcode, or the EU mnemonic; null when neither.
const char *brw_fs_opcode_name(uint32_t opcode);

// What an instruction holds besides its list link: copied by value.
struct fs_instruction_fields {
  uint32_t opcode = BRW_OPCODE_NOP;
  fs_operand dst;
  fs_operand src[3];
  uint8_t saturate = 0;
  uint8_t predicated = 0;        // under the flag register
  uint32_t conditional_mod = 0;  // BRW_CONDITIONAL_*
  int32_t mlen = 0;              // message registers a send reads
  int32_t base_mrf = 0;
  int32_t sampler = 0;  // texture unit
  int32_t target = 0;   // draw buffer of a render-target write
  uint8_t eot = 0;
  uint8_t header_present = 0;
  uint8_t shadow_compare = 0;
  int32_t offset = 0;            // scratch or constant-buffer byte offset
  ir_instruction *ir = nullptr;  // the statement being translated
  const char *annotation = nullptr;
};

// One backend instruction, a node of the visitor's instruction list.
struct fs_instruction : exec_node, fs_instruction_fields {
  fs_instruction() = default;
  explicit fs_instruction(uint32_t opcode);
  fs_instruction(uint32_t opcode, const fs_operand &dst);
  fs_instruction(uint32_t opcode, const fs_operand &dst, const fs_operand &src0);
  fs_instruction(uint32_t opcode, const fs_operand &dst, const fs_operand &src0, const fs_operand &src1);
  fs_instruction(uint32_t opcode, const fs_operand &dst, const fs_operand &src0, const fs_operand &src1,
                 const fs_operand &src2);
  // A copy is not linked anywhere.
  fs_instruction(const fs_instruction &other) : exec_node(), fs_instruction_fields(other) {}
  fs_instruction &operator=(const fs_instruction &other) {
    static_cast<fs_instruction_fields &>(*this) = other;
    return *this;
  }

  // Equal apart from the IR node and the annotation.
  bool same_as(const fs_instruction &other) const;
  // Message registers from base_mrf that the send overwrites by itself.
  int implied_message_writes() const;
  bool is_math() const { return opcode >= FS_OP_MATH_INV && opcode <= FS_OP_MATH_COS; }
  bool is_sample() const { return opcode >= FS_OP_SAMPLE && opcode <= FS_OP_SAMPLE_LOD; }
};

// Records carved from blocks, each block twice the last up to a cap, all
// freed with the store: the passes walk a long program's instructions many
// times, and in a few contiguous runs that costs far less than over one
// allocation each. The records are never destroyed one by one.
template <typename T>
class fs_block_store {
 public:
  fs_block_store() = default;
  fs_block_store(const fs_block_store &) = delete;
  fs_block_store &operator=(const fs_block_store &) = delete;
  ~fs_block_store() {
    while (newest_ != nullptr) {
      block *older = newest_->older;
      std::free(newest_);
      newest_ = older;
    }
  }

  // A copy of value; null when memory runs out.
  T *make(const T &value) {
    if (left_ == 0) {
      const uint32_t size = size_ == 0 ? 16u : std::min(2 * size_, 256u);
      // Uninitialised: each record is written whole when it is made.
      auto *fresh = static_cast<block *>(std::malloc(kItemsAt + size_t(size) * sizeof(T)));
      if (fresh == nullptr)
        return nullptr;
      fresh->older = newest_;
      newest_ = fresh;
      next_ = reinterpret_cast<T *>(reinterpret_cast<unsigned char *>(fresh) + kItemsAt);
      left_ = size_ = size;
    }
    left_--;
    return ::new (next_++) T(value);
  }

 private:
  struct block {
    block *older;
  };
  static constexpr size_t kItemsAt = (sizeof(block) + alignof(T) - 1) / alignof(T) * alignof(T);
  block *newest_ = nullptr;
  T *next_ = nullptr;
  uint32_t left_ = 0, size_ = 0;
};

// The process-wide constant operands.
struct brw_fs_static_operands {
  fs_operand undef;   // FS_FILE_NONE
  fs_operand null_f;  // the null register, float
  fs_operand null_d;  // the null register, signed integer
};
brw_fs_static_operands brw_fs_init_static_operands();
inline const brw_fs_static_operands brw_fs_operands = brw_fs_init_static_operands();
inline const fs_operand &reg_undef = brw_fs_operands.undef;
inline const fs_operand &reg_null_f = brw_fs_operands.null_f;
inline const fs_operand &reg_null_d = brw_fs_operands.null_d;

// Registers (at dispatch width 8) a value of the type takes.
unsigned brw_fs_type_slots(const glsl_type *type);
// The EU register type of a value of the type.
uint32_t brw_fs_register_type_of(const glsl_type *type);

// Printed forms, for listings and tests: "mov vgrf3+1:F, 0.5F",
// "(+f0) sel.l vgrf2:F, u0:F, vgrf1+2:F", "fb_write m0 mlen 4 rt 0 eot".
std::string brw_fs_operand_text(const fs_operand &op);
std::string brw_fs_instruction_text(const fs_instruction &inst);

// The hardware operand of an allocated operand (code generation).
brw_reg brw_reg_of_fs_operand(const fs_operand &op);

// How a push constant is uploaded (brw_wm_program_data push_param_kinds).
enum : uint32_t {
  BRW_FS_PARAM_FLOAT = 0,
  BRW_FS_PARAM_INT = 1,   // converted to a signed integer
  BRW_FS_PARAM_UINT = 2,  // converted to an unsigned integer
  BRW_FS_PARAM_BOOL = 3,  // 1 when non-zero, else 0
};

constexpr unsigned BRW_FS_MAX_PUSH_SLOTS = 4096;  // slots during translation
constexpr unsigned BRW_FS_MAX_CURBE_SLOTS = 128;  // slots that stay push constants
constexpr unsigned BRW_FS_PULL_CONST_MRF = 14;
constexpr unsigned BRW_FS_SCRATCH_MRF = 14;

// The translator and compiler of one fragment shader: lives on the stack
// of brw_fs_compile for one compile.
class fs_visitor : public ir_visitor {
 public:
  fs_visitor(brw_wm_compile_state *c, brw_glsl_shader_record *shader);
  ~fs_visitor() override;
  fs_visitor(const fs_visitor &) = delete;
  fs_visitor &operator=(const fs_visitor &) = delete;

  // ---- IR visits (brw_fs_visitor.cpp) ----
  void visit(ir_variable *ir) override;
  void visit(ir_function_signature *ir) override;
  void visit(ir_function *ir) override;
  void visit(ir_expression *ir) override;
  void visit(ir_texture *ir) override;
  void visit(ir_swizzle *ir) override;
  void visit(ir_dereference_variable *ir) override;
  void visit(ir_dereference_array *ir) override;
  void visit(ir_dereference_record *ir) override;
  void visit(ir_assignment *ir) override;
  void visit(ir_constant *ir) override;
  void visit(ir_call *ir) override;
  void visit(ir_return *ir) override;
  void visit(ir_discard *ir) override;
  void visit(ir_if *ir) override;
  void visit(ir_loop *ir) override;
  void visit(ir_loop_jump *ir) override;

  // ---- records (brw_fs.cpp) ----
  fs_instruction *append(fs_instruction inst);
  int new_virtual_grf(int size);
  // Stores a copy of inst (with its own IR node and annotation) in front
  // of at.
  fs_instruction *insert_before(fs_instruction *at, fs_instruction inst);
  // A copy of inst, linked nowhere, living as long as the visitor; null
  // when memory runs out.
  fs_instruction *new_instruction(const fs_instruction &inst) { return instruction_store.make(inst); }
  // The instruction list as text, one instruction a line.
  std::string dump_instructions() const;

  // ---- values (brw_fs_visitor.cpp) ----
  int add_uniform_slots(int param_index, const glsl_type *type);
  void add_builtin_uniform_slots(ir_variable *ir);
  fs_instruction *append_math(uint32_t opcode, fs_operand dst, fs_operand src);
  fs_instruction *append_math2(uint32_t opcode, fs_operand dst, fs_operand src0, fs_operand src1);
  void emit_copy_by_type(fs_operand *dst, fs_operand *src, const glsl_type *type, bool predicated);
  bool try_saturate(ir_expression *ir);
  // Adds one push-constant slot (kind BRW_FS_PARAM_*); its number, -1 when
  // the table is full.
  int add_push_slot(int param_index, int component, uint32_t kind);
  // A copy of the operand under the memory context (null on failure).
  fs_operand *keep_operand(const fs_operand &op);
  // A new virtual register of size registers and that type.
  fs_operand new_grf(int size, uint32_t type);
  void copy_registers(fs_operand dst, const fs_operand &src, int count);
  // Visits the operands of the expression into operands[]; their count.
  unsigned visit_operands(ir_expression *ir, fs_operand *operands);
  // CMP into dst then AND with 1: a boolean 0 or 1.
  void emit_bool_result(const fs_operand &dst, const fs_operand &op0, const fs_operand &op1, uint32_t modifier);
  fs_operand math_source(fs_operand src);
  void visit_statements(exec_list *list);

  // ---- texturing and flow control (brw_fs_visitor.cpp) ----
  fs_instruction *emit_sample_gen4(ir_texture *ir, fs_operand dst, fs_operand coordinate);
  fs_instruction *emit_sample_gen5(ir_texture *ir, fs_operand dst, fs_operand coordinate);
  void emit_condition_flag(ir_rvalue *condition);
  void move_to_message(int mrf, ir_rvalue *value);
  // The generation 6 IF carrying its own comparison.
  void emit_if_with_compare(ir_rvalue *condition);
  // IF on the condition, by generation.
  void open_if(ir_rvalue *condition);

  // ---- inputs, outputs and constants (brw_fs_payload.cpp) ----
  void layout_input_slots();
  void setup_interpolation_gen4();
  void setup_interpolation_gen6();
  fs_operand *interp_input(ir_variable *ir);
  fs_operand *setup_frag_coord(ir_variable *ir);
  fs_operand *setup_front_facing(ir_variable *ir);
  brw_reg interp_setup_reg(int location, int channel);
  void emit_render_target_writes();
  void emit_alpha_test(const fs_operand &alpha);
  void bind_push_parameters();
  void move_uniforms_to_pull();
  void place_curbe_constants();
  void relocate_interpolation_sources();

  // ---- optimisation and live intervals (brw_fs_opt*.cpp) ----
  void split_multi_register_grfs();
  void compute_live_intervals();
  bool drop_duplicate_message_moves();
  // slots: a numbering of the register offsets the list names, made before
  // passes that can only have dropped some; null makes one.
  bool fold_immediate_moves(const fs_grf_slots *slots = nullptr);
  bool merge_grf_copies(const fs_grf_slots *slots = nullptr);
  bool retarget_to_message_reg();
  bool drop_unread_results();
  void sink_interpolation();
  bool ranges_overlap(int a, int b) const;

  // ---- register allocation (brw_fs_reg_allocate.cpp) ----
  bool allocate_registers();
  bool add_interference_edges(regalloc_graph *graph);
  bool live_registers_exceed(int count) const { return live_grf_peak() > count; }
  int live_grf_peak() const;  // the most GRFs live at one instruction
  // The registers to spill after a failed colouring, best first: enough to
  // free `grfs` GRFs, at least one; none when nothing qualifies.
  std::vector<int> choose_spill_registers(regalloc_graph *graph, int grfs);
  void spill_register(int reg);
  void insert_scratch_reads(fs_instruction *before, fs_operand operand, int scratch_offset);

  // ---- code generation (brw_fs_emit.cpp) ----
  void generate_native_code();
  void gen_rt_write(fs_instruction *inst);
  void gen_math(fs_instruction *inst, brw_reg dst, brw_reg src0, brw_reg src1);
  void gen_int_mul(fs_instruction *inst, brw_reg dst, brw_reg src0, brw_reg src1);
  void gen_deriv_x(fs_instruction *inst, brw_reg dst, brw_reg src);
  void gen_deriv_y(fs_instruction *inst, brw_reg dst, brw_reg src);
  void gen_linear_interp(fs_instruction *inst, brw_reg dst, const brw_reg *src);
  void gen_sample(fs_instruction *inst, brw_reg dst);
  void gen_kill_mask(fs_instruction *inst, brw_reg dst);
  void gen_kill_apply(fs_instruction *inst, brw_reg mask);
  void gen_scratch_write(fs_instruction *inst, brw_reg src);
  void gen_scratch_read(fs_instruction *inst, brw_reg dst);
  void gen_pull_const(fs_instruction *inst, brw_reg dst);

  // ---- fields ----
  brw_context_record *brw;
  const gl_program *fp;  // its parameter list gives the push constants' values
  intel_context_record *intel;
  gl_context *ctx;
  brw_wm_compile_state *c;
  brw_eu_program *p;
  brw_glsl_shader_record *shader;
  void *mem_ctx;  // the visitor's arrays; instructions and storage are in the stores
  exec_list instructions;
  fs_block_store<fs_instruction> instruction_store;
  fs_block_store<fs_operand> operand_store;        // variables' storage
  int32_t param_index[BRW_FS_MAX_PUSH_SLOTS];      // slot -> parameter-list entry
  int32_t param_component[BRW_FS_MAX_PUSH_SLOTS];  // slot -> component of it
  int32_t *virtual_grf_sizes;
  int32_t virtual_grf_next;
  int32_t virtual_grf_array_size;
  int32_t *virtual_grf_def;  // live intervals: first definition
  int32_t *virtual_grf_use;  // and last use
  hash_table *variable_ht;   // ir_variable -> fs_operand of its storage
  ir_variable *frag_color;
  ir_variable *frag_data;
  ir_variable *frag_depth;
  int32_t first_non_payload_grf;
  int32_t urb_setup[FRAG_ATTRIB_MAX];  // input slot of a fragment attribute, -1 if not read
  bool kill_emitted;
  const char *current_annotation;
  ir_instruction *base_ir;
  bool failed;
  fs_operand result;  // the value of the last visited rvalue
  fs_operand pixel_x;
  fs_operand pixel_y;
  fs_operand wpos_w;   // position W
  fs_operand pixel_w;  // perspective: 1 / W
  fs_operand delta_x;
  fs_operand delta_y;
  fs_operand reg_null_cmp;
  int32_t grf_used;  // highest GRF in use plus one, after allocation

  // The GLSL program being compiled, from the context (samplers, name).
  gl_shader_program *shader_program;

  // Where append leaves an instruction it could not store (the compile has
  // failed by then), so callers can still adjust what they get.
  fs_instruction lost_instruction;

  int gen() const { return int(brw->intel.gen); }
  // The storage of a variable already visited, or null.
  fs_operand *variable_storage(ir_variable *var);
};

// The compile entry (brw_fs_compile.cpp): declared in brw_wm.h,
//   bool brw_fs_compile(brw_context_record *brw, brw_wm_compile_state *c);
