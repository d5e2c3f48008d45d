/*
 * Turns GL enums into hardware codes and passes render-mode changes on to the backend. Compare
 * functions, stencil ops and blend factors go through translate, which scans a small table and
 * returns the caller's fallback when no row matches; logic ops are computed from the enum's low
 * bits instead. No translation reports failure to its caller, so an unknown value still yields a
 * code.
 */
#include "dri/intel/intel_state.h"

#include <cstdio>
#include <span>

#include "dri/intel/intel_context.h"
#include "main/dd.h"

namespace {

struct enum_code {
  GLenum gl;
  int code;
};

constexpr enum_code kCompareFuncs[] = {
    {GL_NEVER, 1},   {GL_LESS, 2},     {GL_EQUAL, 3},  {GL_LEQUAL, 4},
    {GL_GREATER, 5}, {GL_NOTEQUAL, 6}, {GL_GEQUAL, 7}, {GL_ALWAYS, 0},
};

// Each function gets the compare code of its negation with swapped operands.
constexpr enum_code kShadowCompareFuncs[] = {
    {GL_NEVER, 0},   {GL_LESS, 4},     {GL_EQUAL, 6},  {GL_LEQUAL, 2},
    {GL_GREATER, 7}, {GL_NOTEQUAL, 3}, {GL_GEQUAL, 5}, {GL_ALWAYS, 1},
};

// GL_ZERO has no row: it gets its code 1 from the silent fallback in intel_stencil_op_to_hw, as
// does an unknown op.
constexpr enum_code kStencilOps[] = {
    {GL_KEEP, 0}, {GL_REPLACE, 2}, {GL_INCR, 3}, {GL_DECR, 4}, {GL_INCR_WRAP, 5}, {GL_DECR_WRAP, 6}, {GL_INVERT, 7},
};

constexpr enum_code kBlendFactors[] = {
    {GL_ZERO, 1},
    {GL_ONE, 2},
    {GL_SRC_COLOR, 3},
    {GL_ONE_MINUS_SRC_COLOR, 4},
    {GL_SRC_ALPHA, 5},
    {GL_ONE_MINUS_SRC_ALPHA, 6},
    {GL_DST_ALPHA, 7},
    {GL_ONE_MINUS_DST_ALPHA, 8},
    {GL_DST_COLOR, 9},
    {GL_ONE_MINUS_DST_COLOR, 10},
    {GL_SRC_ALPHA_SATURATE, 11},
    {GL_CONSTANT_COLOR, 12},
    {GL_ONE_MINUS_CONSTANT_COLOR, 13},
    {GL_CONSTANT_ALPHA, 14},
    {GL_ONE_MINUS_CONSTANT_ALPHA, 15},
};

// `who` names the translation in the line an unknown value prints; null
// means unknown values take the default silently.
int translate(std::span<const enum_code> table, GLenum value, int fallback, const char *who) {
  for (const enum_code &row : table)
    if (row.gl == value)
      return row.code;
  if (who)
    fprintf(stderr, "Unknown value in %s: %x\n", who, value);
  return fallback;
}

void intel_render_mode_hook(gl_context *ctx, GLenum mode) {
  // Without a backend the change is dropped. GL_SELECT and GL_FEEDBACK pass true for the fallback
  // bit, GL_RENDER passes false.
  if (const intel_backend_hooks *backend = intel_backend())
    backend->draw_buffer_noop(ctx, INTEL_FALLBACK_RENDERMODE, mode != GL_RENDER);
}

}  // namespace

int intel_translate_compare_func(GLenum func) {
  return translate(kCompareFuncs, func, 0, "intel_translate_compare_func");
}

int intel_translate_shadow_compare_func(GLenum func) {
  return translate(kShadowCompareFuncs, func, 1, "intel_translate_shadow_compare_func");
}

int intel_stencil_op_to_hw(GLenum op) { return translate(kStencilOps, op, 1, nullptr); }

// The hardware numbers the sixteen logic ops with the GL value's four bits
// reversed.
int intel_logic_op_to_hw(GLenum opcode) {
  // The unsigned subtraction wraps for an opcode below GL_CLEAR, so the one range test catches
  // both sides; they get 15, the code of GL_SET.
  const GLenum index = opcode - GL_CLEAR;
  if (index > 15)
    return 15;
  // GL_COPY has index 3, binary 0011, which becomes 1100, or 12.
  return static_cast<int>(((index & 1) << 3) | ((index & 2) << 1) | ((index & 4) >> 1) | ((index & 8) >> 3));
}

int intel_translate_blend_factor(GLenum factor) {
  return translate(kBlendFactors, factor, 1, "intel_translate_blend_factor");
}

void intel_install_render_mode_hook(gl_driver_hooks *driver) { driver->RenderMode = intel_render_mode_hook; }
