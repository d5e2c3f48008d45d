/* Locations of everything that crosses a stage boundary: the uniform table
 * with each uniform's position per stage, generic attribute slots of the
 * vertex inputs and the varying slots shared by a producer and a consumer. */
#include "glsl/linker.h"

#include "glsl/glsl_symbol_table.h"
#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "glsl/ir_hierarchical_visitor.h"
#include "main/shaderobj.h"
#include "program/prog_parameter.h"
#include "program/prog_uniform.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

/* Slot numbering of program inputs and outputs. */
constexpr int first_generic_attribute = 16;
// The two bases differ, so a varying in shared slot 2 is output location 18 on the vertex side and
// input location 16 on the fragment side.
constexpr int first_generic_vertex_output = 16;
constexpr int first_generic_fragment_input = 14;
/* Fragment inputs 14-29 are the generic varyings. */
constexpr unsigned generic_varying_slots = 16;
/* A uniform location keeps the table index in 16 bits, so no table can
 * name more uniforms; a larger one (an array of a million structures) is
 * refused before it is flattened. */
constexpr size_t max_uniform_slots = 65536;

/* ---- uniforms ---- */

struct uniform_builder {
  // Each Name comes from strdup and passes to the table when allocation succeeds; otherwise
  // free_slot_names must release it.
  std::vector<prog_uniform_slot> slots; /* creation order; names owned */
  std::unordered_map<std::string, size_t> by_name;
  // Next free register of the stage being walked, kept in 64 bits so that an overflow can be seen
  // after the addition.
  int64_t position = 0;
  unsigned stage = VORN_STAGE_VERTEX;
};

/* Flattens one uniform into slots named as glGetUniformLocation spells
 * them, advancing the stage's position by the registers each takes. */
bool add_uniform_recursive(uniform_builder &b, const std::string &name, const glsl_type *type) {
  // Structures get no slot of their own: `struct { vec4 a; float b; } s[2]` ends up as s[0].a,
  // s[0].b, s[1].a and s[1].b at positions 0 to 3.
  if (type->is_record()) {
    for (unsigned i = 0; i < type->length; i++)
      if (!add_uniform_recursive(b, name + "." + type->fields.members[i].name, type->fields.members[i].type))
        return false;
    return true;
  }
  // An array of anything but structures falls through and stays one slot under its bare name.
  if (type->is_array() && type->fields.array_element->is_record()) {
    for (unsigned i = 0; i < type->length; i++)
      if (!add_uniform_recursive(b, name + "[" + std::to_string(i) + "]", type->fields.array_element))
        return false;
    return true;
  }

  // Registers the uniform takes: one per matrix column, one per sampler. A mat4 array of 3 takes
  // 12.
  int64_t slots;
  if (type->is_array()) {
    const glsl_type *element = type->fields.array_element;
    slots = int64_t(type->length) * (element->is_sampler() ? 1 : element->matrix_cols);
  } else {
    slots = type->is_sampler() ? 1 : type->matrix_cols;
  }

  // A name that an earlier stage entered is reused, so a uniform in both stages has one slot with
  // two positions.
  auto found = b.by_name.find(name);
  size_t index;
  if (found == b.by_name.end()) {
    if (b.slots.size() == max_uniform_slots)
      return false;
    prog_uniform_slot slot = {};
    slot.Name = strdup(name.c_str());
    if (slot.Name == nullptr)
      return false;
    // -1 marks a stage that does not use the uniform; the current stage's entry is overwritten
    // below.
    slot.VertexPos = slot.FragmentPos = slot.GeometryPos = -1;
    slot.Type = type;
    index = b.slots.size();
    b.slots.push_back(slot);
    b.by_name.emplace(name, index);
  } else {
    index = found->second;
  }
  // Taken only after the push_back above, which may move the vector's storage.
  prog_uniform_slot &slot = b.slots[index];
  // The order here has to match the stage indices, because b.stage picks the entry.
  int32_t *positions[] = {&slot.VertexPos, &slot.FragmentPos, &slot.GeometryPos};
  *positions[b.stage] = int32_t(b.position);
  b.position += slots;
  // Checked after each uniform, so the position stored for the next one still fits in 32 bits.
  return b.position <= INT32_MAX;
}

void free_slot_names(std::vector<prog_uniform_slot> &slots) {
  for (prog_uniform_slot &slot : slots)
    free(slot.Name);
}

/* ---- attributes ---- */

uint32_t slot_mask(unsigned first, unsigned n) { return uint32_t(((uint64_t(1) << n) - 1) << first); }

/* Whether the n slots from `first` exist below 32 and are all free. */
bool run_is_free(uint32_t used, int64_t first, unsigned n) {
  // Tested before the mask is built, since slot_mask needs a run that lies within 32 bits. An
  // empty run counts as not free.
  if (first < 0 || n == 0 || first + n > 32)
    return false;
  return (used & slot_mask(unsigned(first), n)) == 0;
}

class find_deref_visitor : public ir_hierarchical_visitor {
 public:
  explicit find_deref_visitor(const char *name) : name(name) {}

  ir_visitor_status visit(ir_dereference_variable *ir) override {
    // Compares names, so a dereference of any variable spelled that way stops the walk.
    if (strcmp(ir->variable->name, name) == 0) {
      found = true;
      return visit_stop;
    }
    return visit_continue;
  }

  const char *name;
  bool found = false;
};

struct waiting_input {
  ir_variable *var;
  unsigned slots;
};

/* ---- varyings ---- */

unsigned varying_slot_count(const glsl_type *type) {
  // Multiplied in 64 bits and capped, so a huge array compares as too large instead of wrapping to
  // a small count.
  const uint64_t count =
      type->is_array() ? uint64_t(type->fields.array_element->matrix_cols) * type->length : type->matrix_cols;
  return unsigned(std::min<uint64_t>(count, UINT32_MAX));
}

}  // namespace

bool allocate_uniform_locations(gl_shader_program *prog) {
  uniform_builder b;
  const char *overflowed = nullptr;
  for (gl_shader *sh : prog->_LinkedShaders) {
    if (sh == nullptr)
      continue;
    // Positions restart for each stage while the slots carry over. With `mat4 m; vec4 c` in the
    // vertex shader and only c in the fragment shader, c gets VertexPos 4, FragmentPos 0 and
    // GeometryPos -1.
    b.position = 0;
    b.stage = _vorn_shader_stage_index(sh->Type);
    for_each_global(sh, [&](ir_variable *var) {
      // The walk over the globals is not cut short, so after a failure the remaining ones are
      // passed over here.
      if (overflowed != nullptr || var->mode != ir_var_uniform || strncmp(var->name, "gl_", 3) == 0)
        return;
      // For a structure this is the position of its first member.
      var->location = int(b.position);
      if (!add_uniform_recursive(b, var->name, var->type))
        overflowed = sh->Type == GL_VERTEX_SHADER ? "vertex" : "fragment";
    });
  }

  prog_uniform_table *table = nullptr;
  if (overflowed == nullptr) {
    table = static_cast<prog_uniform_table *>(calloc(1, sizeof(prog_uniform_table)));
    // With no uniforms the array stays null: calloc of zero elements may return null, which would
    // read as a failure.
    if (table != nullptr && !b.slots.empty()) {
      table->Uniforms = static_cast<prog_uniform_slot *>(calloc(b.slots.size(), sizeof(prog_uniform_slot)));
      if (table->Uniforms == nullptr) {
        free(table);
        table = nullptr;
      }
    }
  }
  // The program's previous table is left in place on failure.
  if (table == nullptr) {
    free_slot_names(b.slots);
    if (overflowed != nullptr)
      link_error(prog, "the uniforms of the %s shader need more storage than there is\n", overflowed);
    else
      link_error(prog, "out of memory\n");
    return false;
  }
  table->Capacity = table->Count = uint32_t(b.slots.size());
  // Copies the name pointers too, which hands the strings to the table; b.slots must not free them
  // afterwards.
  std::copy(b.slots.begin(), b.slots.end(), table->Uniforms);
  _vorn_destroy_uniform_table(prog->Uniforms);
  prog->Uniforms = table;
  return true;
}

unsigned attribute_slot_count(const glsl_type *type) {
  // One more than the 32 slots a mask can hold. Stopping the product there keeps it from
  // overflowing and still makes it fail every range test: float[100] counts as 33, mat4[3] as 12.
  constexpr uint64_t saturated = 33;
  uint64_t count = 1;
  for (; type->is_array(); type = type->fields.array_element)
    count = std::min(count * type->length, saturated);
  if (type->is_matrix())
    count *= type->matrix_cols;
  return unsigned(std::min(count, saturated));
}

int first_free_slot_run(unsigned used, unsigned n) {
  if (n == 0 || n > 32)
    return -1;
  // Lowest fit first: with slots 0 to 3 taken, a run of 4 starts at 4. No fit gives -1.
  for (unsigned i = 0; i + n <= 32; i++)
    if ((used & slot_mask(i, n)) == 0)
      return int(i);
  return -1;
}

void reset_generic_locations(gl_shader *shader, int mode, int first_generic) {
  for_each_global(shader, [&](ir_variable *var) {
    // Built-in locations below first_generic and layout locations stay; the others go back to -1,
    // which the allocators read as not yet placed.
    if (var->mode == mode && var->location >= first_generic && !var->location_given)
      var->location = -1;
  });
}

void demote_unassigned_variables(gl_shader *shader, int mode) {
  for_each_global(shader, [&](ir_variable *var) {
    // As an ordinary global the variable keeps its reads and writes valid but no longer belongs to
    // the stage's interface.
    if (var->mode == mode && var->location == -1)
      var->mode = ir_var_auto;
  });
}

bool allocate_attribute_locations(gl_shader_program *prog, unsigned max_index) {
  gl_shader *vs = prog->_LinkedShaders[VORN_STAGE_VERTEX];
  if (vs == nullptr)
    return true;
  // Slots from max_index up start as taken, so the search cannot hand them out: 16 gives
  // 0xFFFF0000.
  uint32_t used = max_index > 31 ? ~0u : ~((1u << max_index) - 1);
  reset_generic_locations(vs, ir_var_in, first_generic_attribute);

  auto no_room = [prog](const ir_variable *var) {
    link_error(prog, "insufficient contiguous attribute locations available for vertex shader input `%s'", var->name);
    return false;
  };

  /* glBindAttribLocation names that are vertex inputs. */
  const prog_param_list *bindings = prog->Attributes;
  for (uint32_t i = 0; bindings != nullptr && i < bindings->NumParameters; i++) {
    const prog_param_entry &entry = bindings->Parameters[i];
    if (entry.File != PROGRAM_INPUT || entry.Name == nullptr)
      continue;
    ir_variable *var = vs->symbols->find_variable(entry.Name);
    // Bindings for names the linked shader lacks, or whose input already has a location, are
    // ignored.
    if (var == nullptr || var->mode != ir_var_in || var->location != -1)
      continue;
    const unsigned n = attribute_slot_count(var->type);
    const int64_t index = entry.StateTokens[0];
    // Refuses an index out of range as well as one that overlaps an earlier binding.
    if (!run_is_free(used, index, n))
      return no_room(var);
    var->location = first_generic_attribute + int(index);
    used |= slot_mask(unsigned(index), n);
  }

  /* Layout locations; the rest waits for automatic placement. */
  std::vector<waiting_input> waiting;
  bool ok = true;
  for_each_global(vs, [&](ir_variable *var) {
    if (!ok || var->mode != ir_var_in)
      return;
    const unsigned n = attribute_slot_count(var->type);
    if (var->location_given) {
      const int64_t generic = int64_t(var->location) - first_generic_attribute;
      /* Every slot of the input must be a generic attribute. */
      if (var->location < 0 || generic >= int64_t(max_index) || generic + n > max_index) {
        link_error(prog, "invalid explicit location %d specified for `%s'\n",
                   var->location < 0 ? var->location : int(generic), var->name);
        ok = false;
        return;
      }
      if (generic >= 0)
        used |= slot_mask(unsigned(generic), n);
    }
    /* Built-ins without a slot (gl_VertexID) are no generic attributes. */
    if (var->location == -1 && strncmp(var->name, "gl_", 3) != 0)
      waiting.push_back({var, n});
  });
  if (!ok)
    return false;

  if (!waiting.empty()) {
    // Large inputs go first, before small ones break up the free runs; the stable sort keeps
    // declaration order among equals. A mat4 and a vec4 with nothing else placed get 16 to 19 and
    // 20.
    std::stable_sort(waiting.begin(), waiting.end(),
                     [](const waiting_input &a, const waiting_input &b) { return a.slots > b.slots; });
    /* gl_Vertex and generic attribute 0 are one input. */
    find_deref_visitor vertex("gl_Vertex");
    vertex.run(vs->ir);
    if (vertex.found)
      used |= 1u;
    for (const waiting_input &w : waiting) {
      const int i = first_free_slot_run(used, w.slots);
      if (i < 0)
        return no_room(w.var);
      w.var->location = first_generic_attribute + i;
      used |= slot_mask(unsigned(i), w.slots);
    }
  }
  return true;
}

void allocate_varying_locations(gl_shader_program *prog, gl_shader *producer, gl_shader *consumer,
                                unsigned max_varying_slots) {
  reset_generic_locations(producer, ir_var_out, first_generic_vertex_output);
  reset_generic_locations(consumer, ir_var_in, first_generic_fragment_input);
  // The numbering has room for 16 generic varyings, whatever larger limit the context allows.
  const unsigned limit = std::min(max_varying_slots, generic_varying_slots);

  unsigned used = 0;
  bool full = false;
  for_each_global(producer, [&](ir_variable *output) {
    if (output->mode != ir_var_out || output->location != -1)
      return;
    // An output without a matching input keeps -1 and is demoted later by the caller.
    ir_variable *input = consumer->symbols->find_variable(output->name);
    if (input == nullptr || input->mode != ir_var_in)
      return;
    const unsigned size = varying_slot_count(output->type);
    // `used` stays at or below `limit`, so the subtraction cannot wrap. With 14 of 16 used, a mat3
    // is refused, while a later vec4 can still take slot 14.
    if (size > limit - used) {
      /* Refused before any slot past the numbering is handed out; the
          * input stays unwritten without a second message. */
      if (!full)
        link_error(prog, "varying `%s' does not fit in the %u varying slots available\n", output->name, limit);
      full = true;
      prog->LinkStatus = 0;
      input->mode = ir_var_auto;
      return;
    }
    output->location = first_generic_vertex_output + int(used);
    input->location = first_generic_fragment_input + int(used);
    used += size;
  });

  for_each_global(consumer, [&](ir_variable *input) {
    // What is still at -1 here found no output of its name.
    if (input->mode != ir_var_in || input->location != -1)
      return;
    // Later language versions drop the unwritten input without a message.
    if (prog->Version <= 120) {
      link_error(prog, "fragment shader varying %s not written by vertex shader\n.", input->name);
      prog->LinkStatus = 0;
    }
    input->mode = ir_var_auto;
  });
}
