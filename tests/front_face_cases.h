// Which of a triangle counter-clockwise and one clockwise in window
// coordinates culling keeps, as GL defines it, for window-system and user
// framebuffers: one table for the backend's SF units and for the pixels of
// the hardware and software paths.
#ifndef VORN_TESTS_FRONT_FACE_CASES_H
#define VORN_TESTS_FRONT_FACE_CASES_H

#include "vorn_gl/vorn_gl.h"

struct front_face_case {
  const char *name;
  bool fbo;
  GLenum front, cull;
  bool ccw_kept, cw_kept;
};

inline constexpr front_face_case kFrontFaceCases[] = {
    {"window, CCW front, cull back", false, GL_CCW, GL_BACK, true, false},
    {"window, CW front, cull back", false, GL_CW, GL_BACK, false, true},
    {"window, CCW front, cull front", false, GL_CCW, GL_FRONT, false, true},
    {"fbo, CCW front, cull back", true, GL_CCW, GL_BACK, true, false},
    {"fbo, CW front, cull back", true, GL_CW, GL_BACK, false, true},
    {"fbo, CW front, cull front", true, GL_CW, GL_FRONT, true, false},
};

#endif
