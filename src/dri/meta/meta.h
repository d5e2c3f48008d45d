// Meta operations: clears, pixel rectangles, blits, mipmap generation and
// texture copies done by drawing through the GL entry points, with the
// state that would interfere saved around the draw and restored exactly.
#ifndef VORN_DRI_META_META_H
#define VORN_DRI_META_META_H

#include <cstdint>

#include "main/mtypes.h"
#include "main/state_modules.h"
#include "vorn_gl/vorn_gl.h"

// Save groups (flag bits of the save word).
constexpr GLbitfield META_ALPHA_TEST = 0x1;
constexpr GLbitfield META_BLEND = 0x2;
constexpr GLbitfield META_COLOR_MASK = 0x4;
constexpr GLbitfield META_DEPTH_TEST = 0x8;
constexpr GLbitfield META_FOG = 0x10;
constexpr GLbitfield META_PIXEL_STORE = 0x20;
constexpr GLbitfield META_PIXEL_TRANSFER = 0x40;
constexpr GLbitfield META_RASTERIZATION = 0x80;
constexpr GLbitfield META_SCISSOR = 0x100;
constexpr GLbitfield META_SHADER = 0x200;
constexpr GLbitfield META_STENCIL_TEST = 0x400;
constexpr GLbitfield META_TRANSFORM = 0x800;
constexpr GLbitfield META_TEXTURE = 0x1000;
constexpr GLbitfield META_VERTEX = 0x2000;
constexpr GLbitfield META_VIEWPORT = 0x4000;
constexpr GLbitfield META_ALL = ~0u;

struct meta_temp_texture {
  GLuint TexObj;
  GLenum Target;  // GL_TEXTURE_RECTANGLE or GL_TEXTURE_2D
  GLsizei MinSize;
  GLsizei MaxSize;
  bool NPOT;
  GLsizei Width, Height;
  GLenum IntFormat;
  GLfloat Sright, Ttop;  // texture coordinates of the last request's far corner
};

// Attachment slots of a texture's unit bindings, as the texture group sees them.
constexpr unsigned META_MAX_TEXTURE_UNITS = MAX_COMBINED_TEXTURE_IMAGE_UNITS;

struct meta_save_record {
  GLbitfield SavedState;
  // alpha test
  uint8_t AlphaEnabled;
  GLenum AlphaFunc;
  GLfloat AlphaRef;
  // blend
  uint32_t BlendEnabled;
  uint8_t ColorLogicOpEnabled;
  // colour mask
  uint8_t ColorMask[MAX_DRAW_BUFFERS][4];
  // depth
  uint8_t DepthTest;
  GLenum DepthFunc;
  uint8_t DepthMask;
  // fog
  uint8_t Fog;
  // pixel store (buffer objects counted)
  gl_pixel_store_state Pack, Unpack;
  // pixel transfer
  GLfloat RedScale, RedBias, GreenScale, GreenBias, BlueScale, BlueBias, AlphaScale, AlphaBias;
  uint8_t MapColorFlag;
  // rasterization
  GLenum FrontPolygonMode, BackPolygonMode;
  uint8_t PolygonOffset, PolygonSmooth, PolygonStipple, PolygonCull;
  // scissor
  gl_scissor_state Scissor;
  // shader (programs and shader programs counted)
  uint8_t VertexProgramEnabled, FragmentProgramEnabled;
  gl_program *VertexProgram, *FragmentProgram;
  gl_shader_program *ShaderProgram[3];  // vertex, geometry, fragment
  gl_shader_program *ActiveShader;
  // stencil
  gl_stencil_state Stencil;
  // transform
  GLenum MatrixMode;
  GLfloat ModelviewMatrix[16], ProjectionMatrix[16], TextureMatrix[16];
  uint32_t ClipPlanesEnabled;
  // texture (textures counted)
  GLuint ActiveUnit, ClientActiveUnit;
  GLenum EnvMode;
  uint32_t TexEnabled[META_MAX_TEXTURE_UNITS];
  uint32_t TexGenEnabled[META_MAX_TEXTURE_UNITS];
  gl_texture_record *CurrentTexture[NUM_TEXTURE_TARGETS];
  // vertex (counted)
  gl_vertex_array_object *ArrayObj;
  gl_buffer_record *ArrayBufferObj;
  // viewport
  GLint ViewportX, ViewportY, ViewportW, ViewportH;
  GLfloat DepthNear, DepthFar;
  // always
  uint8_t Lighting;
};

// Names of the GL objects each operation creates on first use.
struct meta_draw_objects {
  GLuint ArrayObj;
  GLuint VBO;
};

struct meta_state_record {
  meta_save_record Save[2];
  GLuint SaveStackDepth;
  GLuint SaveOverflow;  // saves refused for depth, whose restores pop nothing
  meta_temp_texture TempTex;
  struct {
    meta_draw_objects draw;
    GLuint DepthFP;
  } Blit;
  meta_draw_objects Clear;
  meta_draw_objects CopyPix;
  struct {
    GLuint ArrayObj;
    GLuint StencilFP, DepthFP;
  } DrawPix;
  struct {
    meta_draw_objects draw;
    meta_temp_texture Tex;
  } Bitmap;
  struct {
    meta_draw_objects draw;
    GLuint FBO;
  } Mipmap;
};

// Helpers the operations share.
// Binds the operation's vertex array object and buffer, made on first use;
// true when they were just made.
bool _vorn_meta_use_vertex_objects(meta_draw_objects *objects);
// Arrays over the bound buffer: position, then texture coordinates and
// colour at their byte offsets (-1: absent).
struct meta_vertex_layout {
  GLint pos_size, tex_size, tex_offset, color_offset;
  GLsizei stride;
};
void _vorn_meta_set_vertex_arrays(const meta_vertex_layout &layout);
// glDrawArrays(GL_TRIANGLE_FAN, 0, 4) over the corners (x0, y0), (x1, y0), (x1, y1), (x0, y1).
void _vorn_meta_draw_rect();
// A fragment program from ARB text whose "%s" becomes the temporary
// texture's target ("RECT" or "2D"), formatted into buffer_size bytes; its name.
GLuint _vorn_meta_build_program(const char *text, size_t buffer_size, GLenum target);

// False, with an internal problem, for a context created without the meta
// record (only the Intel context makes one).
bool _vorn_meta_ready(gl_context *ctx);

void _vorn_meta_save_state(gl_context *ctx, GLbitfield state);
void _vorn_meta_restore_state(gl_context *ctx);

meta_temp_texture *_vorn_meta_temp_texture(gl_context *ctx);
bool _vorn_meta_temp_texture_size(meta_temp_texture *tex, GLsizei width, GLsizei height, GLenum intFormat);
void _vorn_meta_load_copy_texture(meta_temp_texture *tex, bool newTex, GLint srcX, GLint srcY, GLsizei width,
                                  GLsizei height, GLenum filter);
void _vorn_meta_load_draw_texture(gl_context *ctx, meta_temp_texture *tex, bool newTex, GLenum intFormat, GLsizei width,
                                  GLsizei height, GLenum format, GLenum type, const GLvoid *pixels);

void _vorn_meta_copy_pixels(gl_context *ctx, GLint srcX, GLint srcY, GLsizei width, GLsizei height, GLint dstX,
                            GLint dstY, GLenum type);
void _vorn_meta_draw_pixels(gl_context *ctx, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                            GLenum type, const gl_pixel_store_state *unpack, const GLvoid *pixels);
void _vorn_meta_bitmap(gl_context *ctx, GLint x, GLint y, GLsizei width, GLsizei height,
                       const gl_pixel_store_state *unpack, const GLubyte *bitmap);
void _vorn_meta_blit_framebuffer(gl_context *ctx, GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0,
                                 GLint dstY0, GLint dstX1, GLint dstY1, GLbitfield mask, GLenum filter);
void _vorn_meta_copy_tex_image(gl_context *ctx, GLuint dims, GLenum target, GLint level, GLenum internalFormat, GLint x,
                               GLint y, GLsizei width, GLsizei height, GLint border);
void _vorn_meta_copy_tex_sub_image(gl_context *ctx, GLuint dims, GLenum target, GLint level, GLint xoffset,
                                   GLint yoffset, GLint zoffset, GLint x, GLint y, GLsizei width, GLsizei height);

#endif
