// Opens hx40_dri.so and lists the DRI records it exports.
#include "vorn_dri/dri_interface.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char **argv) {
  std::string path = "./hx40_dri.so";
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--driver") && i + 1 < argc)
      path = argv[++i];
  }
  void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "vorn_info: cannot open driver %s: %s\n", path.c_str(), dlerror());
    return 1;
  }
  auto exts = static_cast<const dri_extension_record *const *>(dlsym(handle, "__driDriverExtensions"));
  if (!exts) {
    std::fprintf(stderr, "vorn_info: %s exports no __driDriverExtensions\n", path.c_str());
    return 1;
  }
  std::printf("driver: %s\n", path.c_str());
  std::printf("DRI records:\n");
  int count = 0;
  for (; exts[count]; ++count)
    std::printf("  %s version %d\n", exts[count]->name, exts[count]->version);
  if (!count)
    std::printf("  (none)\n");
  for (const char *sym : {"__driConfigOptions", "__dri2ConfigOptions"})
    std::printf("%s: %s\n", sym, dlsym(handle, sym) ? "present" : "missing");
  dlclose(handle);
  return 0;
}
