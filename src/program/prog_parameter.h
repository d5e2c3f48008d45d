// Parameter lists: the four-float slots a program reads from the state,
// named, constant and uniform register files (also used for varyings and
// attributes).
#ifndef VORN_PROGRAM_PROG_PARAMETER_H
#define VORN_PROGRAM_PROG_PARAMETER_H

#include <cstdint>

#include "program/prog_instruction.h"
#include "program/prog_statevars.h"
#include "vorn_gl/vorn_gl.h"

enum {
  PARAM_FLAG_CENTROID = 0x1,
  PARAM_FLAG_INVARIANT = 0x2,
  PARAM_FLAG_FLAT = 0x4,
  PARAM_FLAG_LINEAR = 0x8,
};

struct prog_param_entry {
  char *Name;  // owned, may be null
  prog_reg_file File;
  GLenum DataType;
  uint32_t Size;  // floats covered from this slot on
  uint8_t Initialized;
  uint32_t Flags;
  int32_t StateTokens[STATE_LENGTH];
};

struct prog_param_list {
  uint32_t Capacity;
  uint32_t NumParameters;
  prog_param_entry *Parameters;
  float (*ParameterValues)[4];  // 16-byte aligned
  uint32_t StateFlags;
};

prog_param_list *_vorn_create_parameter_list();
// Capacity n with zeroed entries; null when either array cannot be allocated.
prog_param_list *_vorn_create_parameter_list_with_capacity(uint32_t n);
void _vorn_destroy_parameter_list(prog_param_list *list);
prog_param_list *_vorn_copy_parameter_list(const prog_param_list *list);
prog_param_list *_vorn_merge_parameter_lists(const prog_param_list *a, const prog_param_list *b);
int32_t _vorn_add_parameter(prog_param_list *list, prog_reg_file file, const char *name, uint32_t size,
                            GLenum data_type, const float *values, const int32_t *state_tokens, uint32_t flags);
// An existing entry with these tokens, else a new PROGRAM_STATE_VAR entry.
int32_t _vorn_add_state_parameter(prog_param_list *list, const int32_t state_tokens[STATE_LENGTH]);
// A constant of size 1-4, reusing or packing into an existing one when
// swizzle is given (it receives the selectors that read the values).
int32_t _vorn_add_anonymous_constant(prog_param_list *list, const float values[4], uint32_t size, uint32_t *swizzle);
int32_t _vorn_add_labelled_parameter(prog_param_list *list, const char *name, const float values[4]);
int32_t _vorn_add_labelled_constant(prog_param_list *list, const char *name, const float values[4], uint32_t size);
int32_t _vorn_add_varying_parameter(prog_param_list *list, const char *name, uint32_t size, GLenum data_type,
                                    uint32_t flags);
// size < 0 means 4; attribute < 0 on an existing entry means its own index.
int32_t _vorn_add_input_attribute_parameter(prog_param_list *list, const char *name, int32_t size, GLenum data_type,
                                            int32_t attribute);
// A PROGRAM_CONST entry holding values (size 1-4); *index is -1 when none.
bool _vorn_lookup_parameter_constant(const prog_param_list *list, const float values[4], uint32_t size, int32_t *index,
                                     uint32_t *swizzle);
float *_vorn_find_parameter_values(const prog_param_list *list, int32_t length, const char *name);
uint32_t _vorn_max_parameter_name_length(const prog_param_list *list, prog_reg_file file);
uint32_t _vorn_count_parameters_in_file(const prog_param_list *list, prog_reg_file file);
// The entry named `name` (its first `length` characters, or all of it for
// -1), or -1; -1 for a null list.
int32_t _vorn_find_parameter_index(const prog_param_list *list, int32_t length, const char *name);

#endif
