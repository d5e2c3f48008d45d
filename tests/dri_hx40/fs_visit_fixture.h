// GLSL fragment shaders compiled and linked through the real compiler and
// linker with the backend's hooks, then translated by the GLSL fragment
// backend's visitor for a compile record laid out as the WM compile lays it
// out. Tests read the printed instruction list.
#pragma once

#include <cstdlib>
#include <functional>
#include <map>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "brw_fixture.h"
#include "dri/hx40/brw_fs.h"
#include "dri/hx40/brw_shader.h"
#include "dri/hx40/brw_wm.h"
#include "glsl/glsl_driver.h"
#include "glsl/ir.h"
#include "glsl/link_fixture.h"
#include "main/hash.h"
#include "main/mtypes.h"
#include "main/shaderobj.h"
#include "program/program.h"

namespace fs_visit_test {

using brw_test::BrwTest;

class FsVisitTest : public BrwTest {
 protected:
  void SetUp() override {
    BrwTest::SetUp();
    ctx = &brw->intel.ctx;
    ctx->Driver.NewShader = brw_fs_new_shader;
    ctx->Driver.NewProgramObject = brw_fs_new_shader_program;
    ctx->Driver.CompileShader = brw_fs_compile_shader;
    ctx->Driver.LinkProgram = brw_fs_link_shader;
  }

  void TearDown() override {
    visitor.reset();
    ctx->Shader.CurrentFragmentProgram = nullptr;
    for (gl_shader_program *&p : programs) {
      if (p && p->Name)
        _vorn_HashRemove(ctx->Shared->ShaderObjects, p->Name);
      _vorn_reference_shader_program(ctx, &p, nullptr);
    }
    BrwTest::TearDown();
  }

  gl_shader *compile(GLenum type, const std::string &source) {
    gl_shader *sh = ctx->Driver.NewShader(ctx, 0, type);
    EXPECT_NE(sh, nullptr);
    sh->Source = strdup(source.c_str());
    _vorn_compile_glsl_shader(ctx, sh);
    EXPECT_TRUE(sh->CompileStatus) << (sh->InfoLog ? sh->InfoLog : "") << "\n" << source;
    return sh;
  }

  gl_shader_program *link(const std::string &vertex, const std::string &fragment) {
    const GLuint name = _vorn_HashFindUnusedKeys(ctx->Shared->ShaderObjects, 1);
    gl_shader_program *prog = ctx->Driver.NewProgramObject(ctx, name);
    _vorn_HashInsert(ctx->Shared->ShaderObjects, name, prog);
    programs.push_back(prog);
    attach_shaders(ctx, prog, {compile(GL_VERTEX_SHADER, vertex), compile(GL_FRAGMENT_SHADER, fragment)});
    _vorn_link_glsl_program(ctx, prog);
    EXPECT_TRUE(prog->LinkStatus) << (prog->InfoLog ? prog->InfoLog : "") << "\n" << fragment;
    return prog;
  }

  // The WM compile's record for the program, before the GLSL backend runs:
  // the key a draw with one colour region would give, and the payload.
  brw_wm_compile_state *prepare(gl_shader_program *prog) {
    brw_wm_compile_state *c = brw_wm_get_compile(brw);
    EXPECT_NE(c, nullptr);
    std::memset(&c->key, 0, sizeof c->key);
    c->key.color_region_count = 1;
    for (uint16_t &swizzle : c->key.unit_swizzle)
      swizzle = BRW_WM_IDENTITY_SWIZZLE;
    c->key.vs_outputs = prog->VertexProgram->OutputsWritten;
    c->fp = prog->FragmentProgram;
    key_tweak(c);
    brw_eu_begin_program(brw, &c->func);
    c->compile_width = 8;
    brw_wm_layout_payload(brw, c);
    ctx->Shader.CurrentFragmentProgram = prog;
    return c;
  }

  // Translates the shader as the compile entry does up to the render-target
  // writes; the visitor stays for inspection.
  fs_visitor *translate(const std::string &fragment, const std::string &vertex = kVertexShader) {
    gl_shader_program *prog = link(vertex, fragment);
    if (!prog->LinkStatus)
      return nullptr;
    c = prepare(prog);
    auto *shader = reinterpret_cast<brw_glsl_shader_record *>(prog->_LinkedShaders[VORN_STAGE_FRAGMENT]);
    visitor = std::make_unique<fs_visitor>(c, shader);
    fs_visitor *v = visitor.get();
    v->layout_input_slots();
    if (gen() < 6)
      v->setup_interpolation_gen4();
    else
      v->setup_interpolation_gen6();
    body_start = v->instructions.length();
    for (ir_instruction *ir : shader->lowered_ir->items<ir_instruction>()) {
      v->base_ir = ir;
      ir->accept(v);
    }
    body_end = v->instructions.length();
    v->emit_render_target_writes();
    return v;
  }

  // Printed instructions [first, last) of the list.
  std::string listing(unsigned first = 0, unsigned last = ~0u) const {
    std::string s;
    unsigned i = 0;
    for (const fs_instruction *inst : visitor->instructions.items<fs_instruction>()) {
      if (i >= first && i < last)
        s += brw_fs_instruction_text(*inst) + "\n";
      i++;
    }
    return s;
  }
  // The shader body and the render-target writes after it, renumbered
  // together.
  std::string body() const { return lines_of(renumbered(listing(body_start)), 0, body_end - body_start); }
  std::string writes() const { return lines_of(renumbered(listing(body_start)), body_end - body_start, ~0u); }
  static std::string lines_of(const std::string &text, unsigned first, unsigned last) {
    std::string out;
    unsigned i = 0;
    for (size_t pos = 0; pos < text.size(); i++) {
      const size_t end = text.find('\n', pos);
      const size_t next = end == std::string::npos ? text.size() : end + 1;
      if (i >= first && i < last)
        out.append(text, pos, next - pos);
      pos = next;
    }
    return out;
  }

  // Virtual registers renamed r0, r1, ... in order of first appearance, so
  // that listings compare across generations.
  static std::string renumbered(const std::string &text) {
    std::map<std::string, std::string> names;
    std::string out;
    const std::regex vgrf("vgrf([0-9]+)");
    auto last = text.cbegin();
    for (std::sregex_iterator it(text.begin(), text.end(), vgrf), end; it != end; ++it) {
      out.append(last, (*it)[0].first);
      auto [entry, added] = names.emplace((*it)[1].str(), "");
      if (added)
        entry->second = "r" + std::to_string(names.size() - 1);
      out += entry->second;
      last = (*it)[0].second;
    }
    out.append(last, text.cend());
    return out;
  }

  // Called by prepare on the record before the payload is laid out.
  std::function<void(brw_wm_compile_state *)> key_tweak = [](brw_wm_compile_state *) {};

  static constexpr const char *kVertexShader =
      "varying vec4 v; varying vec3 d; void main() { gl_Position = gl_Vertex; v = gl_Color; d = gl_Normal; }";

  gl_context *ctx = nullptr;
  brw_wm_compile_state *c = nullptr;
  std::unique_ptr<fs_visitor> visitor;
  unsigned body_start = 0, body_end = 0;
  std::vector<gl_shader_program *> programs;
};

}  // namespace fs_visit_test
