// Program objects, the per-context program state and instruction edits.
#include "program/program.h"

#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "main/errors.h"
#include "main/hash.h"
#include "util/imports.h"
#include "main/mtypes.h"
#include "main/state_modules.h"
#include "program/atifragshader.h"
#include "program/prog_cache.h"
#include "program/prog_parameter.h"
#include "program/prog_statevars.h"

// Static storage, not heap memory, so _vorn_destroy_program and the table teardown both compare
// against its address and leave it alone.
gl_program _vorn_dummy_program;

namespace {

// ---- creation ----

template <typename Record>
gl_program *alloc_program(gl_context *ctx, GLenum target, GLuint id) {
  // The whole stage record is zeroed here, since the setup below clears only its Base. Callers get
  // &Base, and _vorn_destroy_program passes that same pointer to free, so Base has to sit at the
  // start of each record type.
  auto *record = static_cast<Record *>(std::calloc(1, sizeof(Record)));
  return record ? _vorn_setup_program_record(ctx, &record->Base, target, id) : nullptr;
}

// ---- the ATI fragment shader's own count ----

// Atomic: every context of a share group holds the shared default shader
// and makes and drops that reference in its own thread.
void take_ati_shader(ati_fragment_shader_object **slot, ati_fragment_shader_object *shader) {
  assert(shader);
  std::atomic_ref<int32_t>(shader->RefCount).fetch_add(1, std::memory_order_relaxed);
  *slot = shader;
}

void drop_ati_shader(gl_context *ctx, ati_fragment_shader_object **slot) {
  ati_fragment_shader_object *shader = *slot;
  *slot = nullptr;
  // fetch_sub returns the count from before the drop. When two threads drop a count of 2, one sees
  // 2 and the other 1, and just the latter frees the shader.
  if (shader && std::atomic_ref<int32_t>(shader->RefCount).fetch_sub(1, std::memory_order_acq_rel) <= 1)
    _vorn_free_ati_fragment_shader(ctx, shader);
}

// Calls the driver hook directly, because _vorn_reference_program would keep a program whose count
// shows another holder.
void delete_table_program(uint32_t, void *data, void *user) {
  auto *ctx = static_cast<gl_context *>(user);
  auto *prog = static_cast<gl_program *>(data);
  if (!prog || prog == &_vorn_dummy_program)
    return;
  // Other contexts' references die with the share group.
  prog->RefCount = 0;
  if (ctx->Driver.DeleteProgram)
    ctx->Driver.DeleteProgram(ctx, prog);
}

void delete_table_ati_shader(uint32_t, void *data, void *user) {
  auto *shader = static_cast<ati_fragment_shader_object *>(data);
  if (shader && shader != &_vorn_dummy_ati_shader)
    _vorn_free_ati_fragment_shader(static_cast<gl_context *>(user), shader);
}

void delete_table(gl_context *ctx, gl_name_table *&table, vorn_hash_callback callback) {
  if (!table)
    return;
  _vorn_HashDeleteAll(table, callback, ctx);
  _vorn_DeleteHashTable(table);
  table = nullptr;
}

// ---- instruction edits ----

// Frees the texts of count instructions (their owner is going away).
void free_texts(prog_insn *insns, uint32_t count) {
  // The pointers are left as they are, so the caller has to discard or overwrite these
  // instructions before anything frees them again.
  for (uint32_t i = 0; i < count; ++i) {
    std::free(insns[i].Comment);
    std::free(insns[i].Data);
  }
}

// Redirects reads and writes of one register to temporary new_index. Only the SrcReg entries the
// opcode uses are examined. Swizzles and write masks stay, so each access keeps its components.
void rewrite_register_references(prog_insn *insns, uint32_t count, prog_reg_file file, int32_t index,
                                 int32_t new_index) {
  for (uint32_t i = 0; i < count; ++i) {
    prog_insn &insn = insns[i];
    const uint32_t sources = _vorn_opcode_source_count(insn.Opcode);
    for (uint32_t s = 0; s < sources; ++s) {
      prog_src_register &src = insn.SrcReg[s];
      if (src.File == file && src.Index == index) {
        src.File = PROGRAM_TEMPORARY;
        src.Index = new_index;
      }
    }
    if (insn.DstReg.File == file && static_cast<int32_t>(insn.DstReg.Index) == index) {
      insn.DstReg.File = PROGRAM_TEMPORARY;
      insn.DstReg.Index = new_index;
    }
  }
}

bool is_parameter_file(uint32_t file) {
  return file == PROGRAM_CONST || file == PROGRAM_UNIFORM || file == PROGRAM_STATE_VAR;
}

// The first state reference to the current primary colour, or -1.
int32_t find_current_color_parameter(const prog_param_list *list) {
  if (!list)
    return -1;
  for (uint32_t i = 0; i < list->NumParameters; ++i) {
    const prog_param_entry &p = list->Parameters[i];
    if (p.File == PROGRAM_STATE_VAR && p.StateTokens[0] == STATE_INTERNAL && p.StateTokens[1] == STATE_CURRENT &&
        p.StateTokens[2] == VERT_ATTRIB_COLOR0)
      return static_cast<int32_t>(i);
  }
  return -1;
}

prog_param_list *copy_list(const prog_param_list *list) { return list ? _vorn_copy_parameter_list(list) : nullptr; }

}  // namespace

// Wipes the record without freeing what it points at, so it is for fresh memory, not for a program
// in use. The caller owns the one reference counted here. Samplers start on the unit of the same
// number: sampler 3 reads unit 3.
gl_program *_vorn_setup_program_record(gl_context *, gl_program *prog, GLenum target, GLuint id) {
  if (!prog)
    return nullptr;
  std::memset(prog, 0, sizeof *prog);
  prog->Id = id;
  prog->Target = target;
  prog->RefCount = 1;
  prog->Format = GL_PROGRAM_FORMAT_ASCII_ARB;
  prog->Resident = 1;
  for (unsigned i = 0; i < MAX_SAMPLERS; ++i)
    prog->SamplerUnits[i] = static_cast<uint8_t>(i);
  return prog;
}

gl_program *_vorn_setup_vertex_program(gl_context *ctx, vertex_program_record *prog, GLenum target, GLuint id) {
  return prog ? _vorn_setup_program_record(ctx, &prog->Base, target, id) : nullptr;
}

gl_program *_vorn_setup_fragment_program(gl_context *ctx, fragment_program_record *prog, GLenum target, GLuint id) {
  return prog ? _vorn_setup_program_record(ctx, &prog->Base, target, id) : nullptr;
}

gl_program *_vorn_setup_geometry_program(gl_context *ctx, geometry_program_record *prog, GLenum target, GLuint id) {
  return prog ? _vorn_setup_program_record(ctx, &prog->Base, target, id) : nullptr;
}

// Picks the record type by stage, so that later casts to the vertex, fragment or geometry record
// find its extra fields allocated. The target is stored as given: GL_FRAGMENT_PROGRAM_NV does not
// become the ARB value.
gl_program *_vorn_new_program(gl_context *ctx, GLenum target, GLuint id) {
  switch (target) {
  case GL_VERTEX_PROGRAM_ARB:
  case GL_VERTEX_STATE_PROGRAM_NV: return alloc_program<vertex_program_record>(ctx, target, id);
  case GL_FRAGMENT_PROGRAM_ARB:
  case GL_FRAGMENT_PROGRAM_NV: return alloc_program<fragment_program_record>(ctx, target, id);
  case GL_GEOMETRY_PROGRAM_NV: return alloc_program<geometry_program_record>(ctx, GL_GEOMETRY_PROGRAM_NV, id);
  default: _vorn_report_internal_problem(ctx, "bad target in _vorn_new_program"); return nullptr;
  }
}

// Frees without looking at RefCount, which _vorn_reference_program has dealt with before it calls
// the driver hook. The instruction arrays are freed by length, so both Num fields have to match
// their arrays.
void _vorn_destroy_program(gl_context *, gl_program *prog) {
  if (!prog || prog == &_vorn_dummy_program)
    return;
  std::free(prog->String);
  _vorn_free_instruction_array(prog->Instructions, prog->NumInstructions);
  _vorn_free_instruction_array(prog->LoweredInstructions, prog->NumLoweredInstructions);
  _vorn_destroy_parameter_list(prog->Parameters);
  _vorn_destroy_parameter_list(prog->Varying);
  _vorn_destroy_parameter_list(prog->Attributes);
  std::free(prog);
}

// Points *ptr at prog and moves the counts along; a null prog just releases. Without the
// equal-pointer exit, reassigning the last reference would delete the program before taking it
// again.
void _vorn_reference_program(gl_context *ctx, gl_program **ptr, gl_program *prog) {
  assert(ptr);
  if (*ptr == prog)
    return;
  // Contexts of a share group take and drop references to the same
  // programs (the defaults, a bound program) from their own threads.
  if (gl_program *old = *ptr) {
    // Exactly one thread sees 1 here and deletes, and acquire-release makes the other holders'
    // earlier writes visible to it first. Without a DeleteProgram hook the program stays
    // allocated.
    const int32_t before = std::atomic_ref<int32_t>(old->RefCount).fetch_sub(1, std::memory_order_acq_rel);
    assert(before > 0);
    if (before == 1 && ctx->Driver.DeleteProgram)
      ctx->Driver.DeleteProgram(ctx, old);
    *ptr = nullptr;
  }
  if (prog)
    std::atomic_ref<int32_t>(prog->RefCount).fetch_add(1, std::memory_order_relaxed);
  *ptr = prog;
}

gl_program *_vorn_find_program_by_id(gl_context *ctx, GLuint id) {
  if (id == 0)
    return nullptr;
  return static_cast<gl_program *>(_vorn_HashLookup(ctx->Shared->Programs, id));
}

// ---- shared objects ----

bool _vorn_init_shared_programs(gl_context *ctx, gl_shared_objects *shared) {
  if (!ctx->Driver.NewProgram)
    return false;
  // All five objects are attempted even if an early one fails, and the test at the end reports a
  // gap. Those that were made stay in shared, so a false result still leaves objects to release.
  shared->Programs = _vorn_CreateHashTable();
  shared->DefaultVertexProgram = ctx->Driver.NewProgram(ctx, GL_VERTEX_PROGRAM_ARB, 0);
  shared->DefaultFragmentProgram = ctx->Driver.NewProgram(ctx, GL_FRAGMENT_PROGRAM_ARB, 0);
  shared->ATIShaders = _vorn_CreateHashTable();
  shared->DefaultFragmentShader = _vorn_create_ati_fragment_shader(ctx, 0);
  return shared->Programs && shared->DefaultVertexProgram && shared->DefaultFragmentProgram && shared->ATIShaders &&
         shared->DefaultFragmentShader;
}

// Programs in the table go whatever their counts, but a default program is deleted only when its
// last reference is dropped, so contexts need to have released theirs first. The default ATI
// shader is freed outright.
void _vorn_free_shared_programs(gl_context *ctx, gl_shared_objects *shared) {
  delete_table(ctx, shared->Programs, delete_table_program);
  _vorn_reference_program(ctx, &shared->DefaultVertexProgram, nullptr);
  _vorn_reference_program(ctx, &shared->DefaultFragmentProgram, nullptr);
  delete_table(ctx, shared->ATIShaders, delete_table_ati_shader);
  _vorn_free_ati_fragment_shader(ctx, shared->DefaultFragmentShader);
  shared->DefaultFragmentShader = nullptr;
}

// ---- per-context state ----

void _vorn_init_program(gl_context *ctx) {
  gl_shared_objects *shared = ctx->Shared;
  ctx->Program.ErrorPos = -1;
  ctx->Program.ErrorString = _vorn_duplicate_string("");

  gl_vertex_program_state &vp = ctx->VertexProgram;
  vp.Enabled = 0;
  vp.PointSizeEnabled = 0;
  vp.TwoSideEnabled = 0;
  // The defaults must exist by now, so _vorn_init_shared_programs has to run first. Current must
  // hold null or a live program on entry, since its old value is released.
  assert(shared->DefaultVertexProgram);
  _vorn_reference_program(ctx, &vp.Current, shared->DefaultVertexProgram);
  for (unsigned i = 0; i < MAX_NV_TRACKED_MATRICES; ++i) {
    vp.TrackMatrix[i] = GL_NONE;
    vp.TrackMatrixTransform[i] = GL_IDENTITY_NV;
  }
  vp.Cache = _vorn_create_program_cache();

  gl_fragment_program_state &fp = ctx->FragmentProgram;
  fp.Enabled = 0;
  assert(shared->DefaultFragmentProgram);
  _vorn_reference_program(ctx, &fp.Current, shared->DefaultFragmentProgram);
  fp.Cache = _vorn_create_program_cache();

  gl_geometry_program_state &gp = ctx->GeometryProgram;
  gp.Enabled = 0;
  _vorn_reference_program(ctx, &gp.Current, nullptr);
  gp.Cache = _vorn_create_program_cache();

  ctx->ATIFragmentShader.Enabled = 0;
  take_ati_shader(&ctx->ATIFragmentShader.Current, shared->DefaultFragmentShader);
}

// Undoes _vorn_init_program and nulls the pointers it releases. It has to run while the shared
// objects and ctx->Driver.DeleteProgram are still there, because it drops counts inside those
// objects and may delete the last holder's program.
void _vorn_release_program_state(gl_context *ctx) {
  _vorn_reference_program(ctx, &ctx->VertexProgram.Current, nullptr);
  _vorn_destroy_program_cache(ctx, ctx->VertexProgram.Cache);
  ctx->VertexProgram.Cache = nullptr;
  _vorn_reference_program(ctx, &ctx->FragmentProgram.Current, nullptr);
  _vorn_destroy_program_cache(ctx, ctx->FragmentProgram.Cache);
  ctx->FragmentProgram.Cache = nullptr;
  _vorn_reference_program(ctx, &ctx->GeometryProgram.Current, nullptr);
  _vorn_destroy_program_cache(ctx, ctx->GeometryProgram.Cache);
  ctx->GeometryProgram.Cache = nullptr;
  drop_ati_shader(ctx, &ctx->ATIFragmentShader.Current);
  std::free(ctx->Program.ErrorString);
  ctx->Program.ErrorString = nullptr;
}

// Rebinds the context to the defaults of the group ctx->Shared points at now, so that pointer has
// to be switched beforehand. References to the previous objects are released on the way.
void _vorn_update_default_objects_program(gl_context *ctx) {
  gl_shared_objects *shared = ctx->Shared;
  assert(shared->DefaultVertexProgram && shared->DefaultFragmentProgram);
  _vorn_reference_program(ctx, &ctx->VertexProgram.Current, shared->DefaultVertexProgram);
  _vorn_reference_program(ctx, &ctx->FragmentProgram.Current, shared->DefaultFragmentProgram);
  // No share group has a default geometry program.
  _vorn_reference_program(ctx, &ctx->GeometryProgram.Current, nullptr);
  // take_ati_shader overwrites the slot without releasing it, so the old reference has to be
  // dropped first.
  drop_ati_shader(ctx, &ctx->ATIFragmentShader.Current);
  take_ati_shader(&ctx->ATIFragmentShader.Current, shared->DefaultFragmentShader);
}

// The old message is freed before text is copied, so text must not point into ErrorString. Null is
// stored as an empty message.
void _vorn_record_program_error(gl_context *ctx, GLint position, const char *text) {
  ctx->Program.ErrorPos = position;
  std::free(ctx->Program.ErrorString);
  ctx->Program.ErrorString = _vorn_duplicate_string(text ? text : "");
}

// ---- instruction edits ----

bool _vorn_make_room_for_instructions(gl_program *prog, uint32_t start, uint32_t count) {
  // Opens a gap of count reset instructions at start; start equal to the length appends. The test
  // below also keeps n + count from wrapping.
  const uint32_t n = prog->NumInstructions;
  assert(start <= n);
  if (start > n || count > UINT32_MAX - n)
    return false;
  prog_insn *insns = _vorn_calloc_instruction_array(n + count);
  if (!insns)
    return false;
  // Targets at or past the gap follow their instruction: with start 2 and count 3, a branch to 2
  // goes to 5 while one to 1 stays. This waits until the allocation has succeeded, so a failure
  // leaves the program unchanged.
  for (uint32_t i = 0; i < n; ++i) {
    int32_t &target = prog->Instructions[i].BranchTarget;
    if (target > 0 && static_cast<uint32_t>(target) >= start)
      target += static_cast<int32_t>(count);
  }
  // The instructions (and the texts they own) move into the new array.
  if (start)
    std::memcpy(insns, prog->Instructions, start * sizeof(prog_insn));
  _vorn_reset_instructions(insns + start, count);
  if (n > start)
    std::memcpy(insns + start + count, prog->Instructions + start, (n - start) * sizeof(prog_insn));
  // Only the old array goes. Its Comment and Data pointers now belong to the copies, and freeing
  // them too would leave the new array with dead texts.
  std::free(prog->Instructions);
  prog->Instructions = insns;
  prog->NumInstructions = n + count;
  return true;
}

bool _vorn_erase_program_instructions(gl_program *prog, uint32_t start, uint32_t count) {
  const uint32_t n = prog->NumInstructions;
  assert(start <= n && count <= n - start);
  if (start > n || count > n - start)
    return false;
  prog_insn *insns = _vorn_calloc_instruction_array(n - count);
  if (!insns)
    return false;
  // Targets past start move back by count: erasing 2 instructions at 3 turns a branch to 7 into
  // one to 5. A branch to 3 stays, since the first instruction after the hole lands there.
  for (uint32_t i = 0; i < n; ++i) {
    int32_t &target = prog->Instructions[i].BranchTarget;
    if (target > 0 && static_cast<uint32_t>(target) > start)
      target -= static_cast<int32_t>(count);
  }
  // The erased instructions have no copy in the new array, so their texts must be freed here,
  // before the old array and its pointers go.
  free_texts(prog->Instructions + start, count);
  if (start)
    std::memcpy(insns, prog->Instructions, start * sizeof(prog_insn));
  if (n > start + count)
    std::memcpy(insns + start, prog->Instructions + start + count, (n - start - count) * sizeof(prog_insn));
  std::free(prog->Instructions);
  prog->Instructions = insns;
  prog->NumInstructions = n - count;
  return true;
}

// Compacts in place, so it needs no new instruction array; the allocation keeps its size and only
// NumInstructions shrinks. flags must have one byte for each instruction. Returns how many were
// erased.
uint32_t _vorn_erase_flagged_program_instructions(gl_program *prog, const uint8_t *flags) {
  const uint32_t n = prog->NumInstructions;
  // removed_before[i]: flagged instructions ahead of i. A branch target
  // moves back by those; one that was erased lands on the next kept one.
  std::vector<uint32_t> removed_before(size_t(n) + 1, 0);
  for (uint32_t i = 0; i < n; ++i)
    removed_before[i + 1] = removed_before[i] + (flags[i] ? 1 : 0);
  if (removed_before[n] == 0)
    return 0;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < n; ++i) {
    prog_insn &insn = prog->Instructions[i];
    if (flags[i]) {
      free_texts(&insn, 1);
      continue;
    }
    // With instructions 1 and 3 of 5 flagged, removed_before is 0 0 1 1 2 2. A branch to the
    // erased 3 becomes 2, where old instruction 4 now sits. A branch to 5, one past the end,
    // becomes 3, which is why the table has an extra entry.
    if (insn.BranchTarget > 0 && static_cast<uint32_t>(insn.BranchTarget) <= n)
      insn.BranchTarget -= static_cast<int32_t>(removed_before[insn.BranchTarget]);
    // The struct copy hands over the texts too; slots from kept onwards hold stale duplicates that
    // must not be freed.
    if (kept != i)
      prog->Instructions[kept] = insn;
    kept++;
  }
  prog->NumInstructions = kept;
  return n - kept;
}

// Marks the registers of file that instructions name as source or destination. Indices outside
// size are skipped, so a larger register number goes unseen, and the map is cleared first, so
// calls do not accumulate.
void _vorn_mark_register_file_usage(const gl_program *prog, prog_reg_file file, uint8_t *used, uint32_t size) {
  std::memset(used, 0, size);
  for (uint32_t i = 0; i < prog->NumInstructions; ++i) {
    const prog_insn &insn = prog->Instructions[i];
    if (insn.DstReg.File == file && insn.DstReg.Index < size)
      used[insn.DstReg.Index] = 1;
    const uint32_t sources = _vorn_opcode_source_count(insn.Opcode);
    for (uint32_t s = 0; s < sources; ++s) {
      const prog_src_register &src = insn.SrcReg[s];
      if (src.File == file && src.Index >= 0 && static_cast<uint32_t>(src.Index) < size)
        used[src.Index] = 1;
    }
  }
}

// Reads the map _vorn_mark_register_file_usage fills. With used 1 1 0 1, a search from 0 returns 2
// and one from 3 returns -1.
int32_t _vorn_find_free_register(const uint8_t *used, uint32_t size, uint32_t first) {
  assert(first < size);
  for (uint32_t i = first; i < size; ++i)
    if (!used[i])
      return static_cast<int32_t>(i);
  return -1;
}

// ---- copies and combinations ----

gl_program *_vorn_clone_program(gl_context *ctx, const gl_program *prog) {
  // The clone has the same Id but its own count of 1, and is not entered in the shared table here.
  // Fields not copied below keep what NewProgram gave them.
  gl_program *clone = ctx->Driver.NewProgram(ctx, prog->Target, prog->Id);
  if (!clone)
    return nullptr;
  assert(clone->Target == prog->Target);
  assert(clone->RefCount == 1);

  clone->String = _vorn_duplicate_string(prog->String);
  clone->Format = prog->Format;
  // An empty source counts as success and leaves the target pointer as it was; false means that
  // the allocation failed.
  auto copy_array = [](const prog_insn *from, uint32_t count, prog_insn **to) {
    if (!from || !count)
      return true;
    *to = _vorn_calloc_instruction_array(count);
    if (*to)
      _vorn_copy_instruction_array(*to, from, count);
    return *to != nullptr;
  };
  if (!copy_array(prog->Instructions, prog->NumInstructions, &clone->Instructions) ||
      !copy_array(prog->LoweredInstructions, prog->NumLoweredInstructions, &clone->LoweredInstructions)) {
    _vorn_reference_program(ctx, &clone, nullptr);
    return nullptr;
  }
  // Stays 0 when no lowered array was copied, so the count matches the pointer
  // _vorn_destroy_program frees with it.
  clone->NumLoweredInstructions = clone->LoweredInstructions ? prog->NumLoweredInstructions : 0;
  clone->InputsRead = prog->InputsRead;
  clone->OutputsWritten = prog->OutputsWritten;
  clone->SamplersUsed = prog->SamplersUsed;
  clone->ShadowSamplers = prog->ShadowSamplers;
  std::memcpy(clone->TexturesUsed, prog->TexturesUsed, sizeof clone->TexturesUsed);
  clone->Parameters = copy_list(prog->Parameters);
  std::memcpy(clone->LocalParams, prog->LocalParams, sizeof clone->LocalParams);
  clone->Varying = copy_list(prog->Varying);
  clone->Attributes = copy_list(prog->Attributes);
  clone->IndirectRegisterFiles = prog->IndirectRegisterFiles;
  // The sixteen counts are consecutive, from NumInstructions on.
  std::memcpy(
      &clone->NumInstructions, &prog->NumInstructions,
      offsetof(gl_program, NumNativeTexIndirections) + sizeof(uint32_t) - offsetof(gl_program, NumInstructions));

  // The casts rely on the driver having allocated the stage's full record, as _vorn_new_program
  // does. Another target is reported, yet the clone is still returned with the common parts.
  switch (prog->Target) {
  case GL_VERTEX_PROGRAM_ARB: {
    const auto *src = reinterpret_cast<const vertex_program_record *>(prog);
    auto *dst = reinterpret_cast<vertex_program_record *>(clone);
    dst->NvSyntax = src->NvSyntax;
    dst->PositionInvariant = src->PositionInvariant;
    break;
  }
  case GL_FRAGMENT_PROGRAM_ARB: {
    const auto *src = reinterpret_cast<const fragment_program_record *>(prog);
    auto *dst = reinterpret_cast<fragment_program_record *>(clone);
    dst->FogOption = src->FogOption;
    dst->UsesKill = src->UsesKill;
    dst->OriginUpperLeft = src->OriginUpperLeft;
    dst->PixelCenterInteger = src->PixelCenterInteger;
    break;
  }
  case GL_GEOMETRY_PROGRAM_NV: {
    const auto *src = reinterpret_cast<const geometry_program_record *>(prog);
    auto *dst = reinterpret_cast<geometry_program_record *>(clone);
    dst->VerticesOut = src->VerticesOut;
    dst->InputType = src->InputType;
    dst->OutputType = src->OutputType;
    break;
  }
  default: _vorn_report_internal_problem(nullptr, "Unexpected target in _vorn_clone_program");
  }
  return clone;
}

// Chains two fragment programs into a new one: a without its END, then b, with a's colour result
// handed over in a temporary where b would have read the primary colour. The instructions are
// copied before they are edited.
gl_program *_vorn_combine_programs(gl_context *ctx, const gl_program *prog_a, const gl_program *prog_b) {
  assert(prog_a->Target == GL_FRAGMENT_PROGRAM_ARB && prog_b->Target == GL_FRAGMENT_PROGRAM_ARB);
  assert(prog_a->NumInstructions >= 1);  // ends with END
  // If a has 5 instructions and b has 4, the result has 4 + 4 and b starts at index 4, so a branch
  // to 2 in b becomes one to 6.
  const uint32_t len_a = prog_a->NumInstructions - 1;
  const uint32_t len_b = prog_b->NumInstructions;
  const uint32_t params_a = prog_a->Parameters ? prog_a->Parameters->NumParameters : 0;

  prog_insn *insns = _vorn_calloc_instruction_array(len_a + len_b);
  if (!insns)
    return nullptr;
  _vorn_copy_instruction_array(insns, prog_a->Instructions, len_a);
  _vorn_copy_instruction_array(insns + len_a, prog_b->Instructions, len_b);
  for (uint32_t i = 0; i < len_b; ++i)
    insns[len_a + i].BranchTarget += static_cast<int32_t>(len_a);

  gl_program *prog = ctx->Driver.NewProgram(ctx, prog_a->Target, 0);
  if (!prog) {
    _vorn_free_instruction_array(insns, len_a + len_b);
    return nullptr;
  }
  prog->Instructions = insns;
  prog->NumInstructions = len_a + len_b;

  uint8_t temps_used[256];
  // Run on the joined code, so that a temporary used by either half counts as taken and a free one
  // found below clashes with neither.
  _vorn_mark_register_file_usage(prog, PROGRAM_TEMPORARY, temps_used, sizeof temps_used);

  const auto *frag_a = reinterpret_cast<const fragment_program_record *>(prog_a);
  const auto *frag_b = reinterpret_cast<const fragment_program_record *>(prog_b);
  reinterpret_cast<fragment_program_record *>(prog)->UsesKill = frag_a->UsesKill || frag_b->UsesKill;

  // b can get the primary colour as fragment input COL0 or through a state parameter. If its list
  // has that parameter, it is the one redirected, and its presence alone counts as a read.
  prog_reg_file color_file = PROGRAM_INPUT;
  int32_t color_index = FRAG_ATTRIB_COL0;
  bool b_reads_color = prog_b->InputsRead & (1u << FRAG_ATTRIB_COL0);
  const int32_t color_param = find_current_color_parameter(prog_b->Parameters);
  if (color_param >= 0) {
    color_file = PROGRAM_STATE_VAR;
    color_index = color_param;
    b_reads_color = true;
  }

  const bool a_writes_color = prog_a->OutputsWritten & (uint64_t{1} << FRAG_RESULT_COLOR);
  if (a_writes_color && b_reads_color) {
    int32_t temp = _vorn_find_free_register(temps_used, sizeof temps_used, 0);
    if (temp < 0) {
      _vorn_report_internal_problem(nullptr, "No free temp regs found in _vorn_combine_programs(), using 31");
      temp = 31;
    }
    // This has to precede the parameter shift further down: color_index is a position in b's own
    // list and would no longer match afterwards. Once redirected, a source is a temporary, which
    // the shift leaves alone.
    rewrite_register_references(insns, len_a, PROGRAM_OUTPUT, FRAG_RESULT_COLOR, temp);
    rewrite_register_references(insns + len_a, len_b, color_file, color_index, temp);
  }

  uint32_t inputs_b = prog_b->InputsRead;
  // b's colour now comes from a, so b no longer needs the input. If a itself reads COL0, the bit
  // returns with a's mask.
  if (a_writes_color)
    inputs_b &= ~(1u << FRAG_ATTRIB_COL0);
  prog->InputsRead = prog_a->InputsRead | inputs_b;
  prog->OutputsWritten = prog_b->OutputsWritten;
  prog->SamplersUsed = prog_a->SamplersUsed | prog_b->SamplersUsed;

  prog->Parameters = _vorn_merge_parameter_lists(prog_a->Parameters, prog_b->Parameters);
  // The merged list is indexed with a's entries first, so b's references move up by a's count:
  // with 6 parameters in a, b's parameter 2 becomes 8.
  for (uint32_t i = len_a; i < len_a + len_b; ++i) {
    prog_insn &insn = insns[i];
    const uint32_t sources = _vorn_opcode_source_count(insn.Opcode);
    for (uint32_t s = 0; s < sources; ++s)
      if (is_parameter_file(insn.SrcReg[s].File))
        insn.SrcReg[s].Index += static_cast<int32_t>(params_a);
  }
  return prog;
}

// ---- checks and messages ----

bool _vorn_valid_register_index(gl_context *ctx, unsigned stage, prog_reg_file file, int index) {
  const gl_program_limits *limits;
  switch (stage) {
  case PROGRAM_STAGE_VERTEX: limits = &ctx->Const.VertexProgram; break;
  case PROGRAM_STAGE_FRAGMENT: limits = &ctx->Const.FragmentProgram; break;
  case PROGRAM_STAGE_GEOMETRY: limits = &ctx->Const.GeometryProgram; break;
  default: _vorn_report_internal_problem(ctx, "unexpected shader type in _vorn_valid_register_index()"); return false;
  }
  const auto below = [index](uint32_t limit) { return index >= 0 && static_cast<int64_t>(index) < limit; };
  // The limit counts single components and a register holds four: 1024 components give 256 slots.
  const int64_t uniform_slots = limits->MaxUniformComponents / 4;
  const uint32_t varyings = ctx->Const.MaxVarying;

  switch (file) {
  case PROGRAM_UNDEFINED: return true;
  case PROGRAM_TEMPORARY: return static_cast<int64_t>(index) < limits->MaxTemps;
  case PROGRAM_ENV: return below(limits->MaxEnvParams);
  case PROGRAM_LOCAL: return below(limits->MaxLocalParams);
  case PROGRAM_NAMED: return below(limits->MaxParameters);
  case PROGRAM_ADDR: return below(limits->MaxAddressRegs);
  case PROGRAM_UNIFORM:
  case PROGRAM_STATE_VAR: return index >= 0 && index < uniform_slots;
  // Constants accept a negative index as well: with 256 slots, -255 to 255 pass, while uniforms
  // and state variables start at 0.
  case PROGRAM_CONST: return index > -uniform_slots && index < uniform_slots;
  case PROGRAM_INPUT:
    switch (stage) {
    case PROGRAM_STAGE_VERTEX: return below(16 + ctx->Const.VertexProgram.MaxAttribs);
    case PROGRAM_STAGE_FRAGMENT: return below(14 + varyings);
    default: return below(16 + varyings);
    }
  case PROGRAM_OUTPUT:
    switch (stage) {
    case PROGRAM_STAGE_VERTEX: return below(16 + varyings);
    case PROGRAM_STAGE_FRAGMENT: return below(3 + ctx->Const.MaxDrawBuffers);
    default: return below(18 + varyings);
    }
  default: _vorn_report_internal_problem(ctx, "unexpected register file in _vorn_valid_register_index()"); return false;
  }
}

// Turns a character offset into a line and column, both counted from 1, and returns that line
// without its newline in memory the caller frees. For the text ab, newline, cd and position 4, the
// second line starts at 3, so the column is 4 - 3 + 1 = 2 and the copy reads cd. A failed
// allocation returns null with line and column already set.
char *_vorn_locate_line_in_source(const char *text, GLint position, GLint *line, GLint *column) {
  // A position past the end of the text stops at its end.
  const char *line_start = text;
  const char *p = text;
  GLint line_number = 1;
  for (GLint i = 0; i < position && *p; ++i, ++p) {
    if (*p == '\n') {
      line_number++;
      line_start = p + 1;
    }
  }
  *line = line_number;
  *column = static_cast<GLint>(p - line_start) + 1;
  const char *end = line_start;
  while (*end && *end != '\n')
    ++end;
  const size_t length = static_cast<size_t>(end - line_start);
  auto *copy = static_cast<char *>(std::malloc(length + 1));
  if (!copy)
    return nullptr;
  std::memcpy(copy, line_start, length);
  copy[length] = '\0';
  return copy;
}

// ---- what derived-state validation reads of a program ----

namespace {
// Vertex result 2 and fragment input 2 are the secondary colour.
constexpr uint64_t SECONDARY_COLOR_RESULT = 1ull << 2;
constexpr uint32_t SECONDARY_COLOR_INPUT = 1u << 2;
}  // namespace

GLuint _vorn_program_instruction_count(const gl_program *prog) { return prog->NumInstructions; }
bool _vorn_program_writes_secondary_color(const gl_program *prog) {
  return (prog->OutputsWritten & SECONDARY_COLOR_RESULT) != 0;
}
bool _vorn_program_reads_secondary_color(const gl_program *prog) {
  return (prog->InputsRead & SECONDARY_COLOR_INPUT) != 0;
}
// A missing list and an empty one both count as having none.
bool _vorn_program_has_parameters(const gl_program *prog) {
  return prog->Parameters && prog->Parameters->NumParameters > 0;
}
// Without a list the program depends on no state group, hence 0.
GLbitfield _vorn_program_parameter_state_flags(const gl_program *prog) {
  return prog->Parameters ? prog->Parameters->StateFlags : 0;
}
