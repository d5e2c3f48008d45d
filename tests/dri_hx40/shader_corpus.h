// The shader and program texts of the compiler's and the driver's tests,
// harvested at run time from their sources: C++ string literals (adjacent
// literals joined, escapes decoded) under the folders below holding a
// `main` or beginning with an assembly program's header, and the parser
// fuzzers' seed files. VORN_SOURCE_DIR names the checkout. Also
// what the corpus checks of each stage share: compiling a text that may be
// refused, linking, a shader for the other side of a stage's varyings, and
// the endless-loop filter.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "glsl/glsl_driver.h"
#include "glsl/ir.h"
#include "glsl/ir_hierarchical_visitor.h"
#include "glsl/link_fixture.h"
#include "main/hash.h"
#include "main/mtypes.h"
#include "main/shaderobj.h"

namespace shader_corpus {

namespace fs = std::filesystem;

struct corpus_shader {
  std::string where;  // file:line
  std::string text;
};

// Decodes the escapes of an ordinary string literal's body.
inline std::string unescape(std::string_view body) {
  std::string out;
  for (size_t i = 0; i < body.size(); i++) {
    if (body[i] != '\\' || i + 1 == body.size()) {
      out += body[i];
      continue;
    }
    const char e = body[++i];
    switch (e) {
    case 'n': out += '\n'; break;
    case 't': out += '\t'; break;
    case 'r': out += '\r'; break;
    case 'a': out += '\a'; break;
    case 'b': out += '\b'; break;
    case 'f': out += '\f'; break;
    case 'v': out += '\v'; break;
    case 'x': {
      unsigned v = 0;
      while (i + 1 < body.size() && std::isxdigit(static_cast<unsigned char>(body[i + 1])))
        v = v * 16 + unsigned(std::stoi(std::string(1, body[++i]), nullptr, 16));
      out += char(v);
      break;
    }
    default:
      if (e >= '0' && e <= '7') {
        unsigned v = unsigned(e - '0');
        for (int k = 0; k < 2 && i + 1 < body.size() && body[i + 1] >= '0' && body[i + 1] <= '7'; k++)
          v = v * 8 + unsigned(body[++i] - '0');
        out += char(v);
      } else {
        out += e;  // \\ \" \' \?
      }
    }
  }
  return out;
}

// The string literals of a C++ source, adjacent ones joined, with the line
// each starts on.
inline std::vector<corpus_shader> string_literals(const std::string &src, const std::string &file) {
  std::vector<corpus_shader> out;
  size_t i = 0;
  unsigned line = 1;
  bool joining = false;  // the last token was a string literal
  auto advance = [&](size_t to) {
    line += unsigned(std::count(src.begin() + long(i), src.begin() + long(to), '\n'));
    i = to;
  };
  while (i < src.size()) {
    const char ch = src[i];
    if (std::isspace(static_cast<unsigned char>(ch))) {
      advance(i + 1);
      continue;
    }
    if (src.compare(i, 2, "//") == 0) {
      advance(std::min(src.find('\n', i), src.size()));
      continue;
    }
    if (src.compare(i, 2, "/*") == 0) {
      const size_t end = src.find("*/", i + 2);
      advance(end == std::string::npos ? src.size() : end + 2);
      continue;
    }
    if (ch == '\'') {  // a character literal (or a digit separator)
      size_t j = i + 1;
      while (j < src.size() && src[j] != '\'' && src[j] != '\n')
        j += src[j] == '\\' ? 2 : 1;
      advance(std::min(j + 1, src.size()));
      joining = false;
      continue;
    }
    const bool raw = ch == 'R' && i + 1 < src.size() && src[i + 1] == '"' &&
                     (i == 0 || !(std::isalnum(static_cast<unsigned char>(src[i - 1])) || src[i - 1] == '_'));
    if (ch == '"' || raw) {
      const unsigned start_line = line;
      std::string text;
      size_t end;
      if (raw) {
        const size_t open = src.find('(', i + 2);
        const std::string close = ")" + src.substr(i + 2, open - i - 2) + "\"";
        end = src.find(close, open);
        if (open == std::string::npos || end == std::string::npos)
          break;
        text = src.substr(open + 1, end - open - 1);
        end += close.size();
      } else {
        size_t j = i + 1;
        while (j < src.size() && src[j] != '"' && src[j] != '\n')
          j += src[j] == '\\' ? 2 : 1;
        text = unescape(std::string_view(src).substr(i + 1, j - i - 1));
        end = std::min(j + 1, src.size());
      }
      if (joining)
        out.back().text += text;
      else
        out.push_back({file + ":" + std::to_string(start_line), text});
      advance(end);
      joining = true;
      continue;
    }
    joining = false;
    advance(i + 1);
  }
  return out;
}

// Where the texts of the tests are: the folders whose C++ sources hold
// them as literals, the fuzzer seed folders (whose files begin with
// seed_prefix bytes of their own), and which texts a stage takes.
struct harvest_plan {
  std::vector<const char *> source_folders;
  std::vector<const char *> seed_folders;
  size_t seed_prefix = 0;
  std::function<bool(const std::string &)> keep;
};

inline std::vector<corpus_shader> harvest(const fs::path &root, const harvest_plan &plan) {
  std::vector<corpus_shader> shaders;
  std::set<std::string> seen;
  auto add = [&](corpus_shader s) {
    if (plan.keep(s.text) && seen.insert(s.text).second)
      shaders.push_back(std::move(s));
  };
  auto read = [](const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  };
  auto sorted_files = [](const fs::path &dir) {
    std::vector<fs::path> files;
    for (const auto &e : fs::directory_iterator(dir))
      if (e.is_regular_file())
        files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
  };
  for (const char *folder : plan.source_folders)
    for (const fs::path &p : sorted_files(root / folder)) {
      if (p.extension() != ".cpp" && p.extension() != ".h")
        continue;
      const std::string rel = fs::relative(p, root).string();
      for (corpus_shader &s : string_literals(read(p), rel))
        add(std::move(s));
    }
  for (const char *folder : plan.seed_folders)
    for (const fs::path &p : sorted_files(root / folder)) {
      const std::string text = read(p);
      add({fs::relative(p, root).string(), text.substr(std::min(plan.seed_prefix, text.size()))});
    }
  return shaders;
}

// The texts of plan under the checkout VORN_SOURCE_DIR names; none
// without it.
inline std::vector<corpus_shader> harvest(const harvest_plan &plan) {
  const char *root = std::getenv("VORN_SOURCE_DIR");
  return root ? harvest(root, plan) : std::vector<corpus_shader>{};
}

// The GLSL shaders of the compiler's and the driver's tests.
inline const std::vector<corpus_shader> &corpus() {
  static const std::vector<corpus_shader> shaders =
      harvest({{"tests/glsl", "tests/main", "tests/dri_hx40", "tests/e2e", "tools/render"},
               {"fuzz/corpus/glsl_parse"},
               0,
               [](const std::string &text) { return text.find("main") != std::string::npos; }});
  return shaders;
}

// The ARB and NV assembly programs of the tests: texts beginning with one
// of the headers a program loader takes for a vertex or fragment program.
// The assembly parser fuzzer's seeds begin with a byte choosing the target.
inline const char *const kAssemblyHeaders[] = {"!!ARBvp1.0", "!!ARBfp1.0", "!!VP1.0", "!!VP1.1", "!!FP1.0"};

inline const std::vector<corpus_shader> &assembly_corpus() {
  static const std::vector<corpus_shader> programs = harvest(
      {{"tests/program", "tests/main", "tests/dri_hx40", "tests/swrast", "tests/tnl", "tests/e2e", "tools/render"},
       {"fuzz/corpus/arb_parse"},
       1,
       [](const std::string &text) {
         return std::any_of(std::begin(kAssemblyHeaders), std::end(kAssemblyHeaders),
                            [&](const char *h) { return text.rfind(h, 0) == 0; });
       }});
  return programs;
}

// Whether a loop of the IR has no way out (no break, and no counter that
// ends it): such a shader never finishes, on the executor as on the GPU.
class endless_loop_finder : public ir_hierarchical_visitor {
 public:
  ir_visitor_status visit_enter(ir_loop *loop) override {
    exits.push_back(loop->counter != nullptr);
    return visit_continue;
  }
  ir_visitor_status visit_leave(ir_loop *) override {
    endless |= !exits.back();
    exits.pop_back();
    return visit_continue;
  }
  ir_visitor_status visit(ir_loop_jump *jump) override {
    if (jump->mode == ir_loop_jump_break && !exits.empty())
      exits.back() = true;
    return visit_continue;
  }
  ir_visitor_status visit_enter(ir_return *) override {
    std::fill(exits.begin(), exits.end(), true);
    return visit_continue;
  }

  bool endless = false;

 private:
  std::vector<bool> exits;  // of the loops entered, innermost last
};

inline bool never_ends(exec_list *ir) {
  endless_loop_finder finder;
  finder.run(ir);
  return finder.endless;
}

// The shader compiled by the front end, or null where it refuses it.
inline gl_shader *try_compile(gl_context *ctx, GLenum type, const std::string &source, std::string *log = nullptr) {
  gl_shader *sh = ctx->Driver.NewShader(ctx, 0, type);
  sh->Source = strdup(source.c_str());
  _vorn_compile_glsl_shader(ctx, sh);
  if (sh->CompileStatus)
    return sh;
  if (log && sh->InfoLog)
    *log = sh->InfoLog;
  _vorn_reference_shader(ctx, &sh, nullptr);
  return nullptr;
}

// A program object of the shared namespace (the caller releases it from
// programs) with the shaders attached and linked; it takes over their
// references.
inline gl_shader_program *link_program(gl_context *ctx, std::vector<gl_shader_program *> &programs,
                                       std::initializer_list<gl_shader *> shaders) {
  const GLuint name = _vorn_HashFindUnusedKeys(ctx->Shared->ShaderObjects, 1);
  gl_shader_program *prog = ctx->Driver.NewProgramObject(ctx, name);
  _vorn_HashInsert(ctx->Shared->ShaderObjects, name, prog);
  programs.push_back(prog);
  attach_shaders(ctx, prog, shaders);
  _vorn_link_glsl_program(ctx, prog);
  return prog;
}

// Releases the program objects link_program made.
inline void release_programs(gl_context *ctx, std::vector<gl_shader_program *> &programs) {
  for (gl_shader_program *&p : programs) {
    if (p && p->Name)
      _vorn_HashRemove(ctx->Shared->ShaderObjects, p->Name);
    _vorn_reference_shader_program(ctx, &p, nullptr);
  }
}

// The type as a declaration spells it: element type and array size.
inline std::string declaration(const glsl_type *type, const char *name) {
  if (type->is_array())
    return std::string(type->fields.array_element->name) + " " + name + "[" + std::to_string(type->length) + "]";
  return std::string(type->name) + " " + name;
}

// The user varyings of mode that a shader declares, declared again for the
// stage on their other side (storage: "in", "out" or "varying") into
// decls, and a statement per element (an array's elements one by one)
// made by use(element, its type) into body.
inline void matching_varyings(const gl_shader *shader, ir_variable_mode mode, const char *storage,
                              const std::function<std::string(const std::string &, const glsl_type *)> &use,
                              std::string *decls, std::string *body) {
  for (ir_instruction *ir : shader->ir->items<ir_instruction>()) {
    ir_variable *var = ir->as_variable();
    if (!var || var->mode != mode || std::strncmp(var->name, "gl_", 3) == 0)
      continue;
    std::string q;
    if (var->invariant)
      q += "invariant ";
    if (var->interpolation != ir_var_smooth)
      q += std::string(var->interpolation_spelling()) + " ";
    if (var->centroid)
      q += "centroid ";
    *decls += q + storage + " " + declaration(var->type, var->name) + ";\n";
    const glsl_type *element = var->type->element_or_self();
    if (!var->type->is_array()) {
      *body += "  " + use(var->name, element) + ";\n";
      continue;
    }
    for (unsigned k = 0; k < var->type->length; k++)
      *body += "  " + use(std::string(var->name) + "[" + std::to_string(k) + "]", element) + ";\n";
  }
}

}  // namespace shader_corpus
