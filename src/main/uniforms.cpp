// Uniform values live in the parameter lists of the program object's stage
// programs, one 4-float register per vector, matrix column or array
// element. Sampler registers hold the sampler number; the unit an
// application gives goes into SamplerUnits.
#include "main/uniforms.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "glsl/glsl_driver.h"
#include "main/context.h"
#include "main/dispatch.h"
#include "main/errors.h"
#include "main/mtypes.h"
#include "main/remap.h"
#include "main/shaderapi.h"
#include "main/shaderobj.h"
#include "main/state_entry.h"
#include "program/prog_parameter.h"
#include "program/prog_uniform.h"
#include "program/program.h"

namespace {

// One matrix type's shape. A matrix takes one register per column, and rows says how many floats
// of that register the column fills. GL_FLOAT_MAT2x3 has 2 columns of 3 rows, so it covers 2
// registers and uses the first 3 floats of each.
struct matrix_shape {
  GLenum type;
  GLuint rows, columns;
};

// GL names matrices with columns first, while these entries put rows first: GL_FLOAT_MAT4x3 is {3,
// 4}. Keep that order, since uniform_matrix_stage compares both numbers with the setter's shape.
const matrix_shape matrix_shapes[] = {
    {GL_FLOAT_MAT2, 2, 2},   {GL_FLOAT_MAT3, 3, 3},   {GL_FLOAT_MAT4, 4, 4},
    {GL_FLOAT_MAT2x3, 3, 2}, {GL_FLOAT_MAT2x4, 4, 2}, {GL_FLOAT_MAT3x2, 2, 3},
    {GL_FLOAT_MAT3x4, 4, 3}, {GL_FLOAT_MAT4x2, 2, 4}, {GL_FLOAT_MAT4x3, 3, 4},
};

// Zero rows and columns tell the caller that the type is no matrix. Callers test columns for that
// and then fall back to a vector or single value.
void matrix_type_rows_cols(GLenum type, GLuint *rows, GLuint *columns) {
  *rows = *columns = 0;
  for (const matrix_shape &m : matrix_shapes)
    if (m.type == type) {
      *rows = m.rows;
      *columns = m.columns;
    }
}

// Components of the vector forms of float, int, bool and unsigned; 0 for
// anything else.
GLint vector_size(GLenum type) {
  // The row index gives the size: row n holds the types with n + 1 components. A new type must go
  // into the row of its component count.
  static const GLenum vectors[4][4] = {
      {GL_FLOAT, GL_INT, GL_UNSIGNED_INT, GL_BOOL},
      {GL_FLOAT_VEC2, GL_INT_VEC2, GL_UNSIGNED_INT_VEC2, GL_BOOL_VEC2},
      {GL_FLOAT_VEC3, GL_INT_VEC3, GL_UNSIGNED_INT_VEC3, GL_BOOL_VEC3},
      {GL_FLOAT_VEC4, GL_INT_VEC4, GL_UNSIGNED_INT_VEC4, GL_BOOL_VEC4},
  };
  for (GLint n = 0; n < 4; n++)
    for (GLenum t : vectors[n])
      if (t == type)
        return n + 1;
  return 0;
}

// The range test works because the GL values from GL_SAMPLER_1D to GL_SAMPLER_2D_RECT_SHADOW are
// consecutive. The array samplers lie outside that run and are named singly.
bool is_sampler_type(GLenum type) {
  return (type >= GL_SAMPLER_1D && type <= GL_SAMPLER_2D_RECT_SHADOW) || type == GL_SAMPLER_1D_ARRAY_EXT ||
         type == GL_SAMPLER_2D_ARRAY_EXT || type == GL_SAMPLER_1D_ARRAY_SHADOW_EXT ||
         type == GL_SAMPLER_2D_ARRAY_SHADOW_EXT;
}

// Tells how to read the caller's raw buffer, so it is asked about the setter's type and not the
// uniform's declared type. Bool, sampler and matrix types have no case: they report an internal
// problem and are treated as float.
GLenum base_uniform_type(GLenum type) {
  switch (type) {
  case GL_INT:
  case GL_INT_VEC2:
  case GL_INT_VEC3:
  case GL_INT_VEC4: return GL_INT;
  case GL_UNSIGNED_INT:
  case GL_UNSIGNED_INT_VEC2:
  case GL_UNSIGNED_INT_VEC3:
  case GL_UNSIGNED_INT_VEC4: return GL_UNSIGNED_INT;
  case GL_FLOAT:
  case GL_FLOAT_VEC2:
  case GL_FLOAT_VEC3:
  case GL_FLOAT_VEC4: return GL_FLOAT;
  default: _vorn_report_internal_problem(nullptr, "Invalid type in base_uniform_type()"); return GL_FLOAT;
  }
}

// The order of the arguments matters: the setter's type comes first, the declared type second. A
// bool uniform takes float, int or unsigned values of its own component count, so a bvec2 accepts
// glUniform2f, 2i and 2ui but refuses glUniform3f. Samplers take single ints.
bool compatible_types(GLenum user_type, GLenum param_type) {
  if (user_type == param_type)
    return true;
  const GLint n = vector_size(param_type);
  const bool is_bool =
      param_type == GL_BOOL || param_type == GL_BOOL_VEC2 || param_type == GL_BOOL_VEC3 || param_type == GL_BOOL_VEC4;
  // vector_size knows the bool forms too, so they are excluded by name. Here n is at least 1, so a
  // matrix or sampler user type, whose vector size is 0, cannot match.
  if (is_bool)
    return vector_size(user_type) == n && user_type != GL_BOOL && user_type != GL_BOOL_VEC2 &&
           user_type != GL_BOOL_VEC3 && user_type != GL_BOOL_VEC4;
  return is_sampler_type(param_type) && user_type == GL_INT;
}

// Stages are numbered 0 vertex, 1 fragment, 2 geometry, as in stage_program, so a loop can pair a
// position with its program. A negative position means the stage does not have the uniform.
int32_t stage_position(const prog_uniform_slot &slot, unsigned stage) {
  return stage == 0 ? slot.VertexPos : stage == 1 ? slot.FragmentPos : slot.GeometryPos;
}

// Callers test the result for null before they touch its parameter list.
gl_program *stage_program(gl_shader_program *prog, unsigned stage) {
  return stage == 0 ? prog->VertexProgram : stage == 1 ? prog->FragmentProgram : prog->GeometryProgram;
}

// Registers a parameter covers.
uint32_t param_registers(const prog_param_entry &p) { return (p.Size + 3) / 4; }

// Size counts floats, so a parameter is an array when it is larger than one value of its type. A
// lone vec3 with Size 3 gives false; a vec4 parameter with Size 8 gives true and has two elements.
bool param_is_array(const prog_param_entry &p) {
  return p.Size > static_cast<uint32_t>(_vorn_sizeof_glsl_type(p.DataType));
}

// Must run before a register is written: the stored vertices were issued under the old values and
// would otherwise be drawn with the new ones.
void begin_uniform_change(gl_context *ctx) {
  _vorn_flush_stored_vertices(ctx);
  ctx->NewState |= _NEW_PROGRAM_CONSTANTS;
}

// Sampler registers are read here, not written: the register gives sampler number s, and the unit
// goes into SamplerUnits[s]. The first loop checks the units the second will use, so a bad one
// leaves this program untouched. With 4 registers, offset 2 and count 5, only the first two units
// are checked and stored.
void set_sampler_units(gl_context *ctx, gl_program *program, const prog_param_entry &param, uint32_t first,
                       uint32_t offset, GLsizei count, const GLint *units) {
  const uint32_t registers = param_registers(param);
  // The unsigned cast turns a negative unit into a huge number, so one comparison refuses both
  // ends of the range.
  for (GLsizei i = 0; i < count && offset + static_cast<uint32_t>(i) < registers; i++)
    if (static_cast<GLuint>(units[i]) >= ctx->Const.MaxTextureImageUnits) {
      _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glUniform1(invalid sampler/tex unit index for '%s')",
                            param.Name ? param.Name : "");
      return;
    }
  bool changed = false;
  for (GLsizei i = 0; i < count && offset + static_cast<uint32_t>(i) < registers; i++) {
    const float number = program->Parameters->ParameterValues[first + offset + i][0];
    const int s = static_cast<int>(number);
    // A register whose number does not fit SamplerUnits is passed over instead of being used as an
    // index.
    if (s < 0 || s >= static_cast<int>(MAX_SAMPLERS))
      continue;
    // Sending the same units again leaves changed false, which spares the state update and the
    // driver call below.
    if (program->SamplerUnits[s] != static_cast<uint8_t>(units[i])) {
      program->SamplerUnits[s] = static_cast<uint8_t>(units[i]);
      changed = true;
    }
  }
  // TexturesUsed is derived from SamplerUnits, so it is recomputed before the driver hook is
  // called with the program.
  if (changed) {
    _vorn_flush_stored_vertices(ctx);
    ctx->NewState |= _NEW_PROGRAM | _NEW_TEXTURE;
    _vorn_update_shader_textures_used(program);
    if (ctx->Driver.ProgramStringNotify)
      ctx->Driver.ProgramStringNotify(ctx, program->Target, program);
  }
}

// Stores the values into one stage's registers, converting them to float on the way. position is
// the uniform's first register in that stage, and offset counts registers from there.
void set_program_uniform(gl_context *ctx, gl_program *program, int32_t position, uint32_t offset, GLenum type,
                         GLsizei count, GLint elems, const void *values) {
  prog_param_list *list = program->Parameters;
  const prog_param_entry &param = list->Parameters[position];
  if (!compatible_types(type, param.DataType)) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glUniform(type mismatch)");
    return;
  }
  // An offset that leads past the parameter list is dropped without a GL error.
  if (static_cast<uint64_t>(position) + offset >= list->NumParameters)
    return;
  // The buffer can be read as GLint because, among the setters' types, compatible_types accepts
  // only GL_INT for a sampler type.
  if (param.File == PROGRAM_SAMPLER) {
    set_sampler_units(ctx, program, param, static_cast<uint32_t>(position), offset, count,
                      static_cast<const GLint *>(values));
    return;
  }
  const uint32_t registers = param_registers(param);
  if (count > 1 && !param_is_array(param)) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glUniform(uniform '%s' is not an array)",
                          param.Name ? param.Name : "");
    return;
  }
  const GLenum base = base_uniform_type(type);
  const bool is_bool = param.DataType == GL_BOOL || param.DataType == GL_BOOL_VEC2 || param.DataType == GL_BOOL_VEC3 ||
                       param.DataType == GL_BOOL_VEC4;
  // Stops at the parameter's last register, as going on would overwrite the next uniform. For a
  // float array of 4 registers, offset 3 and count 3 store one value and ignore two. Floats of a
  // register past elems keep what they had.
  for (GLsizei i = 0; i < count && offset + static_cast<uint32_t>(i) < registers; i++) {
    float *reg = list->ParameterValues[position + offset + i];
    for (GLint c = 0; c < elems; c++) {
      // Source vectors are packed while each destination vector has a register of four floats. For
      // a vec3 array, element 2, component 1 is read from values[7].
      const size_t k = static_cast<size_t>(i) * elems + c;
      if (base == GL_INT)
        reg[c] = static_cast<float>(static_cast<const GLint *>(values)[k]);
      else if (base == GL_UNSIGNED_INT)
        reg[c] = static_cast<float>(static_cast<const GLuint *>(values)[k]);
      else
        reg[c] = static_cast<const GLfloat *>(values)[k];
      // Bool uniforms are held as exactly 0.0 or 1.0: 5 and -0.5 both become 1.0, and a NaN
      // becomes 0.0.
      if (is_bool)
        reg[c] = (reg[c] != 0.0f && !std::isnan(reg[c])) ? 1.0f : 0.0f;
    }
  }
}

// Loads one stage, one matrix column per register. slot runs on from one matrix to the next, so
// matrix m starts at offset + m * K: with 3 columns, matrix 2 starts 6 registers on.
void uniform_matrix_stage(gl_context *ctx, gl_program *program, int32_t position, uint32_t offset, GLsizei count,
                          GLuint rows, GLuint columns, bool transpose, const GLfloat *values) {
  prog_param_list *list = program->Parameters;
  const prog_param_entry &param = list->Parameters[position];
  GLuint R, K;
  matrix_type_rows_cols(param.DataType, &R, &K);
  // The shapes must agree exactly. A uniform that is no matrix has R and K of 0 and is refused
  // here as well.
  if (rows != R || columns != K) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glUniformMatrix(matrix size mismatch)");
    return;
  }
  if (!param_is_array(param) && count > 1) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glUniformMatrix(uniform is not an array)");
    return;
  }
  const uint32_t registers = param_registers(param);
  uint32_t slot = offset;
  for (GLsizei m = 0; m < count; m++) {
    for (GLuint c = 0; c < K; c++, slot++) {
      // Reaching the end of the parameter or of the list ends the whole load without an error.
      // Columns already written stay written.
      if (slot >= registers || position + slot >= list->NumParameters)
        return;
      float *reg = list->ParameterValues[position + slot];
      // The source has R * K floats per matrix with no padding, unlike the registers: a 3-row,
      // 2-column matrix is 6 source floats spread over 2 registers.
      const GLfloat *mat = values + static_cast<size_t>(m) * R * K;
      // Registers hold columns, and transpose says the source is laid out by rows. With 3 rows and
      // 2 columns, row 1 of column 0 comes from mat[1] in a plain source and from mat[2] in a
      // transposed one.
      for (GLuint r = 0; r < R; r++)
        reg[r] = transpose ? mat[r * K + c] : mat[c * R + r];
    }
  }
}

// Prints the values as the caller sent them, before a stage converts them or cuts the count to the
// array's size.
void trace_uniform(gl_shader_program *prog, const prog_uniform_slot &slot, GLint index, GLsizei count, GLint elems,
                   const void *values, GLenum type) {
  fprintf(stderr, "Vorn: set program %u uniform %s (loc %d) to: ", prog->Name, slot.Name, index);
  const GLenum base = base_uniform_type(type);
  for (size_t k = 0; k < static_cast<size_t>(count) * elems; k++) {
    if (base == GL_INT)
      fprintf(stderr, "%d ", static_cast<const GLint *>(values)[k]);
    else if (base == GL_UNSIGNED_INT)
      fprintf(stderr, "%u ", static_cast<const GLuint *>(values)[k]);
    else
      fprintf(stderr, "%g ", static_cast<double>(static_cast<const GLfloat *>(values)[k]));
  }
  fprintf(stderr, "\n");
}

// The location checks both setters share; the table entry or null.
prog_uniform_slot *check_location(gl_context *ctx, gl_shader_program *prog, GLint location, const char *not_linked,
                                  bool matrix) {
  if (!_vorn_check_outside_begin_end(ctx))
    return nullptr;
  // The setters pass the context's active program as it is, so null is handled here along with a
  // program that is not linked.
  if (!prog || !prog->LinkStatus) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "%s", not_linked);
    return nullptr;
  }
  // Lookups return -1 for an unknown name, and GL has setters ignore that location silently. The
  // test comes after the link check, so a program that is not linked still gets its error.
  if (location == -1)
    return nullptr;
  if (location < -1) {
    if (matrix)
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glUniformMatrix(location)");
    else
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glUniform(location=%d)", location);
    return nullptr;
  }
  // The location is not negative here. 0x00020003 gives table index 2 with element offset 3; the
  // offset is left for the per-stage code to check.
  const GLint index = location >> 16;
  if (!prog->Uniforms || static_cast<uint32_t>(index) >= prog->Uniforms->Count) {
    if (matrix)
      _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glUniformMatrix(location)");
    else
      _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glUniform(location=%d)", index);
    return nullptr;
  }
  return &prog->Uniforms->Uniforms[index];
}

// The first stage that has the uniform: its program and parameter position.
bool first_stage(gl_shader_program *prog, const prog_uniform_slot &slot, gl_program **program, int32_t *position) {
  for (unsigned stage = 0; stage < 3; stage++)
    if (stage_position(slot, stage) >= 0) {
      *program = stage_program(prog, stage);
      *position = stage_position(slot, stage);
      // The first stage with the uniform decides: if its program is null or the position is out of
      // range, later stages are not tried.
      return *program != nullptr && static_cast<uint32_t>(*position) < (*program)->Parameters->NumParameters;
    }
  return false;
}

// The element type params points to in get_uniform: float, int or unsigned.
enum class read_kind { f, i, u };

// Reads one element back from the first stage that has the uniform; the setters write to the
// stages alike. Values come out packed: a mat3 gives 9 numbers from 3 registers, skipping the
// fourth float of each.
void get_uniform(GLuint program, GLint location, GLsizei buf_count, void *params, read_kind kind) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  gl_shader_program *prog = _vorn_lookup_shader_program_err(ctx, program, "glGetUniform[if]v");
  if (!prog)
    return;
  const GLint index = location >> 16;
  // Shifting a negative location leaves it negative, so -1 is an error here, while the setters
  // ignore it.
  if (index < 0 || !prog->Uniforms || static_cast<uint32_t>(index) >= prog->Uniforms->Count) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glGetUniformfv(location)");
    return;
  }
  gl_program *stage;
  int32_t position;
  if (!first_stage(prog, prog->Uniforms->Uniforms[index], &stage, &position) || !params)
    return;
  const prog_param_list *list = stage->Parameters;
  const prog_param_entry &param = list->Parameters[position];
  // Starts from a vector, one register of k values. A matrix replaces that with one register per
  // column. A sampler is in neither table, so k is 0 and becomes 1 below.
  GLuint n = 1, k = static_cast<GLuint>(vector_size(param.DataType));
  GLuint rows, columns;
  matrix_type_rows_cols(param.DataType, &rows, &columns);
  if (columns) {
    n = columns;
    k = rows;
  }
  if (k == 0)
    k = 1;
  GLsizei out = 0;
  // The location's low 16 bits choose the element. For a mat2 array, element 3 has offset 6, and
  // the loop reads registers 6 and 7.
  const uint32_t base = static_cast<uint32_t>(position) + (static_cast<uint32_t>(location) & 0xFFFF);
  for (GLuint j = 0; j < n; j++) {
    if (base + j >= list->NumParameters)
      break;
    for (GLuint i = 0; i < k; i++, out++) {
      if (out >= buf_count)
        return;
      const float v = list->ParameterValues[base + j][i];
      // The integer forms cut toward zero, so 2.9 reads as 2. The unsigned form goes through
      // int64_t so that a small negative value wraps: -1.0 reads as 4294967295.
      if (kind == read_kind::f)
        static_cast<GLfloat *>(params)[out] = v;
      else if (kind == read_kind::i)
        static_cast<GLint *>(params)[out] = static_cast<GLint>(std::trunc(v));
      else
        static_cast<GLuint *>(params)[out] = static_cast<GLuint>(static_cast<int64_t>(std::trunc(v)));
    }
  }
}

// Room the caller of glGetUniform*v gives is not known: every value a
// uniform can have fits in 16.
constexpr GLsizei MAX_UNIFORM_VALUES = 16;

void get_uniformfv(GLuint program, GLint location, GLfloat *params) {
  get_uniform(program, location, MAX_UNIFORM_VALUES, params, read_kind::f);
}
void get_uniformiv(GLuint program, GLint location, GLint *params) {
  get_uniform(program, location, MAX_UNIFORM_VALUES, params, read_kind::i);
}
void get_uniformuiv(GLuint program, GLint location, GLuint *params) {
  get_uniform(program, location, MAX_UNIFORM_VALUES, params, read_kind::u);
}

GLint get_uniform_location(GLuint program, const GLchar *name) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  gl_shader_program *prog = _vorn_lookup_shader_program_err(ctx, program, "glGetUniformLocation");
  if (!prog)
    return -1;
  return _vorn_get_uniform_location_body(ctx, prog, name);
}

// name, size and type may each be null and are then skipped. index is a plain table index here,
// not a location.
void get_active_uniform(GLuint program, GLuint index, GLsizei max_length, GLsizei *length, GLint *size, GLenum *type,
                        GLchar *name) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  gl_shader_program *prog = _vorn_lookup_shader_program_err(ctx, program, "glGetActiveUniform");
  if (!prog)
    return;
  if (!prog->Uniforms || index >= prog->Uniforms->Count) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glGetActiveUniform(index)");
    return;
  }
  gl_program *stage;
  int32_t position;
  if (!first_stage(prog, prog->Uniforms->Uniforms[index], &stage, &position))
    return;
  const prog_param_entry &param = stage->Parameters->Parameters[position];
  if (name)
    _vorn_copy_string(name, max_length, length, param.Name);
  if (size) {
    // Array elements are padded to whole registers. A float parameter with Size 12 has n rounded
    // from 1 to 4, giving 3 elements; a lone vec3 with Size 3 keeps n at 3 and gives 1.
    GLuint n = static_cast<GLuint>(_vorn_sizeof_glsl_type(param.DataType));
    if (param.Size > n)
      n = (n + 3) & ~3u;
    *size = static_cast<GLint>(param.Size / n);
  }
  if (type)
    *type = param.DataType;
}

// Type carries both the component count and the kind of number, which _vorn_uniform derives again
// from it. T must agree with it, since the pointer is passed on untyped.
template <GLenum Type, typename T, unsigned N>
void uniform_vector(GLint location, GLsizei count, const T *values) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  _vorn_uniform(ctx, ctx->Shader.ActiveProgram, location, count, values, Type);
}

// The single-value forms: their arguments as an array of 1 to 4 values.
template <GLenum Type, typename T, typename... More>
void uniform_values(GLint location, T v0, More... more) {
  const T v[] = {v0, more...};
  uniform_vector<Type, T, 1 + sizeof...(More)>(location, 1, v);
}

// The parameters follow the order in the GL name, columns first: glUniformMatrix2x3fv is
// uniform_matrix<2, 3>.
template <GLuint Columns, GLuint Rows>
void uniform_matrix(GLint location, GLsizei count, GLboolean transpose, const GLfloat *values) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  _vorn_uniform_matrix(ctx, ctx->Shader.ActiveProgram, Columns, Rows, location, count, transpose, values);
}

}  // namespace

// Vectors count their components, but a matrix column counts as a full register whatever its rows:
// vec3 gives 3, mat2 gives 8. An unknown type gives 1 after the report, so callers may divide by
// the result.
GLint _vorn_sizeof_glsl_type(GLenum type) {
  if (const GLint n = vector_size(type))
    return n;
  if (is_sampler_type(type) || type == GL_SAMPLER_CUBE_SHADOW_EXT)
    return 1;
  GLuint rows, columns;
  matrix_type_rows_cols(type, &rows, &columns);
  if (columns)
    return static_cast<GLint>(4 * columns);
  _vorn_report_internal_problem(nullptr, "Invalid type in _vorn_sizeof_glsl_type()");
  return 1;
}

void _vorn_uniform(gl_context *ctx, gl_shader_program *prog, GLint location, GLsizei count, const GLvoid *values,
                   GLenum type) {
  prog_uniform_slot *slot = check_location(ctx, prog, location, "glUniform(program not linked)", false);
  if (!slot)
    return;
  if (count < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glUniform(count < 0)");
    return;
  }
  // No values to read: the call can change nothing.
  if (!values)
    return;
  // The setters in the dispatch table pass scalar and vector types, so elems is 1 to 4 and one
  // element fits one register.
  const GLint elems = _vorn_sizeof_glsl_type(type);
  begin_uniform_change(ctx);
  if (ctx->Shader.Flags & VORN_GLSL_UNIFORMS)
    trace_uniform(prog, *slot, location >> 16, count, elems, values, type);
  // Stages keep separate copies of the uniform, possibly at different positions, so each stage
  // that has it must be written.
  for (unsigned stage = 0; stage < 3; stage++) {
    gl_program *program = stage_program(prog, stage);
    const int32_t position = stage_position(*slot, stage);
    if (program && position >= 0 && static_cast<uint32_t>(position) < program->Parameters->NumParameters)
      set_program_uniform(ctx, program, position, static_cast<uint32_t>(location) & 0xFFFF, type, count, elems, values);
  }
  slot->Initialized = 1;
}

// Takes columns before rows, whereas uniform_matrix_stage takes rows before columns. Both are
// GLuint, so the compiler will not notice a swap.
void _vorn_uniform_matrix(gl_context *ctx, gl_shader_program *prog, GLuint columns, GLuint rows, GLint location,
                          GLsizei count, GLboolean transpose, const GLfloat *values) {
  prog_uniform_slot *slot = check_location(ctx, prog, location, "glUniformMatrix(program not linked)", true);
  if (!slot)
    return;
  if (!values) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glUniformMatrix");
    return;
  }
  if (count < 0) {
    _vorn_report_gl_error(ctx, GL_INVALID_VALUE, "glUniformMatrix(count < 0)");
    return;
  }
  begin_uniform_change(ctx);
  for (unsigned stage = 0; stage < 3; stage++) {
    gl_program *program = stage_program(prog, stage);
    const int32_t position = stage_position(*slot, stage);
    if (program && position >= 0 && static_cast<uint32_t>(position) < program->Parameters->NumParameters)
      uniform_matrix_stage(ctx, program, position, static_cast<uint32_t>(location) & 0xFFFF, count, rows, columns,
                           (transpose & 0xFF) != 0, values);
  }
  slot->Initialized = 1;
}

// Builds the location the setters take apart. For "a[2]", where a is a mat4 array in slot 5, the
// element offset is 2 * 4 = 8 registers and the location is (5 << 16) | 8 = 327688.
GLint _vorn_get_uniform_location_body(gl_context *ctx, gl_shader_program *prog, const GLchar *name) {
  if (!prog->LinkStatus) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "glGetUniformfv(program)");
    return -1;
  }
  if (!name)
    return -1;
  if (const char *bracket = strchr(name, '[')) {
    char *base = strndup(name, static_cast<size_t>(bracket - name));
    if (!base)
      return -1;
    const int32_t slot = _vorn_find_uniform_slot(prog->Uniforms, base);
    free(base);
    if (slot >= 0) {
      long element = 0;
      const long index = strtol(bracket + 1, nullptr, 10);
      gl_program *stage;
      int32_t position;
      // Index 0 keeps element at 0, so "a[0]" and "a" give the same location. A matrix element
      // takes one register per column, hence the multiplication.
      if (index > 0 && first_stage(prog, prog->Uniforms->Uniforms[slot], &stage, &position)) {
        GLuint rows, columns;
        matrix_type_rows_cols(stage->Parameters->Parameters[position].DataType, &rows, &columns);
        element = index * (columns ? columns : 1);
      }
      // Offsets past 16 bits would name another uniform.
      if (element > 0xFFFF)
        return -1;
      return (slot << 16) | static_cast<GLint>(element);
    }
  }
  // Plain names come here, and so do names whose part before the bracket is not in the table;
  // those are looked up whole.
  const int32_t slot = _vorn_find_uniform_slot(prog->Uniforms, name);
  return slot < 0 ? -1 : slot << 16;
}

// Gives each texture unit a mask of the targets that samplers in use read from it. It starts from
// zero, so a unit no sampler points to any more loses its bits. A sampler on unit 3 with target 1
// sets bit value 2 in TexturesUsed[3].
void _vorn_update_shader_textures_used(gl_program *prog) {
  memset(prog->TexturesUsed, 0, sizeof(prog->TexturesUsed));
  for (unsigned i = 0; i < MAX_SAMPLERS; i++) {
    if (!(prog->SamplersUsed & (1u << i)))
      continue;
    const unsigned unit = prog->SamplerUnits[i];
    const unsigned target = prog->SamplerTargets[i];
    // Both numbers are about to serve as an array index and a shift count, so a value out of range
    // ends the process.
    if (unit >= MAX_PROGRAM_TEXTURE_UNITS || target >= NUM_TEXTURE_TARGETS) {
      _vorn_report_internal_problem(nullptr, "bad sampler %u: unit %u, target %u", i, unit, target);
      abort();
    }
    prog->TexturesUsed[unit] |= 1u << target;
  }
}

// Installs the entry points at slots looked up through the remap table. The lambda takes fn as
// auto, so the compiler does not check that a function's signature fits its index; compare the two
// when adding a line.
void _vorn_init_uniform_dispatch(gl_dispatch_table *table) {
  auto set = [table](vorn_remap_index index, auto fn) { _vorn_set_dispatch(table, _vorn_remap_slot(index), fn); };
  set(Uniform1f_remap_index, uniform_values<GL_FLOAT, GLfloat>);
  set(Uniform2f_remap_index, uniform_values<GL_FLOAT_VEC2, GLfloat, GLfloat>);
  set(Uniform3f_remap_index, uniform_values<GL_FLOAT_VEC3, GLfloat, GLfloat, GLfloat>);
  set(Uniform4f_remap_index, uniform_values<GL_FLOAT_VEC4, GLfloat, GLfloat, GLfloat, GLfloat>);
  set(Uniform1i_remap_index, uniform_values<GL_INT, GLint>);
  set(Uniform2i_remap_index, uniform_values<GL_INT_VEC2, GLint, GLint>);
  set(Uniform3i_remap_index, uniform_values<GL_INT_VEC3, GLint, GLint, GLint>);
  set(Uniform4i_remap_index, uniform_values<GL_INT_VEC4, GLint, GLint, GLint, GLint>);
  set(Uniform1uiEXT_remap_index, uniform_values<GL_UNSIGNED_INT, GLuint>);
  set(Uniform2uiEXT_remap_index, uniform_values<GL_UNSIGNED_INT_VEC2, GLuint, GLuint>);
  set(Uniform3uiEXT_remap_index, uniform_values<GL_UNSIGNED_INT_VEC3, GLuint, GLuint, GLuint>);
  set(Uniform4uiEXT_remap_index, uniform_values<GL_UNSIGNED_INT_VEC4, GLuint, GLuint, GLuint, GLuint>);
  set(Uniform1fv_remap_index, uniform_vector<GL_FLOAT, GLfloat, 1>);
  set(Uniform2fv_remap_index, uniform_vector<GL_FLOAT_VEC2, GLfloat, 2>);
  set(Uniform3fv_remap_index, uniform_vector<GL_FLOAT_VEC3, GLfloat, 3>);
  set(Uniform4fv_remap_index, uniform_vector<GL_FLOAT_VEC4, GLfloat, 4>);
  set(Uniform1iv_remap_index, uniform_vector<GL_INT, GLint, 1>);
  set(Uniform2iv_remap_index, uniform_vector<GL_INT_VEC2, GLint, 2>);
  set(Uniform3iv_remap_index, uniform_vector<GL_INT_VEC3, GLint, 3>);
  set(Uniform4iv_remap_index, uniform_vector<GL_INT_VEC4, GLint, 4>);
  set(Uniform1uivEXT_remap_index, uniform_vector<GL_UNSIGNED_INT, GLuint, 1>);
  set(Uniform2uivEXT_remap_index, uniform_vector<GL_UNSIGNED_INT_VEC2, GLuint, 2>);
  set(Uniform3uivEXT_remap_index, uniform_vector<GL_UNSIGNED_INT_VEC3, GLuint, 3>);
  set(Uniform4uivEXT_remap_index, uniform_vector<GL_UNSIGNED_INT_VEC4, GLuint, 4>);
  set(UniformMatrix2fv_remap_index, uniform_matrix<2, 2>);
  set(UniformMatrix3fv_remap_index, uniform_matrix<3, 3>);
  set(UniformMatrix4fv_remap_index, uniform_matrix<4, 4>);
  set(UniformMatrix2x3fv_remap_index, uniform_matrix<2, 3>);
  set(UniformMatrix3x2fv_remap_index, uniform_matrix<3, 2>);
  set(UniformMatrix2x4fv_remap_index, uniform_matrix<2, 4>);
  set(UniformMatrix4x2fv_remap_index, uniform_matrix<4, 2>);
  set(UniformMatrix3x4fv_remap_index, uniform_matrix<3, 4>);
  set(UniformMatrix4x3fv_remap_index, uniform_matrix<4, 3>);
  set(GetUniformfv_remap_index, get_uniformfv);
  set(GetUniformiv_remap_index, get_uniformiv);
  set(GetUniformuivEXT_remap_index, get_uniformuiv);
  set(GetUniformLocation_remap_index, get_uniform_location);
  set(GetActiveUniform_remap_index, get_active_uniform);
}
