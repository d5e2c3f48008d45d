// driconf: value readers, embedded option descriptions and drirc files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "dri/common/xmlconfig.h"

namespace {

// --- Value readers -------------------------------------------------------

struct ValueCase {
  // Selects the reader parseOptionValue uses, and in the Table test also which member of the value
  // is compared.
  dri_option_type type;
  const char *text;
  // The return value expected of parseOptionValue. When it is false the value column is not looked
  // at, so those rows just carry 0.
  bool ok;
  double value;  // bool: 0/1
};

// Numbers may have blanks on both sides, while a bool may only have them in front. The base of an
// integer follows its prefix, with the sign read before it: "0x10" is 16, "010" is 8, "-0x10" is
// -16. Text left over after the number makes the whole value fail, as in "42x" or "4 2".
const ValueCase kValueCases[] = {
    {DRI_BOOL, "true", true, 1},    {DRI_BOOL, "false", true, 0},    {DRI_BOOL, " \t\n\r\f\vtrue", true, 1},
    {DRI_BOOL, "true ", false, 0},  // bools match exactly after leading blanks
    {DRI_BOOL, "TRUE", false, 0},   {DRI_BOOL, "1", false, 0},       {DRI_BOOL, "", false, 0},
    {DRI_INT, "42", true, 42},      {DRI_INT, " 42 \n", true, 42},   {DRI_INT, "0x10", true, 16},
    {DRI_INT, "0X1f", true, 31},    {DRI_INT, "010", true, 8},       {DRI_INT, "0", true, 0},
    {DRI_INT, "-0x10", true, -16},  {DRI_INT, "+7", true, 7},        {DRI_INT, "-2147483648", true, -2147483648.0},
    {DRI_INT, "09", false, 0},  // 9 is no octal digit
    {DRI_INT, "0x", false, 0},      {DRI_INT, "42x", false, 0},      {DRI_INT, "4 2", false, 0},
    {DRI_INT, "-", false, 0},       {DRI_INT, "", false, 0},         {DRI_INT, "   ", false, 0},
    {DRI_ENUM, "3", true, 3},       {DRI_FLOAT, "1.5e2", true, 150}, {DRI_FLOAT, "1.5E-1", true, 0.15f},
    {DRI_FLOAT, "-.5", true, -0.5}, {DRI_FLOAT, "2.", true, 2},      {DRI_FLOAT, "+3.25", true, 3.25},
    {DRI_FLOAT, "0e99", true, 0},   {DRI_FLOAT, "e5", false, 0},     {DRI_FLOAT, ".", false, 0},
    {DRI_FLOAT, "1e", false, 0},  // the exponent is not taken, so "e" is left over
    {DRI_FLOAT, "1.5f", false, 0},
};

// Runs every row through parseOptionValue and compares the member that belongs to the row's type.
// The trace names type and text, since the loop gives each failure the same source position.
TEST(ParseOptionValue, Table) {
  for (const ValueCase &c : kValueCases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " '" << c.text << "'");
    dri_option_value v;
    // Fills the value with a pattern that no integer row expects, so a reader that reports success
    // without storing an integer cannot pass on leftover memory.
    v._int = 0x5a5a5a5a;
    // Fatal on purpose: if the return value is wrong, v may hold nothing worth comparing, so the
    // test stops at this row.
    ASSERT_EQ(parseOptionValue(&v, c.type, c.text), c.ok);
    if (!c.ok)
      continue;
    switch (c.type) {
    case DRI_BOOL: EXPECT_EQ(v._bool, c.value != 0); break;
    // Enums are stored in the same member as integers; only the declared type tells them apart.
    case DRI_ENUM:
    case DRI_INT: EXPECT_EQ(v._int, static_cast<int32_t>(c.value)); break;
    // Compares with a tolerance of a few units in the last place, because decimal fractions such
    // as 0.15 have no exact float form.
    case DRI_FLOAT: EXPECT_FLOAT_EQ(v._float, static_cast<float>(c.value)); break;
    }
  }
}

// Checks both results of strToI, the number and the tail, which points at the first character not
// consumed. Callers need the tail to tell a complete number from one with something behind it.
TEST(StrToI, BasesAndTail) {
  const char *tail;
  const char text[] = "zZ!";
  // Letters count as digits from 10 upwards in either case, so z and Z are both 35 and the result
  // is 35 * 36 + 35 = 1295. The '!' ends the number at index 2.
  EXPECT_EQ(strToI(text, &tail, 36), 35 * 36 + 35);
  EXPECT_EQ(tail, text + 2);
  const char bin[] = "1012";
  // The digit 2 does not exist in base 2, so only "101" is read, giving 5, and the tail stays on
  // index 3.
  EXPECT_EQ(strToI(bin, &tail, 2), 5);
  EXPECT_EQ(tail, bin + 3);
  const char none[] = "-x";
  // A sign without a digit behind it is not a number: the tail goes back to before the sign, not
  // just to the 'x'.
  EXPECT_EQ(strToI(none, &tail, 10), 0);
  EXPECT_EQ(tail, none);                      // nothing read: the start
  const char big[] = "99999999999999999999";  // wraps, never traps
  // Twenty digits do not fit in 32 bits. The result is left unchecked; what matters is that all
  // the digits are consumed, so the tail reaches the terminator.
  strToI(big, &tail, 0);
  EXPECT_EQ(*tail, '\0');
}

// Exponents far outside the float range must give infinity or zero, and must not turn a zero
// mantissa into something else.
TEST(StrToF, ExtremeExponentsStayNumbers) {
  const char *tail;
  EXPECT_TRUE(std::isinf(strToF("1e99999", &tail)));
  EXPECT_EQ(strToF("1e-99999", &tail), 0.0f);
  // The mantissa is zero and the exponent is the largest 32-bit integer. Scaling by an infinite
  // power of ten would compute zero times infinity, which is NaN, so zero needs care here.
  EXPECT_FALSE(std::isnan(strToF("0.000e2147483647", &tail)));
}

// --- Embedded option descriptions ----------------------------------------

const char kTestOptions[] =
    "<driinfo>\n"
    "<section>\n"
    "<description lang=\"en\" text=\"Test\"/>\n"
    "<option name=\"b\" type=\"bool\" default=\"false\">\n"
    "  <description lang=\"en\" text=\"a bool\"/>\n"
    "</option>\n"
    "<option name=\"i\" type=\"int\" default=\"5\"/>\n"
    "<option name=\"r\" type=\"int\" default=\"5\" valid=\"0:10,20\"/>\n"
    "<option name=\"e\" type=\"enum\" default=\"1\" valid=\"0:3\">\n"
    "  <description lang=\"en\" text=\"an enum\">\n"
    "    <enum value=\"0\" text=\"zero\"/>\n"
    "    <enum value=\"3\" text=\"three\"/>\n"
    "  </description>\n"
    "</option>\n"
    "<option name=\"f\" type=\"float\" default=\"0.5\"/>\n"
    "<option name=\"fr\" type=\"float\" default=\"1.0\" valid=\"0.0:2.5\"/>\n"
    "</section>\n"
    "</driinfo>\n";
// Must equal the number of option elements in kTestOptions. driLoadOptionInfo reports a difference
// on standard error, which would upset the tests that expect exact output.
constexpr unsigned kTestOptionCount = 6;

// An environment variable with the name of an option replaces that option's default, so short
// names like "b" or "i" set in a shell would change results. An option added to kTestOptions needs
// its name here too.
const char *const kTestOptionNames[] = {"b", "i", "r", "e", "f", "fr", "vblank_mode", "no_rast"};

// Tests own these variables; nothing from the calling shell leaks in.
void clear_environment() {
  for (const char *name : kTestOptionNames)
    unsetenv(name);
  // This variable turns on the warnings for drirc files, and several tests expect silence without
  // it.
  unsetenv("LIBGL_DEBUG");
}

// Ties the loaded table to a scope, so it is freed even when a fatal assertion leaves the test
// early. The environment is read during construction, so variables meant to take effect have to be
// set before the object is declared.
struct OptionInfo {
  dri_option_cache info{};
  OptionInfo(const char *text, unsigned count) { driLoadOptionInfo(&info, text, count); }
  ~OptionInfo() { driFreeOptionInfo(&info); }
};

TEST(DriLoadOptionInfo, DefaultsTypesAndRanges) {
  clear_environment();
  testing::internal::CaptureStderr();
  OptionInfo o(kTestOptions, kTestOptionCount);
  // A matching count and an environment without option names must leave standard error empty.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const dri_option_cache *c = &o.info;
  EXPECT_EQ(c->tableSize, 4u);  // 16 slots for 6 options
  EXPECT_FALSE(driQueryOptionb(c, "b"));
  EXPECT_EQ(driQueryOptioni(c, "i"), 5);
  EXPECT_EQ(driQueryOptioni(c, "e"), 1);
  EXPECT_FLOAT_EQ(driQueryOptionf(c, "f"), 0.5f);
  // The query for "e" above goes through driQueryOptioni, yet its type is still enum and not int.
  // A name that is not in the table has no type at all, so the answer is false instead of an
  // error.
  EXPECT_TRUE(driOptionHasType(c, "e", DRI_ENUM));
  EXPECT_FALSE(driOptionHasType(c, "e", DRI_INT));
  EXPECT_FALSE(driOptionHasType(c, "missing", DRI_BOOL));

  // findOption gives the index of the option's slot, which is the way to reach the parsed ranges
  // directly.
  const dri_option_info &r = c->info[findOption(c, "r")];
  // Fatal, because the lines below index both ranges. The attribute "0:10,20" splits at the comma
  // into 0 to 10 and the single value 20, which is kept as a range whose start and end are equal.
  ASSERT_EQ(r.nRanges, 2u);
  EXPECT_EQ(r.ranges[0].start._int, 0);
  EXPECT_EQ(r.ranges[0].end._int, 10);
  EXPECT_EQ(r.ranges[1].start._int, 20);
  EXPECT_EQ(r.ranges[1].end._int, 20);
  // Without a valid attribute there are no ranges, which means no limit: the drirc tests below set
  // "i" to 42.
  EXPECT_EQ(c->info[findOption(c, "i")].nRanges, 0u);
}

// Pairs an option count with the expected log2 of the slot count. The rows fit the smallest power
// of two that is at least one and a half times the count: 21 options need 31.5 and get 32 slots
// (5), while 22 need 33 and get 64 (6).
TEST(DriLoadOptionInfo, TableSizes) {
  clear_environment();
  const std::pair<unsigned, unsigned> sizes[] = {{1, 1}, {2, 2}, {3, 3}, {6, 4}, {11, 5}, {21, 5}, {22, 6}};
  for (auto [count, log2] : sizes) {
    std::string text = "<driinfo><section>";
    for (unsigned i = 0; i < count; i++)
      text += "<option name=\"o" + std::to_string(i) + "\" type=\"int\" default=\"" + std::to_string(i) + "\"/>";
    text += "</section></driinfo>";
    OptionInfo o(text.c_str(), count);
    EXPECT_EQ(o.info.tableSize, log2) << count;
    // Each option has its own index as default, so reading all of them back shows that options
    // competing for a slot were neither lost nor mixed up. The fullest table here has 21 of 32
    // slots in use.
    for (unsigned i = 0; i < count; i++)
      EXPECT_EQ(driQueryOptioni(&o.info, ("o" + std::to_string(i)).c_str()), static_cast<int>(i));
  }
}

// Announcing more options than the text declares is only reported, and the table stays usable. The
// opposite case, more options than there is room for, ends the process and is tested further down.
TEST(DriLoadOptionInfo, CountMismatchIsReportedAndParsingGoesOn) {
  clear_environment();
  testing::internal::CaptureStderr();
  OptionInfo o(kTestOptions, 8);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error: nConfigOptions (8) does not match the actual number of options in\n"
            "       __driConfigOptions (6).\n");
  EXPECT_EQ(driQueryOptioni(&o.info, "i"), 5);
}

// The override takes place while the descriptions are loaded, so the queries return the new value
// as the default, and each override is announced. The value 20 for "r" is legal through its second
// range.
TEST(DriLoadOptionInfo, EnvironmentReplacesTheDefault) {
  clear_environment();
  setenv("b", "true", 1);
  setenv("r", "20", 1);
  testing::internal::CaptureStderr();
  OptionInfo o(kTestOptions, kTestOptionCount);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ATTENTION: default value of option b overridden by environment.\n"
            "ATTENTION: default value of option r overridden by environment.\n");
  EXPECT_TRUE(driQueryOptionb(&o.info, "b"));
  EXPECT_EQ(driQueryOptioni(&o.info, "r"), 20);
  clear_environment();
  unsetenv("r");
}

// A value from the environment goes through the same type and range checks as any other. For "b"
// both the override notice and the refusal are printed, in spite of the default staying in force,
// so the notice alone does not prove that the value was taken.
TEST(DriLoadOptionInfo, UnusableEnvironmentValueKeepsTheDefault) {
  clear_environment();
  setenv("b", "yes", 1);
  setenv("r", "15", 1);  // between the ranges
  testing::internal::CaptureStderr();
  OptionInfo o(kTestOptions, kTestOptionCount);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ATTENTION: default value of option b overridden by environment.\n"), std::string::npos);
  EXPECT_NE(err.find("ATTENTION: illegal value of option b in environment ignored: yes.\n"), std::string::npos);
  EXPECT_NE(err.find("ATTENTION: illegal value of option r in environment ignored: 15.\n"), std::string::npos);
  EXPECT_FALSE(driQueryOptionb(&o.info, "b"));
  EXPECT_EQ(driQueryOptioni(&o.info, "r"), 5);
  clear_environment();
  unsetenv("r");
}

// An extended regular expression that matches text literally. Only the
// metacharacters are escaped: GNU regex gives \< and \> a meaning of their own.
std::string literal(const std::string &text) {
  // For example, "nested <enum> elements." keeps its angle brackets and only gains a backslash
  // before the full stop.
  std::string re;
  for (char ch : text) {
    if (std::strchr(".[]()*+?{}|^$\\", ch))
      re += '\\';
    re += ch;
  }
  return re;
}

struct FatalCase {
  const char *body;     // inside <driinfo><section> ... </section></driinfo>, or whole with '!'
  const char *message;  // after "Fatal error in __driConfigOptions line %d, column %d: "
};

// Each row holds one kind of mistake and the message it must end in. Where two things are missing,
// the row fixes which is reported first: an option with only a name complains about its type, not
// its default. Messages end in a full stop of their own, so "0:1,." is the value "0:1," and an
// empty value shows as a lone full stop.
const FatalCase kFatalCases[] = {
    {"!<driinfo><driinfo/></driinfo>", "nested <driinfo> elements."},
    {"!<driinfo a=\"1\"/>", "attributes specified on <driinfo> element."},
    {"!<section/>", "<section> must be inside <driinfo>."},
    {"<section/>", "nested <section> elements."},
    {"!<driinfo><section a=\"1\"/></driinfo>", "attributes specified on <section> element."},
    {"!<driinfo><description lang=\"en\" text=\"x\"/></driinfo>",
     "<description> must be inside <section> or <option>."},
    {"<description lang=\"en\" text=\"x\"><description lang=\"en\" text=\"y\"/></description>",
     "nested <description> elements."},
    {"<description text=\"x\"/>", "lang attribute missing in description."},
    {"<description lang=\"en\"/>", "text attribute missing in description."},
    {"<description lang=\"en\" text=\"x\" foo=\"1\"/>", "illegal description attribute: foo."},
    {"!<driinfo><option name=\"a\" type=\"int\" default=\"1\"/></driinfo>", "<option> must be inside <section>."},
    {"<description lang=\"en\" text=\"x\"><option name=\"a\" type=\"int\" default=\"1\"/></description>",
     "<option> nested in <description> element."},
    {"<option name=\"a\" type=\"int\" default=\"1\"><option name=\"c\" type=\"int\" default=\"1\"/></option>",
     "nested <option> elements."},
    {"<option name=\"a\" type=\"int\" default=\"1\" foo=\"2\"/>", "illegal option attribute: foo"},
    {"<option type=\"int\" default=\"1\"/>", "name attribute missing in option."},
    {"<option name=\"a\" default=\"1\"/>", "type attribute missing in option."},
    {"<option name=\"a\"/>", "type attribute missing in option."},
    {"<option name=\"a\" type=\"int\"/>", "default attribute missing in option."},
    {"<option name=\"a\" type=\"int\" default=\"1\"/><option name=\"a\" type=\"int\" default=\"2\"/>",
     "option a redefined."},
    {"<option name=\"a\" type=\"string\" default=\"1\"/>", "illegal type in option: string."},
    {"<option name=\"a\" type=\"int\" default=\"one\"/>", "illegal default value: one."},
    {"<option name=\"a\" type=\"bool\" default=\"true \"/>", "illegal default value: true ."},
    {"<option name=\"a\" type=\"enum\" default=\"1\"/>", "valid attribute missing in option (mandatory for enums)."},
    {"<option name=\"a\" type=\"bool\" default=\"true\" valid=\"0:1\"/>", "boolean option with valid attribute."},
    {"<option name=\"a\" type=\"int\" default=\"1\" valid=\"3:1\"/>", "illegal valid attribute: 3:1."},
    {"<option name=\"a\" type=\"float\" default=\"1\" valid=\"2.5:1\"/>", "illegal valid attribute: 2.5:1."},
    {"<option name=\"a\" type=\"int\" default=\"1\" valid=\"0:x\"/>", "illegal valid attribute: 0:x."},
    {"<option name=\"a\" type=\"int\" default=\"1\" valid=\"0:1,\"/>", "illegal valid attribute: 0:1,."},
    {"<option name=\"a\" type=\"int\" default=\"1\" valid=\"\"/>", "illegal valid attribute: ."},
    {"<option name=\"a\" type=\"enum\" default=\"4\" valid=\"0:3\"/>", "default value out of valid range '0:3': 4."},
    {"<option name=\"a\" type=\"float\" default=\"2.6\" valid=\"0:2.5\"/>",
     "default value out of valid range '0:2.5': 2.6."},
    {"<option name=\"a\" type=\"enum\" default=\"1\" valid=\"0:3\"><enum value=\"1\" text=\"x\"/></option>",
     "<enum> must be inside <option> and <description>."},
    {"<description lang=\"en\" text=\"x\"><enum value=\"1\" text=\"x\"/></description>",
     "<enum> must be inside <option> and <description>."},
    {"<option name=\"a\" type=\"enum\" default=\"1\" valid=\"0:3\"><description lang=\"en\" text=\"x\">"
     "<enum value=\"1\" text=\"x\"><enum value=\"2\" text=\"y\"/></enum></description></option>",
     "nested <enum> elements."},
    {"<option name=\"a\" type=\"enum\" default=\"1\" valid=\"0:3\"><description lang=\"en\" text=\"x\">"
     "<enum text=\"x\"/></description></option>",
     "value attribute missing in enum."},
    {"<option name=\"a\" type=\"enum\" default=\"1\" valid=\"0:3\"><description lang=\"en\" text=\"x\">"
     "<enum value=\"1\"/></description></option>",
     "text attribute missing in enum."},
    {"<option name=\"a\" type=\"enum\" default=\"1\" valid=\"0:3\"><description lang=\"en\" text=\"x\">"
     "<enum value=\"1\" text=\"x\" lang=\"de\"/></description></option>",
     "illegal enum attribute: lang."},
    {"<option name=\"a\" type=\"enum\" default=\"1\" valid=\"0:3\"><description lang=\"en\" text=\"x\">"
     "<enum value=\"one\" text=\"x\"/></description></option>",
     "illegal enum value: one."},
    {"<option name=\"a\" type=\"enum\" default=\"1\" valid=\"0:3\"><description lang=\"en\" text=\"x\">"
     "<enum value=\"7\" text=\"x\"/></description></option>",
     "enum value out of valid range: 7."},
    {"<foo/>", "unknown element: foo."},
};

// A broken embedded description ends the process, so each row runs in a child process and is
// judged by its exit and its standard error. The threadsafe style starts the test binary again for
// each child instead of continuing from a fork.
TEST(DriLoadOptionInfoDeathTest, BrokenDescriptionsAreFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  clear_environment();
  for (const FatalCase &c : kFatalCases) {
    // Rows marked with '!' are complete documents, needed for mistakes outside a section. The
    // others are put inside driinfo and section, which is why a bare section element counts as
    // nested.
    std::string text = c.body[0] == '!' ? std::string(c.body + 1)
                                        : std::string("<driinfo><section>") + c.body + "</section></driinfo>";
    SCOPED_TRACE(text);
    // The position is matched as any number, because it depends on the wrapping and on the row.
    // Exact positions are checked in the next test.
    const std::string re = "Fatal error in __driConfigOptions line [0-9]+, column [0-9]+: " + literal(c.message) + "\n";
    // Loads with a count of 1. The row that declares "a" twice still gets the "redefined" message,
    // so a known name is recognised before the lack of room is.
    EXPECT_DEATH(
        {
          dri_option_cache info{};
          driLoadOptionInfo(&info, text.c_str(), 1);
        },
        re);
  }
}

TEST(DriLoadOptionInfoDeathTest, PositionAndSyntaxErrors) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  clear_environment();
  dri_option_cache info{};
  EXPECT_DEATH(driLoadOptionInfo(&info, "<driinfo>\n<section>\n  <foo/>", 1),
               literal("Fatal error in __driConfigOptions line 3, column 2: unknown element: foo.\n"));
  EXPECT_DEATH(driLoadOptionInfo(&info, "<driinfo>\n<section>\n", 1),
               literal("Fatal error in __driConfigOptions line 3, column 0: no element found.\n"));
  EXPECT_DEATH(driLoadOptionInfo(&info, "<driinfo></section>", 1),
               literal("Fatal error in __driConfigOptions line 1, column 11: mismatched tag.\n"));
}

// A count of 1 gives a table of two slots (see TableSizes), yet the second option is already
// refused. Because the names differ, this cannot be mistaken for a redefinition.
TEST(DriLoadOptionInfoDeathTest, MoreOptionsThanTheTableHoldsIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  clear_environment();
  dri_option_cache info{};
  EXPECT_DEATH(driLoadOptionInfo(&info,
                                 "<driinfo><section><option name=\"a\" type=\"int\" default=\"1\"/>"
                                 "<option name=\"c\" type=\"int\" default=\"1\"/></section></driinfo>",
                                 1),
               "Fatal error in __driConfigOptions line 1, column [0-9]+: more options than the "
               "option table has room for\\.");
}

// --- drirc files ---------------------------------------------------------

class Drirc : public testing::Test {
 protected:
  // Gives each test a directory of its own and points both the system file and HOME into it, so
  // the machine's real configuration is not read. The environment is cleared before the
  // descriptions are loaded, because loading takes overrides from it.
  void SetUp() override {
    clear_environment();
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/vorn_drirc_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    system_ = dir_ + "/drirc";
    home_ = dir_ + "/home";
    ASSERT_EQ(mkdir(home_.c_str(), 0700), 0);
    driSetSystemConfigFile(system_.c_str());
    // HOME is copied before setenv below replaces it, since the pointer from getenv need not
    // survive that call. had_home_ keeps an unset HOME apart from an empty one, so that TearDown
    // can restore either.
    const char *home = getenv("HOME");
    if (home)
      saved_home_ = home;
    had_home_ = home != nullptr;
    setenv("HOME", home_.c_str(), 1);
    driLoadOptionInfo(&info_, kTestOptions, kTestOptionCount);
  }
  // Frees the values before the option information, because the cache points into the table owned
  // by info_.
  void TearDown() override {
    driFreeOptionValues(&cache_);
    driFreeOptionInfo(&info_);
    driSetSystemConfigFile(nullptr);
    if (had_home_)
      setenv("HOME", saved_home_.c_str(), 1);
    else
      unsetenv("HOME");
    clear_environment();
    // Errors are ignored here, as many tests write only one of the files or none. rmdir removes
    // empty directories only, so a test that puts anything else into dir_ has to take it away
    // itself.
    unlink(system_.c_str());
    unlink((home_ + "/.drirc").c_str());
    rmdir(home_.c_str());
    rmdir(dir_.c_str());
  }

  // Replaces any earlier content. The stream is a temporary that is closed at the end of the
  // statement, so the text is completely on disk before a load that follows.
  static void write(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }
  void write_system(const std::string &text) { write(system_, text); }
  void write_home(const std::string &text) { write(home_ + "/.drirc", text); }

  // Builds the cache; returns what went to standard error.
  std::string load(int screen = 0, const char *driver = "hx40") {
    // Drops the values of an earlier load, which lets a test change the files and load again. On
    // the first call the cache is still all zero.
    driFreeOptionValues(&cache_);
    testing::internal::CaptureStderr();
    driLoadConfigFiles(&cache_, &info_, screen, driver);
    return testing::internal::GetCapturedStderr();
  }
  // Like load, but with warnings switched on. The variable is removed again right after, so a
  // later plain load is silent.
  std::string load_debug(int screen = 0, const char *driver = "hx40") {
    setenv("LIBGL_DEBUG", "1", 1);
    std::string err = load(screen, driver);
    unsetenv("LIBGL_DEBUG");
    return err;
  }
  int i() const { return driQueryOptioni(&cache_, "i"); }

  // Must agree with the defaults in kTestOptions. Tests call it to show that refused input left
  // every option untouched.
  void expect_defaults() const {
    EXPECT_FALSE(driQueryOptionb(&cache_, "b"));
    EXPECT_EQ(driQueryOptioni(&cache_, "i"), 5);
    EXPECT_EQ(driQueryOptioni(&cache_, "r"), 5);
    EXPECT_EQ(driQueryOptioni(&cache_, "e"), 1);
    EXPECT_FLOAT_EQ(driQueryOptionf(&cache_, "f"), 0.5f);
    EXPECT_FLOAT_EQ(driQueryOptionf(&cache_, "fr"), 1.0f);
  }

  std::string dir_, system_, home_, saved_home_;
  bool had_home_ = false;
  // info_ holds the descriptions and defaults and is normally loaded once per test; cache_ holds
  // the values from the latest load and shares the table of info_.
  dri_option_cache info_{}, cache_{};
};

// The attribute strings are pasted directly behind the tag names, so they have to begin with a
// blank. With both left empty the options apply to every driver, screen and program.
std::string app(const std::string &options, const std::string &device_attrs = "", const std::string &app_attrs = "") {
  return "<driconf><device" + device_attrs + "><application" + app_attrs + ">" + options +
         "</application></device></driconf>";
}

// The value is inserted without escaping, which the entity test below relies on to pass a
// reference through.
std::string opt(const std::string &name, const std::string &value) {
  return "<option name=\"" + name + "\" value=\"" + value + "\"/>";
}

TEST_F(Drirc, NoFilesGiveTheDefaults) {
  EXPECT_EQ(load(), "");
  expect_defaults();
  EXPECT_EQ(cache_.info, info_.info);  // the table is shared
  EXPECT_NE(cache_.values, info_.values);
}

// Sends one value through each type's reader. The 2.5 for "fr" is the upper end of its range,
// which shows that the limits are included.
TEST_F(Drirc, ValuesOfEveryType) {
  write_system(app(opt("b", "true") + opt("i", "0x10") + opt("e", "3") + opt("f", "1.5e2") + opt("fr", "2.5")));
  EXPECT_EQ(load(), "");
  EXPECT_TRUE(driQueryOptionb(&cache_, "b"));
  EXPECT_EQ(i(), 16);
  EXPECT_EQ(driQueryOptioni(&cache_, "e"), 3);
  EXPECT_FLOAT_EQ(driQueryOptionf(&cache_, "f"), 150.0f);
  EXPECT_FLOAT_EQ(driQueryOptionf(&cache_, "fr"), 2.5f);
  // The option information keeps its defaults.
  EXPECT_EQ(driQueryOptioni(&info_, "i"), 5);
}

// The home file overrides option by option: "r" keeps the 1 from the system file because the home
// file does not mention it. In the second part "010" is octal, so the 8 can only come from the
// later element.
TEST_F(Drirc, HomeFileIsReadLastAndWins) {
  write_system(app(opt("i", "7") + opt("r", "1")));
  write_home(app(opt("i", "9")));
  load();
  EXPECT_EQ(i(), 9);
  EXPECT_EQ(driQueryOptioni(&cache_, "r"), 1);
  // Later elements of one file override earlier ones.
  write_home(app(opt("i", "9") + opt("i", "010")));
  load();
  EXPECT_EQ(i(), 8);
}

// The file in the home directory exists, so the 7 shows that it is not found by any way other than
// HOME. TearDown puts the variable back.
TEST_F(Drirc, WithoutHomeOnlyTheSystemFile) {
  write_system(app(opt("i", "7")));
  write_home(app(opt("i", "9")));
  unsetenv("HOME");
  load();
  EXPECT_EQ(i(), 7);
}

// An attribute that is absent matches anything, and those present must all match: screen 0 does
// not make up for the wrong driver, nor the right driver for the wrong screen. Screen numbers use
// the integer reader, so "0x1" is 1. The application's name attribute does not take part in the
// selection; only executable does.
TEST_F(Drirc, DeviceApplicationAndScreenSelection) {
  // The short name of the running program, provided by the C library, keeps the test independent
  // of what the binary is called.
  const std::string exe = program_invocation_short_name;
  struct Case {
    std::string device_attrs, app_attrs;
    int screen;
    bool applies;
  };
  const Case cases[] = {
      {"", "", 0, true},
      {" driver=\"hx40\"", "", 0, true},
      {" driver=\"hx30\"", "", 0, false},
      {" driver=\"hx30\" screen=\"0\"", "", 0, false},
      {" screen=\"1\"", "", 0, false},
      {" screen=\"1\"", "", 1, true},
      {" screen=\"0x1\"", "", 1, true},
      {" driver=\"hx40\" screen=\"2\"", "", 1, false},
      {"", " executable=\"" + exe + "\"", 0, true},
      {"", " executable=\"glxgears\"", 0, false},
      {"", " name=\"Anything\"", 0, true},
      {"", " name=\"Gears\" executable=\"glxgears\"", 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.device_attrs + " |" + c.app_attrs + " | screen " + std::to_string(c.screen));
    write_system(app(opt("i", "42"), c.device_attrs, c.app_attrs));
    load(c.screen);
    EXPECT_EQ(i(), c.applies ? 42 : 5);
  }
}

// Skipping has to stop at the end tag of the element that caused it. If it stopped too early, "i"
// would become 1 or 2; if it went on too long, the second application would be missed and "r"
// would stay 5.
TEST_F(Drirc, IgnoringEndsWithTheIgnoredElement) {
  write_system(
      "<driconf>"
      "<device driver=\"hx30\"><application>" +
      opt("i", "1") +
      "</application></device>"
      "<device><application executable=\"glxgears\">" +
      opt("i", "2") + opt("r", "2") +
      "</application>"
      "<application>" +
      opt("r", "3") +
      "</application></device>"
      "</driconf>");
  load();
  EXPECT_EQ(i(), 5);
  EXPECT_EQ(driQueryOptioni(&cache_, "r"), 3);
}

// The driver name given to driLoadConfigFiles is what the device element is compared with, so one
// file yields 11 or the default depending on the caller.
TEST_F(Drirc, DriverNameOfTheCache) {
  write_system(app(opt("i", "11"), " driver=\"dri2\""));
  load(0, "dri2");
  EXPECT_EQ(i(), 11);
  load(0, "hx40");
  EXPECT_EQ(i(), 5);
}

TEST_F(Drirc, EnvironmentBeatsTheFiles) {
  // The table from SetUp was loaded without the variable, so it is released and loaded again with
  // "b" set. The variable stays set during load(), where the file's "false" is turned down with a
  // notice that appears even without LIBGL_DEBUG. The other option in the file still applies.
  driFreeOptionInfo(&info_);
  setenv("b", "true", 1);
  testing::internal::CaptureStderr();
  driLoadOptionInfo(&info_, kTestOptions, kTestOptionCount);
  testing::internal::GetCapturedStderr();
  write_system(app(opt("b", "false") + opt("i", "6")));
  EXPECT_EQ(load(), "ATTENTION: option value of option b ignored.\n");
  EXPECT_TRUE(driQueryOptionb(&cache_, "b"));
  EXPECT_EQ(i(), 6);
}

// Covers misplaced and unknown elements, an undefined option and then a syntax error, all of which
// print nothing by default.
TEST_F(Drirc, WarningsAreSilentWithoutLibglDebug) {
  write_system("<driconf><foo/><device bar=\"1\"/>" + opt("nope", "1") + "</driconf>");
  EXPECT_EQ(load(), "");
  write_system("<driconf>");
  EXPECT_EQ(load(), "");
}

struct WarningCase {
  std::string text;
  std::string warning;  // after "Warning in FILE line L, column C: "
};

// No row may change a value: refused options leave the default, and those that are accepted
// despite the warning are given 5, which is the default anyway.
TEST_F(Drirc, EveryWarning) {
  const WarningCase cases[] = {
      {"<driconf><driconf/></driconf>", "nested <driconf> elements."},
      {"<driconf version=\"1\"/>", "attributes specified on <driconf> element."},
      {"<device/>", "<device> should be inside <driconf>."},
      {"<driconf><device><device/></device></driconf>", "nested <device> elements."},
      {"<driconf><device kind=\"gpu\"/></driconf>", "unknown device attribute: kind."},
      {"<driconf><device screen=\"first\"/></driconf>", "illegal screen number: first."},
      {"<driconf><application/></driconf>", "<application> should be inside <device>."},
      {"<driconf><device><application><application/></application></device></driconf>",
       "nested <application> elements."},
      {"<driconf><device><application path=\"/bin/x\"/></device></driconf>", "unknown application attribute: path."},
      // Misplaced options still apply; these give the default value.
      {"<driconf><device>" + opt("i", "5") + "</device></driconf>", "<option> should be inside <application>."},
      {app("<option name=\"i\" value=\"5\">" + opt("r", "5") + "</option>"), "nested <option> elements."},
      {app("<option name=\"i\" value=\"5\" lang=\"en\"/>"), "unknown option attribute: lang."},
      {app("<option value=\"1\"/>"), "name attribute missing in option."},
      {app("<option name=\"i\"/>"), "value attribute missing in option."},
      {app(opt("vblank", "1")), "undefined option: vblank."},
      {app(opt("i", "seven")), "illegal option value: seven."},
      {app(opt("b", "true ")), "illegal option value: true ."},
      {app(opt("r", "11")), "option value out of valid range: 11."},
      {app(opt("r", "-1")), "option value out of valid range: -1."},
      {app(opt("e", "4")), "option value out of valid range: 4."},
      {app(opt("fr", "2.6")), "option value out of valid range: 2.6."},
      {"<driconf><foo/></driconf>", "unknown element: foo."},
  };
  for (const WarningCase &c : cases) {
    SCOPED_TRACE(c.text);
    write_system(c.text);
    const std::string err = load_debug();
    const std::string prefix = "libGL: Warning in " + system_ + " line 1, column ";
    // Searches instead of comparing the whole output, because the absent home file adds a line of
    // its own. The column varies by row and is left out.
    EXPECT_NE(err.find(prefix), std::string::npos) << err;
    EXPECT_NE(err.find(": " + c.warning + "\n"), std::string::npos) << err;
    expect_defaults();
  }
}

TEST_F(Drirc, WarningPosition) {
  write_system("<driconf>\n  <device>\n    <bogus/>\n  </device>\n</driconf>\n");
  write_home("<driconf/>");
  EXPECT_EQ(load_debug(), "libGL: Warning in " + system_ + " line 3, column 4: unknown element: bogus.\n");
}

// A syntax error ends only the file it occurs in, and options read before it remain in force.
TEST_F(Drirc, SyntaxErrorsEndTheFileAndKeepWhatCameBefore) {
  const std::string missing = dir_ + "/missing";
  write_system("<driconf>\n<device>\n");
  // The text is a single line without its last end tag, so the error lies at its very end and the
  // column equals its length. The option comes earlier and is kept, which gives the 3 below.
  const std::string unclosed = "<driconf><device><application>" + opt("i", "3") + "</application></device>";
  write_home(unclosed);
  EXPECT_EQ(load_debug(), "libGL: Error in " + system_ + " line 3, column 0: no element found.\n" + "libGL: Error in " +
                              home_ + "/.drirc line 1, column " + std::to_string(unclosed.size()) +
                              ": no element found.\n");
  EXPECT_EQ(i(), 3);

  // The wrong end tag stands before the option, so the 4 is not reached and the defaults remain.
  write_system("<driconf></device>" + app(opt("i", "4")));
  unlink((home_ + "/.drirc").c_str());
  const std::string err = load_debug();
  EXPECT_NE(err.find("libGL: Error in " + system_ + " line 1, column 11: mismatched tag.\n"), std::string::npos);
  expect_defaults();

  write_system("not xml at all");
  EXPECT_NE(load_debug().find("syntax error."), std::string::npos);
  expect_defaults();
}

// An absent file is reported but does no harm. Opening a FIFO for reading normally waits for a
// writer, so a loader that did not guard against this would hang here instead of failing.
TEST_F(Drirc, UnreadableFilesAreSkipped) {
  EXPECT_EQ(load_debug(), "libGL: Can't open configuration file " + system_ + ": No such file or directory.\n" +
                              "libGL: Can't open configuration file " + home_ +
                              "/.drirc: No such file or directory.\n");
  // A directory and a FIFO in the file's place: skipped, without blocking.
  ASSERT_EQ(mkdir(system_.c_str(), 0700), 0);
  ASSERT_EQ(mkfifo((home_ + "/.drirc").c_str(), 0600), 0);
  EXPECT_EQ(load_debug(), "libGL: Can't open configuration file " + system_ + ": not a regular file.\n" +
                              "libGL: Can't open configuration file " + home_ + "/.drirc: not a regular file.\n");
  expect_defaults();
  // The unlink in TearDown cannot remove a directory, so this one has to go here; the FIFO is
  // removed by TearDown.
  rmdir(system_.c_str());
}

// truncate extends the file with zero bytes to one byte over the limit. Its beginning is still a
// valid file that sets "i" to 8, so finding the default shows that the file was skipped as a whole
// and not read up to the limit.
TEST_F(Drirc, HugeFilesAreSkipped) {
  write_system(app(opt("i", "8")));
  ASSERT_EQ(truncate(system_.c_str(), DRI_CONFIG_FILE_MAX_BYTES + 1), 0);
  EXPECT_EQ(load_debug(), "libGL: Configuration file " + system_ + " is larger than " +
                              std::to_string(DRI_CONFIG_FILE_MAX_BYTES) + " bytes.\n" +
                              "libGL: Can't open configuration file " + home_ +
                              "/.drirc: No such file or directory.\n");
  expect_defaults();
}

// Nested device elements are only worth a warning, so the option at the bottom must still apply.
// With 200000 levels, code that used stack space for every open element could run out of it.
TEST_F(Drirc, DeepNesting) {
  std::string text = "<driconf>";
  constexpr int kDepth = 200000;
  for (int d = 0; d < kDepth; d++)
    text += "<device>";
  text += "<application>" + opt("i", "3") + "</application>";
  for (int d = 0; d < kDepth; d++)
    text += "</device>";
  text += "</driconf>";
  write_system(text);
  load();
  EXPECT_EQ(i(), 3);
}

// The other file is a valid configuration that sets "i" to 42. If the external entity were
// followed, its driconf would merely count as nested and the 42 would take effect.
TEST_F(Drirc, EntitiesNeverReachOtherFiles) {
  const std::string other = dir_ + "/other";
  write(other, app(opt("i", "42")));
  write_system("<!DOCTYPE driconf [<!ENTITY inc SYSTEM \"" + other + "\">]><driconf>&inc;</driconf>");
  load_debug();
  expect_defaults();
  unlink(other.c_str());
}

// Each level refers ten times to the one below, so l9 stands for a thousand million copies of
// "ha", about 2 GB from a file of very modest size. The parse must end in an error instead of
// expanding it.
TEST_F(Drirc, EntityExpansionBombIsRefused) {
  std::string dtd = "<!DOCTYPE driconf [<!ENTITY l0 \"ha\">";
  for (int n = 1; n <= 9; n++)
    dtd += "<!ENTITY l" + std::to_string(n) + " \"" + [n] {
      std::string s;
      for (int k = 0; k < 10; k++)
        s += "&l" + std::to_string(n - 1) + ";";
      return s;
    }() + "\">";
  dtd += "]>";
  write_system(dtd + app(opt("i", "&l9;")));
  const std::string err = load_debug();
  // Only the start of the message is checked, since the rest depends on how the XML parser words
  // its refusal.
  EXPECT_NE(err.find("libGL: Error in " + system_), std::string::npos) << err;
  expect_defaults();
}

}  // namespace
