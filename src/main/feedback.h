// Render modes: the feedback buffer, the selection buffer with its name
// stack, and the writers the rendering paths call in those modes.
#ifndef VORN_MAIN_FEEDBACK_H
#define VORN_MAIN_FEEDBACK_H

#include "vorn_gl/vorn_gl.h"

struct gl_context;

// Appends one vertex in the layout of the feedback type.
void _vorn_write_feedback_vertex(gl_context *ctx, const GLfloat win[4], const GLfloat color[4],
                                 const GLfloat texcoord[4]);
// Marks a hit pending and widens its depth range to z.
void _vorn_select_update_hit_depth(gl_context *ctx, GLfloat z);

void _vorn_FeedbackBuffer(GLsizei size, GLenum type, GLfloat *buffer);
void _vorn_SelectBuffer(GLsizei size, GLuint *buffer);
GLint _vorn_RenderMode(GLenum mode);
void _vorn_PassThrough(GLfloat token);
void _vorn_InitNames();
void _vorn_LoadName(GLuint name);
void _vorn_PushName(GLuint name);
void _vorn_PopName();

#endif
