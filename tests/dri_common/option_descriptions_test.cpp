// The option descriptions the driver exports.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "dri/common/dri_option_descriptions.h"
#include "dri/common/xmlconfig.h"

namespace {

// Parses the descriptions in its constructor and frees the result in its destructor, so an ASSERT
// that returns early leaks nothing. The environment is consulted during construction, so variables
// must be set or cleared before an object is made.
struct OptionInfo {
  dri_option_cache info{};
  OptionInfo(const char *text, unsigned count) { driLoadOptionInfo(&info, text, count); }
  ~OptionInfo() { driFreeOptionInfo(&info); }
};

struct Expected {
  const char *name;
  dri_option_type type;
  int def;     // bool: 0/1
  int lo, hi;  // enum range; lo > hi: none
};

// A lo of 1 with a hi of 0 marks a row without a range. The names double as environment variable
// names in clear_environment.
const Expected kDriverOptions[] = {
    {"vblank_mode", DRI_ENUM, 3, 0, 3},          {"bo_reuse", DRI_ENUM, 1, 0, 1},
    {"texture_tiling", DRI_BOOL, 1, 1, 0},       {"early_z", DRI_BOOL, 0, 1, 0},
    {"fragment_shader", DRI_BOOL, 1, 1, 0},      {"force_s3tc_enable", DRI_BOOL, 0, 1, 0},
    {"allow_large_textures", DRI_ENUM, 2, 0, 2}, {"no_rast", DRI_BOOL, 0, 1, 0},
    {"always_flush_batch", DRI_BOOL, 0, 1, 0},   {"always_flush_cache", DRI_BOOL, 0, 1, 0},
    {"stub_occlusion_query", DRI_BOOL, 0, 1, 0},
};

// An environment variable named like an option replaces its default, so a stray one in the
// caller's shell would fail the default checks.
void clear_environment() {
  for (const Expected &e : kDriverOptions)
    unsetenv(e.name);
}

void expect_options(const dri_option_cache *c, const Expected *begin, const Expected *end) {
  for (const Expected *e = begin; e != end; e++) {
    SCOPED_TRACE(e->name);
    // Stops here for an unknown option, because findOption's result is used as an index just
    // below.
    ASSERT_TRUE(driOptionHasType(c, e->name, e->type));
    const dri_option_info &info = c->info[findOption(c, e->name)];
    if (e->type == DRI_BOOL) {
      EXPECT_EQ(driQueryOptionb(c, e->name), e->def != 0);
      EXPECT_EQ(info.nRanges, 0u);
    } else {
      EXPECT_EQ(driQueryOptioni(c, e->name), e->def);
      ASSERT_EQ(info.nRanges, 1u);
      EXPECT_EQ(info.ranges[0].start._int, e->lo);
      EXPECT_EQ(info.ranges[0].end._int, e->hi);
    }
  }
}

// Moves on by one character after each hit, so overlapping matches would count too.
size_t count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    n++;
  return n;
}

TEST(DriConfigOptions, ElevenOptionsWithTheirDefaults) {
  clear_environment();
  testing::internal::CaptureStderr();
  OptionInfo o(__driConfigOptions, DRI_CONFIG_OPTION_COUNT);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // count matches
  // This is not a number of slots, since 11 options must fit; as a power of two, 5 gives 32.
  EXPECT_EQ(o.info.tableSize, 5u);
  expect_options(&o.info, std::begin(kDriverOptions), std::end(kDriverOptions));
}

TEST(DriConfigOptions, Languages) {
  const std::string text = __driConfigOptions;
  EXPECT_EQ(count(text, "<section>"), 3u);
  // One English description for each of the 3 sections and 11 options makes 14.
  EXPECT_EQ(count(text, "lang=\"en\""), 3u + 11u);
  // Sections and six of the options carry every language.
  for (const char *lang : {"de", "es", "nl", "fr", "sv"})
    EXPECT_EQ(count(text, std::string("lang=\"") + lang + "\""), 3u + 6u) << lang;
  for (const char *english :
       {"Performance", "Image Quality", "Debugging", "Synchronization with vertical refresh (swap intervals)",
        "Buffer object reuse", "Enable reuse of all sizes of buffer objects",
        "Support larger textures not guaranteed to fit into graphics memory",
        "At least 1 texture must fit under worst-case assumptions",
        "Enable stub ARB_occlusion_query support on 915/945."})
    EXPECT_NE(text.find(std::string("text=\"") + english + "\""), std::string::npos) << english;
}

TEST(DriConfigOptions, EnvironmentOverride) {
  clear_environment();
  setenv("no_rast", "true", 1);
  testing::internal::CaptureStderr();
  OptionInfo o(__driConfigOptions, DRI_CONFIG_OPTION_COUNT);
  // The notice goes to stderr while the descriptions are parsed, so the capture has to start
  // before the object is made.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ATTENTION: default value of option no_rast overridden by environment.\n");
  EXPECT_TRUE(driQueryOptionb(&o.info, "no_rast"));
  unsetenv("no_rast");
}

TEST(Dri2ConfigOptions, VblankModeOnly) {
  clear_environment();
  testing::internal::CaptureStderr();
  OptionInfo o(__dri2ConfigOptions, DRI2_CONFIG_OPTION_COUNT);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(o.info.tableSize, 1u);
  // The default here is 2, where the other set of descriptions has 3; the range is the same.
  const Expected vblank = {"vblank_mode", DRI_ENUM, 2, 0, 3};
  expect_options(&o.info, &vblank, &vblank + 1);
  const std::string text = __dri2ConfigOptions;
  for (const char *lang : {"en", "de", "es", "nl", "fr", "sv"})
    EXPECT_EQ(count(text, std::string("lang=\"") + lang + "\""), 2u) << lang;
}

// The built driver exports the descriptions the parser accepts.
TEST(DriverExports, OptionDescriptionsAreExported) {
  const char *build = std::getenv("VORN_BUILD_DIR");
  ASSERT_NE(build, nullptr);
  const std::string path = std::string(build) + "/hx40_dri.so";
  // RTLD_NOW makes an unresolved function fail the load here, and RTLD_LOCAL keeps the driver's
  // symbols from serving libraries loaded later.
  void *driver = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(driver, nullptr) << dlerror();
  // The symbol is the character array itself, so its address is already the text; a pointer
  // variable would need one more dereference.
  const auto *options = static_cast<const char *>(dlsym(driver, "__driConfigOptions"));
  const auto *dri2 = static_cast<const char *>(dlsym(driver, "__dri2ConfigOptions"));
  ASSERT_NE(options, nullptr);
  ASSERT_NE(dri2, nullptr);
  EXPECT_STREQ(options, __driConfigOptions);
  EXPECT_STREQ(dri2, __dri2ConfigOptions);
  EXPECT_NE(dlsym(driver, "__driDriverExtensions"), nullptr);
  // Comes last because options and dri2 point into the loaded driver.
  dlclose(driver);
}

}  // namespace
