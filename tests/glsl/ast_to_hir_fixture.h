/* Compiles GLSL source through the parser and the conversion to IR, and
 * prints parts of the result with node addresses removed. */
#ifndef VORN_TESTS_GLSL_AST_TO_HIR_FIXTURE_H
#define VORN_TESTS_GLSL_AST_TO_HIR_FIXTURE_H

#include "glsl/ast_to_hir.h"
#include "glsl/glsl_symbol_table.h"
#include "glsl/glsl_types.h"
#include "glsl/ir_print_visitor.h"
#include "glsl/ir_validate.h"
#include "glsl_parse_fixture.h"

#include <cstring>
#include <regex>
#include <string>

class AstToHirTest : public GlslParseTest {
 protected:
  void SetUp() override {
    GlslParseTest::SetUp();
    /* Expected logs quote this limit: a test redeclares gl_TexCoord with 9 elements and expects a
       refusal naming 8, so a change here must be carried to that text. */
    options.max_texture_coords = 8;
    options.max_texture_units = 8;
    options.max_lights = 8;
    options.max_clip_planes = 6;
    options.max_draw_buffers = 4;
  }

  /* Parses (which must succeed) and converts; the log of both. */
  std::string compile(const std::string &source, GLenum stage = GL_FRAGMENT_SHADER) {
    /* The list outlives one compile, and some tests compile several sources in a row; without this
       the new tree would follow the old one. */
    instructions.make_empty();
    const glsl_parse_result r = parse(source, stage);
    /* EXPECT rather than ASSERT, since ASSERT returns without a value and cannot stand in a
       function returning a string. */
    EXPECT_FALSE(r.failed) << r.log;
    if (r.failed)
      return r.log;
    _vorn_ast_translation_unit_to_hir(&instructions, state);
    return state->log_text;
  }

  /* Compiles a shader that must convert cleanly and pass the validator. */
  void compile_valid(const std::string &source, GLenum stage = GL_FRAGMENT_SHADER) {
    const std::string log = compile(source, stage);
    /* ASSERT leaves just this helper; the calling test runs on. */
    ASSERT_FALSE(state->failed) << log;
    check_ir_tree(&instructions);
  }

  /* Addresses go first, then runs of blanks shrink to one, so that the two parenthesis patterns
     have a single blank to match: "( var_ref x@0x5f )" becomes "(var_ref x)". */
  static std::string squeeze(const std::string &text) {
    std::string s = std::regex_replace(text, std::regex("@0x[0-9a-f]+|@\\(nil\\)"), "");
    s = std::regex_replace(s, std::regex("\\s+"), " ");
    s = std::regex_replace(s, std::regex("\\( "), "(");
    s = std::regex_replace(s, std::regex(" \\)"), ")");
    if (!s.empty() && s.front() == ' ')
      s.erase(0, 1);
    if (!s.empty() && s.back() == ' ')
      s.pop_back();
    return s;
  }

  static std::string print(ir_instruction *ir) {
    ::testing::internal::CaptureStderr();
    print_ir_node(ir);
    return squeeze(::testing::internal::GetCapturedStderr());
  }

  static std::string print_list(exec_list *list) {
    std::string text;
    for (ir_instruction *ir : list->items<ir_instruction>())
      text += print(ir) + " ";
    return squeeze(text);
  }

  /* Counts index down over the overloads: 1 fails the first comparison, is then 0 and returns the
     second. Null when the name or that overload does not exist. */
  ir_function_signature *signature(const char *function, unsigned index = 0) {
    ir_function *f = state->symtab->find_function(function);
    if (f == nullptr)
      return nullptr;
    for (ir_function_signature *sig : f->signatures.items<ir_function_signature>()) {
      if (index-- == 0)
        return sig;
    }
    return nullptr;
  }

  /* The printed body of the first signature of `function`. */
  std::string body(const char *function = "main") {
    if (function == nullptr) { /* the top level, built-ins left out */
      std::string text;
      for (ir_instruction *ir : instructions.items<ir_instruction>()) {
        ir_variable *var = ir->as_variable();
        if (var == nullptr || strncmp(var->name, "gl_", 3) != 0)
          text += print(ir) + " ";
      }
      return squeeze(text);
    }
    ir_function_signature *sig = signature(function);
    /* A missing function gives text such as "<no main>", which shows up in the comparison instead
       of a null dereference. */
    return sig ? print_list(&sig->body) : "<no " + std::string(function) + ">";
  }

  ir_variable *variable(const char *name) { return state->symtab->find_variable(name); }

  exec_list instructions;
};

#endif
