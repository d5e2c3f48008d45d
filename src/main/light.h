// Lighting and material state: lights, light model, materials, colour
// material, shade model and provoking vertex, with the derived lighting
// values and the pow() tables the software lighting code reads.
#ifndef VORN_MAIN_LIGHT_H
#define VORN_MAIN_LIGHT_H

#include <cstdint>

#include "vorn_gl/vorn_gl.h"

struct gl_context;
struct gl_light_record;

// Material attribute bits: 1 << index, front even, back odd.
constexpr uint32_t MAT_BITS_FRONT = 0x555;
constexpr uint32_t MAT_BITS_BACK = 0xAAA;
constexpr uint32_t MAT_BITS_ALL = 0xFFF;

// Whether back-facing primitives take the back colours: a vertex program
// or shader drawn with GL_VERTEX_PROGRAM_TWO_SIDE, or, without one, two-sided
// fixed-function lighting.
bool _vorn_two_sided_colors(const gl_context *ctx);

void _vorn_compute_modelview_normal_scale(gl_context *ctx);
void _vorn_update_light_eye_positions(gl_context *ctx);
void _vorn_select_shine_table(gl_context *ctx, GLuint side, GLfloat shininess);

// The attribute bits face and pname name, or 0 after GL_INVALID_ENUM with
// text when either is bad or a bit falls outside legal.
uint32_t _vorn_material_attribute_mask(gl_context *ctx, GLenum face, GLenum pname, uint32_t legal, const char *text);
void _vorn_update_light_material_products(gl_context *ctx, uint32_t mask);
void _vorn_copy_material_vectors(GLfloat dst[][4], const GLfloat src[][4], uint32_t mask);
// Stores one parameter already in eye space (glLight, glPopAttrib).
void _vorn_light(gl_context *ctx, GLint index, GLenum pname, const GLfloat *params);

void _vorn_allow_object_space_lighting(gl_context *ctx, bool allow);
void _vorn_invalidate_spot_table(gl_light_record *light);
void _vorn_release_shine_table_ref(gl_context *ctx, GLuint side);

void _vorn_Lightf(GLenum light, GLenum pname, GLfloat param);
void _vorn_Lightfv(GLenum light, GLenum pname, const GLfloat *params);
void _vorn_Lighti(GLenum light, GLenum pname, GLint param);
void _vorn_Lightiv(GLenum light, GLenum pname, const GLint *params);
void _vorn_GetLightfv(GLenum light, GLenum pname, GLfloat *params);
void _vorn_GetLightiv(GLenum light, GLenum pname, GLint *params);
void _vorn_LightModelf(GLenum pname, GLfloat param);
void _vorn_LightModelfv(GLenum pname, const GLfloat *params);
void _vorn_LightModeli(GLenum pname, GLint param);
void _vorn_LightModeliv(GLenum pname, const GLint *params);
void _vorn_GetMaterialfv(GLenum face, GLenum pname, GLfloat *params);
void _vorn_GetMaterialiv(GLenum face, GLenum pname, GLint *params);
void _vorn_ColorMaterial(GLenum face, GLenum mode);
void _vorn_ShadeModel(GLenum mode);
void _vorn_ProvokingVertexEXT(GLenum mode);

#endif
