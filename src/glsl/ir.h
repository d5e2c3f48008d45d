/* IR node classes.
 *
 * For now only the least the GLSL symbol table needs: variables and
 * functions with their names. The full IR (instructions, visitors,
 * signatures) extends these classes. */
#ifndef VORN_GLSL_IR_H
#define VORN_GLSL_IR_H

#include "glsl/ralloc.h"

#include <cstddef>

struct glsl_type;

enum ir_variable_mode {
   ir_var_auto = 0,
   ir_var_uniform,
   ir_var_in,
   ir_var_out,
   ir_var_inout,
   ir_var_temporary,
};

class ir_variable {
public:
   /* Name copied under the variable's own block. */
   ir_variable(const glsl_type *type, const char *name, ir_variable_mode mode)
      : type(type), name(ralloc_copy_string(this, name)), mode(mode)
   {
   }

   static void *operator new(size_t size, void *ctx) { return ralloc_alloc_zeroed(ctx, size); }
   static void operator delete(void *ptr) { ralloc_release(ptr); }

   const glsl_type *type;
   const char *name;
   ir_variable_mode mode;
};

class ir_function {
public:
   explicit ir_function(const char *name) : name(ralloc_copy_string(this, name)) {}

   static void *operator new(size_t size, void *ctx) { return ralloc_alloc_zeroed(ctx, size); }
   static void operator delete(void *ptr) { ralloc_release(ptr); }

   const char *name;
};

#endif
