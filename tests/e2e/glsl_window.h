// A window on one chip for the GLSL draw tests: the steps of compiling,
// linking and drawing a program as an application does them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "e2e/e2e_fixture.h"
#include "vorn_gl/vorn_gl.h"

namespace e2e {

// A window on one chip, drawn in software ("no_rast") or by the hardware
// path, and the steps of building and drawing a program.
class GlslWindow : public WindowTest {
 public:
  // Compiles one stage; the log when it failed.
  static GLuint compile(GLenum stage, const std::string &source, std::string *log) {
    const GLuint shader = glCreateShader(stage);
    const char *text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
      char buf[2048] = {};
      glGetShaderInfoLog(shader, sizeof buf, nullptr, buf);
      *log += buf;
    }
    return shader;
  }

  // Links the two stages into a program in use; the logs when it failed.
  static GLuint build(const std::string &vs, const std::string &fs, std::string *log) {
    const GLuint program = glCreateProgram();
    const GLuint shaders[2] = {compile(GL_VERTEX_SHADER, vs, log), compile(GL_FRAGMENT_SHADER, fs, log)};
    for (GLuint s : shaders) {
      glAttachShader(program, s);
      glDeleteShader(s);
    }
    glLinkProgram(program);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
      char buf[2048] = {};
      glGetProgramInfoLog(program, sizeof buf, nullptr, buf);
      *log += buf;
    }
    glUseProgram(program);
    return program;
  }

 protected:
  static constexpr int kSize = 32;

  // What opening printed on stderr.
  std::string open(uint32_t chip, bool software) {
    ScopedEnv no_rast("no_rast", software ? "true" : "false");
    testing::internal::CaptureStderr();
    open_window(chip, {{kDoubleBuffer, 1}, {kRedSize, 8}, {kAlphaSize, 8}, {kDepthSize, 24}, {kStencilSize, 8}}, kSize,
                kSize);
    return testing::internal::GetCapturedStderr();
  }

  static void quad() { clip_quad(); }

  std::vector<uint8_t> read_rgba() {
    std::vector<uint8_t> out(size_t(kSize) * kSize * 4, 0xEE);
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    return out;
  }
};

}  // namespace e2e
