// The extension table, switching by name, VORN_EXTENSION_OVERRIDE and the
// strings built from the flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "main/extensions.h"
#include "util/imports.h"

namespace {

using namespace core_test;

// A zeroed context record with freshly reset flags: enough for everything
// here except make-current.
struct bare_context {
  std::unique_ptr<gl_context> ctx{new gl_context{}};
  explicit bare_context(uint32_t api = API_OPENGL) {
    // The API is stored before the reset, so the reset already sees the final value.
    ctx->API = api;
    _vorn_reset_extension_flags(ctx.get());
  }
  // The string is a malloc block that deleting the context structure would not release. The
  // destructor body runs before ctx is destroyed, so the pointer is still valid, and freeing null
  // does nothing.
  ~bare_context() { free(ctx->ExtensionString); }
  gl_context *operator->() const { return ctx.get(); }
  gl_context *get() const { return ctx.get(); }
};

// Splits on any whitespace and yields no empty words, so doubled or trailing spaces are invisible
// to it. ListsTheContextsApiRowsInTableOrder checks those on the raw text.
std::vector<std::string> split(const std::string &text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;)
    words.push_back(w);
  return words;
}

// Compares whole words, because a plain substring search would also accept a longer extension name
// that merely contains the wanted one.
bool contains_word(const std::string &text, const std::string &word) {
  for (const std::string &w : split(text)) {
    if (w == word)
      return true;
  }
  return false;
}

// Restores VORN_EXTENSION_OVERRIDE's absence.
struct override_env {
  // The last argument makes setenv replace a value inherited from the environment. The override is
  // read while an extension string is built, so this object must be alive during that call.
  explicit override_env(const char *value) { setenv("VORN_EXTENSION_OVERRIDE", value, 1); }
  ~override_env() { unsetenv("VORN_EXTENSION_OVERRIDE"); }
};

TEST(ExtensionTable, RowsReadBytesOfTheFlagBlock) {
  std::set<std::string> names;
  size_t rows = 0;
  // A row with a null Name ends the table; rows counts the entries before it.
  for (const gl_extension_row *row = _vorn_extension_table; row->Name; row++, rows++) {
    // insert() reports false in second when the name is already present, which exposes duplicates.
    EXPECT_TRUE(names.insert(row->Name).second) << row->Name << " appears twice";
    // Flag is a byte offset into gl_extension_flags, so it must be above 0 and below the size of
    // the structure, here 158.
    EXPECT_GT(row->Flag, 0u) << row->Name;
    EXPECT_LT(row->Flag, sizeof(gl_extension_flags)) << row->Name;
    EXPECT_EQ(row->Apis & ~(API_BIT_GL | API_BIT_ES1 | API_BIT_ES2), 0) << row->Name;
  }
  // Exact counts: adding a row or a flag means updating these two numbers as well.
  EXPECT_EQ(rows, 203u);
  EXPECT_EQ(sizeof(gl_extension_flags), 158u);
}

TEST(ExtensionTable, AliasRowsSwitchTogether) {
  // Rows are aliases when they hold the same flag offset, so switching one name changes what the
  // others report.
  const struct {
    const char *set;
    std::vector<const char *> also;
  } cases[] = {
      {"GL_OES_mapbuffer", {"GL_ARB_vertex_buffer_object"}},
      {"GL_NV_texture_rectangle", {"GL_ARB_texture_rectangle", "GL_EXT_texture_rectangle"}},
      {"GL_OES_stencil8",
       {"GL_EXT_framebuffer_object", "GL_OES_depth24", "GL_OES_fbo_render_mipmap", "GL_OES_framebuffer_object",
        "GL_OES_rgb8_rgba8"}},
      {"GL_OES_depth32", {"GL_OES_compressed_paletted_texture", "GL_OES_stencil1", "GL_OES_stencil4"}},
      {"GL_EXT_texture_compression_dxt1", {"GL_EXT_texture_compression_s3tc"}},
  };
  for (const auto &c : cases) {
    bare_context ctx;
    // Clears the defaults, so a flag found set afterwards can only come from the call below.
    memset(&ctx->Extensions, 0, sizeof ctx->Extensions);
    ASSERT_TRUE(_vorn_set_extension_by_name(ctx.get(), c.set, true)) << c.set;
    for (const char *other : c.also)
      EXPECT_EQ(_vorn_extension_is_enabled(ctx.get(), other), 1) << other << " with " << c.set;
    // Now the other direction: switching off through an alias must also turn off the name that was
    // used to switch on.
    ASSERT_TRUE(_vorn_set_extension_by_name(ctx.get(), c.also.front(), false));
    EXPECT_EQ(_vorn_extension_is_enabled(ctx.get(), c.set), 0) << c.set;
  }
  // The never-listed rows share byte 2; the always-on rows byte 1.
  bare_context ctx;
  _vorn_set_extension_by_name(ctx.get(), "GL_OES_stencil1", true);
  // The same byte is read by member name and by raw offset, so moving the field within the
  // structure fails the test.
  EXPECT_EQ(ctx->Extensions.dummy_false, 1);
  EXPECT_EQ(reinterpret_cast<const uint8_t *>(&ctx->Extensions)[2], 1);
}

TEST(ExtensionFlags, ResetSetsTheDefaultsAndTheAlwaysOnRows) {
  bare_context ctx;
  // Mixes names that must be on right after a reset with names that stay off until a driver or a
  // test enables them.
  const struct {
    const char *name;
    uint8_t on;
  } cases[] = {
      {"GL_ARB_copy_buffer", 1},
      {"GL_ARB_window_pos", 1},
      {"GL_VORN_window_pos", 1},
      {"GL_SGIS_texture_edge_clamp", 1},
      {"GL_EXT_texture_edge_clamp", 1},
      {"GL_OES_texture_3D", 1},
      {"GL_OES_mapbuffer", 1},
      {"GL_SUN_multi_draw_arrays", 1},
      {"GL_OES_element_index_uint", 1},
      {"GL_OES_fixed_point", 1},
      {"GL_EXT_texture_type_2_10_10_10_REV", 1},
      {"GL_ARB_multitexture", 0},
      {"GL_ARB_sync", 0},
      {"GL_OES_depth32", 0},
      {"GL_ARB_texture_cube_map", 0},
      {"GL_S3_s3tc", 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(_vorn_extension_is_enabled(ctx.get(), c.name), c.on) << c.name;
  // The two placeholder flags keep opposite values: dummy stays 0, while dummy_true is what the
  // permanent rows read.
  EXPECT_EQ(ctx->Extensions.dummy, 0);
  EXPECT_EQ(ctx->Extensions.dummy_true, 1);

  // 32 default features, 6 rows sharing their flags, 7 always-on rows: 45
  // enabled rows, of which the 34 listed for desktop GL are counted.
  EXPECT_EQ(_vorn_count_enabled_extensions(ctx.get()), 34u);
}

TEST(ExtensionFlags, SwitchingByNameRefusesWithAnInternalProblem) {
  // One row for each reason to refuse: a name not in the table, null, a name in the wrong case,
  // switching off a permanent row, and a change after the string was built.
  const struct {
    const char *what;
    const char *name;
    bool state;
    bool string_built;
    const char *message;
  } cases[] = {
      {"unknown", "GL_FOO_bar", true, false, "Trying to enable/disable unknown extension GL_FOO_bar"},
      {"null", nullptr, true, false, "Trying to enable/disable unknown extension (null)"},
      {"case differs", "gl_arb_sync", true, false, "Trying to enable/disable unknown extension gl_arb_sync"},
      {"permanent", "GL_OES_fixed_point", false, false,
       "Trying to disable a permanently enabled extension: GL_OES_fixed_point"},
      {"too late", "GL_ARB_sync", true, true,
       "Trying to enable/disable extension after glGetString(GL_EXTENSIONS): GL_ARB_sync"},
  };
  for (const auto &c : cases) {
    bare_context ctx;
    // A non-null ExtensionString is what marks the string as built; from then on switches are
    // refused. The context's destructor frees this copy.
    if (c.string_built)
      ctx->ExtensionString = _vorn_duplicate_string("");
    const gl_extension_flags before = ctx->Extensions;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(_vorn_set_extension_by_name(ctx.get(), c.name, c.state)) << c.what;
    const std::string err = testing::internal::GetCapturedStderr();
    // Searches instead of comparing the whole output, so other text on stderr does not matter.
    EXPECT_NE(err.find(std::string("implementation error: ") + c.message + "\n"), std::string::npos)
        << c.what << ": " << err;
    // The whole flag block is compared, so a refused call may not have changed some other
    // extension either.
    EXPECT_EQ(memcmp(&before, &ctx->Extensions, sizeof before), 0) << c.what;
  }
}

TEST(ExtensionFlags, EnablingAPermanentRowIsAcceptedAndChangesNothing) {
  bare_context ctx;
  const gl_extension_flags before = ctx->Extensions;
  testing::internal::CaptureStderr();
  // Only switching a permanent row off is refused. Asking for the state it already has succeeds
  // without a message.
  EXPECT_TRUE(_vorn_set_extension_by_name(ctx.get(), "GL_OES_query_matrix", true));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(memcmp(&before, &ctx->Extensions, sizeof before), 0);
}

TEST(ExtensionFlags, SwitchOnAndOffAddASecondReport) {
  bare_context ctx;
  testing::internal::CaptureStderr();
  // Successful switches print nothing; the capture must stay empty for both calls.
  _vorn_switch_on_extension(ctx.get(), "GL_ARB_sync");
  _vorn_switch_off_extension(ctx.get(), "GL_ARB_copy_buffer");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(ctx->Extensions.ARB_sync, 1);
  EXPECT_EQ(ctx->Extensions.ARB_copy_buffer, 0);

  testing::internal::CaptureStderr();
  // Both calls fail inside _vorn_set_extension_by_name, and the switch functions then add a line
  // of their own. That line says unknown even for a permanent row that is in the table.
  _vorn_switch_off_extension(ctx.get(), "GL_OES_single_precision");
  _vorn_switch_on_extension(ctx.get(), "GL_FOO_bar");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Trying to disable unknown extension: GL_OES_single_precision"), std::string::npos) << err;
  EXPECT_NE(err.find("Trying to enable unknown extension: GL_FOO_bar"), std::string::npos) << err;
}

TEST(ExtensionFlags, SoftwareSetAddsS3tcOnlyWithTheCodecLibrary) {
  for (uint8_t dxtn : {0, 1}) {
    bare_context ctx;
    // Must be set before the enable call, which decides on the S3TC rows from it.
    ctx->DxtnLibraryLoaded = dxtn;
    _vorn_enable_sw_extensions(ctx.get());
    EXPECT_EQ(ctx->Extensions.TDFX_texture_compression_FXT1, 1);
    EXPECT_EQ(ctx->Extensions.ARB_fragment_program, 1);
    EXPECT_EQ(ctx->Extensions.EXT_gpu_program_parameters, 1);
    // The loop value doubles as the expected result: with 0 both compression names stay off, with
    // 1 both are on.
    EXPECT_EQ(_vorn_extension_is_enabled(ctx.get(), "GL_EXT_texture_compression_dxt1"), dxtn);
    EXPECT_EQ(_vorn_extension_is_enabled(ctx.get(), "GL_S3_s3tc"), dxtn);
  }
}

TEST(ExtensionString, ListsTheContextsApiRowsInTableOrder) {
  bare_context ctx;
  // Enables more rows than the defaults, among them the cube map flag, which an ES 1 row also
  // reads. This gives the API filter something to leave out.
  _vorn_enable_gl13_extensions(ctx.get());
  char *text = _vorn_build_extension_string(ctx.get());
  ASSERT_NE(text, nullptr);
  const std::string s = text;
  free(text);

  // The expected list is rebuilt from the table with two conditions, the desktop bit and a set
  // flag. Comparing vectors checks the order as well as the names.
  std::vector<std::string> expected;
  for (const gl_extension_row *row = _vorn_extension_table; row->Name; row++) {
    if ((row->Apis & API_BIT_GL) && _vorn_extension_is_enabled(ctx.get(), row->Name))
      expected.push_back(row->Name);
  }
  EXPECT_EQ(split(s), expected);
  ASSERT_FALSE(s.empty());
  // Each name is followed by one space, including the last; split() would hide a mistake here.
  EXPECT_EQ(s.back(), ' ');
  EXPECT_EQ(s.find("  "), std::string::npos);
  EXPECT_TRUE(contains_word(s, "GL_ARB_texture_cube_map"));
  EXPECT_TRUE(contains_word(s, "GL_EXT_texture_cube_map"));
  EXPECT_FALSE(contains_word(s, "GL_OES_texture_cube_map")) << "an ES 1 row";
  EXPECT_FALSE(contains_word(s, "GL_OES_mapbuffer"));
  EXPECT_FALSE(contains_word(s, "GL_OES_fixed_point"));
}

TEST(ExtensionString, OtherApisListTheirOwnRows) {
  // All contexts start from the same reset call, so what separates the lists is the API bits of
  // the rows: each case names one row that must appear and one that must not.
  const struct {
    uint32_t api;
    const char *listed;
    const char *not_listed;
  } cases[] = {
      {API_OPENGLES, "GL_OES_fixed_point", "GL_ARB_copy_buffer"},
      {API_OPENGLES2, "GL_OES_mapbuffer", "GL_OES_fixed_point"},
      {API_OPENGLES2, "GL_EXT_texture_type_2_10_10_10_REV", "GL_EXT_abgr"},
  };
  for (const auto &c : cases) {
    bare_context ctx(c.api);
    char *text = _vorn_build_extension_string(ctx.get());
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(contains_word(text, c.listed)) << c.api << ": " << text;
    EXPECT_FALSE(contains_word(text, c.not_listed)) << c.api << ": " << text;
    free(text);
  }
}

// glGetStringi and GL_NUM_EXTENSIONS give exactly the names of the
// GL_EXTENSIONS string, in its order, for every API: no ES-only row that
// shares a flag with a desktop feature slips in.
TEST(ExtensionString, IndexedNamesAreTheExtensionString) {
  for (uint32_t api : {API_OPENGL, API_OPENGLES, API_OPENGLES2}) {
    SCOPED_TRACE(api);
    bare_context ctx(api);
    // This flag is read by two desktop rows and one ES 1 row, so an index that ignored the API
    // bits would return a name missing from the string.
    ASSERT_TRUE(_vorn_set_extension_by_name(ctx.get(), "GL_ARB_texture_cube_map", true));
    char *text = _vorn_build_extension_string(ctx.get());
    ASSERT_NE(text, nullptr);
    const std::vector<std::string> listed = split(text);
    free(text);
    const GLuint count = _vorn_count_enabled_extensions(ctx.get());
    std::vector<std::string> names;
    for (GLuint i = 0; i < count; i++) {
      const char *name = _vorn_enabled_extension_name(ctx.get(), i);
      // Must be fatal: building a std::string from a null pointer is undefined.
      ASSERT_NE(name, nullptr) << i;
      names.emplace_back(name);
    }
    EXPECT_EQ(names, listed);
    // Valid indices run from 0 to count - 1. The first one past the end and the largest GLuint
    // must both give null.
    EXPECT_EQ(_vorn_enabled_extension_name(ctx.get(), count), nullptr);
    EXPECT_EQ(_vorn_enabled_extension_name(ctx.get(), 0xFFFFFFFFu), nullptr);
  }
  bare_context desktop;
  EXPECT_EQ(std::string(_vorn_enabled_extension_name(desktop.get(), 0)), "GL_ARB_copy_buffer");
  // Both names are enabled by default but not listed for desktop GL, so they must not be reachable
  // by index.
  for (GLuint i = 0; i < _vorn_count_enabled_extensions(desktop.get()); i++) {
    const std::string name = _vorn_enabled_extension_name(desktop.get(), i);
    EXPECT_NE(name, "GL_OES_mapbuffer");
    EXPECT_NE(name, "GL_OES_fixed_point");
  }
}

TEST(ExtensionString, CountFollowsFlagsSwitchedByName) {
  bare_context ctx;
  const GLuint before = _vorn_count_enabled_extensions(ctx.get());
  ASSERT_TRUE(_vorn_set_extension_by_name(ctx.get(), "GL_ARB_texture_cube_map", true));
  EXPECT_EQ(_vorn_count_enabled_extensions(ctx.get()), before + 2) << "three rows read that flag, two for desktop GL";
}

TEST(ExtensionOverride, DisablesKnownNamesAndAppendsUnknownOnes) {
  bare_context ctx;
  // A leading minus switches a known row off. A name not in the table is reported on stderr and
  // still added to the text.
  override_env env("-GL_ARB_window_pos GL_FOO_bar");
  testing::internal::CaptureStderr();
  char *text = _vorn_build_extension_string(ctx.get());
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_NE(text, nullptr);
  const std::string s = text;
  free(text);

  // Building the string also changes the context's flags. The VORN name reads the same flag as the
  // ARB one, so it disappears with it.
  EXPECT_EQ(ctx->Extensions.ARB_window_pos, 0);
  EXPECT_EQ(_vorn_extension_is_enabled(ctx.get(), "GL_VORN_window_pos"), 0);
  EXPECT_FALSE(contains_word(s, "GL_ARB_window_pos"));
  EXPECT_FALSE(contains_word(s, "GL_VORN_window_pos"));
  EXPECT_NE(err.find("Trying to enable/disable unknown extension GL_FOO_bar"), std::string::npos) << err;
  // The added name directly follows the space after the last listed row and has no trailing space
  // itself.
  const std::string tail = "GL_SUN_multi_draw_arrays GL_FOO_bar";  // the last row in use
  // Fatal, because a shorter text would make the start position below wrap around and substr
  // throw.
  ASSERT_GE(s.size(), tail.size());
  EXPECT_EQ(s.substr(s.size() - tail.size()), tail) << s;
}

TEST(ExtensionOverride, TokensAndTheirSeparators) {
  // Covers spaces and tabs as separators, a lone minus and a minus inside a word. In
  // GL_ARB_copy-_buffer the minus is dropped from the name and still means off, so
  // GL_ARB_copy_buffer is cleared.
  const struct {
    const char *value;
    const char *on;        // a row the override turns on, or null
    const char *off;       // a row it turns off, or null
    const char *appended;  // what follows the last known name
  } cases[] = {
      {"GL_ARB_sync", "GL_ARB_sync", nullptr, ""},
      {"  GL_ARB_sync\t\tGL_NV_blend_square  ", "GL_NV_blend_square", nullptr, ""},
      {"GL_ARB_copy-_buffer", nullptr, "GL_ARB_copy_buffer", ""},
      {"GL_FOO GL_BAR", nullptr, nullptr, "GL_FOO GL_BAR"},
      // Refused removals are not advertised.
      {"-GL_FOO -GL_OES_fixed_point", nullptr, nullptr, ""},
      {"-", nullptr, nullptr, ""},
      {"", nullptr, nullptr, ""},
  };
  for (const auto &c : cases) {
    bare_context ctx;
    override_env env(c.value);
    testing::internal::CaptureStderr();
    char *extra = get_extension_override(ctx.get());
    // Ends the capture and discards the text; it only keeps the expected complaints out of the
    // test log.
    testing::internal::GetCapturedStderr();
    // Null and an empty string both mean that nothing is to be appended.
    EXPECT_STREQ(extra ? extra : "", c.appended) << c.value;
    free(extra);
    if (c.on) {
      EXPECT_EQ(_vorn_extension_is_enabled(ctx.get(), c.on), 1) << c.value;
    }
    if (c.off) {
      EXPECT_EQ(_vorn_extension_is_enabled(ctx.get(), c.off), 0) << c.value;
    }
  }
}

TEST(ExtensionOverride, UnsetMeansNoChange) {
  // Removes a value inherited from the shell, which would otherwise make the result depend on
  // where the test runs.
  unsetenv("VORN_EXTENSION_OVERRIDE");
  bare_context ctx;
  const gl_extension_flags before = ctx->Extensions;
  EXPECT_EQ(get_extension_override(ctx.get()), nullptr);
  EXPECT_EQ(memcmp(&before, &ctx->Extensions, sizeof before), 0);
}

TEST(ExtensionOverride, OverlongNamesAreDroppedWhole) {
  // A cut-off name must not switch the row it happens to spell.
  const std::string name = "GL_ARB_sync" + std::string(1000, 'x');
  bare_context ctx;
  override_env env(name.c_str());
  testing::internal::CaptureStderr();
  char *extra = get_extension_override(ctx.get());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(extra, nullptr);
  free(extra);
  // The flag is off after a reset, so a 1 here would mean that part of the long word was matched.
  EXPECT_EQ(ctx->Extensions.ARB_sync, 0);
  EXPECT_NE(err.find("longer than 999 characters"), std::string::npos) << err;
}

TEST(ExtensionStrings, ConcatenationFreesTheFirstText) {
  // Ownership moves along the chain: each call consumes its first argument and returns a new
  // owner, so a and b must not be used or freed after being passed on.
  char *a = _vorn_concat_strings(nullptr, "GL_A");
  ASSERT_NE(a, nullptr);
  char *b = _vorn_concat_strings(a, " GL_B");
  EXPECT_STREQ(b, "GL_A GL_B");
  // A null second text still hands back the first one, and two nulls give an empty string rather
  // than null. Only c and d are left to free.
  char *c = _vorn_concat_strings(b, nullptr);
  EXPECT_STREQ(c, "GL_A GL_B");
  char *d = _vorn_concat_strings(nullptr, nullptr);
  EXPECT_STREQ(d, "");
  free(c);
  free(d);
}

using ExtensionsAtMakeCurrent = CoreTest;

TEST_F(ExtensionsAtMakeCurrent, StringIsFrozenAfterTheFirstMakeCurrent) {
  const gl_visual_config vis = make_visual(24, 8);
  context_ptr ctx = make_context(vis);
  framebuffer_ptr window = make_window(vis, 8, 8);
  // The first make-current builds and stores the string, which closes the flags to later changes.
  ASSERT_TRUE(_vorn_set_current_context(ctx.get(), window.get(), window.get()));
  ASSERT_NE(ctx->ExtensionString, nullptr);
  EXPECT_TRUE(contains_word(ctx->ExtensionString, "GL_ARB_copy_buffer"));

  const gl_extension_flags before = ctx->Extensions;
  testing::internal::CaptureStderr();
  // The switch is refused for being late, so two messages follow: the reason from
  // _vorn_set_extension_by_name and the general one from the switch function.
  _vorn_switch_on_extension(ctx.get(), "GL_ARB_sync");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Trying to enable/disable extension after glGetString(GL_EXTENSIONS): GL_ARB_sync"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("Trying to enable unknown extension: GL_ARB_sync"), std::string::npos) << err;
  EXPECT_EQ(memcmp(&before, &ctx->Extensions, sizeof before), 0);
}

TEST_F(ExtensionsAtMakeCurrent, OverrideIsAppliedAtTheFirstMakeCurrent) {
  const gl_visual_config vis = make_visual(24, 8);
  context_ptr ctx = make_context(vis);
  framebuffer_ptr window = make_window(vis, 8, 8);
  {
    // The scope keeps the variable set just for the make-current call. The checks after it show
    // that the result is stored in the context and no longer depends on the environment.
    override_env env("GL_ARB_sync -GL_EXT_abgr");
    ASSERT_TRUE(_vorn_set_current_context(ctx.get(), window.get(), window.get()));
  }
  ASSERT_NE(ctx->ExtensionString, nullptr);
  EXPECT_TRUE(contains_word(ctx->ExtensionString, "GL_ARB_sync"));
  EXPECT_FALSE(contains_word(ctx->ExtensionString, "GL_EXT_abgr"));
  // The flag is cleared too, not just the name left out of the string.
  EXPECT_EQ(ctx->Extensions.EXT_abgr, 0);
}

}  // namespace
