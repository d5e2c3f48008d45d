// State save and restore around drawing through the GL entry points, for
// drivers of the older kind: window coordinates, a pass-through vertex
// program, a caller's fragment program and a texture-coordinate array.
// This driver only initialises and tears down the record.
#ifndef VORN_DRI_INTEL_INTEL_LEGACY_META_H
#define VORN_DRI_INTEL_INTEL_LEGACY_META_H

#include <cstdint>

#include "vorn_gl/vorn_gl.h"

struct gl_buffer_record;
struct gl_program;
struct intel_context_record;

struct intel_legacy_meta_record {
  intel_context_record *intel;
  uint8_t internal_viewport_call;  // the viewport change is the routines' own
  GLint saved_viewport[4];
  GLenum saved_matrix_mode;
  gl_program *saved_fp, *saved_vp;  // counted
  uint8_t saved_fp_enable, saved_vp_enable;
  // Texture-coordinate array of unit 0 and the bindings around it.
  gl_buffer_record *saved_array_buffer;     // counted
  gl_buffer_record *saved_texcoord_buffer;  // counted
  GLint saved_texcoord_size;
  GLenum saved_texcoord_type;
  GLsizei saved_texcoord_stride;
  const GLvoid *saved_texcoord_ptr;
  uint8_t saved_texcoord_enable;
  GLuint saved_active_texture;
  gl_program *vp, *fp;                // created once, counted
  gl_buffer_record *texcoord_buffer;  // eight floats, counted
};

void intel_legacy_meta_init(intel_context_record *intel, intel_legacy_meta_record *meta);
void intel_legacy_meta_fini(intel_legacy_meta_record *meta);
void intel_legacy_meta_window_coords(intel_legacy_meta_record *meta, bool on);
void intel_legacy_meta_vertex_program(intel_legacy_meta_record *meta, bool on);
void intel_legacy_meta_fragment_program(intel_legacy_meta_record *meta, const char *text, bool on);
void intel_legacy_meta_texcoord_array(intel_legacy_meta_record *meta, bool on);

#endif
