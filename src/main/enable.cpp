// The capability switch and its queries, driven by the tables of
// main/enable.def.
#include "main/enable.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "main/arrayobj.h"
#include "main/context.h"
#include "main/enable_caps.h"
#include "main/enums.h"
#include "main/errors.h"
#include "main/matrix_math.h"
#include "main/state_entry.h"
#include "main/state_modules.h"

namespace {

using cap_kind = gl_cap_kind;
using cap_row = gl_enable_cap;
constexpr uint16_t NONE = gl_cap_no_requirement;
constexpr uint16_t V31 = gl_cap_version_31;
// Negative markers can't collide with the array indices stored in the same field; client_flag
// resolves them at run time.
constexpr int TEXCOORD = -1;
constexpr int RESTART = -2;

// One client-state capability. req guards enabling and disabling, while query_req guards
// _vorn_IsEnabled, so the two may differ.
struct client_row {
  GLenum cap;
  int array;  // index in the array object, TEXCOORD or RESTART
  uint16_t req, query_req;
};

// Turns an extension flag's name into its byte offset within gl_extension_flags; requirement_met
// reads the flag back through that offset.
#define E(flag) static_cast<uint16_t>(offsetof(gl_extension_flags, flag))
// Expands to nothing, so this inclusion of the shared table yields the client rows alone.
#define ENABLE_CAP(cap, kind, offset, arg, new_state, req_a, req_b, groups, get, told)
#define CLIENT_CAP(cap, array, req, query_req) client_row{static_cast<GLenum>(cap), array, req, query_req},
constexpr client_row client_rows[] = {
#include "main/enable.def"
};
#undef ENABLE_CAP
#undef CLIENT_CAP
#undef E

// Sorted copies, searched by value.
template <typename Row, std::size_t N>
constexpr std::array<Row, N> sorted(const Row (&rows)[N]) {
  std::array<Row, N> out{};
  for (std::size_t i = 0; i < N; i++)
    out[i] = rows[i];
  // Ordering by cap is what the binary search in find depends on. Because the tables are sorted
  // here, rows in enable.def may stand in any order.
  std::sort(out.begin(), out.end(), [](const Row &a, const Row &b) { return a.cap < b.cap; });
  return out;
}

constexpr auto caps = sorted(gl_enable_caps);
constexpr auto clients = sorted(client_rows);

template <typename Table>
const typename Table::value_type *find(const Table &table, GLenum cap) {
  // lower_bound stops at the first row not below cap, which may belong to a larger value or be the
  // end, so equality is tested before the row is returned. An unknown cap gives null.
  auto it = std::lower_bound(table.begin(), table.end(), cap,
                             [](const typename Table::value_type &row, GLenum c) { return row.cap < c; });
  return it != table.end() && it->cap == cap ? &*it : nullptr;
}

bool requirement_met(const gl_context *ctx, uint16_t req) {
  // The version needs 3.1 or later: 3.0 gives 30 and fails, 3.1 gives 31 and passes.
  if (req == V31)
    return ctx->VersionMajor * 10 + ctx->VersionMinor > 30;
  // Here req is a byte offset into the extension flags. NONE is not a valid offset, so callers
  // must filter it out first.
  return reinterpret_cast<const uint8_t *>(&ctx->Extensions)[req] != 0;
}

// The two requirements are alternatives: one that is met is enough. A row with neither is open to
// any context.
bool requirements_met(const gl_context *ctx, uint16_t a, uint16_t b) {
  if (a == NONE && b == NONE)
    return true;
  return (a != NONE && requirement_met(ctx, a)) || (b != NONE && requirement_met(ctx, b));
}

uint8_t *context_flag(gl_context *ctx, const cap_row &row) { return _vorn_enable_cap_flag(ctx, row); }

gl_texture_unit_state &active_unit(gl_context *ctx) { return ctx->Texture.Unit[ctx->Texture.CurrentUnit]; }

void notify(gl_context *ctx, GLenum cap, GLboolean state) {
  if (ctx->Driver.Enable)
    ctx->Driver.Enable(ctx, cap, state);
}

// The standard steps 3 and 4: flush, then raise the group's bit.
void begin_change(gl_context *ctx, GLbitfield new_state) {
  // Buffered vertices were issued under the old state, so they must be drawn before the caller
  // stores the new value.
  _vorn_flush_stored_vertices(ctx);
  ctx->NewState |= new_state;
}

// Steps 2-4 for a byte flag; false when it already holds the state.
bool change_flag(gl_context *ctx, uint8_t *flag, GLboolean state, GLbitfield new_state) {
  // Compares the raw byte, so state must already be exactly GL_TRUE or GL_FALSE. The result tells
  // callers whether dependent state needs updating too.
  if (*flag == state)
    return false;
  begin_change(ctx, new_state);
  *flag = state;
  return true;
}

// Appends at the tail of a circular list whose head is a sentinel. An untouched head has null
// links and is first made to point to itself, so the splice needs no empty-list case.
void link_light(gl_light_state &lights, gl_light_record *light) {
  gl_light_record *head = &lights.EnabledList;
  if (!head->next)
    head->next = head->prev = head;
  light->prev = head->prev;
  light->next = head;
  head->prev->next = light;
  head->prev = light;
}

void unlink_light(gl_light_record *light) {
  // A light that isn't in the list has null links and is left out of the splice. Clearing the
  // links afterwards restores that state.
  if (light->prev && light->next) {
    light->prev->next = light->next;
    light->next->prev = light->prev;
  }
  light->next = light->prev = nullptr;
}

// Recomputes the clip-space copy of a plane from its eye-space equation, using the inverse
// projection.
void update_clip_plane(gl_context *ctx, unsigned plane) {
  gl_matrix_record *proj = ctx->Projection.Top;
  if (!proj)
    return;
  // The inverse is derived lazily, so a stale matrix must be updated before inv is read.
  if (_vorn_matrix_needs_update(proj))
    _vorn_matrix_update_derived(proj);
  const float *inv = proj->inv ? proj->inv : _vorn_identity_floats;
  _vorn_transform_vector4(ctx->Transform._ClipUserPlane[plane], ctx->Transform.EyeUserPlane[plane], inv);
}

void report_bad_cap(gl_context *ctx, GLenum cap, GLboolean state) {
  _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "gl%s(0x%x)", state ? "Enable" : "Disable", cap);
}

// Finds the enable byte behind a client capability and its bit in the array masks. On GL_FALSE the
// outputs are left unset, so callers must test the result before dereferencing flag.
GLboolean client_flag(gl_context *ctx, const client_row &row, uint8_t **flag, GLbitfield *bit) {
  // Primitive restart lives in the context rather than in an array object, hence the zero bit,
  // which tells the setter to leave the enabled-array mask alone.
  if (row.array == RESTART) {
    *flag = &ctx->Array.PrimitiveRestart;
    *bit = 0;
    return GL_TRUE;
  }
  gl_vertex_array_object *obj = ctx->Array.ArrayObj;
  if (!obj)
    return GL_FALSE;
  // Texture coordinates have one array per client texture unit, starting at index 8: with
  // ActiveTexture 2 the index is 10 and the bit is 1 << 10.
  const unsigned index = row.array == TEXCOORD ? 8 + ctx->Array.ActiveTexture : static_cast<unsigned>(row.array);
  gl_client_array_state *array = _vorn_array_object_array(obj, index);
  if (!array)
    return GL_FALSE;
  *flag = &array->enabled;
  *bit = 1u << index;
  return GL_TRUE;
}

}  // namespace

bool _vorn_enable_cap_available(const gl_context *ctx, const gl_enable_cap &row) {
  return requirements_met(ctx, row.req_a, row.req_b);
}

bool _vorn_enable_texture_target(gl_context *ctx, GLboolean state, GLbitfield target_bit) {
  gl_texture_unit_state &unit = active_unit(ctx);
  const uint32_t mask = state ? unit.Enabled | target_bit : unit.Enabled & ~target_bit;
  // Setting a bit that is already set, or clearing one that is already clear, avoids the flush.
  // The result tells the caller whether the driver needs to hear of it.
  if (mask == unit.Enabled)
    return false;
  begin_change(ctx, _NEW_TEXTURE);
  unit.Enabled = mask;
  return true;
}

gl_texture_unit_state *_vorn_get_texcoord_unit(gl_context *ctx) {
  // There may be more texture units than coordinate units, so a valid active unit can still be out
  // of range for texgen state.
  if (ctx->Texture.CurrentUnit >= ctx->Const.MaxTextureCoordUnits) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glEnable/Disable(texcoord unit)");
    return nullptr;
  }
  return &active_unit(ctx);
}

// Looks the capability up, checks its requirements, then applies it by kind. Cases that return
// skip the driver call at the end; cases that break reach it.
void _vorn_apply_enable(gl_context *ctx, GLenum cap, GLboolean state) {
  const cap_row *row = find(caps, cap);
  if (!row) {
    report_bad_cap(ctx, cap, state);
    return;
  }
  if (row->kind == cap_kind::CLIENT) {
    _vorn_set_client_state(ctx, cap, state);
    return;
  }
  // change_flag and the depth clamp test compare bytes, so any non-zero value is reduced to
  // GL_TRUE first.
  state = state ? GL_TRUE : GL_FALSE;
  // Tested before the requirements, so a depth clamp call that changes nothing returns without an
  // error even where the capability is unavailable.
  if (row->kind == cap_kind::DEPTH_CLAMP && *context_flag(ctx, *row) == state)
    return;
  if (!requirements_met(ctx, row->req_a, row->req_b)) {
    report_bad_cap(ctx, cap, state);
    return;
  }

  switch (row->kind) {
  case cap_kind::DITHER:
    // With dithering suppressed, an enable request is treated as a disable, and the driver is told
    // GL_FALSE if the flag changes.
    if (ctx->NoDither)
      state = GL_FALSE;
    [[fallthrough]];
  case cap_kind::FLAG:
  case cap_kind::FLAG_QUERY_ANY:
  case cap_kind::DEPTH_CLAMP:
    if (!change_flag(ctx, context_flag(ctx, *row), state, row->new_state))
      return;
    break;
  case cap_kind::RASTER_FLAG:
    if (!change_flag(ctx, context_flag(ctx, *row), state, row->new_state))
      return;
    // Toggling is correct only because change_flag has just confirmed a real change. A redundant
    // call reaching this line would put the raster bit out of step with the flag.
    ctx->RasterFeatures ^= row->arg;
    break;
  case cap_kind::BLEND: {
    const unsigned buffers = std::min<unsigned>(ctx->Const.MaxDrawBuffers, 32);
    // One bit per draw buffer: 8 buffers give 0xff. A count of 32 is handled apart because
    // shifting a 32-bit value by 32 is undefined.
    const uint32_t all = buffers >= 32 ? ~0u : (1u << buffers) - 1;
    const uint32_t mask = state ? all : 0;
    if (mask != ctx->Color.BlendEnabled) {
      begin_change(ctx, row->new_state);
      ctx->Color.BlendEnabled = mask;
    }
    break;
  }
  case cap_kind::LIGHTING:
    if (!change_flag(ctx, context_flag(ctx, *row), state, row->new_state))
      return;
    // The raster bit stands for lighting and two-sided lighting together, so enabling lighting
    // with a one-sided model clears it.
    if (state && ctx->Light.Model.TwoSide)
      ctx->RasterFeatures |= 0x8;
    else
      ctx->RasterFeatures &= ~0x8u;
    break;
  case cap_kind::LIGHT: {
    gl_light_record *light = &ctx->Light.Light[row->arg];
    // The early return also protects the list: linking a light that is already in it would corrupt
    // the neighbours' links.
    if (!change_flag(ctx, &light->Enabled, state, row->new_state))
      return;
    if (state)
      link_light(ctx->Light, light);
    else
      unlink_light(light);
    break;
  }
  case cap_kind::COLOR_MATERIAL:
    if (!change_flag(ctx, context_flag(ctx, *row), state, row->new_state))
      return;
    // The current color may still sit in buffered vertices, so it is brought up to date before
    // being copied into the material below.
    if ((ctx->Driver.ExecFlushFlags & FLUSH_UPDATE_CURRENT) && ctx->Driver.FlushPendingVertices)
      ctx->Driver.FlushPendingVertices(ctx, FLUSH_UPDATE_CURRENT);
    if (state)
      _vorn_apply_color_material(ctx, ctx->Current.Attrib[VERT_ATTRIB_COLOR0]);
    break;
  case cap_kind::STENCIL_TWO_SIDE:
    if (!change_flag(ctx, context_flag(ctx, *row), state, row->new_state))
      return;
    ctx->Stencil.BackFace = state ? 2 : 1;
    if (state)
      ctx->RasterFeatures |= 0x1000;
    else
      ctx->RasterFeatures &= ~0x1000u;
    break;
  case cap_kind::CLIP_PLANE: {
    const uint32_t bit = 1u << row->arg;
    if (!!(ctx->Transform.ClipPlanesEnabled & bit) == !!state)
      return;
    begin_change(ctx, row->new_state);
    if (state) {
      ctx->Transform.ClipPlanesEnabled |= bit;
      // The clip-space plane is computed on enabling, from the projection in force now.
      update_clip_plane(ctx, row->arg);
    } else {
      ctx->Transform.ClipPlanesEnabled &= ~bit;
    }
    break;
  }
  // The result of change_flag is ignored on purpose of this kind: the driver is called even when
  // the flag already held the value.
  case cap_kind::NOTIFY_ALWAYS: change_flag(ctx, context_flag(ctx, *row), state, row->new_state); break;
  case cap_kind::ALWAYS_STORE:
    // No comparison here: a repeated call still flushes, raises the state bits and notifies the
    // driver.
    begin_change(ctx, row->new_state);
    *context_flag(ctx, *row) = state;
    break;
  case cap_kind::TEX_TARGET:
    if (!_vorn_enable_texture_target(ctx, state, row->arg))
      return;
    break;
  case cap_kind::TEXGEN: {
    gl_texture_unit_state *unit = _vorn_get_texcoord_unit(ctx);
    if (unit) {
      const uint32_t mask = state ? unit->TexGenEnabled | row->arg : unit->TexGenEnabled & ~row->arg;
      if (mask == unit->TexGenEnabled)
        return;
      begin_change(ctx, row->new_state);
      unit->TexGenEnabled = mask;
    }
    break;
  }
  case cap_kind::UNIT_FLAG:
    // For this kind the row's offset counts from the start of the active texture unit, not from
    // the context.
    if (!change_flag(ctx, reinterpret_cast<uint8_t *>(&active_unit(ctx)) + row->offset, state, row->new_state))
      return;
    break;
  // Client rows were handed to _vorn_set_client_state before the switch.
  case cap_kind::CLIENT: return;
  }
  notify(ctx, cap, state);
}

void _vorn_set_client_state(gl_context *ctx, GLenum cap, GLboolean state) {
  const client_row *row = find(clients, cap);
  // An unknown capability and one whose requirement is unmet give the same error.
  if (!row || !requirements_met(ctx, row->req, NONE)) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "gl%sClientState(0x%x)", state ? "Enable" : "Disable", cap);
    return;
  }
  state = state ? GL_TRUE : GL_FALSE;
  uint8_t *flag = nullptr;
  GLbitfield bit = 0;
  // A missing array object or an unchanged flag ends the call silently, before anything is
  // flushed.
  if (!client_flag(ctx, *row, &flag, &bit) || *flag == state)
    return;
  begin_change(ctx, _NEW_ARRAY);
  // Array state keeps its own dirty mask, one bit per array, beside the context-wide one. For
  // primitive restart the bit is 0 and nothing is added.
  ctx->Array.NewState |= bit;
  _vorn_arrayelt_invalidate(ctx, _NEW_ARRAY);
  *flag = state;
  if (bit) {
    gl_vertex_array_object *obj = ctx->Array.ArrayObj;
    // The object's mask repeats the per-array enabled bytes, so both must change together.
    obj->_Enabled = state ? obj->_Enabled | bit : obj->_Enabled & ~bit;
  }
  notify(ctx, cap, state);
}

void _vorn_set_enable_indexed(gl_context *ctx, GLenum cap, GLuint index, GLboolean state) {
  if (cap != GL_BLEND || !ctx->Extensions.EXT_draw_buffers2) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "%s(cap=%s)", state ? "glEnablei" : "glDisablei",
                          _vorn_enum_to_string(cap));
    return;
  }
  // The second limit protects the 32-bit mask: an index of 32 or more would make the shift below
  // undefined.
  if (index >= ctx->Const.MaxDrawBuffers || index >= 32) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "%s(index=%u)", state ? "glEnableIndexed" : "glDisableIndexed", index);
    return;
  }
  const uint32_t bit = 1u << index;
  if (!!(ctx->Color.BlendEnabled & bit) == !!state)
    return;
  begin_change(ctx, _NEW_COLOR);
  if (state)
    ctx->Color.BlendEnabled |= bit;
  else
    ctx->Color.BlendEnabled &= ~bit;
}

GLboolean _vorn_IsEnabled(GLenum cap) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!ctx)
    return GL_FALSE;
  auto refuse = [ctx, cap]() {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glIsEnabled(0x%x)", cap);
    return GL_FALSE;
  };
  const cap_row *row = find(caps, cap);
  // Client capabilities are answered from the client table, which is also tried for values the
  // main table lacks.
  if (!row || row->kind == cap_kind::CLIENT) {
    const client_row *client = find(clients, cap);
    if (!client || !requirements_met(ctx, client->query_req, NONE))
      return refuse();
    uint8_t *flag = nullptr;
    GLbitfield bit = 0;
    // Without an array object the answer is GL_FALSE and no error is raised.
    return client_flag(ctx, *client, &flag, &bit) && *flag ? GL_TRUE : GL_FALSE;
  }
  // Rows of the FLAG_QUERY_ANY kind can be queried even where their requirements would refuse an
  // enable.
  if (row->kind != cap_kind::FLAG_QUERY_ANY && !requirements_met(ctx, row->req_a, row->req_b))
    return refuse();
  switch (row->kind) {
  // Blending is stored per draw buffer; the plain query reports buffer 0. With a mask of 0x2 it
  // returns GL_FALSE, while _vorn_IsEnabledIndexed returns GL_TRUE for index 1.
  case cap_kind::BLEND: return ctx->Color.BlendEnabled & 1 ? GL_TRUE : GL_FALSE;
  case cap_kind::LIGHT: return ctx->Light.Light[row->arg].Enabled ? GL_TRUE : GL_FALSE;
  case cap_kind::CLIP_PLANE: return ctx->Transform.ClipPlanesEnabled & (1u << row->arg) ? GL_TRUE : GL_FALSE;
  case cap_kind::TEX_TARGET: return active_unit(ctx).Enabled & row->arg ? GL_TRUE : GL_FALSE;
  case cap_kind::TEXGEN: {
    // The query shares the setter's range check, so an active unit without texture coordinates
    // raises an error and reads as disabled.
    const gl_texture_unit_state *unit = _vorn_get_texcoord_unit(ctx);
    return unit && (unit->TexGenEnabled & row->arg) ? GL_TRUE : GL_FALSE;
  }
  case cap_kind::UNIT_FLAG:
    return reinterpret_cast<const uint8_t *>(&active_unit(ctx))[row->offset] ? GL_TRUE : GL_FALSE;
  default: return *context_flag(ctx, *row) ? GL_TRUE : GL_FALSE;
  }
}

GLboolean _vorn_IsEnabledIndexed(GLenum cap, GLuint index) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!ctx)
    return GL_FALSE;
  if (cap != GL_BLEND) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glIsEnabledIndexed(cap=%s)", _vorn_enum_to_string(cap));
    return GL_FALSE;
  }
  if (index >= ctx->Const.MaxDrawBuffers || index >= 32) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glIsEnabledIndexed(index=%u)", index);
    return GL_FALSE;
  }
  return (ctx->Color.BlendEnabled >> index) & 1 ? GL_TRUE : GL_FALSE;
}

namespace {
// Common guard of the enable and disable entry points: without a context, or when the begin/end
// check fails, apply is not run. The functions it calls can therefore assume a non-null context.
template <typename Switch>
void entry(Switch apply) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!ctx || !_vorn_check_outside_begin_end(ctx))
    return;
  apply(ctx);
}
}  // namespace

void _vorn_Enable(GLenum cap) {
  entry([cap](gl_context *ctx) { _vorn_apply_enable(ctx, cap, GL_TRUE); });
}
void _vorn_Disable(GLenum cap) {
  entry([cap](gl_context *ctx) { _vorn_apply_enable(ctx, cap, GL_FALSE); });
}
void _vorn_EnableClientState(GLenum cap) {
  entry([cap](gl_context *ctx) { _vorn_set_client_state(ctx, cap, GL_TRUE); });
}
void _vorn_DisableClientState(GLenum cap) {
  entry([cap](gl_context *ctx) { _vorn_set_client_state(ctx, cap, GL_FALSE); });
}
void _vorn_EnableIndexed(GLenum cap, GLuint index) {
  entry([cap, index](gl_context *ctx) { _vorn_set_enable_indexed(ctx, cap, index, GL_TRUE); });
}
void _vorn_DisableIndexed(GLenum cap, GLuint index) {
  entry([cap, index](gl_context *ctx) { _vorn_set_enable_indexed(ctx, cap, index, GL_FALSE); });
}
