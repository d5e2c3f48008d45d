// The attribute stacks. A push copies the requested groups; a pop hands the
// saved values back through the setters and the capability switch, so that
// validation, new-state bits and the driver's hooks see each restored value
// as if the application had set it. Groups whose setters this tree does not
// have yet (hints, multisample coverage, polygon, lighting, texture
// environment and parameters) are stored back directly, with the driver
// hook the setter would call.
#include "main/attrib.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "main/arrayobj.h"
#include "main/blend.h"
#include "main/bufferobj.h"
#include "main/buffers.h"
#include "main/clip.h"
#include "main/context.h"
#include "main/depth.h"
#include "main/dispatch.h"
#include "main/enable.h"
#include "main/enable_caps.h"
#include "main/errors.h"
#include "main/fog.h"
#include "main/lines.h"
#include "main/matrix.h"
#include "main/matrix_math.h"
#include "main/points.h"
#include "main/scissor.h"
#include "main/state_entry.h"
#include "main/stencil.h"
#include "main/texgen.h"
#include "main/texobj.h"
#include "main/texstate.h"
#include "main/varray.h"
#include "main/viewport.h"
#include "vorn_dri/glapi_slots.h"

namespace {

// Value copy of one state group. It adds no release of its own, so it suits groups without counted
// references; textures, pixel store and vertex arrays have their own copy types for that reason.
template <typename T>
struct group_copy : gl_attrib_copy {
  T value{};
};

// Copies value into a new node at the front of the list. When the copy can't be allocated, just
// this group is left out: the push carries on and the matching pop leaves the group as it finds
// it.
template <typename T>
void save_group(gl_context *ctx, gl_attrib_node **head, GLbitfield kind, const T &value) {
  auto *copy = new (std::nothrow) group_copy<T>;
  if (!copy)
    return;
  copy->value = value;
  _vorn_push_attrib_node(ctx, head, kind, copy);
}

// T has to be the very type save_group was given for this Kind, because the cast is unchecked. The
// list base is read as uint32_t, for example, and the stipple pattern as stipple_words.
template <typename T>
const T &saved(const gl_attrib_node *node) {
  return static_cast<const group_copy<T> *>(node->Data)->value;
}

// The release comes before the delete because dropping counted references needs the context, which
// a destructor would not have.
void free_node(gl_context *ctx, gl_attrib_node *node) {
  if (node->Data) {
    node->Data->release(ctx);
    delete node->Data;
  }
  delete node;
}

// Makes the driver write current values still held in buffered vertices back to the context. It is
// called before those values are copied, so the copy is up to date, and before they are
// overwritten, so a later flush can't undo the restore.
void flush_current(gl_context *ctx) {
  if ((ctx->Driver.ExecFlushFlags & FLUSH_UPDATE_CURRENT) && ctx->Driver.FlushPendingVertices)
    ctx->Driver.FlushPendingVertices(ctx, FLUSH_UPDATE_CURRENT);
}

void enable(gl_context *ctx, GLenum cap, bool state) { _vorn_apply_enable(ctx, cap, state ? GL_TRUE : GL_FALSE); }

bool has_point_sprite(const gl_context *ctx) {
  return ctx->Extensions.NV_point_sprite || ctx->Extensions.ARB_point_sprite;
}

// The driver's limit is capped by the size of the arrays, so loops up to this count stay inside
// both the context's units and the saved ones.
unsigned texture_unit_count(const gl_context *ctx) {
  return std::min<unsigned>(ctx->Const.MaxTextureUnits, MAX_TEXTURE_COORD_UNITS);
}

unsigned draw_buffer_count(const gl_context *ctx) {
  return std::min<unsigned>(ctx->Const.MaxDrawBuffers, MAX_DRAW_BUFFERS);
}

unsigned light_count(const gl_context *ctx) { return std::min<unsigned>(ctx->Const.MaxLights, MAX_LIGHTS); }

// ---- the enable record ----

// The capabilities the record keeps as bytes: every GL_ENABLE_BIT row of
// main/enable.def but those kept as masks (blend, clip planes, the texture
// units' switches).
constexpr bool saved_as_byte(const gl_enable_cap &row) {
  if (!(row.groups & GL_ENABLE_BIT))
    return false;
  switch (row.kind) {
  case gl_cap_kind::BLEND:
  case gl_cap_kind::CLIP_PLANE:
  case gl_cap_kind::TEX_TARGET:
  case gl_cap_kind::TEXGEN:
  case gl_cap_kind::UNIT_FLAG:
  case gl_cap_kind::CLIENT: return false;
  default: return true;
  }
}

// Evaluated at compile time to size enable_record::Flags. Using the same test as the save and
// restore loops keeps the array exactly as long as the number of bytes they go through.
constexpr unsigned enable_flag_count() {
  unsigned n = 0;
  for (const gl_enable_cap &row : gl_enable_caps)
    n += saved_as_byte(row);
  return n;
}

// Snapshot for GL_ENABLE_BIT. The bytes in Flags carry no names: a byte's position is the rank of
// its row among those saved_as_byte accepts, so save_enables and restore_enables must walk
// gl_enable_caps in the same order with the same test.
struct enable_record {
  uint8_t Blend;  // the low 8 bits of the blend mask
  uint32_t ClipPlanes;
  uint8_t Flags[enable_flag_count()];  // the saved_as_byte rows, in order
  uint32_t TexEnabled[MAX_TEXTURE_COORD_UNITS];
  uint32_t TexGen[MAX_TEXTURE_COORD_UNITS];
  uint8_t ColorTable[MAX_TEXTURE_COORD_UNITS];
};

// The texture targets a unit enables, by their target-mask bit.
struct texture_target_row {
  GLenum cap;
  uint32_t bit;
  bool (*available)(const gl_context *ctx);
};
bool always(const gl_context *) { return true; }
bool has_cube(const gl_context *c) { return c->Extensions.ARB_texture_cube_map; }
bool has_rect(const gl_context *c) { return c->Extensions.ARB_texture_rectangle; }
bool has_array(const gl_context *c) { return c->Extensions.VORN_texture_array; }
// Pairs a capability with its bit in a unit's Enabled mask and with the check for the extension it
// depends on. Targets the context lacks are skipped, so a restore does not try to switch them.
const texture_target_row texture_targets[] = {
    {GL_TEXTURE_1D, 1u << TEXTURE_1D_INDEX, always},
    {GL_TEXTURE_2D, 1u << TEXTURE_2D_INDEX, always},
    {GL_TEXTURE_3D, 1u << TEXTURE_3D_INDEX, always},
    {GL_TEXTURE_RECTANGLE, 1u << TEXTURE_RECT_INDEX, has_rect},
    {GL_TEXTURE_CUBE_MAP, 1u << TEXTURE_CUBE_INDEX, has_cube},
    {GL_TEXTURE_1D_ARRAY_EXT, 1u << TEXTURE_1D_ARRAY_INDEX, has_array},
    {GL_TEXTURE_2D_ARRAY_EXT, 1u << TEXTURE_2D_ARRAY_INDEX, has_array},
};

const GLenum texgen_caps[4] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q};
const GLenum texgen_coords[4] = {GL_S, GL_T, GL_R, GL_Q};

// Acts on the active texture unit, so the caller selects the unit first. Available targets missing
// from mask are switched off, not left alone.
void enable_texture_targets(gl_context *ctx, uint32_t mask) {
  for (const texture_target_row &row : texture_targets)
    if (row.available(ctx))
      enable(ctx, row.cap, mask & row.bit);
}

// Bit i stands for coordinate i in S, T, R, Q order: mask 5 turns S and R on and T and Q off. Like
// the targets, this applies to the active unit.
void enable_texgen(gl_context *ctx, uint32_t mask) {
  for (unsigned i = 0; i < 4; i++)
    enable(ctx, texgen_caps[i], mask & (1u << i));
}

// Shared by the enable and the colour groups. One bit per draw buffer: mask 5 with four draw
// buffers gives on, off, on, off.
void restore_blend_mask(gl_context *ctx, uint32_t mask) {
  if (ctx->Color.BlendEnabled == mask)
    return;
  // Without per-buffer blending there is a single switch, and bit 0 speaks for it.
  if (!ctx->Extensions.EXT_draw_buffers2) {
    enable(ctx, GL_BLEND, mask & 1);
    return;
  }
  for (unsigned i = 0; i < draw_buffer_count(ctx); i++)
    _vorn_set_enable_indexed(ctx, GL_BLEND, i, (mask >> i) & 1 ? GL_TRUE : GL_FALSE);
}

// Reads the state without changing it. The texture arrays are saved to their full length, while
// the restore stops at the units the context really has.
void save_enables(gl_context *ctx, enable_record &r) {
  r.Blend = static_cast<uint8_t>(ctx->Color.BlendEnabled & 0xFF);
  r.ClipPlanes = ctx->Transform.ClipPlanesEnabled;
  unsigned n = 0;
  for (const gl_enable_cap &row : gl_enable_caps)
    if (saved_as_byte(row))
      r.Flags[n++] = *_vorn_enable_cap_flag(ctx, row);
  for (unsigned u = 0; u < MAX_TEXTURE_COORD_UNITS; u++) {
    r.TexEnabled[u] = ctx->Texture.Unit[u].Enabled;
    r.TexGen[u] = ctx->Texture.Unit[u].TexGenEnabled;
    r.ColorTable[u] = ctx->Texture.Unit[u].ColorTableEnabled;
  }
}

// Only the capabilities that differ go through the switch, so a pop that
// changes nothing here notifies the driver of nothing.
void restore_enables(gl_context *ctx, const enable_record &r) {
  unsigned n = 0;
  for (const gl_enable_cap &row : gl_enable_caps) {
    if (!(row.groups & GL_ENABLE_BIT))
      continue;
    if (row.kind == gl_cap_kind::BLEND) {
      restore_blend_mask(ctx, r.Blend);
    } else if (row.kind == gl_cap_kind::CLIP_PLANE) {
      // The xor leaves the bit set only if the plane's saved and present switches differ. Saved
      // 0b01 against present 0b11 leaves plane 0 alone and turns plane 1 off.
      const uint32_t bit = 1u << row.arg;
      if ((ctx->Transform.ClipPlanesEnabled ^ r.ClipPlanes) & bit)
        enable(ctx, row.cap, r.ClipPlanes & bit);
    } else if (saved_as_byte(row)) {
      // The index advances for rows that are then skipped as unavailable too. Moving the increment
      // behind the tests below would shift the remaining bytes onto the wrong capabilities.
      const uint8_t saved = r.Flags[n++];
      // The table can list more lights than the context supports; those beyond the limit are not
      // switched.
      const bool present = row.kind != gl_cap_kind::LIGHT || row.arg < light_count(ctx);
      if (present && _vorn_enable_cap_available(ctx, row) && *_vorn_enable_cap_flag(ctx, row) != saved)
        enable(ctx, row.cap, saved);
    }
  }
  // The loop moves the active unit in order to reach each unit's switches, so the application's
  // choice is remembered here and put back afterwards.
  const GLuint active = ctx->Texture.CurrentUnit;
  for (unsigned u = 0; u < texture_unit_count(ctx); u++) {
    gl_texture_unit_state &unit = ctx->Texture.Unit[u];
    if (unit.Enabled != r.TexEnabled[u]) {
      _vorn_ActiveTexture(GL_TEXTURE0 + u);
      enable_texture_targets(ctx, r.TexEnabled[u]);
    }
    if (unit.TexGenEnabled != r.TexGen[u]) {
      _vorn_ActiveTexture(GL_TEXTURE0 + u);
      enable_texgen(ctx, r.TexGen[u]);
    }
    unit.ColorTableEnabled = r.ColorTable[u];
  }
  _vorn_ActiveTexture(GL_TEXTURE0 + active);
  // The capabilities in this group reach across many state groups, and the colour-table flags
  // above were written directly, so everything is marked for revalidation.
  ctx->NewState = _NEW_ALL;
}

// ---- the texture record ----

struct texture_record : gl_attrib_copy {
  // Texture is a plain copy whose object pointers are not counted. Held has the counted references
  // to the same objects, and Saved keeps their parameters as they were at the push, since the
  // objects themselves may change before the pop.
  gl_texture_state Texture;
  gl_texture_record Saved[MAX_TEXTURE_COORD_UNITS][NUM_TEXTURE_TARGETS];
  gl_texture_record *Held[MAX_TEXTURE_COORD_UNITS][NUM_TEXTURE_TARGETS];
  // Drops what restore_texture_group has not already released. After a pop the entries it handled
  // are null, so nothing is released twice; a level dropped without a restore gives up its
  // references here.
  void release(gl_context *) override {
    for (auto &unit : Held)
      for (gl_texture_record *&tex : unit)
        _vorn_reference_texobj(&tex, nullptr);
  }
};

// Returns null when memory runs out, which _vorn_PushAttrib reports as GL_OUT_OF_MEMORY. The
// braces zero the record, so Held starts out as null pointers that the reference helper can fill.
texture_record *save_textures(gl_context *ctx) {
  auto *r = new (std::nothrow) texture_record{};
  if (!r)
    return nullptr;
  // The lock spans the state copy, the references and the parameter copies, so that together they
  // describe one moment even if another context shares the textures.
  _vorn_lock_shared_textures(ctx);
  r->Texture = ctx->Texture;
  for (unsigned u = 0; u < texture_unit_count(ctx); u++)
    for (unsigned t = 0; t < NUM_TEXTURE_TARGETS; t++) {
      gl_texture_record *bound = ctx->Texture.Unit[u].CurrentTex[t];
      _vorn_reference_texobj(&r->Held[u][t], bound);
      if (bound)
        _vorn_copy_texture_object_state(&r->Saved[u][t], bound);
    }
  _vorn_unlock_context_textures(ctx);
  return r;
}

// Finds out whether a saved object's target can be bound in this context. A target that is not in
// the table counts as unavailable.
bool target_available(const gl_context *ctx, GLenum target) {
  for (const texture_target_row &row : texture_targets)
    if (row.cap == target)
      return row.available(ctx);
  return false;
}

void tell_tex_parameter(gl_context *ctx, GLenum target, gl_texture_record *tex, GLenum pname, const float *v) {
  if (ctx->Driver.TexParameter)
    ctx->Driver.TexParameter(ctx, target, tex, pname, v);
}

// The sampling parameters of the object now bound to target, each handed to
// the driver as glTexParameter would.
void restore_texture_parameters(gl_context *ctx, gl_texture_record *tex, GLenum target, const gl_texture_record &s) {
  // The border colour is handled apart from the table below because it has four components, while
  // the table's rows hold one value each.
  memcpy(tex->BorderColor, s.BorderColor, sizeof tex->BorderColor);
  tell_tex_parameter(ctx, target, tex, GL_TEXTURE_BORDER_COLOR, s.BorderColor);
  tex->Priority = s.Priority;
  tex->WrapModeS = s.WrapModeS;
  tex->WrapModeT = s.WrapModeT;
  tex->WrapModeR = s.WrapModeR;
  tex->MinifyFilter = s.MinifyFilter;
  tex->MagnifyFilter = s.MagnifyFilter;
  tex->LodMin = s.LodMin;
  tex->LodMax = s.LodMax;
  tex->LodBias = s.LodBias;
  tex->LevelBase = s.LevelBase;
  // Rectangle textures have no mipmaps, so their maximum level is neither stored nor announced to
  // the driver.
  const bool rect = target == GL_TEXTURE_RECTANGLE;
  if (!rect)
    tex->LevelMax = s.LevelMax;
  const bool anisotropy = ctx->Extensions.EXT_texture_filter_anisotropic;
  if (anisotropy)
    tex->AnisotropyMax = s.AnisotropyMax;
  const bool fail_value = ctx->Extensions.ARB_shadow_ambient;
  if (fail_value)
    tex->CompareFailValue = s.CompareFailValue;
  // The hook takes floats, as glTexParameterfv does. Enumerants convert without loss: GL_REPEAT,
  // 0x2901, becomes exactly 10497.0.
  auto f = [](GLenum e) { return static_cast<float>(e); };
  const struct {
    // The told column switches off rows whose field was not stored above, so the driver does not
    // hear of a value that the object did not receive.
    GLenum pname;
    float value;
    bool told;
  } values[] = {{GL_TEXTURE_PRIORITY, s.Priority, true},
                {GL_TEXTURE_WRAP_S, f(s.WrapModeS), true},
                {GL_TEXTURE_WRAP_T, f(s.WrapModeT), true},
                {GL_TEXTURE_WRAP_R, f(s.WrapModeR), true},
                {GL_TEXTURE_MIN_FILTER, f(s.MinifyFilter), true},
                {GL_TEXTURE_MAG_FILTER, f(s.MagnifyFilter), true},
                {GL_TEXTURE_MIN_LOD, s.LodMin, true},
                {GL_TEXTURE_MAX_LOD, s.LodMax, true},
                {GL_TEXTURE_LOD_BIAS, s.LodBias, true},
                {GL_TEXTURE_BASE_LEVEL, static_cast<float>(s.LevelBase), true},
                {GL_TEXTURE_MAX_LEVEL, static_cast<float>(s.LevelMax), !rect},
                {GL_TEXTURE_MAX_ANISOTROPY_EXT, s.AnisotropyMax, anisotropy},
                {GL_TEXTURE_COMPARE_FAIL_VALUE_ARB, s.CompareFailValue, fail_value}};
  for (const auto &v : values) {
    // Pads the single value with zeros to the four floats that the hook may read.
    const float param[4] = {v.value};
    if (v.told)
      tell_tex_parameter(ctx, target, tex, v.pname, param);
  }
  // Changed filters, wrap modes or level limits can alter whether the texture is complete, so the
  // earlier verdict is discarded.
  _vorn_mark_texobj_incomplete(ctx, tex, true);
}

// Writes one unit's environment straight into the context. The hook call names no unit, so the
// caller must have made this unit active before calling.
void restore_texture_environment(gl_context *ctx, gl_texture_unit_state &unit, const gl_texture_unit_state &s) {
  unit.EnvMode = s.EnvMode;
  memcpy(unit.EnvColor, s.EnvColor, sizeof unit.EnvColor);
  if (ctx->Extensions.EXT_texture_lod_bias)
    unit.LodBias = s.LodBias;
  // The combiner fields are copied one by one, which leaves other members of the record as they
  // are. Three sources and three operands are restored for colour and alpha alike.
  if (ctx->Extensions.EXT_texture_env_combine || ctx->Extensions.ARB_texture_env_combine) {
    gl_tex_combine_record &c = unit.Combine;
    c.ModeRGB = s.Combine.ModeRGB;
    c.ModeA = s.Combine.ModeA;
    std::copy_n(s.Combine.SourceRGB, 3, c.SourceRGB);
    std::copy_n(s.Combine.SourceA, 3, c.SourceA);
    std::copy_n(s.Combine.OperandRGB, 3, c.OperandRGB);
    std::copy_n(s.Combine.OperandA, 3, c.OperandA);
    c.ScaleShiftRGB = s.Combine.ScaleShiftRGB;
    c.ScaleShiftA = s.Combine.ScaleShiftA;
  }
  if (ctx->Driver.TexEnv) {
    const float mode[4] = {static_cast<float>(s.EnvMode)};
    ctx->Driver.TexEnv(ctx, GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, mode);
    ctx->Driver.TexEnv(ctx, GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, s.EnvColor);
  }
}

// Restores unit by unit: switches, environment, coordinate generation, then the bound objects and
// their parameters. The unit is made active first because the setters used here act on the active
// unit. The record is not const, since its held references are released along the way.
void restore_texture_group(gl_context *ctx, texture_record &r) {
  _vorn_lock_shared_textures(ctx);
  for (unsigned u = 0; u < texture_unit_count(ctx); u++) {
    const gl_texture_unit_state &s = r.Texture.Unit[u];
    gl_texture_unit_state &unit = ctx->Texture.Unit[u];
    _vorn_ActiveTexture(GL_TEXTURE0 + u);
    enable_texture_targets(ctx, s.Enabled);
    if (ctx->Extensions.SGI_texture_color_table)
      enable(ctx, GL_TEXTURE_COLOR_TABLE_SGI, s.ColorTableEnabled);
    restore_texture_environment(ctx, unit, s);
    for (unsigned c = 0; c < 4; c++)
      _vorn_TexGeni(texgen_coords[c], GL_TEXTURE_GEN_MODE, static_cast<GLint>(s.Gen[c].Mode));
    for (unsigned c = 0; c < 4; c++)
      _vorn_TexGenfv(texgen_coords[c], GL_OBJECT_PLANE, s.Gen[c].ObjectPlane);
    // The eye planes were saved in eye space already.
    for (unsigned c = 0; c < 4; c++) {
      // glTexGen would transform an eye plane by the inverse of the current modelview matrix.
      // Passing the saved plane through it would therefore transform it twice, so the value is
      // stored directly and the hook is called by hand.
      memcpy(unit.Gen[c].EyePlane, s.Gen[c].EyePlane, sizeof unit.Gen[c].EyePlane);
      if (ctx->Driver.TexGen)
        ctx->Driver.TexGen(ctx, texgen_coords[c], GL_EYE_PLANE, s.Gen[c].EyePlane);
    }
    enable_texgen(ctx, s.TexGenEnabled);
    for (unsigned t = 0; t < NUM_TEXTURE_TARGETS; t++) {
      const gl_texture_record &obj = r.Saved[u][t];
      // An entry without a held reference had no object bound at the push, so its Saved record was
      // never filled in and must not be used.
      if (!r.Held[u][t] || !target_available(ctx, obj.Target))
        continue;
      _vorn_BindTexture(obj.Target, obj.Name);
      // Read again after the bind, because the parameters belong to whatever object the bind put
      // there. The target comparison guards against applying them to an object of another kind.
      gl_texture_record *bound = unit.CurrentTex[t];
      if (bound && bound->Target == obj.Target)
        restore_texture_parameters(ctx, bound, obj.Target, obj);
    }
    // Released only after the unit's binds, so the saved objects stay alive until their names have
    // been bound again. The entries become null, which makes the later release of the node
    // harmless.
    for (gl_texture_record *&tex : r.Held[u])
      _vorn_reference_texobj(&tex, nullptr);
  }
  // The loop leaves the last unit active; the saved selector goes back at the end.
  _vorn_ActiveTexture(GL_TEXTURE0 + r.Texture.CurrentUnit);
  _vorn_unlock_context_textures(ctx);
}

// ---- the other server groups ----

struct stipple_words {
  // Wraps the array in a struct because save_group copies by assignment, which a bare array does
  // not allow. One word per row of the 32 by 32 pattern.
  uint32_t words[32];
};

// Goes through the setters for masks, buffers, tests and blending. The clear colour is taken from
// the unclamped values, so components outside 0 to 1 are passed on as they were set.
void restore_color(gl_context *ctx, const gl_colorbuffer_state &c) {
  _vorn_ClearIndex(c.ClearIndex);
  _vorn_ClearColor(c.ClearColorUnclamped[0], c.ClearColorUnclamped[1], c.ClearColorUnclamped[2],
                   c.ClearColorUnclamped[3]);
  _vorn_IndexMask(c.IndexMask);
  const unsigned buffers = draw_buffer_count(ctx);
  // Without per-buffer masks, the mask of buffer 0 stands for all buffers.
  if (!ctx->Extensions.EXT_draw_buffers2) {
    _vorn_ColorMask(c.ColorMask[0][0], c.ColorMask[0][1], c.ColorMask[0][2], c.ColorMask[0][3]);
  } else {
    for (unsigned i = 0; i < buffers; i++)
      _vorn_ColorMaskIndexed(i, c.ColorMask[i][0], c.ColorMask[i][1], c.ColorMask[i][2], c.ColorMask[i][3]);
  }
  // glDrawBuffer accepts names covering several buffers, such as GL_FRONT_AND_BACK, which
  // glDrawBuffers rejects. So GL_BACK followed by GL_NONE entries goes back through the single
  // call, and the list form is used once a later entry names a buffer.
  bool several = false;
  for (unsigned i = 1; i < buffers; i++)
    several |= c.DrawBuffer[i] != GL_NONE;
  if (several)
    _vorn_DrawBuffersARB(static_cast<GLsizei>(buffers), c.DrawBuffer);
  else
    _vorn_DrawBuffer(c.DrawBuffer[0]);
  enable(ctx, GL_ALPHA_TEST, c.AlphaEnabled);
  _vorn_AlphaFunc(c.AlphaFunc, c.AlphaRef);
  restore_blend_mask(ctx, c.BlendEnabled);
  _vorn_BlendFuncSeparateEXT(c.BlendSrcRGB, c.BlendDstRGB, c.BlendSrcA, c.BlendDstA);
  // Equal equations go through the plain call, so the separate form is needed only when colour and
  // alpha really differ.
  if (c.BlendEquationRGB == c.BlendEquationA)
    _vorn_BlendEquation(c.BlendEquationRGB);
  else
    _vorn_BlendEquationSeparateEXT(c.BlendEquationRGB, c.BlendEquationA);
  _vorn_BlendColor(c.BlendColor[0], c.BlendColor[1], c.BlendColor[2], c.BlendColor[3]);
  _vorn_LogicOp(c.LogicOp);
  enable(ctx, GL_COLOR_LOGIC_OP, c.ColorLogicOpEnabled);
  enable(ctx, GL_INDEX_LOGIC_OP, c.IndexLogicOpEnabled);
  enable(ctx, GL_DITHER, c.DitherFlag);
}

void restore_transform(gl_context *ctx, const gl_transform_state &t) {
  _vorn_MatrixMode(t.MatrixMode);
  // The clip-space planes below are computed with the inverse of the projection matrix, so its
  // derived data must be current before the loop starts.
  if (_vorn_matrix_needs_update(ctx->Projection.Top))
    _vorn_matrix_update_derived(ctx->Projection.Top);
  for (unsigned p = 0; p < MAX_CLIP_PLANES; p++) {
    // Stored before the switch is touched, because turning a plane on derives its clip-space form
    // from this eye-space value.
    memcpy(ctx->Transform.EyeUserPlane[p], t.EyeUserPlane[p], sizeof t.EyeUserPlane[p]);
    // Three cases follow: a plane that stays on is transformed here, one going from off to on is
    // derived by the switch, and one ending up off needs no clip-space form.
    const bool on = t.ClipPlanesEnabled & (1u << p);
    // Enabling derives the clip-space plane only when the switch changes.
    if (on && (ctx->Transform.ClipPlanesEnabled & (1u << p)))
      _vorn_transform_by_inverse(ctx->Transform._ClipUserPlane[p], t.EyeUserPlane[p], ctx->Projection.Top);
    enable(ctx, GL_CLIP_PLANE0 + p, on);
    if (ctx->Driver.ClipPlane)
      ctx->Driver.ClipPlane(ctx, GL_CLIP_PLANE0 + p, t.EyeUserPlane[p]);
  }
  ctx->NewState |= _NEW_TRANSFORM;
  if (ctx->Transform.Normalize != t.Normalize)
    enable(ctx, GL_NORMALIZE, t.Normalize);
  if (ctx->Transform.RescaleNormals != t.RescaleNormals)
    enable(ctx, GL_RESCALE_NORMAL, t.RescaleNormals);
  if (ctx->Transform.DepthClamp != t.DepthClamp)
    enable(ctx, GL_DEPTH_CLAMP, t.DepthClamp);
}

// The stencil record has three slots per field: 0 for front, 1 for back, and 2 for the back face
// of the two-side extension. The loop restores slots 0 and 1 through the separate setters, and
// slot 2 is stored directly.
void restore_stencil(gl_context *ctx, const gl_stencil_state &s) {
  enable(ctx, GL_STENCIL_TEST, s.Enabled);
  _vorn_ClearStencil(s.Clear);
  if (ctx->Extensions.EXT_stencil_two_side) {
    enable(ctx, GL_STENCIL_TEST_TWO_SIDE_EXT, s.TestTwoSide);
    _vorn_ActiveStencilFaceEXT(s.ActiveFace ? GL_BACK : GL_FRONT);
  }
  const GLenum faces[2] = {GL_FRONT, GL_BACK};
  for (unsigned f = 0; f < 2; f++) {
    _vorn_StencilFuncSeparate(faces[f], s.Function[f], s.Ref[f], s.ValueMask[f]);
    _vorn_StencilMaskSeparate(faces[f], s.WriteMask[f]);
    _vorn_StencilOpSeparate(faces[f], s.FailFunc[f], s.ZFailFunc[f], s.ZPassFunc[f]);
  }
  // The separate setters do not reach the two-side back record; without
  // it a pop would lose what glActiveStencilFaceEXT(GL_BACK) set.
  gl_stencil_state &c = ctx->Stencil;
  c.Function[2] = s.Function[2];
  c.FailFunc[2] = s.FailFunc[2];
  c.ZPassFunc[2] = s.ZPassFunc[2];
  c.ZFailFunc[2] = s.ZFailFunc[2];
  c.Ref[2] = s.Ref[2];
  c.ValueMask[2] = s.ValueMask[2];
  c.WriteMask[2] = s.WriteMask[2];
  ctx->NewState |= _NEW_STENCIL;
}

// Modes and offsets are stored directly and announced through the hooks. The on/off flags are
// deliberately not among the copied fields: they go through the capability switch at the end,
// which would otherwise find them already changed.
void restore_polygon(gl_context *ctx, const gl_polygon_state &p) {
  gl_polygon_state &c = ctx->Polygon;
  c.CullFaceMode = p.CullFaceMode;
  c.FrontFace = p.FrontFace;
  c.FrontMode = p.FrontMode;
  c.BackMode = p.BackMode;
  c.OffsetFactor = p.OffsetFactor;
  c.OffsetUnits = p.OffsetUnits;
  ctx->NewState |= _NEW_POLYGON;
  gl_driver_hooks &d = ctx->Driver;
  if (d.CullFace)
    d.CullFace(ctx, p.CullFaceMode);
  if (d.FrontFace)
    d.FrontFace(ctx, p.FrontFace);
  if (d.PolygonMode) {
    // Announced once per face, since the front and back modes may differ.
    d.PolygonMode(ctx, GL_FRONT, p.FrontMode);
    d.PolygonMode(ctx, GL_BACK, p.BackMode);
  }
  if (d.PolygonOffset)
    d.PolygonOffset(ctx, p.OffsetFactor, p.OffsetUnits);
  enable(ctx, GL_POLYGON_SMOOTH, p.SmoothFlag);
  enable(ctx, GL_POLYGON_STIPPLE, p.StippleFlag);
  enable(ctx, GL_CULL_FACE, p.CullFlag);
  enable(ctx, GL_POLYGON_OFFSET_POINT, p.OffsetPoint);
  enable(ctx, GL_POLYGON_OFFSET_LINE, p.OffsetLine);
  enable(ctx, GL_POLYGON_OFFSET_FILL, p.OffsetFill);
}

// Size and smoothing are restored unconditionally, the rest only if the matching extension is
// present, so that the setters are not called with parameters the context does not know.
void restore_point(gl_context *ctx, const gl_point_state &p) {
  _vorn_PointSize(p.Size);
  enable(ctx, GL_POINT_SMOOTH, p.SmoothFlag);
  if (ctx->Extensions.ARB_point_parameters) {
    _vorn_PointParameterfv(GL_POINT_DISTANCE_ATTENUATION, p.Params);
    _vorn_PointParameterf(GL_POINT_SIZE_MIN, p.MinSize);
    _vorn_PointParameterf(GL_POINT_SIZE_MAX, p.MaxSize);
    _vorn_PointParameterf(GL_POINT_FADE_THRESHOLD_SIZE, p.Threshold);
  }
  if (has_point_sprite(ctx)) {
    // Stored directly for each unit, which spares switching the active unit; the new-state bit is
    // therefore raised by hand.
    for (unsigned u = 0; u < texture_unit_count(ctx); u++)
      ctx->Point.CoordReplace[u] = p.CoordReplace[u];
    ctx->NewState |= _NEW_POINT;
    enable(ctx, GL_POINT_SPRITE, p.PointSprite);
    if (ctx->Extensions.NV_point_sprite)
      _vorn_PointParameteri(GL_POINT_SPRITE_R_MODE_NV, static_cast<GLint>(p.SpriteRMode));
    _vorn_PointParameterf(GL_POINT_SPRITE_COORD_ORIGIN, static_cast<GLfloat>(p.SpriteOrigin));
  }
}

// Restores the lights first, then the light model, shading, colour material and finally the
// materials. Positions and directions are stored as saved, without passing through glLight, which
// would transform them by the current modelview matrix again.
void restore_lighting(gl_context *ctx, const gl_light_state &l) {
  enable(ctx, GL_LIGHTING, l.Enabled);
  if (_vorn_matrix_needs_update(ctx->ModelView.Top))
    _vorn_matrix_update_derived(ctx->ModelView.Top);
  gl_light_state &c = ctx->Light;
  for (unsigned i = 0; i < light_count(ctx); i++) {
    // Goes through the switch, which also maintains the list of enabled lights that the copy below
    // must leave alone.
    enable(ctx, GL_LIGHT0 + i, l.Light[i].Enabled);
    gl_light_record &dst = c.Light[i];
    const gl_light_record &src = l.Light[i];
    // Field by field: the list links belong to the context's enabled list.
    memcpy(dst.Ambient, src.Ambient, sizeof dst.Ambient);
    memcpy(dst.Diffuse, src.Diffuse, sizeof dst.Diffuse);
    memcpy(dst.Specular, src.Specular, sizeof dst.Specular);
    memcpy(dst.EyePosition, src.EyePosition, sizeof dst.EyePosition);
    memcpy(dst.SpotDirection, src.SpotDirection, sizeof dst.SpotDirection);
    dst.SpotExponent = src.SpotExponent;
    dst.SpotCutoff = src.SpotCutoff;
    // The cosine belongs to the cutoff angle above it. With the setter bypassed nothing recomputes
    // it, so both must be copied together.
    dst._CosCutoff = src._CosCutoff;
    dst.ConstantAttenuation = src.ConstantAttenuation;
    dst.LinearAttenuation = src.LinearAttenuation;
    dst.QuadraticAttenuation = src.QuadraticAttenuation;
    if (ctx->Driver.Lightfv) {
      // A row gives either a vector or, with v null, a scalar. An exponent of 2 reaches the hook
      // as {2, 0, 0, 0}, so the hook gets a readable array of four floats in both cases.
      const struct {
        GLenum pname;
        const float *v;
        float scalar;
      } rows[] = {{GL_AMBIENT, src.Ambient, 0},
                  {GL_DIFFUSE, src.Diffuse, 0},
                  {GL_SPECULAR, src.Specular, 0},
                  {GL_POSITION, src.EyePosition, 0},
                  {GL_SPOT_DIRECTION, src.SpotDirection, 0},
                  {GL_SPOT_EXPONENT, nullptr, src.SpotExponent},
                  {GL_SPOT_CUTOFF, nullptr, src.SpotCutoff},
                  {GL_CONSTANT_ATTENUATION, nullptr, src.ConstantAttenuation},
                  {GL_LINEAR_ATTENUATION, nullptr, src.LinearAttenuation},
                  {GL_QUADRATIC_ATTENUATION, nullptr, src.QuadraticAttenuation}};
      for (const auto &row : rows) {
        const float vector[4] = {row.scalar, 0, 0, 0};
        ctx->Driver.Lightfv(ctx, GL_LIGHT0 + i, row.pname, row.v ? row.v : vector);
      }
    }
  }
  c.Model = l.Model;
  if (ctx->Driver.LightModelfv) {
    // The switches and the colour control become the first float of a padded array, as the hook
    // takes float vectors; a true LocalViewer is sent as 1.0.
    const float local[4] = {l.Model.LocalViewer ? 1.0f : 0.0f};
    const float two_side[4] = {l.Model.TwoSide ? 1.0f : 0.0f};
    const float control[4] = {static_cast<float>(l.Model.ColorControl)};
    ctx->Driver.LightModelfv(ctx, GL_LIGHT_MODEL_AMBIENT, l.Model.Ambient);
    ctx->Driver.LightModelfv(ctx, GL_LIGHT_MODEL_LOCAL_VIEWER, local);
    ctx->Driver.LightModelfv(ctx, GL_LIGHT_MODEL_TWO_SIDE, two_side);
    ctx->Driver.LightModelfv(ctx, GL_LIGHT_MODEL_COLOR_CONTROL, control);
  }
  c.ShadeModel = l.ShadeModel;
  if (ctx->Driver.ShadeModel)
    ctx->Driver.ShadeModel(ctx, l.ShadeModel);
  // Face, mode and bitmask are in place before GL_COLOR_MATERIAL is switched, so that enabling it
  // works with the restored selection and not the one being replaced.
  c.ColorMaterialFace = l.ColorMaterialFace;
  c.ColorMaterialMode = l.ColorMaterialMode;
  c.ColorMaterialBitmask = l.ColorMaterialBitmask;
  if (ctx->Driver.ColorMaterial)
    ctx->Driver.ColorMaterial(ctx, l.ColorMaterialFace, l.ColorMaterialMode);
  enable(ctx, GL_COLOR_MATERIAL, l.ColorMaterialEnabled);
  // Copied last on purpose: enabling GL_COLOR_MATERIAL makes the selected material follow the
  // current colour and may overwrite it. Copying earlier could lose the saved values.
  memcpy(c.Material, l.Material, sizeof c.Material);
  ctx->NewState |= _NEW_LIGHT;
}

// The table ties each hint name to its field, so one loop can compare, store and announce. Equal
// hints are skipped without raising the new-state bit or calling the driver.
void restore_hints(gl_context *ctx, const gl_hint_state &h) {
  const struct {
    GLenum target;
    GLenum gl_hint_state::*field;
  } hints[] = {{GL_PERSPECTIVE_CORRECTION_HINT, &gl_hint_state::PerspectiveCorrection},
               {GL_POINT_SMOOTH_HINT, &gl_hint_state::PointSmooth},
               {GL_LINE_SMOOTH_HINT, &gl_hint_state::LineSmooth},
               {GL_POLYGON_SMOOTH_HINT, &gl_hint_state::PolygonSmooth},
               {GL_FOG_HINT, &gl_hint_state::Fog},
               {GL_CLIP_VOLUME_CLIPPING_HINT_EXT, &gl_hint_state::ClipVolumeClipping},
               {GL_TEXTURE_COMPRESSION_HINT, &gl_hint_state::TextureCompression}};
  for (const auto &hint : hints) {
    if (ctx->Hint.*hint.field == h.*hint.field)
      continue;
    ctx->Hint.*hint.field = h.*hint.field;
    ctx->NewState |= _NEW_HINT;
    if (ctx->Driver.Hint)
      ctx->Driver.Hint(ctx, hint.target, h.*hint.field);
  }
}

void restore_fog(gl_context *ctx, const gl_fog_state &f) {
  enable(ctx, GL_FOG, f.Enabled);
  _vorn_Fogfv(GL_FOG_COLOR, f.Color);
  _vorn_Fogf(GL_FOG_DENSITY, f.Density);
  _vorn_Fogf(GL_FOG_START, f.Start);
  _vorn_Fogf(GL_FOG_END, f.End);
  _vorn_Fogf(GL_FOG_INDEX, f.Index);
  _vorn_Fogi(GL_FOG_MODE, static_cast<GLint>(f.Mode));
}

// Dispatches one saved group by its Kind. Each case must read the type that _vorn_PushAttrib
// stored under the same bit. The node is not freed here; pop_level does that after the return.
void restore_node(gl_context *ctx, gl_attrib_node *node) {
  switch (node->Kind) {
  case GL_MULTISAMPLE_BIT: {
    const gl_multisample_state &m = saved<gl_multisample_state>(node);
    ctx->Multisample.SampleCoverageValue = m.SampleCoverageValue;
    ctx->Multisample.SampleCoverageInvert = m.SampleCoverageInvert;
    ctx->NewState |= _NEW_MULTISAMPLE;
    break;
  }
  case GL_VIEWPORT_BIT: {
    const gl_viewport_state &v = saved<gl_viewport_state>(node);
    _vorn_Viewport(v.X, v.Y, v.Width, v.Height);
    _vorn_DepthRange(v.Near, v.Far);
    break;
  }
  case GL_TRANSFORM_BIT: restore_transform(ctx, saved<gl_transform_state>(node)); break;
  case GL_TEXTURE_BIT:
    // Cast directly instead of through saved(), because texture_record is a copy type of its own
    // and not a group_copy.
    restore_texture_group(ctx, *static_cast<texture_record *>(node->Data));
    ctx->NewState |= _NEW_TEXTURE;
    break;
  case GL_STENCIL_BUFFER_BIT: restore_stencil(ctx, saved<gl_stencil_state>(node)); break;
  case GL_SCISSOR_BIT: {
    const gl_scissor_state &s = saved<gl_scissor_state>(node);
    _vorn_Scissor(s.X, s.Y, s.Width, s.Height);
    enable(ctx, GL_SCISSOR_TEST, s.Enabled);
    break;
  }
  case GL_POLYGON_STIPPLE_BIT: {
    const auto &pattern = saved<stipple_words>(node);
    memcpy(ctx->PolygonStipple, pattern.words, sizeof ctx->PolygonStipple);
    ctx->NewState |= _NEW_POLYGONSTIPPLE;
    if (ctx->Driver.PolygonStipple)
      ctx->Driver.PolygonStipple(ctx, reinterpret_cast<const GLubyte *>(pattern.words));
    break;
  }
  case GL_POLYGON_BIT: restore_polygon(ctx, saved<gl_polygon_state>(node)); break;
  case GL_POINT_BIT: restore_point(ctx, saved<gl_point_state>(node)); break;
  case GL_PIXEL_MODE_BIT:
    ctx->Pixel = saved<gl_pixel_state>(node);
    // The assignment alone would change just the context's field; the setter also carries the
    // choice over to the framebuffer.
    _vorn_ReadBuffer(ctx->Pixel.ReadBuffer);
    ctx->NewState |= _NEW_PIXEL;
    break;
  case GL_LIST_BIT: ctx->ListState.list_base = saved<uint32_t>(node); break;
  case GL_LINE_BIT: {
    const gl_line_state &l = saved<gl_line_state>(node);
    enable(ctx, GL_LINE_SMOOTH, l.SmoothFlag);
    enable(ctx, GL_LINE_STIPPLE, l.StippleFlag);
    _vorn_LineStipple(l.StippleFactor, l.StipplePattern);
    _vorn_LineWidth(l.Width);
    break;
  }
  case GL_LIGHTING_BIT: restore_lighting(ctx, saved<gl_light_state>(node)); break;
  case GL_HINT_BIT: restore_hints(ctx, saved<gl_hint_state>(node)); break;
  case GL_FOG_BIT: restore_fog(ctx, saved<gl_fog_state>(node)); break;
  case GL_EVAL_BIT: {
    // The saved record contains the pointer as it was at the push. Putting the present one back
    // after the assignment keeps the context from adopting an old pointer.
    gl_evaluator_map *maps = ctx->Eval.Maps;  // owned by the context, never saved
    ctx->Eval = saved<gl_eval_state>(node);
    ctx->Eval.Maps = maps;
    ctx->NewState |= _NEW_EVAL;
    break;
  }
  case GL_ENABLE_BIT: restore_enables(ctx, saved<enable_record>(node)); break;
  case GL_DEPTH_BUFFER_BIT: {
    const gl_depthbuffer_state &d = saved<gl_depthbuffer_state>(node);
    _vorn_DepthFunc(d.Func);
    _vorn_ClearDepth(d.Clear);
    enable(ctx, GL_DEPTH_TEST, d.Test);
    _vorn_DepthMask(d.Mask);
    break;
  }
  case GL_CURRENT_BIT:
    // Vertices still buffered could otherwise write their newer values over the restored ones at
    // the next flush.
    flush_current(ctx);
    ctx->Current = saved<gl_current_state>(node);
    break;
  case GL_COLOR_BUFFER_BIT: restore_color(ctx, saved<gl_colorbuffer_state>(node)); break;
  case GL_ACCUM_BUFFER_BIT: {
    const gl_accum_state &a = saved<gl_accum_state>(node);
    _vorn_ClearAccum(a.ClearColor[0], a.ClearColor[1], a.ClearColor[2], a.ClearColor[3]);
    break;
  }
  default: _vorn_report_internal_problem(ctx, "Bad attrib flag in PopAttrib"); break;
  }
}

// ---- the client groups ----

struct pixel_store_copy : gl_attrib_copy {
  // Starts zeroed, so BufferObj is null when the first counted reference is stored. That reference
  // is held until release, which keeps the buffer's record alive while the level is on the stack.
  gl_pixel_store_state value{};
  void release(gl_context *ctx) override { _vorn_set_buffer_object_ref(ctx, &value.BufferObj, nullptr); }
};

// The number of records _vorn_array_object_array can address. PointSize lies outside that range
// and is handled separately wherever this constant is used.
constexpr unsigned kArrayRecords = 32;

// Embeds a whole vertex array object as storage for its name, records and masks. It is not a live
// object: its mutex is not initialised and its count stays 0, so it must not be passed to
// _vorn_set_array_object_ref.
struct array_copy : gl_attrib_copy {
  gl_array_state Array{};
  gl_vertex_array_object Object{};
  bool Restored = false;  // the object's array records passed to the context
  void release(gl_context *ctx) override {
    // Once restored, the array records' references belong to the bound object and are not dropped
    // here. The two buffer bindings below were only read by the restore, so the copy still owns
    // them and releases them in both cases.
    if (!Restored) {
      for (unsigned i = 0; i < kArrayRecords; i++)
        _vorn_set_buffer_object_ref(ctx, &_vorn_array_object_array(&Object, i)->Buffer, nullptr);
      _vorn_set_buffer_object_ref(ctx, &Object.PointSize.Buffer, nullptr);
    }
    _vorn_set_buffer_object_ref(ctx, &Array.ArrayBufferObj, nullptr);
    _vorn_set_buffer_object_ref(ctx, &Array.ElementArrayBufferObj, nullptr);
  }
};

// Called once for pack and once for unpack. The copy goes through the record helper, which takes a
// counted reference to the bound pixel buffer.
void save_pixel_store(gl_context *ctx, gl_attrib_node **head, GLbitfield kind, const gl_pixel_store_state &src) {
  auto *copy = new (std::nothrow) pixel_store_copy;
  if (!copy)
    return;
  _vorn_copy_pixel_store_record(ctx, &copy->value, &src);
  _vorn_push_attrib_node(ctx, head, kind, copy);
}

// Needs a bound array object, since its records are read without a test. The clones hold their own
// buffer references, so later changes to the live object do not disturb the saved arrays.
void save_arrays(gl_context *ctx, gl_attrib_node **head) {
  auto *copy = new (std::nothrow) array_copy;
  if (!copy)
    return;
  const gl_array_state &a = ctx->Array;
  // Single fields are copied instead of the whole struct, because the struct also has the name
  // table and the object pointers, which remain the context's own.
  copy->Array.ActiveTexture = a.ActiveTexture;
  copy->Array.LockFirst = a.LockFirst;
  copy->Array.LockCount = a.LockCount;
  copy->Array.PrimitiveRestart = a.PrimitiveRestart;
  copy->Array.RestartIndex = a.RestartIndex;
  _vorn_set_buffer_object_ref(ctx, &copy->Array.ArrayBufferObj, a.ArrayBufferObj);
  _vorn_set_buffer_object_ref(ctx, &copy->Array.ElementArrayBufferObj, a.ElementArrayBufferObj);
  gl_vertex_array_object *obj = a.ArrayObj;
  copy->Object.Name = obj->Name;
  for (unsigned i = 0; i < kArrayRecords; i++)
    _vorn_clone_client_array(ctx, _vorn_array_object_array(&copy->Object, i), _vorn_array_object_array(obj, i));
  _vorn_clone_client_array(ctx, &copy->Object.PointSize, &obj->PointSize);
  copy->Object._Enabled = obj->_Enabled;
  copy->Object._MaxElement = obj->_MaxElement;
  _vorn_push_attrib_node(ctx, head, VORN_CLIENT_ARRAY_NODE, copy);
}

void restore_arrays(gl_context *ctx, array_copy &s) {
  ctx->Array.ActiveTexture = s.Array.ActiveTexture;
  if (s.Array.LockCount != 0)
    _vorn_LockArraysEXT(static_cast<GLint>(s.Array.LockFirst), static_cast<GLsizei>(s.Array.LockCount));
  else if (ctx->Array.LockCount != 0)
    _vorn_UnlockArraysEXT();
  // The APPLE form creates an object for an unknown name, where the ARB form would report an
  // error. The arrays can thus go back even if the application deleted the object after the push.
  _vorn_BindVertexArrayAPPLE(s.Object.Name);
  _vorn_BindBufferARB(GL_ARRAY_BUFFER, s.Array.ArrayBufferObj ? s.Array.ArrayBufferObj->Name : 0);
  _vorn_BindBufferARB(GL_ELEMENT_ARRAY_BUFFER, s.Array.ElementArrayBufferObj ? s.Array.ElementArrayBufferObj->Name : 0);
  // Must be read after the bind, which can change the bound object; the saved records would
  // otherwise land in the object being replaced.
  gl_vertex_array_object *obj = ctx->Array.ArrayObj;
  // The saved records' references pass to the bound object.
  auto move = [&](gl_client_array_state *dst, gl_client_array_state *src) {
    _vorn_set_buffer_object_ref(ctx, &dst->Buffer, nullptr);
    *dst = *src;
    // Without this both records would claim the single reference that was taken at the push. The
    // old reference of dst was dropped before the assignment for the same reason: the pointer is
    // overwritten without being counted.
    src->Buffer = nullptr;
  };
  for (unsigned i = 0; i < kArrayRecords; i++)
    move(_vorn_array_object_array(obj, i), _vorn_array_object_array(&s.Object, i));
  move(&obj->PointSize, &s.Object.PointSize);
  obj->_Enabled = s.Object._Enabled;
  obj->_MaxElement = s.Object._MaxElement;
  // Tells release that the array references have moved, so it leaves those records alone.
  s.Restored = true;
  ctx->NewState |= _NEW_ARRAY;
}

// Client counterpart of restore_node. Pack and unpack share a case, as they are stored in the same
// copy type and differ only in the record they go back to.
void restore_client_node(gl_context *ctx, gl_attrib_node *node) {
  switch (node->Kind) {
  case VORN_CLIENT_PACK_NODE:
  case VORN_CLIENT_UNPACK_NODE: {
    auto *copy = static_cast<pixel_store_copy *>(node->Data);
    // Copies instead of moving: the context takes its own reference to the buffer, and the node
    // drops its reference when it is freed.
    _vorn_copy_pixel_store_record(ctx, node->Kind == VORN_CLIENT_PACK_NODE ? &ctx->Pack : &ctx->Unpack, &copy->value);
    ctx->NewState |= _NEW_PACKUNPACK;
    break;
  }
  case VORN_CLIENT_ARRAY_NODE: restore_arrays(ctx, *static_cast<array_copy *>(node->Data)); break;
  default: _vorn_report_internal_problem(ctx, "Bad attrib flag in PopClientAttrib"); break;
  }
}

void free_level(gl_context *ctx, gl_attrib_node *node) {
  while (node) {
    // Read before the node is freed, since the link is part of it.
    gl_attrib_node *next = node->Next;
    free_node(ctx, node);
    node = next;
  }
}

// The checks a push makes before saving anything.
template <typename Stack>
bool can_push(gl_context *ctx, const Stack &stack, const char *name) {
  if (!_vorn_check_outside_begin_end(ctx))
    return false;
  // Depth is the index of the next free slot, so a push is refused once it equals the number of
  // slots. Nothing has been allocated by then, and the stack stays unchanged.
  if (stack.Depth >= std::size(stack.Stack)) {
    _vorn_report_gl_error(ctx, GL_STACK_OVERFLOW, "%s", name);
    return false;
  }
  return true;
}

// Takes the top level off and hands each node to restore before freeing it.
template <typename Stack>
void pop_level(gl_context *ctx, Stack &stack, const char *name, void (*restore)(gl_context *, gl_attrib_node *)) {
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  // Vertices stored so far were issued under the state about to be replaced, so they are drawn
  // before a single value changes.
  _vorn_flush_stored_vertices(ctx);
  if (stack.Depth == 0) {
    _vorn_report_gl_error(ctx, GL_STACK_UNDERFLOW, "%s", name);
    return;
  }
  // The level is detached from the stack before its nodes are restored, so the stack no longer
  // points to memory that is being freed.
  const uint32_t depth = --stack.Depth;
  gl_attrib_node *node = stack.Stack[depth];
  stack.Stack[depth] = nullptr;
  // The list runs from the last saved group to the first, so groups come back in reverse order.
  // After a push of GL_ENABLE_BIT and GL_TRANSFORM_BIT, the transform group is restored first and
  // the enables afterwards.
  while (node) {
    gl_attrib_node *next = node->Next;
    restore(ctx, node);
    free_node(ctx, node);
    node = next;
  }
}

template <typename Stack>
void drop_levels(gl_context *ctx, Stack &stack) {
  // Frees from the top down without calling a restore function. The copies still release their
  // references, which is why the context is passed along.
  while (stack.Depth > 0) {
    const uint32_t depth = --stack.Depth;
    free_level(ctx, stack.Stack[depth]);
    stack.Stack[depth] = nullptr;
  }
}

}  // namespace

// ---- stacks ----

void _vorn_init_attrib_stacks(gl_context *ctx) {
  // Setting the depths is enough: a slot is written by a push before a pop reads it.
  ctx->AttribStack.Depth = 0;
  ctx->ClientAttribStack.Depth = 0;
}

// Levels left at destruction are dropped without restoring; the client
// levels too, so their buffer references do not leak.
void _vorn_free_attrib_stacks(gl_context *ctx) {
  drop_levels(ctx, ctx->AttribStack);
  drop_levels(ctx, ctx->ClientAttribStack);
}

void _vorn_install_attrib_entries(gl_dispatch_table *table) {
  _vorn_set_dispatch(table, VORN_SLOT_glPopAttrib, _vorn_PopAttrib);
  _vorn_set_dispatch(table, VORN_SLOT_glPushAttrib, _vorn_PushAttrib);
  _vorn_set_dispatch(table, VORN_SLOT_glPopClientAttrib, _vorn_PopClientAttrib);
  _vorn_set_dispatch(table, VORN_SLOT_glPushClientAttrib, _vorn_PushClientAttrib);
}

// Takes ownership of data in both outcomes: it goes into a node at the front of the list, or is
// released and deleted if the node can't be allocated. The caller must not touch data afterwards,
// and the list remains valid either way.
void _vorn_push_attrib_node(gl_context *ctx, gl_attrib_node **head, GLbitfield kind, gl_attrib_copy *data) {
  auto *node = new (std::nothrow) gl_attrib_node{kind, data, *head};
  if (!node) {
    data->release(ctx);
    delete data;
    return;
  }
  *head = node;
}

// Copies field by field so that BufferObj can go through the reference helper; assigning the whole
// struct would replace a counted pointer without counting. dst must therefore hold null or a
// reference of its own on entry.
void _vorn_copy_pixel_store_record(gl_context *ctx, gl_pixel_store_state *dst, const gl_pixel_store_state *src) {
  dst->Alignment = src->Alignment;
  dst->RowLength = src->RowLength;
  dst->SkipPixels = src->SkipPixels;
  dst->SkipRows = src->SkipRows;
  dst->ImageHeight = src->ImageHeight;
  dst->SkipImages = src->SkipImages;
  dst->SwapBytes = src->SwapBytes;
  dst->LsbFirst = src->LsbFirst;
  dst->ClientStorage = src->ClientStorage;
  dst->Invert = src->Invert;
  _vorn_set_buffer_object_ref(ctx, &dst->BufferObj, src->BufferObj);
}

// ---- entry points ----

void _vorn_PushAttrib(GLbitfield mask) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!can_push(ctx, ctx->AttribStack, "glPushAttrib"))
    return;
  // Groups are put at the front one after another, so the order of the tests below determines, in
  // reverse, the order in which a pop restores them. An empty mask still pushes a level, with a
  // null list, which keeps pushes and pops paired.
  gl_attrib_node *head = nullptr;
  if (mask & GL_ACCUM_BUFFER_BIT)
    save_group(ctx, &head, GL_ACCUM_BUFFER_BIT, ctx->Accum);
  if (mask & GL_COLOR_BUFFER_BIT) {
    // Works on a local copy because the draw buffer names are taken from the bound framebuffer,
    // and the context's own record must not be altered by a push.
    gl_colorbuffer_state color = ctx->Color;
    for (unsigned i = 0; ctx->DrawBuffer && i < draw_buffer_count(ctx); i++)
      color.DrawBuffer[i] = ctx->DrawBuffer->DrawBufferEnums[i];
    save_group(ctx, &head, GL_COLOR_BUFFER_BIT, color);
  }
  if (mask & GL_CURRENT_BIT) {
    flush_current(ctx);
    save_group(ctx, &head, GL_CURRENT_BIT, ctx->Current);
  }
  if (mask & GL_DEPTH_BUFFER_BIT)
    save_group(ctx, &head, GL_DEPTH_BUFFER_BIT, ctx->Depth);
  if (mask & GL_ENABLE_BIT) {
    // Built on the stack and then copied into the node, so nothing has to be undone if that
    // allocation fails.
    enable_record enables{};
    save_enables(ctx, enables);
    save_group(ctx, &head, GL_ENABLE_BIT, enables);
  }
  if (mask & GL_EVAL_BIT)
    save_group(ctx, &head, GL_EVAL_BIT, ctx->Eval);
  if (mask & GL_FOG_BIT)
    save_group(ctx, &head, GL_FOG_BIT, ctx->Fog);
  if (mask & GL_HINT_BIT)
    save_group(ctx, &head, GL_HINT_BIT, ctx->Hint);
  if (mask & GL_LIGHTING_BIT) {
    // Buffered vertices can carry changes that have not reached the lighting state yet, so they
    // are written back before the copy is taken.
    flush_current(ctx);
    save_group(ctx, &head, GL_LIGHTING_BIT, ctx->Light);
  }
  if (mask & GL_LINE_BIT)
    save_group(ctx, &head, GL_LINE_BIT, ctx->Line);
  if (mask & GL_LIST_BIT)
    save_group(ctx, &head, GL_LIST_BIT, ctx->ListState.list_base);
  if (mask & GL_PIXEL_MODE_BIT) {
    // As with the draw buffers, the name comes from the bound framebuffer if there is one, so that
    // a pop passes that framebuffer's choice to the setter.
    gl_pixel_state pixel = ctx->Pixel;
    if (ctx->ReadBuffer)
      pixel.ReadBuffer = ctx->ReadBuffer->ReadBufferEnum;
    save_group(ctx, &head, GL_PIXEL_MODE_BIT, pixel);
  }
  if (mask & GL_POINT_BIT)
    save_group(ctx, &head, GL_POINT_BIT, ctx->Point);
  if (mask & GL_POLYGON_BIT)
    save_group(ctx, &head, GL_POLYGON_BIT, ctx->Polygon);
  if (mask & GL_POLYGON_STIPPLE_BIT) {
    stipple_words pattern;
    memcpy(pattern.words, ctx->PolygonStipple, sizeof pattern.words);
    save_group(ctx, &head, GL_POLYGON_STIPPLE_BIT, pattern);
  }
  if (mask & GL_SCISSOR_BIT)
    save_group(ctx, &head, GL_SCISSOR_BIT, ctx->Scissor);
  if (mask & GL_STENCIL_BUFFER_BIT)
    save_group(ctx, &head, GL_STENCIL_BUFFER_BIT, ctx->Stencil);
  // Turns false when the texture record can't be allocated. The three groups after it are then
  // skipped, while those already saved stay in the list.
  bool more = true;
  if (mask & GL_TEXTURE_BIT) {
    texture_record *textures = save_textures(ctx);
    if (textures) {
      _vorn_push_attrib_node(ctx, &head, GL_TEXTURE_BIT, textures);
    } else {
      _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glPushAttrib(GL_TEXTURE_BIT)");
      more = false;
    }
  }
  if (more && (mask & GL_TRANSFORM_BIT))
    save_group(ctx, &head, GL_TRANSFORM_BIT, ctx->Transform);
  if (more && (mask & GL_VIEWPORT_BIT))
    save_group(ctx, &head, GL_VIEWPORT_BIT, ctx->Viewport);
  if (more && (mask & GL_MULTISAMPLE_BIT))
    save_group(ctx, &head, GL_MULTISAMPLE_BIT, ctx->Multisample);
  // Reached after a texture failure as well: the level is pushed with what was saved, so the
  // application's matching pop does not take off an older level.
  ctx->AttribStack.Stack[ctx->AttribStack.Depth++] = head;
}

void _vorn_PopAttrib() {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  pop_level(ctx, ctx->AttribStack, "glPopAttrib", restore_node);
}

void _vorn_PushClientAttrib(GLbitfield mask) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!can_push(ctx, ctx->ClientAttribStack, "glPushClientAttrib"))
    return;
  gl_attrib_node *head = nullptr;
  // Pack and unpack become separate nodes under their own kinds, because one public bit covers
  // both records.
  if (mask & GL_CLIENT_PIXEL_STORE_BIT) {
    save_pixel_store(ctx, &head, VORN_CLIENT_PACK_NODE, ctx->Pack);
    save_pixel_store(ctx, &head, VORN_CLIENT_UNPACK_NODE, ctx->Unpack);
  }
  if (mask & GL_CLIENT_VERTEX_ARRAY_BIT)
    save_arrays(ctx, &head);
  // As on the server stack, the level is pushed even if the list is empty, be it from an empty
  // mask or a failed allocation.
  ctx->ClientAttribStack.Stack[ctx->ClientAttribStack.Depth++] = head;
}

void _vorn_PopClientAttrib() {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  pop_level(ctx, ctx->ClientAttribStack, "glPopClientAttrib", restore_client_node);
}
