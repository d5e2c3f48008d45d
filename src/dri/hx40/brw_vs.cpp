// The VS program key from GL state, the compile driver and the VS program
// atom: the program is found in the state cache by its key or compiled and
// uploaded with its program data and constant map.
#include "dri/hx40/brw_vs.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>

#include "dri/hx40/brw_state.h"
#include "dri/hx40/brw_thread_prog.h"
#include "main/mtypes.h"
#include "program/prog_parameter.h"
#include "program/program.h"
#include "main/light.h"

namespace {

uint32_t parameter_count(const gl_program *prog) { return prog->Parameters ? prog->Parameters->NumParameters : 0; }

// The program data (with its constant map) of the program now in
// vs_program_bo.
void make_current(brw_context_record *brw, const void *aux) {
  brw->vs_program_data = static_cast<const brw_vs_program_data *>(aux);
  brw->vs_constant_map = reinterpret_cast<const int8_t *>(brw->vs_program_data + 1);
  // What the URB and constant layouts read.
  brw->vs_vue_entry_size = brw->vs_program_data->vue_entry_size;
  brw->vs_const_floats = brw->vs_program_data->const_floats;
}

}  // namespace

void brw_vs_build_key(const brw_context_record *brw, const gl_program *vp, brw_vs_program_key *key) {
  const gl_context *ctx = &brw->intel.ctx;
  std::memset(key, 0, sizeof *key);
  key->program_serial = vp ? brw_vertex_program(vp)->serial : 0;
  key->user_clip_planes = std::popcount(ctx->Transform.ClipPlanesEnabled) & 0xF;
  key->edge_flag_output = ctx->Polygon.FrontMode != GL_FILL || ctx->Polygon.BackMode != GL_FILL;
  key->two_sided_lighting = _vorn_two_sided_colors(ctx);
  // Points other than sprites are whole pixels wide, whatever size the
  // program gives them.
  key->whole_point_size = !ctx->Point.PointSprite && vp && brw_has_slot(vp->OutputsWritten, VERT_RESULT_PSIZ);
  if (ctx->Point.PointSprite) {
    uint32_t units = 0;
    for (unsigned i = 0; i < 8; i++)
      if (ctx->Point.CoordReplace[i])
        units |= 1u << i;
    key->coord_replace_units = units;
    // The SF program of generations 4 and 5 sets up only what the VUE
    // holds: a slot for the point coordinate the fragment program reads.
    const gl_program *fp = ctx->FragmentProgram._Current;
    key->point_coord_output = brw->intel.gen < 6 && fp && (fp->InputsRead >> FRAG_ATTRIB_PNTC & 1);
  }
}

uint64_t brw_vs_outputs_for_key(uint64_t outputs, const brw_vs_program_key &key, int gen) {
  // The VUE holds the slots below 32, and a GLSL clip vertex that the clip
  // thread of generations 4 and 5 cuts by; generation 6's VS writes the
  // distances from it instead.
  const bool clip_vertex = gen < 6 && key.user_clip_planes > 0 && brw_has_slot(outputs, VERT_RESULT_CLIP_VERTEX);
  outputs &= 0xffffffffu;
  if (clip_vertex)
    outputs |= uint64_t(1) << VERT_RESULT_CLIP_VERTEX;
  // Every vertex has a position, even where the program leaves it undefined.
  outputs |= uint64_t(1) << VERT_RESULT_HPOS;
  if (key.edge_flag_output)
    outputs |= uint64_t(1) << VERT_RESULT_EDGE;
  // A back face takes its back colour in the front colour's place (the SF
  // and clip programs copy it there on generations 4 and 5, the SF unit's
  // swizzle reads the one after it on generation 6): a program that writes
  // only the back colour still needs that slot (its front value is
  // undefined).
  if (key.two_sided_lighting)
    for (unsigned i = 0; i < 2; i++)
      if (brw_has_slot(outputs, VERT_RESULT_BFC0 + i))
        outputs |= uint64_t(1) << (VERT_RESULT_COL0 + i);
  // A VUE slot for the SF unit to write each replaced coordinate into.
  for (unsigned i = 0; i < 8; i++)
    if (key.coord_replace_units >> i & 1)
      outputs |= uint64_t(1) << (VERT_RESULT_TEX0 + i);
  if (key.point_coord_output)
    outputs |= uint64_t(1) << VERT_RESULT_POINT_COORD;
  return outputs;
}

uint32_t brw_vs_inputs_for_key(uint32_t inputs, const brw_vs_program_key &key) {
  return inputs | (key.edge_flag_output ? 1u << VERT_ATTRIB_EDGEFLAG : 0);
}

bool brw_vs_build_program(brw_context_record *brw, brw_vs_compile_state *c) {
  brw_eu_begin_program(brw, &c->eu);
  const gl_program *prog = &c->vp->base.Base;
  c->prog_data.outputs_written = brw_vs_outputs_for_key(prog->OutputsWritten, c->key, brw->intel.gen);
  c->prog_data.inputs_used = brw_vs_inputs_for_key(prog->InputsRead, c->key);
  if (parameter_count(prog) > BRW_VS_MAX_PARAMS) {
    c->failed = c->too_large = true;
    return false;
  }
  brw_vs_emit(c);
  return !c->failed;
}

void brw_vs_compile_program(brw_context_record *brw, brw_vertex_program_record *vp, const brw_vs_program_key *key) {
  auto c = std::make_unique<brw_vs_compile_state>();
  c->key = *key;
  c->vp = vp;
  brw_release_bo(&brw->vs_program_bo);
  brw->vs_program_data = nullptr;
  brw->vs_constant_map = nullptr;
  if (!brw_vs_build_program(brw, c.get()) || c->eu.overflowed) {
    // The software pipeline draws it. Only a malformed program is a
    // problem, and the translation has reported it.
    if ((c->too_large || c->eu.overflowed) && (INTEL_DEBUG & DEBUG_FALLBACKS))
      std::fprintf(stderr, "FALLBACK: vertex program too large for the hardware\n");
    brw->intel.Fallback = 1;
    return;
  }
  // The program data followed by one constant-map byte per parameter.
  const uint32_t params = parameter_count(&vp->base.Base);
  uint8_t aux[sizeof(brw_vs_program_data) + BRW_VS_MAX_PARAMS];
  std::memcpy(aux, &c->prog_data, sizeof c->prog_data);
  std::memcpy(aux + sizeof c->prog_data, c->constant_map, params);
  if (const void *cached = brw_upload_thread_program(brw, &c->eu, 0, "vs", BRW_VS_PROG, key, sizeof *key, aux,
                                                     uint32_t(sizeof c->prog_data + params), &brw->vs_program_bo))
    make_current(brw, cached);
}

void brw_prepare_vs_program(brw_context_record *brw) {
  gl_program *prog = brw->intel.ctx.VertexProgram._Current;
  brw_release_bo(&brw->vs_program_bo);
  if (!prog) {
    brw->vs_program_data = nullptr;
    brw->vs_constant_map = nullptr;
    return;
  }
  brw_vs_program_key key;
  brw_vs_build_key(brw, prog, &key);
  if (const void *cached =
          brw_find_thread_program(brw, BRW_VS_PROG, &key, sizeof key, nullptr, 0, &brw->vs_program_bo)) {
    make_current(brw, cached);
    return;
  }
  brw_vs_compile_program(brw, brw_vertex_program(prog), &key);
}

// Before the VS atom has compiled the current program (units prepared on
// their own), what its compile will record.
uint32_t brw_vs_inputs_used(const brw_context_record *brw) {
  if (brw->vs_program_data)
    return brw->vs_program_data->inputs_used;
  const gl_program *vp = brw->intel.ctx.VertexProgram._Current;
  brw_vs_program_key key;
  brw_vs_build_key(brw, nullptr, &key);
  return brw_vs_inputs_for_key(vp ? vp->InputsRead : 1, key);
}

uint64_t brw_vs_outputs_written(const brw_context_record *brw) {
  if (brw->vs_program_data)
    return brw->vs_program_data->outputs_written;
  const gl_program *vp = brw->intel.ctx.VertexProgram._Current;
  brw_vs_program_key key;
  brw_vs_build_key(brw, nullptr, &key);
  // Position and front colour without a program.
  return brw_vs_outputs_for_key(vp ? vp->OutputsWritten : 0x3, key, brw->intel.gen);
}

const float *brw_user_clip_plane(const brw_context_record *brw, unsigned plane) {
  const gl_context *ctx = &brw->intel.ctx;
  const gl_program *vp = ctx->VertexProgram._Current;
  // A clip vertex is in eye space: the planes as they were given.
  if (vp && brw_has_slot(vp->OutputsWritten, VERT_RESULT_CLIP_VERTEX))
    return ctx->Transform.EyeUserPlane[plane];
  return ctx->Transform._ClipUserPlane[plane];
}

const brw_state_atom brw_vs_prog = {
    .core_mask = _NEW_LIGHT | _NEW_POINT | _NEW_POLYGON | _NEW_TRANSFORM | _NEW_PROGRAM,
    .brw_mask = BRW_NEW_VERTEX_PROGRAM | BRW_NEW_FRAGMENT_PROGRAM,
    .prepare = brw_prepare_vs_program,
};
