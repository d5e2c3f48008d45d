// Conditional rendering on the result of an occlusion query.
#ifndef VORN_MAIN_CONDRENDER_H
#define VORN_MAIN_CONDRENDER_H

#include "main/mtypes.h"

void _vorn_BeginConditionalRenderNV(GLuint id, GLenum mode);
void _vorn_EndConditionalRenderNV();
// _vorn_check_conditional_render is declared in main/state_modules.h.

#endif
