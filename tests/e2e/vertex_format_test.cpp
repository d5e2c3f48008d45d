// Every vertex format an application can give a generic attribute (type x
// component count x normalized, and GL_BGRA), fetched once on each chip
// family's hardware path (the simulated device's 3D model) and on its
// software path: a GLSL program shows the attribute as the colour of a
// quad over the window, and every pixel is checked against the value GL
// defines for the stored components (unsigned normalized c / (2^b - 1),
// signed normalized (2c + 1) / (2^b - 1), otherwise the value itself;
// missing components 0, 0, 0, 1). The hardware converts signed normalized
// values by c / (2^(b-1) - 1), which is at most 2^(1-b) off GL's: within
// the tolerance. No format falls back to software on the hardware path:
// each draw is checked to reach the batch as a 3DPRIMITIVE.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/hardware_fixture.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {
namespace {

constexpr int kSize = kModelWindowSize;

struct FormatRow {
  GLenum type;
  int size;  // 1-4, or GL_BGRA
  bool normalized;
};

const char *type_name(GLenum type) {
  switch (type) {
  case GL_BYTE: return "byte";
  case GL_UNSIGNED_BYTE: return "ubyte";
  case GL_SHORT: return "short";
  case GL_UNSIGNED_SHORT: return "ushort";
  case GL_INT: return "int";
  case GL_UNSIGNED_INT: return "uint";
  case GL_HALF_FLOAT: return "half";
  case GL_FLOAT: return "float";
  default: return "double";
  }
}

int bits(GLenum type) {
  switch (type) {
  case GL_BYTE:
  case GL_UNSIGNED_BYTE: return 8;
  case GL_SHORT:
  case GL_UNSIGNED_SHORT:
  case GL_HALF_FLOAT: return 16;
  case GL_DOUBLE: return 64;
  default: return 32;
  }
}
bool is_float(GLenum type) { return type == GL_FLOAT || type == GL_DOUBLE || type == GL_HALF_FLOAT; }
bool is_signed(GLenum type) { return type == GL_BYTE || type == GL_SHORT || type == GL_INT; }

// The stored components, chosen so that each conversion lands on a value
// of its own: the signed ones mix signs (an unsigned fetch of a negative
// component reads a large value), the unsigned ones are fractions of the
// range (a scaled fetch reads far beyond 1).
constexpr double kSignedFractions[4] = {-0.25, 0.125, 0.375, -0.5};
constexpr double kUnsignedFractions[4] = {0.2, 0.4, 0.8, 0.6};
constexpr float kFloats[4] = {0.25f, 0.5f, 0.75f, 0.375f};

// A component as stored, widened; for floats the value itself.
double stored(GLenum type, int c) {
  if (is_float(type))
    return kFloats[c];
  const double range = std::ldexp(1.0, bits(type));
  return is_signed(type) ? kSignedFractions[c] * range : std::round(kUnsignedFractions[c] * (range - 1));
}

// The bytes of one element.
template <typename T>
void put_as(std::vector<uint8_t> &out, T x) {
  const uint8_t *p = reinterpret_cast<const uint8_t *>(&x);
  out.insert(out.end(), p, p + sizeof x);
}
std::vector<uint8_t> element(GLenum type) {
  std::vector<uint8_t> out;
  for (int c = 0; c < 4; c++) {
    const double v = stored(type, c);
    switch (type) {
    case GL_BYTE: put_as(out, int8_t(v)); break;
    case GL_UNSIGNED_BYTE: put_as(out, uint8_t(v)); break;
    case GL_SHORT: put_as(out, int16_t(v)); break;
    case GL_UNSIGNED_SHORT: put_as(out, uint16_t(v)); break;
    case GL_INT: put_as(out, int32_t(v)); break;
    case GL_UNSIGNED_INT: put_as(out, uint32_t(v)); break;
    case GL_HALF_FLOAT: {
      // Exact in half precision: 2^-2 .. 2^-1 in steps of 2^-3.
      const int e = int(std::floor(std::log2(v)));
      put_as(out, uint16_t((e + 15) << 10 | int(std::lround((v / std::ldexp(1.0, e) - 1) * 1024))));
    } break;
    case GL_FLOAT: put_as(out, float(v)); break;
    default: put_as(out, v);
    }
  }
  return out;
}

// The attribute GL defines for the row: component c converted, then the
// missing ones filled.
std::array<double, 4> attribute(const FormatRow &row) {
  std::array<double, 4> out = {0, 0, 0, 1};
  const int n = row.size == GL_BGRA ? 4 : row.size;
  const double max = std::ldexp(1.0, bits(row.type)) - 1;
  for (int c = 0; c < n; c++) {
    const int from = row.size == GL_BGRA ? (c == 3 ? 3 : 2 - c) : c;  // stored B, G, R, A
    const double v = stored(row.type, from);
    out[size_t(c)] = is_float(row.type) || !row.normalized ? v : is_signed(row.type) ? (2 * v + 1) / max : v / max;
  }
  return out;
}

// What the program scales the attribute by, and adds, to bring it into
// the colour range.
void colour_range(const FormatRow &row, float *scale, float *bias) {
  const bool sgn = is_signed(row.type);
  *scale = is_float(row.type) || row.normalized ? (sgn ? 0.5f : 1.0f) : float(std::ldexp(1.0, -bits(row.type)));
  *bias = sgn ? 0.5f : 0.0f;
}

std::vector<FormatRow> rows() {
  std::vector<FormatRow> out;
  for (GLenum type : {GL_BYTE, GL_UNSIGNED_BYTE, GL_SHORT, GL_UNSIGNED_SHORT, GL_INT, GL_UNSIGNED_INT, GL_HALF_FLOAT,
                      GL_FLOAT, GL_DOUBLE})
    for (int size = 1; size <= 4; size++)
      for (bool normalized : {false, true})
        out.push_back({type, size, normalized});
  out.push_back({GL_UNSIGNED_BYTE, GL_BGRA, true});
  return out;
}

struct FormatParam {
  FormatRow row;
  ChipPath where;
};

std::string row_name(const FormatRow &row) {
  return std::string(type_name(row.type)) + (row.size == GL_BGRA ? "_bgra" : std::to_string(row.size)) +
         (row.normalized ? "_normalized" : "");
}
std::string param_name(const testing::TestParamInfo<FormatParam> &info) {
  return row_name(info.param.row) + "_" + chip_path_name({info.param.where, 0});
}
void PrintTo(const FormatParam &p, std::ostream *os) { *os << param_name({p, 0}); }

std::vector<FormatParam> params() {
  std::vector<FormatParam> out;
  for (const FormatRow &row : rows())
    for (const ChipPath &where : chip_paths(kChips))
      out.push_back({row, where});
  return out;
}

constexpr const char *kVertexShader =
    "attribute vec4 a;\n"
    "uniform vec4 scale, bias;\n"
    "varying vec4 colour;\n"
    "void main() { gl_Position = ftransform(); colour = a * scale + bias; }\n";
constexpr const char *kFragmentShader =
    "varying vec4 colour;\n"
    "void main() { gl_FragColor = colour; }\n";

class VertexFormat : public ChipPathTest<FormatParam> {};

TEST_P(VertexFormat, FetchesTheValueGLDefines) {
  const FormatRow &row = GetParam().row;
  const bool hardware = GetParam().where.path == Path::hardware;
  open_on(GetParam().where);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);

  const GLuint program = glCreateProgram();
  for (auto [type, text] :
       {std::pair{GLenum(GL_VERTEX_SHADER), kVertexShader}, std::pair{GLenum(GL_FRAGMENT_SHADER), kFragmentShader}}) {
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    glAttachShader(program, shader);
    glDeleteShader(shader);
  }
  glBindAttribLocation(program, 1, "a");
  glLinkProgram(program);
  GLint linked = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  ASSERT_EQ(linked, GL_TRUE);
  glUseProgram(program);
  float scale = 1, bias = 0;
  colour_range(row, &scale, &bias);
  glUniform4f(glGetUniformLocation(program, "scale"), scale, scale, scale, scale);
  glUniform4f(glGetUniformLocation(program, "bias"), bias, bias, bias, bias);

  const float s = float(kSize);
  const float positions[8] = {0, 0, s, 0, s, s, 0, s};
  const std::vector<uint8_t> one = element(row.type);
  const int components = row.size == GL_BGRA ? 4 : row.size;
  const size_t stride = one.size() / 4 * size_t(components);
  std::vector<uint8_t> data;
  for (int v = 0; v < 4; v++)
    data.insert(data.end(), one.begin(), one.begin() + std::ptrdiff_t(stride));
  glVertexPointer(2, GL_FLOAT, 0, positions);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexAttribPointer(1, row.size, row.type, row.normalized, GLsizei(stride), data.data());
  glEnableVertexAttribArray(1);
  vorn_i915sim_clear_batches();
  testing::internal::CaptureStderr();
  glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
  glFinish();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  expect_no_model_problems();
  if (hardware) {
    EXPECT_NE(decoded_batches(GetParam().where.chip.id).find("3DPRIMITIVE"), std::string::npos) << "drawn in software";
  }

  const std::array<double, 4> a = attribute(row);
  ExpectedRgba want;
  for (size_t c = 0; c < 4; c++) {
    const double v = a[c] * scale + bias;
    want[c] = int(std::lround((v < 0 ? 0 : v > 1 ? 1 : v) * 255));
  }
  std::vector<uint8_t> pixels(size_t(kSize) * kSize * 4);
  glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  int wrong = 0;
  for (size_t i = 0; i < pixels.size() / 4; i++) {
    const uint8_t *p = &pixels[i * 4];
    bool ok = true;
    for (size_t c = 0; c < 4; c++)
      ok = ok && std::abs(int(p[c]) - want[c]) <= 2;
    if (!ok && wrong++ < 2)
      ADD_FAILURE() << row_name(row) << ": pixel (" << i % kSize << ", " << i / kSize << ") is " << int(p[0]) << " "
                    << int(p[1]) << " " << int(p[2]) << " " << int(p[3]) << ", not " << want[0] << " " << want[1] << " "
                    << want[2] << " " << want[3];
  }
  glUseProgram(0);
  glDeleteProgram(program);
}

INSTANTIATE_TEST_SUITE_P(Formats, VertexFormat, testing::ValuesIn(params()), param_name);

}  // namespace
}  // namespace e2e
