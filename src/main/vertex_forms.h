// The scalar forms of a per-vertex command built on its vector form: each
// collects its components into an array and calls V with the leading
// arguments (a texture unit or an attribute index) and the array.
#ifndef VORN_MAIN_VERTEX_FORMS_H
#define VORN_MAIN_VERTEX_FORMS_H

template <auto V, typename T, typename... Lead>
struct vertex_forms {
  static void s1(Lead... lead, T x) {
    const T p[] = {x};
    V(lead..., p);
  }
  static void s2(Lead... lead, T x, T y) {
    const T p[] = {x, y};
    V(lead..., p);
  }
  static void s3(Lead... lead, T x, T y, T z) {
    const T p[] = {x, y, z};
    V(lead..., p);
  }
  static void s4(Lead... lead, T x, T y, T z, T w) {
    const T p[] = {x, y, z, w};
    V(lead..., p);
  }
};

#endif
