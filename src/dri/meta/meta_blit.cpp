// Meta operations: framebuffer blit, mipmap generation, texture and
// colour-table copies.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dri/meta/meta.h"
#include "main/arrayobj.h"
#include "main/bufferobj.h"
#include "main/blend.h"
#include "main/colortab.h"
#include "main/context.h"
#include "main/depth.h"
#include "main/drawpix.h"
#include "main/enable.h"
#include "main/errors.h"
#include "main/fbobject.h"
#include "main/formats.h"
#include "main/image.h"
#include "main/matrix.h"
#include "main/mipmap.h"
#include "main/shaderobj.h"
#include "main/arbprogram.h"
#include "main/state.h"
#include "main/texenv.h"
#include "main/teximage.h"
#include "main/teximage_api.h"
#include "main/texobj.h"
#include "main/texparam.h"
#include "main/texstate.h"
#include "main/varray.h"
#include "main/viewport.h"
#include "vbo/vbo.h"

namespace {

// Carries out framebuffer blits, mipmap generation and copies from the framebuffer into textures
// and colour tables by means of GL's own operations. Blits and mipmaps save the application's
// state, draw a textured quad from a small vertex buffer and restore the state, and what the quads
// cannot handle goes to the software paths. Copies read the rectangle into a heap buffer through
// the driver's ReadPixels hook and store it from there. Saves and restores must stay paired.
// Mipmap generation and the texture copies give up the texture mutex around drawing or reading and
// take it again before returning.
meta_state_record *meta_of(gl_context *ctx) { return ctx->Meta; }

void set_enable(gl_context *ctx, GLenum cap, bool on) { _vorn_apply_enable(ctx, cap, on ? GL_TRUE : GL_FALSE); }

// The operation's vertex array object and a buffer of `bytes` holding
// positions and texture coordinates, made once.
void bind_vertex_objects(meta_draw_objects *o, GLsizeiptr bytes, GLint pos_size, GLint tex_size, GLsizei stride) {
  // A false result skips the setup, so the sizes and layout given on the first successful call
  // stay in force for that object set.
  if (!_vorn_meta_use_vertex_objects(o))
    return;
  // The null pointer only reserves storage; the operations fill it with BufferSubData before they
  // draw.
  _vorn_BufferDataARB(GL_ARRAY_BUFFER_ARB, bytes, nullptr, GL_DYNAMIC_DRAW_ARB);
  // Texture coordinates follow the position within a vertex, so their offset is pos_size floats: 2
  // * 4 = 8 bytes for the blit and the mipmap layouts. The stride has to equal one row of the
  // caller's verts array.
  _vorn_meta_set_vertex_arrays({pos_size, tex_size, pos_size * GLint(sizeof(GLfloat)), -1, stride});
}

// The shared texture mutex is held by the entry point; drawing and reading
// may need it.
void release_textures(gl_context *ctx) { _vorn_end_texture_change(ctx); }
// Pairs with release_textures: a path that released the mutex has to come through here before it
// returns to the entry point.
void retake_textures(gl_context *ctx) { _vorn_begin_texture_change(ctx); }

// Writes the sampled value to the fragment's depth instead of its colour. The %s is the place of
// the texture target, which ARB program syntax wants at the end of a TEX instruction.
constexpr const char kDepthCopyProgram[] =
    "!!ARBfp1.0\nTEX result.depth, fragment.texcoord[0], texture[0], %s; \nEND \n";

// Colour from a texture attached to the read framebuffer, sampled in place.
bool blit_from_texture(gl_context *ctx, GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0, GLint dstY0,
                       GLint dstX1, GLint dstY1, GLenum filter) {
  // The rejections come before the first state change, so a false result leaves nothing to undo
  // and the caller can go on to the temporary texture path.
  const gl_framebuffer_record *read = ctx->ReadBuffer, *draw = ctx->DrawBuffer;
  if (read->ReadBufferSlot < 0)
    return false;
  const gl_fb_attachment_slot &src = read->Attachment[read->ReadBufferSlot];
  gl_texture_record *tex = src.Texture;
  // A renderbuffer attachment has no texture to sample.
  if (src.Type != GL_TEXTURE || !tex)
    return false;
  // Drawing into the texture being sampled would be a feedback loop, whose results GL leaves
  // undefined.
  if (draw->DrawBufferCount > 0 && draw->DrawBufferSlots[0] >= 0 &&
      draw->Attachment[draw->DrawBufferSlots[0]].Texture == tex)
    return false;
  const GLenum target = tex->Target;
  // These two targets have a single face, which is why Image[0] below is enough.
  if (target != GL_TEXTURE_2D && target != GL_TEXTURE_RECTANGLE)
    return false;
  const gl_tex_image_record *image = tex->Image[0][src.Level];
  if (!image)
    return false;

  // Filters, level range and wrap modes belong to the application's texture object, not to the
  // context, so they are kept here and put back by hand after the draw.
  const GLenum min_filter = tex->MinifyFilter, mag_filter = tex->MagnifyFilter;
  const GLint base = tex->LevelBase, max = tex->LevelMax;
  const GLenum wrap_s = tex->WrapModeS, wrap_t = tex->WrapModeT;

  _vorn_BindTexture(target, tex->Name);
  _vorn_TexParameteri(target, GL_TEXTURE_MIN_FILTER, GLint(filter));
  _vorn_TexParameteri(target, GL_TEXTURE_MAG_FILTER, GLint(filter));
  if (target == GL_TEXTURE_2D) {
    // With base and maximum both at the attached level, that level is the only one sampled and the
    // texture is complete whatever its other levels hold. Rectangle textures have no mipmap
    // levels, so they skip this.
    _vorn_TexParameteri(target, GL_TEXTURE_BASE_LEVEL, GLint(src.Level));
    _vorn_TexParameteri(target, GL_TEXTURE_MAX_LEVEL, GLint(src.Level));
  }
  _vorn_TexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  _vorn_TexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  _vorn_TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  set_enable(ctx, target, true);

  // Rectangle textures are addressed in texels, so the pixel corners serve unchanged; 2D textures
  // need them divided by the level's size. With srcX0 = 16 and a width of 64, s0 becomes 0.25.
  GLfloat s0 = GLfloat(srcX0), t0 = GLfloat(srcY0), s1 = GLfloat(srcX1), t1 = GLfloat(srcY1);
  if (target == GL_TEXTURE_2D) {
    const GLfloat w = GLfloat(image->Width), h = GLfloat(image->Height);
    s0 /= w, s1 /= w, t0 /= h, t1 /= h;
  }
  // The source corners are not sorted. With srcX0 = 10 and srcX1 = 4, s falls from left to right
  // across the quad and the image comes out mirrored.
  const GLfloat verts[4][4] = {{GLfloat(dstX0), GLfloat(dstY0), s0, t0},
                               {GLfloat(dstX1), GLfloat(dstY0), s1, t0},
                               {GLfloat(dstX1), GLfloat(dstY1), s1, t1},
                               {GLfloat(dstX0), GLfloat(dstY1), s0, t1}};
  _vorn_BufferSubDataARB(GL_ARRAY_BUFFER_ARB, 0, sizeof verts, verts);
  _vorn_meta_draw_rect();

  // Undoes the changes made above; this must stay on the path of every draw, or the application's
  // texture would keep the blit's sampling settings.
  _vorn_TexParameteri(target, GL_TEXTURE_MIN_FILTER, GLint(min_filter));
  _vorn_TexParameteri(target, GL_TEXTURE_MAG_FILTER, GLint(mag_filter));
  if (target == GL_TEXTURE_2D) {
    _vorn_TexParameteri(target, GL_TEXTURE_BASE_LEVEL, base);
    _vorn_TexParameteri(target, GL_TEXTURE_MAX_LEVEL, max);
  }
  _vorn_TexParameteri(target, GL_TEXTURE_WRAP_S, GLint(wrap_s));
  _vorn_TexParameteri(target, GL_TEXTURE_WRAP_T, GLint(wrap_t));
  set_enable(ctx, target, false);
  return true;
}

}  // namespace

// ---- framebuffer blit ----

void _vorn_meta_blit_framebuffer(gl_context *ctx, GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0,
                                 GLint dstY0, GLint dstX1, GLint dstY1, GLbitfield mask, GLenum filter) {
  // Tries the cheapest route for each buffer and clears its bit from mask once drawn. Colour is
  // sampled straight from an attached texture if possible, otherwise copied to the temporary
  // texture; depth goes through client memory. Bits still set at the end, stencil among them, are
  // left to the software rasterizer.
  if (!_vorn_meta_ready(ctx))
    return;
  meta_state_record *meta = meta_of(ctx);
  meta_temp_texture *tex = _vorn_meta_temp_texture(ctx);
  // In 64 bits: the corners may lie anywhere in the 32-bit range.
  const int64_t w64 = srcX1 > srcX0 ? int64_t(srcX1) - srcX0 : int64_t(srcX0) - srcX1;
  const int64_t h64 = srcY1 > srcY0 ? int64_t(srcY1) - srcY0 : int64_t(srcY0) - srcY1;
  // The temporary texture cannot hold a larger source, so the whole blit, with its mask untouched,
  // goes to software before any state is saved.
  if (w64 > tex->MaxSize || h64 > tex->MaxSize) {
    _swrast_blit_framebuffer(ctx, srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, mask, filter);
    return;
  }
  const GLsizei srcW = GLsizei(w64), srcH = GLsizei(h64);
  // The lower corner, since reads start there whatever the direction. For srcX0 = 10 and srcX1 = 4
  // this gives srcX = 4 and srcW = 6, and the swap below exchanges the destination's x corners.
  const GLint srcX = srcX0 < srcX1 ? srcX0 : srcX1, srcY = srcY0 < srcY1 ? srcY0 : srcY1;
  // A source walked backwards draws the quad mirrored.
  GLint qx0 = dstX0, qx1 = dstX1, qy0 = dstY0, qy1 = dstY1;
  if (srcX1 < srcX0)
    qx0 = dstX1, qx1 = dstX0;
  if (srcY1 < srcY0)
    qy0 = dstY1, qy1 = dstY0;

  // Scissor is left out of the saved groups so that the application's scissor still clips the
  // quads, as GL requires of a blit.
  _vorn_meta_save_state(ctx, META_ALL & ~META_SCISSOR);
  // 64 bytes are four vertices of four floats, two for position and two for texture coordinates,
  // 16 bytes apart.
  bind_vertex_objects(&meta->Blit.draw, 64, 2, 2, 16);

  // Sampled in place, the source corners as given pair with the destination
  // corners as given: that already mirrors.
  if ((mask & GL_COLOR_BUFFER_BIT) &&
      blit_from_texture(ctx, srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, filter))
    mask &= ~GL_COLOR_BUFFER_BIT;

  if (mask & (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT)) {
    // The sizing has to come before Sright and Ttop are read, because they give the part of the
    // texture that the source rectangle covers.
    const bool newTex = _vorn_meta_temp_texture_size(tex, srcW, srcH, GL_RGBA);
    const GLfloat s = tex->Sright, t = tex->Ttop;
    const GLfloat verts[4][4] = {{GLfloat(qx0), GLfloat(qy0), 0.0f, 0.0f},
                                 {GLfloat(qx1), GLfloat(qy0), s, 0.0f},
                                 {GLfloat(qx1), GLfloat(qy1), s, t},
                                 {GLfloat(qx0), GLfloat(qy1), 0.0f, t}};
    // The colour and depth quads share these vertices; the depth pass sizes the texture for the
    // same srcW and srcH.
    _vorn_BufferSubDataARB(GL_ARRAY_BUFFER_ARB, 0, sizeof verts, verts);
    set_enable(ctx, tex->Target, true);

    // Colour is drawn before depth because the depth pass turns on its fragment program and masks
    // colour writes, and nothing switches those back until the restore.
    if (mask & GL_COLOR_BUFFER_BIT) {
      _vorn_meta_load_copy_texture(tex, newTex, srcX, srcY, srcW, srcH, filter);
      _vorn_meta_draw_rect();
      mask &= ~GL_COLOR_BUFFER_BIT;
    }
    if (mask & GL_DEPTH_BUFFER_BIT) {
      // The extra byte keeps an empty rectangle from asking for zero bytes, where malloc may
      // return null and look like a failure. On a real failure the depth bit stays set and the
      // software blit takes over.
      auto *depth = static_cast<GLuint *>(std::malloc(size_t(srcW) * size_t(srcH) * sizeof(GLuint) + 1));
      if (depth) {
        // Built on the first depth blit and kept in meta for later ones.
        if (!meta->Blit.DepthFP)
          meta->Blit.DepthFP = _vorn_meta_build_program(kDepthCopyProgram, 200, tex->Target);
        const bool newDepth = _vorn_meta_temp_texture_size(tex, srcW, srcH, GL_DEPTH_COMPONENT);
        // Depth makes the trip as 32-bit unsigned integers, read from the framebuffer and then
        // uploaded to the temporary texture as a depth image.
        _vorn_ReadPixels(srcX, srcY, srcW, srcH, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, depth);
        _vorn_meta_load_draw_texture(ctx, tex, newDepth, GL_DEPTH_COMPONENT, srcW, srcH, GL_DEPTH_COMPONENT,
                                     GL_UNSIGNED_INT, depth);
        _vorn_BindProgramARB(GL_FRAGMENT_PROGRAM_ARB, meta->Blit.DepthFP);
        set_enable(ctx, GL_FRAGMENT_PROGRAM_ARB, true);
        // Only depth may change here; without the mask the quad would also write over the colour
        // drawn just before.
        _vorn_ColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        // GL writes depth only while the depth test is enabled, so the test is turned on and
        // GL_ALWAYS lets each fragment through.
        set_enable(ctx, GL_DEPTH_TEST, true);
        _vorn_DepthFunc(GL_ALWAYS);
        _vorn_DepthMask(GL_TRUE);
        _vorn_meta_draw_rect();
        std::free(depth);
        mask &= ~GL_DEPTH_BUFFER_BIT;
      }
    }
    set_enable(ctx, tex->Target, false);
  }
  _vorn_meta_restore_state(ctx);

  // Runs after the restore, so the software blit sees the application's state. It gets the
  // original corners and only the bits not yet drawn.
  if (mask)
    _swrast_blit_framebuffer(ctx, srcX0, srcY0, srcX1, srcY1, dstX0, dstY0, dstX1, dstY1, mask, filter);
}

// ---- mipmap generation ----

bool _vorn_meta_mipmap_needs_fallback(gl_context *ctx, GLenum target, gl_texture_record *tex) {
  // More than a query: it creates the mipmap framebuffer if there is none, attaches the base level
  // to it and asks whether that combination can be rendered to. _vorn_meta_generate_mipmap relies
  // on this call having made Mipmap.FBO. A null ctx->Meta is caught here, before anything reads
  // through it.
  if (!ctx->Extensions.EXT_framebuffer_object || target == GL_TEXTURE_3D || !ctx->DrawBuffer || !ctx->Meta)
    return true;
  const gl_tex_image_record *base = _vorn_tex_image_for_target_level(ctx, tex, target, tex->LevelBase);
  // Block-compressed images are not drawn to with quads, and without a base image there is nothing
  // to reduce.
  if (!base || _vorn_format_is_block_compressed(base->TexelFormat))
    return true;
  meta_state_record *meta = meta_of(ctx);
  if (!meta->Mipmap.FBO)
    _vorn_GenFramebuffersEXT(1, &meta->Mipmap.FBO);
  // Remembered because the trial attachment binds another framebuffer; the application's is bound
  // again before the status is returned.
  const GLuint previous = ctx->DrawBuffer->Name;
  _vorn_BindFramebufferEXT(GL_FRAMEBUFFER_EXT, meta->Mipmap.FBO);
  if (target == GL_TEXTURE_1D)
    _vorn_FramebufferTexture1DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, target, tex->Name, tex->LevelBase);
  else
    _vorn_FramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, target, tex->Name, tex->LevelBase);
  const GLenum status = _vorn_CheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT);
  _vorn_BindFramebufferEXT(GL_FRAMEBUFFER_EXT, previous);
  return status != GL_FRAMEBUFFER_COMPLETE_EXT;
}

namespace {

// Texture coordinates (s, t, r) of a corner (s, t) of a cube face.
void cube_face_coords(GLenum face, GLfloat s, GLfloat t, GLfloat out[3]) {
  // Maps 0..1 to -1..1 and pulls the corners slightly inside the face, so that lookups do not land
  // on an edge shared with a neighbour. On the positive X face, corner (0, 0) gives sc = tc =
  // -0.9999 and the direction (1, 0.9999, 0.9999).
  const GLfloat sc = (2.0f * s - 1.0f) * 0.9999f, tc = (2.0f * t - 1.0f) * 0.9999f;
  const GLfloat table[6][3] = {{1.0f, -tc, -sc}, {-1.0f, -tc, sc}, {sc, 1.0f, tc},
                               {sc, -1.0f, -tc}, {sc, -tc, 1.0f},  {-sc, -tc, -1.0f}};
  // The six face enums are consecutive, starting from positive X, so the difference indexes the
  // table. A target that is not a cube face would read outside it.
  std::memcpy(out, table[face - GL_TEXTURE_CUBE_MAP_POSITIVE_X], 3 * sizeof(GLfloat));
}

bool is_cube_face(GLenum target) {
  return target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
}

}  // namespace

void _vorn_meta_generate_mipmap(gl_context *ctx, GLenum target, gl_texture_record *tex) {
  meta_state_record *meta = meta_of(ctx);
  // Captured before anything is changed. The loop below rewrites the texture's own level range, so
  // its bounds must come from these copies and not from tex.
  const GLint base_level = tex->LevelBase, max_level = tex->LevelMax;
  const GLenum min_filter = tex->MinifyFilter, mag_filter = tex->MagnifyFilter;
  const uint8_t auto_mipmap = tex->AutoMipmap;
  const GLenum wrap_s = tex->WrapModeS, wrap_t = tex->WrapModeT, wrap_r = tex->WrapModeR;
  const GLuint unit = ctx->Texture.CurrentUnit;
  if (_vorn_meta_mipmap_needs_fallback(ctx, target, tex)) {
    _vorn_generate_mipmap(ctx, target, tex);
    return;
  }
  const GLuint fbo_save = ctx->DrawBuffer->Name;
  // Parameters, binding and enable apply to the cube map as a whole, while images and attachments
  // are named by face; hence the two targets.
  const GLenum obj_target = is_cube_face(target) ? GL_TEXTURE_CUBE_MAP : target;

  _vorn_meta_save_state(ctx, META_ALL);
  // The parameter calls and the quad use whatever is bound to the current unit, so a texture that
  // came in on a unit other than 0 is bound again here.
  if (unit != 0)
    _vorn_BindTexture(obj_target, tex->Name);

  // 80 bytes are four vertices of five floats: two for position and three for texture coordinates,
  // since cube maps are looked up by direction.
  bind_vertex_objects(&meta->Mipmap.draw, 80, 2, 3, 20);
  _vorn_BindFramebufferEXT(GL_FRAMEBUFFER_EXT, meta->Mipmap.FBO);

  // Linear filtering makes the half-size quad average neighbouring source texels, which is the
  // reduction itself.
  _vorn_TexParameteri(obj_target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  _vorn_TexParameteri(obj_target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  // Automatic generation has to be off, or defining a base level image inside the loop could start
  // another generation.
  _vorn_TexParameteri(obj_target, GL_GENERATE_MIPMAP, GL_FALSE);
  _vorn_TexParameteri(obj_target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  _vorn_TexParameteri(obj_target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  _vorn_TexParameteri(obj_target, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  set_enable(ctx, obj_target, true);

  // The same unit square gives the positions and, except for cube faces, the texture coordinates.
  const GLfloat corners[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
  GLfloat verts[4][5];
  for (int i = 0; i < 4; i++) {
    verts[i][0] = corners[i][0];
    verts[i][1] = corners[i][1];
    if (is_cube_face(target)) {
      cube_face_coords(target, corners[i][0], corners[i][1], &verts[i][2]);
    } else {
      verts[i][2] = corners[i][0];
      verts[i][3] = corners[i][1];
      verts[i][4] = 0.0f;
    }
  }
  _vorn_BufferSubDataARB(GL_ARRAY_BUFFER_ARB, 0, sizeof verts, verts);
  _vorn_MatrixMode(GL_PROJECTION);
  _vorn_LoadIdentity();
  // The unit square fills the viewport at any size, so one set of vertices serves all levels and
  // only the viewport changes.
  _vorn_Ortho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);

  // The loop is left only by its condition or a break, so the matching retake below is reached in
  // all cases.
  release_textures(ctx);
  for (GLint dst_level = base_level + 1; dst_level <= max_level; dst_level++) {
    const GLint src_level = dst_level - 1;
    // Each pass reads the level the previous one drew, so a missing source level ends the chain.
    const gl_tex_image_record *src = _vorn_tex_image_for_target_level(ctx, tex, target, src_level);
    if (!src)
      break;
    const GLint sw = src->Width, sh = src->Height, sd = src->Depth;
    // Sizes are halved, rounded down and never go below 1. A 5x3 base gives 2x1 and then 1x1; from
    // 1x1 the result equals the source and the loop stops, even if max_level is higher.
    const GLint dw = sw / 2 > 1 ? sw / 2 : 1, dh = sh / 2 > 1 ? sh / 2 : 1, dd = sd / 2 > 1 ? sd / 2 : 1;
    if (dw == sw && dh == sh && dd == sd)
      break;
    // Widens the range to take in the new level while its image is defined; the range is narrowed
    // to the source again before the draw.
    _vorn_TexParameteri(obj_target, GL_TEXTURE_MAX_LEVEL, dst_level);
    const GLint internal_format = src->InternalFormat;
    if (target == GL_TEXTURE_1D)
      _vorn_TexImage1D(target, dst_level, internal_format, dw, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    else
      _vorn_TexImage2D(target, dst_level, internal_format, dw, dh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    if (obj_target == GL_TEXTURE_CUBE_MAP) {
      // Sampling the source level needs a complete cube at that level.
      for (GLenum face = GL_TEXTURE_CUBE_MAP_POSITIVE_X; face <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z; face++) {
        // Faces that already have the source width are kept. Others get storage without contents,
        // which is enough because the quad samples only the face in target.
        const gl_tex_image_record *f = _vorn_tex_image_for_target_level(ctx, tex, face, src_level);
        if (!f || f->Width != sw)
          _vorn_TexImage2D(face, src_level, internal_format, sw, sh, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      }
    }
    // Confines sampling to the source level, so the level attached as the drawing target is not
    // read in the same draw.
    _vorn_TexParameteri(obj_target, GL_TEXTURE_BASE_LEVEL, src_level);
    _vorn_TexParameteri(obj_target, GL_TEXTURE_MAX_LEVEL, src_level);
    if (target == GL_TEXTURE_1D)
      _vorn_FramebufferTexture1DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, target, tex->Name, dst_level);
    else
      _vorn_FramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, target, tex->Name, dst_level);
    _vorn_DrawBuffer(GL_COLOR_ATTACHMENT0_EXT);
    // A level that cannot be drawn to ends the generation there.
    if (_vorn_CheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) != GL_FRAMEBUFFER_COMPLETE_EXT)
      break;
    // The viewport takes the new level's size, so the quad covers exactly that image.
    _vorn_store_viewport(ctx, 0, 0, dw, dh);
    _vorn_meta_draw_rect();
  }
  retake_textures(ctx);
  // The texture group restores the application's enables, it does not
  // clear the one this operation turned on.
  set_enable(ctx, obj_target, false);

  // Back on the application's framebuffer first: the stencil reference it
  // restores is clamped to that framebuffer's stencil bits.
  _vorn_BindFramebufferEXT(GL_FRAMEBUFFER_EXT, fbo_save);
  _vorn_meta_restore_state(ctx);
  // These come after the restore and act on the texture then bound to obj_target on the current
  // unit, so they depend on the restore having brought the application's binding back.
  _vorn_TexParameteri(obj_target, GL_TEXTURE_MIN_FILTER, GLint(min_filter));
  _vorn_TexParameteri(obj_target, GL_TEXTURE_MAG_FILTER, GLint(mag_filter));
  _vorn_TexParameteri(obj_target, GL_TEXTURE_BASE_LEVEL, base_level);
  _vorn_TexParameteri(obj_target, GL_TEXTURE_MAX_LEVEL, max_level);
  _vorn_TexParameteri(obj_target, GL_GENERATE_MIPMAP, auto_mipmap);
  _vorn_TexParameteri(obj_target, GL_TEXTURE_WRAP_S, GLint(wrap_s));
  _vorn_TexParameteri(obj_target, GL_TEXTURE_WRAP_T, GLint(wrap_t));
  _vorn_TexParameteri(obj_target, GL_TEXTURE_WRAP_R, GLint(wrap_r));
}

// ---- texture copies ----

namespace {

// Chooses a client type that keeps the framebuffer's precision: bytes for up to 8 bits of red,
// floats beyond that. An unexpected format yields 0, and the callers check the pixel size before
// they allocate.
GLenum temp_image_type(gl_context *ctx, GLenum format) {
  switch (format) {
  case GL_ALPHA:
  case GL_RGB:
  case GL_RGBA:
  case GL_LUMINANCE:
  case GL_LUMINANCE_ALPHA:
  case GL_INTENSITY: return ctx->DrawBuffer->Visual.redBits <= 8 ? GL_UNSIGNED_BYTE : GL_FLOAT;
  case GL_DEPTH_COMPONENT: return GL_UNSIGNED_INT;
  case GL_DEPTH_STENCIL_EXT: return GL_UNSIGNED_INT_24_8_EXT;
  default: _vorn_report_internal_problem(ctx, "Unexpected format in get_temp_image_type()"); return 0;
  }
}

// The format the framebuffer is read in for an image of the base format:
// colour as RGBA, which the store then converts as GL's copies do
// (luminance and intensity take red, not the sum a luminance read gives).
GLenum copy_read_format(GLenum base_format) {
  return base_format == GL_DEPTH_COMPONENT || base_format == GL_DEPTH_STENCIL_EXT ? base_format : GLenum(GL_RGBA);
}

// width x height pixels of bpp bytes, or null after GL_OUT_OF_MEMORY. Zeroed:
// the read leaves pixels outside the read framebuffer as they are.
void *alloc_copy_buffer(gl_context *ctx, GLsizei width, GLsizei height, GLint bpp, const char *what, GLuint dims) {
  // Negative sizes count as zero, and at least one byte is requested, so null can only mean that
  // memory ran out. A 4x2 rectangle at 4 bytes per pixel takes 32 bytes.
  const size_t bytes = size_t(width > 0 ? width : 0) * size_t(height > 0 ? height : 0) * size_t(bpp);
  void *buf = std::calloc(bytes ? bytes : 1, 1);
  if (!buf)
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, what, dims);
  return buf;
}

// Reads the rectangle with the default pack state and no transfer operations.
void read_rect(gl_context *ctx, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
               void *buf) {
  // Makes ctx->Pack describe tightly defined default rows for buf, and keeps the application's
  // scale, bias and maps out of the read.
  _vorn_meta_save_state(ctx, META_PIXEL_STORE | META_PIXEL_TRANSFER);
  // The driver hook is called directly, so pending state, including what the save has just
  // changed, must be validated here first.
  if (ctx->NewState)
    _vorn_validate_derived_state(ctx);
  ctx->Driver.ReadPixels(ctx, x, y, width, height, format, type, &ctx->Pack, buf);
  _vorn_meta_restore_state(ctx);
}

}  // namespace

void _vorn_meta_copy_tex_sub_image(gl_context *ctx, GLuint dims, GLenum target, GLint level, GLint xoffset,
                                   GLint yoffset, GLint zoffset, GLint x, GLint y, GLsizei width, GLsizei height) {
  // Reads the rectangle in a format derived from the existing image, then stores it through the
  // driver's TexSubImage hook for dims. The early returns all come before the mutex is released,
  // so the lock stays balanced.
  if (!_vorn_meta_ready(ctx))
    return;
  gl_texture_record *tex = _vorn_current_unit_tex_object(ctx, target);
  gl_tex_image_record *image = _vorn_tex_image_for_target_level(ctx, tex, target, level);
  if (!image)
    return;
  const GLenum base_format = _vorn_format_base_gl_format(image->TexelFormat);
  const GLenum type = temp_image_type(ctx, base_format);
  const GLenum format = copy_read_format(base_format);
  const GLint bpp = _vorn_pixel_size_in_bytes(format, type);
  if (bpp < 1) {
    _vorn_report_internal_problem(ctx, "Bad bpp in meta copy_tex_sub_image()");
    return;
  }
  void *buf = alloc_copy_buffer(ctx, width, height, bpp, "glCopyTexSubImage%uD", dims);
  if (!buf)
    return;
  release_textures(ctx);
  // The whole rectangle is in buf before the texture is written, so a source that overlaps the
  // destination image is still read intact.
  read_rect(ctx, x, y, width, height, format, type, buf);
  if (ctx->NewState)
    _vorn_validate_derived_state(ctx);
  // Only pixel store is saved this time. The read skipped the transfer operations, so they remain
  // in force for the store and are applied once.
  _vorn_meta_save_state(ctx, META_PIXEL_STORE);
  if (dims == 1)
    ctx->Driver.TexSubImage1D(ctx, target, level, xoffset, width, format, type, buf, &ctx->Unpack, tex, image);
  else if (dims == 3)
    ctx->Driver.TexSubImage3D(ctx, target, level, xoffset, yoffset, zoffset, width, height, 1, format, type, buf,
                              &ctx->Unpack, tex, image);
  else
    ctx->Driver.TexSubImage2D(ctx, target, level, xoffset, yoffset, width, height, format, type, buf, &ctx->Unpack, tex,
                              image);
  _vorn_meta_restore_state(ctx);
  retake_textures(ctx);
  std::free(buf);
}

void _vorn_meta_copy_tex_image(gl_context *ctx, GLuint dims, GLenum target, GLint level, GLenum internalFormat, GLint x,
                               GLint y, GLsizei width, GLsizei height, GLint border) {
  if (!_vorn_meta_ready(ctx))
    return;
  gl_texture_record *tex = _vorn_current_unit_tex_object(ctx, target);
  gl_tex_image_record *image = _vorn_get_or_create_tex_image(ctx, tex, target, level);
  if (!image) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "glCopyTexImage%uD", dims);
    return;
  }
  // Taken from the requested internal format, not from the image, because this call redefines the
  // image and its old format no longer counts.
  const GLenum base_format = GLenum(_vorn_texture_base_format(ctx, GLint(internalFormat)));
  const GLenum type = temp_image_type(ctx, base_format);
  const GLenum format = copy_read_format(base_format);
  const GLint bpp = _vorn_pixel_size_in_bytes(format, type);
  if (bpp < 1) {
    _vorn_report_internal_problem(ctx, "Bad bpp in meta copy_tex_image()");
    return;
  }
  void *buf = alloc_copy_buffer(ctx, width, height, bpp, "glCopyTexImage%uD", dims);
  if (!buf)
    return;
  release_textures(ctx);
  read_rect(ctx, x, y, width, height, format, type, buf);
  // The old storage goes only after the read, since the read framebuffer may have this very image
  // attached, and before the hook below defines the new one.
  if (image->Data && ctx->Driver.FreeTexImageData)
    ctx->Driver.FreeTexImageData(ctx, image);
  _vorn_meta_save_state(ctx, META_PIXEL_STORE);
  if (ctx->NewState)
    _vorn_validate_derived_state(ctx);
  if (dims == 1)
    ctx->Driver.TexImage1D(ctx, target, level, GLint(internalFormat), width, border, format, type, buf, &ctx->Unpack,
                           tex, image);
  else
    ctx->Driver.TexImage2D(ctx, target, level, GLint(internalFormat), width, height, border, format, type, buf,
                           &ctx->Unpack, tex, image);
  _vorn_meta_restore_state(ctx);
  retake_textures(ctx);
  std::free(buf);
}

void _vorn_meta_copy_tex_image_1d(gl_context *ctx, GLenum target, GLint level, GLenum internal_format, GLint x, GLint y,
                                  GLsizei width, GLint border) {
  // A 1D image is copied as a rectangle one pixel high.
  _vorn_meta_copy_tex_image(ctx, 1, target, level, internal_format, x, y, width, 1, border);
}

void _vorn_meta_copy_tex_image_2d(gl_context *ctx, GLenum target, GLint level, GLenum internal_format, GLint x, GLint y,
                                  GLsizei width, GLsizei height, GLint border) {
  _vorn_meta_copy_tex_image(ctx, 2, target, level, internal_format, x, y, width, height, border);
}

void _vorn_meta_copy_tex_sub_image_1d(gl_context *ctx, GLenum target, GLint level, GLint xoffset, GLint x, GLint y,
                                      GLsizei width) {
  _vorn_meta_copy_tex_sub_image(ctx, 1, target, level, xoffset, 0, 0, x, y, width, 1);
}

void _vorn_meta_copy_tex_sub_image_2d(gl_context *ctx, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                      GLint x, GLint y, GLsizei width, GLsizei height) {
  _vorn_meta_copy_tex_sub_image(ctx, 2, target, level, xoffset, yoffset, 0, x, y, width, height);
}

void _vorn_meta_copy_tex_sub_image_3d(gl_context *ctx, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                      GLint zoffset, GLint x, GLint y, GLsizei width, GLsizei height) {
  // One call fills a single slice: zoffset picks it, and the store is given a depth of 1.
  _vorn_meta_copy_tex_sub_image(ctx, 3, target, level, xoffset, yoffset, zoffset, x, y, width, height);
}

// ---- colour tables ----

namespace {

// Room for one row of width RGBA float pixels, or null after GL_OUT_OF_MEMORY.
GLfloat *alloc_color_row(gl_context *ctx, GLsizei width, const char *what) {
  // The extra float keeps the request above zero bytes for an empty row, so null means only that
  // memory ran out.
  auto *buf = static_cast<GLfloat *>(std::calloc(size_t(width > 0 ? width : 0) * 4 + 1, sizeof(GLfloat)));
  if (!buf) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "%s", what);
    return nullptr;
  }
  return buf;
}

}  // namespace

void _vorn_meta_copy_color_table(gl_context *ctx, GLenum target, GLenum internal_format, GLint x, GLint y,
                                 GLsizei width) {
  // The readiness test comes first, so the argument check is skipped when the meta state cannot be
  // used.
  if (!_vorn_meta_ready(ctx) || !_vorn_check_copy_color_table(ctx, target, internal_format, width))
    return;
  GLfloat *buf = alloc_color_row(ctx, width, "glCopyColorTable");
  if (!buf)
    return;
  // One save covers both steps: the read packs and the table call unpacks with default pixel
  // store, and the transfer operations stay out of the float pixels in between.
  _vorn_meta_save_state(ctx, META_PIXEL_STORE | META_PIXEL_TRANSFER);
  ctx->Driver.ReadPixels(ctx, x, y, width, 1, GL_RGBA, GL_FLOAT, &ctx->Pack, buf);
  _vorn_ColorTable(target, internal_format, width, GL_RGBA, GL_FLOAT, buf);
  _vorn_meta_restore_state(ctx);
  std::free(buf);
}

void _vorn_meta_copy_color_sub_table(gl_context *ctx, GLenum target, GLsizei start, GLint x, GLint y, GLsizei width) {
  if (!_vorn_meta_ready(ctx) || !_vorn_check_copy_color_sub_table(ctx, target, start, width))
    return;
  GLfloat *buf = alloc_color_row(ctx, width, "glCopyColorSubTable");
  if (!buf)
    return;
  // Same scheme as the full table copy, but the row replaces only the width entries from start
  // onward.
  _vorn_meta_save_state(ctx, META_PIXEL_STORE | META_PIXEL_TRANSFER);
  ctx->Driver.ReadPixels(ctx, x, y, width, 1, GL_RGBA, GL_FLOAT, &ctx->Pack, buf);
  _vorn_ColorSubTable(target, start, width, GL_RGBA, GL_FLOAT, buf);
  _vorn_meta_restore_state(ctx);
  std::free(buf);
}
