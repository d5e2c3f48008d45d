/* Compiled as C: the generated header must stay valid C. */
#include "vorn_gl/vorn_gl.h"

unsigned vorn_test_c_enum(int which);

unsigned vorn_test_c_enum(int which) {
  PFNGLBEGINPROC begin = 0;
  (void)begin;
  return which == 0 ? GL_TEXTURE_2D : GL_YCBCR_VORN;
}
