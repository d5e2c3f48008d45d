// State-reference tokens: five of them name the GL state a PROGRAM_STATE_VAR
// parameter reads; the fetch of that state, its state bits and its text.
#ifndef VORN_PROGRAM_PROG_STATEVARS_H
#define VORN_PROGRAM_PROG_STATEVARS_H

#include <cstddef>
#include <cstdint>

constexpr unsigned STATE_LENGTH = 5;

enum prog_state_token : int32_t {
  STATE_MATERIAL = 100,
  STATE_LIGHT,
  STATE_LIGHTMODEL_AMBIENT,
  STATE_LIGHTMODEL_SCENECOLOR,
  STATE_LIGHTPROD,
  STATE_TEXGEN,
  STATE_FOG_COLOR,
  STATE_FOG_PARAMS,
  STATE_CLIP_PLANE,
  STATE_POINT_SIZE,
  STATE_POINT_ATTENUATION,
  STATE_MATRIX_MODELVIEW,
  STATE_MATRIX_PROJECTION,
  STATE_MATRIX_MVP,
  STATE_MATRIX_TEXTURE,
  STATE_MATRIX_PROGRAM,
  STATE_INVERSE,
  STATE_TRANSPOSE,
  STATE_INVTRANS,
  STATE_AMBIENT,
  STATE_DIFFUSE,
  STATE_SPECULAR,
  STATE_EMISSION,
  STATE_SHININESS,
  STATE_HALF,
  STATE_POSITION,
  STATE_ATTENUATION,
  STATE_SPOT_DIRECTION,
  STATE_SPOT_CUTOFF,
  STATE_EYE_S,
  STATE_EYE_T,
  STATE_EYE_R,
  STATE_EYE_Q,
  STATE_OBJECT_S,
  STATE_OBJECT_T,
  STATE_OBJECT_R,
  STATE_OBJECT_Q,
  STATE_TEXENV,
  STATE_DEPTH_RANGE,
  STATE_VERTEX_PROGRAM,
  STATE_FRAGMENT_PROGRAM,
  STATE_ENV,
  STATE_LOCAL,
  STATE_INTERNAL,
  STATE_CURRENT,
  STATE_NORMAL_SCALE,
  STATE_TEXRECT_SCALE,
  STATE_FOG_PARAMS_OPTIMIZED,
  STATE_POINT_SIZE_CLAMPED,
  STATE_POINT_SIZE_IMPL_CLAMP,
  STATE_LIGHT_SPOT_DIR_NORMALIZED,
  STATE_LIGHT_POSITION,
  STATE_LIGHT_POSITION_NORMALIZED,
  STATE_LIGHT_HALF_VECTOR,
  STATE_PT_SCALE,
  STATE_PT_BIAS,
  STATE_COMPARE_FAIL_VALUE,
  STATE_FB_SIZE,
  STATE_FB_WPOS_Y_TRANSFORM,
  STATE_ROT_MATRIX_ROW0,
  STATE_ROT_MATRIX_ROW1,
  STATE_DRIVER_STATE,
};
static_assert(STATE_INTERNAL == 143 && STATE_CURRENT == 144 && STATE_DRIVER_STATE == 161, "token numbering");

struct gl_context;
struct prog_param_list;

// Fetches every PROGRAM_STATE_VAR entry of list (may be null) from ctx.
void _vorn_refresh_state_parameters(gl_context *ctx, prog_param_list *list);
// The same for a list whose values were fetched before the state groups in
// changed (_NEW_* bits) changed: only the entries those changes can reach.
// False when none was fetched again.
bool _vorn_refresh_changed_state_parameters(gl_context *ctx, prog_param_list *list, uint32_t changed);
// The _NEW_* bits a reference depends on.
uint32_t make_state_flags(const int32_t tokens[STATE_LENGTH]);
// The reference's text ("state.light[0].diffuse"), allocated; null when out
// of memory.
char *_vorn_state_token_string(const int32_t tokens[STATE_LENGTH]);
// Appends the token's word to the NUL-terminated text in buffer (size bytes),
// truncating at the buffer's end.
void _vorn_append_state_token_word(char *buffer, size_t size, int32_t token);
// Loads the NV tracked matrices into the vertex environment parameters.
void _vorn_load_tracked_matrices(gl_context *ctx);

#endif
