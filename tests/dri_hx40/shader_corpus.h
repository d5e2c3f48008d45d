// The shader texts of the compiler's and the driver's tests, harvested at
// run time from their sources: C++ string literals holding a `main` (adjacent
// literals joined, escapes decoded) under the folders below, and the GLSL
// parser fuzzer's seed files. VORN_SOURCE_DIR names the checkout.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "glsl/ir.h"
#include "glsl/ir_hierarchical_visitor.h"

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

// Where the shaders of the compiler's and the driver's tests are.
inline const char *const kSourceFolders[] = {"tests/glsl", "tests/main", "tests/dri_hx40", "tests/e2e", "tools/render"};
inline const char *const kSeedFolders[] = {"fuzz/corpus/glsl_parse"};

inline std::vector<corpus_shader> harvest(const fs::path &root) {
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

inline const std::vector<corpus_shader> &corpus() {
  static const std::vector<corpus_shader> shaders = [] {
    const char *root = std::getenv("VORN_SOURCE_DIR");
    return root ? harvest(root) : std::vector<corpus_shader>{};
  }();
  return shaders;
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

}  // namespace shader_corpus
