// gl_visual_config: the framebuffer configuration shared by screens,
// contexts and framebuffers, 42 32-bit words copied by value.
#ifndef VORN_MAIN_VISUAL_H
#define VORN_MAIN_VISUAL_H

#include <cstdint>

struct gl_visual_config {
  uint8_t rgbMode;    // word 0, byte 0: always 1
  uint8_t floatMode;  // word 0, byte 1
  uint8_t pad0[2];
  uint32_t doubleBufferMode;  // 1
  uint32_t stereoMode;        // 2
  uint8_t haveAccumBuffer;    // word 3, byte 0
  uint8_t haveDepthBuffer;    // byte 1
  uint8_t haveStencilBuffer;  // byte 2
  uint8_t pad3;
  int32_t redBits, greenBits, blueBits, alphaBits;                      // 4-7
  uint32_t redMask, greenMask, blueMask, alphaMask;                     // 8-11
  int32_t rgbBits;                                                      // 12: red + green + blue
  int32_t indexBits;                                                    // 13
  int32_t accumRedBits, accumGreenBits, accumBlueBits, accumAlphaBits;  // 14-17
  int32_t depthBits;                                                    // 18
  int32_t stencilBits;                                                  // 19
  int32_t numAuxBuffers;                                                // 20
  int32_t level;                                                        // 21
  int32_t visualRating;                                                 // 22: 0x8001 slow, 0x800D non-conformant
  int32_t transparentPixel;                                             // 23
  int32_t transparentRed, transparentGreen, transparentBlue, transparentAlpha;             // 24-27
  int32_t transparentIndex;                                                                // 28
  int32_t sampleBuffers;                                                                   // 29
  int32_t samples;                                                                         // 30
  int32_t maxPbufferWidth, maxPbufferHeight, maxPbufferPixels;                             // 31-33
  int32_t optimalPbufferWidth, optimalPbufferHeight;                                       // 34-35
  int32_t swapMethod;                                                                      // 36
  int32_t bindToTextureRgb, bindToTextureRgba, bindToMipmapTexture, bindToTextureTargets;  // 37-40
  int32_t yInverted;                                                                       // 41
};

static_assert(sizeof(gl_visual_config) == 42 * 4, "gl_visual_config is 42 words");

// Sets the colour, depth, stencil, accumulation and sample words from the
// parameters and leaves the others as the caller put them. False when the
// depth bits exceed 32 or the stencil bits exceed 8.
bool _vorn_initialize_visual(gl_visual_config *vis, bool double_buffer, bool stereo, int red_bits, int green_bits,
                             int blue_bits, int alpha_bits, int depth_bits, int stencil_bits, int accum_red_bits,
                             int accum_green_bits, int accum_blue_bits, int accum_alpha_bits, int samples);

// A zero-filled visual set up by _vorn_initialize_visual, or null.
gl_visual_config *_vorn_new_visual_config(bool double_buffer, bool stereo, int red_bits, int green_bits, int blue_bits,
                                          int alpha_bits, int depth_bits, int stencil_bits, int accum_red_bits,
                                          int accum_green_bits, int accum_blue_bits, int accum_alpha_bits, int samples);
void _vorn_free_visual_config(gl_visual_config *vis);

#endif
