// driconf: option descriptions embedded in the driver, parsed into option
// information, and option caches built from it with the user's drirc files
// and the environment.
#ifndef VORN_DRI_COMMON_XMLCONFIG_H
#define VORN_DRI_COMMON_XMLCONFIG_H

#include <cstdint>

enum dri_option_type { DRI_BOOL = 0, DRI_ENUM = 1, DRI_INT = 2, DRI_FLOAT = 3 };

// One 32-bit value; a bool lives in the first byte.
union dri_option_value {
  bool _bool;
  int32_t _int;
  float _float;
};
static_assert(sizeof(dri_option_value) == 4);

struct dri_option_range {
  dri_option_value start;
  dri_option_value end;
};

struct dri_option_info {
  char *name;  // null: empty slot
  dri_option_type type;
  dri_option_range *ranges;
  unsigned nRanges;  // 0: every value is valid
};

// Used both for the option information and for the caches built from it; a
// cache shares the information's option table.
struct dri_option_cache {
  dri_option_info *info;     // 2^tableSize slots
  dri_option_value *values;  // 2^tableSize values
  unsigned tableSize;        // base-2 logarithm of the slot count
};

// Parses an embedded option description. Errors in it are programming errors
// of the driver: they print "Fatal error in ..." and abort.
void driLoadOptionInfo(dri_option_cache *info, const char *configOptions, unsigned nConfigOptions);

// Builds a cache: the defaults, then /etc/drirc, then $HOME/.drirc, for the
// given screen, driver and running program.
void driLoadConfigFiles(dri_option_cache *cache, const dri_option_cache *info, int screenNum, const char *driverName);

void driFreeOptionInfo(dri_option_cache *info);
void driFreeOptionValues(dri_option_cache *cache);

// Typed queries; the option must exist with that type.
bool driQueryOptionb(const dri_option_cache *cache, const char *name);
int driQueryOptioni(const dri_option_cache *cache, const char *name);  // DRI_INT or DRI_ENUM
float driQueryOptionf(const dri_option_cache *cache, const char *name);
bool driOptionHasType(const dri_option_cache *cache, const char *name, dri_option_type type);

// The value readers and the slot search behind the caches, for the tests.
bool parseOptionValue(dri_option_value *v, dri_option_type type, const char *string);
int32_t strToI(const char *string, const char **tail, int base);
float strToF(const char *string, const char **tail);
unsigned findOption(const dri_option_cache *cache, const char *name);

// drirc files larger than this are skipped.
constexpr long DRI_CONFIG_FILE_MAX_BYTES = 4L << 20;

// Tests point the system-wide file elsewhere (the path is kept, not copied);
// null restores "/etc/drirc".
void driSetSystemConfigFile(const char *path);

#endif
