// Lighting and material state. Setters compare with the stored value first,
// so a redundant call neither flushes buffered vertices nor raises
// _NEW_LIGHT. The pow() tables keep pow() out of per-vertex lighting:
// shininess tables are shared through a small cache with least-recently-used
// recycling; spot tables are rebuilt lazily when marked stale.
#include "main/light.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "main/context.h"
#include "main/errors.h"
#include "main/matrix_math.h"
#include "main/mtypes.h"
#include "main/pixel.h"
#include "main/state_entry.h"
#include "main/state_modules.h"

namespace {

// Tables in the cache, not counting the list head, which is allocated separately and holds no
// usable table.
constexpr unsigned SHINE_TABLE_COUNT = 10;
// Entry j stands for the cosine j / 511, so the last index, 511, is a cosine of exactly 1.
constexpr int SPOT_TABLE_SIZE = 512;
constexpr uint32_t TRI_FLAT_SHADE = 0x1;
constexpr uint32_t TRI_TWO_SIDE = 0x8;

// Rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3; the truncation afterwards has no
// fraction left to drop.
GLint nearest_int(GLfloat f) { return _vorn_truncate_to_int(std::round(static_cast<double>(f))); }

// Call this before writing the new value: vertices already buffered were issued under the old
// state and must be flushed while it is still in place.
void begin_light_change(gl_context *ctx) {
  _vorn_flush_stored_vertices(ctx);
  ctx->NewState |= _NEW_LIGHT;
}

// Brings the context's current values up to date when the driver says some are still pending. Code
// that reads ctx->Current or the materials calls it first, or it could see old values.
void flush_current_values(gl_context *ctx) {
  if ((ctx->Driver.ExecFlushFlags & FLUSH_UPDATE_CURRENT) && ctx->Driver.FlushPendingVertices)
    ctx->Driver.FlushPendingVertices(ctx, FLUSH_UPDATE_CURRENT);
}

// dst = m x v for a column vector of n components (m column-major).
void transform(GLfloat *dst, const float *m, const GLfloat *v, int n) {
  // dst must not overlap v, because dst[r] is written while later rows still read all of v. The
  // column stride stays 4 even for n = 3, which then uses the upper 3x3 and leaves out the
  // translation.
  for (int r = 0; r < n; ++r) {
    float sum = 0.0f;
    for (int c = 0; c < n; ++c)
      sum += m[c * 4 + r] * v[c];
    dst[r] = sum;
  }
}

// A zero vector is left as it is, which avoids dividing by zero.
void normalize3(float v[3]) {
  const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (len != 0.0f)
    for (int i = 0; i < 3; ++i)
      v[i] /= len;
}

float dot3(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Multiplies red, green and blue; alpha is left to the caller.
void multiply3(float dst[3], const float *a, const float *b) {
  for (int i = 0; i < 3; ++i)
    dst[i] = a[i] * b[i];
}

// Whether pname takes one of the three light colours.
bool is_light_color(GLenum pname) { return pname == GL_AMBIENT || pname == GL_DIFFUSE || pname == GL_SPECULAR; }

// The stored values of a light parameter and their count, or null.
float *light_values(gl_light_record &l, GLenum pname, int *count) {
  *count = 4;
  // The cases are split by how many floats they hold. A pname found in neither switch ends with a
  // count of 0 and null, which callers use as their test for a bad enum.
  switch (pname) {
  case GL_AMBIENT: return l.Ambient;
  case GL_DIFFUSE: return l.Diffuse;
  case GL_SPECULAR: return l.Specular;
  // Positions and spot directions are kept in eye space, so the getters return the transformed
  // values and not the ones the application passed.
  case GL_POSITION: return l.EyePosition;
  case GL_SPOT_DIRECTION: *count = 3; return l.SpotDirection;
  }
  *count = 1;
  switch (pname) {
  case GL_SPOT_EXPONENT: return &l.SpotExponent;
  case GL_SPOT_CUTOFF: return &l.SpotCutoff;
  case GL_CONSTANT_ATTENUATION: return &l.ConstantAttenuation;
  case GL_LINEAR_ATTENUATION: return &l.LinearAttenuation;
  case GL_QUADRATIC_ATTENUATION: return &l.QuadraticAttenuation;
  }
  *count = 0;
  return nullptr;
}

// Light 0 starts with white diffuse and specular, the others with black. The derived fields must
// agree with the defaults: a cutoff of 180 gives a cosine of -1, clamped to 0, and a position with
// w = 0 and no cone means no flags.
void init_light(gl_light_record &l, unsigned index) {
  static constexpr float black[4] = {0, 0, 0, 1};
  static constexpr float white[4] = {1, 1, 1, 1};
  // Linked to itself, the record belongs to no list.
  l.next = l.prev = &l;
  memcpy(l.Ambient, black, sizeof black);
  memcpy(l.Diffuse, index == 0 ? white : black, sizeof white);
  memcpy(l.Specular, index == 0 ? white : black, sizeof white);
  static constexpr float position[4] = {0, 0, 1, 0};
  static constexpr float direction[4] = {0, 0, -1, 0};
  memcpy(l.EyePosition, position, sizeof position);
  memcpy(l.SpotDirection, direction, sizeof direction);
  l.SpotExponent = 0.0f;
  l.SpotCutoff = 180.0f;
  l._CosCutoff = -1.0f;
  l._CosCutoffClamped = 0.0f;
  l.ConstantAttenuation = 1.0f;
  l.LinearAttenuation = 0.0f;
  l.QuadraticAttenuation = 0.0f;
  l.Enabled = 0;
  l._Flags = 0;
  // Marks the table stale, so the first validation builds it.
  _vorn_invalidate_spot_table(&l);
}

// Leaves t's own links pointing at its old neighbours; they are wrong until list_append sets them
// again.
void list_remove(gl_shininess_table *t) {
  t->prev->next = t->next;
  t->next->prev = t->prev;
}

// Inserts just before the head, which is the tail of the ring and the most recently used end of
// the shininess cache.
void list_append(gl_shininess_table *head, gl_shininess_table *t) {
  t->prev = head->prev;
  t->next = head;
  head->prev->next = t;
  head->prev = t;
}

// Entry i holds (i / 255) to the power n for i up to 255, and entry 256 repeats 1. With n = 2,
// entry 128 is about 0.502 squared, or 0.252. Entry 0 is 0 even when n is 0.
void fill_shine_table(gl_shininess_table *t, float n) {
  t->Table[0] = 0.0f;
  if (n == 0.0f) {
    for (int i = 1; i <= 256; ++i)
      t->Table[i] = 1.0f;
  } else {
    for (int i = 1; i < 256; ++i) {
      // The floor of 0.005 affects just i = 1, whose own value would be about 0.0039.
      const float x = std::max(static_cast<float>(i) * 0.003921568859368563f, 0.005f);
      const double p = std::pow(static_cast<double>(x), static_cast<double>(n));
      // Results of 1e-20 or less are stored as plain zero.
      t->Table[i] = p > 1e-20 ? static_cast<float>(p) : 0.0f;
    }
    t->Table[256] = 1.0f;
  }
  // The exponent is the key _vorn_select_shine_table searches by, so it has to match the contents.
  t->Shininess = n;
}

// Column 0 holds (j / 511) to the power of the exponent, and column 1 the step to the next entry,
// so a lookup can interpolate with one multiply and one add.
void build_spot_table(gl_light_record &l) {
  float(*table)[2] = l._SpotExpTable;
  // This also removes the stale mark, which is a -1 in this same element.
  table[0][0] = 0.0f;
  bool underflow = false;
  // Runs downwards because, with an exponent of zero or more, the powers do not grow as j falls.
  // Once one is too small, the rest can be zeroed without calling pow().
  for (int j = SPOT_TABLE_SIZE - 1; j > 0; --j) {
    if (!underflow) {
      const double p = std::pow(j * 0.0019569471624266144, static_cast<double>(l.SpotExponent));
      underflow = p < 1.1754943508222875e-36;
      table[j][0] = underflow ? 0.0f : static_cast<float>(p);
    } else {
      table[j][0] = 0.0f;
    }
  }
  // Needs column 0 complete, since each step reads the entry above it. The last entry has no
  // successor and gets a step of 0.
  for (int j = 0; j < SPOT_TABLE_SIZE - 1; ++j)
    table[j][1] = table[j + 1][0] - table[j][0];
  table[SPOT_TABLE_SIZE - 1][1] = 0.0f;
}

void set_tri_cap(gl_context *ctx, uint32_t bit, bool on) {
  if (on)
    ctx->RasterFeatures |= bit;
  else
    ctx->RasterFeatures &= ~bit;
}

}  // namespace

// ---- life cycle ----

void _vorn_init_lighting_state(gl_context *ctx) {
  gl_light_state &light = ctx->Light;
  // Initialises the whole array, including lights above the context's own MaxLights limit.
  for (unsigned i = 0; i < MAX_LIGHTS; ++i)
    init_light(light.Light[i], i);
  gl_lightmodel_state &model = light.Model;
  static constexpr float model_ambient[4] = {0.2f, 0.2f, 0.2f, 1.0f};
  memcpy(model.Ambient, model_ambient, sizeof model_ambient);
  model.LocalViewer = 0;
  model.TwoSide = 0;
  model.ColorControl = GL_SINGLE_COLOR;
  // One row per attribute pair, in the order ambient, diffuse, specular, emission, shininess,
  // colour indexes. Material[] stores front at even indices and back at odd ones, so i / 2 gives
  // both faces the same row.
  static constexpr float initial[6][4] = {
      {0.2f, 0.2f, 0.2f, 1.0f}, {0.8f, 0.8f, 0.8f, 1.0f}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 0}, {0, 1, 1, 0},
  };
  for (unsigned i = 0; i < 12; ++i)
    memcpy(light.Material[i], initial[i / 2], sizeof initial[0]);
  light.Enabled = 0;
  light.ShadeModel = GL_SMOOTH;
  light.ProvokingVertex = GL_LAST_VERTEX_CONVENTION_EXT;
  light.ColorMaterialFace = GL_FRONT_AND_BACK;
  light.ColorMaterialMode = GL_AMBIENT_AND_DIFFUSE;
  // Derived from the face and mode set just above, so that the three fields agree.
  light.ColorMaterialBitmask =
      _vorn_material_attribute_mask(ctx, GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, MAT_BITS_ALL, "glColorMaterial");
  light.ColorMaterialEnabled = 0;
  light.ClampVertexColor = GL_TRUE;
  // An empty list is a head linked to itself; the loops over enabled lights stop when they come
  // back to it.
  gl_light_record *head = &light.EnabledList;
  head->next = head->prev = head;
  light._NeedEyeCoords = 0;
  light._NeedVertices = 0;
  light._Flags = 0;

  // A table that cannot be allocated is left out; selection then falls
  // back to recycling the least recently used of the others.
  ctx->ShineTabList = static_cast<gl_shininess_table *>(calloc(1, sizeof(gl_shininess_table)));
  ctx->_ShineTable[0] = ctx->_ShineTable[1] = nullptr;
  if (gl_shininess_table *h = ctx->ShineTabList) {
    h->next = h->prev = h;
    // No exponent of zero or more equals -1, so an unfilled table cannot be mistaken for a match.
    // calloc leaves RefCount at 0, which makes the table free to take.
    h->Shininess = -1.0f;
    for (unsigned i = 0; i < SHINE_TABLE_COUNT; ++i) {
      auto *t = static_cast<gl_shininess_table *>(calloc(1, sizeof(gl_shininess_table)));
      if (!t)
        break;
      t->Shininess = -1.0f;
      list_append(h, t);
    }
  }
  ctx->NeedEyeCoords = 0;
  ctx->ModelViewInvScale = 1.0f;
}

// A missing head means the cache was not allocated or is already freed, so a second call does
// nothing.
void _vorn_free_lighting_state(gl_context *ctx) {
  gl_shininess_table *head = ctx->ShineTabList;
  if (!head)
    return;
  for (gl_shininess_table *t = head->next; t != head;) {
    // Read before the free, since t's links are gone afterwards.
    gl_shininess_table *next = t->next;
    free(t);
    t = next;
  }
  free(head);
  ctx->ShineTabList = nullptr;
  // Both pointers led into the tables just freed.
  ctx->_ShineTable[0] = ctx->_ShineTable[1] = nullptr;
}

// ---- material services ----

uint32_t _vorn_material_attribute_mask(gl_context *ctx, GLenum face, GLenum pname, uint32_t legal, const char *text) {
  // Bit i of the mask stands for Material[i], with even bits for the front and odd bits for the
  // back. GL_DIFFUSE gives 0xC, and GL_BACK narrows that to 0x8, which is Material[3]. A return of
  // 0 means an error has already been recorded.
  uint32_t mask;
  switch (pname) {
  case GL_AMBIENT: mask = 0x3; break;
  case GL_DIFFUSE: mask = 0xC; break;
  case GL_SPECULAR: mask = 0x30; break;
  case GL_EMISSION: mask = 0xC0; break;
  case GL_SHININESS: mask = 0x300; break;
  case GL_AMBIENT_AND_DIFFUSE: mask = 0xF; break;
  case GL_COLOR_INDEXES: mask = 0xC00; break;
  default: _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "%s", text); return 0;
  }
  if (face == GL_FRONT)
    mask &= MAT_BITS_FRONT;
  else if (face == GL_BACK)
    mask &= MAT_BITS_BACK;
  else if (face != GL_FRONT_AND_BACK) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "%s", text);
    return 0;
  }
  // One bit outside the legal set rejects the whole request. glColorMaterial passes 0xFF, so
  // shininess (0x300) and colour indexes (0xC00) are errors there.
  if (mask & ~legal) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "%s", text);
    return 0;
  }
  return mask;
}

// Multiplies light by material colours ahead of time, redoing just the products whose material bit
// is set in mask. Lights that are not on the enabled list are skipped; their products are computed
// when _vorn_update_lighting_derived runs with them on the list.
void _vorn_update_light_material_products(gl_context *ctx, uint32_t mask) {
  if (!mask)
    return;
  gl_light_state &ls = ctx->Light;
  const float(*mat)[4] = ls.Material;
  for (gl_light_record *l = ls.EnabledList.next; l && l != &ls.EnabledList; l = l->next) {
    for (int side = 0; side < 2; ++side) {
      if (mask & (0x1u << side))
        multiply3(l->_MatAmbient[side], mat[0 + side], l->Ambient);
      if (mask & (0x4u << side))
        multiply3(l->_MatDiffuse[side], mat[2 + side], l->Diffuse);
      if (mask & (0x10u << side))
        multiply3(l->_MatSpecular[side], mat[4 + side], l->Specular);
    }
  }
  for (int side = 0; side < 2; ++side) {
    // The part of the colour that depends on no light: model ambient times material ambient, plus
    // emission. Either of those two material bits makes it stale. With the defaults it is 0.2 *
    // 0.2 + 0 = 0.04.
    if (mask & ((0x1u | 0x40u) << side))
      for (int i = 0; i < 3; ++i)
        ls._BaseColor[side][i] = ls.Model.Ambient[i] * mat[0 + side][i] + mat[6 + side][i];
    // A new shininess makes the selected table wrong. Dropping it leaves a null slot, which
    // _vorn_validate_lighting_tables fills again.
    if (mask & (0x100u << side))
      _vorn_release_shine_table_ref(ctx, side);
  }
}

// Copies all four floats of a selected attribute, including those like shininess that use fewer.
void _vorn_copy_material_vectors(GLfloat dst[][4], const GLfloat src[][4], uint32_t mask) {
  for (unsigned i = 0; i < 12; ++i)
    if (mask & (1u << i))
      memcpy(dst[i], src[i], 4 * sizeof(GLfloat));
}

// Writes the colour into each attribute tracked by glColorMaterial, then refreshes the products
// built from them. It does not flush or raise a state flag; that is left to the caller.
void _vorn_apply_color_material(gl_context *ctx, const GLfloat color[4]) {
  const uint32_t mask = ctx->Light.ColorMaterialBitmask;
  for (unsigned i = 0; i < 12; ++i)
    if (mask & (1u << i))
      memcpy(ctx->Light.Material[i], color, 4 * sizeof(GLfloat));
  _vorn_update_light_material_products(ctx, mask);
}

// ---- derived state ----

void _vorn_update_lighting_derived(gl_context *ctx) {
  gl_light_state &ls = ctx->Light;
  ls._NeedEyeCoords = 0;
  ls._Flags = 0;
  if (!ls.Enabled)
    return;
  // Gathers the flags of the enabled lights, so one spot or positional light is enough to set the
  // bit for the whole state.
  for (gl_light_record *l = ls.EnabledList.next; l && l != &ls.EnabledList; l = l->next)
    ls._Flags |= l->_Flags;
  // In these cases lighting depends on where the vertex is, so a normal alone is not enough.
  ls._NeedVertices = (ls._Flags & (LIGHT_SPOT | LIGHT_POSITIONAL)) ||
                     ls.Model.ColorControl == GL_SEPARATE_SPECULAR_COLOR || ls.Model.LocalViewer;
  ls._NeedEyeCoords = ls._NeedVertices || (ls._Flags & LIGHT_POSITIONAL) || ls.Model.LocalViewer;
  // 0x55 selects the front bits of ambient, diffuse, specular and emission, and 0xFF adds the
  // back. The shininess bits stay out, so the selected pow() tables keep their references.
  _vorn_update_light_material_products(ctx, ls.Model.TwoSide ? 0xFF : 0x55);
}

bool _vorn_two_sided_colors(const gl_context *ctx) {
  const gl_vertex_program_state &vp = ctx->VertexProgram;
  // A current program other than _TnlProgram brings its own two-side switch; otherwise the
  // lighting state decides.
  if (vp._Current && vp._Current != vp._TnlProgram)
    return vp.TwoSideEnabled != 0;
  return ctx->Light.Enabled && ctx->Light.Model.TwoSide;
}

// Finds the factor that undoes the modelview's scaling of normals. It stays 1 when the matrix
// preserves length or has no inverse to measure.
void _vorn_compute_modelview_normal_scale(gl_context *ctx) {
  ctx->ModelViewInvScale = 1.0f;
  const gl_matrix_record *mv = ctx->ModelView.Top;
  if (_vorn_matrix_preserves_length(mv) || !mv->inv)
    return;
  const float *inv = mv->inv;
  // Squared length of the inverse's third row. For a uniform scale of 2 this is 0.25, so l is 0.5
  // and the result is 2 in eye space or 0.5 in object space.
  float s = inv[2] * inv[2] + inv[6] * inv[6] + inv[10] * inv[10];
  // A length of practically zero is replaced by 1, so the division below stays finite.
  if (static_cast<double>(s) < 1e-12)
    s = 1.0f;
  const float l = std::sqrt(s);
  ctx->ModelViewInvScale = ctx->NeedEyeCoords ? 1.0f / l : l;
}

void _vorn_update_light_eye_positions(gl_context *ctx) {
  // Puts the enabled lights into the space lighting runs in, eye or object, as NeedEyeCoords says.
  // That flag has to be settled first, which _vorn_update_eye_space_lighting does.
  gl_light_state &ls = ctx->Light;
  if (!ls.Enabled)
    return;
  const gl_matrix_record *mv = ctx->ModelView.Top;
  const float *m = mv->m;
  const bool eye = ctx->NeedEyeCoords;
  if (eye) {
    ctx->_EyeZDir[0] = 0.0f;
    ctx->_EyeZDir[1] = 0.0f;
    ctx->_EyeZDir[2] = 1.0f;
  } else {
    // The eye's z axis seen from object space is the third row of the modelview matrix.
    ctx->_EyeZDir[0] = m[2];
    ctx->_EyeZDir[1] = m[6];
    ctx->_EyeZDir[2] = m[10];
  }
  for (gl_light_record *l = ls.EnabledList.next; l && l != &ls.EnabledList; l = l->next) {
    // EyePosition is already in eye space, so object space needs the inverse matrix. Without an
    // inverse the eye-space position is used unchanged.
    if (eye || !mv->inv)
      memcpy(l->_Position, l->EyePosition, sizeof l->_Position);
    else
      transform(l->_Position, mv->inv, l->EyePosition, 4);
    if (l->_Flags & LIGHT_POSITIONAL) {
      // Divides by w to get a plain point, except when the transform has left w at zero.
      if (l->_Position[3] != 0.0f)
        for (int i = 0; i < 3; ++i)
          l->_Position[i] /= l->_Position[3];
    } else {
      // The direction to a light at infinity is the same for every vertex, so it can be normalised
      // once here.
      memcpy(l->_VP_inf_norm, l->_Position, sizeof l->_VP_inf_norm);
      normalize3(l->_VP_inf_norm);
      // With the viewer at infinity too, the half vector is also constant. A local viewer makes it
      // vary by vertex, so it is not computed.
      if (!ls.Model.LocalViewer) {
        for (int i = 0; i < 3; ++i)
          l->_h_inf_norm[i] = ctx->_EyeZDir[i] + l->_VP_inf_norm[i];
        normalize3(l->_h_inf_norm);
      }
      // Full strength by default; the spot code below overrides it for a directional light with a
      // cone.
      l->_VP_inf_spot_attenuation = 1.0f;
    }
    if (!(l->_Flags & LIGHT_SPOT))
      continue;
    float d[3] = {l->SpotDirection[0], l->SpotDirection[1], l->SpotDirection[2]};
    normalize3(d);
    if (!eye) {
      // The transpose of the upper 3x3: column c of m dotted with d.
      float o[3];
      // For a rotation the transpose is the inverse, so this turns the direction back into object
      // space. The second normalisation removes any remaining scale.
      for (int c = 0; c < 3; ++c)
        o[c] = dot3(&m[c * 4], d);
      memcpy(d, o, sizeof d);
      normalize3(d);
    }
    memcpy(l->_NormSpotDirection, d, sizeof d);
    if (!(l->_Flags & LIGHT_POSITIONAL)) {
      // The light vector points towards the light and the spot direction away from it, so the sign
      // is flipped to make the centre of the cone 1.
      const float p = -dot3(l->_VP_inf_norm, l->_NormSpotDirection);
      if (p > l->_CosCutoffClamped) {
        // Looks up the spot falloff by interpolation. A cosine of 0.5 gives x = 255.5 and k = 255,
        // so the result is entry 255 plus half its step. The clamp keeps k inside the table if
        // rounding takes p slightly above 1. A table marked stale is not rebuilt here.
        const double x = static_cast<float>(p * 511.0f);
        const int k = std::clamp(static_cast<int>(x), 0, SPOT_TABLE_SIZE - 1);
        l->_VP_inf_spot_attenuation = static_cast<float>((x - k) * l->_SpotExpTable[k][1] + l->_SpotExpTable[k][0]);
      } else {
        l->_VP_inf_spot_attenuation = 0.0f;
      }
    }
  }
}

void _vorn_update_eye_space_lighting(gl_context *ctx, GLbitfield bits) {
  // Chooses between eye and object space for lighting. It reads Light._NeedEyeCoords, so
  // _vorn_update_lighting_derived must have run for the current state.
  const bool was = ctx->NeedEyeCoords;
  const gl_matrix_record *mv = ctx->ModelView.Top;
  // Object-space lighting relies on the modelview preserving lengths, so any other matrix forces
  // eye space while lighting is on.
  const bool now = ctx->ForceEyeCoords || (ctx->Texture._GenFlags & 0x1D) || ctx->Point._Attenuated ||
                   ctx->Light._NeedEyeCoords || (ctx->Light.Enabled && !_vorn_matrix_preserves_length(mv));
  ctx->NeedEyeCoords = now;
  // A change of space makes the normal scale and all light vectors wrong whatever the dirty bits
  // say, so both are recomputed and the driver is told.
  if (was != now) {
    _vorn_compute_modelview_normal_scale(ctx);
    _vorn_update_light_eye_positions(ctx);
    if (ctx->Driver.LightingSpaceChanged)
      ctx->Driver.LightingSpaceChanged(ctx);
    return;
  }
  // In an unchanged space the normal scale depends on the modelview alone, while the light vectors
  // depend on the lights as well.
  if (bits & _NEW_MODELVIEW)
    _vorn_compute_modelview_normal_scale(ctx);
  if (bits & (_NEW_MODELVIEW | _NEW_LIGHT))
    _vorn_update_light_eye_positions(ctx);
}

// ---- pow() tables ----

void _vorn_release_shine_table_ref(gl_context *ctx, GLuint side) {
  // A reference to the context's slot, so clearing it clears the context's pointer. A table whose
  // count drops to 0 keeps its contents and can be found again by its exponent.
  gl_shininess_table *&slot = ctx->_ShineTable[side & 1];
  if (slot) {
    slot->RefCount--;
    slot = nullptr;
  }
}

void _vorn_select_shine_table(gl_context *ctx, GLuint side, GLfloat n) {
  gl_shininess_table *head = ctx->ShineTabList;
  // With no cache there is nothing to select, and the slot stays as it was.
  if (!head || head->next == head)
    return;
  gl_shininess_table *t = head->next;
  while (t != head && t->Shininess != n)
    t = t->next;
  if (t == head) {
    // Used tables move to the tail, so the first unreferenced one from the front is the least
    // recently used.
    for (t = head->next; t != head && t->RefCount != 0; t = t->next) {}
    // Both sides hold at most two references, so a free table exists
    // whenever the cache has three or more.
    if (t == head)
      return;
    fill_shine_table(t, n);
  }
  // The old reference goes before the new one is counted. If t is already this side's table, its
  // count drops by one here and rises again below.
  _vorn_release_shine_table_ref(ctx, side);
  ctx->_ShineTable[side & 1] = t;
  // Moving the table to the tail is what keeps the list in order of use.
  list_remove(t);
  list_append(head, t);
  t->RefCount++;
}

void _vorn_validate_lighting_tables(gl_context *ctx) {
  for (GLuint side = 0; side < 2; ++side) {
    // Attributes 8 and 9 are the front and back shininess, with the exponent in the first float.
    const float n = ctx->Light.Material[8 + side][0];
    const gl_shininess_table *t = ctx->_ShineTable[side];
    // The slot is null after a release, and its key differs if the material changed without one;
    // both cases need a new selection.
    if (!t || t->Shininess != n)
      _vorn_select_shine_table(ctx, side, n);
  }
  const unsigned lights = std::min<unsigned>(ctx->Const.MaxLights, MAX_LIGHTS);
  for (unsigned i = 0; i < lights; ++i) {
    gl_light_record &l = ctx->Light.Light[i];
    // An exact comparison works because -1 is a stored mark and a finished table has 0 here.
    if (l._SpotExpTable[0][0] == -1.0f)
      build_spot_table(l);
  }
}

// Just one element is marked; the other entries keep their old values until
// _vorn_validate_lighting_tables rebuilds the table.
void _vorn_invalidate_spot_table(gl_light_record *light) { light->_SpotExpTable[0][0] = -1.0f; }

// Records the choice and leaves the switch to _vorn_update_eye_space_lighting. Allowing object
// space does not guarantee it, as other state can still demand eye coordinates.
void _vorn_allow_object_space_lighting(gl_context *ctx, bool allow) {
  ctx->ForceEyeCoords = !allow;
  ctx->NewState |= _NEW_POINT;
}

// ---- lights ----

void _vorn_light(gl_context *ctx, GLint index, GLenum pname, const GLfloat *params) {
  // Expects an index already checked and values already validated and in eye space, as
  // _vorn_Lightfv supplies them.
  gl_light_record &l = ctx->Light.Light[index];
  int count;
  float *stored = light_values(l, pname, &count);
  if (!stored) {
    _vorn_report_internal_problem(ctx, "Unexpected pname in _vorn_light()");
    return;
  }
  // The comparison is made on eye-space values, so the same glLight position under a different
  // modelview matrix counts as a change.
  if (std::equal(params, params + count, stored))
    return;
  begin_light_change(ctx);
  memcpy(stored, params, count * sizeof(GLfloat));
  switch (pname) {
  case GL_POSITION:
    // A w of zero is a direction to a light at infinity; any other w is a point.
    l._Flags = params[3] != 0.0f ? (l._Flags | LIGHT_POSITIONAL) : (l._Flags & ~LIGHT_POSITIONAL);
    break;
  case GL_SPOT_EXPONENT: _vorn_invalidate_spot_table(&l); break;
  case GL_SPOT_CUTOFF:
    // Converts degrees to a cosine: 60 gives 0.5. A cutoff of 180 gives -1, which is clamped to 0,
    // and also clears the spot flag because it means no cone at all.
    l._CosCutoff = static_cast<float>(std::cos(params[0] * 0.017453292519943295));
    l._CosCutoffClamped = l._CosCutoff >= 0.0f ? l._CosCutoff : 0.0f;
    l._Flags = params[0] != 180.0f ? (l._Flags | LIGHT_SPOT) : (l._Flags & ~LIGHT_SPOT);
    break;
  default: break;
  }
  if (ctx->Driver.Lightfv)
    ctx->Driver.Lightfv(ctx, GL_LIGHT0 + index, pname, stored);
}

void _vorn_Lightfv(GLenum light, GLenum pname, const GLfloat *params) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  // An enum below GL_LIGHT0 wraps around in the unsigned subtraction and becomes negative in the
  // cast, so the index < 0 test catches it.
  const GLint index = static_cast<GLint>(light - GL_LIGHT0);
  if (index < 0 || index >= static_cast<GLint>(std::min<uint32_t>(ctx->Const.MaxLights, MAX_LIGHTS))) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glLight(light=0x%x)", light);
    return;
  }
  // The light parameter enums are consecutive, so a range test covers them all.
  if (pname < GL_AMBIENT || pname > GL_QUADRATIC_ATTENUATION) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glLight(pname=0x%x)", pname);
    return;
  }
  // A null pointer is ignored, but only after a bad light or pname has been reported.
  if (!params)
    return;
  // Scalar parameters read one float from the caller, who may have passed no more than that; the
  // rest are zeros.
  GLfloat value[4] = {params[0], 0, 0, 0};
  const float v = params[0];
  switch (pname) {
  // Uses the modelview matrix current at the time of the call, so later matrix changes do not move
  // the light.
  case GL_POSITION: transform(value, ctx->ModelView.Top->m, params, 4); break;
  case GL_SPOT_DIRECTION:
    _vorn_matrix_update_derived(ctx->ModelView.Top);
    // Three components use the upper 3x3 alone, because a direction must not pick up the
    // translation.
    transform(value, ctx->ModelView.Top->m, params, 3);
    break;
  case GL_SPOT_EXPONENT:
    // Written as a negated range test so that a NaN is rejected too.
    if (!(v >= 0.0f && v <= ctx->Const.MaxSpotExponent)) {
      _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glLight");
      return;
    }
    break;
  case GL_SPOT_CUTOFF:
    // Accepts 0 to 90 degrees, or exactly 180 for a light without a cone.
    if (!(v >= 0.0f && v <= 90.0f) && v != 180.0f) {
      _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glLight");
      return;
    }
    break;
  case GL_CONSTANT_ATTENUATION:
  case GL_LINEAR_ATTENUATION:
  case GL_QUADRATIC_ATTENUATION:
    if (v < 0.0f) {
      _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glLight");
      return;
    }
    break;
  default: memcpy(value, params, sizeof value); break;
  }
  _vorn_light(ctx, index, pname, value);
}

void _vorn_Lightf(GLenum light, GLenum pname, GLfloat param) {
  // Padded to four floats, so a vector pname passed to the scalar call reads zeros and not memory
  // past the argument.
  const GLfloat params[4] = {param, 0, 0, 0};
  _vorn_Lightfv(light, pname, params);
}

void _vorn_Lightiv(GLenum light, GLenum pname, const GLint *params) {
  // Null is passed on, so a bad light or pname is still reported.
  if (!params) {
    _vorn_Lightfv(light, pname, nullptr);
    return;
  }
  GLfloat f[4] = {0, 0, 0, 0};
  // Colours are rescaled from the integer range, while positions, directions and scalars keep
  // their numeric value. An unknown pname reads nothing from params and gets its error from
  // _vorn_Lightfv.
  if (is_light_color(pname)) {
    for (int i = 0; i < 4; ++i)
      f[i] = _vorn_int_to_float_color(params[i]);
  } else if (pname == GL_POSITION || pname == GL_SPOT_DIRECTION) {
    for (int i = 0; i < (pname == GL_POSITION ? 4 : 3); ++i)
      f[i] = static_cast<GLfloat>(params[i]);
  } else if (pname >= GL_AMBIENT && pname <= GL_QUADRATIC_ATTENUATION) {
    f[0] = static_cast<GLfloat>(params[0]);
  }
  _vorn_Lightfv(light, pname, f);
}

void _vorn_Lighti(GLenum light, GLenum pname, GLint param) {
  const GLint params[4] = {param, 0, 0, 0};
  _vorn_Lightiv(light, pname, params);
}

namespace {

// The light and its values for the getters, or null after the error.
const float *get_light_values(gl_context *ctx, GLenum light, GLenum pname, int *count, const char *name) {
  if (!_vorn_check_outside_begin_end(ctx))
    return nullptr;
  const GLint index = static_cast<GLint>(light - GL_LIGHT0);
  const float *values = nullptr;
  // A bad light and a bad pname both leave values null and share one error. On a null return count
  // may be unset, so callers must test the pointer first.
  if (index >= 0 && index < static_cast<GLint>(std::min<uint32_t>(ctx->Const.MaxLights, MAX_LIGHTS)))
    values = light_values(ctx->Light.Light[index], pname, count);
  if (!values)
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "%s", name);
  return values;
}

}  // namespace

void _vorn_GetLightfv(GLenum light, GLenum pname, GLfloat *params) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  int count;
  const float *values = get_light_values(ctx, light, pname, &count, "glGetLightfv");
  if (values && params)
    memcpy(params, values, count * sizeof(GLfloat));
}

void _vorn_GetLightiv(GLenum light, GLenum pname, GLint *params) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  int count;
  const float *values = get_light_values(ctx, light, pname, &count, "glGetLightiv");
  if (!values || !params)
    return;
  // Values that are not colours are truncated here, unlike the material getter, which rounds to
  // nearest.
  for (int i = 0; i < count; ++i)
    params[i] = is_light_color(pname) ? _vorn_float_color_to_int(values[i]) : _vorn_truncate_to_int(values[i]);
}

// ---- light model ----

void _vorn_LightModelfv(GLenum pname, const GLfloat *params) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  gl_lightmodel_state &model = ctx->Light.Model;
  // With null params there is nothing to store, but an unknown pname still has to raise its error.
  if (!params) {
    if (pname != GL_LIGHT_MODEL_LOCAL_VIEWER && pname != GL_LIGHT_MODEL_TWO_SIDE && pname != GL_LIGHT_MODEL_AMBIENT &&
        pname != GL_LIGHT_MODEL_COLOR_CONTROL)
      _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glLightModel(pname=0x%x)", pname);
    return;
  }
  switch (pname) {
  case GL_LIGHT_MODEL_LOCAL_VIEWER:
  case GL_LIGHT_MODEL_TWO_SIDE: {
    uint8_t &flag = pname == GL_LIGHT_MODEL_LOCAL_VIEWER ? model.LocalViewer : model.TwoSide;
    // Reduced to 0 or 1, so 1.0 and 2.0 count as the same setting and do not cause a flush.
    const uint8_t value = params[0] != 0.0f;
    if (flag == value)
      return;
    begin_light_change(ctx);
    flag = value;
    if (pname == GL_LIGHT_MODEL_TWO_SIDE)
      set_tri_cap(ctx, TRI_TWO_SIDE, ctx->Light.Enabled && value);
    break;
  }
  case GL_LIGHT_MODEL_AMBIENT:
    if (std::equal(params, params + 4, model.Ambient))
      return;
    begin_light_change(ctx);
    memcpy(model.Ambient, params, sizeof model.Ambient);
    break;
  case GL_LIGHT_MODEL_COLOR_CONTROL: {
    GLenum control;
    // The enum arrives as a float. Both values are small enough for a float to hold exactly, so
    // equality is a sound test.
    if (params[0] == 33273.0f)
      control = GL_SINGLE_COLOR;
    else if (params[0] == 33274.0f)
      control = GL_SEPARATE_SPECULAR_COLOR;
    else {
      _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glLightModel(param=0x0%x)",
                            static_cast<unsigned>(_vorn_truncate_to_int(params[0])));
      return;
    }
    if (model.ColorControl == control)
      return;
    begin_light_change(ctx);
    model.ColorControl = control;
    break;
  }
  default: _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glLightModel(pname=0x%x)", pname); return;
  }
  // Reached just when a value has changed, since redundant and failed calls return from the
  // switch.
  if (ctx->Driver.LightModelfv)
    ctx->Driver.LightModelfv(ctx, pname, params);
}

void _vorn_LightModelf(GLenum pname, GLfloat param) {
  const GLfloat params[4] = {param, 0, 0, 0};
  _vorn_LightModelfv(pname, params);
}

void _vorn_LightModeliv(GLenum pname, const GLint *params) {
  GLfloat f[4] = {0, 0, 0, 0};
  if (params) {
    if (pname == GL_LIGHT_MODEL_AMBIENT) {
      for (int i = 0; i < 4; ++i)
        f[i] = _vorn_int_to_float_color(params[i]);
    } else if (pname == GL_LIGHT_MODEL_LOCAL_VIEWER || pname == GL_LIGHT_MODEL_TWO_SIDE ||
               pname == GL_LIGHT_MODEL_COLOR_CONTROL) {
      f[0] = static_cast<GLfloat>(params[0]);
    }
  }
  // Passes null on as null, not as the zeroed array, which would otherwise be stored as real
  // values.
  _vorn_LightModelfv(pname, params ? f : nullptr);
}

void _vorn_LightModeli(GLenum pname, GLint param) {
  const GLint params[4] = {param, 0, 0, 0};
  _vorn_LightModeliv(pname, params);
}

// ---- materials ----

namespace {

// The face's material attribute index offset (0 front, 1 back), or -1.
int material_side(GLenum face) { return face == GL_FRONT ? 0 : face == GL_BACK ? 1 : -1; }

// The first attribute index of pname and its value count, or -1.
int material_attribute(GLenum pname, int *count) {
  *count = 4;
  // Returns the front index; the caller adds the side, so the back emission is 6 + 1 = 7.
  // GL_AMBIENT_AND_DIFFUSE is left out because it names two attributes and a getter can return
  // just one.
  switch (pname) {
  case GL_AMBIENT: return 0;
  case GL_DIFFUSE: return 2;
  case GL_SPECULAR: return 4;
  case GL_EMISSION: return 6;
  case GL_SHININESS: *count = 1; return 8;
  case GL_COLOR_INDEXES: *count = 3; return 10;
  }
  return -1;
}

// The material values of face and pname for the getters, or null after the error.
const float *get_material_values(gl_context *ctx, GLenum face, GLenum pname, int *count, const char *face_text) {
  if (!_vorn_check_outside_begin_end(ctx))
    return nullptr;
  // Buffered vertices can carry material changes, so both flushes come before the values are read.
  _vorn_flush_stored_vertices(ctx);
  flush_current_values(ctx);
  const int side = material_side(face);
  // GL_FRONT_AND_BACK ends up here as well, since a query must name a single face.
  if (side < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "%s", face_text);
    return nullptr;
  }
  const int attr = material_attribute(pname, count);
  if (attr < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glGetMaterialfv(pname)");
    return nullptr;
  }
  return ctx->Light.Material[attr + side];
}

}  // namespace

void _vorn_GetMaterialfv(GLenum face, GLenum pname, GLfloat *params) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  int count;
  const float *values = get_material_values(ctx, face, pname, &count, "glGetMaterialfv(face)");
  if (values && params)
    memcpy(params, values, count * sizeof(GLfloat));
}

void _vorn_GetMaterialiv(GLenum face, GLenum pname, GLint *params) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  int count;
  const float *values = get_material_values(ctx, face, pname, &count, "glGetMaterialiv(face)");
  if (!values || !params)
    return;
  // The colours are the attributes with four values. Shininess and colour indexes have one and
  // three, and are rounded to nearest without rescaling.
  const bool color = count == 4;
  for (int i = 0; i < count; ++i)
    params[i] = color ? _vorn_float_color_to_int(values[i]) : nearest_int(values[i]);
}

void _vorn_ColorMaterial(GLenum face, GLenum mode) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  // The legal mask 0xFF admits ambient, diffuse, specular and emission for either face.
  const uint32_t mask = _vorn_material_attribute_mask(ctx, face, mode, 0xFF, "glColorMaterial");
  if (!mask)
    return;
  gl_light_state &ls = ctx->Light;
  if (ls.ColorMaterialBitmask == mask && ls.ColorMaterialFace == face && ls.ColorMaterialMode == mode)
    return;
  begin_light_change(ctx);
  ls.ColorMaterialBitmask = mask;
  ls.ColorMaterialFace = face;
  ls.ColorMaterialMode = mode;
  if (ls.ColorMaterialEnabled) {
    // The current colour may still be pending in the vertex buffer, so it is brought up to date
    // before being copied into the newly tracked materials.
    flush_current_values(ctx);
    _vorn_apply_color_material(ctx, ctx->Current.Attrib[VERT_ATTRIB_COLOR0]);
  }
  if (ctx->Driver.ColorMaterial)
    ctx->Driver.ColorMaterial(ctx, face, mode);
}

void _vorn_ShadeModel(GLenum mode) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (mode != GL_FLAT && mode != GL_SMOOTH) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glShadeModel");
    return;
  }
  if (ctx->Light.ShadeModel == mode)
    return;
  begin_light_change(ctx);
  ctx->Light.ShadeModel = mode;
  // Keeps the rasteriser's flat-shading bit in step with the stored mode.
  set_tri_cap(ctx, TRI_FLAT_SHADE, mode == GL_FLAT);
  if (ctx->Driver.ShadeModel)
    ctx->Driver.ShadeModel(ctx, mode);
}

void _vorn_ProvokingVertexEXT(GLenum mode) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!_vorn_check_outside_begin_end(ctx))
    return;
  if (mode != GL_FIRST_VERTEX_CONVENTION_EXT && mode != GL_LAST_VERTEX_CONVENTION_EXT) {
    _vorn_report_gl_error(ctx, GL_INVALID_ENUM, "glProvokingVertexEXT(0x%x)", mode);
    return;
  }
  if (ctx->Light.ProvokingVertex == mode)
    return;
  // No driver hook follows, so _NEW_LIGHT is the one signal that the convention has changed.
  begin_light_change(ctx);
  ctx->Light.ProvokingVertex = mode;
}
