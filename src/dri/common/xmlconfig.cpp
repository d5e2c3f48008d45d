/*
 * Turns XML option descriptions and drirc files into typed values that a driver queries by name.
 * driLoadOptionInfo parses the embedded description into an open-addressed hash table of names,
 * types, ranges and defaults, and driLoadConfigFiles then copies the defaults and lets the system
 * file and the user's file override them. Both stages run on expat callbacks that carry their
 * state in a struct. A mistake in the embedded description ends the process, whereas one in a
 * drirc file is at most reported and skipped. A loaded cache borrows the name and range table of
 * the info cache, so that one must outlive it.
 */
#include "dri/common/xmlconfig.h"

#include <expat.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dri/common/dri_util.h"

namespace {

constexpr const char kSourceName[] = "../common/xmlconfig";
// Messages about the embedded descriptions always name the driver's own.
constexpr const char kDescriptionName[] = "__driConfigOptions";
constexpr const char kDefaultSystemConfigFile[] = "/etc/drirc";
constexpr size_t kReadChunk = 4096;

// Constant-initialised: loading the driver runs no initialiser for it.
const char *g_system_config_file = kDefaultSystemConfigFile;

// The report names a fixed line per allocation (the callers' literals), the
// same in every build, so logs that quote it stay comparable.
[[noreturn]] void out_of_memory(int line) {
  std::fprintf(stderr, "%s: %d: out of memory.\n", kSourceName, line);
  std::abort();
}

// Formats twice: the first pass only measures, and needs its own copy because vsnprintf uses up
// the argument list. An empty result or a formatting error gives an empty string.
std::string vformat(const char *format, std::va_list args) {
  std::va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0)
    return {};
  std::string text(static_cast<size_t>(n), '\0');
  // The extra byte is the string's own terminator, which vsnprintf overwrites with another zero.
  std::vsnprintf(text.data(), text.size() + 1, format, args);
  return text;
}

// This relies on the GNU strerror_r, which returns the message and may leave buf unused, so
// callers must print the result and not buf.
const char *error_text(int err, char *buf, size_t size) { return strerror_r(err, buf, size); }

// Index of name in a sorted list, or -1.
int bisect(const char *const *list, int count, const char *name) {
  // The list must be in strcmp order, or present names go unfound. Callers use the index as an
  // enum constant or array position, so adding a name means renumbering those too.
  int lo = 0, hi = count - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const int cmp = std::strcmp(name, list[mid]);
    if (cmp == 0)
      return mid;
    if (cmp < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return -1;
}

template <int N>
int bisect(const char *const (&list)[N], const char *name) {
  return bisect(list, N, name);
}

// Sorts an element's attributes into values[] by a sorted list of known
// names; every other attribute goes to on_unknown.
template <int N, typename F>
void collect_attrs(const XML_Char **attr, const char *const (&names)[N], const char *(&values)[N], F on_unknown) {
  // Clearing first makes a missing attribute read as null, which is how the callers detect it. The
  // stored pointers belong to expat and last only for the current callback.
  for (int i = 0; i < N; i++)
    values[i] = nullptr;
  // expat passes names and values alternately and ends the array with a null name.
  for (; attr[0]; attr += 2) {
    const int k = bisect(names, attr[0]);
    if (k < 0)
      on_unknown(attr[0]);
    else
      values[k] = attr[1];
  }
}

bool is_space(char c) { return c == ' ' || c == '\f' || c == '\n' || c == '\r' || c == '\t' || c == '\v'; }

const char *skip_space(const char *s) {
  while (is_space(*s))
    s++;
  return s;
}

unsigned slot_count(const dri_option_cache *cache) { return 1u << cache->tableSize; }

// The slot holding name, or the empty slot where it would go; false when the
// table is full and name is not in it.
bool probe(const dri_option_cache *cache, const char *name, unsigned *slot) {
  // Bytes are summed at shifts 0, 8, 16 and 24 in turn, and the slot comes from the middle bits of
  // the square. For "ab" in a 16-slot table the sum is 97 + 98 * 256 = 25185; its square 634284225
  // shifted right by 14 is 38713, whose low four bits give slot 9.
  const unsigned size = slot_count(cache);
  uint32_t hash = 0;
  unsigned shift = 0;
  for (const char *p = name; *p; p++) {
    // Going through signed char gives bytes above 127 the same hash whether plain char is signed
    // or not.
    hash += static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p))) << shift;
    shift = (shift + 8) & 31;
  }
  hash *= hash;
  hash >>= 16 - cache->tableSize / 2;
  unsigned s = hash & (size - 1);
  // Linear probing may stop at the first empty slot because options are never removed singly. The
  // count limits the walk to one round of a full table.
  for (unsigned i = 0; i < size; i++, s = (s + 1) & (size - 1)) {
    const char *slot_name = cache->info[s].name;
    if (!slot_name || std::strcmp(slot_name, name) == 0) {
      *slot = s;
      return true;
    }
  }
  return false;
}

// Both ends of a range are inclusive and one matching range is enough. An option without ranges
// accepts every value. Callers keep booleans away from here once ranges may exist.
bool checkValue(const dri_option_value *v, const dri_option_info *info) {
  if (info->nRanges == 0)
    return true;
  for (unsigned i = 0; i < info->nRanges; i++) {
    const dri_option_range &r = info->ranges[i];
    switch (info->type) {
    case DRI_ENUM:
    case DRI_INT:
      if (v->_int >= r.start._int && v->_int <= r.end._int)
        return true;
      break;
    case DRI_FLOAT:
      if (v->_float >= r.start._float && !(v->_float > r.end._float))
        return true;
      break;
    case DRI_BOOL: assert(!"ranges on a bool option"); return true;
    }
  }
  return false;
}

// A comma-separated list of start:end or single values.
bool parseRanges(dri_option_info *info, const char *string) {
  // Works on a copy because the separators are overwritten with terminators. "0:3,7" becomes the
  // ranges 0 to 3 and 7 to 7. info->type must already be set, since it decides how the ends are
  // read.
  char *copy = strdup(string);
  if (!copy)
    out_of_memory(325);  // fixed line: the copy of a range list
  // One more range than there are commas, so an empty string still counts as one range and then
  // fails to parse.
  unsigned n = 1;
  for (const char *p = copy; *p; p++)
    if (*p == ',')
      n++;
  auto *ranges = static_cast<dri_option_range *>(std::calloc(n, sizeof(dri_option_range)));
  if (!ranges)
    out_of_memory(333);  // fixed line: the parsed ranges

  bool ok = true;
  char *range = copy;
  for (unsigned i = 0; i < n && ok; i++) {
    char *next = std::strchr(range, ',');
    if (next)
      *next++ = '\0';
    char *sep = std::strchr(range, ':');
    // Without a colon the same text is read for both ends.
    const char *end_text = range;
    if (sep) {
      *sep = '\0';
      end_text = sep + 1;
    }
    ok =
        parseOptionValue(&ranges[i].start, info->type, range) && parseOptionValue(&ranges[i].end, info->type, end_text);
    if (ok && info->type == DRI_INT)
      ok = ranges[i].start._int <= ranges[i].end._int;
    if (ok && info->type == DRI_FLOAT)
      ok = !(ranges[i].start._float > ranges[i].end._float);
    // This is null only after the last range, when the loop count ends the walk before it is used.
    range = next;
  }
  std::free(copy);
  if (!ok) {
    std::free(ranges);
    return false;
  }
  // Ownership passes to the option entry; driFreeOptionInfo releases the array.
  info->ranges = ranges;
  info->nRanges = n;
  return true;
}

// --- The embedded option descriptions -----------------------------------

struct OptInfoData {
  XML_Parser parser;
  dri_option_cache *cache;
  // Options stored so far: it guards the table's spare slot and is finally compared with the count
  // the driver announced.
  unsigned defined;
  // Plain flags are enough because an element nested in its own kind is fatal.
  bool inDriInfo, inSection, inDesc, inOption, inEnum;
  // Table slot of the latest option, so that the enum elements inside it can be checked against
  // its type and ranges.
  unsigned curOption;
};

// Takes its position from the parser, so it is meant to be called from within an expat callback.
[[noreturn]] __attribute__((format(printf, 2, 3))) void fatal(OptInfoData *data, const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  const std::string text = vformat(format, args);
  va_end(args);
  std::fprintf(stderr, "Fatal error in %s line %d, column %d: %s\n", kDescriptionName,
               static_cast<int>(XML_GetCurrentLineNumber(data->parser)),
               static_cast<int>(XML_GetCurrentColumnNumber(data->parser)), text.c_str());
  std::abort();
}

constexpr const char *kInfoElems[] = {"description", "driinfo", "enum", "option", "section"};
// Positions in kInfoElems; both lists must change together and the names must stay sorted.
enum { OI_DESCRIPTION, OI_DRIINFO, OI_ENUM, OI_OPTION, OI_SECTION };

constexpr const char *kOptAttrs[] = {"default", "name", "type", "valid"};
enum { OA_DEFAULT, OA_NAME, OA_TYPE, OA_VALID };

constexpr const char *kOptTypes[] = {"bool", "enum", "float", "int"};
// Parallel to kOptTypes: the index found for a type name selects the type here.
constexpr dri_option_type kOptTypeValues[] = {DRI_BOOL, DRI_ENUM, DRI_FLOAT, DRI_INT};

// The steps build on each other: the type is needed to read the default and the ranges, and the
// ranges must be stored before the default or an environment value can be checked.
void parseOptInfoAttr(OptInfoData *data, const XML_Char **attr) {
  const char *a[4];
  collect_attrs(attr, kOptAttrs, a, [&](const char *name) { fatal(data, "illegal option attribute: %s", name); });
  if (!a[OA_NAME])
    fatal(data, "name attribute missing in option.");
  if (!a[OA_TYPE])
    fatal(data, "type attribute missing in option.");
  if (!a[OA_DEFAULT])
    fatal(data, "default attribute missing in option.");

  dri_option_cache *cache = data->cache;
  unsigned opt;
  // Keeps at least one slot empty, so a lookup of an unknown name ends on an empty slot instead of
  // failing. A table of 8 slots therefore takes 7 options. A name already present passes this test
  // and gets the redefinition message below.
  if (!probe(cache, a[OA_NAME], &opt) || (!cache->info[opt].name && data->defined + 1 >= slot_count(cache)))
    fatal(data, "more options than the option table has room for.");
  if (cache->info[opt].name)
    fatal(data, "option %s redefined.", a[OA_NAME]);
  dri_option_info *info = &cache->info[opt];
  // Copied because expat's string is gone after the callback.
  info->name = strdup(a[OA_NAME]);
  if (!info->name)
    out_of_memory(530);  // fixed line: an option's name
  data->defined++;
  data->curOption = opt;

  const int type = bisect(kOptTypes, a[OA_TYPE]);
  if (type < 0)
    fatal(data, "illegal type in option: %s.", a[OA_TYPE]);
  info->type = kOptTypeValues[type];

  dri_option_value *value = &cache->values[opt];
  if (!parseOptionValue(value, info->type, a[OA_DEFAULT]))
    fatal(data, "illegal default value: %s.", a[OA_DEFAULT]);

  if (!a[OA_VALID]) {
    if (info->type == DRI_ENUM)
      fatal(data, "valid attribute missing in option (mandatory for enums).");
  } else {
    if (info->type == DRI_BOOL)
      fatal(data, "boolean option with valid attribute.");
    if (!parseRanges(info, a[OA_VALID]))
      fatal(data, "illegal valid attribute: %s.", a[OA_VALID]);
    if (!checkValue(value, info))
      fatal(data, "default value out of valid range '%s': %s.", a[OA_VALID], a[OA_DEFAULT]);
  }

  // The environment is the user's, not the driver's: a value that does not
  // fit the option leaves the default in place instead of ending the process.
  if (const char *env = std::getenv(info->name)) {
    std::fprintf(stderr, "ATTENTION: default value of option %s overridden by environment.\n", info->name);
    // Parsed into a temporary because parseOptionValue may store a number before it rejects the
    // text: "3x" writes 3 and then fails.
    dri_option_value v;
    if (parseOptionValue(&v, info->type, env) && (info->type == DRI_BOOL || checkValue(&v, info)))
      *value = v;
    else
      std::fprintf(stderr, "ATTENTION: illegal value of option %s in environment ignored: %s.\n", info->name, env);
  }
}

// Descriptions are only checked for form; neither the language nor the text is stored.
void parseDescAttr(OptInfoData *data, const XML_Char **attr) {
  static constexpr const char *names[] = {"lang", "text"};
  const char *a[2];
  collect_attrs(attr, names, a, [&](const char *name) { fatal(data, "illegal description attribute: %s.", name); });
  if (!a[0])
    fatal(data, "lang attribute missing in description.");
  if (!a[1])
    fatal(data, "text attribute missing in description.");
}

// Checks that the value fits the enclosing option, then drops it; the permitted values come from
// the option's valid attribute alone.
void parseEnumAttr(OptInfoData *data, const XML_Char **attr) {
  static constexpr const char *names[] = {"text", "value"};
  const char *a[2];
  collect_attrs(attr, names, a, [&](const char *name) { fatal(data, "illegal enum attribute: %s.", name); });
  if (!a[1])
    fatal(data, "value attribute missing in enum.");
  if (!a[0])
    fatal(data, "text attribute missing in enum.");
  const dri_option_info *info = &data->cache->info[data->curOption];
  dri_option_value v;
  if (!parseOptionValue(&v, info->type, a[1]))
    fatal(data, "illegal enum value: %s.", a[1]);
  if (info->type != DRI_BOOL && !checkValue(&v, info))
    fatal(data, "enum value out of valid range: %s.", a[1]);
}

// Each case checks the surrounding elements before it sets its flag and reads attributes. A
// description may belong to a section or an option, but an enum needs both an open option and an
// open description.
void optInfoStartElem(void *userData, const XML_Char *name, const XML_Char **attr) {
  auto *data = static_cast<OptInfoData *>(userData);
  switch (bisect(kInfoElems, name)) {
  case OI_DRIINFO:
    if (data->inDriInfo)
      fatal(data, "nested <driinfo> elements.");
    if (attr[0])
      fatal(data, "attributes specified on <driinfo> element.");
    data->inDriInfo = true;
    break;
  case OI_SECTION:
    if (!data->inDriInfo)
      fatal(data, "<section> must be inside <driinfo>.");
    if (data->inSection)
      fatal(data, "nested <section> elements.");
    if (attr[0])
      fatal(data, "attributes specified on <section> element.");
    data->inSection = true;
    break;
  case OI_DESCRIPTION:
    if (!data->inSection && !data->inOption)
      fatal(data, "<description> must be inside <section> or <option>.");
    if (data->inDesc)
      fatal(data, "nested <description> elements.");
    data->inDesc = true;
    parseDescAttr(data, attr);
    break;
  case OI_OPTION:
    if (!data->inSection)
      fatal(data, "<option> must be inside <section>.");
    if (data->inDesc)
      fatal(data, "<option> nested in <description> element.");
    if (data->inOption)
      fatal(data, "nested <option> elements.");
    data->inOption = true;
    parseOptInfoAttr(data, attr);
    break;
  case OI_ENUM:
    if (!(data->inOption && data->inDesc))
      fatal(data, "<enum> must be inside <option> and <description>.");
    if (data->inEnum)
      fatal(data, "nested <enum> elements.");
    data->inEnum = true;
    parseEnumAttr(data, attr);
    break;
  default: fatal(data, "unknown element: %s.", name);
  }
}

// expat reports unbalanced tags itself, so clearing the flag needs no check.
void optInfoEndElem(void *userData, const XML_Char *name) {
  auto *data = static_cast<OptInfoData *>(userData);
  switch (bisect(kInfoElems, name)) {
  case OI_DRIINFO: data->inDriInfo = false; break;
  case OI_SECTION: data->inSection = false; break;
  case OI_DESCRIPTION: data->inDesc = false; break;
  case OI_OPTION: data->inOption = false; break;
  case OI_ENUM: data->inEnum = false; break;
  default: break;
  }
}

// --- drirc files ---------------------------------------------------------

struct OptConfData {
  const char *name;
  XML_Parser parser;
  dri_option_cache *cache;
  int screenNum;
  const char *driverName;
  const char *execName;
  // Depth of the device or application element that did not match, or 0 when nothing is being
  // skipped.
  unsigned ignoringDevice, ignoringApp;
  // Counters, not flags, because nesting in these files draws only a warning and each end tag must
  // still pair with its start.
  unsigned inDriConf, inDevice, inApp, inOption;
};

__attribute__((format(printf, 2, 3))) void warn(OptConfData *data, const char *format, ...) {
  if (!std::getenv("LIBGL_DEBUG"))
    return;  // spare formatting what nobody reads
  std::va_list args;
  va_start(args, format);
  const std::string text = vformat(format, args);
  va_end(args);
  driDebugMessage("Warning in %s line %d, column %d: %s", data->name,
                  static_cast<int>(XML_GetCurrentLineNumber(data->parser)),
                  static_cast<int>(XML_GetCurrentColumnNumber(data->parser)), text.c_str());
}

constexpr const char *kConfElems[] = {"application", "device", "driconf", "option"};
// Positions in kConfElems, which must stay sorted.
enum { OC_APPLICATION, OC_DEVICE, OC_DRICONF, OC_OPTION };

bool ignoring(const OptConfData *data) { return data->ignoringDevice || data->ignoringApp; }

// A device element applies unless an attribute rules it out, so one without attributes fits every
// driver and screen. The screen is looked at only if the driver did not already mismatch.
void parseDeviceAttr(OptConfData *data, const XML_Char **attr) {
  static constexpr const char *names[] = {"driver", "screen"};
  const char *a[2];
  collect_attrs(attr, names, a, [&](const char *name) { warn(data, "unknown device attribute: %s.", name); });
  if (a[0] && std::strcmp(a[0], data->driverName) != 0) {
    data->ignoringDevice = data->inDevice;
  } else if (a[1]) {
    const char *tail;
    const int screen = strToI(a[1], &tail, 0);
    // The whole text must be a number. If it is not, the screen is left out of the decision and
    // the element still applies.
    if (tail == a[1] || *tail)
      warn(data, "illegal screen number: %s.", a[1]);
    else if (screen != data->screenNum)
      data->ignoringDevice = data->inDevice;
  }
}

void parseAppAttr(OptConfData *data, const XML_Char **attr) {
  static constexpr const char *names[] = {"executable", "name"};
  const char *a[2];
  collect_attrs(attr, names, a, [&](const char *name) { warn(data, "unknown application attribute: %s.", name); });
  // Only the executable decides. The name attribute is accepted without a warning but compared
  // with nothing.
  if (a[0] && std::strcmp(a[0], data->execName) != 0)
    data->ignoringApp = data->inApp;
}

void parseOptConfAttr(OptConfData *data, const XML_Char **attr) {
  static constexpr const char *names[] = {"name", "value"};
  const char *a[2];
  collect_attrs(attr, names, a, [&](const char *name) { warn(data, "unknown option attribute: %s.", name); });
  if (!a[0])
    warn(data, "name attribute missing in option.");
  if (!a[1])
    warn(data, "value attribute missing in option.");
  if (!a[0] || !a[1])
    return;

  dri_option_cache *cache = data->cache;
  // For an unknown name this is an empty slot, recognised by its null name.
  const unsigned opt = findOption(cache, a[0]);
  const dri_option_info *info = &cache->info[opt];
  if (!info->name) {
    warn(data, "undefined option: %s.", a[0]);
    return;
  }
  // The environment value already went into the defaults in parseOptInfoAttr, so skipping here
  // gives it precedence over the files. The variable's presence is enough, even if its value was
  // rejected there.
  if (std::getenv(info->name)) {
    std::fprintf(stderr, "ATTENTION: option value of option %s ignored.\n", info->name);
    return;
  }
  dri_option_value v;
  if (!parseOptionValue(&v, info->type, a[1])) {
    warn(data, "illegal option value: %s.", a[1]);
    return;
  }
  // Callers index tables and switch on enum values; keep them inside the
  // ranges the driver declared.
  if (info->type != DRI_BOOL && !checkValue(&v, info)) {
    warn(data, "option value out of valid range: %s.", a[1]);
    return;
  }
  // Later assignments replace earlier ones, within a file as well as between files.
  cache->values[opt] = v;
}

// Misplaced elements draw a warning but are still processed, and the counters rise even inside
// skipped parts so that the end handler stays in step.
void optConfStartElem(void *userData, const XML_Char *name, const XML_Char **attr) {
  auto *data = static_cast<OptConfData *>(userData);
  switch (bisect(kConfElems, name)) {
  case OC_DRICONF:
    if (data->inDriConf)
      warn(data, "nested <driconf> elements.");
    if (attr[0])
      warn(data, "attributes specified on <driconf> element.");
    data->inDriConf++;
    break;
  case OC_DEVICE:
    if (!data->inDriConf)
      warn(data, "<device> should be inside <driconf>.");
    if (data->inDevice)
      warn(data, "nested <device> elements.");
    data->inDevice++;
    // Attributes are read only while nothing is being skipped. Otherwise a mismatch deeper down
    // would replace the recorded depth, and its end tag would lift the outer skip too early.
    if (!ignoring(data))
      parseDeviceAttr(data, attr);
    break;
  case OC_APPLICATION:
    if (!data->inDevice)
      warn(data, "<application> should be inside <device>.");
    if (data->inApp)
      warn(data, "nested <application> elements.");
    data->inApp++;
    if (!ignoring(data))
      parseAppAttr(data, attr);
    break;
  case OC_OPTION:
    if (!data->inApp)
      warn(data, "<option> should be inside <application>.");
    if (data->inOption)
      warn(data, "nested <option> elements.");
    data->inOption++;
    if (!ignoring(data))
      parseOptConfAttr(data, attr);
    break;
  default: warn(data, "unknown element: %s.", name);
  }
}

void optConfEndElem(void *userData, const XML_Char *name) {
  auto *data = static_cast<OptConfData *>(userData);
  switch (bisect(kConfElems, name)) {
  case OC_DRICONF: data->inDriConf--; break;
  case OC_DEVICE:
    // Compares the depth before the decrement. If the device at depth 1 is skipped, closing one
    // nested at depth 2 changes nothing, and closing the outer one ends the skip. The recorded 0
    // cannot match, since an open device has a depth of at least 1.
    if (data->inDevice-- == data->ignoringDevice)
      data->ignoringDevice = 0;
    break;
  case OC_APPLICATION:
    if (data->inApp-- == data->ignoringApp)
      data->ignoringApp = 0;
    break;
  case OC_OPTION: data->inOption--; break;
  default: break;
  }
}

void parseOneConfigFile(OptConfData *data, const char *filename) {
  char errbuf[128];
  XML_Parser p = XML_ParserCreate(nullptr);
  if (!p) {
    driDebugMessage("Can't allocate parser buffer.");
    return;
  }
  XML_SetElementHandler(p, optConfStartElem, optConfEndElem);
  XML_SetUserData(p, data);
  data->name = filename;
  data->parser = p;
  // Reset for each file, because a previous one may have stopped at an error with elements still
  // open.
  data->ignoringDevice = data->ignoringApp = 0;
  data->inDriConf = data->inDevice = data->inApp = data->inOption = 0;

  // Non-blocking so that a FIFO in the file's place cannot hang the caller;
  // only regular files are read.
  const int fd = open(filename, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st;
  if (fd == -1) {
    driDebugMessage("Can't open configuration file %s: %s.", filename, error_text(errno, errbuf, sizeof errbuf));
  } else if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    driDebugMessage("Can't open configuration file %s: %s.", filename, "not a regular file");
  } else if (st.st_size > DRI_CONFIG_FILE_MAX_BYTES) {
    driDebugMessage("Configuration file %s is larger than %ld bytes.", filename, DRI_CONFIG_FILE_MAX_BYTES);
  } else {
    long total = 0;
    for (;;) {
      // The buffer belongs to the parser, so the file is read straight into it and there is
      // nothing to free here.
      void *buffer = XML_GetBuffer(p, kReadChunk);
      if (!buffer) {
        driDebugMessage("Can't allocate parser buffer.");
        break;
      }
      const ssize_t bytesRead = read(fd, buffer, kReadChunk);
      if (bytesRead == -1) {
        if (errno == EINTR)
          continue;
        driDebugMessage("Error reading from configuration file %s: %s.", filename,
                        error_text(errno, errbuf, sizeof errbuf));
        break;
      }
      total += bytesRead;
      if (total > DRI_CONFIG_FILE_MAX_BYTES) {  // grew while being read
        driDebugMessage("Configuration file %s is larger than %ld bytes.", filename, DRI_CONFIG_FILE_MAX_BYTES);
        break;
      }
      // A read of 0 bytes is passed on as the final piece, which makes expat report a document
      // that ends too early. Handlers run during this call, so options set before an error stay in
      // effect.
      if (XML_ParseBuffer(p, static_cast<int>(bytesRead), bytesRead == 0) == XML_STATUS_ERROR) {
        driDebugMessage("Error in %s line %d, column %d: %s.", filename, static_cast<int>(XML_GetCurrentLineNumber(p)),
                        static_cast<int>(XML_GetCurrentColumnNumber(p)), XML_ErrorString(XML_GetErrorCode(p)));
        break;
      }
      if (bytesRead == 0)
        break;
    }
  }
  if (fd != -1)
    close(fd);
  XML_ParserFree(p);
}

}  // namespace

// --- Value readers -------------------------------------------------------

int32_t strToI(const char *string, const char **tail, int base) {
  // Base 0 takes the base from the prefix: "0x1F" is 31, "017" is 15 and "12" is 12. Without any
  // digit *tail is the start of the string, which callers use to detect failure.
  assert(base == 0 || (base >= 2 && base <= 36));
  const char *p = string;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    p++;
  } else if (*p == '+') {
    p++;
  }
  // Points just past the last digit accepted. For "0x" with no hex digit after it, this stays
  // behind the 0, so the result is 0 and the x is left over.
  const char *last_digit_end = nullptr;
  if (base == 0) {
    if (*p == '0') {
      last_digit_end = p + 1;  // the leading 0 is a digit of its own
      if (p[1] == 'x' || p[1] == 'X') {
        base = 16;
        p += 2;
      } else {
        base = 8;
        p++;
      }
    } else {
      base = 10;
    }
  }
  uint32_t value = 0;
  for (;; p++) {
    int digit;
    if (*p >= '0' && *p <= '9')
      digit = *p - '0';
    else if (*p >= 'a' && *p <= 'z')
      digit = *p - 'a' + 10;
    else if (*p >= 'A' && *p <= 'Z')
      digit = *p - 'A' + 10;
    else
      break;
    // Letters count as digits from 10 upwards, so this one test ends the number for every base.
    if (digit >= base)
      break;
    // Unsigned arithmetic wraps on overflow instead of being undefined: "4294967295" comes back as
    // -1.
    value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
    last_digit_end = p + 1;
  }
  *tail = last_digit_end ? last_digit_end : string;
  if (negative)
    value = 0u - value;
  return static_cast<int32_t>(value);
}

float strToF(const char *string, const char **tail) {
  // Always uses a point as the decimal separator, whatever the locale. In "12.5e1" there are two
  // integer digits and an exponent of 1, so the first digit weighs 10^2 and the sum is 100 + 20 +
  // 5 = 125.
  const char *p = string;
  float sign = 1.0f;
  if (*p == '-') {
    sign = -1.0f;
    p++;
  } else if (*p == '+') {
    p++;
  }
  const char *digits = p;
  long intDigits = 0, allDigits = 0;
  while (*p >= '0' && *p <= '9')
    p++, intDigits++;
  allDigits = intDigits;
  if (*p == '.') {
    p++;
    while (*p >= '0' && *p <= '9')
      p++, allDigits++;
  }
  // A sign or a point alone is not a number; the tail goes back to the start to say so.
  if (allDigits == 0) {
    *tail = string;
    return 0.0f;
  }
  *tail = p;
  long exponent = 0;
  if (*p == 'e' || *p == 'E') {
    const char *expTail;
    const int32_t e = strToI(p + 1, &expTail, 10);
    // An e without digits after it is not part of the number, so the tail stays in front of it.
    if (expTail != p + 1) {
      exponent = e;
      *tail = expTail;
    }
  }
  float weight = sign * static_cast<float>(std::pow(10.0, static_cast<double>(intDigits + exponent - 1)));
  float result = 0.0f;
  // Runs by the count of digits, not by the end of the text, so the point is passed over without
  // using up a digit or a weight.
  for (const char *q = digits; allDigits > 0; q++) {
    if (*q == '.')
      continue;
    // Zero digits add nothing; skipping them keeps an infinite weight from
    // turning "0e99" into NaN.
    if (*q != '0')
      result += weight * static_cast<float>(*q - '0');
    weight *= 0.1f;
    allDigits--;
  }
  return result;
}

bool parseOptionValue(dri_option_value *v, dri_option_type type, const char *string) {
  // Blanks before the value are accepted. *v may already be changed when the result is false, so
  // callers that must keep the old value parse into a temporary.
  string = skip_space(string);
  const char *tail = string;
  switch (type) {
  case DRI_BOOL:
    if (std::strcmp(string, "false") == 0) {
      v->_bool = false;
      tail = string + 5;
    } else if (std::strcmp(string, "true") == 0) {
      v->_bool = true;
      tail = string + 4;
    } else {
      return false;
    }
    break;
  case DRI_ENUM:
  case DRI_INT: v->_int = strToI(string, &tail, 0); break;
  case DRI_FLOAT: v->_float = strToF(string, &tail); break;
  }
  // An unmoved tail means no digits were found, which also covers an empty string.
  if (tail == string)
    return false;
  return *skip_space(tail) == '\0';
}

// An unknown name is no error: the result is then the empty slot where it would go, and callers
// must test the entry's name. The assertion holds because parseOptInfoAttr leaves a slot free.
unsigned findOption(const dri_option_cache *cache, const char *name) {
  unsigned slot = 0;
  const bool found = probe(cache, name, &slot);
  assert(found && "option table is full");
  (void)found;
  return slot;
}

// --- Interfaces ----------------------------------------------------------

void driLoadOptionInfo(dri_option_cache *info, const char *configOptions, unsigned nConfigOptions) {
  // Finds the smallest power of two that is at least one and a half times the option count; probe
  // needs a power of two for its mask. Ten options give 31 / 2 = 15, so 16 slots and a tableSize
  // of 4.
  unsigned size = 1, log2size = 0;
  while (size < (3 * nConfigOptions + 1) / 2)
    size <<= 1, log2size++;
  info->tableSize = log2size;
  // The zero fill matters: a null name is what marks a slot as empty.
  info->info = static_cast<dri_option_info *>(std::calloc(size, sizeof(dri_option_info)));
  info->values = static_cast<dri_option_value *>(std::calloc(size, sizeof(dri_option_value)));
  if (!info->info || !info->values)
    out_of_memory(668);  // fixed line: the option tables

  XML_Parser p = XML_ParserCreate("UTF-8");
  if (!p)
    out_of_memory(668);  // fixed line, shared with the option tables: the XML parser
  OptInfoData data{};
  data.parser = p;
  data.cache = info;
  XML_SetElementHandler(p, optInfoStartElem, optInfoEndElem);
  XML_SetUserData(p, &data);
  // The callbacks fill both tables during this call. The last argument marks the text as complete,
  // so a truncated description is an error as well.
  if (XML_Parse(p, configOptions, static_cast<int>(std::strlen(configOptions)), 1) == XML_STATUS_ERROR) {
    std::fprintf(stderr, "Fatal error in %s line %d, column %d: %s.\n", kDescriptionName,
                 static_cast<int>(XML_GetCurrentLineNumber(p)), static_cast<int>(XML_GetCurrentColumnNumber(p)),
                 XML_ErrorString(XML_GetErrorCode(p)));
    std::abort();
  }
  XML_ParserFree(p);

  // A wrong count is only reported, since the options found are already stored and usable.
  if (data.defined != nConfigOptions)
    std::fprintf(stderr,
                 "Error: nConfigOptions (%u) does not match the actual number of options in\n"
                 "       __driConfigOptions (%u).\n",
                 nConfigOptions, data.defined);
}

void driLoadConfigFiles(dri_option_cache *cache, const dri_option_cache *info, int screenNum, const char *driverName) {
  const unsigned size = slot_count(info);
  // Shared, not copied; only the values below belong to this cache.
  cache->info = info->info;
  cache->tableSize = info->tableSize;
  cache->values = static_cast<dri_option_value *>(std::malloc(size * sizeof(dri_option_value)));
  if (!cache->values)
    out_of_memory(860);  // fixed line: a context's option values
  // Starts from the defaults, including overrides from the environment, so options no file
  // mentions keep a valid value.
  std::memcpy(cache->values, info->values, size * sizeof(dri_option_value));

  OptConfData data{};
  data.cache = cache;
  data.screenNum = screenNum;
  data.driverName = driverName;
  // Program name without its directory, as glibc provides it; parseAppAttr compares it with the
  // executable attribute.
  data.execName = program_invocation_short_name;

  // The system file comes first so that the user's file can override it.
  parseOneConfigFile(&data, g_system_config_file);

  // HOME names a path; a set-user-ID program must not read a file of the
  // invoking user's choosing with its privileges.
  if (const char *home = secure_getenv("HOME")) {
    // sizeof counts the literal's terminator, so the length covers the whole path and its final
    // zero.
    const size_t len = std::strlen(home) + sizeof "/.drirc";
    char *filename = static_cast<char *>(std::malloc(len));
    if (!filename) {
      driDebugMessage("Can't allocate memory for %s/.drirc.", home);
      // The values read from the system file remain in force.
      return;
    }
    std::snprintf(filename, len, "%s/.drirc", home);
    parseOneConfigFile(&data, filename);
    std::free(filename);
  }
}

void driFreeOptionInfo(dri_option_cache *info) {
  // Call this only when no cache filled from this info is still in use, as those point to the same
  // table. Unused slots hold null pointers, which free ignores.
  if (info->info) {
    for (unsigned i = 0, n = slot_count(info); i < n; i++) {
      std::free(info->info[i].name);
      std::free(info->info[i].ranges);
    }
  }
  std::free(info->info);
  std::free(info->values);
  info->info = nullptr;
  info->values = nullptr;
}

// Leaves the name and range table alone, because it belongs to the info cache.
void driFreeOptionValues(dri_option_cache *cache) {
  std::free(cache->values);
  cache->values = nullptr;
}

bool driQueryOptionb(const dri_option_cache *cache, const char *name) {
  // The option must exist with the type asked for. That is checked only by the assertion, so a
  // caller unsure of it asks driOptionHasType first.
  const unsigned i = findOption(cache, name);
  assert(cache->info[i].name && cache->info[i].type == DRI_BOOL);
  return cache->values[i]._bool;
}

int driQueryOptioni(const dri_option_cache *cache, const char *name) {
  const unsigned i = findOption(cache, name);
  // Enums and integers share the same storage, so both are read here.
  assert(cache->info[i].name && (cache->info[i].type == DRI_INT || cache->info[i].type == DRI_ENUM));
  return cache->values[i]._int;
}

float driQueryOptionf(const dri_option_cache *cache, const char *name) {
  const unsigned i = findOption(cache, name);
  assert(cache->info[i].name && cache->info[i].type == DRI_FLOAT);
  return cache->values[i]._float;
}

bool driOptionHasType(const dri_option_cache *cache, const char *name, dri_option_type type) {
  // An unknown name gives false, because its slot has no name.
  const unsigned i = findOption(cache, name);
  return cache->info[i].name && cache->info[i].type == type;
}

// Keeps the pointer, not a copy, so the string must stay valid for later driLoadConfigFiles calls.
// Caches already loaded do not change, and null restores the default path.
void driSetSystemConfigFile(const char *path) { g_system_config_file = path ? path : kDefaultSystemConfigFile; }
