// Pixel rectangles by their pixels on both paths, against GL's
// rasterization of them: glDrawPixels at a raster position between pixel
// centres, zoomed by whole and fractional factors (negative ones too),
// through the pixel transfer's scales and biases and the fragment
// operations; glBitmap in the raster colour, the raster position moving on
// between bitmaps; glCopyPixels zoomed; depth drawn as pixels under the
// depth test.
#include <cmath>
#include <string>
#include <vector>

#include "e2e/pixel_probe.h"

namespace e2e::probe {
namespace {

constexpr Rgba kBlack{0, 0, 0, 0};
constexpr int kImageW = 8, kImageH = 6;

Rgba image_colour(int i, int j) { return {u8(20 + 30 * i), u8(25 + 40 * j), u8(230 - 25 * i), u8(255 - 20 * j)}; }

std::vector<uint8_t> image_bytes() {
  std::vector<uint8_t> out;
  for (int j = 0; j < kImageH; j++)
    for (int i = 0; i < kImageW; i++)
      for (float c : image_colour(i, j))
        out.push_back(uint8_t(std::lround(c * 255)));
  return out;
}

// The image pixel whose zoomed rectangle, from the raster position
// (rx, ry), holds the centre of window pixel (x, y); false for none (the
// cases keep every rectangle's edges off the centres).
bool zoomed_pixel(float rx, float ry, float zx, float zy, int w, int h, int x, int y, int *i, int *j) {
  auto index = [](float start, float zoom, float centre) { return int(std::floor((centre - start) / zoom)); };
  const float cx = float(x) + 0.5f, cy = float(y) + 0.5f;
  *i = index(rx, zx, cx);
  *j = index(ry, zy, cy);
  return *i >= 0 && *i < w && *j >= 0 && *j < h;
}

struct DrawCase {
  const char *name;
  float rx, ry, zx = 1, zy = 1;
  float red_scale = 1, green_bias = 0;
  bool alpha_test = false;  // GL_GREATER 0.85: the upper rows fail
};

Probe draw_pixels_probe(const DrawCase &k) {
  Probe p;
  p.name = std::string("DrawPixels") + k.name;
  p.draw = [k] {
    glRasterPos2f(k.rx, k.ry);
    glPixelZoom(k.zx, k.zy);
    glPixelTransferf(GL_RED_SCALE, k.red_scale);
    glPixelTransferf(GL_GREEN_BIAS, k.green_bias);
    if (k.alpha_test) {
      glAlphaFunc(GL_GREATER, 0.85f);
      glEnable(GL_ALPHA_TEST);
    }
    const std::vector<uint8_t> bytes = image_bytes();
    glDrawPixels(kImageW, kImageH, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    // The read back goes through the pixel transfer too.
    glPixelTransferf(GL_RED_SCALE, 1);
    glPixelTransferf(GL_GREEN_BIAS, 0);
  };
  p.want = [k](int x, int y) -> std::optional<Rgba> {
    int i = 0, j = 0;
    if (!zoomed_pixel(k.rx, k.ry, k.zx, k.zy, kImageW, kImageH, x, y, &i, &j))
      return kBlack;
    Rgba c = image_colour(i, j);
    c[0] = clamp01(c[0] * k.red_scale);
    c[1] = clamp01(c[1] + k.green_bias);
    if (k.alpha_test && !(c[3] > 0.85f))
      return kBlack;
    return c;
  };
  return p;
}

// Unzoomed, a raster position between pixel centres; zoomed, one on a
// pixel corner and factors whose multiples never end in a half, so no
// zoomed edge meets a centre.
const DrawCase kDrawCases[] = {
    {"Unzoomed", 3.25f, 4.75f},
    {"ZoomedTwice", 3, 4, 2, 3},
    {"ZoomedFractionally", 3, 3, 2.4f, 1.6f},
    {"ZoomedDown", 5, 7, 0.8f, 0.6f},
    {"ZoomedNegatively", 29, 26, -2, -3},
    {"ZoomedNegativelyFractionally", 29, 27, -1.6f, -2.4f},
    {"ScaledAndBiased", 3.25f, 4.75f, 1, 1, 1.5f, 0.25f},
    {"AlphaTested", 3, 4, 3, 4, 1, 0, true},
};

// ---- Bitmaps: an 11 x 5 pattern drawn twice in the raster colour, the
// raster position moving 13 pixels right between them. The bitmap's
// lower left corner is the raster position less its origin, rounded
// down where GL rounds: floor(x - xorig), floor(y - yorig).

constexpr int kBitmapW = 11, kBitmapH = 5;
bool bitmap_bit(int i, int j) { return (i * 3 + j * 5) % 4 != 1; }
constexpr Rgba kRasterColour{u8(200), u8(90), u8(40), 1};

Probe bitmap_probe() {
  Probe p;
  p.name = "BitmapsMoveTheRasterPosition";
  const float rx = 4.7f, ry = 9.2f, xorig = 1.5f, yorig = 2.25f;
  p.draw = [=] {
    std::vector<GLubyte> bits(size_t((kBitmapW + 7) / 8) * kBitmapH);
    for (int j = 0; j < kBitmapH; j++)
      for (int i = 0; i < kBitmapW; i++)
        if (bitmap_bit(i, j))
          bits[size_t(j * ((kBitmapW + 7) / 8) + i / 8)] |= GLubyte(0x80 >> (i % 8));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glColor4fv(kRasterColour.data());
    glRasterPos2f(rx, ry);
    glColor4f(0, 1, 0, 1);  // after the raster position: not its colour
    glBitmap(kBitmapW, kBitmapH, xorig, yorig, 13, 0, bits.data());
    glBitmap(kBitmapW, kBitmapH, xorig, yorig, 13, 0, bits.data());
  };
  p.want = [=](int x, int y) -> std::optional<Rgba> {
    for (int n = 0; n < 2; n++) {
      const int x0 = int(std::floor(rx + 13.0f * float(n) - xorig)), y0 = int(std::floor(ry - yorig));
      const int i = x - x0, j = y - y0;
      if (i >= 0 && i < kBitmapW && j >= 0 && j < kBitmapH)
        return bitmap_bit(i, j) ? kRasterColour : kBlack;
    }
    return kBlack;
  };
  return p;
}

// ---- Copies: the image drawn unzoomed at (2, 3), then its pixels copied
// to another raster position, zoomed as the drawn cases are.

struct CopyCase {
  const char *name;
  float rx, ry, zx, zy;
};

Probe copy_pixels_probe(const CopyCase &k) {
  Probe p;
  p.name = std::string("CopyPixels") + k.name;
  p.draw = [k] {
    glRasterPos2i(2, 3);
    const std::vector<uint8_t> bytes = image_bytes();
    glDrawPixels(kImageW, kImageH, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    glRasterPos2f(k.rx, k.ry);
    glPixelZoom(k.zx, k.zy);
    glCopyPixels(2, 3, kImageW, kImageH, GL_COLOR);
  };
  p.want = [k](int x, int y) -> std::optional<Rgba> {
    int i = 0, j = 0;
    if (zoomed_pixel(k.rx, k.ry, k.zx, k.zy, kImageW, kImageH, x, y, &i, &j))
      return image_colour(i, j);
    if (x >= 2 && x < 2 + kImageW && y >= 3 && y < 3 + kImageH)
      return image_colour(x - 2, y - 3);
    return kBlack;
  };
  return p;
}

const CopyCase kCopyCases[] = {
    {"Unzoomed", 14.25f, 15.75f, 1, 1},
    {"Zoomed", 13, 11, 1.6f, 2.4f},
    {"ZoomedNegatively", 30, 31, -1.6f, -2.4f},
};

// ---- Depth as pixels: a gradient of depths drawn at the raster position
// over a flat quad at window depth 0.5 under GL_LESS, with the colour of
// the raster position; where the pixels' depth is less they replace the
// depth, which is read back.

Probe draw_depth_probe() {
  Probe p;
  p.name = "DrawPixelsDepthTested";
  p.readback = Readback::depth;
  p.tolerance = 1.0f / 4096;
  p.draw = [] {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    window_quad(0);
    glDepthFunc(GL_LESS);
    std::vector<float> depths(size_t(kImageW) * kImageH);
    for (int j = 0; j < kImageH; j++)
      for (int i = 0; i < kImageW; i++)
        depths[size_t(j * kImageW + i)] = 0.1f + 0.1f * float(i) + 0.02f * float(j);
    glRasterPos2i(5, 7);
    glDrawPixels(kImageW, kImageH, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
  };
  p.want = [](int x, int y) -> std::optional<Rgba> {
    const int i = x - 5, j = y - 7;
    float d = 0.5f;
    if (i >= 0 && i < kImageW && j >= 0 && j < kImageH)
      d = std::min(d, 0.1f + 0.1f * float(i) + 0.02f * float(j));
    return Rgba{d, 0, 0, 0};
  };
  return p;
}

std::vector<Probe> pixel_path_probes() {
  std::vector<Probe> out;
  for (const DrawCase &k : kDrawCases)
    out.push_back(draw_pixels_probe(k));
  out.push_back(bitmap_probe());
  for (const CopyCase &k : kCopyCases)
    out.push_back(copy_pixels_probe(k));
  out.push_back(draw_depth_probe());
  return out;
}

const std::vector<Probe> kPixelPathProbes = pixel_path_probes();

class PixelPathProbe : public PixelProbe {};
TEST_P(PixelPathProbe, MatchesGl) { run(); }
INSTANTIATE_TEST_SUITE_P(PixelPaths, PixelPathProbe, testing::ValuesIn(on_model_chips(kPixelPathProbes)), probe_name);

}  // namespace
}  // namespace e2e::probe
