// Linked GLSL IR to program instructions. Booleans are the floats 0.0 and
// 1.0 throughout, so logic operations are arithmetic and comparisons.
#include "program/ir_to_vorn.h"

#include <bit>
#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <queue>
#include <unordered_map>
#include <vector>

#include "glsl/glsl_driver.h"
#include "glsl/glsl_types.h"
#include "glsl/ir_expression_flattening.h"
#include "glsl/ir.h"
#include "glsl/ir_hierarchical_visitor.h"
#include "glsl/ir_optimization.h"
#include "glsl/ir_print_visitor.h"
#include "glsl/ir_set_program_inouts.h"
#include "glsl/ir_validate.h"
#include "glsl/ir_visitor.h"
#include "glsl/list.h"
#include "util/ralloc.h"
#include "main/mtypes.h"
#include "main/shaderobj.h"
#include "main/uniforms.h"
#include "program/prog_execute.h"
#include "program/prog_instruction.h"
#include "program/prog_optimize.h"
#include "program/prog_parameter.h"
#include "program/prog_print.h"
#include "program/prog_uniform.h"
#include "program/program.h"

namespace {

constexpr uint32_t SWIZZLE_XYZW = SWIZZLE_NOOP;
// Bounds register_fits for converted operands and uniforms_fit for the uniform table. A
// one-register uniform at position 2047 still fits; at 2048 the link fails.
constexpr int MAX_REGISTER_INDEX = 2047;  // 11-bit register indices

// An operand as the visitor passes it around, by value. The negate field is a four-bit mask, one
// bit per component, and the code flips all four together with ~negate & 0xF, so negating twice
// restores the operand. The swizzle is applied to the register before the negation.
struct ir_to_vorn_src_reg {
  ir_to_vorn_src_reg() = default;
  ir_to_vorn_src_reg(int file, int index, const glsl_type *type);

  int file = PROGRAM_UNDEFINED;
  int index = 0;
  uint32_t swizzle = SWIZZLE_XYZW;
  uint32_t negate = 0;
  // Null for a direct access. Otherwise it points to the operand whose value is added to index at
  // run time, and ir_to_vorn_emit_op3 loads that operand into the address register. Copies of the
  // struct share the pointer; the target comes from the visitor's mem_ctx and lives as long as the
  // visitor.
  ir_to_vorn_src_reg *reladdr = nullptr;
};

struct ir_to_vorn_dst_reg {
  int file = PROGRAM_UNDEFINED;
  int index = 0;
  uint32_t writemask = WRITEMASK_XYZW;
  // COND_TR makes the write unconditional, and renumber_temporaries counts a write as defining a
  // register only in that case. With condition codes in use, an IF keeps its own test in this
  // field although it writes no register.
  uint32_t cond_mask = COND_TR;
  ir_to_vorn_src_reg *reladdr = nullptr;
};

// Repeats the last component through the unused channels: size 2 gives XYYY and size 1 gives XXXX.
// A scalar can therefore feed any write mask, and a short vector never selects a component it does
// not have.
uint32_t swizzle_for_size(unsigned n) {
  static const uint32_t sizes[4] = {
      MAKE_SWIZZLE4(SWIZZLE_X, SWIZZLE_X, SWIZZLE_X, SWIZZLE_X),
      MAKE_SWIZZLE4(SWIZZLE_X, SWIZZLE_Y, SWIZZLE_Y, SWIZZLE_Y),
      MAKE_SWIZZLE4(SWIZZLE_X, SWIZZLE_Y, SWIZZLE_Z, SWIZZLE_Z),
      MAKE_SWIZZLE4(SWIZZLE_X, SWIZZLE_Y, SWIZZLE_Z, SWIZZLE_W),
  };
  assert(n >= 1 && n <= 4);
  return sizes[n - 1];
}

// A null type, an array, a record or a sampler keeps the identity swizzle from the default member
// initializer. A matrix takes the swizzle of its column height, because one register holds one
// column.
ir_to_vorn_src_reg::ir_to_vorn_src_reg(int f, int i, const glsl_type *type) : file(f), index(i) {
  if (type && (type->is_scalar() || type->is_vector() || type->is_matrix()))
    swizzle = swizzle_for_size(type->vector_elements);
}

// Swizzle and negation have no meaning on a destination and are dropped. The write mask starts as
// all four channels, so a caller that must preserve some of them narrows it afterwards.
ir_to_vorn_dst_reg dst_from_src(const ir_to_vorn_src_reg &reg) {
  ir_to_vorn_dst_reg d;
  d.file = reg.file;
  d.index = reg.index;
  d.reladdr = reg.reladdr;
  return d;
}

const ir_to_vorn_src_reg undef_src;
const ir_to_vorn_dst_reg undef_dst;

ir_to_vorn_dst_reg address_dst() {
  ir_to_vorn_dst_reg d;
  d.file = PROGRAM_ADDR;
  d.writemask = WRITEMASK_X;
  return d;
}

// Ties a variable to its first register. Arrays, matrices and records occupy type_size consecutive
// registers from index on, which is what lets dereferences work by adding offsets.
struct ir_to_vorn_storage : exec_node {
  ir_variable *var;
  int file;
  int index;
};

// One per called signature. bgn_inst stays null until emit_subroutines has written the body, and
// serves there as the mark of finished work. inst is filled by convert_instructions, and
// resolve_branches then reads it to aim the calls.
struct function_entry : exec_node {
  ir_function_signature *sig;
  int sig_id;
  struct ir_to_vorn_instruction *bgn_inst;
  int inst;  // position of BGNSUB in the final program
  ir_to_vorn_src_reg return_reg;
};

// An instruction while the program is still a linked list. Branch targets do not exist yet: a call
// names its function_entry, and IF, ELSE and the loop instructions are matched by nesting in
// resolve_branches once positions are known.
struct ir_to_vorn_instruction : exec_node {
  prog_opcode op;
  ir_to_vorn_dst_reg dst;
  ir_to_vorn_src_reg src[3];
  ir_instruction *ir;
  bool cond_update;
  bool saturate;
  int sampler;
  int tex_target;
  bool tex_shadow;
  function_entry *function;
};

constexpr uint32_t XYZW = SWIZZLE_XYZW;
constexpr uint32_t XXXX = SWIZZLE_XXXX, YYYY = SWIZZLE_YYYY, ZZZZ = SWIZZLE_ZZZZ, WWWW = SWIZZLE_WWWW;
// For three-component state packed with something else: the w of STATE_SPOT_DIRECTION carries
// spotCosCutoff, so spotDirection must not pick it up and repeats z instead.
constexpr uint32_t XYZZ = MAKE_SWIZZLE4(SWIZZLE_X, SWIZZLE_Y, SWIZZLE_Z, SWIZZLE_Z);

// Expands to two initializers, the element array and its count, so the trailing number has to be
// changed together with the rows. The face goes into the second token, 0 for the front material
// and 1 for the back one.
#define MATERIAL(face)                                                  \
  {{"emission", {STATE_MATERIAL, face, STATE_EMISSION, 0, 0}, XYZW},    \
   {"ambient", {STATE_MATERIAL, face, STATE_AMBIENT, 0, 0}, XYZW},      \
   {"diffuse", {STATE_MATERIAL, face, STATE_DIFFUSE, 0, 0}, XYZW},      \
   {"specular", {STATE_MATERIAL, face, STATE_SPECULAR, 0, 0}, XYZW},    \
   {"shininess", {STATE_MATERIAL, face, STATE_SHININESS, 0, 0}, XXXX}}, \
      5
// The 0 in the second token is a placeholder for the light number. visit(ir_variable *) overwrites
// it with the array element, which is why the face sits in the third token here and in the second
// in MATERIAL.
#define LIGHT_PRODUCT(face)                                            \
  {{"ambient", {STATE_LIGHTPROD, 0, face, STATE_AMBIENT, 0}, XYZW},    \
   {"diffuse", {STATE_LIGHTPROD, 0, face, STATE_DIFFUSE, 0}, XYZW},    \
   {"specular", {STATE_LIGHTPROD, 0, face, STATE_SPECULAR, 0}, XYZW}}, \
      3
#define PLANE(plane) {{"", {STATE_TEXGEN, 0, plane, 0, 0}, XYZW}}, 1
// One row of state per element: the third and fourth tokens carry the same row number, so each
// element requests a single register. The four elements in order make up the four columns the GLSL
// matrix occupies.
#define MATRIX(m, mod)             \
  {{"", {m, 0, 0, 0, mod}, XYZW},  \
   {"", {m, 0, 1, 1, mod}, XYZW},  \
   {"", {m, 0, 2, 2, mod}, XYZW},  \
   {"", {m, 0, 3, 3, mod}, XYZW}}, \
      4
// State matrices load row by row, GLSL matrices column by column: the plain
// matrix is the transposed state and the transposed one the plain state.
#define MATRICES(prefix, m)                                                            \
  {prefix, MATRIX(m, STATE_TRANSPOSE)}, {prefix "Inverse", MATRIX(m, STATE_INVTRANS)}, \
      {prefix "Transpose", MATRIX(m, 0)}, {                                            \
    prefix "InverseTranspose", MATRIX(m, STATE_INVERSE)                                \
  }

// Each row lists a uniform's registers in the order its GLSL type lays them out. If all swizzles
// of a row are XYZW, the shader reads the state registers directly; one packed element, such as
// the three scalars of gl_DepthRange sharing a vector, makes the whole uniform go through
// temporaries.
const builtin_uniform builtin_uniforms[] = {
    {"gl_DepthRange",
     {{"near", {STATE_DEPTH_RANGE, 0, 0, 0, 0}, XXXX},
      {"far", {STATE_DEPTH_RANGE, 0, 0, 0, 0}, YYYY},
      {"diff", {STATE_DEPTH_RANGE, 0, 0, 0, 0}, ZZZZ}},
     3},
    {"gl_ClipPlane", {{"", {STATE_CLIP_PLANE, 0, 0, 0, 0}, XYZW}}, 1},
    {"gl_Point",
     {{"size", {STATE_POINT_SIZE, 0, 0, 0, 0}, XXXX},
      {"sizeMin", {STATE_POINT_SIZE, 0, 0, 0, 0}, YYYY},
      {"sizeMax", {STATE_POINT_SIZE, 0, 0, 0, 0}, ZZZZ},
      {"fadeThresholdSize", {STATE_POINT_SIZE, 0, 0, 0, 0}, WWWW},
      {"distanceConstantAttenuation", {STATE_POINT_ATTENUATION, 0, 0, 0, 0}, XXXX},
      {"distanceLinearAttenuation", {STATE_POINT_ATTENUATION, 0, 0, 0, 0}, YYYY},
      {"distanceQuadraticAttenuation", {STATE_POINT_ATTENUATION, 0, 0, 0, 0}, ZZZZ}},
     7},
    {"gl_FrontMaterial", MATERIAL(0)},
    {"gl_BackMaterial", MATERIAL(1)},
    {"gl_LightSource",
     {{"ambient", {STATE_LIGHT, 0, STATE_AMBIENT, 0, 0}, XYZW},
      {"diffuse", {STATE_LIGHT, 0, STATE_DIFFUSE, 0, 0}, XYZW},
      {"specular", {STATE_LIGHT, 0, STATE_SPECULAR, 0, 0}, XYZW},
      {"position", {STATE_LIGHT, 0, STATE_POSITION, 0, 0}, XYZW},
      {"halfVector", {STATE_LIGHT, 0, STATE_HALF, 0, 0}, XYZW},
      {"spotDirection", {STATE_LIGHT, 0, STATE_SPOT_DIRECTION, 0, 0}, XYZZ},
      {"spotExponent", {STATE_LIGHT, 0, STATE_ATTENUATION, 0, 0}, WWWW},
      {"spotCutoff", {STATE_LIGHT, 0, STATE_SPOT_CUTOFF, 0, 0}, XXXX},
      {"spotCosCutoff", {STATE_LIGHT, 0, STATE_SPOT_DIRECTION, 0, 0}, WWWW},
      {"constantAttenuation", {STATE_LIGHT, 0, STATE_ATTENUATION, 0, 0}, XXXX},
      {"linearAttenuation", {STATE_LIGHT, 0, STATE_ATTENUATION, 0, 0}, YYYY},
      {"quadraticAttenuation", {STATE_LIGHT, 0, STATE_ATTENUATION, 0, 0}, ZZZZ}},
     12},
    {"gl_LightModel", {{"ambient", {STATE_LIGHTMODEL_AMBIENT, 0, 0, 0, 0}, XYZW}}, 1},
    {"gl_FrontLightModelProduct", {{"sceneColor", {STATE_LIGHTMODEL_SCENECOLOR, 0, 0, 0, 0}, XYZW}}, 1},
    {"gl_BackLightModelProduct", {{"sceneColor", {STATE_LIGHTMODEL_SCENECOLOR, 1, 0, 0, 0}, XYZW}}, 1},
    {"gl_FrontLightProduct", LIGHT_PRODUCT(0)},
    {"gl_BackLightProduct", LIGHT_PRODUCT(1)},
    {"gl_TextureEnvColor", {{"", {STATE_TEXENV, 0, 0, 0, 0}, XYZW}}, 1},
    {"gl_EyePlaneS", PLANE(STATE_EYE_S)},
    {"gl_EyePlaneT", PLANE(STATE_EYE_T)},
    {"gl_EyePlaneR", PLANE(STATE_EYE_R)},
    {"gl_EyePlaneQ", PLANE(STATE_EYE_Q)},
    {"gl_ObjectPlaneS", PLANE(STATE_OBJECT_S)},
    {"gl_ObjectPlaneT", PLANE(STATE_OBJECT_T)},
    {"gl_ObjectPlaneR", PLANE(STATE_OBJECT_R)},
    {"gl_ObjectPlaneQ", PLANE(STATE_OBJECT_Q)},
    {"gl_Fog",
     {{"color", {STATE_FOG_COLOR, 0, 0, 0, 0}, XYZW},
      {"density", {STATE_FOG_PARAMS, 0, 0, 0, 0}, XXXX},
      {"start", {STATE_FOG_PARAMS, 0, 0, 0, 0}, YYYY},
      {"end", {STATE_FOG_PARAMS, 0, 0, 0, 0}, ZZZZ},
      {"scale", {STATE_FOG_PARAMS, 0, 0, 0, 0}, WWWW}},
     5},
    MATRICES("gl_ModelViewMatrix", STATE_MATRIX_MODELVIEW),
    MATRICES("gl_ProjectionMatrix", STATE_MATRIX_PROJECTION),
    MATRICES("gl_ModelViewProjectionMatrix", STATE_MATRIX_MVP),
    MATRICES("gl_TextureMatrix", STATE_MATRIX_TEXTURE),
    {"gl_NormalMatrix",
     {{"", {STATE_MATRIX_MODELVIEW, 0, 0, 0, STATE_INVERSE}, XYZW},
      {"", {STATE_MATRIX_MODELVIEW, 0, 1, 1, STATE_INVERSE}, XYZW},
      {"", {STATE_MATRIX_MODELVIEW, 0, 2, 2, STATE_INVERSE}, XYZW}},
     3},
    {"gl_NormalScale", {{"", {STATE_NORMAL_SCALE, 0, 0, 0, 0}, XXXX}}, 1},
};
#undef MATERIAL
#undef LIGHT_PRODUCT
#undef PLANE
#undef MATRIX
#undef MATRICES
// MATRICES stands for four rows, so its four uses supply 16 of the 39. Adding or dropping a
// uniform means changing this number too.
static_assert(sizeof(builtin_uniforms) / sizeof(builtin_uniforms[0]) == 39, "39 built-in uniforms");

[[noreturn]] void fail_operand(ir_instruction *ir) {
  fprintf(stderr, "Failed to get tree for expression operand:\n");
  print_ir_node(ir);
  fprintf(stderr, "\n");
  exit(1);
}

// Walks the IR and appends instructions in execution order. Visiting a value leaves its operand in
// result, and the next visit overwrites it, so code that needs two operands copies result between
// visits. Variables get registers on first use, except built-in uniforms and function parameters,
// which get theirs at the declaration and at the first call.
class ir_to_vorn_visitor : public ir_visitor {
 public:
  // mem_ctx owns the instruction, storage and function nodes and the operands behind reladdr, and
  // the destructor frees them together. The converted program must therefore hold copies, and
  // copying the visitor is disabled because two owners would release the same context.
  ir_to_vorn_visitor() : mem_ctx(ralloc_new_context(nullptr)) {}
  ~ir_to_vorn_visitor() override { ralloc_release(mem_ctx); }
  ir_to_vorn_visitor(const ir_to_vorn_visitor &) = delete;
  ir_to_vorn_visitor &operator=(const ir_to_vorn_visitor &) = delete;

  function_entry *current_function = nullptr;
  gl_context *ctx = nullptr;
  gl_program *prog = nullptr;
  gl_shader_program *shader_program = nullptr;
  const glsl_stage_options *options = nullptr;
  // The next unused register, hence also one more than the highest in use. Numbering starts at 1,
  // and renumber_temporaries keeps to that.
  int next_temp = 1;
  ir_to_vorn_src_reg result;
  exec_list variable_storage;
  // The storage by variable, beside the list: lookups stay constant-time in
  // long shaders.
  std::unordered_map<const ir_variable *, ir_to_vorn_storage *> storage_by_variable;
  exec_list instructions;
  // Starts at 1. A CAL carries this id in BranchTarget until resolve_branches replaces it with the
  // position of the function's BGNSUB.
  int next_signature_id = 1;
  exec_list function_signatures;
  void *mem_ctx;

  void visit(ir_variable *) override;
  void visit(ir_function_signature *) override;
  void visit(ir_function *) override;
  void visit(ir_expression *) override;
  void visit(ir_texture *) override;
  void visit(ir_swizzle *) override;
  void visit(ir_dereference_variable *) override;
  void visit(ir_dereference_array *) override;
  void visit(ir_dereference_record *) override;
  void visit(ir_assignment *) override;
  void visit(ir_constant *) override;
  void visit(ir_call *) override;
  void visit(ir_return *) override;
  void visit(ir_discard *) override;
  void visit(ir_if *) override;
  void visit(ir_loop *) override;
  void visit(ir_loop_jump *) override;

  ir_to_vorn_src_reg get_temp(const glsl_type *type);
  ir_to_vorn_storage *find_variable_storage(ir_variable *var);
  ir_to_vorn_storage *add_storage(ir_variable *var, int file, int index);
  function_entry *get_function_signature(ir_function_signature *sig);

  ir_to_vorn_instruction *ir_to_vorn_emit_op3(ir_instruction *ir, prog_opcode op, ir_to_vorn_dst_reg dst,
                                              ir_to_vorn_src_reg src0, ir_to_vorn_src_reg src1,
                                              ir_to_vorn_src_reg src2);
  ir_to_vorn_instruction *emit_binary_op(ir_instruction *ir, prog_opcode op, ir_to_vorn_dst_reg dst,
                                         ir_to_vorn_src_reg src0, ir_to_vorn_src_reg src1) {
    return ir_to_vorn_emit_op3(ir, op, dst, src0, src1, undef_src);
  }
  ir_to_vorn_instruction *ir_to_vorn_emit_op1(ir_instruction *ir, prog_opcode op, ir_to_vorn_dst_reg dst,
                                              ir_to_vorn_src_reg src0) {
    // A zero mask would make an instruction without effect. The check catches a write mask
    // computed wrongly by a caller, since the default destination writes all four channels.
    assert(dst.writemask != 0);
    return ir_to_vorn_emit_op3(ir, op, dst, src0, undef_src, undef_src);
  }
  ir_to_vorn_instruction *emit_op0(ir_instruction *ir, prog_opcode op) {
    return ir_to_vorn_emit_op3(ir, op, undef_dst, undef_src, undef_src, undef_src);
  }
  void emit_per_component_op(ir_instruction *ir, prog_opcode op, ir_to_vorn_dst_reg dst, ir_to_vorn_src_reg src0,
                             ir_to_vorn_src_reg src1, bool two_sources);
  void emit_scs(ir_instruction *ir, prog_opcode op, ir_to_vorn_dst_reg dst, const ir_to_vorn_src_reg &src);
  void emit_dot_product(ir_instruction *ir, ir_to_vorn_dst_reg dst, ir_to_vorn_src_reg a, ir_to_vorn_src_reg b,
                        unsigned n);
  void emit_swz(ir_expression *ir);
  bool fuse_multiply_add(ir_expression *ir, int mul_operand);
  bool fuse_saturate(ir_expression *ir);
  ir_to_vorn_src_reg constant_float_source(float value);
  bool prepare_move_condition(ir_rvalue *condition);
  void copy_registers(ir_instruction *ir, ir_to_vorn_src_reg dst, ir_to_vorn_src_reg src, unsigned count);
  // Shaders this translator cannot express fail the link: the passes that
  // would have lowered them may be missing, and an application must never
  // end the process.
  void unsupported(const char *why) { fail_link(shader_program, "%s\n", why); }
  ir_to_vorn_instruction *last_instruction() {
    return instructions.is_empty() ? nullptr : static_cast<ir_to_vorn_instruction *>(instructions.get_tail());
  }
};

// Hands out consecutive registers and takes none back, so a mat4 moves next_temp on by four. The
// operand returned reads the value in its own width, for example XYZZ for a vec3, while
// dst_from_src of it writes the full register unless the mask is narrowed.
ir_to_vorn_src_reg ir_to_vorn_visitor::get_temp(const glsl_type *type) {
  ir_to_vorn_src_reg src;
  src.file = PROGRAM_TEMPORARY;
  src.index = next_temp;
  next_temp += type_size(type);
  if (type->is_array() || type->is_record())
    src.swizzle = SWIZZLE_XYZW;
  else
    src.swizzle = swizzle_for_size(type->vector_elements);
  return src;
}

// Returns null for a variable without registers yet; visit(ir_dereference_variable *) takes that
// as the request to allocate them.
ir_to_vorn_storage *ir_to_vorn_visitor::find_variable_storage(ir_variable *var) {
  auto found = storage_by_variable.find(var);
  return found != storage_by_variable.end() ? found->second : nullptr;
}

// The caller reserves the registers: for PROGRAM_TEMPORARY it passes next_temp and advances it by
// the variable's size itself. Nothing here checks for overlap.
ir_to_vorn_storage *ir_to_vorn_visitor::add_storage(ir_variable *var, int file, int index) {
  auto *entry = static_cast<ir_to_vorn_storage *>(ralloc_alloc_zeroed(mem_ctx, sizeof(ir_to_vorn_storage)));
  new (entry) ir_to_vorn_storage();
  entry->var = var;
  entry->file = file;
  entry->index = index;
  variable_storage.push_tail(entry);
  storage_by_variable.emplace(var, entry);  // the first storage of a variable is the one found
  return entry;
}

ir_to_vorn_instruction *ir_to_vorn_visitor::ir_to_vorn_emit_op3(ir_instruction *ir, prog_opcode op,
                                                                ir_to_vorn_dst_reg dst, ir_to_vorn_src_reg src0,
                                                                ir_to_vorn_src_reg src1, ir_to_vorn_src_reg src2) {
  ir_to_vorn_src_reg *srcs[3] = {&src0, &src1, &src2};
  // The destination counts as well. With a relative destination and one relative source, the count
  // starts at 2, so the source goes to a temporary and the address register is left for the
  // destination.
  int pending =
      (dst.reladdr != nullptr) + (src0.reladdr != nullptr) + (src1.reladdr != nullptr) + (src2.reladdr != nullptr);
  // One address register: every relatively addressed source but the last
  // one handled is read into a temporary first.
  for (int i = 2; i >= 0; i--) {
    ir_to_vorn_src_reg *src = srcs[i];
    if (!src->reladdr)
      continue;
    if (pending > 1) {
      // The copy loads the address register for itself.
      ir_to_vorn_src_reg temp = get_temp(glsl_type::vec4_type);
      // The recursive call sees one relative source, loads the address register and copies. The
      // MOV applies the swizzle and negation, so the temporary replaces the operand with a plain
      // one. For relative src2 and src0 the order is ARL, MOV for src2, then ARL for src0, then
      // the instruction itself.
      ir_to_vorn_emit_op1(ir, OPCODE_MOV, dst_from_src(temp), *src);
      *src = temp;
    } else {
      ir_to_vorn_emit_op1(ir, OPCODE_ARL, address_dst(), *src->reladdr);
    }
    pending--;
  }
  // This load comes last, directly before the instruction, because each copy of a source above has
  // overwritten the address register for its own use.
  if (dst.reladdr) {
    ir_to_vorn_emit_op1(ir, OPCODE_ARL, address_dst(), *dst.reladdr);
    pending--;
  }
  assert(pending == 0);

  // Appended only after the loads and copies it depends on, so list order is execution order.
  // Value initialization leaves the fields without a default, such as sampler and function, at
  // zero for callers to fill in.
  auto *inst = static_cast<ir_to_vorn_instruction *>(ralloc_alloc_zeroed(mem_ctx, sizeof(ir_to_vorn_instruction)));
  new (inst) ir_to_vorn_instruction();
  inst->op = op;
  inst->dst = dst;
  inst->src[0] = src0;
  inst->src[1] = src1;
  inst->src[2] = src2;
  inst->ir = ir;
  instructions.push_tail(inst);
  return inst;
}

void ir_to_vorn_visitor::emit_per_component_op(ir_instruction *ir, prog_opcode op, ir_to_vorn_dst_reg dst,
                                               ir_to_vorn_src_reg src0, ir_to_vorn_src_reg src1, bool two_sources) {
  // Splits a vector operation into instructions that each read one replicated component. Channels
  // that select the same component share an instruction: with mask xyzw and source swizzle XYXY,
  // one instruction writes x and z from X and a second writes y and w from Y. A scalar operand
  // costs one instruction whatever the mask.
  unsigned done = 0;
  for (unsigned i = 0; i < 4; i++) {
    const unsigned bit = 1u << i;
    if (!(dst.writemask & bit) || (done & bit))
      continue;
    const uint32_t sel0 = GET_SWZ(src0.swizzle, i);
    const uint32_t sel1 = GET_SWZ(src1.swizzle, i);
    unsigned group = bit;
    // Earlier channels need no look: had one of them matched this selector, its group would have
    // taken this channel and set its bit in done. With one source, the selectors of src1 are
    // ignored, since they belong to an undefined operand.
    for (unsigned j = i + 1; j < 4; j++)
      if ((dst.writemask & (1u << j)) && GET_SWZ(src0.swizzle, j) == sel0 &&
          (!two_sources || GET_SWZ(src1.swizzle, j) == sel1))
        group |= 1u << j;
    ir_to_vorn_dst_reg d = dst;
    d.writemask = group;
    ir_to_vorn_src_reg a = src0, b = src1;
    a.swizzle = SWIZZLE_REPLICATE(sel0);
    if (two_sources) {
      b.swizzle = SWIZZLE_REPLICATE(sel1);
      emit_binary_op(ir, op, d, a, b);
    } else {
      ir_to_vorn_emit_op1(ir, op, d, a);
    }
    done |= group;
  }
}

void ir_to_vorn_visitor::emit_scs(ir_instruction *ir, prog_opcode op, ir_to_vorn_dst_reg dst,
                                  const ir_to_vorn_src_reg &src) {
  // Vertex programs use the separate sine and cosine instructions. The rest of the method is for
  // SCS, which puts the cosine in x and the sine in y of its destination.
  if (prog->Target == GL_VERTEX_PROGRAM_ARB) {
    emit_per_component_op(ir, op, dst, src, undef_src, false);
    return;
  }
  assert(op == OPCODE_SIN || op == OPCODE_COS);
  const unsigned component = op == OPCODE_SIN ? 1 : 0;
  const unsigned scs_mask = 1u << component;
  ir_to_vorn_src_reg tmp;
  // A destination mask equal to the SCS channel can produce only the direct case below, so no
  // temporary is spent. A scalar cosine, mask x, is that case; a scalar sine, also mask x, is not,
  // because its value arrives in y.
  if (dst.writemask != scs_mask)
    tmp = get_temp(glsl_type::vec4_type);
  unsigned done = 0;
  for (unsigned i = 0; i < 4; i++) {
    const unsigned bit = 1u << i;
    if (!(dst.writemask & bit) || (done & bit))
      continue;
    const uint32_t sel = GET_SWZ(src.swizzle, i);
    unsigned group = bit;
    for (unsigned j = i + 1; j < 4; j++)
      if ((dst.writemask & (1u << j)) && GET_SWZ(src.swizzle, j) == sel)
        group |= 1u << j;
    ir_to_vorn_src_reg src0 = src;
    src0.swizzle = SWIZZLE_REPLICATE(sel);
    // The result can land directly only if the group is exactly the channel SCS writes. Otherwise
    // it goes through the temporary: a scalar sine becomes SCS into tmp.y and then a MOV of
    // tmp.yyyy into the destination's x.
    if (group == scs_mask) {
      ir_to_vorn_dst_reg d = dst;
      d.writemask = group;
      ir_to_vorn_emit_op1(ir, OPCODE_SCS, d, src0);
    } else {
      ir_to_vorn_dst_reg t = dst_from_src(tmp);
      t.writemask = scs_mask;
      ir_to_vorn_emit_op1(ir, OPCODE_SCS, t, src0);
      ir_to_vorn_src_reg from = tmp;
      from.swizzle = SWIZZLE_REPLICATE(component);
      ir_to_vorn_dst_reg d = dst;
      d.writemask = group;
      ir_to_vorn_emit_op1(ir, OPCODE_MOV, d, from);
    }
    done |= group;
  }
}

// The opcode table starts at two components, so n = 3 picks DP3 through index 1. The scalar result
// goes to each channel of the destination mask, and components of the operands past n do not take
// part.
void ir_to_vorn_visitor::emit_dot_product(ir_instruction *ir, ir_to_vorn_dst_reg dst, ir_to_vorn_src_reg a,
                                          ir_to_vorn_src_reg b, unsigned n) {
  static const prog_opcode dot[3] = {OPCODE_DP2, OPCODE_DP3, OPCODE_DP4};
  assert(n >= 2 && n <= 4);
  emit_binary_op(ir, dot[n - 2], dst, a, b);
}

ir_to_vorn_src_reg ir_to_vorn_visitor::constant_float_source(float value) {
  const float values[4] = {value, 0, 0, 0};
  uint32_t swizzle = SWIZZLE_XXXX;
  // The parameter list chooses both the register and the component that hold the value, so index
  // and swizzle belong together and the returned swizzle must replace the constructor's identity
  // one.
  const int index = _vorn_add_anonymous_constant(prog->Parameters, values, 1, &swizzle);
  ir_to_vorn_src_reg src(PROGRAM_CONST, index, nullptr);
  src.swizzle = swizzle;
  return src;
}

void ir_to_vorn_visitor::copy_registers(ir_instruction *ir, ir_to_vorn_src_reg dst, ir_to_vorn_src_reg src,
                                        unsigned count) {
  // Moves whole registers, taking both operands by value so that the callers' indices stay put. A
  // relative operand keeps its reladdr through the loop, and each MOV loads the address register
  // afresh. A count of 0 emits nothing.
  for (unsigned i = 0; i < count; i++) {
    ir_to_vorn_emit_op1(ir, OPCODE_MOV, dst_from_src(dst), src);
    dst.index++;
    src.index++;
  }
}

// ---- variables and storage ----

void ir_to_vorn_visitor::visit(ir_variable *ir) {
  if (prog->Target == GL_FRAGMENT_PROGRAM_ARB && strcmp(ir->name, "gl_FragCoord") == 0) {
    auto *fp = reinterpret_cast<fragment_program_record *>(prog);
    // The cast is valid because of the target test above: a fragment program is allocated as a
    // fragment_program_record with the gl_program at its start. The qualifiers on the gl_FragCoord
    // declaration are recorded here, before its first use is translated.
    fp->OriginUpperLeft = ir->origin_upper_left;
    fp->PixelCenterInteger = ir->pixel_center_integer;
  }
  // Other variables get no registers at their declaration. visit(ir_dereference_variable *)
  // allocates them at the first use, so an unused variable costs nothing.
  if (ir->mode != ir_var_uniform || strncmp(ir->name, "gl_", 3) != 0)
    return;

  const builtin_uniform *row = _vorn_find_builtin_uniform(ir->name);
  if (!row) {
    fail_link(shader_program, "Failed to find builtin uniform `%s'\n", ir->name);
    return;
  }
  const unsigned array_count = ir->type->is_array() ? ir->type->length : 1;
  bool all_xyzw = true;
  for (unsigned e = 0; e < row->count; e++)
    all_xyzw &= row->elements[e].swizzle == SWIZZLE_XYZW;

  ir_to_vorn_storage *storage;
  // State registers can stand in for the variable only if each element fills one as it is. The
  // index -1 means not known yet; the first parameter added below supplies it.
  if (all_xyzw) {
    storage = add_storage(ir, PROGRAM_STATE_VAR, -1);
  } else {
    storage = add_storage(ir, PROGRAM_TEMPORARY, next_temp);
    next_temp += type_size(ir->type);
  }
  ir_to_vorn_src_reg dst(PROGRAM_TEMPORARY, storage->index, nullptr);
  unsigned written = 0;
  for (unsigned a = 0; a < array_count; a++) {
    for (unsigned e = 0; e < row->count; e++) {
      const builtin_element &element = row->elements[e];
      int32_t tokens[STATE_LENGTH];
      // The table is constant and shared by all elements of an array, so the tokens are copied
      // before the array element goes into the second one.
      memcpy(tokens, element.tokens, sizeof(tokens));
      if (ir->type->is_array())
        tokens[1] = static_cast<int32_t>(a);
      const int index = _vorn_add_state_parameter(prog->Parameters, tokens);
      if (storage->file == PROGRAM_STATE_VAR) {
        // Dereferences add offsets to the first index, so the state registers must come out
        // consecutive. For gl_TextureMatrix with four rows per matrix, row 2 of matrix 1 has to
        // lie 1 * 4 + 2 = 6 after the first.
        if (storage->index == -1)
          storage->index = index;
        else
          assert(index == storage->index + static_cast<int>(a * row->count + e));
      } else {
        // Unpacks one element into a register of its own. The MOV writes all four channels, so a
        // scalar selected with YYYY is afterwards found in every channel of the temporary, as
        // other scalars are.
        ir_to_vorn_src_reg src(PROGRAM_STATE_VAR, index, nullptr);
        src.swizzle = element.swizzle;
        ir_to_vorn_emit_op1(ir, OPCODE_MOV, dst_from_src(dst), src);
        dst.index++;
        written++;
      }
    }
  }
  // Compares the registers filled from the table with those the type occupies. gl_DepthRange has
  // three float members, hence three registers and three moves; a mismatch would leave members
  // reading the wrong registers, so the link fails.
  if (storage->file == PROGRAM_TEMPORARY && written != type_size(ir->type))
    fail_link(shader_program, "failed to load builtin uniform `%s'  (%d/%d regs loaded)\n", ir->name,
              static_cast<int>(written), static_cast<int>(type_size(ir->type)));
}

void ir_to_vorn_visitor::visit(ir_dereference_variable *ir) {
  ir_variable *var = ir->variable;
  ir_to_vorn_storage *entry = find_variable_storage(var);
  // First use of the variable. The choice made here holds for the rest of the program, since later
  // dereferences find the stored entry and skip the switch.
  if (!entry) {
    switch (var->mode) {
    case ir_var_auto:
    case ir_var_temporary:
      entry = add_storage(var, PROGRAM_TEMPORARY, next_temp);
      next_temp += type_size(var->type);
      break;
    // The location is taken as the register index as it stands, with no allocation by the visitor.
    // The uniforms were entered into the parameter list before translation began.
    case ir_var_uniform: entry = add_storage(var, PROGRAM_UNIFORM, var->location); break;
    case ir_var_in:
    case ir_var_inout:
    case ir_var_out:
      if (var->location == -1) {
        /* gl_VertexID, or a user-defined fragment output: programs have no
         * slot for either. The link fails; translation goes on harmlessly. */
        fail_link(shader_program, "%s `%s' has no slot in the program\n", var->mode == ir_var_out ? "output" : "input",
                  var->name);
        entry = add_storage(var, PROGRAM_TEMPORARY, next_temp);
        next_temp += type_size(var->type);
        break;
      }
      if (var->mode == ir_var_out) {
        entry = add_storage(var, PROGRAM_OUTPUT, var->location);
        break;
      }
      entry = add_storage(var, PROGRAM_INPUT, var->location);
      // Locations from 16 on are the generic attributes, and the attribute list wants them counted
      // from zero: location 18 is recorded as 2. Being inside the first-use branch, the entry is
      // added once per variable.
      if (prog->Target == GL_VERTEX_PROGRAM_ARB && var->location >= 16)
        _vorn_add_input_attribute_parameter(prog->Attributes, var->name,
                                            static_cast<int32_t>(_vorn_sizeof_glsl_type(var->type->gl_type_enum)),
                                            var->type->gl_type_enum, var->location - 16);
      break;
    default: fprintf(stderr, "Failed to make storage for %s\n", var->name); exit(1);
    }
  }
  // Built with the variable's type, so a float is read as XXXX and a vec2 as XYYY. An array or
  // record gets the identity swizzle, which the dereference of its element replaces.
  result = ir_to_vorn_src_reg(entry->file, entry->index, var->type);
}

void ir_to_vorn_visitor::visit(ir_dereference_array *ir) {
  const glsl_type *element_type = ir->type;
  const unsigned element_size = type_size(element_type);
  ir->array->accept(this);
  // Saved because translating the index below goes through result as well.
  ir_to_vorn_src_reg src = result;
  if (ir->array->type->is_vector()) {
    // A component of a vector: a swizzle when the index is known.
    ir_constant *index = ir->array_index->evaluate_constant();
    if (index == nullptr) {
      unsupported("variable indexing of vector components is not lowered");
      return;
    }
    // Selects through the swizzle already on the operand: element 0 of a vector read as ZYXX is
    // its Z, giving ZZZZ. No instruction is needed.
    result.swizzle = SWIZZLE_REPLICATE(GET_SWZ(src.swizzle, ir->element_in_bounds(index)));
    return;
  }
  if (ir_constant *index = ir->array_index->evaluate_constant()) {
    // A constant index becomes a register offset at translation time. Element 2 of an array of
    // mat4, at four registers each, adds 8. Any reladdr from an outer index stays on the operand.
    src.index += static_cast<int>(element_size * ir->element_in_bounds(index));
  } else {
    ir->array_index->accept(this);
    ir_to_vorn_src_reg index_reg = result;
    // An index outside the array reads or writes one of its elements, never
    // what lies beside it: the hardware's indirect register and constant
    // accesses have no bounds of their own.
    const glsl_type *array_type = ir->array->type;
    // For a matrix the index picks a column, so the column count is the limit. The clamp works on
    // element numbers, before the scaling to registers: with four elements, index 7 becomes 3 and
    // -2 becomes 0.
    const int length =
        array_type->is_array() ? static_cast<int>(array_type->length) : static_cast<int>(array_type->matrix_cols);
    if (length > 0) {
      ir_to_vorn_src_reg clamped = get_temp(glsl_type::float_type);
      emit_binary_op(ir, OPCODE_MAX, dst_from_src(clamped), index_reg, constant_float_source(0.0f));
      emit_binary_op(ir, OPCODE_MIN, dst_from_src(clamped), clamped,
                     constant_float_source(static_cast<float>(length - 1)));
      index_reg = clamped;
    }
    // The address register counts registers, not elements. An array of mat4 needs the index times
    // four, while elements of one register skip the multiplication.
    if (element_size != 1) {
      ir_to_vorn_src_reg scaled = get_temp(ir->array_index->type);
      emit_binary_op(ir, OPCODE_MUL, dst_from_src(scaled), index_reg,
                     constant_float_source(static_cast<float>(element_size)));
      index_reg = scaled;
    }
    if (src.reladdr) {
      // An element of an element indexed by a variable too (m[i][j]): the
      // two offsets add up.
      ir_to_vorn_src_reg sum = get_temp(glsl_type::float_type);
      emit_binary_op(ir, OPCODE_ADD, dst_from_src(sum), *src.reladdr, index_reg);
      index_reg = sum;
    }
    // The offset operand is copied into mem_ctx because src is returned by value and the reference
    // to its offset has to outlive this call. A fresh copy also keeps operands that share the
    // previous reladdr unaffected.
    src.reladdr = static_cast<ir_to_vorn_src_reg *>(ralloc_alloc_zeroed(mem_ctx, sizeof(ir_to_vorn_src_reg)));
    *src.reladdr = index_reg;
  }
  // The swizzle so far described the array or matrix. The element needs one of its own width; an
  // element that is itself a matrix, array or record waits for a further dereference.
  if (element_type->is_scalar() || element_type->is_vector())
    src.swizzle = swizzle_for_size(element_type->vector_elements);
  else
    src.swizzle = SWIZZLE_XYZW;
  result = src;
}

void ir_to_vorn_visitor::visit(ir_dereference_record *ir) {
  const glsl_type *struct_type = ir->record->type;
  // The registers of the members before the field add up to its offset. In a record of a float, a
  // mat3 and a vec4, the vec4 starts 1 + 3 = 4 registers in. Only index and swizzle of the operand
  // change, so a record reached through a variable index keeps its reladdr.
  int offset = 0;
  ir->record->accept(this);
  for (unsigned i = 0; i < struct_type->length; i++) {
    if (strcmp(struct_type->fields.members[i].name, ir->field) == 0)
      break;
    offset += static_cast<int>(type_size(struct_type->fields.members[i].type));
  }
  result.index += offset;
  if (ir->type->is_scalar() || ir->type->is_vector())
    result.swizzle = swizzle_for_size(ir->type->vector_elements);
  else
    result.swizzle = SWIZZLE_XYZW;
}

// Composes two swizzles without an instruction: .zx of an operand read as XYZZ gives Z, X and then
// X again for the unused channels. The fill repeats the last selector, so a single component ends
// up replicated. At least one component must be selected.
void ir_to_vorn_visitor::visit(ir_swizzle *ir) {
  ir->value->accept(this);
  assert(result.file != PROGRAM_UNDEFINED);
  uint32_t selectors[4];
  unsigned i;
  for (i = 0; i < ir->mask.count; i++)
    selectors[i] = GET_SWZ(result.swizzle, ir->component(i));
  for (; i < 4; i++)
    selectors[i] = selectors[ir->mask.count - 1];
  result.swizzle = MAKE_SWIZZLE4(selectors[0], selectors[1], selectors[2], selectors[3]);
}

// ---- statements ----

bool ir_to_vorn_visitor::prepare_move_condition(ir_rvalue *condition) {
  // Prepares the first operand of a CMP, which takes its second operand where the first is below
  // zero and its third elsewhere. The operand is left in result, and the return value tells the
  // caller to swap the other two. A comparison with zero is folded into the CMP itself and needs
  // no instruction.
  ir_expression *expr = condition->as_expression();
  if (expr && expr->get_num_operands() == 2) {
    bool zero_on_left = false;
    int other = -1;
    if (expr->operands[0]->is_constant_zero()) {
      zero_on_left = true;
      other = 1;
    } else if (expr->operands[1]->is_constant_zero()) {
      other = 0;
    }
    if (other >= 0) {
      bool negate, switch_order;
      bool known = true;
      // For x < 0 the operand is x itself. For x > 0 it is -x, below zero exactly when the test
      // holds. The tests that include zero are done through their opposites: x >= 0 passes x,
      // which is below zero when the test fails, so the caller must swap. With the zero on the
      // left the negation is reversed.
      switch (expr->operation) {
      case ir_binop_less:
        negate = zero_on_left;
        switch_order = false;
        break;
      case ir_binop_greater:
        negate = !zero_on_left;
        switch_order = false;
        break;
      case ir_binop_lequal:
        negate = !zero_on_left;
        switch_order = true;
        break;
      case ir_binop_gequal:
        negate = zero_on_left;
        switch_order = true;
        break;
      // Equality and other operations cannot be expressed by a sign alone, so they take the
      // general path below.
      default:
        known = false;
        negate = switch_order = false;
        break;
      }
      if (known) {
        expr->operands[other]->accept(this);
        if (negate)
          result.negate = ~result.negate & 0xF;
        return switch_order;
      }
    }
  }
  // A boolean is 0.0 or 1.0; negated, true becomes -1.0 and passes the test for below zero, while
  // false becomes -0.0 and does not.
  condition->accept(this);
  result.negate = ~result.negate & 0xF;
  return false;
}

void ir_to_vorn_visitor::visit(ir_assignment *ir) {
  ir->rhs->accept(this);
  // Kept before the left side is visited, since that visit replaces result with the destination.
  ir_to_vorn_src_reg r = result;
  ir_dereference *lhs = ir->lhs->as_dereference();
  assert(lhs);
  if (ir_dereference_array *a = lhs->as_dereference_array())
    if (a->array->type->is_vector()) {
      unsupported("writes to indexed vector components are not lowered");
      return;
    }
  ir->lhs->accept(this);
  ir_to_vorn_dst_reg l = dst_from_src(result);

  const glsl_type *ltype = ir->lhs->type;
  // A mask of 0 marks the assignment of a whole matrix, array or record, whose registers are
  // copied in full.
  if (ir->write_mask == 0) {
    assert(!ltype->is_scalar() && !ltype->is_vector());
    l.writemask = WRITEMASK_XYZW;
  } else if (ltype->is_scalar()) {
    // Scalars are written to all four channels. The right side is replicated already, and the full
    // write leaves no channel of the register undefined.
    l.writemask = WRITEMASK_XYZW;
  } else {
    assert(ltype->is_vector());
    l.writemask = ir->write_mask;
    // The right side is packed while the destination is not: for v.xz = r, the first component of
    // r goes to x and the second to z. With r read as XYYY, the loop gives channel x the selector
    // X and channel z the selector Y. The other channels are not written and get a valid selector
    // as filler.
    uint32_t sel[4];
    int first = -1;
    unsigned k = 0;
    for (unsigned i = 0; i < 4; i++) {
      if (ir->write_mask & (1u << i)) {
        if (first < 0)
          first = static_cast<int>(i);
        sel[i] = GET_SWZ(r.swizzle, k++);
      }
    }
    for (unsigned i = 0; i < 4; i++)
      if (!(ir->write_mask & (1u << i)))
        sel[i] = GET_SWZ(r.swizzle, first);
    r.swizzle = MAKE_SWIZZLE4(sel[0], sel[1], sel[2], sel[3]);
  }
  assert(l.file != PROGRAM_UNDEFINED && r.file != PROGRAM_UNDEFINED);

  const unsigned count = type_size(ltype);
  if (ir->condition) {
    const bool switch_order = prepare_move_condition(ir->condition);
    const ir_to_vorn_src_reg condition = result;
    for (unsigned i = 0; i < count; i++) {
      // CMP has no way to leave a channel unwritten, so a failing condition writes the old value
      // back. The old value is read from the destination itself, with the same relative address if
      // there is one.
      ir_to_vorn_src_reg lsrc(l.file, l.index, nullptr);
      lsrc.reladdr = l.reladdr;
      // Where the prepared operand is below zero on a failing condition, the old value goes in the
      // second position and the new one in the third.
      if (switch_order)
        ir_to_vorn_emit_op3(ir, OPCODE_CMP, l, condition, lsrc, r);
      else
        ir_to_vorn_emit_op3(ir, OPCODE_CMP, l, condition, r, lsrc);
      l.index++;
      r.index++;
    }
  } else {
    for (unsigned i = 0; i < count; i++) {
      ir_to_vorn_emit_op1(ir, OPCODE_MOV, l, r);
      l.index++;
      r.index++;
    }
  }
}

void ir_to_vorn_visitor::visit(ir_if *ir) {
  // Remembered to tell whether the condition emitted anything. Testing a plain boolean variable
  // does not, and the last instruction would then belong to an earlier statement.
  ir_to_vorn_instruction *before = last_instruction();
  ir->condition->accept(this);
  assert(result.file != PROGRAM_UNDEFINED);
  if (options->use_condition_codes) {
    // The condition's last instruction sets the flags only when it wrote
    // the value the IF tests, in the channel it tests: an index clamped
    // for a relative read, or a swizzle of a value, is not that.
    ir_to_vorn_instruction *cond_inst = last_instruction();
    const bool wrote_result = cond_inst != before && !result.reladdr && !cond_inst->dst.reladdr &&
                              cond_inst->dst.file == result.file && cond_inst->dst.index == result.index &&
                              (cond_inst->dst.writemask & WRITEMASK_X) && GET_SWZ(result.swizzle, 0) == SWIZZLE_X;
    if (!wrote_result) {
      // The extra MOV gives the IF an instruction that writes the tested value into x, with its
      // flags. Its replicated source swizzle covers the case where the value sat in another
      // channel.
      ir_to_vorn_src_reg temp = get_temp(glsl_type::bool_type);
      cond_inst = ir_to_vorn_emit_op1(ir->condition, OPCODE_MOV, dst_from_src(temp), result);
    }
    cond_inst->cond_update = true;
    ir_to_vorn_instruction *if_inst = emit_op0(ir->condition, OPCODE_IF);
    // True is 1.0, so the flags of the instruction before say not equal to zero exactly when the
    // branch is to be taken. The IF has no source operand in this form.
    if_inst->dst.cond_mask = COND_NE;
  } else {
    ir_to_vorn_emit_op3(ir->condition, OPCODE_IF, undef_dst, result, undef_src, undef_src);
  }
  visit_ir_list(&ir->then_list, this);
  if (!ir->else_list.is_empty()) {
    emit_op0(ir->condition, OPCODE_ELSE);
    visit_ir_list(&ir->else_list, this);
  }
  emit_op0(ir->condition, OPCODE_ENDIF);
}

void ir_to_vorn_visitor::visit(ir_loop *ir) {
  // The loop-control analysis leaves the counter's own increment in the
  // body, so the increment field adds nothing here: one step per iteration.
  if (ir->from) {
    // The start value and the exit test are built as ordinary IR nodes and visited, so they follow
    // the same paths as written assignments and ifs. The nodes belong to mem_ctx and are not
    // linked into the shader's own IR.
    assert(ir->counter);
    ir_dereference_variable *counter = new (mem_ctx) ir_dereference_variable(ir->counter);
    ir_assignment *init = new (mem_ctx) ir_assignment(counter, ir->from, nullptr);
    init->accept(this);
  }
  emit_op0(nullptr, OPCODE_BGNLOOP);
  // Emitted after BGNLOOP, so it runs before the body in each iteration and the body may run zero
  // times. The comparison states when to leave: with >= and 4, the loop breaks once the counter
  // reaches 4.
  if (ir->to) {
    ir_dereference_variable *counter = new (mem_ctx) ir_dereference_variable(ir->counter);
    ir_expression *e = new (mem_ctx) ir_expression(ir->comparitor, glsl_type::bool_type, counter, ir->to);
    ir_if *test = new (mem_ctx) ir_if(e);
    test->then_list.push_tail(new (mem_ctx) ir_loop_jump(ir_loop_jump_break));
    test->accept(this);
  }
  visit_ir_list(&ir->body, this);
  emit_op0(nullptr, OPCODE_ENDLOOP);
}

void ir_to_vorn_visitor::visit(ir_loop_jump *ir) {
  // The jump has no target yet. resolve_branches fills it in when it meets the ENDLOOP of the
  // innermost loop around it.
  emit_op0(ir, ir->mode == ir_loop_jump_break ? OPCODE_BRK : OPCODE_CONT);
}

void ir_to_vorn_visitor::visit(ir_discard *ir) {
  // KIL discards the fragment if a component of its operand is below zero, so the boolean is
  // negated: true gives -1.0 and discards, false gives -0.0 and does not.
  if (ir->condition) {
    ir->condition->accept(this);
    result.negate = ~result.negate & 0xF;
    ir_to_vorn_emit_op3(ir, OPCODE_KIL, undef_dst, result, undef_src, undef_src);
  } else {
    emit_op0(ir, OPCODE_KIL_NV);
  }
  if (prog->Target == GL_FRAGMENT_PROGRAM_ARB)
    reinterpret_cast<fragment_program_record *>(prog)->UsesKill = 1;
}

void ir_to_vorn_visitor::visit(ir_return *ir) {
  // The value is copied to the function's fixed return register, where visit(ir_call *) expects it
  // after the CAL. A return with a value needs current_function, which emit_subroutines sets
  // before visiting a body; it is still null while main is translated.
  if (ir->value) {
    assert(current_function);
    ir->value->accept(this);
    copy_registers(ir, current_function->return_reg, result, type_size(ir->value->type));
  }
  emit_op0(ir, OPCODE_RET);
}

function_entry *ir_to_vorn_visitor::get_function_signature(ir_function_signature *sig) {
  // Finds or creates the entry of a signature. Parameter and return registers are assigned here,
  // at the first call, so that calls translated before the function's body agree with it on where
  // values go. A function has this one set of registers, shared by all its calls.
  for (exec_node *n = function_signatures.get_head(); n && !n->is_tail_sentinel(); n = n->next) {
    auto *entry = static_cast<function_entry *>(n);
    if (entry->sig == sig)
      return entry;
  }
  auto *entry = static_cast<function_entry *>(ralloc_alloc_zeroed(mem_ctx, sizeof(function_entry)));
  new (entry) function_entry();
  entry->sig = sig;
  entry->sig_id = next_signature_id++;
  for (ir_variable *param : sig->parameters.items<ir_variable>()) {
    assert(!find_variable_storage(param));
    add_storage(param, PROGRAM_TEMPORARY, next_temp);
    next_temp += type_size(param->type);
  }
  if (!sig->return_type->is_void())
    entry->return_reg = get_temp(sig->return_type);
  function_signatures.push_tail(entry);
  return entry;
}

void ir_to_vorn_visitor::visit(ir_call *ir) {
  // Calls pass values by copying: in and inout arguments into the parameter registers, CAL, then
  // out and inout parameters back to the arguments. Both loops step through arguments and
  // parameters in parallel, so their number and order must match.
  function_entry *entry = get_function_signature(ir->callee);
  exec_node *arg = ir->arguments.get_head();
  for (ir_variable *param : ir->callee->parameters.items<ir_variable>()) {
    assert(arg && !arg->is_tail_sentinel());
    if (param->mode == ir_var_in || param->mode == ir_var_inout) {
      static_cast<ir_rvalue *>(arg)->accept(this);
      ir_to_vorn_storage *storage = find_variable_storage(param);
      copy_registers(ir, ir_to_vorn_src_reg(storage->file, storage->index, nullptr), result, type_size(param->type));
    }
    arg = arg->next;
  }
  assert(arg->is_tail_sentinel());
  ir_to_vorn_instruction *call = emit_op0(ir, OPCODE_CAL);
  call->function = entry;
  arg = ir->arguments.get_head();
  for (ir_variable *param : ir->callee->parameters.items<ir_variable>()) {
    if (param->mode == ir_var_out || param->mode == ir_var_inout) {
      // Visiting the argument this time yields the place to write to, and result serves as the
      // destination of the copy.
      static_cast<ir_rvalue *>(arg)->accept(this);
      ir_to_vorn_storage *storage = find_variable_storage(param);
      ir_to_vorn_src_reg from(storage->file, storage->index, nullptr);
      copy_registers(ir, result, from, type_size(param->type));
    }
    arg = arg->next;
  }
  // Every call of the function returns the same register, so the value has to be used or copied
  // before the function is called again. For a void function the operand stays PROGRAM_UNDEFINED.
  result = entry->return_reg;
}

void ir_to_vorn_visitor::visit(ir_function *ir) {
  // Other functions are left out here and enter the program through get_function_signature when a
  // call reaches them, so an uncalled function produces no code. The empty argument list selects
  // main().
  if (strcmp(ir->name, "main") != 0)
    return;
  exec_list empty;
  ir_function_signature *sig = ir->best_signature(&empty);
  assert(sig);
  visit_ir_list(&sig->body, this);
}

void ir_to_vorn_visitor::visit(ir_function_signature *) { assert(!"signatures are reached through calls"); }

// ---- expressions ----

bool ir_to_vorn_visitor::fuse_multiply_add(ir_expression *ir, int mul_operand) {
  // Turns a * b + c into one MAD. The test on the operand comes before anything is visited, so a
  // false return has emitted nothing and the caller can try the other operand or go on with a
  // plain ADD.
  ir_expression *mul = ir->operands[mul_operand]->as_expression();
  if (!mul || mul->operation != ir_binop_mul)
    return false;
  mul->operands[0]->accept(this);
  const ir_to_vorn_src_reg a = result;
  mul->operands[1]->accept(this);
  const ir_to_vorn_src_reg b = result;
  ir->operands[1 - mul_operand]->accept(this);
  const ir_to_vorn_src_reg c = result;
  result = get_temp(ir->type);
  ir_to_vorn_emit_op3(ir, OPCODE_MAD, dst_from_src(result), a, b, c);
  return true;
}

bool ir_to_vorn_visitor::fuse_saturate(ir_expression *ir) {
  // Replaces a clamp to the range 0 to 1 with a MOV that saturates, outside vertex programs. As
  // with the multiply-add, a false return leaves no instructions behind.
  if (prog->Target == GL_VERTEX_PROGRAM_ARB)
    return false;
  ir_rvalue *x = ir->match_saturate();
  if (!x)
    return false;
  x->accept(this);
  const ir_to_vorn_src_reg src = result;
  result = get_temp(ir->type);
  ir_to_vorn_instruction *inst = ir_to_vorn_emit_op1(ir, OPCODE_MOV, dst_from_src(result), src);
  inst->saturate = true;
  return true;
}

void ir_to_vorn_visitor::emit_swz(ir_expression *ir) {
  // Builds a vector with a single SWZ, whose channels can each take a component of one register, 0
  // or 1, with its own sign. For vec4(-v.y, 0.0, 1.0, v.x) the selectors are Y, ZERO, ONE, X and
  // the negation mask is 1. Unused channels read as ZERO.
  uint32_t selectors[4] = {SWIZZLE_ZERO, SWIZZLE_ZERO, SWIZZLE_ZERO, SWIZZLE_ZERO};
  uint32_t negate = 0;
  ir_variable *var = nullptr;
  const unsigned n = ir->type->vector_elements;
  for (unsigned i = 0; i < n; i++) {
    ir_rvalue *op = ir->operands[i];
    assert(op->type->is_scalar());
    bool chosen = false;
    // Peels negations and swizzles off one component until a constant or the variable is reached,
    // which ends the loop by clearing op.
    while (op) {
      if (ir_constant *c = op->as_constant()) {
        if (c->is_constant_one()) {
          selectors[i] = SWIZZLE_ONE;
        } else if (c->is_constant_zero()) {
          selectors[i] = SWIZZLE_ZERO;
        } else if (c->is_constant_minus_one()) {
          // SWZ has no selector for -1, so it is 1 with the sign bit toggled. XOR lets signs
          // cancel: a negated -1.0 comes out as plain ONE.
          selectors[i] = SWIZZLE_ONE;
          negate ^= 1u << i;
        } else {
          assert(!"SWZ constant must be 0.0 or 1.0.");
          fprintf(stderr, "SWZ constant must be 0.0 or 1.0.\n");
          exit(1);
        }
        op = nullptr;
      } else if (ir_expression *e = op->as_expression()) {
        assert(e->operation == ir_unop_neg);
        negate ^= 1u << i;
        op = e->operands[0];
      } else if (ir_swizzle *s = op->as_swizzle()) {
        selectors[i] = s->component(0);
        chosen = true;
        op = s->value;
      } else {
        ir_dereference_variable *d = op->as_dereference_variable();
        assert(d);
        // One instruction reads one register, so the components must come from the same variable.
        // A vector of constants alone fails the assertion after the loop.
        assert(!var || var == d->variable);
        var = d->variable;
        if (!chosen)
          selectors[i] = SWIZZLE_X;
        op = nullptr;
      }
    }
  }
  assert(var);
  ir_dereference_variable *deref = new (mem_ctx) ir_dereference_variable(var);
  deref->accept(this);
  if (result.file == PROGRAM_UNDEFINED)
    fail_operand(deref);
  ir_to_vorn_src_reg src = result;
  // Replaces the swizzle from the dereference instead of composing with it: the selectors gathered
  // above name components of the register directly.
  src.swizzle = MAKE_SWIZZLE4(selectors[0], selectors[1], selectors[2], selectors[3]);
  src.negate = negate;
  result = get_temp(ir->type);
  ir_to_vorn_dst_reg dst = dst_from_src(result);
  dst.writemask = (1u << n) - 1;
  ir_to_vorn_emit_op1(ir, OPCODE_SWZ, dst, src);
}

// Pairs an IR operation with its opcode. Since booleans are 0.0 and 1.0, a logical and is a
// multiplication and an exclusive or is SNE, so both fit the table of direct operations.
struct expression_opcode {
  int operation;
  prog_opcode opcode;
};

// Operations that are one instruction on their operands.
const expression_opcode direct_opcodes[] = {
    {ir_unop_abs, OPCODE_ABS},        {ir_unop_sign, OPCODE_SSG},     {ir_unop_f2i, OPCODE_TRUNC},
    {ir_unop_trunc, OPCODE_TRUNC},    {ir_unop_floor, OPCODE_FLR},    {ir_unop_fract, OPCODE_FRC},
    {ir_unop_dFdx, OPCODE_DDX},       {ir_unop_dFdy, OPCODE_DDY},     {ir_binop_add, OPCODE_ADD},
    {ir_binop_sub, OPCODE_SUB},       {ir_binop_mul, OPCODE_MUL},     {ir_binop_logic_and, OPCODE_MUL},
    {ir_binop_less, OPCODE_SLT},      {ir_binop_greater, OPCODE_SGT}, {ir_binop_lequal, OPCODE_SLE},
    {ir_binop_gequal, OPCODE_SGE},    {ir_binop_equal, OPCODE_SEQ},   {ir_binop_nequal, OPCODE_SNE},
    {ir_binop_logic_xor, OPCODE_SNE}, {ir_binop_min, OPCODE_MIN},     {ir_binop_max, OPCODE_MAX},
};

// Operations computed one source component at a time.
const expression_opcode scalar_opcodes[] = {
    {ir_unop_rcp, OPCODE_RCP}, {ir_unop_rsq, OPCODE_RSQ}, {ir_unop_exp2, OPCODE_EX2}, {ir_unop_log2, OPCODE_LG2},
    {ir_unop_sin, OPCODE_SIN}, {ir_unop_cos, OPCODE_COS}, {ir_binop_pow, OPCODE_POW},
};

// On a miss the output is left untouched, so visit(ir_expression *) can search the second table
// with the same variable.
bool find_opcode(const expression_opcode *table, size_t count, int operation, prog_opcode *out) {
  for (size_t i = 0; i < count; i++)
    if (table[i].operation == operation) {
      *out = table[i].opcode;
      return true;
    }
  return false;
}

void ir_to_vorn_visitor::visit(ir_expression *ir) {
  // The fused forms come first because they visit the operands themselves. Tried after the general
  // visit below, they would emit the operands' instructions a second time. Operand 1 is tested for
  // a product before operand 0, so x * y + z * w fuses the right one.
  if (ir->operation == ir_binop_add && (fuse_multiply_add(ir, 1) || fuse_multiply_add(ir, 0)))
    return;
  if (fuse_saturate(ir))
    return;
  if (ir->operation == ir_quadop_vector) {
    emit_swz(ir);
    return;
  }

  ir_to_vorn_src_reg op[4];
  const unsigned num_operands = ir->get_num_operands();
  for (unsigned i = 0; i < num_operands; i++)
    if (ir->operands[i]->type->is_matrix()) {
      unsupported("matrix operations are not split into column operations");
      // The link has failed, but the walk goes on. A defined temporary of the right type keeps the
      // enclosing expression from stopping at an undefined operand.
      result = get_temp(ir->type);
      return;
    }
  for (unsigned i = 0; i < num_operands; i++) {
    // Cleared so that an operand whose visit produces nothing is noticed, instead of the previous
    // operand being used twice.
    result = ir_to_vorn_src_reg();
    ir->operands[i]->accept(this);
    if (result.file == PROGRAM_UNDEFINED)
      fail_operand(ir->operands[i]);
    op[i] = result;
  }

  const ir_to_vorn_src_reg res = get_temp(ir->type);
  ir_to_vorn_dst_reg dst = dst_from_src(res);
  // One bit per component: a vec3 gives mask 7. Scalar results therefore write x alone, and the
  // swizzle of res replicates it for readers.
  dst.writemask = (1u << ir->type->vector_elements) - 1;
  // The operand handed back at the end. Operations that need no instruction point it at their
  // input, in which case the temporary reserved above stays unused.
  ir_to_vorn_src_reg out = res;
  ir_to_vorn_src_reg zero = ir_to_vorn_src_reg();
  // Adds the constant 0.0 to the parameter list only if the operation asks for it, and once per
  // expression.
  auto float_zero = [&] {
    if (zero.file == PROGRAM_UNDEFINED)
      zero = constant_float_source(0.0f);
    return zero;
  };

  prog_opcode opcode;
  if (find_opcode(direct_opcodes, sizeof(direct_opcodes) / sizeof(direct_opcodes[0]), ir->operation, &opcode)) {
    emit_binary_op(ir, opcode, dst, op[0], num_operands > 1 ? op[1] : undef_src);
  } else if (find_opcode(scalar_opcodes, sizeof(scalar_opcodes) / sizeof(scalar_opcodes[0]), ir->operation, &opcode)) {
    emit_per_component_op(ir, opcode, dst, op[0], num_operands > 1 ? op[1] : undef_src, num_operands > 1);
  } else {
    switch (ir->operation) {
    case ir_unop_logic_not: emit_binary_op(ir, OPCODE_SEQ, dst, op[0], float_zero()); break;
    case ir_unop_neg:
      // Negation is folded into the operand and costs no instruction. Readers of the result apply
      // it with their own source modifier.
      out = op[0];
      out.negate = ~op[0].negate & 0xF;
      break;
    case ir_unop_sqrt:
      // Computes x * (1 / sqrt(x)). For x = 4 that is 4 * 0.5 = 2. For x = 0 the product is not
      // usable, as the reciprocal root is infinite, so the CMP keeps it only where -x is below
      // zero and writes 0.0 elsewhere.
      emit_per_component_op(ir, OPCODE_RSQ, dst, op[0], undef_src, false);
      emit_binary_op(ir, OPCODE_MUL, dst, res, op[0]);
      {
        ir_to_vorn_src_reg minus = op[0];
        minus.negate = ~minus.negate & 0xF;
        ir_to_vorn_emit_op3(ir, OPCODE_CMP, dst, minus, res, float_zero());
      }
      break;
    case ir_unop_i2f:
    case ir_unop_b2f:
    // Integers and booleans are stored as floats already, so these conversions return the operand
    // unchanged.
    case ir_unop_b2i: out = op[0]; break;
    case ir_unop_f2b:
    case ir_unop_i2b: emit_binary_op(ir, OPCODE_SNE, dst, op[0], float_zero()); break;
    case ir_unop_any:
      assert(ir->operands[0]->type->is_vector());
      // The dot product of a boolean vector with itself counts its true components: (1, 0, 1)
      // gives 2. The SNE brings the count back to 0.0 or 1.0.
      emit_dot_product(ir, dst, op[0], op[0], ir->operands[0]->type->vector_elements);
      emit_binary_op(ir, OPCODE_SNE, dst, res, float_zero());
      break;
    case ir_unop_ceil:
      // Uses ceil(x) = -floor(-x). For 1.2 the floor of -1.2 is -2, and the negation on the
      // returned operand makes it 2.
      op[0].negate = ~op[0].negate & 0xF;
      ir_to_vorn_emit_op1(ir, OPCODE_FLR, dst, op[0]);
      out.negate = ~out.negate & 0xF;
      break;
    case ir_unop_sin_reduced: emit_scs(ir, OPCODE_SIN, dst, op[0]); break;
    case ir_unop_cos_reduced: emit_scs(ir, OPCODE_COS, dst, op[0]); break;
    case ir_unop_noise: {
      static const prog_opcode noise[4] = {OPCODE_NOISE1, OPCODE_NOISE2, OPCODE_NOISE3, OPCODE_NOISE4};
      ir_to_vorn_emit_op1(ir, noise[ir->operands[0]->type->vector_elements - 1], dst, op[0]);
      break;
    }
    case ir_binop_all_equal:
    case ir_binop_any_nequal: {
      const prog_opcode final_op = ir->operation == ir_binop_all_equal ? OPCODE_SEQ : OPCODE_SNE;
      if (ir->operands[0]->type->is_vector() || ir->operands[1]->type->is_vector()) {
        const ir_to_vorn_src_reg temp = get_temp(glsl_type::vec4_type);
        // Marks the differing components with 1.0, counts them through the dot product and
        // compares the count with zero. (1, 2, 3) against (1, 5, 3) gives 0, 1, 0 and a count of
        // 1, so all_equal is 0.0 and any_nequal is 1.0. Scalars need no count and compare
        // directly.
        emit_binary_op(ir, OPCODE_SNE, dst_from_src(temp), op[0], op[1]);
        emit_dot_product(ir, dst, temp, temp,
                         std::max(ir->operands[0]->type->vector_elements, ir->operands[1]->type->vector_elements));
        emit_binary_op(ir, final_op, dst, res, float_zero());
      } else {
        emit_binary_op(ir, final_op, dst, op[0], op[1]);
      }
      break;
    }
    case ir_binop_logic_or:
      // Two true operands add up to 2.0, so the SNE against zero is needed to return to 1.0.
      emit_binary_op(ir, OPCODE_ADD, dst, op[0], op[1]);
      emit_binary_op(ir, OPCODE_SNE, dst, res, float_zero());
      break;
    case ir_binop_dot:
      assert(ir->operands[0]->type->is_vector());
      assert(ir->operands[0]->type == ir->operands[1]->type);
      emit_dot_product(ir, dst, op[0], op[1], ir->operands[0]->type->vector_elements);
      break;
    // The remaining cases fail the link and leave out at the reserved temporary, which keeps the
    // walk going. translate_ir looks at LinkStatus afterwards and does not convert the list.
    case ir_unop_exp: unsupported("exp should have been lowered to exp2"); break;
    case ir_unop_log: unsupported("log should have been lowered to log2"); break;
    case ir_binop_div: unsupported("division should have been lowered to multiplication by a reciprocal"); break;
    case ir_binop_mod: unsupported("modulus should have been lowered to b * fract(a/b)"); break;
    case ir_quadop_vector: unsupported("vector constructors should have been lowered to SWZ"); break;
    default: unsupported("GLSL 1.30 features unsupported"); break;
    }
  }
  result = out;
}

// ---- constants ----

void ir_to_vorn_visitor::visit(ir_constant *ir) {
  // Records, arrays and matrices are assembled in consecutive temporaries, so that they can be
  // indexed like variables. Scalars and vectors become a constant operand without any instruction.
  if (ir->type->is_record()) {
    const ir_to_vorn_src_reg temp_base = get_temp(ir->type);
    ir_to_vorn_src_reg temp = temp_base;
    for (ir_constant *field : ir->fields.items<ir_constant>()) {
      const unsigned size = type_size(field->type);
      assert(size > 0);
      field->accept(this);
      copy_registers(ir, temp, result, size);
      temp.index += static_cast<int>(size);
    }
    result = temp_base;
    return;
  }
  if (ir->type->is_array()) {
    const ir_to_vorn_src_reg temp_base = get_temp(ir->type);
    const unsigned size = type_size(ir->type->fields.array_element);
    assert(size > 0);
    for (unsigned i = 0; i < ir->type->length; i++) {
      ir->elements[i]->accept(this);
      ir_to_vorn_src_reg temp = temp_base;
      // Each element starts at its own multiple of the element size: element 2 of an array of mat3
      // begins 6 registers after the base.
      temp.index += static_cast<int>(i * size);
      copy_registers(ir, temp, result, size);
    }
    result = temp_base;
    return;
  }
  if (ir->type->is_matrix()) {
    const ir_to_vorn_src_reg temp_base = get_temp(ir->type);
    ir_to_vorn_dst_reg dst = dst_from_src(temp_base);
    assert(ir->type->base_type == GLSL_TYPE_FLOAT);
    const unsigned rows = ir->type->vector_elements;
    for (unsigned c = 0; c < ir->type->matrix_cols; c++) {
      float values[4] = {0, 0, 0, 0};
      for (unsigned r = 0; r < rows; r++)
        values[r] = ir->value.f[c * rows + r];
      ir_to_vorn_src_reg src(PROGRAM_CONST, 0, nullptr);
      src.index = _vorn_add_anonymous_constant(prog->Parameters, values, rows, &src.swizzle);
      ir_to_vorn_emit_op1(ir, OPCODE_MOV, dst, src);
      dst.index++;
    }
    result = temp_base;
    return;
  }
  float values[4] = {0, 0, 0, 0};
  const unsigned n = ir->type->vector_elements;
  for (unsigned i = 0; i < n; i++) {
    // Registers hold floats, so integers are converted by value and booleans become 1.0 or 0.0.
    switch (ir->type->base_type) {
    case GLSL_TYPE_UINT: values[i] = static_cast<float>(ir->value.u[i]); break;
    case GLSL_TYPE_INT: values[i] = static_cast<float>(ir->value.i[i]); break;
    case GLSL_TYPE_FLOAT: values[i] = ir->value.f[i]; break;
    case GLSL_TYPE_BOOL: values[i] = ir->value.b[i] ? 1.0f : 0.0f; break;
    default: assert(!"Non-float/uint/int/bool constant"); abort();
    }
  }
  result = ir_to_vorn_src_reg(PROGRAM_CONST, 0, ir->type);
  // The swizzle is passed in by pointer because the list may place the value in other components
  // than the constructor assumed; it has to be used together with the returned index.
  result.index = _vorn_add_anonymous_constant(prog->Parameters, values, n, &result.swizzle);
}

// ---- texturing ----

void ir_to_vorn_visitor::visit(ir_texture *ir) {
  // The coordinate is copied to a temporary of its own because the steps below store other values
  // beside it: the shadow reference in z and the projector, bias or level of detail in w. The
  // original operand may be a variable and must not change.
  ir->coordinate->accept(this);
  ir_to_vorn_src_reg coord = get_temp(glsl_type::vec4_type);
  ir_to_vorn_dst_reg coord_dst = dst_from_src(coord);
  ir_to_vorn_emit_op1(ir, OPCODE_MOV, coord_dst, result);

  ir_to_vorn_src_reg projector;
  if (ir->proj_divisor) {
    ir->proj_divisor->accept(this);
    projector = result;
  }
  const ir_to_vorn_src_reg res = get_temp(glsl_type::vec4_type);
  ir_to_vorn_src_reg lod_info;
  prog_opcode opcode = OPCODE_TEX;
  switch (ir->op) {
  case ir_tex: break;
  case ir_txb:
  case ir_txl:
    opcode = ir->op == ir_txb ? OPCODE_TXB : OPCODE_TXL;
    (ir->op == ir_txb ? ir->bias : ir->lod)->accept(this);
    lod_info = result;
    break;
  case ir_txd:
  case ir_txf:
    unsupported("GLSL 1.30 features unsupported");
    // A defined temporary lets the surrounding expression be walked to its end although the link
    // has failed.
    result = res;
    return;
  }

  auto write = [&](unsigned mask) {
    ir_to_vorn_dst_reg d = coord_dst;
    d.writemask = mask;
    return d;
  };
  if (ir->proj_divisor) {
    // A plain lookup can leave the division to TXP, which divides by w. With a bias or an explicit
    // level w is needed for that value, so the division is done here with instructions instead.
    if (opcode == OPCODE_TEX) {
      ir_to_vorn_emit_op1(ir, OPCODE_MOV, write(WRITEMASK_W), projector);
      opcode = OPCODE_TXP;
    } else {
      ir_to_vorn_emit_op1(ir, OPCODE_RCP, write(WRITEMASK_W), projector);
      ir_to_vorn_src_reg factor = coord;
      // The shadow reference is subject to the projection too. It is put together with the
      // coordinate's xy in a second temporary, so that the multiplication below scales all three
      // at once.
      if (ir->shadow_comparitor) {
        ir->shadow_comparitor->accept(this);
        const ir_to_vorn_src_reg t = get_temp(glsl_type::vec4_type);
        ir_to_vorn_dst_reg tz = dst_from_src(t);
        tz.writemask = WRITEMASK_Z;
        ir_to_vorn_emit_op1(ir, OPCODE_MOV, tz, result);
        ir_to_vorn_dst_reg txy = dst_from_src(t);
        txy.writemask = WRITEMASK_XY;
        ir_to_vorn_emit_op1(ir, OPCODE_MOV, txy, coord);
        factor = t;
      }
      ir_to_vorn_src_reg w = coord;
      w.swizzle = SWIZZLE_WWWW;
      // At this point w holds the reciprocal of the projector. For a coordinate (2, 4) and
      // projector 2 it is 0.5, and xy becomes (1, 2).
      emit_binary_op(ir, OPCODE_MUL, write(WRITEMASK_XYZ), factor, w);
      coord.swizzle = SWIZZLE_XYZW;
    }
  }
  // Covers the cases where z has not been written: without projection, or with TXP, where the
  // instruction divides z itself. In the remaining case the divided reference is in z already and
  // must not be overwritten.
  if (ir->shadow_comparitor && (opcode == OPCODE_TXP || !ir->proj_divisor)) {
    ir->shadow_comparitor->accept(this);
    ir_to_vorn_emit_op1(ir, OPCODE_MOV, write(WRITEMASK_Z), result);
  }
  // Has to come after the multiplication above, which still reads the reciprocal from w.
  if (opcode == OPCODE_TXB || opcode == OPCODE_TXL)
    ir_to_vorn_emit_op1(ir, OPCODE_MOV, write(WRITEMASK_W), lod_info);

  ir_to_vorn_instruction *inst = ir_to_vorn_emit_op1(ir, opcode, dst_from_src(res), coord);
  inst->tex_shadow = ir->shadow_comparitor != nullptr;
  // The sampler number is settled at translation time from the dereference's name. A name that is
  // not found fails the link and yields 0.
  inst->sampler = _vorn_sampler_unit_of_dereference(ir->sampler, shader_program, prog);

  const glsl_type *sampler_type = ir->sampler->type;
  switch (sampler_type->sampler_dim) {
  case SAMPLER_SHAPE_1D:
    inst->tex_target = sampler_type->sampler_is_array ? TEXTURE_1D_ARRAY_INDEX : TEXTURE_1D_INDEX;
    break;
  case SAMPLER_SHAPE_2D:
    inst->tex_target = sampler_type->sampler_is_array ? TEXTURE_2D_ARRAY_INDEX : TEXTURE_2D_INDEX;
    break;
  case SAMPLER_SHAPE_3D: inst->tex_target = TEXTURE_3D_INDEX; break;
  case SAMPLER_SHAPE_CUBE: inst->tex_target = TEXTURE_CUBE_INDEX; break;
  case SAMPLER_SHAPE_RECT: inst->tex_target = TEXTURE_RECT_INDEX; break;
  default: unsupported("FINISHME: Implement ARB_texture_buffer_object"); break;
  }
  result = res;
}

// ---- the sampler of a dereference ----

class get_sampler_name : public ir_hierarchical_visitor {
 public:
  // Turns a sampler dereference into the name its parameter was entered under, plus an offset. The
  // outermost dereference is passed as last: if it is an array index, it becomes the offset,
  // because a sampler array is one parameter with consecutive slots. lights[2].map[1] yields the
  // name lights[2].map and the offset 1.
  get_sampler_name(ir_dereference *last, gl_shader_program *shader_program)
      : mem_ctx(ralloc_new_context(nullptr)), shader_program(shader_program), last(last) {}
  // Frees the strings built while walking. Unless it is the bare variable name, name points into
  // this context, so it must be used while the visitor still exists.
  ~get_sampler_name() { ralloc_release(mem_ctx); }
  get_sampler_name(const get_sampler_name &) = delete;
  get_sampler_name &operator=(const get_sampler_name &) = delete;

  ir_visitor_status visit(ir_dereference_variable *ir) override {
    name = ir->variable->name;
    return visit_continue;
  }
  // Works on leaving, after the inner dereference has set the name this one extends.
  ir_visitor_status visit_leave(ir_dereference_record *ir) override {
    name = ralloc_format(mem_ctx, "%s.%s", name, ir->field);
    return visit_continue;
  }
  ir_visitor_status visit_leave(ir_dereference_array *ir) override {
    ir_constant *index = ir->array_index->as_constant();
    int i = 0;
    if (index) {
      // A constant index is brought into the array's bounds. For a variable one, element 0 is used
      // and a warning goes to the log without failing the link.
      i = static_cast<int>(ir->element_in_bounds(index));
    } else {
      ralloc_append(&shader_program->InfoLog,
                    "warning: Variable sampler array index unsupported.\n"
                    "This feature of the language was removed in GLSL 1.20 and is unlikely to be supported for "
                    "1.10 in Vorn.\n");
    }
    if (ir == last)
      offset = i;
    else
      name = ralloc_format(mem_ctx, "%s[%d]", name, i);
    return visit_continue;
  }

  void *mem_ctx;
  gl_shader_program *shader_program;
  const char *name = nullptr;
  int offset = 0;
  ir_dereference *last;
};

}  // namespace

const builtin_uniform *_vorn_find_builtin_uniform(const char *name) {
  for (const builtin_uniform &u : builtin_uniforms)
    if (strcmp(u.name, name) == 0)
      return &u;
  return nullptr;
}

// Appends to the log and clears LinkStatus but does not stop anything. Callers return by
// themselves or carry on with a harmless value, so several messages may accumulate.
void fail_link(gl_shader_program *prog, const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  ralloc_vasprintf_append(&prog->InfoLog, fmt, args);
  va_end(args);
  prog->LinkStatus = 0;
}

// Counts registers, not components: a float and a vec4 both take one, a matrix takes one per
// column, and arrays and records add up their parts. A mat4[3] takes 12. Offsets in the visitor
// and the positions of uniforms rely on this measure.
unsigned type_size(const glsl_type *type) {
  switch (type->base_type) {
  case GLSL_TYPE_UINT:
  case GLSL_TYPE_INT:
  case GLSL_TYPE_FLOAT:
  case GLSL_TYPE_BOOL: return type->is_matrix() ? type->matrix_cols : 1;
  case GLSL_TYPE_SAMPLER_UNIT: return 1;
  case GLSL_TYPE_RECORD: {
    unsigned size = 0;
    for (unsigned i = 0; i < type->length; i++)
      size += type_size(type->fields.members[i].type);
    return size;
  }
  case GLSL_TYPE_ARRAY_OF: return type->length * type_size(type->fields.array_element);
  default: assert(!"Invalid type in type_size"); abort();
  }
}

int _vorn_sampler_unit_of_dereference(ir_dereference *sampler, gl_shader_program *shader_program,
                                      const gl_program *prog) {
  get_sampler_name getname(sampler, shader_program);
  sampler->accept(&getname);
  const int index = _vorn_find_parameter_index(prog->Parameters, -1, getname.name);
  if (index < 0) {
    fail_link(shader_program, "failed to find sampler named %s.\n", getname.name);
    return 0;
  }
  // The offset is added after the lookup, so the range and the kind of the slot are checked again
  // before its value is read.
  const int slot = index + getname.offset;
  if (slot < 0 || static_cast<uint32_t>(slot) >= prog->Parameters->NumParameters ||
      prog->Parameters->Parameters[slot].File != PROGRAM_SAMPLER) {
    fail_link(shader_program, "failed to find sampler named %s.\n", getname.name);
    return 0;
  }
  // add_uniform_parameters stored the sampler number as a float in the first component of the
  // slot.
  return static_cast<int>(prog->Parameters->ParameterValues[slot][0]);
}

// ---- the link hook ----

namespace {

struct stage_desc {
  GLenum target;
  const char *word;
};

// Indexed by stage number, so the rows must stay in the order of the VORN_STAGE constants.
const stage_desc stage_descs[VORN_STAGE_COUNT] = {
    {GL_VERTEX_PROGRAM_ARB, "vertex"},
    {GL_FRAGMENT_PROGRAM_ARB, "fragment"},
    {GL_GEOMETRY_PROGRAM_NV, "geometry"},
};

// Gives -1 for a uniform the stage does not use. Callers test for that before using the position.
int32_t stage_position(const prog_uniform_slot &slot, unsigned stage) {
  return stage == VORN_STAGE_VERTEX     ? slot.VertexPos
         : stage == VORN_STAGE_FRAGMENT ? slot.FragmentPos
                                        : slot.GeometryPos;
}

void lower_stage(const glsl_stage_options &o, exec_list *ir) {
  bool progress;
  // Each pass can open up work for the others, such as an unrolled loop leaving constant indices,
  // so the sequence repeats until a full round changes nothing. The first two calls run in every
  // round, but their results do not count as progress.
  do {
    split_matrix_operations(ir);
    lower_selected_instructions(ir, LOWER_DIV | LOWER_EXP | LOWER_LOG | LOWER_MOD | (o.lower_pow ? LOWER_POW : 0));
    progress = lower_jumps_to_flags(ir, true, true, o.lower_main_return, o.lower_continue, o.lower_break);
    progress |= run_common_optimizations(ir, true, o.max_unroll_iterations);
    progress |= lower_vector_constructors(ir, true);
    if (o.lower_ifs) {
      progress |= lower_discard_in_ifs(ir);
      progress |= lower_if_to_cond_assign(ir, 0);
    }
    if (o.lower_noise)
      progress |= lower_noise_to_constant(ir);
    if (o.lower_indirect_inputs || o.lower_indirect_outputs || o.lower_indirect_temporaries ||
        o.lower_indirect_uniforms)
      progress |= lower_variable_array_index(ir, o.lower_indirect_inputs, o.lower_indirect_outputs,
                                             o.lower_indirect_temporaries, o.lower_indirect_uniforms);
    progress |= lower_variable_vector_index(ir);
  } while (progress);
  // Runs once, after the loop has settled, so that the optimizations above do not rebuild the deep
  // expressions it takes apart.
  flatten_deep_expressions(ir, MAX_EXPRESSION_HEIGHT);
  check_ir_tree(ir);
}

// Whether the list indexes a uniform array or matrix by a value that is
// not a constant.
class variable_uniform_index_finder : public ir_hierarchical_visitor {
 public:
  using ir_hierarchical_visitor::visit_enter;
  ir_visitor_status visit_enter(ir_dereference_array *deref) override {
    const ir_variable *var = deref->array->referenced_variable();
    // Indexing into a vector does not count, because it selects a component and not a register.
    // One hit is enough, so the walk stops there.
    if (deref->array_index->as_constant() == nullptr && var != nullptr && var->mode == ir_var_uniform &&
        (deref->array->type->is_array() || deref->array->type->is_matrix())) {
      found = true;
      return visit_stop;
    }
    return visit_continue;
  }
  bool found = false;
};

bool indexes_uniform_by_variable(exec_list *ir) {
  variable_uniform_index_finder finder;
  finder.run(ir);
  return finder.found;
}

// The interpreter addresses uniforms relatively, where the chain of
// conditional moves that lowering makes of each such access would cost it
// most of its time: when the stage's options lower variable uniform
// indices for the driver's compiler and the shader keeps one, `copy`
// receives the linked IR lowered in every other respect, to translate
// beside the fully lowered one. False when there is nothing to keep.
bool lower_copy_keeping_uniform_indices(const glsl_stage_options &o, exec_list *ir, void *mem_ctx, exec_list *copy) {
  if (!o.lower_indirect_uniforms || !indexes_uniform_by_variable(ir))
    return false;
  // The clone is made before the caller lowers the original, which would replace the variable
  // indices. It lives in mem_ctx and must be translated before that context is released.
  clone_instruction_list(mem_ctx, copy, ir);
  glsl_stage_options relative = o;
  relative.lower_indirect_uniforms = 0;
  lower_stage(relative, copy);
  // Unrolling may have made every index a constant.
  return indexes_uniform_by_variable(copy);
}

// Uniforms take the first parameter slots, at the positions the linker gave
// them; samplers hold their sampler number. False after a link message.
bool add_uniform_parameters(gl_shader_program *shader_program, gl_program *prog, unsigned stage) {
  const prog_uniform_table *table = shader_program->Uniforms;
  std::vector<const prog_uniform_slot *> uniforms;
  for (uint32_t i = 0; table && i < table->Count; i++)
    if (stage_position(table->Uniforms[i], stage) != -1)
      uniforms.push_back(&table->Uniforms[i]);
  // Parameters receive their slots in the order they are added, so they are added by ascending
  // position. The comparison of index and position at the end of the loop verifies the outcome.
  std::stable_sort(uniforms.begin(), uniforms.end(), [stage](const prog_uniform_slot *a, const prog_uniform_slot *b) {
    return stage_position(*a, stage) < stage_position(*b, stage);
  });
  unsigned next_sampler = 0;
  for (const prog_uniform_slot *u : uniforms) {
    if (_vorn_find_parameter_index(prog->Parameters, -1, u->Name) >= 0)
      continue;
    const glsl_type *type = u->Type;
    const bool scalar_or_vector = type->is_scalar() || type->is_vector();
    // Size in floats. A vec3 has 3, while larger types count whole registers: a mat4 has 16 and a
    // float[5] has 20.
    const uint32_t size = scalar_or_vector ? type->vector_elements : 4 * type_size(type);
    const bool sampler = type->element_or_self()->is_sampler();
    const int index = _vorn_add_parameter(prog->Parameters, sampler ? PROGRAM_SAMPLER : PROGRAM_UNIFORM, u->Name, size,
                                          type->gl_type_enum, nullptr, nullptr, 0);
    if (index < 0) {
      fail_link(shader_program, "out of memory\n");
      return false;
    }
    if (sampler) {
      // One slot per sampler: an array of three has size 12, so i runs over 0 to 2. Numbers are
      // given out across the whole stage in position order, up to MAX_SAMPLERS.
      for (uint32_t i = 0; i < size / 4; i++) {
        if (next_sampler >= MAX_SAMPLERS) {
          fail_link(shader_program, "too many samplers in the %s shader (at most %u)\n", stage_descs[stage].word,
                    MAX_SAMPLERS);
          return false;
        }
        prog->Parameters->ParameterValues[index + i][0] = static_cast<float>(next_sampler++);
      }
    }
    if (index != stage_position(*u, stage)) {
      fail_link(shader_program, "Allocation of uniform `%s' to target failed (%d vs %d)\n", u->Name, index,
                stage_position(*u, stage));
      return false;
    }
  }
  return true;
}

// Whether the stage's uniforms fit in the registers a program can name.
bool uniforms_fit(gl_shader_program *shader_program, unsigned stage) {
  const prog_uniform_table *table = shader_program->Uniforms;
  for (uint32_t i = 0; table && i < table->Count; i++) {
    const int32_t position = stage_position(table->Uniforms[i], stage);
    // Added in 64 bits so that a large uniform cannot wrap around. At position 2040 a size of 8
    // just fits, since the sum is 2048, and 9 fails.
    if (position != -1 && int64_t(position) + type_size(table->Uniforms[i].Type) > MAX_REGISTER_INDEX + 1) {
      fail_link(shader_program, "the %s shader needs more than %d registers of one kind\n", stage_descs[stage].word,
                MAX_REGISTER_INDEX + 1);
      return false;
    }
  }
  return true;
}

// Writes the bodies of the called functions after main. Translating a body can reach functions not
// called before, which are appended to the list being walked, so the passes repeat until one finds
// every bgn_inst set.
void emit_subroutines(ir_to_vorn_visitor &v) {
  bool emitted;
  do {
    emitted = false;
    for (exec_node *n = v.function_signatures.get_head(); n && !n->is_tail_sentinel(); n = n->next) {
      auto *entry = static_cast<function_entry *>(n);
      if (entry->bgn_inst)
        continue;
      entry->bgn_inst = v.emit_op0(nullptr, OPCODE_BGNSUB);
      entry->bgn_inst->function = entry;
      v.current_function = entry;
      visit_ir_list(&entry->sig->body, &v);
      ir_to_vorn_instruction *last = v.last_instruction();
      // A body that runs off its end still has to return. An empty body also ends up here, as its
      // last instruction is the BGNSUB itself.
      if (!last || last->op != OPCODE_RET)
        v.emit_op0(nullptr, OPCODE_RET);
      v.emit_op0(nullptr, OPCODE_ENDSUB)->function = entry;
      emitted = true;
    }
  } while (emitted);
}

// Each expression of the visitor takes a temporary of its own, so a long
// shader numbers far more of them than are ever live at once. Past what
// a vertex program holds they are numbered
// again by live interval, in instruction order: a temporary lives from its first use to
// its last, through a whole loop it is used both in and outside of, and
// through its outermost loop when a read in the loop may see the previous
// iteration's value (no unconditional write at the loop's own level before
// the first read covers what is read). Programs with subroutines or
// relatively addressed temporaries keep their numbering.
void renumber_temporaries(ir_to_vorn_visitor &v) {
  // Positions of BGNLOOP and ENDLOOP in the instruction list, with end at -1 while the loop is
  // open. parent is the index of the enclosing loop, or -1.
  struct loop_range {
    int start, end = -1, parent;
  };
  struct write {
    int construct;  // innermost open IF or loop, -1 outside every one
    uint32_t mask;
  };
  struct temp_use {
    int first = -1, last = -1, first_read = -1;
    int loop = -1;  // innermost loop at the first use
    uint32_t read_mask = 0;
    std::vector<write> writes;  // those before the first read
  };
  std::vector<temp_use> uses(size_t(v.next_temp));
  std::vector<loop_range> loops;
  std::vector<int> constructs, open_loops;  // constructs: a loop's index, or -2 - the IF's position
  std::vector<ir_to_vorn_instruction *> list;
  for (exec_node *node = v.instructions.get_head(); node && !node->is_tail_sentinel(); node = node->next) {
    // This first pass only gathers facts. Each early return happens before any register is
    // changed, so giving up leaves the program as it was.
    auto *inst = static_cast<ir_to_vorn_instruction *>(node);
    if (inst->op == OPCODE_CAL || inst->op == OPCODE_BGNSUB)
      return;
    if (inst->dst.file == PROGRAM_TEMPORARY && inst->dst.reladdr)
      return;
    for (const ir_to_vorn_src_reg &src : inst->src)
      if (src.file == PROGRAM_TEMPORARY && src.reladdr)
        return;
    const int at = int(list.size());
    list.push_back(inst);
    if (inst->op == OPCODE_ENDLOOP || inst->op == OPCODE_ENDIF) {
      if (constructs.empty())
        return;
      constructs.pop_back();
      if (inst->op == OPCODE_ENDLOOP) {
        if (open_loops.empty())
          return;
        loops[size_t(open_loops.back())].end = at;
        open_loops.pop_back();
      }
    }
    // Extends the range of a temporary to the current instruction. An index outside the visitor's
    // numbering returns null, and the whole renumbering is given up.
    auto touch = [&](int index) -> temp_use * {
      if (index < 0 || index >= v.next_temp)
        return nullptr;
      temp_use &u = uses[size_t(index)];
      if (u.first < 0) {
        u.first = at;
        u.loop = open_loops.empty() ? -1 : open_loops.back();
      }
      u.last = at;
      return &u;
    };
    // Sources go before the destination, as in execution. An instruction that reads and writes the
    // same temporary must count as reading the earlier value, not the one it produces.
    for (const ir_to_vorn_src_reg &src : inst->src) {
      if (src.file != PROGRAM_TEMPORARY)
        continue;
      temp_use *u = touch(src.index);
      if (!u)
        return;
      if (u->first_read < 0)
        u->first_read = at;
      // Selectors past W stand for constants and read nothing from the register.
      for (unsigned c = 0; c < 4; c++)
        if (GET_SWZ(src.swizzle, c) <= SWIZZLE_W)
          u->read_mask |= 1u << GET_SWZ(src.swizzle, c);
    }
    if (inst->dst.file == PROGRAM_TEMPORARY) {
      temp_use *u = touch(inst->dst.index);
      if (!u)
        return;
      // A conditional write may leave the old value in place, so it does not count as a
      // definition. Writes after the first read cannot protect that read and are not recorded.
      if (u->first_read < 0 && inst->dst.cond_mask == COND_TR)
        u->writes.push_back({constructs.empty() ? -1 : constructs.back(), inst->dst.writemask});
    }
    if (inst->op == OPCODE_BGNLOOP) {
      constructs.push_back(int(loops.size()));
      loops.push_back({at, -1, open_loops.empty() ? -1 : open_loops.back()});
      open_loops.push_back(int(loops.size()) - 1);
    } else if (inst->op == OPCODE_IF) {
      // Keeps IFs apart from both loops, which are 0 or more, and the outermost level, -1: an IF
      // at position 5 becomes -7.
      constructs.push_back(-2 - at);
    }
  }
  if (!constructs.empty())
    return;

  struct interval {
    int start, end, temp;
  };
  std::vector<interval> intervals;
  for (int t = 0; t < v.next_temp; t++) {
    const temp_use &u = uses[size_t(t)];
    if (u.first < 0)
      continue;
    int first = u.first, last = u.last;
    int inner = u.loop;  // the innermost loop holding every use
    // Climbs from the loop of the first use until one reaches past the last use. The result is -1
    // if no loop holds the whole range.
    while (inner >= 0 && loops[size_t(inner)].end < last)
      inner = loops[size_t(inner)].parent;
    if (inner >= 0 && u.first_read >= 0) {
      uint32_t written = 0;
      // Only writes directly in that loop's body run in every iteration before the read. One
      // inside a nested IF or loop may be skipped, so it does not cover the components.
      for (const write &w : u.writes)
        if (w.construct == inner)
          written |= w.mask;
      if ((u.read_mask & ~written) != 0) {
        int outer = inner;
        while (loops[size_t(outer)].parent >= 0)
          outer = loops[size_t(outer)].parent;
        // The value has to survive the jump back to the loop's start, so the register stays
        // occupied through the entire outermost loop.
        first = std::min(first, loops[size_t(outer)].start);
        last = std::max(last, loops[size_t(outer)].end);
      }
    }
    // A loop the interval enters or leaves: the whole loop.
    for (bool grown = true; grown;) {
      grown = false;
      for (const loop_range &l : loops) {
        const bool overlaps = l.start <= last && l.end >= first;
        const bool holds = l.start < first && l.end > last;
        const bool inside = l.start >= first && l.end <= last;
        if (overlaps && !holds && !inside) {
          first = std::min(first, l.start);
          last = std::max(last, l.end);
          grown = true;
        }
      }
    }
    intervals.push_back({first, last, t});
  }
  std::sort(intervals.begin(), intervals.end(), [](const interval &a, const interval &b) {
    // Equal starts are ordered by the old number, which makes the assignment the same from run to
    // run.
    return a.start < b.start || (a.start == b.start && a.temp < b.temp);
  });
  std::vector<int> renumbered(size_t(v.next_temp), -1);
  // Ends of the live intervals, soonest first, and the free registers, lowest first.
  std::priority_queue<std::pair<int, int>, std::vector<std::pair<int, int>>, std::greater<>> active;
  std::priority_queue<int, std::vector<int>, std::greater<>> free_registers;
  int next = 1;
  for (const interval &iv : intervals) {
    // The comparison is strict: a register last used at instruction 7 is not given to a temporary
    // that starts at 7, so one instruction does not write into a register it still reads under
    // another name.
    while (!active.empty() && active.top().first < iv.start) {
      free_registers.push(active.top().second);
      active.pop();
    }
    int reg;
    if (free_registers.empty()) {
      reg = next++;
    } else {
      reg = free_registers.top();
      free_registers.pop();
    }
    renumbered[size_t(iv.temp)] = reg;
    active.push({iv.end, reg});
  }
  // Only the operands themselves are rewritten. A uniform operand with a reladdr needs no change
  // there: the ARL before it reads the offset as an ordinary source, which is renumbered here, and
  // conversion looks only at whether reladdr is null.
  for (ir_to_vorn_instruction *inst : list) {
    if (inst->dst.file == PROGRAM_TEMPORARY)
      inst->dst.index = renumbered[size_t(inst->dst.index)];
    for (ir_to_vorn_src_reg &src : inst->src)
      if (src.file == PROGRAM_TEMPORARY)
        src.index = renumbered[size_t(src.index)];
  }
  v.next_temp = next;
}

// An absolute index must be 0 to 2047. With relative addressing the index is an offset from the
// address register and may be negative, down to -2048.
bool register_fits(int index, bool relative) {
  return relative ? index >= -2048 && index <= MAX_REGISTER_INDEX : index >= 0 && index <= MAX_REGISTER_INDEX;
}

prog_src_register vorn_src_reg_from_ir_src_reg(const ir_to_vorn_src_reg &reg) {
  prog_src_register src = {};
  src.File = static_cast<uint32_t>(reg.file);
  src.Index = reg.index;
  src.Swizzle = reg.swizzle;
  src.NegateMask = reg.negate;
  // Of the relative address only the fact survives. The register it came from was loaded by the
  // ARL emitted before this instruction.
  src.RelAddr = reg.reladdr != nullptr;
  return src;
}

// Converts the visitor's list; null after a link message.
prog_insn *convert_instructions(ir_to_vorn_visitor &v, gl_shader_program *shader_program, gl_program *prog,
                                const glsl_stage_options &o, uint32_t *count, std::vector<ir_instruction *> *irs) {
  // Counts the list first so that the array is allocated in one piece. On success the caller owns
  // the array; after a failed check it is freed here and null is returned. irs gets one entry per
  // instruction for the dump.
  uint32_t n = 0;
  for (exec_node *node = v.instructions.get_head(); node && !node->is_tail_sentinel(); node = node->next)
    n++;
  prog_insn *insns = _vorn_calloc_instruction_array(n);
  if (!insns) {
    fail_link(shader_program, "out of memory\n");
    return nullptr;
  }
  irs->assign(n, nullptr);
  uint32_t i = 0;
  for (exec_node *node = v.instructions.get_head(); node && !node->is_tail_sentinel(); node = node->next, i++) {
    auto *inst = static_cast<ir_to_vorn_instruction *>(node);
    prog_insn &out = insns[i];
    (*irs)[i] = inst->ir;
    out.Opcode = inst->op;
    out.CondUpdate = inst->cond_update;
    out.Saturate = inst->saturate ? 1 : 0;
    out.DstReg.File = static_cast<uint32_t>(inst->dst.file);
    // Masked to the width of the field, so 2048 would turn into 0. The range check below looks at
    // the unmasked index and fails the link in that case.
    out.DstReg.Index = static_cast<uint32_t>(inst->dst.index) & 0x7FF;
    out.DstReg.WriteMask = inst->dst.writemask;
    out.DstReg.CondMask = inst->dst.cond_mask;
    out.DstReg.CondSwizzle = SWIZZLE_XXXX;
    out.DstReg.RelAddr = inst->dst.reladdr != nullptr;
    bool fits = register_fits(inst->dst.index, inst->dst.reladdr != nullptr);
    for (unsigned s = 0; s < 3; s++) {
      out.SrcReg[s] = vorn_src_reg_from_ir_src_reg(inst->src[s]);
      fits &= register_fits(inst->src[s].index, inst->src[s].reladdr != nullptr);
      // One bit per register file that is addressed relatively, collected over both sources and
      // destinations.
      if (inst->src[s].reladdr)
        prog->IndirectRegisterFiles |= 1u << inst->src[s].file;
    }
    if (inst->dst.reladdr)
      prog->IndirectRegisterFiles |= 1u << inst->dst.file;
    out.TexSrcUnit = static_cast<uint32_t>(inst->sampler);
    out.TexSrcTarget = static_cast<uint32_t>(inst->tex_target);
    out.TexShadow = inst->tex_shadow;
    if (!fits)
      fail_link(shader_program, "the %s shader needs more than %d registers of one kind\n",
                prog->Target == GL_VERTEX_PROGRAM_ARB ? "vertex" : "fragment", MAX_REGISTER_INDEX + 1);
    switch (inst->op) {
    case OPCODE_IF:
      // A stage that asked for its branches to be lowered cannot run one, so an IF still present
      // at this point fails the link.
      if (o.lower_ifs)
        fail_link(shader_program, "Couldn't flatten if statement\n");
      break;
    case OPCODE_ARL: prog->NumAddressRegs = 1; break;
    case OPCODE_BGNSUB:
    case OPCODE_ENDSUB:
      if (inst->op == OPCODE_BGNSUB)
        inst->function->inst = static_cast<int>(i);
      // A copy of the name, because the instruction array outlives the IR nodes' use here and
      // holds the comment as its own string.
      out.Comment = strdup(inst->function->sig->function->name);
      break;
    case OPCODE_CAL: out.BranchTarget = inst->function->sig_id; break;
    default: break;
    }
    if (!shader_program->LinkStatus) {
      _vorn_free_instruction_array(insns, n);
      return nullptr;
    }
  }
  *count = n;
  return insns;
}

void resolve_branches(ir_to_vorn_visitor &v, prog_insn *insns, uint32_t count) {
  // Matches nested constructs with one stack for IFs and one for loops. For IF at 3, ELSE at 6 and
  // ENDIF at 9, the IF jumps to 6 and the ELSE to 9, because the ELSE takes the place of the IF on
  // the stack. The list must be properly nested.
  std::vector<int> if_stack, loop_stack;
  for (uint32_t i = 0; i < count; i++) {
    prog_insn &insn = insns[i];
    switch (insn.Opcode) {
    case OPCODE_IF: if_stack.push_back(static_cast<int>(i)); break;
    case OPCODE_ELSE:
      insns[if_stack.back()].BranchTarget = static_cast<int>(i);
      if_stack.back() = static_cast<int>(i);
      break;
    case OPCODE_ENDIF:
      insns[if_stack.back()].BranchTarget = static_cast<int>(i);
      if_stack.pop_back();
      break;
    case OPCODE_BGNLOOP: loop_stack.push_back(static_cast<int>(i)); break;
    case OPCODE_BRK:
    case OPCODE_CONT: insn.BranchTarget = -1; break;
    case OPCODE_ENDLOOP: {
      const int begin = loop_stack.back();
      loop_stack.pop_back();
      // The jumps still at -1 in this range belong to this loop. Those of inner loops were
      // resolved when their own ENDLOOP came by.
      for (uint32_t j = static_cast<uint32_t>(begin); j < i; j++)
        if ((insns[j].Opcode == OPCODE_BRK || insns[j].Opcode == OPCODE_CONT) && insns[j].BranchTarget == -1)
          insns[j].BranchTarget = static_cast<int>(i);
      // The two ends of the loop point at each other, whereas breaks and continues both carry the
      // position of the ENDLOOP.
      insn.BranchTarget = begin;
      insns[begin].BranchTarget = static_cast<int>(i);
      break;
    }
    case OPCODE_CAL:
      for (exec_node *n = v.function_signatures.get_head(); n && !n->is_tail_sentinel(); n = n->next) {
        auto *entry = static_cast<function_entry *>(n);
        // Compares ids, then stores the position recorded by convert_instructions, which is why
        // the conversion has to be complete first.
        if (entry->sig_id == insn.BranchTarget) {
          insn.BranchTarget = entry->inst;
          break;
        }
      }
      break;
    default: break;
    }
  }
}

void dump_program(gl_shader_program *shader_program, exec_list *ir, const char *word, const prog_insn *insns,
                  uint32_t count, const std::vector<ir_instruction *> &irs) {
  fprintf(stderr, "\nGLSL IR for linked %s program %d:\n", word, shader_program->Name);
  print_ir_list(ir, nullptr);
  fprintf(stderr, "\n\nVorn IR for linked %s program %d:\n", word, shader_program->Name);
  int indent = 0;
  for (uint32_t i = 0; i < count; i++) {
    fprintf(stderr, "%3d: ", i);
    // Several instructions in a row often come from one IR node, so the node is printed once,
    // before the first of them.
    if (irs[i] && (i == 0 || irs[i] != irs[i - 1])) {
      print_ir_node(irs[i]);
      fprintf(stderr, "\n     ");
    }
    indent = _vorn_print_instruction_with_mode(stderr, &insns[i], indent, PROG_PRINT_DEBUG, nullptr);
  }
}

// One IR list of a stage to instructions of `prog`, whose parameter list
// holds the uniforms already; null after a link message.
prog_insn *translate_ir(gl_context *ctx, gl_shader_program *shader_program, gl_program *prog, unsigned stage,
                        exec_list *ir, uint32_t *count) {
  const glsl_stage_options &o = ctx->Shader.Options[stage];
  ir_to_vorn_visitor v;
  v.ctx = ctx;
  v.prog = prog;
  v.shader_program = shader_program;
  v.options = &o;
  visit_ir_list(ir, &v);
  // END comes before the subroutines, so main stops there and does not run on into their code.
  v.emit_op0(nullptr, OPCODE_END);
  emit_subroutines(v);
  // Waits until the subroutines are emitted, since only then is the number of temporaries final.
  // Shaders within the limit keep the visitor's numbering.
  if (v.next_temp > int(ctx->Const.VertexProgram.MaxTemps))
    renumber_temporaries(v);
  prog->NumTemporaries = static_cast<uint32_t>(v.next_temp);
  // Temporaries that keep their numbering (a large array indexed by a
  // variable) may still outnumber what a vertex program holds; the
  // fragment stage draws through its own compiler.
  if (stage == VORN_STAGE_VERTEX && prog->NumTemporaries > ctx->Const.VertexProgram.MaxTemps)
    fail_link(shader_program, "the vertex shader needs %u temporary registers, more than the %u it has\n",
              prog->NumTemporaries, ctx->Const.VertexProgram.MaxTemps);

  std::vector<ir_instruction *> irs;
  // The visitor reports problems through LinkStatus alone, so this is where a failed walk turns
  // into a null result.
  prog_insn *insns =
      shader_program->LinkStatus ? convert_instructions(v, shader_program, prog, o, count, &irs) : nullptr;
  if (!insns)
    return nullptr;
  resolve_branches(v, insns, *count);
  if (ctx->Shader.Flags & VORN_GLSL_DUMP)
    dump_program(shader_program, ir, stage_descs[stage].word, insns, *count, irs);
  return insns;
}

// One linked stage to a program; false when the driver refuses it. With
// `relative_ir`, the stage's IR kept with variable uniform indices: the
// program's instructions come from it, and its fully lowered IR gives the
// lowered instructions, both on one parameter list.
bool translate_stage(gl_context *ctx, gl_shader_program *shader_program, unsigned stage, exec_list *relative_ir) {
  // A true result does not mean that the stage linked. Failures found here are reported through
  // LinkStatus and still return true; false is reserved for the driver's refusal in the last line.
  gl_shader *shader = shader_program->_LinkedShaders[stage];
  const stage_desc &desc = stage_descs[stage];
  check_ir_tree(shader->ir);
  gl_program *prog = ctx->Driver.NewProgram(ctx, desc.target, shader_program->Name);
  if (!prog)
    return true;
  // The new program gets fresh lists in place of those it came with, as the uniforms must occupy
  // the first slots.
  for (prog_param_list **list : {&prog->Parameters, &prog->Varying, &prog->Attributes}) {
    _vorn_destroy_parameter_list(*list);
    *list = _vorn_create_parameter_list();
  }
  if (!prog->Parameters || !prog->Varying || !prog->Attributes) {
    fail_link(shader_program, "out of memory\n");
    _vorn_reference_program(ctx, &prog, nullptr);
    return true;
  }

  // The lowered form first: its constants take the places they take
  // without the other.
  uint32_t count = 0, lowered_count = 0;
  prog_insn *lowered = nullptr, *insns = nullptr;
  if (add_uniform_parameters(shader_program, prog, stage)) {
    insns = translate_ir(ctx, shader_program, prog, stage, shader->ir, &count);
    // The second translation adds its constants to the same parameter list, behind those of the
    // first. If it fails, insns is null and the lowered instructions are freed below.
    if (insns && relative_ir) {
      lowered = insns;
      lowered_count = count;
      insns = translate_ir(ctx, shader_program, prog, stage, relative_ir, &count);
    }
  }
  if (!insns) {
    _vorn_free_instruction_array(lowered, lowered_count);
    _vorn_reference_program(ctx, &shader->Program, nullptr);
    _vorn_reference_program(ctx, &prog, nullptr);
    return true;
  }

  _vorn_free_instruction_array(prog->Instructions, prog->NumInstructions);
  prog->Instructions = insns;
  prog->NumInstructions = count;
  _vorn_free_instruction_array(prog->LoweredInstructions, prog->NumLoweredInstructions);
  prog->LoweredInstructions = lowered;
  prog->NumLoweredInstructions = lowered_count;
  set_program_inouts(shader->ir, prog);

  prog->SamplersUsed = 0;
  prog->ShadowSamplers = 0;
  for (uint32_t i = 0; i < count; i++) {
    if (!_vorn_is_texture_opcode(insns[i].Opcode))
      continue;
    const unsigned unit = insns[i].TexSrcUnit;
    // Targets and masks are collected from the instructions the program will run, so a sampler
    // that is declared but not used in a lookup is not counted.
    prog->SamplerTargets[unit] = insns[i].TexSrcTarget;
    prog->SamplersUsed |= 1u << unit;
    if (insns[i].TexShadow)
      prog->ShadowSamplers |= 1u << unit;
  }
  // A stage that samples more textures than it has units for must not
  // link: its compiler would drop the lookups (the VS of chips without
  // vertex texturing).
  const unsigned samplers = unsigned(std::popcount(prog->SamplersUsed));
  const uint32_t units = stage == VORN_STAGE_VERTEX     ? ctx->Const.MaxVertexTextureImageUnits
                         : stage == VORN_STAGE_FRAGMENT ? ctx->Const.MaxTextureImageUnits
                                                        : samplers;
  if (samplers > units) {
    fail_link(shader_program, "the %s shader uses more samplers (%u) than it has texture image units (%u)\n", desc.word,
              samplers, units);
    _vorn_reference_program(ctx, &shader->Program, nullptr);
    _vorn_reference_program(ctx, &prog, nullptr);
    return true;
  }
  _vorn_update_shader_textures_used(prog);
  _vorn_reference_program(ctx, &shader->Program, prog);
  if (!(ctx->Shader.Flags & VORN_GLSL_NO_OPT)) {
    if (prog->LoweredInstructions) {
      // The optimizer works on Instructions, so the lowered array is swapped into that place,
      // optimized, and swapped back before the main array gets its own run.
      std::swap(prog->Instructions, prog->LoweredInstructions);
      std::swap(prog->NumInstructions, prog->NumLoweredInstructions);
      _vorn_run_program_optimizer(ctx, prog);
      std::swap(prog->Instructions, prog->LoweredInstructions);
      std::swap(prog->NumInstructions, prog->NumLoweredInstructions);
    }
    _vorn_run_program_optimizer(ctx, prog);
  }

  gl_program **slot = stage == VORN_STAGE_VERTEX     ? &shader_program->VertexProgram
                      : stage == VORN_STAGE_FRAGMENT ? &shader_program->FragmentProgram
                                                     : &shader_program->GeometryProgram;
  // The shader and the program slot now each hold a reference, so the one from NewProgram is given
  // up. prog is null after that, and the notification goes through the slot.
  _vorn_reference_program(ctx, slot, prog);
  _vorn_reference_program(ctx, &prog, nullptr);
  return ctx->Driver.ProgramStringNotify(ctx, desc.target, *slot) != GL_FALSE;
}

}  // namespace

bool _vorn_ir_uniforms_fit(gl_shader_program *prog) {
  for (unsigned stage = 0; stage < VORN_STAGE_COUNT; stage++)
    if (prog->_LinkedShaders[stage] && !uniforms_fit(prog, stage))
      return false;
  return true;
}

GLboolean _vorn_ir_link_shader(gl_context *ctx, gl_shader_program *prog) {
  assert(prog->LinkStatus && "prog->LinkStatus");
  // Checked before any lowering, so a shader with too many uniforms is turned away with its IR
  // untouched.
  if (!_vorn_ir_uniforms_fit(prog))
    return GL_FALSE;
  // Without memory for the copies every stage translates its lowered IR
  // alone, which draws the same, only slower.
  void *mem_ctx = ralloc_new_context(nullptr);
  exec_list relative_ir[VORN_STAGE_COUNT];
  bool keeps_relative[VORN_STAGE_COUNT] = {};
  for (unsigned stage = 0; stage < VORN_STAGE_COUNT; stage++)
    if (gl_shader *shader = prog->_LinkedShaders[stage]) {
      const glsl_stage_options &o = ctx->Shader.Options[stage];
      // The copy must be taken before lower_stage changes the original. All stages are lowered
      // before the first one is translated.
      keeps_relative[stage] =
          mem_ctx && lower_copy_keeping_uniform_indices(o, shader->ir, mem_ctx, &relative_ir[stage]);
      lower_stage(o, shader->ir);
    }
  GLboolean result = GL_TRUE;
  // Stops at the first stage the driver refuses. A stage with a link error does not end the loop,
  // so the messages of later stages are collected as well.
  for (unsigned stage = 0; stage < VORN_STAGE_COUNT && result; stage++) {
    if (!prog->_LinkedShaders[stage])
      continue;
    if (!translate_stage(ctx, prog, stage, keeps_relative[stage] ? &relative_ir[stage] : nullptr))
      result = GL_FALSE;
  }
  // The copies are no longer needed: the programs hold their own instruction arrays. A GL_TRUE
  // result leaves it to the caller to look at LinkStatus.
  ralloc_release(mem_ctx);
  return result;
}
