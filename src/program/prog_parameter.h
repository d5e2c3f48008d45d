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
void _vorn_destroy_parameter_list(prog_param_list *list);
prog_param_list *_vorn_copy_parameter_list(const prog_param_list *list);
prog_param_list *_vorn_merge_parameter_lists(const prog_param_list *a, const prog_param_list *b);
int32_t _vorn_add_parameter(prog_param_list *list, prog_reg_file file, const char *name, uint32_t size,
                            GLenum data_type, const float *values, const int32_t *state_tokens, uint32_t flags);
// The entry named `name` (its first `length` characters, or all of it for
// -1), or -1; -1 for a null list.
int32_t _vorn_find_parameter_index(const prog_param_list *list, int32_t length, const char *name);

#endif
