// Every fragment shader the compiler's and the driver's tests feed the
// front end goes through the GLSL fragment backend on every chip: the
// shaders are harvested from the test sources at run time (C++ string
// literals holding a main, and the parser fuzzer's seed files), each one the
// front end accepts is linked with a vertex shader that writes what it reads,
// and the backend must compile it at width 8 unless it uses a construct it
// hands to the fragment-program compiler.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "fs_run_fixture.h"

namespace fs_corpus_test {
namespace {

namespace fs = std::filesystem;

struct corpus_shader {
  std::string where;  // file:line
  std::string text;
};

// Decodes the escapes of an ordinary string literal's body.
std::string unescape(std::string_view body) {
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
std::vector<corpus_shader> string_literals(const std::string &src, const std::string &file) {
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

// Where the shaders of the compiler's and the driver's tests are.
const char *const kSourceFolders[] = {"tests/glsl", "tests/main", "tests/dri_hx40", "tests/e2e", "tools/render"};
const char *const kSeedFolders[] = {"fuzz/corpus/glsl_parse"};

std::vector<corpus_shader> harvest(const fs::path &root) {
  std::vector<corpus_shader> shaders;
  std::set<std::string> seen;
  auto add = [&](corpus_shader s) {
    if (s.text.find("main") != std::string::npos && seen.insert(s.text).second)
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
  for (const char *folder : kSourceFolders)
    for (const fs::path &p : sorted_files(root / folder)) {
      if (p.extension() != ".cpp" && p.extension() != ".h")
        continue;
      const std::string rel = fs::relative(p, root).string();
      for (corpus_shader &s : string_literals(read(p), rel))
        add(std::move(s));
    }
  for (const char *folder : kSeedFolders)
    for (const fs::path &p : sorted_files(root / folder))
      add({fs::relative(p, root).string(), read(p)});
  return shaders;
}

const std::vector<corpus_shader> &corpus() {
  static const std::vector<corpus_shader> shaders = [] {
    const char *root = std::getenv("VORN_SOURCE_DIR");
    return root ? harvest(root) : std::vector<corpus_shader>{};
  }();
  return shaders;
}

// The type as a declaration spells it: element type and array size.
std::string declaration(const glsl_type *type, const char *name) {
  if (type->is_array())
    return std::string(type->fields.array_element->name) + " " + name + "[" + std::to_string(type->length) + "]";
  return std::string(type->name) + " " + name;
}

// A vertex shader of the fragment shader's version that writes every
// varying the fragment shader declares and the built-in ones it may read.
std::string vertex_shader_for(const gl_shader *fragment) {
  const unsigned version = fragment->Version;
  const bool es = version == 100;
  std::string decls, body;
  for (ir_instruction *ir : fragment->ir->items<ir_instruction>()) {
    ir_variable *var = ir->as_variable();
    if (!var || var->mode != ir_var_in || std::strncmp(var->name, "gl_", 3) == 0)
      continue;
    std::string q;
    if (var->invariant)
      q += "invariant ";
    if (var->interpolation != ir_var_smooth)
      q += std::string(var->interpolation_spelling()) + " ";
    if (var->centroid)
      q += "centroid ";
    q += version >= 130 ? "out " : "varying ";
    decls += q + declaration(var->type, var->name) + ";\n";
    const glsl_type *element = var->type->element_or_self();
    const std::string value = std::string(element->name) + "(0.5)";
    if (var->type->is_array()) {
      for (unsigned k = 0; k < var->type->length; k++)
        body += "  " + std::string(var->name) + "[" + std::to_string(k) + "] = " + value + ";\n";
    } else {
      body += "  " + std::string(var->name) + " = " + value + ";\n";
    }
  }
  if (!es) {
    body +=
        "  gl_FrontColor = vec4(0.25); gl_BackColor = vec4(0.75);\n"
        "  gl_FrontSecondaryColor = vec4(0.5); gl_BackSecondaryColor = vec4(0.5);\n"
        "  gl_FogFragCoord = 1.0;\n";
    for (unsigned k = 0; k < 8; k++)
      body += "  gl_TexCoord[" + std::to_string(k) + "] = vec4(" + std::to_string(k) + ".0);\n";
  }
  return "#version " + std::to_string(version) + "\n" + (version >= 130 ? "in" : "attribute") +
         " vec4 corpus_position;\n" + decls + "void main() {\n  gl_Position = corpus_position;\n" + body + "}\n";
}

// Lookups the backend leaves to the fragment-program compiler: with
// explicit gradients, and texel fetches.
bool may_fall_back(const std::string &text) {
  return text.find("texelFetch") != std::string::npos || text.find("Grad") != std::string::npos;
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

bool never_ends(const gl_shader_program *prog) {
  auto *shader = reinterpret_cast<brw_glsl_shader_record *>(prog->_LinkedShaders[VORN_STAGE_FRAGMENT]);
  endless_loop_finder finder;
  finder.run(shader->lowered_ir);
  return finder.endless;
}

class FsCorpusTest : public fs_run_test::FsRunTest {
 protected:
  // The shader compiled by the front end, or null where it refuses it.
  gl_shader *try_compile(GLenum type, const std::string &source, std::string *log = nullptr) {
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
};

TEST_P(FsCorpusTest, EveryTestShaderCompilesAtWidth8AndRuns) {
  ASSERT_NE(std::getenv("VORN_SOURCE_DIR"), nullptr);
  eu_exec::callbacks hooks;
  hooks.sample = [](const eu_exec::sample_request &, eu_exec::texel_result &texels) {
    for (auto &channel : texels)
      channel.fill(0.5f);
    return true;
  };
  hooks.constant_read = [](unsigned, uint64_t, void *out, unsigned size) {
    std::memset(out, 0, size);
    return true;
  };
  std::set<std::string> files_with_shaders;
  for (const corpus_shader &s : corpus()) {
    gl_shader *fragment = try_compile(GL_FRAGMENT_SHADER, s.text);
    if (!fragment)
      continue;  // not a fragment shader, or one the front end must refuse
    SCOPED_TRACE(s.where + "\n" + s.text);
    const std::string vertex_text = vertex_shader_for(fragment);
    std::string log;
    gl_shader *vertex = try_compile(GL_VERTEX_SHADER, vertex_text, &log);
    if (!vertex) {
      _vorn_reference_shader(ctx, &fragment, nullptr);
      ADD_FAILURE() << "the vertex shader made for it does not compile:\n" << vertex_text << log;
      continue;
    }
    const GLuint name = _vorn_HashFindUnusedKeys(ctx->Shared->ShaderObjects, 1);
    gl_shader_program *prog = ctx->Driver.NewProgramObject(ctx, name);
    _vorn_HashInsert(ctx->Shared->ShaderObjects, name, prog);
    programs.push_back(prog);
    attach_shaders(ctx, prog, {vertex, fragment});
    _vorn_link_glsl_program(ctx, prog);
    if (!prog->LinkStatus)
      continue;  // one of several shaders of a program (a function defined elsewhere)
    files_with_shaders.insert(s.where.substr(0, s.where.find(':')));
    c = prepare(prog);
    c->compile_width = 16;
    const bool compiled = brw_fs_compile(brw, c);
    if (!compiled && may_fall_back(s.text))
      continue;
    EXPECT_TRUE(compiled) << "fell back to the fragment-program compiler";
    EXPECT_EQ(c->compile_width, 8u);
    EXPECT_LE(c->prog_data.grf_count, 128u);
    // And the code runs to its render-target write: every texture answers
    // grey, every pulled constant reads 0.
    if (compiled && !never_ends(prog))
      run_compiled(nullptr, hooks);
    ctx->Shader.CurrentFragmentProgram = nullptr;
  }
  // The harvest reached the shaders of the front end's, the linker's and the
  // backend's tests.
  for (const char *file : {"tests/glsl/linker_test.cpp", "tests/glsl/ir_to_vorn_test.cpp",
                           "tests/dri_hx40/fs_visit_test.cpp", "tools/render/scenes.cpp"})
    EXPECT_TRUE(files_with_shaders.count(file)) << file;
}

INSTANTIATE_TEST_SUITE_P(Chips, FsCorpusTest, ::testing::ValuesIn(brw_test::kBrwChips), brw_test::brw_chip_name);

}  // namespace
}  // namespace fs_corpus_test
