// Compile entries of the state commands: each records its instruction (its
// arguments converted where the opcode stores another type) and, in
// compile-and-execute mode, also runs the command through the exec table.
#include <cstring>
#include <type_traits>
#include <utility>

#include "main/dlist_compile.h"
#include "main/dlist_kinds.h"
#include "main/framebuffer.h"
#include "main/state_entry.h"
#include "main/vertex_forms.h"
#include "vorn_dri/glapi_slots.h"

using namespace list_compile;

namespace {

using namespace list_kind;

// An entry whose instruction holds the command's own arguments, one kind per
// argument (the opcode table's kinds). Unchecked entries skip the
// glBegin/glEnd test and the flush.
template <int32_t Op, bool Checked, typename... K>
struct plain {
  // The parameter list is built from each kind's param type, so the entry's address has the exact
  // type of the GL command and can go into the dispatch table.
  static void entry(typename K::param... args) {
    gl_context *ctx = VORN_CURRENT_CONTEXT();
    // Checked is a compile-time constant: with false the test short-circuits and open_entry is not
    // called at all. When open_entry refuses, the command is neither recorded nor run.
    if (Checked && !open_entry(ctx))
      return;
    // A null array has nothing to copy; the command itself judges it.
    if (!(... || (K::pointer && !args))) {
      // The count passed leaves out the header node, since operands start at n[1]. For a command
      // without arguments the fold above is false, so it is still recorded. A null result skips
      // only the recording; the command below still runs.
      if (gl_list_node *n = _vorn_alloc_list_operands(ctx, Op, instruction_nodes<K...>() - 1)) {
        // Node offset of each argument within the instruction, worked out at compile time because
        // a kind may take more than one node, as an array of four floats does. The attributes on
        // this and the next line cover commands without arguments, where the fold is empty.
        [[maybe_unused]] constexpr auto offset = operand_offsets<K...>();
        // The comma fold runs left to right, so i++ pairs every argument with its own offset.
        [[maybe_unused]] size_t i = 0;
        (K::store(n + offset[i++], args), ...);
      }
    }
    // This stands outside the recording branch on purpose: a null array or a failed allocation
    // must still reach the command. It gets the original arguments, not the values stored in the
    // nodes.
    execute_op<void (*)(typename K::param...)>(ctx, Op, args...);
  }
};

// The primary template has no definition, so naming an opcode for which the table below creates no
// specialisation stops the build.
template <int32_t Op>
struct op_info;
// The opcode table writes kinds as macro calls; these six turn them into template types, for
// example FV(4) into FV<4>. They are undefined again after the include so that such short names do
// not leak into the code below.
#define FV(n) FV<n>
#define IV(n) IV<n>
#define UV(n) UV<n>
#define EV(n) EV<n>
#define DV(n) DV<n>
#define P(type) P<type>
// Takes the command's pointer type from its GL declaration and binds the kinds to plain.
// __VA_OPT__ drops the comma for a command without arguments, giving plain<num, Checked>.
#define LIST_OP_INFO_FIXED(num, cmd, ...)                            \
  template <>                                                        \
  struct op_info<num> {                                              \
    using command = decltype(&gl##cmd);                              \
    template <bool Checked>                                          \
    using entry_of = plain<num, Checked __VA_OPT__(, ) __VA_ARGS__>; \
  };
// Both sorts of slot describe their arguments alike, so they share one expansion. NONE expands to
// nothing, which leaves such an opcode without an op_info.
#define LIST_OP_INFO_REMAP LIST_OP_INFO_FIXED
#define LIST_OP_INFO_NONE(num, cmd, ...)
// The where column is pasted onto the macro name and so picks one of the three expansions above
// for each row.
#define LIST_OP(num, name, where, cmd, owned, swap, exec, ...) LIST_OP_INFO_##where(num, cmd __VA_OPT__(, ) __VA_ARGS__)
#include "main/dlist_opcodes.def"
#undef LIST_OP
#undef LIST_OP_INFO_FIXED
#undef LIST_OP_INFO_REMAP
#undef LIST_OP_INFO_NONE
#undef FV
#undef IV
#undef UV
#undef EV
#undef DV
#undef P

// Yields the entry for an opcode with its real type still attached. The dispatch tables erase that
// type with a cast, so this is the last place where kinds that disagree with the command's
// signature can be caught.
template <int32_t Op, bool Checked = true>
constexpr auto plain_entry() {
  constexpr auto fn = &op_info<Op>::template entry_of<Checked>::entry;
  static_assert(std::is_same_v<decltype(fn), const typename op_info<Op>::command>, "kinds fit the command");
  return fn;
}

// Holds the opcode rather than the slot; the slot is looked up with op_slot when the table is
// installed.
struct op_entry {
  int32_t opcode;
  _glapi_proc fn;
};

#define PLAIN(op) \
  { LIST_OP_##op, reinterpret_cast<_glapi_proc>(plain_entry<LIST_OP_##op>()) }
// Same as PLAIN but with the glBegin/glEnd test and the flush left out.
#define UNCHECKED(op) \
  { LIST_OP_##op, reinterpret_cast<_glapi_proc>(plain_entry<LIST_OP_##op, false>()) }
// Commands recorded under their own opcode with their arguments unchanged.
const op_entry plain_entries[] = {
    PLAIN(Accum),
    PLAIN(AlphaFunc),
    PLAIN(BindTexture),
    PLAIN(BlendColor),
    PLAIN(BlendEquation),
    PLAIN(BlendEquationSeparate),
    PLAIN(BlendFuncSeparate),
    PLAIN(Clear),
    PLAIN(ClearAccum),
    PLAIN(ClearColor),
    PLAIN(ClearIndex),
    PLAIN(ClearStencil),
    PLAIN(ColorMask),
    PLAIN(ColorMaskIndexedEXT),
    PLAIN(ColorMaterial),
    PLAIN(ConvolutionParameteri),
    PLAIN(ConvolutionParameterf),
    PLAIN(CopyColorSubTable),
    PLAIN(CopyColorTable),
    PLAIN(CopyPixels),
    PLAIN(CopyTexImage1D),
    PLAIN(CopyTexImage2D),
    PLAIN(CopyTexSubImage1D),
    PLAIN(CopyTexSubImage2D),
    PLAIN(CopyTexSubImage3D),
    PLAIN(CullFace),
    PLAIN(DepthFunc),
    PLAIN(DepthMask),
    PLAIN(Disable),
    PLAIN(DisableIndexedEXT),
    PLAIN(DrawBuffer),
    PLAIN(Enable),
    PLAIN(EnableIndexedEXT),
    PLAIN(FrontFace),
    PLAIN(Hint),
    PLAIN(Histogram),
    PLAIN(IndexMask),
    PLAIN(InitNames),
    PLAIN(LineStipple),
    PLAIN(LineWidth),
    PLAIN(ListBase),
    PLAIN(LoadIdentity),
    PLAIN(LoadName),
    PLAIN(LogicOp),
    PLAIN(MapGrid1f),
    PLAIN(MapGrid2f),
    PLAIN(MatrixMode),
    PLAIN(Minmax),
    PLAIN(PassThrough),
    PLAIN(PixelTransferf),
    PLAIN(PixelZoom),
    PLAIN(PointSize),
    PLAIN(PolygonMode),
    PLAIN(PolygonOffset),
    PLAIN(PopAttrib),
    PLAIN(PopMatrix),
    PLAIN(PopName),
    PLAIN(PushAttrib),
    PLAIN(PushMatrix),
    PLAIN(PushName),
    PLAIN(RasterPos4f),
    PLAIN(ReadBuffer),
    PLAIN(ResetHistogram),
    PLAIN(ResetMinmax),
    PLAIN(Rotatef),
    PLAIN(Scalef),
    PLAIN(Scissor),
    PLAIN(StencilFunc),
    PLAIN(StencilMask),
    PLAIN(StencilOp),
    PLAIN(Translatef),
    PLAIN(Viewport),
    PLAIN(WindowPos4fVORN),
    PLAIN(ActiveTexture),
    PLAIN(SampleCoverage),
    PLAIN(BindProgramARB),
    PLAIN(TrackMatrixNV),
    PLAIN(ProgramLocalParameter4fARB),
    PLAIN(ActiveStencilFaceEXT),
    PLAIN(ProgramEnvParameter4fARB),
    PLAIN(BeginQuery),
    PLAIN(EndQuery),
    PLAIN(StencilFuncSeparate),
    PLAIN(StencilOpSeparate),
    PLAIN(StencilMaskSeparate),
    PLAIN(UseProgram),
    PLAIN(Uniform1f),
    PLAIN(Uniform2f),
    PLAIN(Uniform3f),
    PLAIN(Uniform4f),
    PLAIN(Uniform1i),
    PLAIN(Uniform2i),
    PLAIN(Uniform3i),
    PLAIN(Uniform4i),
    PLAIN(BlitFramebuffer),
    PLAIN(ProvokingVertexEXT),
    PLAIN(BeginTransformFeedbackEXT),
    PLAIN(EndTransformFeedbackEXT),
    PLAIN(ClearColorIiEXT),
    PLAIN(ClearColorIuiEXT),
    PLAIN(ActiveProgramEXT),
    PLAIN(UseShaderProgramEXT),
    PLAIN(ClampColor),
    PLAIN(ClearBufferfi),
    PLAIN(BeginConditionalRenderNV),
    PLAIN(EndConditionalRenderNV),
    PLAIN(EvalMesh1),
    PLAIN(EvalMesh2),
    // Doubles stored as floats, arrays copied whole.
    PLAIN(ClearDepth),
    PLAIN(DepthRange),
    PLAIN(Frustum),
    PLAIN(Ortho),
    PLAIN(DepthBoundsEXT),
    PLAIN(ClipPlane),
    PLAIN(MultMatrixf),
    PLAIN(LoadMatrixf),
    PLAIN(ExecuteProgramNV),
    PLAIN(ColorTableParameterfv),
    PLAIN(ColorTableParameteriv),
    // The ATI fragment-shader state is legal anywhere.
    UNCHECKED(BindFragmentShaderATI),
    UNCHECKED(SetFragmentShaderConstantATI),
    UNCHECKED(TexBumpParameterfvATI),
};
#undef PLAIN
#undef UNCHECKED

// ---- shared by the converting entries ----

template <int32_t Op>
using entry_fn = typename op_info<Op>::command;
// The converting wrappers end in a call to this pointer, which tests, records and runs the
// command. A wrapper that uses it must therefore not call open_entry or execute the command
// itself.
template <int32_t Op>
constexpr entry_fn<Op> checked = plain_entry<Op>();

// operands does not count the header: the caller may write n[1] to n[operands]. The result can be
// null, so every caller tests it before storing.
gl_list_node *record(gl_context *ctx, int32_t op, uint32_t operands) {
  return _vorn_alloc_list_operands(ctx, op, operands);
}

// n is the first value node, not the start of the instruction; callers pass n + 3 when two
// operands come before the values.
void store4(gl_list_node *n, const GLfloat v[4]) {
  for (unsigned i = 0; i < 4; i++)
    n[i].f = v[i];
}

// Up to count values of params as floats, the rest 0.
template <typename T, typename Conv>
void gather(GLfloat out[4], const T *params, unsigned count, Conv conv) {
  // The i < count test comes before the read, so the application's array is not touched past the
  // values its parameter name takes, and a null array gives four zeros.
  for (unsigned i = 0; i < 4; i++)
    out[i] = params && i < count ? conv(params[i]) : 0.0f;
}
// Overloads on the source type let one template convert ints, floats and doubles with the same
// call.
inline GLfloat plain_float(GLfloat v) { return v; }
inline GLfloat plain_float(GLdouble v) { return static_cast<GLfloat>(v); }
inline GLfloat plain_float(GLint v) { return static_cast<GLfloat>(v); }
// For integer colours, which are normalised instead of being cast as plain_float does.
inline GLfloat color_float(GLint v) { return _vorn_int_to_float_color(v); }

// ---- converting wrappers ----

void list_BlendFunc(GLenum s, GLenum d) { checked<LIST_OP_BlendFuncSeparate>(s, d, s, d); }
// The double forms narrow first and then act as the float command, so immediate execution also
// sees the float values, the same ones the list keeps.
void list_Rotated(GLdouble a, GLdouble x, GLdouble y, GLdouble z) {
  checked<LIST_OP_Rotatef>(static_cast<GLfloat>(a), static_cast<GLfloat>(x), static_cast<GLfloat>(y),
                           static_cast<GLfloat>(z));
}
void list_Scaled(GLdouble x, GLdouble y, GLdouble z) {
  checked<LIST_OP_Scalef>(static_cast<GLfloat>(x), static_cast<GLfloat>(y), static_cast<GLfloat>(z));
}
void list_Translated(GLdouble x, GLdouble y, GLdouble z) {
  checked<LIST_OP_Translatef>(static_cast<GLfloat>(x), static_cast<GLfloat>(y), static_cast<GLfloat>(z));
}

template <int32_t Op, bool Transpose, typename T>
void matrix(const T *m) {
  // Null is handed on rather than read: the float entry then records nothing but still gives the
  // null to the command.
  if (!m) {
    checked<Op>(nullptr);
    return;
  }
  GLfloat f[16];
  // With Transpose, element i comes from the mirrored row and column: i = 1 reads m[4], i = 4
  // reads m[1], and i = 5 stays at m[5]. Without it the sixteen values are only cast to float.
  for (unsigned i = 0; i < 16; i++)
    f[i] = static_cast<GLfloat>(Transpose ? m[(i % 4) * 4 + i / 4] : m[i]);
  checked<Op>(f);
}

void list_MapGrid1d(GLint un, GLdouble u1, GLdouble u2) {
  checked<LIST_OP_MapGrid1f>(un, static_cast<GLfloat>(u1), static_cast<GLfloat>(u2));
}
void list_MapGrid2d(GLint un, GLdouble u1, GLdouble u2, GLint vn, GLdouble v1, GLdouble v2) {
  checked<LIST_OP_MapGrid2f>(un, static_cast<GLfloat>(u1), static_cast<GLfloat>(u2), vn, static_cast<GLfloat>(v1),
                             static_cast<GLfloat>(v2));
}
void list_PixelTransferi(GLenum pname, GLint v) { checked<LIST_OP_PixelTransferf>(pname, static_cast<GLfloat>(v)); }
// The EXT bias is scaled by the draw buffer's depth maximum to give the units of glPolygonOffset.
// With a maximum of 65535 a bias of 0.5 becomes 32767.5. The product is formed while compiling, so
// the list holds the scaled value; without a draw buffer the bias is kept as given.
void list_PolygonOffsetEXT(GLfloat factor, GLfloat bias) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  const GLfloat depth_max = ctx->DrawBuffer ? ctx->DrawBuffer->DepthMaxFloat : 1.0f;
  checked<LIST_OP_PolygonOffset>(factor, bias * depth_max);
}
// One call becomes two instructions, front and then back, sharing ref and mask. In
// compile-and-execute mode both also run, in that order.
void list_StencilFuncSeparateATI(GLenum frontfunc, GLenum backfunc, GLint ref, GLuint mask) {
  checked<LIST_OP_StencilFuncSeparate>(GL_FRONT, frontfunc, ref, mask);
  checked<LIST_OP_StencilFuncSeparate>(GL_BACK, backfunc, ref, mask);
}

// Raster and window positions: every form becomes the four-float one.
template <auto Target, typename T, unsigned N>
void position_v(const T *p) {
  if (!p)
    return;  // nothing to read; the command cannot run either
  // Components the form does not supply keep GL's defaults: glRasterPos2i(3, 4) becomes (3, 4, 0,
  // 1).
  GLfloat c[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  for (unsigned i = 0; i < N; i++)
    c[i] = static_cast<GLfloat>(p[i]);
  Target(c[0], c[1], c[2], c[3]);
}
// The base class supplies the scalar forms, which the install table names as s2, s3 and s4; v is
// the matching array form. All of them end in Target with four floats.
template <auto Target, typename T, unsigned N>
struct position : vertex_forms<position_v<Target, T, N>, T> {
  static constexpr auto v = position_v<Target, T, N>;
};

// ---- commands that keep their own shape ----

void list_ShadeModel(GLenum mode) {
  // This entry does not use open_entry, because it flushes only when an instruction is really
  // going to be recorded.
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  gl_list_state &ls = ctx->ListState;
  if (inside_compiled_begin_end(ctx)) {
    _vorn_record_compile_error(ctx, GL_INVALID_OPERATION, "begin/end");
    return;
  }
  // Runs before the duplicate test below: the mode remembered for the list says nothing about the
  // current context state, so the command must run even when nothing is recorded.
  execute_slot<PFNGLSHADEMODELPROC>(ctx, VORN_SLOT_glShadeModel, mode);
  // A mode equal to the one already saved for this list adds no instruction and, just as
  // important, does not break up the pending vertices with a flush.
  if (mode == ls.saved_shade_model)
    return;
  // Must come before record, so that vertices saved so far go into the list ahead of the mode
  // change.
  _vorn_list_flush_save_vertices(ctx);
  // The mode is remembered only when compilation is known to be outside glBegin/glEnd. In the
  // other states that get past the test above, the old value stays, so repeating the same mode
  // records it again.
  if (ctx->Driver.SavePrimitiveMode == PRIM_OUTSIDE_BEGIN_END)
    ls.saved_shade_model = mode;
  if (gl_list_node *n = record(ctx, LIST_OP_ShadeModel, 1))
    n[1].e = mode;
}

void list_PrioritizeTextures(GLsizei count, const GLuint *textures, const GLclampf *priorities) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!open_entry(ctx))
    return;
  // Each texture gets an instruction of its own with two operands, so three textures give three
  // instructions. If either array is null, or count is not positive, nothing is recorded.
  for (GLsizei i = 0; textures && priorities && i < count; i++) {
    if (gl_list_node *n = record(ctx, LIST_OP_PrioritizeTextures, 2)) {
      n[1].ui = textures[i];
      n[2].f = priorities[i];
    }
  }
  // The command itself runs once with the caller's arrays, however many instructions were
  // recorded, and it judges a bad count or null array.
  execute_slot<PFNGLPRIORITIZETEXTURESPROC>(ctx, VORN_SLOT_glPrioritizeTextures, count, textures, priorities);
}

void list_DrawBuffers(GLsizei count, const GLenum *buffers) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!open_entry(ctx))
    return;
  // Nine operands: the count and eight buffers. The size is fixed and does not depend on count.
  if (gl_list_node *n = record(ctx, LIST_OP_DrawBuffers, 9)) {
    n[1].i = count;
    // At most eight values are read, and none past count. With count 2, n[2] and n[3] come from
    // the caller and n[4] to n[9] hold GL_NONE.
    for (GLsizei i = 0; i < 8; i++)
      n[2 + i].e = buffers && i < count ? buffers[i] : GL_NONE;
  }
  execute_op<PFNGLDRAWBUFFERSPROC>(ctx, LIST_OP_DrawBuffers, count, buffers);
}

// glProgram{Local,Env}Parameter4*: four floats under the float opcode.
template <int32_t Op, typename Fn, typename... A>
void program_parameter(int slot, GLenum target, GLuint index, const GLfloat v[4], A... args) {
  // Common to the array and double forms below: v is what the list stores, while args are the
  // caller's own arguments for immediate execution.
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!open_entry(ctx))
    return;
  // Six operands: target, index and the four floats, the same layout whichever form was called.
  if (gl_list_node *n = record(ctx, Op, 6)) {
    n[1].e = target;
    n[2].ui = index;
    store4(n + 3, v);
  }
  // Runs the form that was called, through its own slot, so a double form executes with its full
  // precision although the list keeps floats.
  execute_slot<Fn>(ctx, slot, target, index, args...);
}

// Op names the float instruction to record and Index the command to run; the two differ because
// every form shares one opcode. A null p is not read: v is then all zeros and the null goes on to
// the command.
template <int32_t Op, vorn_remap_index Index>
void parameter_fv(GLenum target, GLuint index, const GLfloat *p) {
  const GLfloat v[4] = {p ? p[0] : 0.0f, p ? p[1] : 0.0f, p ? p[2] : 0.0f, p ? p[3] : 0.0f};
  program_parameter<Op, void (*)(GLenum, GLuint, const GLfloat *)>(remap_slot(Index), target, index, v, p);
}
template <int32_t Op, vorn_remap_index Index>
void parameter_d(GLenum target, GLuint index, GLdouble x, GLdouble y, GLdouble z, GLdouble w) {
  const GLfloat v[4] = {static_cast<GLfloat>(x), static_cast<GLfloat>(y), static_cast<GLfloat>(z),
                        static_cast<GLfloat>(w)};
  program_parameter<Op, void (*)(GLenum, GLuint, GLdouble, GLdouble, GLdouble, GLdouble)>(remap_slot(Index), target,
                                                                                          index, v, x, y, z, w);
}
// As the float array form, but each double is narrowed for the list and p itself is passed on to
// the double command.
template <int32_t Op, vorn_remap_index Index>
void parameter_dv(GLenum target, GLuint index, const GLdouble *p) {
  const GLfloat v[4] = {p ? static_cast<GLfloat>(p[0]) : 0.0f, p ? static_cast<GLfloat>(p[1]) : 0.0f,
                        p ? static_cast<GLfloat>(p[2]) : 0.0f, p ? static_cast<GLfloat>(p[3]) : 0.0f};
  program_parameter<Op, void (*)(GLenum, GLuint, const GLdouble *)>(remap_slot(Index), target, index, v, p);
}

// glProgramParameters4*vNV: one parameter per instruction, each run as it is recorded.
template <typename T>
void program_parameters_nv(GLenum target, GLuint index, GLsizei count, const T *values) {
  // With index 10 and count 3 this sets parameters 10, 11 and 12 from values[0..3], [4..7] and
  // [8..11]. Every pass goes through the checked entry, so the glBegin/glEnd test is repeated for
  // each one.
  for (GLsizei i = 0; values && i < count; i++) {
    // The cast makes the offset a size_t product, so 4 * i cannot overflow an int for a large
    // count.
    const T *p = values + 4 * static_cast<size_t>(i);
    checked<LIST_OP_ProgramEnvParameter4fARB>(target, index + static_cast<GLuint>(i), static_cast<GLfloat>(p[0]),
                                              static_cast<GLfloat>(p[1]), static_cast<GLfloat>(p[2]),
                                              static_cast<GLfloat>(p[3]));
  }
}

// glProgram{Local,Env}Parameters4fvEXT: one instruction per parameter, the
// command itself run once.
template <int32_t Op, vorn_remap_index Index>
void program_parameters_ext(GLenum target, GLuint index, GLsizei count, const GLfloat *values) {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!open_entry(ctx))
    return;
  // Splits the array into single-parameter instructions that replay needs no special case for. An
  // allocation that fails drops only that parameter; the loop goes on with the next.
  for (GLsizei i = 0; values && i < count; i++) {
    if (gl_list_node *n = record(ctx, Op, 6)) {
      n[1].e = target;
      n[2].ui = index + static_cast<GLuint>(i);
      store4(n + 3, values + 4 * static_cast<size_t>(i));
    }
  }
  // Both the Local and the Env command have this signature, so one function type serves for either
  // Index.
  execute_slot<PFNGLPROGRAMENVPARAMETERS4FVEXTPROC>(ctx, remap_slot(Index), target, index, count, values);
}

void list_TexBumpParameterivATI(GLenum pname, const GLint *param) {
  if (!param) {
    checked<LIST_OP_TexBumpParameterfvATI>(pname, nullptr);
    return;
  }
  GLfloat v[4];
  // All four values are normalised as colours, whatever pname is.
  gather(v, param, 4, color_float);
  op_info<LIST_OP_TexBumpParameterfvATI>::entry_of<false>::entry(pname, v);
}

// ---- parameter commands: how many values each parameter name takes ----

unsigned light_values(GLenum pname) {
  // The result decides how many values are read from the application. An unknown name gives 0, so
  // nothing is read and zeros are recorded; the command is still called and can reject the name.
  switch (pname) {
  case GL_AMBIENT:
  case GL_DIFFUSE:
  case GL_SPECULAR:
  case GL_POSITION: return 4;
  case GL_SPOT_DIRECTION: return 3;
  case GL_SPOT_EXPONENT:
  case GL_SPOT_CUTOFF:
  case GL_CONSTANT_ATTENUATION:
  case GL_LINEAR_ATTENUATION:
  case GL_QUADRATIC_ATTENUATION: return 1;
  default: return 0;
  }
}
// Unlike light_values, this and the helpers below treat an unknown name as having one value, so
// one element is read for it.
unsigned light_model_values(GLenum pname) { return pname == GL_LIGHT_MODEL_AMBIENT ? 4 : 1; }
unsigned fog_values(GLenum pname) { return pname == GL_FOG_COLOR ? 4 : 1; }
unsigned texenv_values(GLenum pname) { return pname == GL_TEXTURE_ENV_COLOR ? 4 : 1; }
unsigned texgen_values(GLenum pname) { return pname == GL_OBJECT_PLANE || pname == GL_EYE_PLANE ? 4 : 1; }
unsigned texparam_values(GLenum pname) { return pname == GL_TEXTURE_BORDER_COLOR ? 4 : 1; }
unsigned convolution_values(GLenum pname) {
  return pname == GL_CONVOLUTION_BORDER_COLOR || pname == GL_CONVOLUTION_FILTER_SCALE ||
                 pname == GL_CONVOLUTION_FILTER_BIAS
             ? 4
             : 1;
}
// Distance attenuation has three coefficients, which is why point parameters are stored three
// nodes wide and not four.
unsigned point_values(GLenum pname) { return pname == GL_POINT_DISTANCE_ATTENUATION ? 3 : 1; }

// A parameter command: records op with the leading enums (a target or
// face, then the parameter name) and the count values the name takes (Width
// nodes stored as V, the rest 0), then runs the command as called.
template <int32_t Op, typename V, unsigned Width, typename T, typename... Lead>
void param_entry(int slot, const T *params, unsigned count, Lead... lead) {
  // Shared by the vector forms below. Their opcode, slot and leading enums must belong together,
  // since the cast on the last line is not checked against the command.
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (!open_entry(ctx))
    return;
  // A null array records nothing, but the command is still called with it.
  if (params) {
    // glLightfv has two leading enums and Width 4, so it takes six operands.
    if (gl_list_node *n = record(ctx, Op, sizeof...(Lead) + Width)) {
      unsigned i = 1;
      ((n[i++].e = lead), ...);
      // i now stands at the first value node, 3 for glLightfv. The width stays fixed whatever the
      // name: GL_SPOT_CUTOFF with 45 is stored as 45, 0, 0, 0, and only the first element is read.
      for (unsigned c = 0; c < Width; c++)
        list_kind::set_node(n[i + c], c < count ? static_cast<V>(params[c]) : V(0));
    }
  }
  execute_slot<void (*)(Lead..., const T *)>(ctx, slot, lead..., params);
}

// Integer forms whose colours normalise and whose other values convert plainly.
struct colorish {
  // Chosen once per call from the parameter name, as a name's values are either all colours or all
  // plain numbers.
  bool color;
  GLfloat operator()(GLint v) const { return color ? color_float(v) : plain_float(v); }
};

// The integer vector form of a parameter command: Count(pname) values,
// normalised where IsColor(pname), handed to the float vector form Fv.
template <auto Fv, unsigned (*Count)(GLenum), bool (*IsColor)(GLenum), typename... Lead>
void int_vector(Lead... lead, GLenum pname, const GLint *params) {
  // The float form Fv does both the recording and the execution, so an integer call also runs as
  // the float command.
  GLfloat v[4];
  // A spot direction of (0, 0, -1) stays (0, 0, -1), while an ambient colour goes through
  // color_float.
  gather(v, params, Count(pname), colorish{IsColor(pname)});
  // v would hold zeros for a null array, so null is passed on instead; otherwise Fv would record
  // values the caller never gave.
  Fv(lead..., pname, params ? v : nullptr);
}
// The scalar forms: (param, 0, 0, 0) as V, handed to the vector form Vec.
template <auto Vec, typename V, typename T, typename... Lead>
void scalar(Lead... lead, GLenum pname, T param) {
  // The padding matters because some names make Vec read three or four values, and a scalar call
  // supplies only one. With a bare &param, a colour name would read past it.
  const V v[4] = {static_cast<V>(param), 0, 0, 0};
  Vec(lead..., pname, v);
}

bool no_color(GLenum) { return false; }
// Position and spot direction are left out, since they are coordinates and must convert plainly.
bool light_color(GLenum p) { return p == GL_AMBIENT || p == GL_DIFFUSE || p == GL_SPECULAR; }
bool light_model_color(GLenum p) { return p == GL_LIGHT_MODEL_AMBIENT; }
bool fog_color(GLenum p) { return p == GL_FOG_COLOR; }
bool texenv_color(GLenum p) { return p == GL_TEXTURE_ENV_COLOR; }
bool border_color(GLenum p) { return p == GL_TEXTURE_BORDER_COLOR; }
// The integer forms of these two give no value for a name they do not know.
unsigned light_model_int_values(GLenum p) {
  if (p == GL_LIGHT_MODEL_AMBIENT)
    return 4;
  // The comparison converts to 1 for the three known names and 0 for any other, in which case
  // gather reads nothing.
  return p == GL_LIGHT_MODEL_LOCAL_VIEWER || p == GL_LIGHT_MODEL_TWO_SIDE || p == GL_LIGHT_MODEL_COLOR_CONTROL;
}
// Relies on GL numbering fog index, density, start, end and mode consecutively; the colour lies
// outside that range and is tested first.
unsigned fog_int_values(GLenum p) { return p == GL_FOG_COLOR ? 4 : p >= GL_FOG_INDEX && p <= GL_FOG_MODE; }

void list_Lightfv(GLenum light, GLenum pname, const GLfloat *params) {
  param_entry<LIST_OP_Lightfv, GLfloat, 4>(VORN_SLOT_glLightfv, params, light_values(pname), light, pname);
}
void list_LightModelfv(GLenum pname, const GLfloat *params) {
  param_entry<LIST_OP_LightModelfv, GLfloat, 4>(VORN_SLOT_glLightModelfv, params, light_model_values(pname), pname);
}
void list_Fogfv(GLenum pname, const GLfloat *params) {
  param_entry<LIST_OP_Fogfv, GLfloat, 4>(VORN_SLOT_glFogfv, params, fog_values(pname), pname);
}
void list_TexEnvfv(GLenum target, GLenum pname, const GLfloat *params) {
  param_entry<LIST_OP_TexEnvfv, GLfloat, 4>(VORN_SLOT_glTexEnvfv, params, texenv_values(pname), target, pname);
}
void list_TexGenfv(GLenum coord, GLenum pname, const GLfloat *params) {
  param_entry<LIST_OP_TexGenfv, GLfloat, 4>(VORN_SLOT_glTexGenfv, params, texgen_values(pname), coord, pname);
}
void list_TexParameterfv(GLenum target, GLenum pname, const GLfloat *params) {
  param_entry<LIST_OP_TexParameterfv, GLfloat, 4>(VORN_SLOT_glTexParameterfv, params, texparam_values(pname), target,
                                                  pname);
}
template <typename T>
void texgen_v(GLenum coord, GLenum pname, const T *params) {
  // Texture generation has no colour parameters, so ints and doubles are converted by value alone.
  // The lambda is needed because plain_float is overloaded and cannot be deduced as an argument by
  // itself.
  GLfloat v[4];
  gather(v, params, texgen_values(pname), [](T x) { return plain_float(x); });
  list_TexGenfv(coord, pname, params ? v : nullptr);
}

// The trailing GLenum is the leading parameter before pname, here the light. Commands without a
// target, such as the light model and fog, leave it out.
constexpr auto list_Lightiv = int_vector<list_Lightfv, light_values, light_color, GLenum>;
constexpr auto list_LightModeliv = int_vector<list_LightModelfv, light_model_int_values, light_model_color>;
constexpr auto list_Fogiv = int_vector<list_Fogfv, fog_int_values, fog_color>;
constexpr auto list_TexEnviv = int_vector<list_TexEnvfv, texenv_values, texenv_color, GLenum>;
// The border colour keeps its four components, normalised as glTexParameteriv does.
constexpr auto list_TexParameteriv = int_vector<list_TexParameterfv, texparam_values, border_color, GLenum>;

void list_ConvolutionParameterfv(GLenum target, GLenum pname, const GLfloat *params) {
  param_entry<LIST_OP_ConvolutionParameterfv, GLfloat, 4>(VORN_SLOT_glConvolutionParameterfv, params,
                                                          convolution_values(pname), target, pname);
}
// Integers keep an opcode of their own here and are stored unconverted, unlike the light and
// texture parameters, which become floats.
void list_ConvolutionParameteriv(GLenum target, GLenum pname, const GLint *params) {
  param_entry<LIST_OP_ConvolutionParameteriv, GLint, 4>(VORN_SLOT_glConvolutionParameteriv, params,
                                                        convolution_values(pname), target, pname);
}
// Three value nodes are enough, as no name takes more; with the name that makes four operands.
void list_PointParameterfv(GLenum pname, const GLfloat *params) {
  param_entry<LIST_OP_PointParameterfv, GLfloat, 3>(op_slot(LIST_OP_PointParameterfv), params, point_values(pname),
                                                    pname);
}
// No point parameter is a colour, so each integer is converted by value.
constexpr auto list_PointParameteriv = int_vector<list_PointParameterfv, point_values, no_color>;
// The integer border colour keeps its four values; other names take one.
template <int32_t Op, typename T>
void tex_parameter_integer(GLenum target, GLenum pname, const T *params) {
  // T is both the source and the stored type, so signed and unsigned border colours reach the list
  // without conversion.
  param_entry<Op, T, 4>(op_slot(Op), params, texparam_values(pname), target, pname);
}

// Unlike op_entry this holds a slot that is already resolved, since many of these commands have no
// opcode of their own.
struct slot_entry {
  int slot;
  _glapi_proc fn;
};
// Erases the function's type. Nothing checks that fn fits the slot, so each pair in the install
// table must be matched by hand.
template <typename Fn>
slot_entry at(int slot, Fn fn) {
  return {slot, reinterpret_cast<_glapi_proc>(fn)};
}

// The target is the external function defined below, so every size and type of raster position
// records the one four-float opcode.
template <typename T, unsigned N>
using rp = position<&_vorn_list_RasterPos4f, T, N>;
template <typename T, unsigned N>
using wp = position<&_vorn_list_WindowPos4fVORN, T, N>;

}  // namespace

void _vorn_list_RasterPos4f(GLfloat x, GLfloat y, GLfloat z, GLfloat w) { checked<LIST_OP_RasterPos4f>(x, y, z, w); }
void _vorn_list_WindowPos4fVORN(GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
  checked<LIST_OP_WindowPos4fVORN>(x, y, z, w);
}

// A colour buffer takes four values, depth and stencil one: only those are
// read from the application.
template <int32_t Op, typename T>
void list_ClearBuffer(GLenum buffer, GLint drawbuffer, const T *value) {
  // The checked entry copies a whole array, but the application may supply a single depth or
  // stencil value. This padded copy lets it read four safely: a depth of 1 becomes 1, 0, 0, 0.
  T v[4] = {};
  for (unsigned i = 0; value && i < (buffer == GL_COLOR ? 4u : 1u); i++)
    v[i] = value[i];
  // Null stays null, so that zeros are not recorded as if they had been given.
  checked<Op>(buffer, drawbuffer, value ? v : nullptr);
}

// The ES forms record the desktop commands.
void list_ClearDepthf(GLclampf depth) { checked<LIST_OP_ClearDepth>(depth); }
// The floats widen to the doubles the desktop command takes and are stored as floats again, so no
// precision is lost on the way.
void list_DepthRangef(GLclampf n, GLclampf f) { checked<LIST_OP_DepthRange>(n, f); }

// Gives code outside this file a way to record a mesh through the same entry that the dispatch
// table uses.
void _vorn_list_EvalMesh1(GLenum mode, GLint i1, GLint i2) { checked<LIST_OP_EvalMesh1>(mode, i1, i2); }
void _vorn_list_EvalMesh2(GLenum mode, GLint i1, GLint i2, GLint j1, GLint j2) {
  checked<LIST_OP_EvalMesh2>(mode, i1, i2, j1, j2);
}

// Fills the table used while a list is compiled. Remapped slots are looked up during this call, so
// the remap table must be set up before it.
void _vorn_install_list_state_entries(gl_dispatch_table *table) {
  for (const op_entry &e : plain_entries)
    _vorn_set_dispatch_entry(table, op_slot(e.opcode), e.fn);
// F names a slot fixed at compile time, R one that is looked up at run time through the command's
// remap index.
#define F(cmd) VORN_SLOT_gl##cmd
#define R(cmd) remap_slot(cmd##_remap_index)
// Gives eight entries, scalar and array for double, float, int and short. RasterPos with 2 and an
// empty suffix yields RasterPos2d, RasterPos2dv and so on; WindowPos with 4 and VORN yields
// WindowPos4dVORN.
#define POSITION_FORMS(S, name, n, suffix, pos, scalar)                                                   \
  at(S(name##n##d##suffix), pos<GLdouble, n>::scalar), at(S(name##n##dv##suffix), pos<GLdouble, n>::v),   \
      at(S(name##n##f##suffix), pos<GLfloat, n>::scalar), at(S(name##n##fv##suffix), pos<GLfloat, n>::v), \
      at(S(name##n##i##suffix), pos<GLint, n>::scalar), at(S(name##n##iv##suffix), pos<GLint, n>::v),     \
      at(S(name##n##s##suffix), pos<GLshort, n>::scalar), at(S(name##n##sv##suffix), pos<GLshort, n>::v)
  // Scalar forms chain through the vector ones: glLighti with GL_SPOT_CUTOFF and 45 becomes {45,
  // 0, 0, 0}, list_Lightiv turns it into 45.0f, and list_Lightfv records and runs it. Entries that
  // may carry a colour use the iv form where integers must be normalised; texture generation goes
  // straight to the float form.
  const slot_entry entries[] = {
      at(R(BlendFuncSeparate), checked<LIST_OP_BlendFuncSeparate>),
      at(F(BlendFunc), list_BlendFunc),
      at(F(Rotated), list_Rotated),
      at(F(Scaled), list_Scaled),
      at(F(Translated), list_Translated),
      at(F(MultMatrixd), matrix<LIST_OP_MultMatrixf, false, GLdouble>),
      at(F(LoadMatrixd), matrix<LIST_OP_LoadMatrixf, false, GLdouble>),
      at(R(MultTransposeMatrixf), matrix<LIST_OP_MultMatrixf, true, GLfloat>),
      at(R(MultTransposeMatrixd), matrix<LIST_OP_MultMatrixf, true, GLdouble>),
      at(R(LoadTransposeMatrixf), matrix<LIST_OP_LoadMatrixf, true, GLfloat>),
      at(R(LoadTransposeMatrixd), matrix<LIST_OP_LoadMatrixf, true, GLdouble>),
      at(F(MapGrid1d), list_MapGrid1d),
      at(F(MapGrid2d), list_MapGrid2d),
      at(F(PixelTransferi), list_PixelTransferi),
      at(R(PolygonOffsetEXT), list_PolygonOffsetEXT),
      at(R(StencilFuncSeparateATI), list_StencilFuncSeparateATI),
      at(F(ShadeModel), list_ShadeModel),
      at(F(PrioritizeTextures), list_PrioritizeTextures),
      at(R(DrawBuffers), list_DrawBuffers),
      at(R(ProgramLocalParameter4fvARB),
         parameter_fv<LIST_OP_ProgramLocalParameter4fARB, ProgramLocalParameter4fvARB_remap_index>),
      at(R(ProgramLocalParameter4dARB),
         parameter_d<LIST_OP_ProgramLocalParameter4fARB, ProgramLocalParameter4dARB_remap_index>),
      at(R(ProgramLocalParameter4dvARB),
         parameter_dv<LIST_OP_ProgramLocalParameter4fARB, ProgramLocalParameter4dvARB_remap_index>),
      at(R(ProgramEnvParameter4fvARB),
         parameter_fv<LIST_OP_ProgramEnvParameter4fARB, ProgramEnvParameter4fvARB_remap_index>),
      at(R(ProgramEnvParameter4dARB),
         parameter_d<LIST_OP_ProgramEnvParameter4fARB, ProgramEnvParameter4dARB_remap_index>),
      at(R(ProgramEnvParameter4dvARB),
         parameter_dv<LIST_OP_ProgramEnvParameter4fARB, ProgramEnvParameter4dvARB_remap_index>),
      at(R(ProgramParameters4fvNV), program_parameters_nv<GLfloat>),
      at(R(ProgramParameters4dvNV), program_parameters_nv<GLdouble>),
      at(R(ProgramLocalParameters4fvEXT),
         program_parameters_ext<LIST_OP_ProgramLocalParameter4fARB, ProgramLocalParameters4fvEXT_remap_index>),
      at(R(ProgramEnvParameters4fvEXT),
         program_parameters_ext<LIST_OP_ProgramEnvParameter4fARB, ProgramEnvParameters4fvEXT_remap_index>),
      at(R(TexBumpParameterivATI), list_TexBumpParameterivATI),
      at(R(TexParameterIivEXT), tex_parameter_integer<LIST_OP_TexParameterIivEXT, GLint>),
      at(R(TexParameterIuivEXT), tex_parameter_integer<LIST_OP_TexParameterIuivEXT, GLuint>),
      at(F(Lightfv), list_Lightfv),
      at(F(Lightiv), list_Lightiv),
      at(F(Lightf), scalar<list_Lightfv, GLfloat, GLfloat, GLenum>),
      at(F(Lighti), scalar<list_Lightiv, GLint, GLint, GLenum>),
      at(F(LightModelfv), list_LightModelfv),
      at(F(LightModeliv), list_LightModeliv),
      at(F(LightModelf), scalar<list_LightModelfv, GLfloat, GLfloat>),
      at(F(LightModeli), scalar<list_LightModeliv, GLint, GLint>),
      at(F(Fogfv), list_Fogfv),
      at(F(Fogiv), list_Fogiv),
      at(F(Fogf), scalar<list_Fogfv, GLfloat, GLfloat>),
      at(F(Fogi), scalar<list_Fogiv, GLint, GLint>),
      at(F(TexEnvfv), list_TexEnvfv),
      at(F(TexEnviv), list_TexEnviv),
      at(F(TexEnvf), scalar<list_TexEnvfv, GLfloat, GLfloat, GLenum>),
      at(F(TexEnvi), scalar<list_TexEnviv, GLint, GLint, GLenum>),
      at(F(TexGenfv), list_TexGenfv),
      at(F(TexGeniv), texgen_v<GLint>),
      at(F(TexGendv), texgen_v<GLdouble>),
      at(F(TexGenf), scalar<list_TexGenfv, GLfloat, GLfloat, GLenum>),
      at(F(TexGeni), scalar<list_TexGenfv, GLfloat, GLint, GLenum>),
      at(F(TexGend), scalar<list_TexGenfv, GLfloat, GLdouble, GLenum>),
      at(F(TexParameterfv), list_TexParameterfv),
      at(F(TexParameteriv), list_TexParameteriv),
      at(F(TexParameterf), scalar<list_TexParameterfv, GLfloat, GLfloat, GLenum>),
      at(F(TexParameteri), scalar<list_TexParameterfv, GLfloat, GLint, GLenum>),
      at(F(ConvolutionParameterfv), list_ConvolutionParameterfv),
      at(F(ConvolutionParameteriv), list_ConvolutionParameteriv),
      at(R(PointParameterfv), list_PointParameterfv),
      at(R(PointParameteriv), list_PointParameteriv),
      at(R(PointParameterf), scalar<list_PointParameterfv, GLfloat, GLfloat>),
      at(R(PointParameteri), scalar<list_PointParameterfv, GLfloat, GLint>),
      at(R(ClearBufferiv), list_ClearBuffer<LIST_OP_ClearBufferiv, GLint>),
      at(R(ClearBufferuiv), list_ClearBuffer<LIST_OP_ClearBufferuiv, GLuint>),
      at(R(ClearBufferfv), list_ClearBuffer<LIST_OP_ClearBufferfv, GLfloat>),
      at(R(ClearDepthf), list_ClearDepthf),
      at(R(DepthRangef), list_DepthRangef),
      // Raster and window positions, every size and type.
      POSITION_FORMS(F, RasterPos, 2, , rp, s2),
      POSITION_FORMS(F, RasterPos, 3, , rp, s3),
      POSITION_FORMS(F, RasterPos, 4, , rp, s4),
      POSITION_FORMS(R, WindowPos, 2, , wp, s2),
      POSITION_FORMS(R, WindowPos, 3, , wp, s3),
      POSITION_FORMS(R, WindowPos, 4, VORN, wp, s4),
  };
#undef POSITION_FORMS
#undef F
#undef R
  // Runs after the plain entries, so a slot named in both tables ends up with the function given
  // here.
  for (const slot_entry &e : entries)
    _vorn_set_dispatch_entry(table, e.slot, e.fn);
}
