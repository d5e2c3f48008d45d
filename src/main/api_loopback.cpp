// Loopback vertex entry points: every non-float form of a per-vertex call
// converts its arguments and calls the float form through the calling
// thread's current dispatch, so one set serves the exec and compile tables.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>

#include "main/context.h"
#include "main/dispatch.h"
#include "main/dlist.h"
#include "util/imports.h"
#include "main/remap.h"
#include "vbo/vbo.h"
#include "vorn_dri/glapi_slots.h"

namespace {

// ---- conversions ----

constexpr float k255 = std::bit_cast<float>(0x3B808081u);                // nearest single to 1/255
constexpr float k65535 = std::bit_cast<float>(0x37800080u);              // nearest single to 1/65535
constexpr double k_int = std::bit_cast<double>(0x3DF0000000200000ull);   // nearest double to 1/4294967294
constexpr double k_uint = std::bit_cast<double>(0x3DF0000000100000ull);  // nearest double to 1/4294967295

// Signed values map to (2x + 1) / (2^n - 1), so the extremes are exactly
// -1 and 1 and zero is not zero; 2x + 1 is formed in single precision.
inline float twice_plus_one(float x) {
  float t = x;
  t = t + t;
  return t + 1.0f;
}

inline float normalized(GLbyte v) { return twice_plus_one(v) * k255; }
inline float normalized(GLubyte v) { return _vorn_ubyte_to_float_table[v]; }
inline float normalized(GLshort v) { return twice_plus_one(v) * k65535; }
inline float normalized(GLushort v) { return static_cast<float>(v) * k65535; }
inline float normalized(GLint v) {
  return static_cast<float>(static_cast<double>(twice_plus_one(static_cast<float>(v))) * k_int);
}
inline float normalized(GLuint v) { return static_cast<float>(static_cast<double>(v) * k_uint); }
inline float normalized(GLdouble v) { return static_cast<float>(v); }

enum class conv { plain, norm };

template <conv C, typename T>
inline float to_float(T v) {
  if constexpr (C == conv::norm)
    return normalized(v);
  else
    return static_cast<float>(v);
}

// ---- the canonical entries ----

// A canonical entry: where its slot comes from and how many floats it takes
// after its leading arguments.
template <int Slot, unsigned Size>
struct fixed {
  static int slot() { return Slot; }
  static constexpr unsigned size = Size;
};
template <vorn_remap_index Index, unsigned Size>
struct remapped {
  static int slot() { return _vorn_remap_slot(Index); }
  static constexpr unsigned size = Size;
};

template <std::size_t>
using float_arg = GLfloat;

// Calls the target with the leading arguments and the first Size components.
template <typename Target, typename... Lead, std::size_t... I>
inline void send(std::index_sequence<I...>, const float *c, Lead... lead) {
  using fn = void (*)(Lead..., float_arg<I>...);
  _vorn_call_current<fn>(Target::slot(), lead..., c[I]...);
}

// The converters of one family member: Count components of T, completed from
// (0, 0, 0, 1), after the leading arguments (a texture unit or an attribute
// index) that pass through.
template <typename Target, typename T, conv C, unsigned Count, typename... Lead>
struct to {
  static_assert(Count <= Target::size);
  static void v(Lead... lead, const T *p) {
    float c[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (unsigned i = 0; i < Count; i++)
      c[i] = to_float<C>(p[i]);
    send<Target, Lead...>(std::make_index_sequence<Target::size>(), c, lead...);
  }
  static void s1(Lead... lead, T x) {
    const T p[] = {x};
    v(lead..., p);
  }
  static void s2(Lead... lead, T x, T y) {
    const T p[] = {x, y};
    v(lead..., p);
  }
  static void s3(Lead... lead, T x, T y, T z) {
    const T p[] = {x, y, z};
    v(lead..., p);
  }
  static void s4(Lead... lead, T x, T y, T z, T w) {
    const T p[] = {x, y, z, w};
    v(lead..., p);
  }
};

using color4 = fixed<VORN_SLOT_glColor4f, 4>;
using secondary = remapped<SecondaryColor3f_remap_index, 3>;
using normal = fixed<VORN_SLOT_glNormal3f, 3>;
using index_f = fixed<VORN_SLOT_glIndexf, 1>;
using fog = remapped<FogCoordf_remap_index, 1>;
using tex1 = fixed<VORN_SLOT_glTexCoord1f, 1>;
using tex2 = fixed<VORN_SLOT_glTexCoord2f, 2>;
using tex3 = fixed<VORN_SLOT_glTexCoord3f, 3>;
using tex4 = fixed<VORN_SLOT_glTexCoord4f, 4>;
using mtex1 = fixed<VORN_SLOT_glMultiTexCoord1f, 1>;
using mtex2 = fixed<VORN_SLOT_glMultiTexCoord2f, 2>;
using mtex3 = fixed<VORN_SLOT_glMultiTexCoord3f, 3>;
using mtex4 = fixed<VORN_SLOT_glMultiTexCoord4f, 4>;
using vert2 = fixed<VORN_SLOT_glVertex2f, 2>;
using vert3 = fixed<VORN_SLOT_glVertex3f, 3>;
using vert4 = fixed<VORN_SLOT_glVertex4f, 4>;
using rect = fixed<VORN_SLOT_glRectf, 4>;
using eval1 = fixed<VORN_SLOT_glEvalCoord1f, 1>;
using eval2 = fixed<VORN_SLOT_glEvalCoord2f, 2>;
using attr1 = remapped<VertexAttrib1f_remap_index, 1>;
using attr2 = remapped<VertexAttrib2f_remap_index, 2>;
using attr3 = remapped<VertexAttrib3f_remap_index, 3>;
using attr4 = remapped<VertexAttrib4f_remap_index, 4>;
using nv1 = remapped<VertexAttrib1fNV_remap_index, 1>;
using nv2 = remapped<VertexAttrib2fNV_remap_index, 2>;
using nv3 = remapped<VertexAttrib3fNV_remap_index, 3>;
using nv4 = remapped<VertexAttrib4fNV_remap_index, 4>;

constexpr conv P = conv::plain;
constexpr conv N = conv::norm;

// ---- members that are not a plain conversion ----

void edge_flagv(const GLboolean *flag) { _vorn_call_current<void (*)(GLboolean)>(VORN_SLOT_glEdgeFlag, flag[0]); }

template <typename T>
void rectv(const T *v1, const T *v2) {
  const float c[4] = {to_float<P>(v1[0]), to_float<P>(v1[1]), to_float<P>(v2[0]), to_float<P>(v2[1])};
  send<rect>(std::make_index_sequence<4>(), c);
}

using materialfv_fn = void (*)(GLenum, GLenum, const GLfloat *);

// A refused call is recorded like any error of a compiled command: raised
// now outside a list, kept in the list while compiling.
void refuse(GLenum error, const char *message) { _vorn_record_compile_error(VORN_CURRENT_CONTEXT(), error, message); }

// The scalar forms carry one value: only shininess has one component, so
// every other pname would read past it.
void materialf(GLenum face, GLenum pname, GLfloat param) {
  if (pname != GL_SHININESS) {
    refuse(GL_INVALID_ENUM, "glMaterialf(pname)");
    return;
  }
  _vorn_call_current<materialfv_fn>(VORN_SLOT_glMaterialfv, face, pname, &param);
}

void materiali(GLenum face, GLenum pname, GLint param) {
  if (pname != GL_SHININESS) {
    refuse(GL_INVALID_ENUM, "glMateriali(pname)");
    return;
  }
  const GLfloat f = static_cast<GLfloat>(param);
  _vorn_call_current<materialfv_fn>(VORN_SLOT_glMaterialfv, face, pname, &f);
}

// Colours are normalised, shininess and colour indexes plain; an unknown
// pname passes on unconverted for the canonical entry to report.
void materialiv(GLenum face, GLenum pname, const GLint *params) {
  GLfloat f[4] = {};
  switch (pname) {
  case GL_AMBIENT:
  case GL_DIFFUSE:
  case GL_SPECULAR:
  case GL_EMISSION:
  case GL_AMBIENT_AND_DIFFUSE:
    for (unsigned i = 0; i < 4; i++)
      f[i] = to_float<N>(params[i]);
    break;
  case GL_SHININESS: f[0] = to_float<P>(params[0]); break;
  case GL_COLOR_INDEXES:
    for (unsigned i = 0; i < 3; i++)
      f[i] = to_float<P>(params[i]);
    break;
  default: break;
  }
  _vorn_call_current<materialfv_fn>(VORN_SLOT_glMaterialfv, face, pname, f);
}

// The NV fv single forms, called with the caller's own pointer.
template <vorn_remap_index Index>
void nv_attrib_fv(GLuint index, const GLfloat *v) {
  _vorn_call_current<void (*)(GLuint, const GLfloat *)>(_vorn_remap_slot(Index), index, v);
}

// glVertexAttribsNxvNV: the last attribute first, attribute `index` last.
// A run past the last attribute slot is refused whole.
template <typename T, unsigned Size, void (*Single)(GLuint, const T *)>
void nv_attribs(GLuint index, GLsizei n, const T *v) {
  if (n <= 0)
    return;
  if (index >= VBO_ATTRIB_MAX || static_cast<GLuint>(n) > VBO_ATTRIB_MAX - index) {
    refuse(GL_INVALID_VALUE, "glVertexAttribsNV(n)");
    return;
  }
  for (GLsizei i = n - 1; i >= 0; i--)
    Single(index + static_cast<GLuint>(i), v + static_cast<std::size_t>(i) * Size);
}

// Integer attributes: extended to 32 bits, never converted to float.
template <typename T, typename Wide, vorn_remap_index Index>
void int_attrib4v(GLuint index, const T *v) {
  using fn = void (*)(GLuint, Wide, Wide, Wide, Wide);
  _vorn_call_current<fn>(_vorn_remap_slot(Index), index, static_cast<Wide>(v[0]), static_cast<Wide>(v[1]),
                         static_cast<Wide>(v[2]), static_cast<Wide>(v[3]));
}
template <typename T, vorn_remap_index Index>
void int_attrib1v(GLuint index, const T *v) {
  _vorn_call_current<void (*)(GLuint, T)>(_vorn_remap_slot(Index), index, v[0]);
}

// ---- the install lists ----

struct fixed_entry {
  int slot;
  _glapi_proc fn;
};
struct remapped_entry {
  vorn_remap_index index;
  _glapi_proc fn;
};

// Pfn is the GL entry point's own pointer type, so a converter whose
// signature differs from its entry point does not compile.
template <typename Pfn>
fixed_entry at_slot(int slot, Pfn fn) {
  return {slot, reinterpret_cast<_glapi_proc>(fn)};
}
template <typename Pfn>
remapped_entry at_remap(vorn_remap_index index, Pfn fn) {
  return {index, reinterpret_cast<_glapi_proc>(fn)};
}

#define F(name, ...) at_slot<decltype(&gl##name)>(VORN_SLOT_gl##name, __VA_ARGS__)
#define R(name, index, ...) at_remap<decltype(&gl##name)>(index##_remap_index, __VA_ARGS__)

// One scalar and one vector member per type: glName<t> and glName<t>v.
#define F_SV(name, t, T, C, n, target, sc, ...)                   \
  F(name##t, to<target, T, C, n __VA_OPT__(, ) __VA_ARGS__>::sc), \
      F(name##t##v, to<target, T, C, n __VA_OPT__(, ) __VA_ARGS__>::v)
#define R_SV(name, t, T, C, n, target, sc) \
  R(name##t, name##t, to<target, T, C, n>::sc), R(name##t##v, name##t##v, to<target, T, C, n>::v)

// Colours: every integer type normalised, doubles narrowed; SV is F_SV or
// R_SV.
#define COLOR_TYPES(SV, name, n, target, sc)                                                                           \
  SV(name, b, GLbyte, N, n, target, sc), SV(name, s, GLshort, N, n, target, sc), SV(name, i, GLint, N, n, target, sc), \
      SV(name, ub, GLubyte, N, n, target, sc), SV(name, us, GLushort, N, n, target, sc),                               \
      SV(name, ui, GLuint, N, n, target, sc), SV(name, d, GLdouble, N, n, target, sc)
// Short, int and double plain forms of a coordinate call of n components.
#define F_COORD(name, n, target, sc, ...)                                \
  F_SV(name, s, GLshort, P, n, target, sc __VA_OPT__(, ) __VA_ARGS__),   \
      F_SV(name, i, GLint, P, n, target, sc __VA_OPT__(, ) __VA_ARGS__), \
      F_SV(name, d, GLdouble, P, n, target, sc __VA_OPT__(, ) __VA_ARGS__)

const fixed_entry fixed_entries[] = {
    COLOR_TYPES(F_SV, Color3, 3, color4, s3),
    COLOR_TYPES(F_SV, Color4, 4, color4, s4),
    F_SV(Normal3, b, GLbyte, N, 3, normal, s3),
    F_SV(Normal3, s, GLshort, N, 3, normal, s3),
    F_SV(Normal3, i, GLint, N, 3, normal, s3),
    F_SV(Normal3, d, GLdouble, N, 3, normal, s3),
    F_SV(Index, s, GLshort, P, 1, index_f, s1),
    F_SV(Index, i, GLint, P, 1, index_f, s1),
    F_SV(Index, ub, GLubyte, P, 1, index_f, s1),
    F_SV(Index, d, GLdouble, P, 1, index_f, s1),
    F(EdgeFlagv, edge_flagv),
    F_COORD(TexCoord1, 1, tex1, s1),
    F_COORD(TexCoord2, 2, tex2, s2),
    F_COORD(TexCoord3, 3, tex3, s3),
    F_COORD(TexCoord4, 4, tex4, s4),
    F_COORD(MultiTexCoord1, 1, mtex1, s1, GLenum),
    F_COORD(MultiTexCoord2, 2, mtex2, s2, GLenum),
    F_COORD(MultiTexCoord3, 3, mtex3, s3, GLenum),
    F_COORD(MultiTexCoord4, 4, mtex4, s4, GLenum),
    F_COORD(Vertex2, 2, vert2, s2),
    F_COORD(Vertex3, 3, vert3, s3),
    F_COORD(Vertex4, 4, vert4, s4),
    F(Rects, to<rect, GLshort, P, 4>::s4),
    F(Rectsv, rectv<GLshort>),
    F(Recti, to<rect, GLint, P, 4>::s4),
    F(Rectiv, rectv<GLint>),
    F(Rectd, to<rect, GLdouble, P, 4>::s4),
    F(Rectdv, rectv<GLdouble>),
    F(Rectfv, rectv<GLfloat>),
    F(Materialf, materialf),
    F(Materiali, materiali),
    F(Materialiv, materialiv),
    F(EvalCoord1d, to<eval1, GLdouble, P, 1>::s1),
    F(EvalCoord1dv, to<eval1, GLdouble, P, 1>::v),
    F(EvalCoord1fv, to<eval1, GLfloat, P, 1>::v),
    F(EvalCoord2d, to<eval2, GLdouble, P, 2>::s2),
    F(EvalCoord2dv, to<eval2, GLdouble, P, 2>::v),
    F(EvalCoord2fv, to<eval2, GLfloat, P, 2>::v),
};
static_assert(std::size(fixed_entries) == 127);

// Short and double plain forms of a generic attribute of n components.
#define R_ATTRIB(name, suffix, n, target, sc)                                      \
  R(name##s##suffix, name##s##suffix, to<target, GLshort, P, n, GLuint>::sc),      \
      R(name##sv##suffix, name##sv##suffix, to<target, GLshort, P, n, GLuint>::v), \
      R(name##d##suffix, name##d##suffix, to<target, GLdouble, P, n, GLuint>::sc), \
      R(name##dv##suffix, name##dv##suffix, to<target, GLdouble, P, n, GLuint>::v)
// The three-component double form sends w = 1 through the four-component
// entry.
#define R_ATTRIB3(suffix, three, four)                                                          \
  R(VertexAttrib3s##suffix, VertexAttrib3s##suffix, to<three, GLshort, P, 3, GLuint>::s3),      \
      R(VertexAttrib3sv##suffix, VertexAttrib3sv##suffix, to<three, GLshort, P, 3, GLuint>::v), \
      R(VertexAttrib3d##suffix, VertexAttrib3d##suffix, to<four, GLdouble, P, 3, GLuint>::s3),  \
      R(VertexAttrib3dv##suffix, VertexAttrib3dv##suffix, to<three, GLdouble, P, 3, GLuint>::v)
#define R_ATTRIBS_NV(n, T, t) \
  R(VertexAttribs##n##t##vNV, VertexAttribs##n##t##vNV, nv_attribs<T, n, to<nv##n, T, P, n, GLuint>::v>)

const remapped_entry remapped_entries[] = {
    COLOR_TYPES(R_SV, SecondaryColor3, 3, secondary, s3),
    R(FogCoordd, FogCoordd, to<fog, GLdouble, P, 1>::s1),
    R(FogCoorddv, FogCoorddv, to<fog, GLdouble, P, 1>::v),
    R_ATTRIB(VertexAttrib1, , 1, attr1, s1),
    R_ATTRIB(VertexAttrib2, , 2, attr2, s2),
    R_ATTRIB3(, attr3, attr4),
    R_ATTRIB(VertexAttrib4, , 4, attr4, s4),
    R(VertexAttrib4bv, VertexAttrib4bv, to<attr4, GLbyte, P, 4, GLuint>::v),
    R(VertexAttrib4iv, VertexAttrib4iv, to<attr4, GLint, P, 4, GLuint>::v),
    R(VertexAttrib4ubv, VertexAttrib4ubv, to<attr4, GLubyte, P, 4, GLuint>::v),
    R(VertexAttrib4usv, VertexAttrib4usv, to<attr4, GLushort, P, 4, GLuint>::v),
    R(VertexAttrib4uiv, VertexAttrib4uiv, to<attr4, GLuint, P, 4, GLuint>::v),
    R(VertexAttrib4Nbv, VertexAttrib4Nbv, to<attr4, GLbyte, N, 4, GLuint>::v),
    R(VertexAttrib4Nsv, VertexAttrib4Nsv, to<attr4, GLshort, N, 4, GLuint>::v),
    R(VertexAttrib4Niv, VertexAttrib4Niv, to<attr4, GLint, N, 4, GLuint>::v),
    R(VertexAttrib4Nub, VertexAttrib4Nub, to<attr4, GLubyte, N, 4, GLuint>::s4),
    R(VertexAttrib4Nubv, VertexAttrib4Nubv, to<attr4, GLubyte, N, 4, GLuint>::v),
    R(VertexAttrib4Nusv, VertexAttrib4Nusv, to<attr4, GLushort, N, 4, GLuint>::v),
    R(VertexAttrib4Nuiv, VertexAttrib4Nuiv, to<attr4, GLuint, N, 4, GLuint>::v),
    R_ATTRIB(VertexAttrib1, NV, 1, nv1, s1),
    R_ATTRIB(VertexAttrib2, NV, 2, nv2, s2),
    R_ATTRIB3(NV, nv3, nv4),
    R_ATTRIB(VertexAttrib4, NV, 4, nv4, s4),
    R(VertexAttrib4ubNV, VertexAttrib4ubNV, to<nv4, GLubyte, N, 4, GLuint>::s4),
    R(VertexAttrib4ubvNV, VertexAttrib4ubvNV, to<nv4, GLubyte, N, 4, GLuint>::v),
    R_ATTRIBS_NV(1, GLshort, s),
    R_ATTRIBS_NV(1, GLdouble, d),
    R_ATTRIBS_NV(2, GLshort, s),
    R_ATTRIBS_NV(2, GLdouble, d),
    R_ATTRIBS_NV(3, GLshort, s),
    R_ATTRIBS_NV(3, GLdouble, d),
    R_ATTRIBS_NV(4, GLshort, s),
    R_ATTRIBS_NV(4, GLdouble, d),
    R(VertexAttribs1fvNV, VertexAttribs1fvNV, nv_attribs<GLfloat, 1, nv_attrib_fv<VertexAttrib1fvNV_remap_index>>),
    R(VertexAttribs2fvNV, VertexAttribs2fvNV, nv_attribs<GLfloat, 2, nv_attrib_fv<VertexAttrib2fvNV_remap_index>>),
    R(VertexAttribs3fvNV, VertexAttribs3fvNV, nv_attribs<GLfloat, 3, nv_attrib_fv<VertexAttrib3fvNV_remap_index>>),
    R(VertexAttribs4fvNV, VertexAttribs4fvNV, nv_attribs<GLfloat, 4, nv_attrib_fv<VertexAttrib4fvNV_remap_index>>),
    R(VertexAttribs4ubvNV, VertexAttribs4ubvNV, nv_attribs<GLubyte, 4, to<nv4, GLubyte, N, 4, GLuint>::v>),
    R(VertexAttribI4bv, VertexAttribI4bvEXT, int_attrib4v<GLbyte, GLint, VertexAttribI4iEXT_remap_index>),
    R(VertexAttribI4sv, VertexAttribI4svEXT, int_attrib4v<GLshort, GLint, VertexAttribI4iEXT_remap_index>),
    R(VertexAttribI4ubv, VertexAttribI4ubvEXT, int_attrib4v<GLubyte, GLuint, VertexAttribI4uiEXT_remap_index>),
    R(VertexAttribI4usv, VertexAttribI4usvEXT, int_attrib4v<GLushort, GLuint, VertexAttribI4uiEXT_remap_index>),
    R(VertexAttribI1iv, VertexAttribI1ivEXT, int_attrib1v<GLint, VertexAttribI1iEXT_remap_index>),
    R(VertexAttribI1uiv, VertexAttribI1uivEXT, int_attrib1v<GLuint, VertexAttribI1uiEXT_remap_index>),
};
static_assert(std::size(remapped_entries) == 81);

#undef F
#undef R
#undef F_SV
#undef R_SV
#undef COLOR_TYPES
#undef F_COORD
#undef R_ATTRIB
#undef R_ATTRIB3
#undef R_ATTRIBS_NV

}  // namespace

void _vorn_install_loopback_entries(gl_dispatch_table *table) {
  for (const fixed_entry &e : fixed_entries)
    _vorn_set_dispatch_entry(table, e.slot, e.fn);
  for (const remapped_entry &e : remapped_entries)
    _vorn_set_dispatch_entry(table, _vorn_remap_slot(e.index), e.fn);
}
