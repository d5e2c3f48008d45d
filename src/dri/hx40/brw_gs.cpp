// The GS program key, the decision whether a thread runs, the compile and
// its state atom.
#include "dri/hx40/brw_gs.h"

#include <cstring>
#include <memory>

#include "dri/hx40/brw_state.h"
#include "dri/hx40/brw_thread_prog.h"

namespace {

constexpr uint8_t kPrimMap[10] = {0, 1, 2, 1, 4, 4, 4, 7, 8, 4};

// Any generation from 6 up answers false whatever the mode, so brw_prepare_gs_prog returns there
// before it looks up or compiles a program.
bool needs_thread(const brw_context_record *brw, GLenum mode) {
  return brw->intel.gen < 6 && (mode == GL_QUADS || mode == GL_QUAD_STRIP || mode == GL_LINE_LOOP);
}

}  // namespace

void brw_gs_build_key(brw_context_record *brw, brw_gs_prog_key *key) {
  const gl_context *ctx = &brw->intel.ctx;
  std::memset(key, 0, sizeof *key);
  key->vs_outputs = brw_vs_outputs_written(brw);
  const GLenum mode = brw->primitive;
  key->prim = mode < 10 ? kPrimMap[mode] : 4;
  // Quads that are not flat shaded take the first-vertex order even under the last-vertex
  // convention, as no single vertex then supplies the colour. brw_gs_quads emits 0, 1, 2, 3 for
  // them instead of 3, 0, 1, 2.
  key->first_provoking = ctx->Light.ProvokingVertex == GL_FIRST_VERTEX_CONVENTION ||
                         (mode == GL_QUADS && ctx->Light.ShadeModel != GL_FLAT);
  key->needs_thread = needs_thread(brw, mode);
}

bool brw_gs_build_program(brw_context_record *brw, brw_gs_compile *c) {
  c->attr_count = brw_popcount_bits(c->key.vs_outputs);
  // Two attributes share one register, rounded up, with the header registers added. Five
  // attributes need 3 registers, so a vertex takes 4 (128 bytes) on generation 4 and 6 (192 bytes)
  // on generation 5.
  c->vert_regs = (c->attr_count + 1) / 2 + (brw->intel.gen == 5 ? 3 : 1);
  c->vert_bytes = 32 * c->vert_regs;
  brw_eu_begin_program(brw, &c->func);
  c->func.spf_mode = true;
  brw_eu_set_mask_control(&c->func, BRW_MASK_DISABLE);
  if (brw->intel.gen >= 6)
    return false;
  switch (c->key.prim) {
  case 7: brw_gs_quads(c); return true;
  case 8: brw_gs_quad_strip(c); return true;
  case 2: brw_gs_lines(c); return true;
  default: return false;
  }
}

void brw_compile_gs_prog(brw_context_record *brw, const brw_gs_prog_key *key) {
  auto c = std::make_unique<brw_gs_compile>();
  c->key = *key;
  if (!brw_gs_build_program(brw, c.get()))
    return;
  brw_upload_thread_program(brw, &c->func, DEBUG_GS, "gs", BRW_GS_PROG, key, sizeof *key, &c->prog_data,
                            sizeof c->prog_data, &brw->gs_program_bo);
  brw->gs_prog_data = c->prog_data;
}

void brw_prepare_gs_prog(brw_context_record *brw) {
  brw_gs_prog_key key;
  brw_gs_build_key(brw, &key);
  // The flag is raised here only when the thread turns on or off. The unit state and the pipelined
  // pointers both listen for it, since each is built differently without a thread.
  if (bool(key.needs_thread) != brw->gs_prog_active) {
    brw->cache_dirty |= CACHE_NEW_GS_PROG;
    brw->gs_prog_active = key.needs_thread;
  }
  // The old reference is dropped before the early return, because later atoms test gs_program_bo
  // to decide whether a thread exists.
  brw_release_bo(&brw->gs_program_bo);
  if (!brw->gs_prog_active)
    return;
  if (!brw_find_thread_program(brw, BRW_GS_PROG, &key, sizeof key, &brw->gs_prog_data, sizeof brw->gs_prog_data,
                               &brw->gs_program_bo))
    brw_compile_gs_prog(brw, &key);
}

const brw_state_atom brw_gs_prog = {
    .core_mask = _NEW_LIGHT,
    .brw_mask = BRW_NEW_PRIMITIVE,
    .cache_mask = CACHE_NEW_VS_PROG,
    .prepare = brw_prepare_gs_prog,
};
