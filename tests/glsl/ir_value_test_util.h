/* Constants of any shape, built-in calls and constant comparison for the
 * folding, cloning and printing tests. */
#ifndef VORN_TESTS_GLSL_IR_VALUE_TEST_UTIL_H
#define VORN_TESTS_GLSL_IR_VALUE_TEST_UTIL_H

#include "ir_test_util.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

class IrValueTest : public IrTest {
 protected:
  /* A constant of the shape, components in storage order (column by
    * column). Values are given as doubles: exact for every int, uint and
    * float used here. */
  ir_constant *make(glsl_type_base base, unsigned rows, unsigned cols, std::initializer_list<double> values) {
    ir_constant_data d = {};
    unsigned k = 0;
    for (double v : values) {
      switch (base) {
      case GLSL_TYPE_UINT: d.u[k] = static_cast<uint32_t>(v); break;
      case GLSL_TYPE_INT: d.i[k] = static_cast<int32_t>(v); break;
      case GLSL_TYPE_FLOAT: d.f[k] = static_cast<float>(v); break;
      default: d.b[k] = v != 0.0; break;
      }
      k++;
    }
    return new (ctx) ir_constant(glsl_type::by_shape(base, rows, cols), &d);
  }
  ir_constant *F(std::initializer_list<double> v) { return make(GLSL_TYPE_FLOAT, v.size(), 1, v); }
  ir_constant *I(std::initializer_list<double> v) { return make(GLSL_TYPE_INT, v.size(), 1, v); }
  ir_constant *U(std::initializer_list<double> v) { return make(GLSL_TYPE_UINT, v.size(), 1, v); }
  ir_constant *B(std::initializer_list<double> v) { return make(GLSL_TYPE_BOOL, v.size(), 1, v); }
  /* A cols x rows float matrix, column by column. */
  ir_constant *M(unsigned cols, unsigned rows, std::initializer_list<double> v) {
    return make(GLSL_TYPE_FLOAT, rows, cols, v);
  }

  /* A call of a built-in library function `name` returning `type`. */
  ir_call *builtin_call(const char *name, const glsl_type *type, std::initializer_list<ir_rvalue *> args,
                        bool builtin = true) {
    auto *f = new (ctx) ir_function(name);
    auto *sig = new (ctx) ir_function_signature(type);
    sig->builtin = builtin;
    sig->function = f;
    f->signatures.push_tail(sig);
    exec_list list;
    for (ir_rvalue *a : args)
      list.push_tail(a);
    return new (ctx) ir_call(sig, &list);
  }
};

inline std::string type_name_of(const ir_constant *c) {
  return c != nullptr && c->type != nullptr && c->type->name != nullptr ? c->type->name : "?";
}

/* Same type and the same components; floats by bit pattern (so -0.0 is not
 * 0.0), any NaN matching a NaN. */
inline ::testing::AssertionResult same_constant(const ir_constant *got, const ir_constant *want) {
  if (want == nullptr) {
    if (got == nullptr)
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected no constant, got a " << type_name_of(got);
  }
  if (got == nullptr)
    return ::testing::AssertionFailure() << "expected a " << type_name_of(want) << ", got none";
  if (got->type != want->type)
    return ::testing::AssertionFailure() << "type " << type_name_of(got) << " instead of " << type_name_of(want);
  const glsl_type *t = want->type;
  const unsigned n = t->base_type <= GLSL_TYPE_BOOL ? t->vector_elements * t->matrix_cols : 0;
  for (unsigned c = 0; c < n; c++) {
    bool same;
    switch (t->base_type) {
    case GLSL_TYPE_FLOAT:
      same = std::isnan(want->value.f[c]) ? std::isnan(got->value.f[c])
                                          : std::memcmp(&got->value.f[c], &want->value.f[c], sizeof(float)) == 0;
      break;
    case GLSL_TYPE_BOOL: same = got->value.b[c] == want->value.b[c]; break;
    default: same = got->value.u[c] == want->value.u[c]; break;
    }
    if (!same) {
      return ::testing::AssertionFailure()
             << "component " << c << ": got " << got->value.f[c] << " / " << got->value.i[c] << ", want "
             << want->value.f[c] << " / " << want->value.i[c];
    }
  }
  return ::testing::AssertionSuccess();
}

#endif
