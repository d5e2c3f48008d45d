// Names of GL enum values, for messages and dumps.
#ifndef VORN_MAIN_ENUMS_H
#define VORN_MAIN_ENUMS_H

#include <cstdint>

// The name of value, or its "0x%x" text in a per-thread buffer that the
// next unnamed answer in the same thread overwrites.
const char *_vorn_enum_to_string(uint32_t value);
// The value of a name; 0xFFFFFFFF (-1) for a null or unknown name.
int32_t _vorn_string_to_enum(const char *name);
// "GL_POINTS" .. "GL_POLYGON" for 0-9, "OUTSIDE_BEGIN_END" for 10.
const char *_vorn_prim_mode_name(uint32_t mode);

#endif
