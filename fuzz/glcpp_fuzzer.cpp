/* Fuzzes the GLSL preprocessor entry point. The first byte chooses the API
 * kind and extension flags; the rest is the shader text (a NUL ends it, as
 * in a real compile). */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "glsl/glcpp/glcpp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  const uint8_t select = data[0];
  const std::string source(reinterpret_cast<const char *>(data) + 1, size - 1);

  gl_extensions ext = {};
  ext.EXT_texture_array = select & 1;
  ext.ARB_fragment_coord_conventions = (select >> 1) & 1;
  ext.ARB_explicit_attrib_location = (select >> 2) & 1;

  void *ctx = ralloc_new_context(nullptr);
  char *log = ralloc_copy_string(ctx, "");
  const char *text = source.c_str();
  const int failed = glcpp_preprocess_source(ctx, &text, &log, (select & 0x80) ? &ext : nullptr,
                                             (select & 0x40) ? GLCPP_API_OPENGLES2 : GLCPP_API_OPENGL);
  /* A run fails exactly when it reported an error. */
  if ((failed != 0) != (strstr(log, "preprocessor error: ") != nullptr))
    __builtin_trap();
  if (ralloc_parent(text) != ctx)
    __builtin_trap();
  ralloc_release(ctx);
  return 0;
}
