/* The front half of a compile on typical shaders: preprocessing plus
 * lexing and parsing, and parsing alone on the preprocessed text, per
 * shader. */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

/* Before the parser's headers: both declare the location record. */
#include "glsl/glcpp/glcpp.h"

#include "glsl/glsl_lexer.h"
#include "main/mtypes.h"

namespace {

// With no #version line this text counts as GLSL 1.10, the language's default. The literal opens
// with a newline, which counts towards the "lines" counter.
const char lit_vertex_110[] = R"(
attribute vec4 position;
attribute vec3 normal;
attribute vec2 texcoord;
uniform mat4 modelview;
uniform mat4 projection;
uniform mat3 normal_matrix;
uniform vec3 light_position[4];
uniform vec3 light_color[4];
uniform float shininess;
varying vec3 diffuse;
varying vec3 specular;
varying vec2 uv;
varying float fog_factor;

/* Blinn-Phong terms of one light. */
void light(int i, vec3 p, vec3 n, inout vec3 d, inout vec3 s)
{
   vec3 l = normalize(light_position[i] - p);
   vec3 h = normalize(l - normalize(p));
   float nl = max(dot(n, l), 0.0);
   float nh = max(dot(n, h), 0.0);
   d += light_color[i] * nl;
   if (nl > 0.0)
      s += light_color[i] * pow(nh, shininess);
}

float fog(float z)
{
   const float density = 0.05;
   float f = exp(-density * density * z * z);
   return clamp(f, 0.0, 1.0);
}

void main()
{
   vec4 eye = modelview * position;
   vec3 n = normalize(normal_matrix * normal);
   vec3 d = vec3(0.0);
   vec3 s = vec3(0.0);
   for (int i = 0; i < 4; i++) {
      light(i, eye.xyz, n, d, s);
   }
   float f = fog(length(eye.xyz));
   fog_factor = f;
   if (f < 0.01) {
      d = vec3(0.0);
      s = vec3(0.0);
   }
   diffuse = d * f;
   specular = s * f;
   uv = texcoord * vec2(1.0, -1.0) + vec2(0.0, 1.0);
   gl_Position = projection * eye;
}
)";

// The macros and the #ifdef give the preprocessor real work: SATURATE(t.a * 2.0 - 0.5), for
// instance, becomes clamp((t.a * 2.0 - 0.5), 0.0, 1.0). The parse-only run therefore needs the
// expanded text, not this one.
const char material_fragment_120[] = R"(#version 120
#define TAPS 8
#define SATURATE(x) clamp((x), 0.0, 1.0)
#ifdef GL_ES
precision mediump float;
#endif

uniform sampler2D albedo;
uniform sampler2D normal_map;
uniform sampler2DShadow shadow_map;
uniform vec2 poisson[TAPS];
uniform vec3 ambient;
uniform float exposure;
centroid varying vec2 uv;
varying vec3 diffuse;
varying vec3 specular;
varying vec4 shadow_coord;

struct material {
   vec3 base;
   float roughness;
   float metal;
};

const mat3 to_xyz = mat3(0.4124, 0.2126, 0.0193,
                         0.3576, 0.7152, 0.1192,
                         0.1805, 0.0722, 0.9505);

material fetch_material(vec2 coord)
{
   vec4 t = texture2D(albedo, coord);
   material m;
   m.base = t.rgb;
   m.roughness = SATURATE(t.a * 2.0 - 0.5);
   m.metal = t.a > 0.5 ? 1.0 : 0.0;
   return m;
}

float shadow(vec4 coord)
{
   float lit = 0.0;
   for (int i = 0; i < TAPS; ++i) {
      vec3 c = coord.xyz / coord.w;
      c.xy += poisson[i] / 1024.0;
      lit += shadow2D(shadow_map, c).r;
   }
   return lit / float(TAPS);
}

vec3 tone_map(vec3 c)
{
   c *= exposure;
   c = c / (1.0 + c);
   vec3 xyz = to_xyz * c;
   float y = xyz.y;
   if (y > 1.0)
      c /= y;
   else if (y < 0.001)
      c = vec3(0.0);
   return pow(c, vec3(1.0 / 2.2));
}

vec3 perturb(vec3 n)
{
   vec3 t = texture2D(normal_map, uv).xyz * 2.0 - 1.0;
   return normalize(n + t * 0.5);
}

void main()
{
   material m = fetch_material(uv);
   vec3 n = perturb(vec3(0.0, 0.0, 1.0));
   float s = shadow(shadow_coord);
   vec3 lit = ambient * m.base;
   lit += diffuse * m.base * s * n.z;
   lit += specular * mix(vec3(0.04), m.base, m.metal) * (1.0 - m.roughness) * s;
   int bands = 0;
   while (bands < 3 && lit.r > 0.9) {
      lit.r -= 0.1;
      bands++;
   }
   do {
      lit.g = lit.g * 0.99;
   } while (lit.g > 1.0);
   gl_FragColor = vec4(tone_map(lit), 1.0);
   if (gl_FragColor.a < 0.01)
      discard;
}
)";

/* A long post-processing shader: many small functions and taps, the kind
 * of text that tools generate. */
std::string generated_blur_130() {
  // Version 130 is needed for the unsigned literals, the shift and the bitwise and in the tap
  // functions.
  std::string text =
      "#version 130\n"
      "uniform sampler2D image;\n"
      "uniform vec2 texel;\n"
      "in vec2 uv;\n"
      "out vec4 color;\n";
  // The count 24 recurs in the offset below, in the second loop and in the final division, so
  // change them together: main may only call taps that this loop has defined.
  for (int f = 0; f < 24; f++) {
    const std::string n = std::to_string(f);
    // For f = 3 this writes tap3 with the offset vec2(3.0, 21.0) and the mask 3u << 2u. Each
    // function adds nine lines, counting the blank one before it.
    text += "\nvec4 tap" + n + "(vec2 at, float w)\n{\n" + "   vec2 offset = vec2(" + n + ".0, " +
            std::to_string(24 - f) + ".0) * texel;\n" + "   vec4 a = texture(image, at + offset);\n" +
            "   vec4 b = texture(image, at - offset);\n" + "   uint mask = " + n + "u << 2u;\n" +
            "   return (a + b) * w * float(mask & 0xFFu) / 255.0;\n}\n";
  }
  text += "\nvoid main()\n{\n   vec4 sum = vec4(0.0);\n   float weight = 1.0;\n";
  for (int f = 0; f < 24; f++) {
    const std::string n = std::to_string(f);
    // The digits of f are appended to 0.9, so f = 3 scales the weight by 0.93 and f = 12 by 0.912.
    text += "   sum += tap" + n + "(uv, weight);\n   weight *= 0.9" + n + ";\n";
  }
  // The finished text has 276 lines: 5 of header, 24 * 9 of functions, 5 to open main, 24 * 2 of
  // calls and 2 to close.
  text += "   color = sum / float(24);\n}\n";
  return text;
}

struct shader {
  const char *name;
  std::string text;
};

// Built once, at the first call, so generating the blur text is not repeated per run and the
// references handed out stay valid. The order matters: the benchmarks' arguments are indexes into
// this list.
const std::vector<shader> &shaders() {
  static const std::vector<shader> set = {
      {"lit_vertex_110", lit_vertex_110},
      {"material_fragment_120", material_fragment_120},
      {"generated_blur_130", generated_blur_130()},
  };
  return set;
}

/* Desktop GLSL 1.30 for every run. */
glsl_compile_options options() {
  glsl_compile_options o;
  // 130 is the highest version any of the three shaders asks for.
  o.api = API_OPENGL;
  o.glsl_version = 130;
  return o;
}

/* One compile's front half; false when it failed. */
bool front_half(const std::string &source, bool preprocess) {
  // Parent of the parse state and of what is allocated under it, so the single release at the end
  // serves success and failure alike.
  void *shader_ctx = ralloc_new_context(nullptr);
  auto *state = new (shader_ctx) _vorn_glsl_parse_state(options(), GL_FRAGMENT_SHADER, shader_ctx);
  const char *text = source.c_str();
  bool ok = true;
  if (preprocess) {
    const gl_extensions ext = {};
    // On success text points at the preprocessed output instead of the source. A non-zero return
    // skips the parse below.
    ok = glcpp_preprocess_source(state, &text, &state->log_text, &ext, GLCPP_API_OPENGL) == 0;
  }
  if (ok) {
    _vorn_glsl_lexer_setup(state, text);
    _vorn_glsl_parse(state);
    // Teardown follows the parse whether or not it succeeded, and the failed flag must be read
    // before the release frees the state.
    _vorn_glsl_lexer_teardown(state);
    ok = !state->failed;
  }
  ralloc_release(shader_ctx);
  return ok;
}

// Expands a shader once, outside the timing, as input for the parse-only benchmark.
std::string preprocessed(const std::string &source) {
  void *mem = ralloc_new_context(nullptr);
  char *log = ralloc_copy_string(mem, "");
  const char *text = source.c_str();
  const gl_extensions ext = {};
  glcpp_preprocess_source(mem, &text, &log, &ext, GLCPP_API_OPENGL);
  // Copied before the release, because the output text belongs to mem.
  std::string result = text;
  ralloc_release(mem);
  return result;
}

// The source is what gets parsed, while s supplies the label and the sizes. In the parse-only
// benchmark the two differ.
void run(benchmark::State &st, const std::string &source, const shader &s, bool preprocess) {
  // One untimed trial rejects a broken shader up front, so the timed loop need not check its
  // results.
  if (!front_half(source, preprocess)) {
    st.SkipWithError("the shader does not parse");
    return;
  }
  // Each iteration also pays for creating and releasing the context and the parse state.
  for (auto _ : st)
    benchmark::DoNotOptimize(front_half(source, preprocess));
  st.SetLabel(s.name);
  // Counts the original text even when the preprocessed one is parsed, so both benchmarks' byte
  // rates for a shader share one base and compare directly.
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * s.text.size()));
  st.counters["lines"] = static_cast<double>(std::count(s.text.begin(), s.text.end(), '\n'));
}

void BM_PreprocessAndParse(benchmark::State &st) {
  const shader &s = shaders()[st.range(0)];
  run(st, s.text, s, true);
}

void BM_ParseOnly(benchmark::State &st) {
  const shader &s = shaders()[st.range(0)];
  // The expansion happens before run starts timing, and the temporary string lives until run
  // returns.
  run(st, preprocessed(s.text), s, false);
}

// The arguments 0, 1 and 2 index shaders() without a bounds check, so both ranges must follow the
// length of that list.
BENCHMARK(BM_PreprocessAndParse)->DenseRange(0, 2);
BENCHMARK(BM_ParseOnly)->DenseRange(0, 2);

}  // namespace
