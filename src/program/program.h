// Program objects (the common head and one record per stage), the
// per-context program state, and the instruction-array edits the rewriting
// and optimising passes share.
#ifndef VORN_PROGRAM_PROGRAM_H
#define VORN_PROGRAM_PROGRAM_H

#include <cstdint>

#include "program/prog_instruction.h"
#include "vorn_gl/vorn_gl.h"

struct gl_context;
struct gl_shared_objects;
struct prog_param_list;

constexpr unsigned MAX_PROGRAM_LOCAL_PARAMS = 1024;
constexpr unsigned MAX_PROGRAM_INPUTS = 32;
constexpr unsigned MAX_PROGRAM_OUTPUTS = 64;
constexpr unsigned MAX_SAMPLERS = 16;
constexpr unsigned MAX_PROGRAM_TEXTURE_UNITS = 16;

// Fragment inputs, as the software rasterizer and the WM compiler number
// them, and the result that combining programs rewires.
constexpr unsigned FRAG_ATTRIB_WPOS = 0;
constexpr unsigned FRAG_ATTRIB_COL0 = 1;
constexpr unsigned FRAG_ATTRIB_COL1 = 2;
constexpr unsigned FRAG_ATTRIB_FOGC = 3;
constexpr unsigned FRAG_ATTRIB_TEX0 = 4;
constexpr unsigned FRAG_ATTRIB_TEX7 = 11;
constexpr unsigned FRAG_ATTRIB_FACE = 12;
constexpr unsigned FRAG_ATTRIB_PNTC = 13;
constexpr unsigned FRAG_ATTRIB_VAR0 = 14;
constexpr unsigned FRAG_ATTRIB_MAX = 30;
constexpr unsigned FRAG_RESULT_COLOR = 2;

// Stages of _vorn_valid_register_index.
enum {
  PROGRAM_STAGE_VERTEX = 0,
  PROGRAM_STAGE_FRAGMENT = 1,
  PROGRAM_STAGE_GEOMETRY = 2,
};

struct gl_program {
  GLuint Id;         // 0 for default and generated programs
  char *String;      // owned program text
  int32_t RefCount;  // changed atomically: contexts in other threads share programs
  GLenum Target;
  GLenum Format;
  uint8_t Resident;
  prog_insn *Instructions;  // owned, NumInstructions entries
  // Owned; null unless a GLSL stage's compiler asked for variable uniform
  // indices lowered: the same program with them lowered, for a compiler
  // without relative constant addressing. Instructions keep them relative
  // for the interpreter, which addresses them itself.
  prog_insn *LoweredInstructions;
  uint32_t NumLoweredInstructions;
  uint32_t InputsRead;
  uint64_t OutputsWritten;
  uint32_t InputFlags[MAX_PROGRAM_INPUTS];
  uint32_t OutputFlags[MAX_PROGRAM_OUTPUTS];
  uint32_t TexturesUsed[MAX_PROGRAM_TEXTURE_UNITS];  // bit t: texture target index t
  uint32_t SamplersUsed;
  uint32_t ShadowSamplers;
  prog_param_list *Parameters;  // owned
  float LocalParams[MAX_PROGRAM_LOCAL_PARAMS][4];
  prog_param_list *Varying;     // owned
  prog_param_list *Attributes;  // owned
  uint8_t SamplerUnits[MAX_SAMPLERS];
  uint32_t SamplerTargets[MAX_SAMPLERS];
  uint32_t IndirectRegisterFiles;  // bit (1 << file) per relatively addressed file
  uint32_t NumInstructions;
  uint32_t NumTemporaries;
  uint32_t NumParameters;
  uint32_t NumAttributes;
  uint32_t NumAddressRegs;
  uint32_t NumAluInstructions;
  uint32_t NumTexInstructions;
  uint32_t NumTexIndirections;
  uint32_t NumNativeInstructions;
  uint32_t NumNativeTemporaries;
  uint32_t NumNativeParameters;
  uint32_t NumNativeAttributes;
  uint32_t NumNativeAddressRegs;
  uint32_t NumNativeAluInstructions;
  uint32_t NumNativeTexInstructions;
  uint32_t NumNativeTexIndirections;
};

struct vertex_program_record {
  gl_program Base;
  uint8_t NvSyntax;
  uint8_t PositionInvariant;
};

struct fragment_program_record {
  gl_program Base;
  GLenum FogOption;  // 0, GL_EXP, GL_EXP2 or GL_LINEAR
  uint8_t UsesKill;
  uint8_t OriginUpperLeft;
  uint8_t PixelCenterInteger;
};

struct geometry_program_record {
  gl_program Base;
  uint32_t VerticesOut;
  uint32_t InputType;
  uint32_t OutputType;
};

// Placeholder kept in the name table for reserved names; never freed.
extern gl_program _vorn_dummy_program;

// Creation and destruction.
gl_program *_vorn_new_program(gl_context *ctx, GLenum target, GLuint id);
gl_program *_vorn_setup_program_record(gl_context *ctx, gl_program *prog, GLenum target, GLuint id);
gl_program *_vorn_setup_vertex_program(gl_context *ctx, vertex_program_record *prog, GLenum target, GLuint id);
gl_program *_vorn_setup_fragment_program(gl_context *ctx, fragment_program_record *prog, GLenum target, GLuint id);
gl_program *_vorn_setup_geometry_program(gl_context *ctx, geometry_program_record *prog, GLenum target, GLuint id);
void _vorn_destroy_program(gl_context *ctx, gl_program *prog);
void _vorn_reference_program(gl_context *ctx, gl_program **ptr, gl_program *prog);
gl_program *_vorn_find_program_by_id(gl_context *ctx, GLuint id);

// The shared record's program table and default objects; the shared-state
// code calls these when it creates and frees the record. Creation may fail
// half way: freeing copes with every member still null.
bool _vorn_init_shared_programs(gl_context *ctx, gl_shared_objects *shared);
void _vorn_free_shared_programs(gl_context *ctx, gl_shared_objects *shared);

// Per-context state.
void _vorn_init_program(gl_context *ctx);
void _vorn_release_program_state(gl_context *ctx);
void _vorn_update_default_objects_program(gl_context *ctx);
void _vorn_record_program_error(gl_context *ctx, GLint position, const char *text);

// Instruction-array edits; branch targets after the edit point move with
// their instructions. False (program unchanged) when out of memory.
bool _vorn_make_room_for_instructions(gl_program *prog, uint32_t start, uint32_t count);
bool _vorn_erase_program_instructions(gl_program *prog, uint32_t start, uint32_t count);
// Erases every instruction whose flag is set, in one pass and in place;
// returns how many went.
uint32_t _vorn_erase_flagged_program_instructions(gl_program *prog, const uint8_t *flags);
void _vorn_mark_register_file_usage(const gl_program *prog, prog_reg_file file, uint8_t *used, uint32_t size);
int32_t _vorn_find_free_register(const uint8_t *used, uint32_t size, uint32_t first);

gl_program *_vorn_clone_program(gl_context *ctx, const gl_program *prog);
gl_program *_vorn_combine_programs(gl_context *ctx, const gl_program *prog_a, const gl_program *prog_b);
bool _vorn_valid_register_index(gl_context *ctx, unsigned stage, prog_reg_file file, int index);
char *_vorn_locate_line_in_source(const char *text, GLint position, GLint *line, GLint *column);

#endif
