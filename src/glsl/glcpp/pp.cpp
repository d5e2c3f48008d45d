/* Entry point of the GLSL preprocessor, its message reporters and the
 * joining of continued directive lines. */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "glsl/glcpp/glcpp.h"

// Preprocesses one shader: directive lines continued by a backslash are joined first, then the
// lexer reads the joined text and the parser run fills the state's output and message log. Both
// are growing strings whose blocks may move when they grow, so their pointers are good only until
// the next append. Messages are formatted straight into the log, and an error also marks the run
// as failed. At the end the output is moved to the caller's context and the log copied out, both
// before the state is freed.
void glcpp_text_init(glcpp_text *text, void *ctx) {
  text->capacity = 64;
  text->length = 0;
  text->str = static_cast<char *>(ralloc_alloc(ctx, text->capacity));
  text->str[0] = '\0';
}

void glcpp_text_append(glcpp_text *text, const char *str, size_t n) {
  // The `<=` keeps a byte for the terminator: with capacity 64 and length 60, three characters fit
  // and a fourth makes the block grow to 128. If growing fails, the append is dropped and the text
  // stays as it was.
  if (text->capacity - text->length <= n) {
    size_t capacity = text->capacity * 2;
    if (capacity - text->length <= n)
      capacity = text->length + n + 1;
    char *grown = static_cast<char *>(ralloc_resize_block(text->str, capacity));
    if (!grown)
      return;
    text->str = grown;
    text->capacity = capacity;
  }
  memcpy(text->str + text->length, str, n);
  text->length += n;
  text->str[text->length] = '\0';
}

void glcpp_text_append_str(glcpp_text *text, const char *str) { glcpp_text_append(text, str, strlen(str)); }

static void text_vformat(glcpp_text *text, const char *fmt, va_list args) {
  char small[256];
  va_list copy;
  // The first formatting pass uses up the copy, because `args` is needed again when the result has
  // 256 or more characters.
  va_copy(copy, args);
  const int n = vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0)
    return;
  if (static_cast<size_t>(n) < sizeof small) {
    glcpp_text_append(text, small, static_cast<size_t>(n));
    return;
  }
  char *big = ralloc_vformat(nullptr, fmt, args);
  if (big)
    glcpp_text_append(text, big, static_cast<size_t>(n));
  ralloc_release(big);
}

void glcpp_text_format(glcpp_text *text, const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  text_vformat(text, fmt, args);
  va_end(args);
}

static void report(const YYLTYPE *locp, glcpp_parser_state *parser, const char *kind, const char *fmt, va_list args) {
  glcpp_text_format(&parser->message_log, "%u:%u(%u): preprocessor %s: ", locp->source, locp->first_line,
                    locp->first_column, kind);
  text_vformat(&parser->message_log, fmt, args);
  glcpp_text_append(&parser->message_log, "\n", 1);
}

void glcpp_report_error(const YYLTYPE *locp, glcpp_parser_state *parser, const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  report(locp, parser, "error", fmt, args);
  va_end(args);
  parser->failed = 1;
}

void glcpp_report_warning(const YYLTYPE *locp, glcpp_parser_state *parser, const char *fmt, ...) {
  va_list args;
  va_start(args, fmt);
  report(locp, parser, "warning", fmt, args);
  va_end(args);
}

/* Whether the line holding the backslash at src[backslash] is a directive:
 * the nearest '#' before it on the line has only blanks before it. */
static bool in_directive(const char *src, size_t copy_from, size_t backslash) {
  size_t hash = backslash;
  for (;;) {
    if (hash == copy_from)
      return false;
    hash--;
    if (src[hash] == '\n')
      return false;
    if (src[hash] == '#')
      break;
  }
  size_t start = hash;
  while (start > copy_from && glcpp_is_blank(src[start - 1]))
    start--;
  return start == copy_from || src[start - 1] == '\n';
}

/* Removes backslash-newlines on directive lines; the removed newlines
 * follow the joined line so that later lines keep their numbers. */
static char *join_directive_lines(glcpp_parser_state *parser, const char *src) {
  glcpp_text out;
  glcpp_text_init(&out, parser);
  size_t copy_from = 0;
  bool joining = false;
  size_t removed = 0;

  for (const char *nl = strchr(src, '\n'); nl; nl = strchr(nl + 1, '\n')) {
    const size_t at = static_cast<size_t>(nl - src);
    size_t backslash = SIZE_MAX;
    if (at > copy_from) {
      if (src[at - 1] == '\\')
        backslash = at - 1;
      else if (at - copy_from >= 2 && src[at - 1] == '\r' && src[at - 2] == '\\')
        backslash = at - 2;
    }
    // A doubled backslash before the newline does not continue the line.
    if (backslash != SIZE_MAX && backslash > 0 && src[backslash - 1] == '\\')
      backslash = SIZE_MAX;

    if (backslash != SIZE_MAX) {
      // Only a first piece is tested, since later pieces of a joined line hold no `#` of their
      // own. Skipping leaves `copy_from` in place, so the line is later copied with its backslash.
      if (!joining && !in_directive(src, copy_from, backslash))
        continue;
      glcpp_text_append(&out, src + copy_from, backslash - copy_from);
      removed = joining ? removed + 1 : 1;
      joining = true;
      copy_from = at + 1;
    } else if (joining) {
      glcpp_text_append(&out, src + copy_from, at + 1 - copy_from);
      for (; removed; removed--)
        glcpp_text_append(&out, "\n", 1);
      joining = false;
      copy_from = at + 1;
    }
  }
  glcpp_text_append_str(&out, src + copy_from);
  return out.str;
}

int glcpp_preprocess_source(void *ralloc_ctx, const char **shader, char **info_log, const gl_extensions *extensions,
                            unsigned api) {
  glcpp_parser_state *parser = glcpp_new_parser(extensions, api);

  const char *joined = join_directive_lines(parser, *shader);
  *shader = joined;
  glcpp_lexer_set_source(parser, joined);
  glcpp_parser_run(parser);

  // This must precede the copying of the log, or the message and the failure would be lost. One
  // message is given however many conditionals remain open.
  if (parser->conditionals)
    glcpp_report_error(&parser->conditionals->loc, parser, "Unterminated #if\n");

  if (*info_log)
    ralloc_append(info_log, parser->message_log.str);
  else
    *info_log = ralloc_copy_string(ralloc_ctx, parser->message_log.str);

  // The output hangs under the parser and would be freed with it, so it changes owner first. This
  // happens for failed runs too.
  ralloc_reparent(ralloc_ctx, parser->output_text.str);
  *shader = parser->output_text.str;

  const int failed = parser->failed;
  glcpp_free_parser(parser);
  return failed;
}
