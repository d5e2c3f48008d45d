// The SF program key, compile and its state atom.
#include "dri/hx40/brw_sf.h"

#include <memory>
#include <cstring>

#include "dri/hx40/brw_state.h"
#include "dri/hx40/brw_thread_prog.h"
#include "main/errors.h"
#include "main/light.h"

void brw_sf_build_key(brw_context_record *brw, brw_sf_prog_key *key) {
  const gl_context *ctx = &brw->intel.ctx;
  // Fields set only on a condition below start at zero, so states that need the same program give
  // the same key: without sprites coord_replace_units stays 0, and without two-sided colours
  // front_ccw stays 0.
  std::memset(key, 0, sizeof *key);
  key->vs_outputs = brw_vs_outputs_written(brw);
  switch (brw->reduced_primitive) {
  case GL_POINTS: key->prim = SF_POINTS; break;
  case GL_LINES: key->prim = SF_LINES; break;
  // Anything but points and lines is a triangle; an edge slot among the vertex outputs picks the
  // unfilled variant, which chooses its set-up when the thread runs.
  default: key->prim = brw_has_slot(key->vs_outputs, VERT_RESULT_EDGE) ? SF_UNFILLED_TRIS : SF_TRIANGLES; break;
  }
  key->sprites = ctx->Point.PointSprite != 0;
  if (key->sprites)
    for (unsigned i = 0; i < 8 && i < MAX_TEXTURE_COORD_UNITS; i++)
      if (ctx->Point.CoordReplace[i])
        key->coord_replace_units |= uint8_t(1u << i);
  // The hardware's sprite t grows with the render target's rows: down the
  // picture in a window, up it in a framebuffer object, whose rows are not
  // flipped.
  const bool to_fbo = ctx->DrawBuffer && ctx->DrawBuffer->Name != 0;
  // Lower left in a window gives 1 and in a framebuffer object 0; upper left gives 0 and 1.
  key->sprite_lower_left = (ctx->Point.SpriteOrigin == GL_LOWER_LEFT) != to_fbo;
  key->two_sided = _vorn_two_sided_colors(ctx);
  key->flat = ctx->Light.ShadeModel == GL_FLAT;
  key->noperspective_colors = ctx->Hint.PerspectiveCorrection == GL_FASTEST;
  if (key->two_sided)
    key->front_ccw = brw_front_winding_ccw(ctx);
}

void brw_sf_build_program(brw_context_record *brw, brw_sf_compile *c) {
  brw_eu_begin_program(brw, &c->func);
  unsigned count = 0;
  // Packs the written slots without gaps and records the mapping both ways: slots 0, 3 and 5 get
  // indices 0, 1 and 2. An unwritten slot keeps index 0, the same as the first written one, so
  // test vs_outputs before using index_of_slot.
  for (unsigned slot = 0; slot < BRW_VUE_SLOTS; slot++) {
    if (!(c->key.vs_outputs >> slot & 1))
      continue;
    c->index_of_slot[slot] = uint8_t(count);
    c->slot_of_index[count] = uint8_t(slot);
    count++;
  }
  c->attr_count = c->setup_count = count;
  // Two attributes share a register, rounded up: 5 attributes take 3 registers per vertex and give
  // an entry size of 6.
  c->attr_regs = c->setup_regs = (count + 1) / 2;
  c->prog_data.vert_regs_read = c->attr_regs;
  c->prog_data.out_entry_size = 2 * c->setup_regs;

  switch (c->key.prim) {
  case SF_TRIANGLES:
    c->vert_count = 3;
    brw_emit_tri_setup(c, true);
    break;
  case SF_UNFILLED_TRIS:
    c->vert_count = 3;
    brw_emit_anyprim_setup(c);
    break;
  case SF_LINES:
    c->vert_count = 2;
    brw_emit_line_setup(c, true);
    break;
  default:
    c->vert_count = 1;
    if (c->key.sprites)
      brw_emit_point_sprite_setup(c, true);
    else
      brw_emit_point_setup(c, true);
    break;
  }
}

void brw_compile_sf_prog(brw_context_record *brw, const brw_sf_prog_key *key) {
  // The record holds the whole instruction store: too large for the stack.
  auto c = std::make_unique<brw_sf_compile>();
  // The build reads the key from c, so it must be there first.
  c->key = *key;
  brw_sf_build_program(brw, c.get());
  brw_upload_thread_program(brw, &c->func, DEBUG_SF, "sf", BRW_SF_PROG, key, sizeof *key, &c->prog_data,
                            sizeof c->prog_data, &brw->sf_program_bo);
  brw->sf_prog_data = c->prog_data;
}

void brw_prepare_sf_prog(brw_context_record *brw) {
  brw_sf_prog_key key;
  brw_sf_build_key(brw, &key);
  // A hit and a compile both leave the program's data in brw->sf_prog_data, which the entry size
  // below is read from.
  if (!brw_find_thread_program(brw, BRW_SF_PROG, &key, sizeof key, &brw->sf_prog_data, sizeof brw->sf_prog_data,
                               &brw->sf_program_bo))
    brw_compile_sf_prog(brw, &key);
  brw->sf_urb_entry_size = brw->sf_prog_data.out_entry_size;
}

// The sprite origin and the front winding flip with the framebuffer.
const brw_state_atom brw_sf_prog = {
    .core_mask = _NEW_HINT | _NEW_LIGHT | _NEW_POINT | _NEW_POLYGON | _NEW_BUFFERS | _NEW_PROGRAM,
    .brw_mask = BRW_NEW_REDUCED_PRIMITIVE,
    .cache_mask = CACHE_NEW_VS_PROG,
    .prepare = brw_prepare_sf_prog,
};
