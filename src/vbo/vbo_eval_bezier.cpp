// Bezier evaluation. The Horner form updates the binomial coefficient from
// the reciprocal table, one multiply-add per point and component; the
// scratch rows live on the stack, so nothing is allocated per evaluation
// and nothing is written past the caller's control points.
#include "vbo/vbo_eval_bezier.h"

#include <algorithm>
#include <cstring>
#include <mutex>

float tnl_eval_reciprocals[TNL_MAX_EVAL_ORDER];

void _tnl_init_eval_reciprocals() {
  // Filled once: contexts created on several threads never write the table
  // while another reads it.
  static std::once_flag once;
  std::call_once(once, [] {
    for (GLuint i = 1; i < TNL_MAX_EVAL_ORDER; i++)
      tnl_eval_reciprocals[i] = 1.0f / float(i);
  });
}

namespace {

constexpr GLuint kMaxDim = 4;

bool supported(GLuint dim, GLuint uorder, GLuint vorder) {
  return dim <= kMaxDim && uorder <= TNL_MAX_EVAL_ORDER && vorder <= TNL_MAX_EVAL_ORDER;
}

// The curve through `order` points `stride` floats apart.
void curve(const GLfloat *cp, GLfloat *out, GLfloat t, GLuint dim, GLuint order, GLuint stride) {
  if (order < 2) {
    std::copy_n(cp, dim, out);
    return;
  }
  const float s = 1.0f - t;
  float bc = float(order - 1);
  for (GLuint k = 0; k < dim; k++)
    out[k] = (bc * t) * cp[stride + k] + cp[k] * s;
  float power = t * t;
  for (GLuint i = 2; i < order; i++) {
    bc = bc * (float(order - i) * tnl_eval_reciprocals[i]);
    const GLfloat *p = cp + size_t(i) * stride;
    for (GLuint k = 0; k < dim; k++)
      out[k] = (bc * power) * p[k] + out[k] * s;
    power = power * t;
  }
}

// One de Casteljau reduction of n values to n - 1.
void reduce(float *values, GLuint n, float t) {
  for (GLuint i = 0; i + 1 < n; i++)
    values[i] = (1.0f - t) * values[i] + t * values[i + 1];
}

}  // namespace

void _tnl_eval_bezier_curve_horner(const GLfloat *cp, GLfloat *out, GLfloat t, GLuint dim, GLuint order) {
  if (!supported(dim, order, 1) || !order) {
    std::fill_n(out, std::min(dim, kMaxDim), 0.0f);
    return;
  }
  curve(cp, out, t, dim, order, dim);
}

void _tnl_eval_bezier_surface_horner(const GLfloat *cp, GLfloat *out, GLfloat u, GLfloat v, GLuint dim, GLuint uorder,
                                     GLuint vorder) {
  if (!supported(dim, uorder, vorder) || !uorder || !vorder) {
    std::fill_n(out, std::min(dim, kMaxDim), 0.0f);
    return;
  }
  GLfloat scratch[TNL_MAX_EVAL_ORDER * kMaxDim];
  if (vorder > uorder) {
    if (uorder < 2) {
      curve(cp, out, v, dim, vorder, dim);
      return;
    }
    // Collapse each column over u, then the columns over v.
    for (GLuint j = 0; j < vorder; j++)
      curve(cp + size_t(j) * dim, scratch + j * dim, u, dim, uorder, vorder * dim);
    curve(scratch, out, v, dim, vorder, dim);
    return;
  }
  if (vorder < 2) {
    curve(cp, out, u, dim, uorder, vorder * dim);
    return;
  }
  for (GLuint i = 0; i < uorder; i++)
    curve(cp + size_t(i) * vorder * dim, scratch + i * dim, v, dim, vorder, dim);
  curve(scratch, out, u, dim, uorder, dim);
}

void _tnl_eval_bezier_surface_casteljau(const GLfloat *cp, GLfloat *out, GLfloat *du, GLfloat *dv, GLfloat u, GLfloat v,
                                        GLuint dim, GLuint uorder, GLuint vorder) {
  const GLuint n = std::min(dim, kMaxDim);
  if (!supported(dim, uorder, vorder) || !uorder || !vorder) {
    std::fill_n(out, n, 0.0f), std::fill_n(du, n, 0.0f), std::fill_n(dv, n, 0.0f);
    return;
  }
  for (GLuint k = 0; k < dim; k++) {
    // Per row i: the row's curve value at v and its difference row's value
    // (the v-derivative over vorder - 1).
    float value[TNL_MAX_EVAL_ORDER], slope[TNL_MAX_EVAL_ORDER];
    for (GLuint i = 0; i < uorder; i++) {
      float row[TNL_MAX_EVAL_ORDER];
      for (GLuint j = 0; j < vorder; j++)
        row[j] = cp[(size_t(i) * vorder + j) * dim + k];
      if (vorder == 1) {
        value[i] = row[0], slope[i] = 0.0f;
        continue;
      }
      for (GLuint m = vorder; m > 2; m--)
        reduce(row, m, v);
      value[i] = (1.0f - v) * row[0] + v * row[1];
      slope[i] = row[1] - row[0];
    }
    if (uorder == 1) {
      out[k] = value[0], du[k] = 0.0f, dv[k] = slope[0];
      continue;
    }
    for (GLuint m = uorder; m > 2; m--)
      reduce(value, m, u);
    for (GLuint m = uorder; m > 1; m--)
      reduce(slope, m, u);
    out[k] = (1.0f - u) * value[0] + u * value[1];
    du[k] = value[1] - value[0];
    dv[k] = slope[0];
  }
}
