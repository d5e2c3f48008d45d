// Fog by its pixels on both paths, against GL's fog factors: linear,
// exponential and squared exponential fog of the eye distance and of the
// fog coordinate, constant and varying over the window, per fragment where
// the hint asks for it, after texturing and after the secondary colour is
// added (separately lit specular included).
#include <cmath>
#include <string>
#include <vector>

#include "e2e/pixel_probe.h"

namespace e2e::probe {
namespace {

enum class Before { nothing, texture, colour_sum, separate_specular };

struct FogCase {
  const char *name;
  GLenum mode;
  float start, end, density;
  GLenum source;      // GL_FRAGMENT_DEPTH or GL_FOG_COORD
  float left, right;  // the eye distance or the fog coordinate at the window's left and right edges
  GLenum hint = GL_DONT_CARE;
  Before before = Before::nothing;
  // Fog by an ARB fragment program's option of the mode, the GL fog mode
  // set to another one.
  bool program = false;
};

constexpr Rgba kColour{u8(51), u8(204), u8(102), u8(128)};
constexpr Rgba kFogColour{u8(230), u8(26), u8(179), u8(51)};
constexpr Rgba kTexel{u8(128), u8(255), u8(64), u8(204)};
constexpr Rgba kSecondary{u8(77), u8(26), u8(102), 0};
// The lit colours: the light straight down the eye's axis onto a normal
// that faces it, so the diffuse and specular terms are whole.
constexpr Rgba kMaterialAmbient{u8(51), u8(26), u8(77), 1}, kMaterialDiffuse{u8(102), u8(153), u8(51), u8(179)},
    kMaterialSpecular{u8(128), u8(77), u8(179), 1}, kLightDiffuse{u8(204), u8(230), u8(179), 1},
    kLightSpecular{u8(153), u8(255), u8(102), 1};

float fog_factor(const FogCase &f, float c) {
  switch (f.mode) {
  case GL_LINEAR: return clamp01((f.end - c) / (f.end - f.start));
  case GL_EXP: return clamp01(std::exp(-f.density * c));
  default: return clamp01(std::exp(-(f.density * c) * (f.density * c)));
  }
}

// The colour that reaches fog.
Rgba unfogged(const FogCase &f) {
  Rgba c = kColour;
  switch (f.before) {
  case Before::nothing: break;
  case Before::texture:
    for (int i = 0; i < 4; i++)
      c[i] *= kTexel[i];
    break;
  case Before::colour_sum:
    for (int i = 0; i < 3; i++)
      c[i] += kSecondary[i];
    break;
  case Before::separate_specular:
    // The scene's ambient (0.2) and the light's (black) on the material's
    // ambient, the whole diffuse term, then the specular one added.
    for (int i = 0; i < 3; i++)
      c[i] = 0.2f * kMaterialAmbient[i] + kLightDiffuse[i] * kMaterialDiffuse[i] +
             kLightSpecular[i] * kMaterialSpecular[i];
    c[3] = kMaterialDiffuse[3];
    break;
  }
  return clamp01(c);
}

void set_before(Before before) {
  switch (before) {
  case Before::nothing: break;
  case Before::texture: {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    const uint8_t texel[4] = {128, 255, 64, 204};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_TEXTURE_2D);
    break;
  }
  case Before::colour_sum:
    glEnable(GL_COLOR_SUM);
    glSecondaryColor3fv(kSecondary.data());
    break;
  case Before::separate_specular: {
    const float black[4] = {0, 0, 0, 1}, direction[4] = {0, 0, 1, 0};
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glLightfv(GL_LIGHT0, GL_POSITION, direction);
    glLightfv(GL_LIGHT0, GL_AMBIENT, black);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, kLightDiffuse.data());
    glLightfv(GL_LIGHT0, GL_SPECULAR, kLightSpecular.data());
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, kMaterialAmbient.data());
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, kMaterialDiffuse.data());
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, kMaterialSpecular.data());
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 20);
    glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
    glNormal3f(0, 0, 1);
    break;
  }
  }
}

// The window shows a sliver of eye space around the eye's axis (x and y
// within 0.01 of it), so a fragment's distance from the eye is |z| to one
// part in 10^5 however the path measures it. The quad's eye distance, or
// its fog coordinate, runs from `left` at the window's left edge to
// `right` at its right edge.
Probe fog_probe(const FogCase &f) {
  Probe p;
  p.name = f.name;
  p.draw = [f] {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-0.01, 0.01, -0.01, 0.01, 0, 100);
    glMatrixMode(GL_MODELVIEW);
    set_before(f.before);
    glEnable(GL_FOG);
    glFogi(GL_FOG_MODE, GLint(f.program ? (f.mode == GL_LINEAR ? GL_EXP2 : GL_LINEAR) : f.mode));
    if (f.program) {
      const char *option = f.mode == GL_LINEAR ? "ARB_fog_linear" : f.mode == GL_EXP ? "ARB_fog_exp" : "ARB_fog_exp2";
      use_fragment_program(std::string("!!ARBfp1.0\nOPTION ") + option + ";\nMOV result.color, fragment.color;\nEND\n");
    }
    glFogf(GL_FOG_START, f.start);
    glFogf(GL_FOG_END, f.end);
    glFogf(GL_FOG_DENSITY, f.density);
    glFogfv(GL_FOG_COLOR, kFogColour.data());
    glFogi(GL_FOG_COORD_SRC, GLint(f.source));
    glHint(GL_FOG_HINT, f.hint);
    glColor4fv(kColour.data());
    const bool by_coordinate = f.source == GL_FOG_COORD;
    const float left_z = by_coordinate ? -1 : -f.left, right_z = by_coordinate ? -1 : -f.right;
    glBegin(GL_QUADS);
    glFogCoordf(f.left);
    glVertex3f(-0.01f, -0.01f, left_z);
    glFogCoordf(f.right);
    glVertex3f(0.01f, -0.01f, right_z);
    glVertex3f(0.01f, 0.01f, right_z);
    glFogCoordf(f.left);
    glVertex3f(-0.01f, 0.01f, left_z);
    glEnd();
  };
  p.want = [f](int x, int) -> std::optional<Rgba> {
    const float c = f.left + (f.right - f.left) * (float(x) + 0.5f) / kModelWindowSize;
    const float k = fog_factor(f, c);
    const Rgba in = unfogged(f);
    return Rgba{k * in[0] + (1 - k) * kFogColour[0], k * in[1] + (1 - k) * kFogColour[1],
                k * in[2] + (1 - k) * kFogColour[2], in[3]};
  };
  return p;
}

constexpr GLenum kDepth = GL_FRAGMENT_DEPTH, kCoord = GL_FOG_COORD;

// Linear fog varies linearly wherever its factor stays within 0..1, so a
// factor worked out at the vertices and interpolated is the same; the
// exponential gradients ask for fog per fragment (GL_NICEST).
const FogCase kFogCases[] = {
    {"LinearDepthBetween", GL_LINEAR, 2, 10, 1, kDepth, 4, 4},
    {"LinearDepthBeforeStart", GL_LINEAR, 2, 10, 1, kDepth, 1, 1},
    {"LinearDepthBeyondEnd", GL_LINEAR, 2, 10, 1, kDepth, 20, 20},
    {"LinearDepthGradient", GL_LINEAR, 0, 16, 1, kDepth, 2, 14},
    {"LinearDepthEndBeforeStart", GL_LINEAR, 12, 4, 1, kDepth, 6, 10},
    {"LinearDepthGradientNicest", GL_LINEAR, 0, 16, 1, kDepth, 2, 14, GL_NICEST},
    {"LinearDepthGradientFastest", GL_LINEAR, 0, 16, 1, kDepth, 2, 14, GL_FASTEST},
    {"ExpDepth", GL_EXP, 0, 1, 0.25f, kDepth, 3, 3},
    {"ExpDepthDense", GL_EXP, 0, 1, 1.5f, kDepth, 1, 1},
    {"ExpDepthGradientNicest", GL_EXP, 0, 1, 0.5f, kDepth, 0.5f, 6, GL_NICEST},
    {"Exp2Depth", GL_EXP2, 0, 1, 0.3f, kDepth, 3, 3},
    {"Exp2DepthGradientNicest", GL_EXP2, 0, 1, 0.4f, kDepth, 0.5f, 5, GL_NICEST},
    {"LinearCoordinate", GL_LINEAR, 0, 4, 1, kCoord, 1, 1},
    {"LinearCoordinateGradient", GL_LINEAR, 1, 5, 1, kCoord, 1.5f, 4.5f},
    {"LinearCoordinateEndBeforeStart", GL_LINEAR, 5, 1, 1, kCoord, 2, 4},
    {"ExpCoordinate", GL_EXP, 0, 1, 0.7f, kCoord, 2, 2},
    {"ExpCoordinateGradientNicest", GL_EXP, 0, 1, 1, kCoord, 0, 3, GL_NICEST},
    {"Exp2Coordinate", GL_EXP2, 0, 1, 0.6f, kCoord, 1.25f, 1.25f},
    {"Exp2CoordinateGradientNicest", GL_EXP2, 0, 1, 0.8f, kCoord, 0.2f, 2.2f, GL_NICEST},
    {"LinearAfterTexture", GL_LINEAR, 1, 9, 1, kDepth, 3, 7, GL_DONT_CARE, Before::texture},
    {"ExpAfterTexture", GL_EXP, 0, 1, 0.4f, kCoord, 2, 2, GL_DONT_CARE, Before::texture},
    {"Exp2AfterTextureNicest", GL_EXP2, 0, 1, 0.5f, kDepth, 0.5f, 3, GL_NICEST, Before::texture},
    {"LinearAfterColourSum", GL_LINEAR, 0, 10, 1, kDepth, 2, 8, GL_DONT_CARE, Before::colour_sum},
    {"ExpAfterColourSumNicest", GL_EXP, 0, 1, 0.6f, kCoord, 0.5f, 2.5f, GL_NICEST, Before::colour_sum},
    {"LinearAfterSeparateSpecular", GL_LINEAR, 0, 8, 1, kDepth, 1, 7, GL_DONT_CARE, Before::separate_specular},
    {"Exp2AfterSeparateSpecular", GL_EXP2, 0, 1, 0.3f, kCoord, 2, 2, GL_DONT_CARE, Before::separate_specular},
    {"ExpAfterSeparateSpecularNicest", GL_EXP, 0, 1, 0.35f, kDepth, 1, 6, GL_NICEST, Before::separate_specular},
    {"LinearProgramOption", GL_LINEAR, 1, 9, 1, kDepth, 2, 8, GL_DONT_CARE, Before::nothing, true},
    {"ExpProgramOption", GL_EXP, 0, 1, 0.5f, kDepth, 0.5f, 5, GL_DONT_CARE, Before::nothing, true},
    {"Exp2ProgramOption", GL_EXP2, 0, 1, 0.4f, kDepth, 0.5f, 4, GL_DONT_CARE, Before::nothing, true},
    {"Exp2ProgramOptionCoordinate", GL_EXP2, 0, 1, 0.6f, kCoord, 0.25f, 2.5f, GL_DONT_CARE, Before::nothing, true},
    {"LinearProgramOptionConstant", GL_LINEAR, 2, 10, 1, kCoord, 4, 4, GL_DONT_CARE, Before::nothing, true},
};

std::vector<Probe> fog_probes() {
  std::vector<Probe> out;
  for (const FogCase &f : kFogCases)
    out.push_back(fog_probe(f));
  return out;
}

const std::vector<Probe> kFogProbes = fog_probes();

class FogProbe : public PixelProbe {};
TEST_P(FogProbe, MatchesGl) { run(); }
INSTANTIATE_TEST_SUITE_P(Fog, FogProbe, testing::ValuesIn(on_model_chips(kFogProbes)), probe_name);

}  // namespace
}  // namespace e2e::probe
