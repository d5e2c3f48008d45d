// Parsing ARB program texts into program objects of a test context, and
// the text forms the parser tests compare.
#ifndef VORN_TESTS_PROGRAM_ARB_PARSE_FIXTURE_H
#define VORN_TESTS_PROGRAM_ARB_PARSE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "main/mtypes.h"
#include "program/arbprogparse.h"
#include "program/prog_parameter.h"
#include "program/prog_print.h"
#include "program/program.h"
#include "program_fixture.h"

namespace arb_test {

// The program as the program printer lists it, without the header line.
inline std::string printed(const gl_program *prog) {
  char *data = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&data, &size);
  _vorn_print_program_with_mode(f, prog, PROG_PRINT_ARB, false);
  fclose(f);
  std::string text(data, size);
  std::free(data);
  const size_t eol = text.find('\n');
  return eol == std::string::npos ? text : text.substr(eol + 1);
}

// One line per parameter entry: its file, then its state text or values.
inline std::string parameters(const gl_program *prog) {
  std::string s;
  const prog_param_list *list = prog->Parameters;
  for (uint32_t i = 0; list && i < list->NumParameters; ++i) {
    const prog_param_entry &e = list->Parameters[i];
    char line[160];
    if (e.File == PROGRAM_STATE_VAR) {
      std::snprintf(line, sizeof line, "STATE %s\n", e.Name ? e.Name : "?");
    } else {
      const float *v = list->ParameterValues[i];
      std::snprintf(line, sizeof line, "CONST %u {%g, %g, %g, %g}\n", e.Size, v[0], v[1], v[2], v[3]);
    }
    s += line;
  }
  return s;
}

// A context with the extensions the languages' optional forms need.
class ArbParseTest : public program_test::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    gl_extension_flags &e = ctx()->Extensions;
    e.EXT_secondary_color = e.EXT_fog_coord = e.ARB_point_parameters = 1;
    e.ARB_fragment_program_shadow = e.ARB_fragment_coord_conventions = 1;
    e.NV_fragment_program_option = e.VORN_texture_array = e.ARB_texture_rectangle = 1;
  }
  gl_program *parse(GLenum target, const std::string &text) {
    gl_program *prog = make(target);
    programs_.push_back(prog);
    parse_into(prog, target, text);
    return prog;
  }
  void parse_into(gl_program *prog, GLenum target, const std::string &text) {
    const auto *bytes = reinterpret_cast<const GLubyte *>(text.data());
    const auto length = static_cast<GLsizei>(text.size());
    if (prog->Target == GL_VERTEX_PROGRAM_ARB)
      _vorn_parse_arb_vertex_program_text(ctx(), target, bytes, length, prog);
    else
      _vorn_parse_arb_fragment_program_text(ctx(), target, bytes, length, prog);
  }
  GLint error_position() { return ctx()->Program.ErrorPos; }
  std::string error_string() { return ctx()->Program.ErrorString ? ctx()->Program.ErrorString : ""; }
  void TearDown() override {
    for (gl_program *p : programs_)
      unref(p);
    programs_.clear();
    ProgramTest::TearDown();
  }
  std::vector<gl_program *> programs_;
};

}  // namespace arb_test

#endif
