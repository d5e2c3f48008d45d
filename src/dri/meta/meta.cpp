// Meta operations: state save and restore, the temporary texture, and
// clears, glCopyPixels, glDrawPixels and glBitmap by drawing rectangles.
#include "dri/meta/meta.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>

#include "main/arrayobj.h"
#include "main/attrib.h"
#include "main/blend.h"
#include "main/bufferobj.h"
#include "main/context.h"
#include "main/depth.h"
#include "main/enable.h"
#include "main/errors.h"
#include "main/image.h"
#include "main/matrix.h"
#include "main/matrix_math.h"
#include "main/polygon.h"
#include "main/scissor.h"
#include "main/shaderapi.h"
#include "main/shaderobj.h"
#include "main/arbprogram.h"
#include "main/state.h"
#include "main/stencil.h"
#include "main/texenv.h"
#include "main/teximage.h"
#include "main/teximage_api.h"
#include "main/texobj.h"
#include "main/texparam.h"
#include "main/texstate.h"
#include "main/varray.h"
#include "main/viewport.h"
#include "program/program.h"
#include "vbo/vbo.h"

namespace {

// Texture target enums by target index (2D array ... 1D).
constexpr GLenum kTargetEnums[NUM_TEXTURE_TARGETS] = {
    GL_TEXTURE_2D_ARRAY_EXT, GL_TEXTURE_1D_ARRAY_EXT, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_3D,
    GL_TEXTURE_RECTANGLE,    GL_TEXTURE_2D,           GL_TEXTURE_1D};
// Targets a unit enable may turn on, with their enable bit, in restore order.
struct unit_target {
  GLenum target;
  // Tested against the saved Enabled mask of a unit, so it must use the same bit as that mask.
  uint32_t bit;
};
constexpr unit_target kUnitTargets[] = {{GL_TEXTURE_1D, 0x40},
                                        {GL_TEXTURE_2D, 0x20},
                                        {GL_TEXTURE_3D, 0x08},
                                        {GL_TEXTURE_CUBE_MAP, 0x04},
                                        {GL_TEXTURE_RECTANGLE, 0x10}};
// The order matters: entry c belongs to bit c of a unit's TexGenEnabled mask.
constexpr GLenum kTexGen[4] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R, GL_TEXTURE_GEN_Q};
// Indexed by the same stage number as current_stage_program and stage_supported: 0 vertex, 1
// geometry, 2 fragment.
constexpr GLenum kShaderStages[3] = {GL_VERTEX_SHADER, GL_GEOMETRY_SHADER, GL_FRAGMENT_SHADER};

meta_state_record *meta_of(gl_context *ctx) { return ctx->Meta; }

// Taking a bool turns any nonzero saved flag or mask into GL_TRUE.
void set_enable(gl_context *ctx, GLenum cap, bool on) { _vorn_apply_enable(ctx, cap, on ? GL_TRUE : GL_FALSE); }

// The draw framebuffer's size: the transform and viewport groups map it.
GLsizei draw_width(const gl_context *ctx) { return GLsizei(ctx->DrawBuffer->Width); }
GLsizei draw_height(const gl_context *ctx) { return GLsizei(ctx->DrawBuffer->Height); }

// Window depth d as the object z the orthographic projection maps back to d.
GLfloat invert_z(GLfloat d) { return 1.0f - 2.0f * d; }

// Returns the address of the context's slot, not the program, so the slot can be read in a loop
// over stages. Any stage above 1 means fragment.
gl_shader_program **current_stage_program(gl_context *ctx, unsigned stage) {
  gl_shader_state &s = ctx->Shader;
  return stage == 0 ? &s.CurrentVertexProgram : stage == 1 ? &s.CurrentGeometryProgram : &s.CurrentFragmentProgram;
}

bool stage_supported(const gl_context *ctx, unsigned stage) {
  const gl_extension_flags &e = ctx->Extensions;
  return stage == 0 ? e.ARB_vertex_shader : stage == 1 ? e.ARB_geometry_shader4 : e.ARB_fragment_shader;
}

// Each kind of program is handled only if its extension exists. The record takes references, so a
// program stays alive while the operation binds others.
void save_shader(gl_context *ctx, meta_save_record *save) {
  if (ctx->Extensions.ARB_vertex_program) {
    save->VertexProgramEnabled = ctx->VertexProgram.Enabled;
    _vorn_reference_program(ctx, &save->VertexProgram, ctx->VertexProgram.Current);
    set_enable(ctx, GL_VERTEX_PROGRAM_ARB, false);
  }
  if (ctx->Extensions.ARB_fragment_program) {
    save->FragmentProgramEnabled = ctx->FragmentProgram.Enabled;
    _vorn_reference_program(ctx, &save->FragmentProgram, ctx->FragmentProgram.Current);
    set_enable(ctx, GL_FRAGMENT_PROGRAM_ARB, false);
  }
  if (ctx->Extensions.ARB_shader_objects) {
    for (unsigned stage = 0; stage < 3; stage++)
      _vorn_reference_shader_program(ctx, &save->ShaderProgram[stage], *current_stage_program(ctx, stage));
    _vorn_reference_shader_program(ctx, &save->ActiveShader, ctx->Shader.CurrentFragmentProgram);
    // This must follow the references above, because it clears the current programs they are read
    // from. Without GLSL programs the rectangle goes through fixed function or the operation's own
    // fragment program.
    _vorn_UseProgram(0);
  }
}

// Restores one assembly program target and empties the saved slot. The slot is taken as a pointer
// so that its reference can be dropped here.
void restore_program(gl_context *ctx, GLenum target, uint8_t enabled, gl_program **saved) {
  gl_program *&current = target == GL_VERTEX_PROGRAM_ARB ? ctx->VertexProgram.Current : ctx->FragmentProgram.Current;
  set_enable(ctx, target, enabled);
  // A null slot means no program was recorded. An unchanged binding is left alone to spare the
  // driver a needless rebind.
  if (*saved && current != *saved) {
    _vorn_reference_program(ctx, &current, *saved);
    if (ctx->Driver.BindProgram)
      ctx->Driver.BindProgram(ctx, target, *saved);
    // The binding is written directly into the context, so the change has to be flagged by hand.
    ctx->NewState |= _NEW_PROGRAM;
  }
  _vorn_reference_program(ctx, saved, nullptr);
}

void restore_shader(gl_context *ctx, meta_save_record *save) {
  if (ctx->Extensions.ARB_vertex_program)
    restore_program(ctx, GL_VERTEX_PROGRAM_ARB, save->VertexProgramEnabled, &save->VertexProgram);
  if (ctx->Extensions.ARB_fragment_program)
    restore_program(ctx, GL_FRAGMENT_PROGRAM_ARB, save->FragmentProgramEnabled, &save->FragmentProgram);
  if (!ctx->Extensions.ARB_shader_objects)
    return;
  // Only stages the context supports are bound again, but the loop below drops the references of
  // all three, because the save took all three.
  for (unsigned stage = 0; stage < 3; stage++)
    if (stage_supported(ctx, stage))
      _vorn_use_shader_program_for_stage(ctx, kShaderStages[stage], save->ShaderProgram[stage]);
  _vorn_reference_shader_program(ctx, &ctx->Shader.ActiveProgram, save->ActiveShader);
  for (gl_shader_program *&p : save->ShaderProgram)
    _vorn_reference_shader_program(ctx, &p, nullptr);
  _vorn_reference_shader_program(ctx, &save->ActiveShader, nullptr);
}

// The operations texture from unit 0 alone, so its bindings and environment mode are saved, while
// for other units only the enables matter.
void save_texture(gl_context *ctx, meta_save_record *save) {
  gl_texture_state &t = ctx->Texture;
  save->ActiveUnit = t.CurrentUnit;
  save->ClientActiveUnit = ctx->Array.ActiveTexture;
  save->EnvMode = t.Unit[0].EnvMode;
  // The saved arrays have room for META_MAX_TEXTURE_UNITS units; further ones are not touched.
  const GLuint units =
      ctx->Const.MaxTextureUnits < META_MAX_TEXTURE_UNITS ? ctx->Const.MaxTextureUnits : META_MAX_TEXTURE_UNITS;
  for (GLuint u = 0; u < units; u++) {
    save->TexEnabled[u] = t.Unit[u].Enabled;
    save->TexGenEnabled[u] = t.Unit[u].TexGenEnabled;
    // A unit with nothing enabled cannot affect the rectangle, so its enables are not touched.
    if (!t.Unit[u].Enabled && !t.Unit[u].TexGenEnabled)
      continue;
    // Texture enables act on the active unit, which is why it is switched before each group of
    // them.
    _vorn_ActiveTexture(GL_TEXTURE0 + u);
    // All targets are turned off, not just the set ones. The cube map is left out where its
    // extension is missing, since enabling or disabling it would raise a GL error.
    for (const unit_target &ut : kUnitTargets)
      if (ut.target != GL_TEXTURE_CUBE_MAP || ctx->Extensions.ARB_texture_cube_map)
        set_enable(ctx, ut.target, false);
    for (GLenum gen : kTexGen)
      set_enable(ctx, gen, false);
  }
  // The references keep the application's textures alive and identifiable while the operation
  // binds its own to unit 0.
  for (unsigned tgt = 0; tgt < NUM_TEXTURE_TARGETS; tgt++)
    _vorn_reference_texobj(&save->CurrentTexture[tgt], t.Unit[0].CurrentTex[tgt]);
  _vorn_ActiveTexture(GL_TEXTURE0);
  _vorn_ClientActiveTexture(GL_TEXTURE0);
  _vorn_TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
}

// Works back from unit 0's bindings to the enables. Enables are only turned on here, never off, so
// an operation must disable the target it used before the state is restored.
void restore_texture(gl_context *ctx, meta_save_record *save) {
  gl_texture_state &t = ctx->Texture;
  _vorn_ActiveTexture(GL_TEXTURE0);
  _vorn_TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GLint(save->EnvMode));
  for (unsigned tgt = 0; tgt < NUM_TEXTURE_TARGETS; tgt++) {
    // A target whose binding did not change causes no driver call and no state flag.
    if (t.Unit[0].CurrentTex[tgt] != save->CurrentTexture[tgt]) {
      _vorn_reference_texobj(&t.Unit[0].CurrentTex[tgt], save->CurrentTexture[tgt]);
      if (ctx->Driver.BindTexture && save->CurrentTexture[tgt])
        ctx->Driver.BindTexture(ctx, kTargetEnums[tgt], save->CurrentTexture[tgt]);
      ctx->NewState |= _NEW_TEXTURE;
    }
    // Dropped for each target, changed or not, since the save took one for each.
    _vorn_reference_texobj(&save->CurrentTexture[tgt], nullptr);
  }
  const GLuint units =
      ctx->Const.MaxTextureUnits < META_MAX_TEXTURE_UNITS ? ctx->Const.MaxTextureUnits : META_MAX_TEXTURE_UNITS;
  for (GLuint u = 0; u < units; u++) {
    if (save->TexEnabled[u]) {
      _vorn_ActiveTexture(GL_TEXTURE0 + u);
      for (const unit_target &ut : kUnitTargets)
        if (save->TexEnabled[u] & ut.bit)
          set_enable(ctx, ut.target, true);
    }
    if (save->TexGenEnabled[u]) {
      _vorn_ActiveTexture(GL_TEXTURE0 + u);
      for (unsigned c = 0; c < 4; c++)
        if (save->TexGenEnabled[u] & (1u << c))
          set_enable(ctx, kTexGen[c], true);
    }
  }
  // The active units come last, because the loops above switch them.
  _vorn_ActiveTexture(GL_TEXTURE0 + save->ActiveUnit);
  _vorn_ClientActiveTexture(GL_TEXTURE0 + save->ClientActiveUnit);
}

// The matrices are copied by value and the tops of the stacks overwritten, so a full matrix stack
// is no obstacle, as it would be for a push.
void save_transform(gl_context *ctx, meta_save_record *save) {
  std::memcpy(save->ModelviewMatrix, ctx->ModelView.Top->m, sizeof save->ModelviewMatrix);
  std::memcpy(save->ProjectionMatrix, ctx->Projection.Top->m, sizeof save->ProjectionMatrix);
  std::memcpy(save->TextureMatrix, ctx->TextureMatrix[0].Top->m, sizeof save->TextureMatrix);
  save->MatrixMode = ctx->Transform.MatrixMode;
  // The texture group has made unit 0 active already.
  _vorn_MatrixMode(GL_TEXTURE);
  _vorn_LoadIdentity();
  _vorn_MatrixMode(GL_MODELVIEW);
  _vorn_LoadIdentity();
  _vorn_MatrixMode(GL_PROJECTION);
  _vorn_LoadIdentity();
  // With the viewport covering the whole draw buffer, one unit of x or y is one pixel, so the
  // operations give their vertices in window coordinates. This needs the viewport group to be
  // saved along with this one.
  _vorn_Ortho(0.0, draw_width(ctx), 0.0, draw_height(ctx), -1.0, 1.0);
  // User clip planes could cut the rectangle. The mask is kept to turn on again just those that
  // were set.
  save->ClipPlanesEnabled = ctx->Transform.ClipPlanesEnabled;
  for (GLuint i = 0; i < ctx->Const.MaxClipPlanes; i++)
    if (save->ClipPlanesEnabled & (1u << i))
      set_enable(ctx, GL_CLIP_PLANE0 + i, false);
}

void restore_transform(gl_context *ctx, meta_save_record *save) {
  // The texture group may have been restored already and left another unit active. The saved
  // texture matrix belongs to unit 0, so that unit is selected for the load and the present one
  // put back.
  const GLuint unit = ctx->Texture.CurrentUnit;
  _vorn_ActiveTexture(GL_TEXTURE0);
  _vorn_MatrixMode(GL_TEXTURE);
  _vorn_LoadMatrixf(save->TextureMatrix);
  _vorn_ActiveTexture(GL_TEXTURE0 + unit);
  _vorn_MatrixMode(GL_MODELVIEW);
  _vorn_LoadMatrixf(save->ModelviewMatrix);
  _vorn_MatrixMode(GL_PROJECTION);
  _vorn_LoadMatrixf(save->ProjectionMatrix);
  // Last, because each matrix load above changes the mode.
  _vorn_MatrixMode(save->MatrixMode);
  for (GLuint i = 0; i < ctx->Const.MaxClipPlanes; i++)
    if (save->ClipPlanesEnabled & (1u << i))
      set_enable(ctx, GL_CLIP_PLANE0 + i, true);
}

// Replays the saved record through the API setters. Entries 0 and 1 are the front and back faces,
// and entry 2 is the back face of the two-side extension.
void restore_stencil(gl_context *ctx, const gl_stencil_state &s) {
  set_enable(ctx, GL_STENCIL_TEST, s.Enabled);
  _vorn_ClearStencil(s.Clear);
  const GLenum faces[2] = {GL_FRONT, GL_BACK};
  for (unsigned f = 0; f < 2; f++) {
    _vorn_StencilFuncSeparate(faces[f], s.Function[f], s.Ref[f], s.ValueMask[f]);
    _vorn_StencilMaskSeparate(faces[f], s.WriteMask[f]);
    _vorn_StencilOpSeparate(faces[f], s.FailFunc[f], s.ZFailFunc[f], s.ZPassFunc[f]);
  }
  if (ctx->Extensions.EXT_stencil_two_side) {
    // The two-side back face has a record of its own, reached through the
    // single-face setters while it is the active face.
    _vorn_ActiveStencilFaceEXT(GL_BACK);
    _vorn_StencilFunc(s.Function[2], s.Ref[2], s.ValueMask[2]);
    _vorn_StencilMask(s.WriteMask[2]);
    _vorn_StencilOp(s.FailFunc[2], s.ZFailFunc[2], s.ZPassFunc[2]);
    set_enable(ctx, GL_STENCIL_TEST_TWO_SIDE_EXT, s.TestTwoSide);
    // The active face goes back last, as the single-face setters above depend on it.
    _vorn_ActiveStencilFaceEXT(s.ActiveFace ? GL_BACK : GL_FRONT);
  }
}

// The textured rectangle vertex of copy and draw pixels: x, y, z, s, t.
struct tex_vertex {
  // Packed floats: position at byte 0, texture coordinates at byte 12, 20 bytes in all. kTexLayout
  // spells out these offsets and must change with the struct.
  GLfloat x, y, z, s, t;
};
// Three position floats, two texture floats at byte 12, and -1 for no colour.
constexpr meta_vertex_layout kTexLayout = {3, 2, 12, -1, GLsizei(sizeof(tex_vertex))};

// Fills the corners in order around the rectangle, as the triangle fan needs. x1 may be less than
// x0 and y1 less than y0 when the pixel zoom is negative; the image is then mirrored.
void tex_rect(tex_vertex v[4], GLfloat x0, GLfloat y0, GLfloat x1, GLfloat y1, GLfloat z, GLfloat s1, GLfloat t1) {
  const GLfloat xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
  const GLfloat ss[4] = {0.0f, s1, s1, 0.0f}, ts[4] = {0.0f, 0.0f, t1, t1};
  for (int i = 0; i < 4; i++)
    v[i] = {xs[i], ys[i], z, ss[i], ts[i]};
}

// Chooses the target once and makes the texture name; a nonzero TexObj is what callers take as the
// sign that this has run. No image is allocated yet.
void init_temp_texture(gl_context *ctx, meta_temp_texture *tex) {
  if (ctx->Extensions.ARB_texture_rectangle) {
    tex->Target = GL_TEXTURE_RECTANGLE;
    tex->MaxSize = GLsizei(ctx->Const.MaxTextureRectSize);
    tex->NPOT = true;
  } else {
    tex->Target = GL_TEXTURE_2D;
    // The largest level-0 size follows from the number of levels: 12 levels give 1 << 11, or 2048.
    tex->MaxSize = GLsizei(1u << (ctx->Const.MaxTextureLevels - 1));
    tex->NPOT = ctx->Extensions.ARB_texture_non_power_of_two;
  }
  tex->MinSize = 16;
  _vorn_GenTextures(1, &tex->TexObj);
}

// A minimum of 16 keeps small images from causing repeated reallocation. A request of 300 stays
// 300 with NPOT, and otherwise doubles up from 16 to 512.
GLsizei grow_size(const meta_temp_texture *tex, GLsizei request) {
  if (tex->NPOT)
    return request > tex->MinSize ? request : tex->MinSize;
  GLsizei size = tex->MinSize;
  // The bound stops the doubling before the signed size would overflow.
  while (size < request && size < (GLsizei(1) << 30))
    size *= 2;
  return size;
}

}  // namespace

GLuint _vorn_meta_build_program(const char *text, size_t buffer_size, GLenum target) {
  // The text is used as a printf format with exactly one %s, so it may hold no other percent sign.
  // buffer_size must cover the expanded text with its terminator, or snprintf cuts the program
  // short. Without memory the result is 0, and no program is made.
  char *buffer = static_cast<char *>(std::malloc(buffer_size));
  if (!buffer)
    return 0;
  std::snprintf(buffer, buffer_size, text, target == GL_TEXTURE_RECTANGLE ? "RECT" : "2D");
  GLuint name = 0;
  _vorn_GenProgramsARB(1, &name);
  _vorn_BindProgramARB(GL_FRAGMENT_PROGRAM_ARB, name);
  _vorn_ProgramStringARB(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(std::strlen(buffer)), buffer);
  std::free(buffer);
  // The new program is left bound but not enabled; bind_program does both before a draw.
  return name;
}

namespace {

// Writes the texel as fragment depth and local parameter 0 as colour. The %s becomes the texture
// target.
constexpr const char kDepthDrawProgram[] =
    "!!ARBfp1.0\nPARAM color = program.local[0]; \nTEX result.depth, fragment.texcoord[0], texture[0], %s; \n"
    "MOV result.color, color; \nEND \n";
// Discards a fragment unless its texel has one given bit set; parm holds 255 / bit, 0.5 and 0. For
// value 6 and bit 2: 6 / 2 is 3, halved 1.5, and the fraction 0.5 keeps the fragment. For value 5:
// 2.5 is cut to 2, halved 1.0, and the fraction 0 discards it.
constexpr const char kStencilDrawProgram[] =
    "!!ARBfp1.0\nPARAM parm = program.local[0]; \nTEMP t; \nTEX t, fragment.texcoord[0], texture[0], %s; \n"
    "# t = t * 255 / bit \nMUL t.x, t.a, parm.x; \n# t = (int) t \nFRC t.y, t.x; \nSUB t.x, t.x, t.y; \n"
    "# t = t * 0.5 \nMUL t.x, t.x, parm.y; \n# t = fract(t.x) \nFRC t.x, t.x; # if t.x != 0, then the bit is set \n"
    "# t.x = (t.x == 0 ? 1 : 0) \nSGE t.x, -t.x, parm.z; \nKIL -t.x; \n# for debug only \n#MOV result.color, t.x; \n"
    "END \n";

// save_shader has turned fragment programs off, so binding alone would have no effect. The restore
// puts back the application's program and enable.
void bind_program(GLuint name) {
  _vorn_BindProgramARB(GL_FRAGMENT_PROGRAM_ARB, name);
  set_enable(VORN_CURRENT_CONTEXT(), GL_FRAGMENT_PROGRAM_ARB, true);
}

}  // namespace

// ---- shared helpers ----

bool _vorn_meta_use_vertex_objects(meta_draw_objects *o) {
  // A nonzero array object marks the pair as made: both are bound again and false is returned, as
  // the array pointers are still in the array object.
  if (o->ArrayObj) {
    _vorn_BindVertexArray(o->ArrayObj);
    _vorn_BindBufferARB(GL_ARRAY_BUFFER_ARB, o->VBO);
    return false;
  }
  _vorn_GenVertexArrays(1, &o->ArrayObj);
  _vorn_BindVertexArray(o->ArrayObj);
  _vorn_GenBuffersARB(1, &o->VBO);
  _vorn_BindBufferARB(GL_ARRAY_BUFFER_ARB, o->VBO);
  // True tells the caller that the buffer has no storage and no arrays are set up; it has to set
  // them while both objects are bound.
  return true;
}

// The pointers are byte offsets into the buffer bound to GL_ARRAY_BUFFER, so that buffer must be
// bound first. A negative texture or colour offset leaves that array off.
void _vorn_meta_set_vertex_arrays(const meta_vertex_layout &l) {
  auto at = [](GLint offset) { return reinterpret_cast<const GLvoid *>(intptr_t(offset)); };
  _vorn_VertexPointer(l.pos_size, GL_FLOAT, l.stride, at(0));
  _vorn_EnableClientState(GL_VERTEX_ARRAY);
  if (l.tex_offset >= 0) {
    _vorn_TexCoordPointer(l.tex_size, GL_FLOAT, l.stride, at(l.tex_offset));
    _vorn_EnableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  if (l.color_offset >= 0) {
    _vorn_ColorPointer(4, GL_FLOAT, l.stride, at(l.color_offset));
    _vorn_EnableClientState(GL_COLOR_ARRAY);
  }
}

// The bound arrays must hold four vertices in order around the rectangle.
void _vorn_meta_draw_rect() { vbo_exec_DrawArrays(GL_TRIANGLE_FAN, 0, 4); }

// ---- life ----

bool _vorn_meta_ready(gl_context *ctx) {
  // The state is null when it was not created, when its allocation failed or after it was
  // destroyed. Operations stop here instead of following the null pointer.
  if (ctx->Meta)
    return true;
  _vorn_report_internal_problem(ctx, "meta operation in a context without meta state");
  return false;
}

void _vorn_meta_create_state(gl_context *ctx) {
  // Zeroed memory is a valid start: the save stack is empty, and object names of 0 mean not made
  // yet, so each operation creates its objects on first use.
  ctx->Meta = static_cast<meta_state_record *>(std::calloc(1, sizeof(meta_state_record)));
}

void _vorn_meta_destroy_state(gl_context *ctx) {
  std::free(ctx->Meta);
  // Cleared so that a later operation is stopped by _vorn_meta_ready rather than using freed
  // memory.
  ctx->Meta = nullptr;
}

// ---- save and restore ----

void _vorn_meta_save_state(gl_context *ctx, GLbitfield state) {
  // Records each group named in state and sets it to a neutral value. Each call needs one matching
  // _vorn_meta_restore_state, and groups left out keep the application's settings in force for the
  // operation.
  meta_state_record *meta = meta_of(ctx);
  // Operations nest two deep at most (one that reaches a hook that falls back to another).
  if (meta->SaveStackDepth >= 2) {
    _vorn_report_internal_problem(ctx, "meta operations nested too deeply");
    // Nothing is saved, but the call is counted so that its matching restore does not pop the
    // record of an outer operation.
    meta->SaveOverflow++;
    return;
  }
  meta_save_record *save = &meta->Save[meta->SaveStackDepth++];
  // The pointers in the record must start out null, because the reference helpers release what a
  // slot held before.
  std::memset(save, 0, sizeof *save);
  save->SavedState = state;

  if (state & META_ALPHA_TEST) {
    save->AlphaEnabled = ctx->Color.AlphaEnabled;
    save->AlphaFunc = ctx->Color.AlphaFunc;
    save->AlphaRef = ctx->Color.AlphaRef;
    if (ctx->Color.AlphaEnabled)
      set_enable(ctx, GL_ALPHA_TEST, false);
  }
  if (state & META_BLEND) {
    save->BlendEnabled = ctx->Color.BlendEnabled;
    if (ctx->Color.BlendEnabled) {
      // With this extension BlendEnabled is a mask with one bit per draw buffer, so each buffer is
      // switched on its own.
      if (ctx->Extensions.EXT_draw_buffers2) {
        for (GLuint i = 0; i < ctx->Const.MaxDrawBuffers; i++)
          _vorn_set_enable_indexed(ctx, GL_BLEND, i, GL_FALSE);
      } else {
        set_enable(ctx, GL_BLEND, false);
      }
    }
    save->ColorLogicOpEnabled = ctx->Color.ColorLogicOpEnabled;
    if (ctx->Color.ColorLogicOpEnabled)
      set_enable(ctx, GL_COLOR_LOGIC_OP, false);
  }
  if (state & META_COLOR_MASK) {
    // The masks of all draw buffers are kept, since the plain ColorMask call overwrites every one
    // of them.
    std::memcpy(save->ColorMask, ctx->Color.ColorMask, sizeof save->ColorMask);
    const uint8_t *m = ctx->Color.ColorMask[0];
    if (!m[0] || !m[1] || !m[2] || !m[3])
      _vorn_ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  }
  if (state & META_DEPTH_TEST) {
    // Function and write mask are recorded too, although only the test is turned off here: a depth
    // clear changes all three.
    save->DepthTest = ctx->Depth.Test;
    save->DepthFunc = ctx->Depth.Func;
    save->DepthMask = ctx->Depth.Mask;
    if (ctx->Depth.Test)
      set_enable(ctx, GL_DEPTH_TEST, false);
  }
  if (state & META_FOG) {
    save->Fog = ctx->Fog.Enabled;
    if (ctx->Fog.Enabled)
      set_enable(ctx, GL_FOG, false);
  }
  if (state & META_PIXEL_STORE) {
    // The record takes its own copies, including a reference to any bound pixel buffer, before
    // both context records are set to the defaults.
    _vorn_copy_pixel_store_record(ctx, &save->Pack, &ctx->Pack);
    _vorn_copy_pixel_store_record(ctx, &save->Unpack, &ctx->Unpack);
    _vorn_copy_pixel_store_record(ctx, &ctx->Pack, &ctx->DefaultUnpack);
    _vorn_copy_pixel_store_record(ctx, &ctx->Unpack, &ctx->DefaultUnpack);
  }
  if (state & META_PIXEL_TRANSFER) {
    // These fields are written directly, without an API call, which is why _NEW_PIXEL has to be
    // raised at the end.
    gl_pixel_state &p = ctx->Pixel;
    save->RedScale = p.RedScale, save->RedBias = p.RedBias;
    save->GreenScale = p.GreenScale, save->GreenBias = p.GreenBias;
    save->BlueScale = p.BlueScale, save->BlueBias = p.BlueBias;
    save->AlphaScale = p.AlphaScale, save->AlphaBias = p.AlphaBias;
    save->MapColorFlag = p.MapColorFlag;
    p.RedScale = p.GreenScale = p.BlueScale = p.AlphaScale = 1.0f;
    p.RedBias = p.GreenBias = p.BlueBias = p.AlphaBias = 0.0f;
    p.MapColorFlag = 0;
    ctx->NewState |= _NEW_PIXEL;
  }
  if (state & META_RASTERIZATION) {
    save->FrontPolygonMode = ctx->Polygon.FrontMode;
    save->BackPolygonMode = ctx->Polygon.BackMode;
    save->PolygonOffset = ctx->Polygon.OffsetFill;
    save->PolygonSmooth = ctx->Polygon.SmoothFlag;
    save->PolygonStipple = ctx->Polygon.StippleFlag;
    save->PolygonCull = ctx->Polygon.CullFlag;
    // The rectangle must be filled whatever its winding, since a negative zoom reverses it; hence
    // culling goes off below along with offset, smoothing and stipple.
    _vorn_PolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    set_enable(ctx, GL_POLYGON_OFFSET_FILL, false);
    set_enable(ctx, GL_POLYGON_SMOOTH, false);
    set_enable(ctx, GL_POLYGON_STIPPLE, false);
    set_enable(ctx, GL_CULL_FACE, false);
  }
  if (state & META_SCISSOR) {
    // Only the test is turned off; the box is saved too, because the restore sets it through the
    // API.
    save->Scissor = ctx->Scissor;
    set_enable(ctx, GL_SCISSOR_TEST, false);
  }
  if (state & META_SHADER)
    save_shader(ctx, save);
  if (state & META_STENCIL_TEST) {
    // A copy of the whole record: functions, masks and operations for the faces, the clear value
    // and the active face.
    save->Stencil = ctx->Stencil;
    if (ctx->Stencil.Enabled)
      set_enable(ctx, GL_STENCIL_TEST, false);
    // The operations' single-face setters must reach the front and back records.
    if (ctx->Extensions.EXT_stencil_two_side) {
      set_enable(ctx, GL_STENCIL_TEST_TWO_SIDE_EXT, false);
      _vorn_ActiveStencilFaceEXT(GL_FRONT);
    }
  }
  // The texture group must come before the transform group, which loads the texture matrix of the
  // active unit and counts on that being unit 0.
  if (state & META_TEXTURE)
    save_texture(ctx, save);
  if (state & META_TRANSFORM)
    save_transform(ctx, save);
  if (state & META_VERTEX) {
    // References keep the application's array object and buffer alive until they are bound again
    // by name.
    _vorn_set_array_object_ref(ctx, &save->ArrayObj, ctx->Array.ArrayObj);
    _vorn_set_buffer_object_ref(ctx, &save->ArrayBufferObj, ctx->Array.ArrayBufferObj);
  }
  if (state & META_VIEWPORT) {
    const gl_viewport_state &v = ctx->Viewport;
    save->ViewportX = v.X, save->ViewportY = v.Y, save->ViewportW = v.Width, save->ViewportH = v.Height;
    // The viewport must cover the draw buffer exactly to match the projection in save_transform;
    // the call is spared if it already does.
    if (v.X != 0 || v.Y != 0 || v.Width != draw_width(ctx) || v.Height != draw_height(ctx))
      _vorn_store_viewport(ctx, 0, 0, draw_width(ctx), draw_height(ctx));
    save->DepthNear = v.Near, save->DepthFar = v.Far;
    // The full range is what invert_z assumes. With any other range the rectangle would land at a
    // different depth.
    _vorn_DepthRange(0.0, 1.0);
  }
  // Lighting belongs to no group and is handled on every save, because it would replace the vertex
  // colours the operations supply.
  save->Lighting = ctx->Light.Enabled;
  if (ctx->Light.Enabled)
    set_enable(ctx, GL_LIGHTING, false);
}

void _vorn_meta_restore_state(gl_context *ctx) {
  meta_state_record *meta = meta_of(ctx);
  // Saves that found the stack full are matched first, before a real record is popped, since they
  // are the innermost ones.
  if (meta->SaveOverflow) {
    meta->SaveOverflow--;
    return;
  }
  // A restore without a save does nothing.
  if (meta->SaveStackDepth == 0)
    return;
  meta_save_record *save = &meta->Save[--meta->SaveStackDepth];
  const GLbitfield state = save->SavedState;

  if (state & META_ALPHA_TEST) {
    if (ctx->Color.AlphaEnabled != save->AlphaEnabled)
      set_enable(ctx, GL_ALPHA_TEST, save->AlphaEnabled);
    // Set even when the test itself is unchanged, because the bitmap operation changes function
    // and reference.
    _vorn_AlphaFunc(save->AlphaFunc, save->AlphaRef);
  }
  if (state & META_BLEND) {
    if (ctx->Color.BlendEnabled != save->BlendEnabled) {
      if (ctx->Extensions.EXT_draw_buffers2) {
        // Bit i of the saved mask belongs to draw buffer i: a mask of 5 turns blending on for
        // buffers 0 and 2 and off for the rest.
        for (GLuint i = 0; i < ctx->Const.MaxDrawBuffers; i++)
          _vorn_set_enable_indexed(ctx, GL_BLEND, i, (save->BlendEnabled >> i) & 1);
      } else {
        set_enable(ctx, GL_BLEND, save->BlendEnabled & 1);
      }
    }
    if (ctx->Color.ColorLogicOpEnabled != save->ColorLogicOpEnabled)
      set_enable(ctx, GL_COLOR_LOGIC_OP, save->ColorLogicOpEnabled);
  }
  if (state & META_COLOR_MASK) {
    for (GLuint i = 0; i < ctx->Const.MaxDrawBuffers; i++) {
      const uint8_t *m = save->ColorMask[i];
      if (std::memcmp(ctx->Color.ColorMask[i], m, 4) == 0)
        continue;
      // The plain call sets the mask of every draw buffer. That is why buffer 0 goes first: the
      // later passes compare against the changed masks and correct their own.
      if (i == 0)
        _vorn_ColorMask(m[0], m[1], m[2], m[3]);
      else
        _vorn_ColorMaskIndexed(i, m[0], m[1], m[2], m[3]);
    }
  }
  if (state & META_DEPTH_TEST) {
    if (ctx->Depth.Test != save->DepthTest)
      set_enable(ctx, GL_DEPTH_TEST, save->DepthTest);
    _vorn_DepthFunc(save->DepthFunc);
    _vorn_DepthMask(save->DepthMask);
  }
  if (state & META_FOG)
    set_enable(ctx, GL_FOG, save->Fog);
  if (state & META_PIXEL_STORE) {
    _vorn_copy_pixel_store_record(ctx, &ctx->Pack, &save->Pack);
    _vorn_copy_pixel_store_record(ctx, &ctx->Unpack, &save->Unpack);
    // The copies in the record hold buffer references of their own, which end here.
    _vorn_set_buffer_object_ref(ctx, &save->Pack.BufferObj, nullptr);
    _vorn_set_buffer_object_ref(ctx, &save->Unpack.BufferObj, nullptr);
  }
  if (state & META_PIXEL_TRANSFER) {
    gl_pixel_state &p = ctx->Pixel;
    p.RedScale = save->RedScale, p.RedBias = save->RedBias;
    p.GreenScale = save->GreenScale, p.GreenBias = save->GreenBias;
    p.BlueScale = save->BlueScale, p.BlueBias = save->BlueBias;
    p.AlphaScale = save->AlphaScale, p.AlphaBias = save->AlphaBias;
    p.MapColorFlag = save->MapColorFlag;
    ctx->NewState |= _NEW_PIXEL;
  }
  if (state & META_RASTERIZATION) {
    _vorn_PolygonMode(GL_FRONT, save->FrontPolygonMode);
    _vorn_PolygonMode(GL_BACK, save->BackPolygonMode);
    set_enable(ctx, GL_POLYGON_STIPPLE, save->PolygonStipple);
    set_enable(ctx, GL_POLYGON_OFFSET_FILL, save->PolygonOffset);
    set_enable(ctx, GL_POLYGON_SMOOTH, save->PolygonSmooth);
    set_enable(ctx, GL_CULL_FACE, save->PolygonCull);
  }
  if (state & META_SCISSOR) {
    set_enable(ctx, GL_SCISSOR_TEST, save->Scissor.Enabled);
    _vorn_Scissor(save->Scissor.X, save->Scissor.Y, save->Scissor.Width, save->Scissor.Height);
  }
  if (state & META_SHADER)
    restore_shader(ctx, save);
  if (state & META_STENCIL_TEST)
    restore_stencil(ctx, save->Stencil);
  // restore_texture may leave any unit active; restore_transform allows for that and selects unit
  // 0 itself.
  if (state & META_TEXTURE)
    restore_texture(ctx, save);
  if (state & META_TRANSFORM)
    restore_transform(ctx, save);
  if (state & META_VERTEX) {
    // A buffer is bound by name, with 0 standing for none. The record's reference is dropped only
    // after the name has been read.
    _vorn_BindBufferARB(GL_ARRAY_BUFFER_ARB, save->ArrayBufferObj ? save->ArrayBufferObj->Name : 0);
    _vorn_set_buffer_object_ref(ctx, &save->ArrayBufferObj, nullptr);
    // The default array object has no name: binding 0 brings it back.
    _vorn_BindVertexArray(save->ArrayObj ? save->ArrayObj->Name : 0);
    _vorn_set_array_object_ref(ctx, &save->ArrayObj, nullptr);
  }
  if (state & META_VIEWPORT) {
    const gl_viewport_state &v = ctx->Viewport;
    if (v.X != save->ViewportX || v.Y != save->ViewportY || v.Width != save->ViewportW || v.Height != save->ViewportH)
      _vorn_store_viewport(ctx, save->ViewportX, save->ViewportY, save->ViewportW, save->ViewportH);
    _vorn_DepthRange(save->DepthNear, save->DepthFar);
  }
  // Turned on only if it was on before; the save already left it off.
  if (save->Lighting)
    set_enable(ctx, GL_LIGHTING, true);
}

// ---- temporary texture ----

meta_temp_texture *_vorn_meta_temp_texture(gl_context *ctx) {
  // Shared by copy pixels and draw pixels, and made on first use. The bitmap operation has a
  // texture of its own.
  meta_temp_texture *tex = &meta_of(ctx)->TempTex;
  if (!tex->TexObj)
    init_temp_texture(ctx, tex);
  return tex;
}

bool _vorn_meta_temp_texture_size(meta_temp_texture *tex, GLsizei width, GLsizei height, GLenum intFormat) {
  // The result tells the caller that the texture's image must be specified anew. It must be passed
  // on to the load call that follows, since the new size is already recorded here as if the image
  // existed.
  bool newTex = false;
  // A texture that is large enough and of the same format is reused. Otherwise both sides are
  // sized from this request, so a side that was larger before may shrink.
  if (width > tex->Width || height > tex->Height || intFormat != tex->IntFormat) {
    tex->Width = grow_size(tex, width);
    tex->Height = grow_size(tex, height);
    tex->IntFormat = intFormat;
    newTex = true;
  }
  // Rectangle textures are addressed in texels, others from 0 to 1. An image 300 wide in a 512
  // wide texture ends at 300 in the first case and at about 0.586 in the second.
  if (tex->Target == GL_TEXTURE_RECTANGLE) {
    tex->Sright = GLfloat(width);
    tex->Ttop = GLfloat(height);
  } else {
    tex->Sright = GLfloat(width) / GLfloat(tex->Width);
    tex->Ttop = GLfloat(height) / GLfloat(tex->Height);
  }
  return newTex;
}

void _vorn_meta_load_copy_texture(meta_temp_texture *tex, bool newTex, GLint srcX, GLint srcY, GLsizei width,
                                  GLsizei height, GLenum filter) {
  // Binds to the active unit, which save_texture has made unit 0.
  _vorn_BindTexture(tex->Target, tex->TexObj);
  _vorn_TexParameteri(tex->Target, GL_TEXTURE_MIN_FILTER, GLint(filter));
  _vorn_TexParameteri(tex->Target, GL_TEXTURE_MAG_FILTER, GLint(filter));
  _vorn_TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  // If the new texture is exactly as large as the area, one copy both defines and fills it.
  // Otherwise an empty image is allocated and the area copied into its corner.
  if (newTex && width == tex->Width && height == tex->Height) {
    _vorn_CopyTexImage2D(tex->Target, 0, tex->IntFormat, srcX, srcY, width, height, 0);
    return;
  }
  if (newTex)
    _vorn_TexImage2D(tex->Target, 0, GLint(tex->IntFormat), tex->Width, tex->Height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
  _vorn_CopyTexSubImage2D(tex->Target, 0, 0, 0, srcX, srcY, width, height);
}

void _vorn_meta_load_draw_texture(gl_context *ctx, meta_temp_texture *tex, bool newTex, GLenum intFormat, GLsizei width,
                                  GLsizei height, GLenum format, GLenum type, const GLvoid *pixels) {
  // Fills the texture from client memory or the bound unpack buffer, using the context's unpack
  // state, so the caller must have set that state first.
  _vorn_BindTexture(tex->Target, tex->TexObj);
  _vorn_TexParameteri(tex->Target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  _vorn_TexParameteri(tex->Target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  _vorn_TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  // An exact fit needs no empty image: the upload defines it. It must not be taken for an existing
  // texture, which is only overwritten in part.
  if (newTex && width == tex->Width && height == tex->Height) {
    _vorn_TexImage2D(tex->Target, 0, GLint(intFormat), width, height, 0, format, type, pixels);
    return;
  }
  if (newTex) {
    // The empty image must not read from the unpack buffer.
    gl_buffer_record *unpack = nullptr;
    // Binding 0 drops the context's reference, so one is held here to keep the buffer, and thus
    // its name, valid for binding it again.
    _vorn_set_buffer_object_ref(ctx, &unpack, ctx->Unpack.BufferObj);
    _vorn_BindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, 0);
    _vorn_TexImage2D(tex->Target, 0, GLint(intFormat), tex->Width, tex->Height, 0, format, type, nullptr);
    _vorn_BindBufferARB(GL_PIXEL_UNPACK_BUFFER_ARB, unpack ? unpack->Name : 0);
    _vorn_set_buffer_object_ref(ctx, &unpack, nullptr);
  }
  _vorn_TexSubImage2D(tex->Target, 0, 0, 0, width, height, format, type, pixels);
}

// ---- clear ----

void _vorn_meta_clear(gl_context *ctx, GLbitfield buffers) {
  if (!_vorn_meta_ready(ctx))
    return;
  // Clears by drawing one rectangle over the draw bounds, with the clear colour in its vertices
  // and the clear depth as its z.
  meta_state_record *meta = meta_of(ctx);
  constexpr GLbitfield kColorBuffers = 0xFF8F;
  constexpr GLbitfield kDepthBit = 1u << BUFFER_DEPTH, kStencilBit = 1u << BUFFER_STENCIL;
  // The scissor group is left out so that the application's scissor goes on limiting the clear, as
  // glClear requires. No pixel data is read, so the pixel store state can stay.
  GLbitfield groups = META_ALL & ~(META_SCISSOR | META_PIXEL_STORE);
  // A colour clear obeys the application's colour mask, so that group is not reset.
  if (buffers & kColorBuffers)
    groups &= ~META_COLOR_MASK;
  _vorn_meta_save_state(ctx, groups);

  struct vertex {
    GLfloat x, y, z, r, g, b, a;
  };
  // Seven floats per vertex: position at byte 0, colour at byte 12, no texture coordinates.
  if (_vorn_meta_use_vertex_objects(&meta->Clear))
    _vorn_meta_set_vertex_arrays({3, 0, -1, 12, GLsizei(sizeof(vertex))});

  // Without a colour buffer to clear, the rectangle must leave colours alone. The mask group was
  // saved in this case, so the change is undone later.
  if (!(buffers & kColorBuffers))
    _vorn_ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  if (buffers & kDepthBit) {
    // Depth is written only while the test is enabled, so it is turned on with a function that
    // lets everything pass.
    set_enable(ctx, GL_DEPTH_TEST, true);
    _vorn_DepthFunc(GL_ALWAYS);
    _vorn_DepthMask(GL_TRUE);
  }
  if (buffers & kStencilBit) {
    const GLuint bits = ctx->DrawBuffer->Visual.stencilBits;
    // 8 bits give 255. A shift by 32 would be undefined, hence the separate case.
    const GLuint max = bits >= 32 ? ~0u : (1u << bits) - 1u;
    set_enable(ctx, GL_STENCIL_TEST, true);
    // Replacing in all three outcomes writes the reference value whatever the tests say. The
    // stencil write mask is not changed, so the clear obeys it.
    _vorn_StencilOpSeparate(GL_FRONT_AND_BACK, GL_REPLACE, GL_REPLACE, GL_REPLACE);
    _vorn_StencilFuncSeparate(GL_FRONT_AND_BACK, GL_ALWAYS, GLint(GLuint(ctx->Stencil.Clear) & max),
                              ctx->Stencil.WriteMask[0]);
  }

  const GLfloat x0 = GLfloat(ctx->DrawBounds.XMin), y0 = GLfloat(ctx->DrawBounds.YMin);
  const GLfloat x1 = GLfloat(ctx->DrawBounds.XMax), y1 = GLfloat(ctx->DrawBounds.YMax);
  // The projection with near -1 and far 1 negates z, and invert_z makes up for it: depth 0.25
  // becomes z 0.5, is projected to -0.5 and lands at (-0.5 + 1) / 2 = 0.25.
  const GLfloat z = invert_z(GLfloat(ctx->Depth.Clear));
  const GLfloat *c = ctx->Color.ClearColor;
  const GLfloat xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
  vertex verts[4];
  for (int i = 0; i < 4; i++)
    verts[i] = {xs[i], ys[i], z, c[0], c[1], c[2], c[3]};
  // Gives the buffer new storage on each clear, so a buffer just made needs no separate
  // allocation.
  _vorn_BufferDataARB(GL_ARRAY_BUFFER_ARB, sizeof verts, verts, GL_DYNAMIC_DRAW_ARB);
  _vorn_meta_draw_rect();
  _vorn_meta_restore_state(ctx);
}

// ---- copy pixels ----

void _vorn_meta_copy_pixels(gl_context *ctx, GLint srcX, GLint srcY, GLsizei width, GLsizei height, GLint dstX,
                            GLint dstY, GLenum type) {
  if (!_vorn_meta_ready(ctx))
    return;
  // Copies the source area into the temporary texture and draws it as a rectangle scaled by the
  // pixel zoom.
  meta_state_record *meta = meta_of(ctx);
  meta_temp_texture *tex = _vorn_meta_temp_texture(ctx);
  // The software path takes whatever the rectangle cannot reproduce: depth or stencil copies,
  // pixel transfer operations, fog and areas larger than a texture. This is decided before any
  // state is saved.
  if (type != GL_COLOR || ctx->ImageTransferOps || ctx->Fog.Enabled || width > tex->MaxSize || height > tex->MaxSize) {
    _swrast_CopyPixels(ctx, srcX, srcY, width, height, dstX, dstY, type);
    return;
  }
  // Blending and the alpha, depth, stencil and scissor tests are not among the groups: they apply
  // to copied pixels as to other fragments.
  _vorn_meta_save_state(ctx,
                        META_RASTERIZATION | META_SHADER | META_TEXTURE | META_TRANSFORM | META_VERTEX | META_VIEWPORT);
  if (_vorn_meta_use_vertex_objects(&meta->CopyPix)) {
    // Storage is allocated once, with the objects; each later copy only replaces the contents.
    _vorn_BufferDataARB(GL_ARRAY_BUFFER_ARB, 4 * sizeof(tex_vertex), nullptr, GL_DYNAMIC_DRAW_ARB);
    _vorn_meta_set_vertex_arrays(kTexLayout);
  }
  const bool newTex = _vorn_meta_temp_texture_size(tex, width, height, GL_RGBA);
  tex_vertex verts[4];
  // With x 100, width 10 and zoom -2 the far edge is 80, and the image is mirrored.
  const GLfloat x1 = GLfloat(dstX) + GLfloat(width) * ctx->Pixel.ZoomX;
  const GLfloat y1 = GLfloat(dstY) + GLfloat(height) * ctx->Pixel.ZoomY;
  tex_rect(verts, GLfloat(dstX), GLfloat(dstY), x1, y1, invert_z(ctx->Current.RasterPos[2]), tex->Sright, tex->Ttop);
  _vorn_BufferSubDataARB(GL_ARRAY_BUFFER_ARB, 0, sizeof verts, verts);
  // The source is read in full before the rectangle is drawn, so source and destination may
  // overlap.
  _vorn_meta_load_copy_texture(tex, newTex, srcX, srcY, width, height, GL_NEAREST);
  set_enable(ctx, tex->Target, true);
  _vorn_meta_draw_rect();
  // Needed before the restore, which turns texture targets on but not off.
  set_enable(ctx, tex->Target, false);
  _vorn_meta_restore_state(ctx);
}

// ---- draw pixels ----

namespace {

// The image drawn as tiles the temporary texture can hold, each by the
// operation itself with the unpack skips moved to the tile.
void tiled_draw_pixels(gl_context *ctx, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                       const gl_pixel_store_state *unpack, const GLvoid *pixels, GLsizei max) {
  // A plain struct copy that borrows the buffer object without a reference of its own, so it must
  // not outlive this call.
  gl_pixel_store_state tile = *unpack;
  // A row length of 0 stands for the width of the image drawn. For a tile that would be the tile's
  // width, so the full width is written out.
  if (tile.RowLength == 0)
    tile.RowLength = width;
  // In 64 bits: the last step may pass INT_MAX.
  for (int64_t row = 0; row < height; row += max) {
    for (int64_t col = 0; col < width; col += max) {
      // The last tile in each direction takes what is left: a width of 5000 with a maximum of 2048
      // gives 2048, 2048 and 904.
      const GLsizei w = GLsizei(width - col < max ? width - col : max);
      const GLsizei h = GLsizei(height - row < max ? height - row : max);
      tile.SkipPixels = GLint(unpack->SkipPixels + col);
      tile.SkipRows = GLint(unpack->SkipRows + row);
      // Tile origins move by the zoomed distance: column 2048 at zoom 0.5 starts 1024 pixels to
      // the right. The result is cut to whole pixels.
      const GLint tx = x + GLint(GLfloat(col) * ctx->Pixel.ZoomX);
      const GLint ty = y + GLint(GLfloat(row) * ctx->Pixel.ZoomY);
      // A tile is never larger than max, so the nested call does not tile again. No state has been
      // saved at this point, so the save stack is not used up.
      _vorn_meta_draw_pixels(ctx, tx, ty, w, h, format, type, &tile, pixels);
    }
  }
}

}  // namespace

void _vorn_meta_draw_pixels(gl_context *ctx, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                            GLenum type, const gl_pixel_store_state *unpack, const GLvoid *pixels) {
  if (!_vorn_meta_ready(ctx))
    return;
  meta_state_record *meta = meta_of(ctx);
  meta_temp_texture *tex = _vorn_meta_temp_texture(ctx);
  // The format decides the texture's format and the extra state groups. A texIntFormat still 0
  // after these branches means the image cannot be drawn as a texture.
  GLbitfield extra = 0;
  GLenum texIntFormat = 0;
  if (_vorn_is_color_internal_format(format)) {
    texIntFormat = format == GL_LUMINANCE_ALPHA ? GL_LUMINANCE_ALPHA : GL_RGBA;
  } else if (format == GL_STENCIL_INDEX) {
    // The index travels as an alpha byte, so only unsigned bytes without index shift or offset can
    // take this path.
    if (ctx->Extensions.ARB_fragment_program && ctx->Pixel.IndexShift == 0 && ctx->Pixel.IndexOffset == 0 &&
        type == GL_UNSIGNED_BYTE) {
      texIntFormat = GL_ALPHA;
      extra = META_COLOR_MASK | META_DEPTH_TEST | META_SHADER | META_STENCIL_TEST;
    }
  } else if (format == GL_DEPTH_COMPONENT) {
    if (ctx->Extensions.ARB_depth_texture && ctx->Extensions.ARB_fragment_program) {
      texIntFormat = GL_DEPTH_COMPONENT;
      extra = META_SHADER;
    }
  }
  // As for copies, the software path takes over while no state has been changed.
  if (!texIntFormat || ctx->ImageTransferOps || ctx->Fog.Enabled) {
    _swrast_draw_pixels(ctx, x, y, width, height, format, type, unpack, pixels);
    return;
  }
  if (width > tex->MaxSize || height > tex->MaxSize) {
    // Tiles address the image through the skips, which must stay in range.
    if (int64_t(unpack->SkipPixels) + width > INT32_MAX || int64_t(unpack->SkipRows) + height > INT32_MAX) {
      _swrast_draw_pixels(ctx, x, y, width, height, format, type, unpack, pixels);
      return;
    }
    tiled_draw_pixels(ctx, x, y, width, height, format, type, unpack, pixels, tex->MaxSize);
    return;
  }
  // The stencil bits are drawn one by one under the write mask of the call.
  const GLuint stencil_write_mask = ctx->Stencil.WriteMask[0];

  _vorn_meta_save_state(
      ctx, META_RASTERIZATION | META_SHADER | META_TEXTURE | META_TRANSFORM | META_VERTEX | META_VIEWPORT | extra);
  const bool newTex = _vorn_meta_temp_texture_size(tex, width, height, texIntFormat);

  // The array object is kept between calls, but the buffer is made for each call and deleted at
  // the end. The array pointers therefore have to be set every time.
  if (!meta->DrawPix.ArrayObj)
    _vorn_GenVertexArrays(1, &meta->DrawPix.ArrayObj);
  _vorn_BindVertexArray(meta->DrawPix.ArrayObj);
  GLuint vbo = 0;
  _vorn_GenBuffersARB(1, &vbo);
  _vorn_BindBufferARB(GL_ARRAY_BUFFER_ARB, vbo);
  tex_vertex verts[4];
  const GLfloat x1 = GLfloat(x) + GLfloat(width) * ctx->Pixel.ZoomX;
  const GLfloat y1 = GLfloat(y) + GLfloat(height) * ctx->Pixel.ZoomY;
  tex_rect(verts, GLfloat(x), GLfloat(y), x1, y1, invert_z(ctx->Current.RasterPos[2]), tex->Sright, tex->Ttop);
  _vorn_BufferDataARB(GL_ARRAY_BUFFER_ARB, sizeof verts, verts, GL_DYNAMIC_DRAW_ARB);
  _vorn_meta_set_vertex_arrays(kTexLayout);

  gl_pixel_store_state saved_unpack{};
  // The pixel store group is not part of this save, so the context's unpack state is kept by hand.
  // The caller's state replaces it, because the texture upload reads the image through the
  // context.
  _vorn_copy_pixel_store_record(ctx, &saved_unpack, &ctx->Unpack);
  _vorn_copy_pixel_store_record(ctx, &ctx->Unpack, unpack);
  set_enable(ctx, tex->Target, true);

  if (format == GL_STENCIL_INDEX) {
    if (!meta->DrawPix.StencilFP)
      meta->DrawPix.StencilFP = _vorn_meta_build_program(kStencilDrawProgram, 1000, tex->Target);
    _vorn_meta_load_draw_texture(ctx, tex, newTex, texIntFormat, width, height, GL_ALPHA, type, pixels);
    // Only stencil values may change. The extra groups hold the colour mask and the stencil state,
    // so this and the settings below are undone by the restore.
    _vorn_ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    set_enable(ctx, GL_STENCIL_TEST, true);
    // Clear the covered stencil values, then set bit by bit where the image has it.
    _vorn_StencilOp(GL_REPLACE, GL_REPLACE, GL_REPLACE);
    // Writes 0 wherever the rectangle lies. It is drawn before the program is bound, which would
    // discard fragments, and still under the application's write mask.
    _vorn_StencilFunc(GL_ALWAYS, 0, 255);
    _vorn_meta_draw_rect();
    // From now on a fragment that survives the program replaces the stencil value; a discarded one
    // leaves it as it is. The depth test is off, so the last operation applies.
    _vorn_StencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
    bind_program(meta->DrawPix.StencilFP);
    const GLuint bits = ctx->DrawBuffer->Visual.stencilBits;
    for (GLuint b = 0; b < bits && b < 32; b++) {
      const GLuint bit = 1u << b;
      // Bits protected by the application's write mask were not cleared above and are not set
      // either.
      if (!(stencil_write_mask & bit))
        continue;
      // Reference and write mask are the same single bit, so each pass sets that bit and leaves
      // the others. A stencil value of 6 is built by the passes for 2 and 4.
      _vorn_StencilFunc(GL_ALWAYS, GLint(bit), bit);
      _vorn_StencilMask(bit);
      // The x value undoes the scaling of a byte to 0..1 and divides by the bit in one step; 0.5
      // and 0 are the constants the program needs.
      _vorn_ProgramLocalParameter4fARB(GL_FRAGMENT_PROGRAM_ARB, 0, 255.0f / GLfloat(bit), 0.5f, 0.0f, 0.0f);
      _vorn_meta_draw_rect();
    }
  } else if (format == GL_DEPTH_COMPONENT) {
    if (!meta->DrawPix.DepthFP)
      meta->DrawPix.DepthFP = _vorn_meta_build_program(kDepthDrawProgram, sizeof kDepthDrawProgram + 8, tex->Target);
    bind_program(meta->DrawPix.DepthFP);
    // Depth images also write colour, namely the current raster colour, which the program reads
    // from parameter 0.
    _vorn_ProgramLocalParameter4fvARB(GL_FRAGMENT_PROGRAM_ARB, 0, ctx->Current.RasterColor);
    _vorn_meta_load_draw_texture(ctx, tex, newTex, texIntFormat, width, height, format, type, pixels);
    _vorn_meta_draw_rect();
  } else {
    _vorn_meta_load_draw_texture(ctx, tex, newTex, texIntFormat, width, height, format, type, pixels);
    _vorn_meta_draw_rect();
  }

  set_enable(ctx, tex->Target, false);
  _vorn_DeleteBuffersARB(1, &vbo);
  // The context gets its unpack state back, and then the saved copy lets go of its buffer
  // reference. The restore below does not cover either step.
  _vorn_copy_pixel_store_record(ctx, &ctx->Unpack, &saved_unpack);
  _vorn_set_buffer_object_ref(ctx, &saved_unpack.BufferObj, nullptr);
  _vorn_meta_restore_state(ctx);
}

// ---- bitmap ----

namespace {

// Evaluates the GL alpha test on the CPU. GL_ALWAYS falls under the default and passes.
bool alpha_test_passes(GLenum func, GLfloat a, GLfloat ref) {
  switch (func) {
  case GL_NEVER: return false;
  case GL_LESS: return a < ref;
  case GL_EQUAL: return a == ref;
  case GL_LEQUAL: return a <= ref;
  case GL_GREATER: return a > ref;
  case GL_NOTEQUAL: return a != ref;
  case GL_GEQUAL: return a >= ref;
  default: return true;
  }
}

}  // namespace

void _vorn_meta_bitmap(gl_context *ctx, GLint x, GLint y, GLsizei width, GLsizei height,
                       const gl_pixel_store_state *unpack, const GLubyte *bitmap) {
  if (!_vorn_meta_ready(ctx))
    return;
  meta_state_record *meta = meta_of(ctx);
  // A texture of its own keeps its alpha format from forcing the shared one to be specified anew
  // whenever bitmaps and images alternate.
  meta_temp_texture *tex = &meta->Bitmap.Tex;
  if (!tex->TexObj)
    init_temp_texture(ctx, tex);
  bool texturing = false;
  // The enables are gathered before the save turns them off. Texturing would also apply to bitmap
  // fragments, which this single-coloured rectangle does not reproduce.
  for (GLuint u = 0; u < ctx->Const.MaxTextureUnits && u < META_MAX_TEXTURE_UNITS; u++)
    texturing |= ctx->Texture.Unit[u].Enabled != 0;
  if (ctx->ImageTransferOps || ctx->FragmentProgram.Enabled || ctx->Fog.Enabled || texturing || width > tex->MaxSize ||
      height > tex->MaxSize) {
    _swrast_rasterize_bitmap(ctx, x, y, width, height, unpack, bitmap);
    return;
  }
  const GLfloat *color = ctx->Current.RasterColor;
  // The alpha test is used below to cut out the unset bits, so the application's own test is
  // settled here. All fragments share the raster colour's alpha, so one comparison decides for the
  // whole bitmap.
  if (ctx->Color.AlphaEnabled && !alpha_test_passes(ctx->Color.AlphaFunc, color[3], ctx->Color.AlphaRef))
    return;

  // The unpack state is read after the save resets the context's.
  gl_pixel_store_state entry_unpack{};
  // The copy holds its own reference to the pixel buffer, which is dropped near the end on every
  // path that reaches the save.
  _vorn_copy_pixel_store_record(ctx, &entry_unpack, unpack);
  _vorn_meta_save_state(ctx, META_ALPHA_TEST | META_PIXEL_STORE | META_RASTERIZATION | META_SHADER | META_TEXTURE |
                                 META_TRANSFORM | META_VERTEX | META_VIEWPORT);

  struct vertex {
    GLfloat x, y, z, s, t, r, g, b, a;
  };
  // Nine floats per vertex: position at byte 0, texture coordinates at 12, colour at 20.
  if (_vorn_meta_use_vertex_objects(&meta->Bitmap.draw)) {
    _vorn_BufferDataARB(GL_ARRAY_BUFFER_ARB, 4 * sizeof(vertex), nullptr, GL_DYNAMIC_DRAW_ARB);
    _vorn_meta_set_vertex_arrays({3, 2, 12, 20, GLsizei(sizeof(vertex))});
  }
  const bool newTex = _vorn_meta_temp_texture_size(tex, width, height, GL_ALPHA);
  // Bitmaps are not scaled by the pixel zoom, so the size is added as it is.
  const GLfloat x0 = GLfloat(x), y0 = GLfloat(y), x1 = GLfloat(x + width), y1 = GLfloat(y + height);
  const GLfloat z = invert_z(ctx->Current.RasterPos[2]);
  const GLfloat xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
  const GLfloat ss[4] = {0.0f, tex->Sright, tex->Sright, 0.0f}, ts[4] = {0.0f, 0.0f, tex->Ttop, tex->Ttop};
  vertex verts[4];
  for (int i = 0; i < 4; i++)
    verts[i] = {xs[i], ys[i], z, ss[i], ts[i], color[0], color[1], color[2], color[3]};
  _vorn_BufferSubDataARB(GL_ARRAY_BUFFER_ARB, 0, sizeof verts, verts);

  // Set bits carry the raster colour's alpha, because the texture replaces the alpha of the
  // fragment while the colour comes from the vertices.
  const GLubyte fg = GLubyte(std::lround(color[3] * 255.0f));
  // The background is the end of the range farther from fg, so the two always differ: alpha 1.0
  // gives 255 against 0, and alpha 0.2 gives 51 against 255.
  const GLubyte bg = fg > 127 ? 0 : 255;
  const GLubyte *source = static_cast<const GLubyte *>(_vorn_map_unpack_pbo(ctx, &entry_unpack, bitmap));
  // If the bitmap cannot be mapped or the mask not allocated, nothing is drawn, but the state is
  // still restored.
  if (source) {
    const size_t bytes = size_t(width) * size_t(height);
    // malloc(0) may return null, which would look like a failure, so at least one byte is
    // requested.
    auto *mask = static_cast<GLubyte *>(std::malloc(bytes ? bytes : 1));
    if (mask) {
      std::memset(mask, bg, bytes);
      // Starts from a mask full of background and writes fg for the set bits, one byte per pixel
      // with rows of width bytes.
      _vorn_bitmap_to_byte_mask(width, height, &entry_unpack, source, mask, width, fg);
      set_enable(ctx, tex->Target, true);
      set_enable(ctx, GL_ALPHA_TEST, true);
      // The reference is exactly 0 or 1, so background texels fail the test and only the set bits
      // are drawn.
      _vorn_AlphaFunc(GL_NOTEQUAL, GLfloat(bg) / 255.0f);
      // The mask is tightly packed client memory and is read with the default unpack state, which
      // is why the pixel store group was saved. The caller's unpack state applied only to the
      // bitmap itself.
      _vorn_meta_load_draw_texture(ctx, tex, newTex, GL_ALPHA, width, height, GL_ALPHA, GL_UNSIGNED_BYTE, mask);
      _vorn_meta_draw_rect();
      set_enable(ctx, tex->Target, false);
      std::free(mask);
    }
    _vorn_unmap_unpack_pbo(ctx, &entry_unpack);
  }
  _vorn_set_buffer_object_ref(ctx, &entry_unpack.BufferObj, nullptr);
  _vorn_meta_restore_state(ctx);
}
