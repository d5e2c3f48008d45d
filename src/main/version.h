// The GL version a context reports, from its extension flags and limits.
#ifndef VORN_MAIN_VERSION_H
#define VORN_MAIN_VERSION_H

#include "main/mtypes.h"

// Sets VersionMajor/VersionMinor and the GL_VERSION text; nothing when the
// version is already set.
void _vorn_derive_gl_version(gl_context *ctx);

#endif
