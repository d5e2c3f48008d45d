// Least stand-ins for the parts of the Intel layer and the backend that the
// screen, regions and renderbuffers call but that are not built yet: the
// backend context, the texture-tiling option, spans and the
// texture-from-drawable operations. Each block is deleted by the
// work that builds the real one.
#ifndef VORN_DRI_INTEL_INTEL_STANDINS_H
#define VORN_DRI_INTEL_INTEL_STANDINS_H

#include <cstdint>

#include "dri/common/dri_util.h"
#include "dri/intel/intel_context.h"
#include "main/formats.h"
#include "main/mtypes.h"
#include "main/standin_records.h"
#include "main/teximage.h"

#include <intel_bufmgr.h>

struct intel_screen_record;

// ==== services of regions and renderbuffers (temporary) ====
// Least forms of what regions and Intel renderbuffers call in the Intel
// context, buffer objects and span access, until those are built; their
// work deletes this block.
// The context's "texture_tiling" option.
bool intel_context_texture_tiling(intel_context_record *intel);
bool intel_span_format_supported(gl_texel_format format);
// ==== end services of regions and renderbuffers ====

// ==== services of the backend's draw path ====
// The texture-tree validation of one unit, until the texture-tree work
// builds it.
void intel_validate_texture_tree(gl_context *ctx, unsigned unit);
// ==== end services of the backend's draw path ====

// ==== texture from drawable ====
void intelSetTexBufferDefaultFormat(dri_context_record *dri_ctx, int target, dri_drawable_record *drawable);
void intelSetTexBuffer2(dri_context_record *dri_ctx, int target, int format, dri_drawable_record *drawable);
// ==== end texture from drawable ====

#endif
