/*
 * Implements the ATI fragment shader calls: naming, binding and deleting shared shader objects,
 * and recording instructions into the bound one. Begin allocates a shader's arrays and opens
 * recording, the set-up and arithmetic calls fill them, and End fixes the number of passes and
 * notifies the driver. CurPass drives the recording: 0 and 2 are the set-up stages of the first
 * and second pass, 1 and 3 their arithmetic stages, so CurPass >> 1 is the pass index. Name table
 * accesses hold the shared mutex, while reference counts change atomically.
 */
#include "program/atifragshader.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <pthread.h>

#include "main/context.h"
#include "main/dd.h"
#include "main/dispatch.h"
#include "main/errors.h"
#include "main/hash.h"
#include "main/mtypes.h"
#include "main/remap.h"
#include "main/state_entry.h"
#include "main/state_modules.h"

// Placeholder stored under names that were generated but not yet bound. It is static storage and
// is recognised by its address, so it must never reach std::free.
ati_fragment_shader_object _vorn_dummy_ati_shader;

namespace {

// Holds the shared mutex for a scope, so each early return unlocks it. Copying is deleted because
// a copy would unlock the same mutex a second time.
class shared_lock {
 public:
  explicit shared_lock(gl_context *ctx) : mutex_(&ctx->Shared->Mutex) { pthread_mutex_lock(mutex_); }
  ~shared_lock() { pthread_mutex_unlock(mutex_); }
  shared_lock(const shared_lock &) = delete;
  shared_lock &operator=(const shared_lock &) = delete;

 private:
  pthread_mutex_t *mutex_;
};

// Nulling the pointers makes a repeated call harmless and marks the shader as having no
// instructions, which is what _vorn_ati_fragment_shader_has_instructions tests.
void free_arrays(ati_fragment_shader_object *shader) {
  for (unsigned pass = 0; pass < ATI_MAX_PASSES; pass++) {
    std::free(shader->Instructions[pass]);
    std::free(shader->SetupInst[pass]);
    shader->Instructions[pass] = nullptr;
    shader->SetupInst[pass] = nullptr;
  }
}

// Stored vertices are flushed first, so that they are still drawn with the state they were issued
// under; only then is the program state marked as changed. Call it before altering the binding or
// the constants.
void program_changed(gl_context *ctx) {
  _vorn_flush_stored_vertices(ctx);
  ctx->NewState |= _NEW_PROGRAM;
}

bool in_range(GLuint value, GLuint first, GLuint last) { return value >= first && value <= last; }

// Drops one binding (or the name table's reference); the last one frees.
// Counts change atomically: other contexts take and drop references to the
// same shaders (the shared default one above all) from their threads.
std::atomic_ref<int32_t> count_of(ati_fragment_shader_object *shader) {
  return std::atomic_ref<int32_t>(shader->RefCount);
}

void release_shader(gl_context *ctx, ati_fragment_shader_object *shader) {
  // fetch_sub returns the value before the subtraction, so 1 means this was the last reference.
  // The acquire-release order makes other threads' earlier writes to the shader visible before it
  // is freed.
  if (count_of(shader).fetch_sub(1, std::memory_order_acq_rel) <= 1)
    _vorn_free_ati_fragment_shader(ctx, shader);
}

// Binds id with the shared lock held; false when a new shader could not be made.
bool bind_locked(gl_context *ctx, GLuint id) {
  // The next shader is found or created before the current one is released, so a failed allocation
  // leaves the old binding in place.
  gl_ati_fragment_shader_state &state = ctx->ATIFragmentShader;
  ati_fragment_shader_object *current = state.Current;
  if (current && current->Id == id)
    return true;
  ati_fragment_shader_object *next = ctx->Shared->DefaultFragmentShader;
  if (id) {
    next = static_cast<ati_fragment_shader_object *>(_vorn_HashLookup(ctx->Shared->ATIShaders, id));
    // A name that is unknown or only reserved gets its real shader at the first bind, and the
    // insert puts it in the place of the placeholder.
    if (!next || next == &_vorn_dummy_ati_shader) {
      next = _vorn_create_ati_fragment_shader(ctx, id);
      if (!next)
        return false;
      _vorn_HashInsert(ctx->Shared->ATIShaders, id, next);
    }
  }
  if (current && current->Id != 0) {
    // The name may already name another shader when this one was deleted.
    if (count_of(current).load() - 1 <= 0 && _vorn_HashLookup(ctx->Shared->ATIShaders, current->Id) == current)
      _vorn_HashRemove(ctx->Shared->ATIShaders, current->Id);
    release_shader(ctx, current);
  }
  // A new shader starts with the name table's reference, so its count is 2 after its first bind.
  count_of(next).fetch_add(1, std::memory_order_relaxed);
  state.Current = next;
  return true;
}

// Set-up instructions: glPassTexCoordATI and glSampleMapATI.
struct setup_messages {
  const char *outside, *pass, *dst, *source, *swizzle;
};

const setup_messages kPassMessages = {"glPassTexCoordATI(outsideShader)", "glPassTexCoord(pass)",
                                      "glPassTexCoordATI(dst)", "glPassTexCoordATI(coord)",
                                      "glPassTexCoordATI(swizzle)"};
const setup_messages kSampleMessages = {"glSampleMapATI(outsideShader)", "glSampleMapATI(pass)", "glSampleMapATI(dst)",
                                        "glSampleMapATI(interp)", "glSampleMapATI(swizzle)"};

// Validates one set-up instruction and stores it in the slot of its destination register. The
// checks run in a fixed order, so a call with several mistakes reports only the first, and the
// register is marked as assigned only after all of them pass.
void setup_common(uint8_t operation, GLuint dst, GLuint source, GLenum swizzle, const setup_messages &msg) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  gl_ati_fragment_shader_state &state = ctx->ATIFragmentShader;
  ati_fragment_shader_object *shader = state.Current;
  if (!state.Compiling) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "%s", msg.outside);
    return;
  }
  // A set-up call after first-pass arithmetic is what starts the second pass; there is no explicit
  // call for it.
  if (shader->CurPass == 1) {
    if (shader->LastOpType == 0)
      shader->LastOpType = 1;
    shader->CurPass = 2;
  }
  const unsigned pass = shader->CurPass >> 1;
  const bool dst_is_register = in_range(dst, GL_REG_0_ATI, GL_REG_5_ATI);
  const GLuint reg = dst - GL_REG_0_ATI;
  // Set-up is refused once second-pass arithmetic has begun (CurPass 3), and a register can be set
  // up only once per pass. The shift is evaluated only for a valid register, because reg is
  // meaningless for other destinations.
  if (shader->CurPass > 2 || (dst_is_register && (shader->RegsAssigned[pass] & (1u << reg)))) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "%s", msg.pass);
    return;
  }
  if (!dst_is_register || reg >= ctx->Const.MaxTextureUnits) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "%s", msg.dst);
    return;
  }
  const bool source_is_register = in_range(source, GL_REG_0_ATI, GL_REG_5_ATI);
  const GLuint coord = source - GL_TEXTURE0_ARB;
  if (!source_is_register &&
      !(source >= GL_TEXTURE0_ARB && coord < ATI_MAX_TEXCOORDS && coord < ctx->Const.MaxTextureUnits)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "%s", msg.source);
    return;
  }
  // Registers hold no results before the first pass has run, so only the second pass may read its
  // coordinates from one.
  if (source_is_register && pass == 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "%s", msg.source);
    return;
  }
  // Swizzles past the last form are refused too: the runner knows no others.
  if (!in_range(swizzle, GL_SWIZZLE_STR_ATI, GL_SWIZZLE_STRQ_DQ_ATI)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "%s", msg.swizzle);
    return;
  }
  // The low bit of the enum tells the STR form from STQ and STR_DR from STQ_DQ, for instance
  // 0x8976 from 0x8977.
  const bool uses_q = swizzle & 1;
  if (uses_q && source_is_register) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "%s", msg.swizzle);
    return;
  }
  if (!source_is_register) {
    // Each texture coordinate has two bits in SwizzleRQ: 0 for unused, 1 for the r form, 2 for the
    // q form. Using coordinate 2 with q stores 2 << 4 = 0x20; a later r use of it reads back 2,
    // wants 1 and is refused. The record covers both passes.
    const uint32_t use = 1u + uses_q;
    const uint32_t recorded = (shader->SwizzleRQ >> (2 * coord)) & 3u;
    if (recorded && recorded != use) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "%s", msg.swizzle);
      return;
    }
    shader->SwizzleRQ |= use << (2 * coord);
  }
  shader->RegsAssigned[pass] |= uint8_t(1u << reg);
  // The slot is indexed by the register, not by call order, so a register without a set-up call
  // keeps the zeroed entry from Begin.
  shader->SetupInst[pass][reg] = {operation, source, swizzle};
}

// Arithmetic instructions.
struct fragment_arg {
  GLuint arg, rep, mod;
};

bool is_constant(GLuint arg) { return in_range(arg, GL_CON_0_ATI, GL_CON_7_ATI); }

// Checks one operand and reports the error itself, so the caller only has to stop. It also notes a
// use of an interpolated colour in the first pass, which only End can judge, because a second pass
// may still follow.
bool check_instruction_argument(gl_context *ctx, ati_fragment_shader_object *shader, unsigned optype,
                                const fragment_arg &a) {
  if (!in_range(a.arg, GL_REG_0_ATI, GL_REG_5_ATI) && !is_constant(a.arg) && a.arg != GL_ONE && a.arg != GL_ZERO &&
      a.arg != GL_SECONDARY_INTERPOLATOR_ATI && a.arg != GL_PRIMARY_COLOR_ARB) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "C/AFragmentOpATI(arg)");
    return false;
  }
  // The secondary interpolator has no usable alpha: colour operations may not replicate it, and
  // alpha operations may not read it by default through GL_NONE.
  if (a.arg == GL_SECONDARY_INTERPOLATOR_ATI &&
      ((optype == 0 && a.rep == GL_ALPHA) || (optype == 1 && a.rep == GL_NONE))) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "C/AFragmentOpATI(sec_interp)");
    return false;
  }
  if (shader->CurPass == 1 && (a.arg == GL_SECONDARY_INTERPOLATOR_ATI || a.arg == GL_PRIMARY_COLOR_ARB))
    shader->InterpInFirstPass = 1;
  return true;
}

bool is_dot(GLenum op) { return op == GL_DOT2_ADD_ATI || op == GL_DOT3_ATI || op == GL_DOT4_ATI; }

// Covers the replications under which a four-component dot product would need the interpolator's
// alpha.
bool reads_secondary_as_vector(const fragment_arg &a) {
  return a.arg == GL_SECONDARY_INTERPOLATOR_ATI && (a.rep == GL_NONE || a.rep == GL_ALPHA);
}

// Records one colour (optype 0) or alpha (optype 1) operation. Both halves share an instruction
// slot, with optype selecting the half, so an alpha call can complete the slot that the preceding
// colour call opened.
void ati_fragment_op_common(unsigned optype, GLuint arg_count, GLenum op, GLuint dst, GLuint dst_mask, GLuint dst_mod,
                            const fragment_arg (&args)[3]) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  gl_ati_fragment_shader_state &state = ctx->ATIFragmentShader;
  ati_fragment_shader_object *shader = state.Current;
  if (!state.Compiling) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "C/AFragmentOpATI(outsideShader)");
    return;
  }
  // The first arithmetic call ends the set-up stage of its pass, moving 0 to 1 or 2 to 3.
  if (shader->CurPass == 0 || shader->CurPass == 2)
    shader->CurPass++;
  const unsigned pass = shader->CurPass >> 1;
  uint8_t &count = shader->NumArithInstr[pass];
  // A colour operation always opens a slot. An alpha operation opens one only after another alpha
  // or at the start of a pass, so colour, alpha, alpha gives counts of 1, 1, 2. The count test is
  // needed because LastOpType starts at 0 and would make a leading alpha look like the partner of
  // a colour operation.
  if (optype == 0 || shader->LastOpType == optype || count == 0) {
    if (count >= ATI_MAX_INSTRUCTIONS) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "C/AFragmentOpATI(instrCount)");
      return;
    }
    count++;
  }
  shader->LastOpType = uint8_t(optype);

  if (!in_range(dst, GL_REG_0_ATI, GL_REG_5_ATI)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "C/AFragmentOpATI(dst)");
    return;
  }
  // Saturation may be combined with any scale, so it is masked out first; at most one scale bit
  // may remain.
  const GLuint scale = dst_mod & ~GLuint(GL_SATURATE_BIT_ATI);
  if (scale != 0 && scale != GL_2X_BIT_ATI && scale != GL_4X_BIT_ATI && scale != GL_8X_BIT_ATI &&
      scale != GL_HALF_BIT_ATI && scale != GL_QUARTER_BIT_ATI && scale != GL_EIGHTH_BIT_ATI) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "C/AFragmentOpATI(dstMod)%x", dst_mod);
    return;
  }
  // GL_MOV_ATI is tested separately because its value does not adjoin the range that starts at
  // GL_ADD_ATI.
  if (op != GL_MOV_ATI && !in_range(op, GL_ADD_ATI, GL_DOT2_ADD_ATI)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "C/AFragmentOpATI(op)");
    return;
  }
  ati_fs_instruction &insn = shader->Instructions[pass][count - 1];
  // A dot product in the alpha half must repeat the colour half's opcode, and a colour DOT4
  // demands DOT4 in alpha. An alpha dot product that opened its own slot finds a zero colour
  // opcode there and is refused.
  if (optype == 1 && ((is_dot(op) && insn.Opcode[0] != op) || (insn.Opcode[0] == GL_DOT4_ATI && op != GL_DOT4_ATI))) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "AFragmentOpATI(op)");
    return;
  }
  // Operands the call did not supply are zero, which is not the interpolator, so looking at the
  // second one is fine for one-operand calls.
  if (op == GL_DOT4_ATI && (reads_secondary_as_vector(args[0]) || reads_secondary_as_vector(args[1]))) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "C/AFragmentOpATI(sec_interp)");
    return;
  }
  for (GLuint i = 0; i < arg_count; i++)
    if (!check_instruction_argument(ctx, shader, optype, args[i]))
      return;
  // At most two different constants may feed one operation. Three constant operands still pass
  // when two of them are the same.
  if (arg_count == 3 && is_constant(args[0].arg) && is_constant(args[1].arg) && is_constant(args[2].arg) &&
      args[0].arg != args[1].arg && args[0].arg != args[2].arg && args[1].arg != args[2].arg) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "C/AFragmentOpATI(3Consts)");
    return;
  }
  insn.Opcode[optype] = op;
  insn.ArgCount[optype] = arg_count;
  for (GLuint i = 0; i < arg_count; i++)
    insn.SrcReg[optype][i] = {args[i].arg, args[i].rep, args[i].mod};
  insn.DstReg[optype] = {dst, dst_mod, dst_mask};
}

}  // namespace

// The initial reference belongs to the name table, or to whoever keeps the shader; each binding
// adds its own on top. Returns null when out of memory.
ati_fragment_shader_object *_vorn_create_ati_fragment_shader(gl_context *, GLuint id) {
  auto *shader = static_cast<ati_fragment_shader_object *>(std::calloc(1, sizeof(ati_fragment_shader_object)));
  if (!shader)
    return nullptr;
  shader->Id = id;
  shader->RefCount = 1;
  return shader;
}

void _vorn_free_ati_fragment_shader(gl_context *, ati_fragment_shader_object *shader) {
  if (!shader || shader == &_vorn_dummy_ati_shader)
    return;
  free_arrays(shader);
  std::free(shader);
}

bool _vorn_ati_fragment_shader_has_instructions(const ati_fragment_shader_object *shader) {
  // Begin leaves either all the arrays or none, so checking the first is enough. The result is
  // also true for a shader whose recording contained no operations.
  return shader->Instructions[0] != nullptr;
}

GLuint _vorn_GenFragmentShadersATI(GLuint range) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (range == 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glGenFragmentShadersATI(range)");
    return 0;
  }
  if (ctx->ATIFragmentShader.Compiling) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glGenFragmentShadersATI(insideShader)");
    return 0;
  }
  // The lock spans both the search and the reservation, so another context cannot be given the
  // same names in between.
  shared_lock lock(ctx);
  const GLuint first = _vorn_HashFindUnusedKeys(ctx->Shared->ATIShaders, range);
  // Storing the placeholder under each name keeps later calls from returning it again; the real
  // shader is created at the first bind.
  if (first == 0 || !_vorn_HashReserveKeys(ctx->Shared->ATIShaders, first, range, &_vorn_dummy_ati_shader)) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glGenFragmentShadersATI");
    return 0;
  }
  return first;
}

void _vorn_BindFragmentShaderATI(GLuint id) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  // Switching shaders while recording would send the remaining instructions to a different object,
  // so binding is refused until End.
  if (ctx->ATIFragmentShader.Compiling) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glBindFragmentShaderATI(insideShader)");
    return;
  }
  program_changed(ctx);
  shared_lock lock(ctx);
  if (!bind_locked(ctx, id))
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glBindFragmentShaderATI");
}

void _vorn_DeleteFragmentShaderATI(GLuint id) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (ctx->ATIFragmentShader.Compiling) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glDeleteFragmentShaderATI(insideShader)");
    return;
  }
  if (id == 0)
    return;
  shared_lock lock(ctx);
  auto *shader = static_cast<ati_fragment_shader_object *>(_vorn_HashLookup(ctx->Shared->ATIShaders, id));
  if (!shader)
    return;
  // A name that was never bound has no object behind it, so only its table entry goes; the static
  // placeholder must not be released.
  if (shader == &_vorn_dummy_ati_shader) {
    _vorn_HashRemove(ctx->Shared->ATIShaders, id);
    return;
  }
  // A shader bound here is replaced by the default first, which drops the binding's reference.
  // Other contexts that have it bound keep theirs, so the object outlives its name until they let
  // go.
  if (ctx->ATIFragmentShader.Current == shader) {
    program_changed(ctx);
    bind_locked(ctx, 0);  // binding the default shader allocates nothing
  }
  _vorn_HashRemove(ctx->Shared->ATIShaders, id);
  // This drops the name table's reference, and frees the shader if no binding is left.
  release_shader(ctx, shader);
}

void _vorn_BeginFragmentShaderATI() {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  gl_ati_fragment_shader_state &state = ctx->ATIFragmentShader;
  if (state.Compiling) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glBeginFragmentShaderATI(insideShader)");
    return;
  }
  program_changed(ctx);
  ati_fragment_shader_object *shader = state.Current;
  // Recording again starts from nothing: the previous arrays are freed and new zeroed ones
  // allocated, so unused slots read as empty.
  free_arrays(shader);
  for (unsigned pass = 0; pass < ATI_MAX_PASSES; pass++) {
    shader->Instructions[pass] =
        static_cast<ati_fs_instruction *>(std::calloc(ATI_MAX_INSTRUCTIONS, sizeof(ati_fs_instruction)));
    shader->SetupInst[pass] = static_cast<ati_fs_setup *>(std::calloc(ATI_MAX_REGISTERS, sizeof(ati_fs_setup)));
  }
  // Clearing the mask is enough to drop the shader's own constants; the old values stay in the
  // array but no longer count as defined.
  shader->LocalConstDef = 0;
  memset(shader->NumArithInstr, 0, sizeof(shader->NumArithInstr));
  memset(shader->RegsAssigned, 0, sizeof(shader->RegsAssigned));
  shader->NumPasses = shader->CurPass = shader->LastOpType = 0;
  shader->InterpInFirstPass = shader->IsValid = 0;
  shader->SwizzleRQ = 0;
  // The results are checked only after all the allocations, so a single failure path can free
  // whatever succeeded.
  for (unsigned pass = 0; pass < ATI_MAX_PASSES; pass++) {
    if (!shader->Instructions[pass] || !shader->SetupInst[pass]) {
      // Without its arrays the shader stays empty and recording never starts.
      free_arrays(shader);
      _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glBeginFragmentShaderATI");
      return;
    }
  }
  // Set last, because the recording calls write to the arrays without checking them and rely on
  // this flag.
  state.Compiling = 1;
}

void _vorn_EndFragmentShaderATI() {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  gl_ati_fragment_shader_state &state = ctx->ATIFragmentShader;
  ati_fragment_shader_object *shader = state.Current;
  if (!state.Compiling) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glEndFragmentShaderATI(outsideShader)");
    return;
  }
  // Interpolated colours may be read only in the last pass, so a first-pass use becomes an error
  // once a second pass exists. The error does not keep recording open.
  if (shader->InterpInFirstPass && shader->CurPass > 1)
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glEndFragmentShaderATI(interpinfirstpass)");
  state.Compiling = 0;
  shader->IsValid = 1;
  if (shader->CurPass == 0 || shader->CurPass == 2)
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glEndFragmentShaderATI(noarithinst)");
  // CurPass is 0 or 1 when only the first pass was used and 2 or 3 once the second was started. It
  // has to be read before the reset below.
  shader->NumPasses = shader->CurPass < 2 ? 1 : 2;
  shader->CurPass = 0;
  // The driver is told last, when the pass count and the validity are in place; its refusal makes
  // the shader invalid again.
  if (ctx->Driver.ProgramStringNotify && !ctx->Driver.ProgramStringNotify(ctx, GL_FRAGMENT_SHADER_ATI, nullptr)) {
    shader->IsValid = 0;
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glEndFragmentShaderATI(driver rejected shader)");
  }
}

void _vorn_PassTexCoordATI(GLuint dst, GLuint coord, GLenum swizzle) {
  setup_common(ATI_FRAGMENT_SHADER_PASS_OP, dst, coord, swizzle, kPassMessages);
}

void _vorn_SampleMapATI(GLuint dst, GLuint interp, GLenum swizzle) {
  setup_common(ATI_FRAGMENT_SHADER_SAMPLE_OP, dst, interp, swizzle, kSampleMessages);
}

void _vorn_ColorFragmentOp1ATI(GLenum op, GLuint dst, GLuint dstMask, GLuint dstMod, GLuint arg1, GLuint arg1Rep,
                               GLuint arg1Mod) {
  // Missing operands are passed as zeros and are never recorded, since the operand count limits
  // the copy.
  ati_fragment_op_common(0, 1, op, dst, dstMask, dstMod, {{arg1, arg1Rep, arg1Mod}, {0, 0, 0}, {0, 0, 0}});
}

void _vorn_ColorFragmentOp2ATI(GLenum op, GLuint dst, GLuint dstMask, GLuint dstMod, GLuint arg1, GLuint arg1Rep,
                               GLuint arg1Mod, GLuint arg2, GLuint arg2Rep, GLuint arg2Mod) {
  ati_fragment_op_common(0, 2, op, dst, dstMask, dstMod,
                         {{arg1, arg1Rep, arg1Mod}, {arg2, arg2Rep, arg2Mod}, {0, 0, 0}});
}

void _vorn_ColorFragmentOp3ATI(GLenum op, GLuint dst, GLuint dstMask, GLuint dstMod, GLuint arg1, GLuint arg1Rep,
                               GLuint arg1Mod, GLuint arg2, GLuint arg2Rep, GLuint arg2Mod, GLuint arg3, GLuint arg3Rep,
                               GLuint arg3Mod) {
  ati_fragment_op_common(0, 3, op, dst, dstMask, dstMod,
                         {{arg1, arg1Rep, arg1Mod}, {arg2, arg2Rep, arg2Mod}, {arg3, arg3Rep, arg3Mod}});
}

void _vorn_AlphaFragmentOp1ATI(GLenum op, GLuint dst, GLuint dstMod, GLuint arg1, GLuint arg1Rep, GLuint arg1Mod) {
  // Alpha operations have no write mask, so the common code gets 0 for it.
  ati_fragment_op_common(1, 1, op, dst, 0, dstMod, {{arg1, arg1Rep, arg1Mod}, {0, 0, 0}, {0, 0, 0}});
}

void _vorn_AlphaFragmentOp2ATI(GLenum op, GLuint dst, GLuint dstMod, GLuint arg1, GLuint arg1Rep, GLuint arg1Mod,
                               GLuint arg2, GLuint arg2Rep, GLuint arg2Mod) {
  ati_fragment_op_common(1, 2, op, dst, 0, dstMod, {{arg1, arg1Rep, arg1Mod}, {arg2, arg2Rep, arg2Mod}, {0, 0, 0}});
}

void _vorn_AlphaFragmentOp3ATI(GLenum op, GLuint dst, GLuint dstMod, GLuint arg1, GLuint arg1Rep, GLuint arg1Mod,
                               GLuint arg2, GLuint arg2Rep, GLuint arg2Mod, GLuint arg3, GLuint arg3Rep,
                               GLuint arg3Mod) {
  ati_fragment_op_common(1, 3, op, dst, 0, dstMod,
                         {{arg1, arg1Rep, arg1Mod}, {arg2, arg2Rep, arg2Mod}, {arg3, arg3Rep, arg3Mod}});
}

// Inside Begin and End the value belongs to the shader being recorded; outside it goes to the
// context's global constants.
void _vorn_SetFragmentShaderConstantATI(GLuint dst, const GLfloat *value) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!is_constant(dst)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glSetFragmentShaderConstantATI(dst)");
    return;
  }
  const GLuint index = dst - GL_CON_0_ATI;
  gl_ati_fragment_shader_state &state = ctx->ATIFragmentShader;
  if (state.Compiling) {
    memcpy(state.Current->Constants[index], value, 4 * sizeof(GLfloat));
    // The mask notes which constants the shader defines itself: GL_CON_2_ATI sets bit 2, value 4.
    state.Current->LocalConstDef |= 1u << index;
  } else {
    // Global constants can affect drawing already queued, so vertices are flushed before the value
    // changes. The recording branch needs no flush, as Begin has done it.
    program_changed(ctx);
    memcpy(state.GlobalConstants[index], value, 4 * sizeof(GLfloat));
  }
}

void _vorn_install_ati_fragment_shader_entry_points(gl_dispatch_table *table) {
  const struct {
    vorn_remap_index index;
    _glapi_proc fn;
  } entries[] = {
      {GenFragmentShadersATI_remap_index, reinterpret_cast<_glapi_proc>(_vorn_GenFragmentShadersATI)},
      {BindFragmentShaderATI_remap_index, reinterpret_cast<_glapi_proc>(_vorn_BindFragmentShaderATI)},
      {DeleteFragmentShaderATI_remap_index, reinterpret_cast<_glapi_proc>(_vorn_DeleteFragmentShaderATI)},
      {BeginFragmentShaderATI_remap_index, reinterpret_cast<_glapi_proc>(_vorn_BeginFragmentShaderATI)},
      {EndFragmentShaderATI_remap_index, reinterpret_cast<_glapi_proc>(_vorn_EndFragmentShaderATI)},
      {PassTexCoordATI_remap_index, reinterpret_cast<_glapi_proc>(_vorn_PassTexCoordATI)},
      {SampleMapATI_remap_index, reinterpret_cast<_glapi_proc>(_vorn_SampleMapATI)},
      {ColorFragmentOp1ATI_remap_index, reinterpret_cast<_glapi_proc>(_vorn_ColorFragmentOp1ATI)},
      {ColorFragmentOp2ATI_remap_index, reinterpret_cast<_glapi_proc>(_vorn_ColorFragmentOp2ATI)},
      {ColorFragmentOp3ATI_remap_index, reinterpret_cast<_glapi_proc>(_vorn_ColorFragmentOp3ATI)},
      {AlphaFragmentOp1ATI_remap_index, reinterpret_cast<_glapi_proc>(_vorn_AlphaFragmentOp1ATI)},
      {AlphaFragmentOp2ATI_remap_index, reinterpret_cast<_glapi_proc>(_vorn_AlphaFragmentOp2ATI)},
      {AlphaFragmentOp3ATI_remap_index, reinterpret_cast<_glapi_proc>(_vorn_AlphaFragmentOp3ATI)},
      {SetFragmentShaderConstantATI_remap_index, reinterpret_cast<_glapi_proc>(_vorn_SetFragmentShaderConstantATI)},
  };
  for (const auto &entry : entries) {
    const int slot = _vorn_remap_slot(entry.index);
    // A negative slot means the dispatch table has no place for the function, so it is skipped and
    // the others are still installed.
    if (slot >= 0)
      _vorn_set_dispatch_entry(table, slot, entry.fn);
  }
}
