/* The GLSL linker: the compiled shaders attached to a program become one
 * linked shader per stage (vertex and fragment), checked against each
 * other, optimised, and numbered: uniforms, vertex inputs and varyings get
 * their locations. Problems go to the program's info log, never to GL
 * errors. */
#ifndef VORN_GLSL_LINKER_H
#define VORN_GLSL_LINKER_H

#include "glsl/ir.h"
#include "main/shaderobj.h"
#include "vorn_gl/vorn_gl.h"

struct gl_context;
struct glsl_type;
struct hash_table;

/* The whole-program link: sets LinkStatus, the language version, the linked
 * shaders, the uniform table and every location. */
void link_program_shaders(gl_context *ctx, gl_shader_program *prog);

/* Appends "error: " and the formatted text to the info log; LinkStatus is
 * the caller's business. */
void link_error(gl_shader_program *prog, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

/* ---- whole stages (linker.cpp) ---- */

/* The shaders of one stage linked into a new shader, or null after a
 * message. Cloned IR lives under `mem_ctx` until the caller moves it. */
gl_shader *link_intrastage_shaders(void *mem_ctx, gl_context *ctx, gl_shader_program *prog, gl_shader *const *shaders,
                                   unsigned count);

/* Same-named globals must agree (type, explicit location, initialiser,
 * invariant, centroid); `uniforms_only` across stages. Null entries are
 * skipped. */
bool check_global_declarations(gl_shader_program *prog, gl_shader *const *shaders, unsigned count, bool uniforms_only);
/* The uniform check over the linked shaders of the program. */
bool check_uniform_declarations(gl_shader_program *prog);
bool check_outputs_against_inputs(gl_shader_program *prog, gl_shader *producer, gl_shader *consumer);
/* All three accept a null shader. */
bool check_vertex_position_written(gl_shader_program *prog, gl_shader *shader);
bool check_fragment_outputs(gl_shader_program *prog, gl_shader *shader);
/* No function of the linked shader reaches itself through its calls. */
bool check_static_recursion(gl_shader_program *prog, gl_shader *shader);

/* The defined `main` without parameters, or null. */
ir_function_signature *find_main_signature(gl_shader *shader);

/* Moves (or, with `clone`, copies under `linked`) the global initialisers of
 * `list` after `insertion_point`, in order; returns the last one placed. */
exec_node *move_global_initialisers(exec_list *list, exec_node *insertion_point, bool clone, gl_shader *linked);
/* Points the variable dereferences of `instruction` at the linked shader's
 * globals (temporaries through `temporaries`, old to new). */
void remap_variables(ir_instruction *instruction, gl_shader *linked, hash_table *temporaries);

/* Resolves every call of the linked shader, copying the definitions it
 * needs from `shaders`: the first `user_count` are the stage's own, the
 * rest the built-in library's. A call the compile bound to a built-in
 * takes the library's definition, any other one the stage's. */
bool link_called_functions(gl_shader_program *prog, gl_shader *linked, gl_shader *const *shaders, unsigned count,
                           unsigned user_count);
/* The first defined signature `name` binds to with `arguments` in the
 * shaders, in order, among the built-in ones or the others; null when
 * none. */
ir_function_signature *find_definition_in_shaders(const char *name, exec_list *arguments, gl_shader *const *shaders,
                                                  unsigned count, bool builtin);

/* Calls fn(ir_variable *) on each top-level variable of the shader, in IR
 * order; nothing for a null shader or one without IR. */
template <typename Fn>
void for_each_global(gl_shader *shader, Fn fn) {
  if (shader == nullptr || shader->ir == nullptr)
    return;
  for (ir_instruction *ir : shader->ir->items<ir_instruction>())
    if (ir_variable *var = ir->as_variable())
      fn(var);
}

/* ---- locations (link_locations.cpp) ---- */

/* The uniform table and the location of every user uniform. False only when
 * memory runs out or the positions overflow (after a message). */
bool allocate_uniform_locations(gl_shader_program *prog);
/* Places the vertex shader's inputs at generic attributes below max_index;
 * false after a message. */
bool allocate_attribute_locations(gl_shader_program *prog, unsigned max_index);
/* Numbers the varyings the consumer reads from the producer, at most
 * `max_varying_slots` of them. */
void allocate_varying_locations(gl_shader_program *prog, gl_shader *producer, gl_shader *consumer,
                                unsigned max_varying_slots);

/* Generic slots an input of the type takes (array lengths times matrix
 * columns). Saturates at 33, more than any mask holds. */
unsigned attribute_slot_count(const glsl_type *type);
/* The lowest i with n consecutive free bits of `used` from i; -1 when n is 0
 * or above 32, or when there is no such run. */
int first_free_slot_run(unsigned used, unsigned n);

/* Top-level variables of `mode` at or above first_generic, without an
 * explicit location, lose their location. */
void reset_generic_locations(gl_shader *shader, int mode, int first_generic);
/* Top-level variables of `mode` still without a location become plain
 * globals. */
void demote_unassigned_variables(gl_shader *shader, int mode);

#endif
