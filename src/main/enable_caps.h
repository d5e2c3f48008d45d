// The rows of main/enable.def as data, for every module that walks the
// capabilities: the switch, glGet, the attribute stack and the driver's
// start-up state.
#ifndef VORN_MAIN_ENABLE_CAPS_H
#define VORN_MAIN_ENABLE_CAPS_H

#include <cstddef>
#include <cstdint>

#include "main/mtypes.h"

enum class gl_cap_kind : uint8_t {
  FLAG,              // a byte in the context
  FLAG_QUERY_ANY,    // the same, answered whatever the extensions
  RASTER_FLAG,       // the same, toggling arg in RasterFeatures
  DITHER,            // forced off by the context's no-dither flag
  BLEND,             // the blend-enable mask of every draw buffer
  LIGHTING,          // keeps the two-sided-lighting raster bit
  LIGHT,             // light arg and its place in the enabled-light list
  COLOR_MATERIAL,    // applies the current colour when enabled
  STENCIL_TWO_SIDE,  // picks the back-face record
  CLIP_PLANE,        // bit arg of the clip-plane mask
  DEPTH_CLAMP,       // no error when nothing changes
  NOTIFY_ALWAYS,     // the driver hears of unchanged calls too
  ALWAYS_STORE,      // no no-change test
  TEX_TARGET,        // bit arg of the active unit's target mask
  TEXGEN,            // bit arg of the active unit's generation mask
  UNIT_FLAG,         // a byte in the active unit's record
  CLIENT,            // handed to the client-array switch
};

enum class gl_cap_get : uint8_t { BOOL, OWN, ABSENT };

inline constexpr uint16_t gl_cap_no_requirement = 0;  // flag 0 is never set
inline constexpr uint16_t gl_cap_version_31 = 0xFFFF;

struct gl_enable_cap {
  GLenum cap;
  gl_cap_kind kind;
  int32_t offset;
  uint32_t arg;
  GLbitfield new_state;
  uint16_t req_a, req_b;
  GLbitfield groups;  // glPushAttrib groups that save and restore it
  gl_cap_get get;
  uint8_t told;   // place among the start-up notifications, 0 none
  bool told_off;  // told as off whatever the state
};

#define C(f) static_cast<int32_t>(offsetof(gl_context, f))
#define U(f) static_cast<int32_t>(offsetof(gl_texture_unit_state, f))
#define E(flag) static_cast<uint16_t>(offsetof(gl_extension_flags, flag))
#define NONE gl_cap_no_requirement
#define V31 gl_cap_version_31
#define GET_BOOL gl_cap_get::BOOL
#define GET_OWN gl_cap_get::OWN
#define GET_NONE gl_cap_get::ABSENT
#define NO 0, false
#define TELL(n) n, false
#define TELL_OFF(n) n, true
#define ENABLE_CAP(cap, kind, offset, arg, new_state, req_a, req_b, groups, get, told) \
  gl_enable_cap{static_cast<GLenum>(cap), gl_cap_kind::kind, offset, arg, new_state, req_a, req_b, groups, get, told},
#define CLIENT_CAP(cap, array, req, query_req)
// In the file's order, which is the order glPopAttrib restores them in.
inline constexpr gl_enable_cap gl_enable_caps[] = {
#include "main/enable.def"
};
#undef ENABLE_CAP
#undef CLIENT_CAP
#undef TELL_OFF
#undef TELL
#undef NO
#undef GET_NONE
#undef GET_OWN
#undef GET_BOOL
#undef V31
#undef NONE
#undef E
#undef U
#undef C

// True when the context has the extension or version the capability needs.
bool _vorn_enable_cap_available(const gl_context *ctx, const gl_enable_cap &row);

// The capability's byte in the context, for the kinds that keep one there.
inline uint8_t *_vorn_enable_cap_flag(gl_context *ctx, const gl_enable_cap &row) {
  return reinterpret_cast<uint8_t *>(ctx) + row.offset;
}

#endif
