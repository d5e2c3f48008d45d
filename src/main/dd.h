// gl_driver_hooks: the operations through which the GL core reaches the
// driver. A context keeps its own copy (gl_context::Driver); a null hook is
// "none" and callers test it before calling. The slot order is part of the
// driver interface: 167 pointer-sized slots, with the four vertex-state
// words in the place of slots 138 and 139.
#ifndef VORN_MAIN_DD_H
#define VORN_MAIN_DD_H

#include <cstddef>
#include <cstdint>

#include "vorn_gl/vorn_gl.h"

// Lays out the function-pointer table that separates GL semantics from the code that carries them
// out, along with the constants for its vertex-state words. _vorn_init_driver_hooks loads the
// defaults, a driver then overwrites entries, and the core calls through the context's copy. The
// record types are only declared here, since the hooks pass them by pointer; that lets a context
// embed the table by value without a circular include. Position matters as much as type, so the
// asserts at the end pin the size and one offset.
struct gl_context;
struct gl_display_list;
struct gl_framebuffer_record;
struct gl_renderbuffer_record;
struct gl_fb_attachment_slot;
struct gl_texture_record;
struct gl_tex_image_record;
struct gl_buffer_record;
struct gl_pixel_store_state;
struct gl_program;
struct gl_shader;
struct gl_shader_program;
struct gl_query_record;
struct gl_sync_record;
struct gl_vertex_array_object;
struct gl_xfb_record;

// Values of gl_driver_hooks::ExecPrimitiveMode / SavePrimitiveMode.
constexpr uint32_t PRIM_OUTSIDE_BEGIN_END = 10;
// GL's own primitive modes run from 0 (GL_POINTS) to 9 (GL_POLYGON), so 10 to 12 can share a word
// with a real mode without clashing.
constexpr uint32_t PRIM_INSIDE_UNKNOWN_PRIM = 11;
constexpr uint32_t PRIM_UNKNOWN = 12;

// Bits of gl_driver_hooks::ExecFlushFlags.
constexpr uint32_t FLUSH_STORED_VERTICES = 0x1;
// A separate bit from FLUSH_STORED_VERTICES, so one word can ask for both: 0x1 | 0x2 = 0x3.
constexpr uint32_t FLUSH_UPDATE_CURRENT = 0x2;

// Holds only pointers and integers, so clearing it with memset and copying it by assignment both
// work. Since each context has its own copy, changing the source table later does not reach
// contexts already created. The asserts notice a slot added or removed, but not two hooks swapped,
// because the size stays the same; keep the order by hand.
struct gl_driver_hooks {
  // 0-6: strings, window size, errors, flush and finish
  const GLubyte *(*GetString)(gl_context *ctx, GLenum name);
  // new_state is a bit mask, so a single call can report several changed state groups.
  void (*StateChangedNotify)(gl_context *ctx, GLbitfield new_state);
  // Takes no context, so an implementation has to find its window from fb alone. The size comes
  // back through the two pointers.
  void (*QueryWindowSize)(gl_framebuffer_record *fb, GLuint *width, GLuint *height);
  // Receives the new size by value; QueryWindowSize is the hook that finds it out.
  void (*ResizeBuffers)(gl_context *ctx, gl_framebuffer_record *fb, GLuint width, GLuint height);
  void (*Error)(gl_context *ctx, GLenum error);
  // In GL terms Finish returns only once earlier commands have completed, while Flush just gets
  // them started and does not wait.
  void (*Finish)(gl_context *ctx);
  void (*Flush)(gl_context *ctx);

  // 7-13: clears and pixel operations
  void (*Clear)(gl_context *ctx, GLbitfield buffers);
  // The meaning of value depends on op: GL_ADD adds it to the accumulation buffer, while GL_ACCUM,
  // GL_LOAD, GL_MULT and GL_RETURN use it as a factor.
  void (*Accum)(gl_context *ctx, GLenum op, GLfloat value);
  // The [4] is not checked by the compiler, since the parameter is really a pointer; callers must
  // supply all four components.
  void (*RasterPos)(gl_context *ctx, const GLfloat v[4]);
  // unpack describes row length, alignment and skips in the source memory. With a pixel unpack
  // buffer bound, GL treats pixels as a byte offset into that buffer, so a null value can be a
  // valid offset of 0.
  void (*DrawPixels)(gl_context *ctx, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                     const gl_pixel_store_state *unpack, const GLvoid *pixels);
  // The mirror image of DrawPixels: pack describes how rows are laid out in dest, which may
  // likewise be an offset when a pixel pack buffer is bound.
  void (*ReadPixels)(gl_context *ctx, GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                     const gl_pixel_store_state *pack, GLvoid *dest);
  void (*CopyPixels)(gl_context *ctx, GLint srcx, GLint srcy, GLsizei width, GLsizei height, GLint dstx, GLint dsty,
                     GLenum type);
  // The source holds one bit per pixel, and clear bits leave the framebuffer untouched. A row 10
  // pixels wide needs 2 bytes, but takes 4 with GL's default unpack alignment of 4.
  void (*Bitmap)(gl_context *ctx, GLint x, GLint y, GLsizei width, GLsizei height, const gl_pixel_store_state *unpack,
                 const GLubyte *bitmap);

  // 14-47: texture images and objects. ChooseTextureFormat answers a
  // gl_texel_format value.
  GLuint (*ChooseTextureFormat)(gl_context *ctx, GLint internal_format, GLenum format, GLenum type);
  // Both the texture and the level's image record are passed in, so the hook need not look them up
  // from target. GL allows null pixels here, meaning storage is defined without contents.
  void (*TexImage1D)(gl_context *ctx, GLenum target, GLint level, GLint internal_format, GLint width, GLint border,
                     GLenum format, GLenum type, const GLvoid *pixels, const gl_pixel_store_state *packing,
                     gl_texture_record *tex, gl_tex_image_record *image);
  void (*TexImage2D)(gl_context *ctx, GLenum target, GLint level, GLint internal_format, GLint width, GLint height,
                     GLint border, GLenum format, GLenum type, const GLvoid *pixels,
                     const gl_pixel_store_state *packing, gl_texture_record *tex, gl_tex_image_record *image);
  void (*TexImage3D)(gl_context *ctx, GLenum target, GLint level, GLint internal_format, GLint width, GLint height,
                     GLint depth, GLint border, GLenum format, GLenum type, const GLvoid *pixels,
                     const gl_pixel_store_state *packing, gl_texture_record *tex, gl_tex_image_record *image);
  // The SubImage hooks replace a region of an image that already exists, so they take offsets and
  // no internal_format or border.
  void (*TexSubImage1D)(gl_context *ctx, GLenum target, GLint level, GLint xoffset, GLsizei width, GLenum format,
                        GLenum type, const GLvoid *pixels, const gl_pixel_store_state *packing, gl_texture_record *tex,
                        gl_tex_image_record *image);
  void (*TexSubImage2D)(gl_context *ctx, GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                        GLsizei height, GLenum format, GLenum type, const GLvoid *pixels,
                        const gl_pixel_store_state *packing, gl_texture_record *tex, gl_tex_image_record *image);
  void (*TexSubImage3D)(gl_context *ctx, GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset,
                        GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type, const GLvoid *pixels,
                        const gl_pixel_store_state *packing, gl_texture_record *tex, gl_tex_image_record *image);
  // Unlike the upload hooks this has no packing argument, so the layout of the destination has to
  // come from the context's pack state.
  void (*GetTexImage)(gl_context *ctx, GLenum target, GLint level, GLenum format, GLenum type, GLvoid *pixels,
                      gl_texture_record *tex, gl_tex_image_record *image);
  // The Copy hooks read from the current read framebuffer at x, y. They receive neither texture
  // nor image record, so an implementation must resolve these from target and level.
  void (*CopyTexImage1D)(gl_context *ctx, GLenum target, GLint level, GLenum internal_format, GLint x, GLint y,
                         GLsizei width, GLint border);
  void (*CopyTexImage2D)(gl_context *ctx, GLenum target, GLint level, GLenum internal_format, GLint x, GLint y,
                         GLsizei width, GLsizei height, GLint border);
  void (*CopyTexSubImage1D)(gl_context *ctx, GLenum target, GLint level, GLint xoffset, GLint x, GLint y,
                            GLsizei width);
  void (*CopyTexSubImage2D)(gl_context *ctx, GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y,
                            GLsizei width, GLsizei height);
  void (*CopyTexSubImage3D)(gl_context *ctx, GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset,
                            GLint x, GLint y, GLsizei width, GLsizei height);
  void (*GenerateMipmap)(gl_context *ctx, GLenum target, gl_texture_record *tex);
  // Answers whether an image of this size and format could be created. Proxy targets have no
  // storage, which is why no texture or pixels are passed.
  GLboolean (*CheckProxyTexImage)(gl_context *ctx, GLenum target, GLint level, GLint internal_format, GLenum format,
                                  GLenum type, GLint width, GLint height, GLint depth, GLint border);
  // Block-compressed data cannot be sized from a format and type pair, so the byte count is
  // explicit. With 4x4 blocks of 8 bytes, a 10x10 image rounds up to 3x3 blocks, or 72 bytes.
  void (*CompressedTexImage1D)(gl_context *ctx, GLenum target, GLint level, GLint internal_format, GLsizei width,
                               GLint border, GLsizei image_size, const GLvoid *data, gl_texture_record *tex,
                               gl_tex_image_record *image);
  void (*CompressedTexImage2D)(gl_context *ctx, GLenum target, GLint level, GLint internal_format, GLsizei width,
                               GLsizei height, GLint border, GLsizei image_size, const GLvoid *data,
                               gl_texture_record *tex, gl_tex_image_record *image);
  void (*CompressedTexImage3D)(gl_context *ctx, GLenum target, GLint level, GLint internal_format, GLsizei width,
                               GLsizei height, GLsizei depth, GLint border, GLsizei image_size, const GLvoid *data,
                               gl_texture_record *tex, gl_tex_image_record *image);
  // Here format names the compressed format of data, and there is no type argument as TexSubImage
  // has.
  void (*CompressedTexSubImage1D)(gl_context *ctx, GLenum target, GLint level, GLint xoffset, GLsizei width,
                                  GLenum format, GLsizei image_size, const GLvoid *data, gl_texture_record *tex,
                                  gl_tex_image_record *image);
  void (*CompressedTexSubImage2D)(gl_context *ctx, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                  GLsizei width, GLsizei height, GLenum format, GLsizei image_size, const GLvoid *data,
                                  gl_texture_record *tex, gl_tex_image_record *image);
  void (*CompressedTexSubImage3D)(gl_context *ctx, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                  GLint zoffset, GLsizei width, GLsizei height, GLsizei depth, GLenum format,
                                  GLsizei image_size, const GLvoid *data, gl_texture_record *tex,
                                  gl_tex_image_record *image);
  // No buffer size is passed, so img must have room for the whole compressed level.
  void (*GetCompressedTexImage)(gl_context *ctx, GLenum target, GLint level, GLvoid *img, gl_texture_record *tex,
                                gl_tex_image_record *image);
  void (*BindTexture)(gl_context *ctx, GLenum target, gl_texture_record *tex);
  // Creation and deletion belong together: a driver that allocates its own larger record here must
  // also replace DeleteTexture with one that releases it the same way.
  gl_texture_record *(*NewTextureObject)(gl_context *ctx, GLuint name, GLenum target);
  void (*DeleteTexture)(gl_context *ctx, gl_texture_record *tex);
  gl_tex_image_record *(*NewTextureImage)(gl_context *ctx);
  void (*FreeTexImageData)(gl_context *ctx, gl_tex_image_record *image);
  void (*MapTextureImages)(gl_context *ctx, gl_texture_record *tex);
  void (*UnmapTextureImages)(gl_context *ctx, gl_texture_record *tex);
  // Works on raw bytes without a context, so a driver can plug in a copy routine suited to its
  // texture memory.
  void *(*CopyTextureBytes)(void *dest, const void *src, size_t count);
  GLboolean (*QueryTextureResident)(gl_context *ctx, gl_texture_record *tex);
  void (*ReloadTexturePalette)(gl_context *ctx, gl_texture_record *tex);
  void (*CopyColorTable)(gl_context *ctx, GLenum target, GLenum internal_format, GLint x, GLint y, GLsizei width);
  void (*CopyColorSubTable)(gl_context *ctx, GLenum target, GLsizei start, GLint x, GLint y, GLsizei width);

  // 48-54: programs and shaders
  void (*BindProgram)(gl_context *ctx, GLenum target, gl_program *prog);
  // Paired with DeleteProgram in the same way as the texture object hooks, so replace both if the
  // allocation differs.
  gl_program *(*NewProgram)(gl_context *ctx, GLenum target, GLuint id);
  void (*DeleteProgram)(gl_context *ctx, gl_program *prog);
  // The GLboolean result is the driver's way to turn down a program string; the state
  // notifications further down have no such way.
  GLboolean (*ProgramStringNotify)(gl_context *ctx, GLenum target, gl_program *prog);
  GLboolean (*QueryProgramNativeLimits)(gl_context *ctx, GLenum target, gl_program *prog);
  GLboolean (*CompileShader)(gl_context *ctx, gl_shader *shader);
  GLboolean (*LinkProgram)(gl_context *ctx, gl_shader_program *prog);

  // 55-96: one notification per state change
  void (*AlphaFunc)(gl_context *ctx, GLenum func, GLfloat ref);
  // The hooks in this group return void, so a driver can act on a change but cannot refuse it
  // through them.
  void (*BlendColor)(gl_context *ctx, const GLfloat color[4]);
  void (*BlendEquationSeparate)(gl_context *ctx, GLenum mode_rgb, GLenum mode_a);
  // The separate form also covers glBlendFunc: factors S and D are expressed as S, D, S, D.
  void (*BlendFuncSeparate)(gl_context *ctx, GLenum sfactor_rgb, GLenum dfactor_rgb, GLenum sfactor_a,
                            GLenum dfactor_a);
  void (*ClearColor)(gl_context *ctx, const GLfloat color[4]);
  void (*ClearDepth)(gl_context *ctx, GLclampd depth);
  void (*ClearStencil)(gl_context *ctx, GLint s);
  void (*ClipPlane)(gl_context *ctx, GLenum plane, const GLfloat *equation);
  void (*ColorMask)(gl_context *ctx, GLboolean r, GLboolean g, GLboolean b, GLboolean a);
  // Affects only draw buffer buf, where ColorMask applies one mask to every draw buffer.
  void (*ColorMaskIndexed)(gl_context *ctx, GLuint buf, GLboolean r, GLboolean g, GLboolean b, GLboolean a);
  void (*ColorMaterial)(gl_context *ctx, GLenum face, GLenum mode);
  void (*CullFace)(gl_context *ctx, GLenum mode);
  void (*FrontFace)(gl_context *ctx, GLenum mode);
  void (*DepthFunc)(gl_context *ctx, GLenum func);
  void (*DepthMask)(gl_context *ctx, GLboolean flag);
  void (*DepthRange)(gl_context *ctx, GLclampd near_val, GLclampd far_val);
  void (*DrawBuffer)(gl_context *ctx, GLenum buffer);
  void (*DrawBuffers)(gl_context *ctx, GLsizei n, const GLenum *buffers);
  // Serves both glEnable and glDisable, with state telling them apart.
  void (*Enable)(gl_context *ctx, GLenum cap, GLboolean state);
  void (*Fogfv)(gl_context *ctx, GLenum pname, const GLfloat *params);
  void (*Hint)(gl_context *ctx, GLenum target, GLenum mode);
  // The number of floats behind params depends on pname: 4 for GL_POSITION, 3 for
  // GL_SPOT_DIRECTION, 1 for GL_SPOT_CUTOFF. Reading a fixed 4 could run past the caller's data.
  void (*Lightfv)(gl_context *ctx, GLenum light, GLenum pname, const GLfloat *params);
  void (*LightModelfv)(gl_context *ctx, GLenum pname, const GLfloat *params);
  // Each of the 16 pattern bits is repeated factor times, so a factor of 3 gives a pattern that
  // repeats every 48 fragments.
  void (*LineStipple)(gl_context *ctx, GLint factor, GLushort pattern);
  void (*LineWidth)(gl_context *ctx, GLfloat width);
  void (*LogicOp)(gl_context *ctx, GLenum opcode);
  void (*PointParameterfv)(gl_context *ctx, GLenum pname, const GLfloat *params);
  void (*PointSize)(gl_context *ctx, GLfloat size);
  void (*PolygonMode)(gl_context *ctx, GLenum face, GLenum mode);
  void (*PolygonOffset)(gl_context *ctx, GLfloat factor, GLfloat units);
  // The mask is 32x32 bits, which is 128 bytes.
  void (*PolygonStipple)(gl_context *ctx, const GLubyte *mask);
  void (*ReadBuffer)(gl_context *ctx, GLenum buffer);
  void (*RenderMode)(gl_context *ctx, GLenum mode);
  void (*Scissor)(gl_context *ctx, GLint x, GLint y, GLsizei width, GLsizei height);
  void (*ShadeModel)(gl_context *ctx, GLenum mode);
  // Setting both faces at once needs no extra hook, because face can be GL_FRONT_AND_BACK.
  void (*StencilFuncSeparate)(gl_context *ctx, GLenum face, GLenum func, GLint ref, GLuint mask);
  void (*StencilMaskSeparate)(gl_context *ctx, GLenum face, GLuint mask);
  void (*StencilOpSeparate)(gl_context *ctx, GLenum face, GLenum fail, GLenum zfail, GLenum zpass);
  void (*TexGen)(gl_context *ctx, GLenum coord, GLenum pname, const GLfloat *params);
  void (*TexEnv)(gl_context *ctx, GLenum target, GLenum pname, const GLfloat *param);
  // Enum parameters have to travel as floats too. GL_REPEAT, for instance, is 10497.0f, and
  // integers up to 2^24 survive the conversion exactly, so casting back is lossless.
  void (*TexParameter)(gl_context *ctx, GLenum target, gl_texture_record *tex, GLenum pname, const GLfloat *params);
  void (*Viewport)(gl_context *ctx, GLint x, GLint y, GLsizei width, GLsizei height);

  // 97-113: buffer objects
  void (*BindBuffer)(gl_context *ctx, GLenum target, gl_buffer_record *obj);
  gl_buffer_record *(*NewBufferObject)(gl_context *ctx, GLuint name, GLenum target);
  void (*DeleteBuffer)(gl_context *ctx, gl_buffer_record *obj);
  // The result lets the caller learn that storage could not be provided. In GL, null data means
  // the new contents are undefined.
  GLboolean (*BufferData)(gl_context *ctx, GLenum target, GLsizeiptr size, const GLvoid *data, GLenum usage,
                          gl_buffer_record *obj);
  void (*BufferSubData)(gl_context *ctx, GLenum target, GLintptr offset, GLsizeiptr size, const GLvoid *data,
                        gl_buffer_record *obj);
  void (*GetBufferSubData)(gl_context *ctx, GLenum target, GLintptr offset, GLsizeiptr size, GLvoid *data,
                           gl_buffer_record *obj);
  // access is an enum such as GL_READ_ONLY, whereas MapBufferRange takes a bit mask such as
  // GL_MAP_READ_BIT; the values are not interchangeable.
  void *(*MapBuffer)(gl_context *ctx, GLenum target, GLenum access, gl_buffer_record *obj);
  void (*CopyBufferSubData)(gl_context *ctx, gl_buffer_record *src, gl_buffer_record *dst, GLintptr read_offset,
                            GLintptr write_offset, GLsizeiptr size);
  void *(*MapBufferRange)(gl_context *ctx, GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access,
                          gl_buffer_record *obj);
  // GL counts the offset of a flush from the start of the mapped range, not of the buffer: with a
  // mapping at byte 256, offset 16 means buffer byte 272.
  void (*FlushMappedBufferRange)(gl_context *ctx, GLenum target, GLintptr offset, GLsizeiptr length,
                                 gl_buffer_record *obj);
  // In GL a false result means the contents were lost while mapped and must be uploaded again.
  GLboolean (*UnmapBuffer)(gl_context *ctx, GLenum target, gl_buffer_record *obj);
  // The purge hooks let the driver reclaim an object's storage under memory pressure. The matching
  // unpurge hooks return an enum, through which the caller can learn whether the contents
  // survived.
  GLenum (*PurgeBufferObject)(gl_context *ctx, gl_buffer_record *obj, GLenum option);
  GLenum (*PurgeRenderbuffer)(gl_context *ctx, gl_renderbuffer_record *rb, GLenum option);
  GLenum (*PurgeTextureObject)(gl_context *ctx, gl_texture_record *tex, GLenum option);
  GLenum (*UnpurgeBufferObject)(gl_context *ctx, gl_buffer_record *obj, GLenum option);
  GLenum (*UnpurgeRenderbuffer)(gl_context *ctx, gl_renderbuffer_record *rb, GLenum option);
  GLenum (*UnpurgeTextureObject)(gl_context *ctx, gl_texture_record *tex, GLenum option);

  // 114-121: framebuffer objects
  gl_framebuffer_record *(*NewFramebuffer)(gl_context *ctx, GLuint name);
  gl_renderbuffer_record *(*NewRenderbuffer)(gl_context *ctx, GLuint name);
  // Draw and read framebuffers are passed separately because GL can bind different ones to the two
  // targets.
  void (*BindFramebuffer)(gl_context *ctx, GLenum target, gl_framebuffer_record *draw_fb,
                          gl_framebuffer_record *read_fb);
  void (*FramebufferRenderbuffer)(gl_context *ctx, gl_framebuffer_record *fb, GLenum attachment,
                                  gl_renderbuffer_record *rb);
  void (*BeginRenderToTexture)(gl_context *ctx, gl_framebuffer_record *fb, gl_fb_attachment_slot *att);
  // Gets the attachment but not the framebuffer, so whatever is needed to end the rendering must
  // be reachable from att or the context.
  void (*EndRenderToTexture)(gl_context *ctx, gl_fb_attachment_slot *att);
  // Returns nothing, so a driver that cannot render to this combination has to record that verdict
  // in fb.
  void (*CheckFramebufferSupport)(gl_context *ctx, gl_framebuffer_record *fb);
  // The arguments are corners, not sizes, and may run backwards: source x 0 to 100 with
  // destination x 100 to 0 mirrors the image. GL accepts only GL_NEAREST as filter when mask
  // includes depth or stencil.
  void (*BlitFramebuffer)(gl_context *ctx, GLint src_x0, GLint src_y0, GLint src_x1, GLint src_y1, GLint dst_x0,
                          GLint dst_y0, GLint dst_x1, GLint dst_y1, GLbitfield mask, GLenum filter);

  // 122-127: queries
  gl_query_record *(*NewQueryObject)(gl_context *ctx, GLuint id);
  void (*DeleteQuery)(gl_context *ctx, gl_query_record *q);
  void (*BeginQuery)(gl_context *ctx, gl_query_record *q);
  void (*EndQuery)(gl_context *ctx, gl_query_record *q);
  // Checks for a result without waiting, whereas WaitQuery blocks until there is one. Both return
  // void, so the outcome is left in q.
  void (*PollQueryResult)(gl_context *ctx, gl_query_record *q);
  void (*WaitQuery)(gl_context *ctx, gl_query_record *q);

  // 128-130: vertex array objects
  gl_vertex_array_object *(*NewArrayObject)(gl_context *ctx, GLuint name);
  void (*DeleteArrayObject)(gl_context *ctx, gl_vertex_array_object *obj);
  // Has no default action, so calls need the null test even though creating and deleting array
  // objects always start out with a default.
  void (*BindArrayObject)(gl_context *ctx, gl_vertex_array_object *obj);

  // 131-135: GLSL objects
  gl_shader *(*NewShader)(gl_context *ctx, GLuint name, GLenum type);
  void (*DeleteShader)(gl_context *ctx, gl_shader *shader);
  gl_shader_program *(*NewProgramObject)(gl_context *ctx, GLuint name);
  void (*DeleteProgramObject)(gl_context *ctx, gl_shader_program *prog);
  void (*UseProgram)(gl_context *ctx, gl_shader_program *prog);

  // 136-137: not used by this system
  void *Unused136;
  // Both placeholders hold their positions. Dropping them would move PrepareVertices from slot 140
  // to slot 138 and fail the offset assert.
  void *Unused137;

  // Vertex state: whether immediate-mode or display-list vertices are
  // pending (see PRIM_* and FLUSH_*).
  uint32_t ExecPrimitiveMode;
  // Tracks begin/end state for display-list compilation separately from immediate execution, since
  // a list can be recorded without its primitives being drawn.
  uint32_t SavePrimitiveMode;
  uint32_t ExecFlushFlags;
  // The four 32-bit words take 16 bytes, exactly two 8-byte slots. Widening one or adding a fifth
  // would shift the hooks after them.
  uint32_t SaveFlushFlags;

  // 140-148: vertex flushing and display lists
  void (*PrepareVertices)(gl_context *ctx, GLuint flags);
  // Queued vertices must go out before state changes, or they would be drawn with the new state.
  // flags takes FLUSH_* bits, so a caller can ask for the current attributes to be updated without
  // naming stored vertices.
  void (*FlushPendingVertices)(gl_context *ctx, GLuint flags);
  void (*FlushPendingSaveVertices)(gl_context *ctx);
  GLboolean (*SaveBeginNotify)(gl_context *ctx, GLenum mode);
  void (*LightingSpaceChanged)(gl_context *ctx);
  void (*NewList)(gl_context *ctx, GLuint list, GLenum mode);
  // Receives no list name, so anything it needs from NewList must have been remembered in the
  // meantime.
  void (*EndList)(gl_context *ctx);
  // Lists can call other lists, so this can be entered again before LeaveCallList runs.
  // LeaveCallList has no list argument, so an implementation tracking nesting needs a depth count
  // rather than a flag.
  void (*EnterCallList)(gl_context *ctx, gl_display_list *list);
  void (*LeaveCallList)(gl_context *ctx);

  // 149-156: sync objects and conditional rendering
  gl_sync_record *(*NewSyncObject)(gl_context *ctx, GLenum type);
  void (*FenceSync)(gl_context *ctx, gl_sync_record *sync, GLenum condition, GLbitfield flags);
  void (*DeleteSyncObject)(gl_context *ctx, gl_sync_record *sync);
  void (*PollSync)(gl_context *ctx, gl_sync_record *sync);
  // Makes the calling thread wait, with the timeout in nanoseconds. The hook returns void, so
  // whether the fence signalled has to be read from sync afterwards.
  void (*ClientWaitSync)(gl_context *ctx, gl_sync_record *sync, GLbitfield flags, GLuint64 timeout);
  // Makes the GL command stream wait rather than the calling thread, so it can return before the
  // fence signals.
  void (*WaitSync)(gl_context *ctx, gl_sync_record *sync, GLbitfield flags, GLuint64 timeout);
  // While this is in force, GL may discard draws if the query q counted no samples; mode says
  // whether to wait for that result.
  void (*BeginConditionalRender)(gl_context *ctx, gl_query_record *q, GLenum mode);
  void (*EndConditionalRender)(gl_context *ctx, gl_query_record *q);

  // 157: not used by this system
  void *Unused157;

  // 158-159: images
  void (*EGLImageTargetTexture2D)(gl_context *ctx, GLenum target, gl_texture_record *tex, gl_tex_image_record *image,
                                  void *egl_image);
  void (*EGLImageTargetRenderbufferStorage)(gl_context *ctx, gl_renderbuffer_record *rb, void *egl_image);

  // 160-166: transform feedback
  gl_xfb_record *(*NewTransformFeedback)(gl_context *ctx, GLuint name);
  void (*DeleteTransformFeedback)(gl_context *ctx, gl_xfb_record *obj);
  // mode is the captured primitive type: GL_POINTS, GL_LINES or GL_TRIANGLES.
  void (*BeginTransformFeedback)(gl_context *ctx, GLenum mode, gl_xfb_record *obj);
  void (*EndTransformFeedback)(gl_context *ctx, gl_xfb_record *obj);
  // Pausing keeps the capture open, so ResumeTransformFeedback continues after the vertices
  // already written instead of starting over.
  void (*PauseTransformFeedback)(gl_context *ctx, gl_xfb_record *obj);
  void (*ResumeTransformFeedback)(gl_context *ctx, gl_xfb_record *obj);
  // No vertex count is passed: it comes from what was captured into obj, which saves the
  // application from reading it back.
  void (*DrawTransformFeedback)(gl_context *ctx, GLenum mode, gl_xfb_record *obj);
};

// With 8-byte pointers the size must be 167 * 8 = 1336 bytes. On other pointer sizes the first
// condition is true and the check passes without testing the layout.
static_assert(sizeof(void *) != 8 || sizeof(gl_driver_hooks) == 167 * sizeof(void *), "gl_driver_hooks is 167 slots");
// Slot 140 starts at byte 1120, directly after the four words at bytes 1104 to 1119. This catches
// a shift in the first part that a change further down would hide from the size check.
static_assert(sizeof(void *) != 8 || offsetof(gl_driver_hooks, PrepareVertices) == 140 * sizeof(void *),
              "the vertex-state words fill slots 138 and 139");

// The defaults for every hook are in driver_defaults/driver_defaults.h.

#endif
