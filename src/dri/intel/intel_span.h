// Span access for the software paths: buffers and textures mapped through
// the GTT while software rendering runs, with per-format span functions
// over the mapped regions. Window-system buffers are stored top row first.
#ifndef VORN_DRI_INTEL_INTEL_SPAN_H
#define VORN_DRI_INTEL_INTEL_SPAN_H

#include "main/formats.h"
#include "main/mtypes.h"

struct intel_context_record;

// Whether span functions exist for renderbuffers of the format.
bool intel_span_format_supported(gl_texel_format format);

// Maps an Intel renderbuffer's region and installs its span functions;
// anything else is left alone.
void intel_set_span_functions(intel_context_record *intel, gl_renderbuffer_record *rb);
void intel_renderbuffer_unmap_spans(intel_context_record *intel, gl_renderbuffer_record *rb);

// Every colour buffer, texture attachment, depth and stencil buffer of the
// framebuffer, mapped (map true) or unmapped.
void intel_map_framebuffer_spans(intel_context_record *intel, gl_framebuffer_record *fb, bool map);

// The software rasterizer's render start and finish: everything it reads
// or writes is mapped in between.
void intel_span_render_start(gl_context *ctx);
void intel_span_render_finish(gl_context *ctx);
// Makes the software rasterizer map and unmap the buffers around its drawing.
void intel_install_span_render_hooks(gl_context *ctx);

#endif
