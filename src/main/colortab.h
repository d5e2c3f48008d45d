// Colour tables of the imaging subset as far as texturing uses them: the
// texture colour table of each unit and its proxy, the shared texture
// palette and each texture object's palette. Convolution exists only as
// entry points that refuse.
#ifndef VORN_MAIN_COLORTAB_H
#define VORN_MAIN_COLORTAB_H

#include "main/mtypes.h"

void _vorn_init_color_table_record(gl_color_table_record *table);
// Frees a colour table's float and byte tables; the other fields stay.
void _vorn_release_color_table(gl_color_table_record *table);

// Components per entry of a table's base format (0 for any other format).
GLuint _vorn_color_table_components(GLenum base_format);
// Entry `index` (already inside the table) as RGBA, missing channels filled
// as a texture of the table's base format reads them; false for a base
// format no table can have.
bool _vorn_color_table_entry_rgba(const gl_color_table_record *table, GLuint index, GLfloat rgba[4]);

// The checks of glCopyColorTable and glCopyColorSubTable that need no
// pixel: made before a row is read, so a hostile width allocates nothing.
// Each reports its error and returns false.
bool _vorn_check_copy_color_table(gl_context *ctx, GLenum target, GLenum internal_format, GLsizei width);
bool _vorn_check_copy_color_sub_table(gl_context *ctx, GLenum target, GLsizei start, GLsizei width);

void _vorn_ColorTable(GLenum target, GLenum internal_format, GLsizei width, GLenum format, GLenum type,
                      const GLvoid *data);
void _vorn_ColorSubTable(GLenum target, GLsizei start, GLsizei count, GLenum format, GLenum type, const GLvoid *data);
void _vorn_CopyColorTable(GLenum target, GLenum internal_format, GLint x, GLint y, GLsizei width);
void _vorn_CopyColorSubTable(GLenum target, GLsizei start, GLint x, GLint y, GLsizei width);
void _vorn_ColorTableParameterfv(GLenum target, GLenum pname, const GLfloat *params);
void _vorn_ColorTableParameteriv(GLenum target, GLenum pname, const GLint *params);
void _vorn_GetColorTable(GLenum target, GLenum format, GLenum type, GLvoid *data);
void _vorn_GetColorTableParameterfv(GLenum target, GLenum pname, GLfloat *params);
void _vorn_GetColorTableParameteriv(GLenum target, GLenum pname, GLint *params);

#endif
