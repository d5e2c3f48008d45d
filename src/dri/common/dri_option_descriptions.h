// The option descriptions the driver exports for configuration tools and
// parses at screen creation.
#ifndef VORN_DRI_COMMON_DRI_OPTION_DESCRIPTIONS_H
#define VORN_DRI_COMMON_DRI_OPTION_DESCRIPTIONS_H

extern "C" {
// The driver's own options (driver name "hx40").
__attribute__((visibility("default"))) extern const char __driConfigOptions[];
// The one option of every DRI2 screen (driver name "dri2").
__attribute__((visibility("default"))) extern const char __dri2ConfigOptions[];
}

constexpr unsigned DRI_CONFIG_OPTION_COUNT = 11;
constexpr unsigned DRI2_CONFIG_OPTION_COUNT = 1;

#endif
