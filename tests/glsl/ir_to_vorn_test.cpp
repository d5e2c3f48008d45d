/* Shaders compiled and linked through the front end and linker, then
 * translated by the link hook: the instruction lists, parameters, masks and
 * link messages a driver receives. */
#include "link_fixture.h"

#include "glsl/ir_set_program_inouts.h"
#include "main/matrix_math.h"
#include "main/mtypes.h"
#include "program/ir_to_vorn.h"
#include "program/prog_statevars.h"
#include "program/program.h"

#include <cstring>
#include <sstream>

namespace {

// Checks the programs that the link hook _vorn_ir_link_shader makes from linked shaders.
// IrToVornTest compiles and links GLSL source first, while HandIrTest assembles the IR and marks
// the program as linked itself. The result goes through listing(), which turns it into text, so
// many checks are string comparisons or searches; others read parameters, masks or the link log.
// Both fixtures set the "nopt" flag before a link runs, because the expected text describes
// unoptimised code. Limits and options are changed on the shared ctx, so they hold for later links
// in the same test.
const char *file_name(unsigned file) {
  // A name's position is the numeric value of its register file, so the table has to follow the
  // order of the PROGRAM_ constants. Expected strings throughout the tests depend on it. A number
  // past the end prints as "?".
  static const char *const names[] = {"T",     "IN", "OUT", "VAR", "LOC", "ENV", "ST",
                                      "NAMED", "C",  "U",   "WO",  "A",   "S",   "U?"};
  return file < sizeof(names) / sizeof(names[0]) ? names[file] : "?";
}

// With rel set, the index is an offset from the address register: file 9 with index 1 prints as
// "U[A0+1]", and as "U[1]" without it.
std::string reg_text(unsigned file, int index, bool rel) {
  std::ostringstream s;
  s << file_name(file) << "[" << (rel ? "A0+" : "") << index << "]";
  return s.str();
}

/* "MOV T[1].xy, -IN[3].yyxy" and so on: one line per instruction, the
 * destination's mask only when partial, a source's swizzle only when not
 * the identity, a branch target after "->". */
std::string listing(const gl_program *prog) {
  std::ostringstream s;
  for (uint32_t i = 0; i < prog->NumInstructions; i++) {
    const prog_insn &insn = prog->Instructions[i];
    s << _vorn_opcode_name(insn.Opcode);
    if (insn.Saturate)
      s << "_SAT";
    if (insn.CondUpdate)
      s << ".C";
    bool first = true;
    // Puts a space before the first operand and a comma before later ones, whichever operand that
    // first one is. An IF has no destination, so its first operand is a source or the condition;
    // END has no operand and stays bare.
    auto sep = [&] {
      s << (first ? " " : ", ");
      first = false;
    };
    if (insn.DstReg.File != PROGRAM_UNDEFINED) {
      sep();
      s << reg_text(insn.DstReg.File, static_cast<int>(insn.DstReg.Index), insn.DstReg.RelAddr);
      if (insn.DstReg.WriteMask != WRITEMASK_XYZW) {
        s << ".";
        for (unsigned c = 0; c < 4; c++)
          if (insn.DstReg.WriteMask & (1u << c))
            s << "xyzw"[c];
      }
    } else if (insn.Opcode == OPCODE_IF && insn.DstReg.CondMask == COND_NE) {
      // With condition codes an IF names no source register and tests the flags of an earlier
      // instruction. The condition is printed in the operand's place, giving "IF NE -> 3".
      sep();
      s << "NE";
    }
    for (unsigned r = 0; r < 3; r++) {
      const prog_src_register &src = insn.SrcReg[r];
      if (src.File == PROGRAM_UNDEFINED)
        continue;
      sep();
      // A minus in front of the register stands for all four channels negated. A partial negation
      // is printed at the single channels instead, and it forces the swizzle out even where that
      // is the identity, or the sign would be lost from the text.
      if (src.NegateMask == 0xF)
        s << "-";
      s << reg_text(src.File, src.Index, src.RelAddr);
      if (src.Swizzle != SWIZZLE_NOOP || (src.NegateMask != 0 && src.NegateMask != 0xF)) {
        s << ".";
        for (unsigned c = 0; c < 4; c++) {
          if (src.NegateMask != 0xF && (src.NegateMask & (1u << c)))
            s << "-";
          // Selectors 4 and 5 stand for the constants 0 and 1, which SWZ can pick instead of a
          // channel. With selectors y, 0, 1, x and bit 3 of the negate mask set, the text is
          // "y01-x".
          s << "xyzw01"[GET_SWZ(src.Swizzle, c)];
        }
      }
    }
    if (_vorn_is_texture_opcode(insn.Opcode))
      s << ", unit " << insn.TexSrcUnit << ", target " << insn.TexSrcTarget << (insn.TexShadow ? ", shadow" : "");
    // The target is printed just for the opcodes listed here, so a value left in BranchTarget of
    // another instruction cannot upset a comparison.
    if (insn.Opcode == OPCODE_IF || insn.Opcode == OPCODE_ELSE || insn.Opcode == OPCODE_BGNLOOP ||
        insn.Opcode == OPCODE_ENDLOOP || insn.Opcode == OPCODE_BRK || insn.Opcode == OPCODE_CONT ||
        insn.Opcode == OPCODE_CAL)
      s << " -> " << insn.BranchTarget;
    s << "\n";
  }
  return s.str();
}

// Partner for tests that look at the fragment program. It writes nothing but gl_Position; the
// colour and texture coordinates that fragment shaders read are built-in inputs and need no
// declaration.
const char *const pass_vs = "void main() { gl_Position = gl_Vertex; }\n";

/* VORN_GLSL "nopt": these tests read what the translator emits, before the
 * program optimiser rewrites it. */
constexpr uint32_t kGlslNoOptimiser = 0x08;

class IrToVornTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    // Set after the base class's SetUp, which has to run before ctx is touched, and before a test
    // links, since the hook acts on the flags in force at link time.
    ctx->Shader.Flags |= kGlslNoOptimiser;
  }

  /* Links and translates; the program object. */
  gl_shader_program *translate(const std::string &vs, const std::string &fs) {
    // Linking and translating are two steps with separate failures. The ASSERT_ macros need a
    // function returning void, so EXPECT_ is used and the object is returned even after a failed
    // link, in which case the hook is not run. Callers therefore check the program pointer before
    // they follow it.
    gl_shader_program *prog = link_pair(vs, fs);
    EXPECT_TRUE(prog->LinkStatus) << log_of(prog);
    if (prog->LinkStatus) {
      EXPECT_TRUE(_vorn_ir_link_shader(ctx, prog));
    }
    return prog;
  }

  std::string fragment_listing(const std::string &fs) {
    gl_shader_program *prog = translate(pass_vs, fs);
    // A missing program turns into text holding the link log. The caller's comparison then fails
    // with the reason in its message instead of following a null pointer.
    return prog->FragmentProgram ? listing(prog->FragmentProgram) : "(no program: " + log_of(prog) + ")";
  }
};

// One fragment shader and the listing it must give. The name becomes part of the gtest name, so it
// has to be unique and made of letters, digits and underscores. An empty expected string asks for
// a loop in the listing and nothing more. Other tests pick rows of fragment_cases by position (1,
// 14, 15 and 16), so a row inserted before those shifts what they test.
struct listing_case {
  const char *name;
  const char *fragment_shader;
  const char *expected;
};

/* Fragment programs: the colour output is OUT[2], gl_Color IN[1],
 * gl_TexCoord[0] IN[4]; the first temporary is T[1]. */
const listing_case fragment_cases[] = {
    {"copy", "void main() { gl_FragColor = gl_Color; }", "MOV OUT[2], IN[1]\nEND\n"},
    {"multiply_add", "uniform vec4 a, b; void main() { gl_FragColor = a * b + gl_Color; }",
     "MAD T[1], U[1], U[0], IN[1]\nMOV OUT[2], T[1]\nEND\n"},
    {"add_multiply_operand_one_first", "uniform vec4 a, b; void main() { gl_FragColor = gl_Color + a * b; }",
     "MAD T[1], U[1], U[0], IN[1]\nMOV OUT[2], T[1]\nEND\n"},
    {"saturate", "void main() { gl_FragColor = clamp(gl_Color, 0.0, 1.0); }",
     "MOV_SAT T[1], IN[1]\nMOV OUT[2], T[1]\nEND\n"},
    {"swizzled_write", "uniform vec2 u; void main() { vec4 v = gl_Color; v.zw = u.xy; gl_FragColor = v; }",
     "MOV T[1], IN[1]\nMOV T[1].zw, U[0].yyxy\nMOV OUT[2], T[1]\nEND\n"},
    {"dot_product", "uniform vec3 n; void main() { gl_FragColor = vec4(dot(n, gl_Color.xyz)); }",
     "DP3 T[1].x, U[0].xyzz, IN[1].xyzz\nMOV OUT[2], T[1].xxxx\nEND\n"},
    {"all_equal_vec3", "uniform vec3 a, b; void main() { gl_FragColor = vec4(float(all(equal(a, b)))); }",
     /* The front end gives !any(notEqual(a, b)). */
     "SNE T[1].xyz, U[1].xyzz, U[0].xyzz\nDP3 T[2].x, T[1].xyzz, T[1].xyzz\nSNE T[2].x, T[2].xxxx, C[2].xxxx\n"
     "SEQ T[3].x, T[2].xxxx, C[2].xxxx\nMOV OUT[2], T[3].xxxx\nEND\n"},
    {"all_equal_float", "uniform float a, b; void main() { gl_FragColor = vec4(float(a == b)); }",
     "SEQ T[1].x, U[1].xxxx, U[0].xxxx\nMOV OUT[2], T[1].xxxx\nEND\n"},
    {"rcp_per_component", "uniform vec2 a; void main() { gl_FragColor = vec4(inversesqrt(a.xyx), 1.0); }",
     "MOV T[1].w, C[1].xxxx\nRSQ T[2].xz, U[0].xxxx\nRSQ T[2].y, U[0].yyyy\nMOV T[1].xyz, T[2].xyzx\n"
     "MOV OUT[2], T[1]\nEND\n"},
    {"sqrt", "uniform float a; void main() { gl_FragColor = vec4(sqrt(a)); }",
     "RSQ T[1].x, U[0].xxxx\nMUL T[1].x, T[1].xxxx, U[0].xxxx\nCMP T[1].x, -U[0].xxxx, T[1].xxxx, C[1].xxxx\n"
     "MOV OUT[2], T[1].xxxx\nEND\n"},
    {"texture2D", "uniform sampler2D s; void main() { gl_FragColor = texture2D(s, gl_TexCoord[0].xy); }",
     "MOV T[1], IN[4].xyyy\nTEX T[2], T[1], unit 0, target 5\nMOV OUT[2], T[2]\nEND\n"},
    {"texture2DProj", "uniform sampler2D s; void main() { gl_FragColor = texture2DProj(s, gl_TexCoord[0]); }",
     "MOV T[1], IN[4]\nMOV T[2], T[1].xyyy\nMOV T[2].w, T[1].wwww\nTXP T[3], T[2], unit 0, target 5\n"
     "MOV OUT[2], T[3]\nEND\n"},
    {"texture2DProj_bias", "uniform sampler2D s; void main() { gl_FragColor = texture2DProj(s, gl_TexCoord[0], 1.5); }",
     "MOV T[1], IN[4]\nMOV T[2], T[1].xyyy\nRCP T[2].w, T[1].wwww\nMUL T[2].xyz, T[2], T[2].wwww\n"
     "MOV T[2].w, C[1].xxxx\nTXB T[3], T[2], unit 0, target 5\nMOV OUT[2], T[3]\nEND\n"},
    {"shadow", "uniform sampler2DShadow s; void main() { gl_FragColor = shadow2D(s, gl_TexCoord[0].xyz); }",
     "MOV T[1].xyz, IN[4].xyzx\nMOV T[2], T[1].xyyy\nMOV T[2].z, T[1].zzzz\n"
     "TEX T[3], T[2], unit 0, target 5, shadow\nMOV OUT[2], T[3]\nEND\n"},
    {"discard_if", "void main() { if (gl_Color.x < 0.5) discard; gl_FragColor = gl_Color; }",
     "SLT T[1].x, IN[1].xxxx, C[0].xxxx\nIF T[1].xxxx -> 3\nKIL_NV\nENDIF\nMOV OUT[2], IN[1]\nEND\n"},
    {"loop_with_break",
     "uniform int n; void main() { vec4 c = vec4(0.0); for (int i = 0; i < 100; i++) { if (i >= n) break; "
     "c += gl_Color; } gl_FragColor = c; }",
     ""},
    {"two_samplers",
     "uniform sampler2D a; uniform sampler2D b; void main() { gl_FragColor = texture2D(a, gl_TexCoord[0].xy) + "
     "texture2D(b, gl_TexCoord[0].xy); }",
     /* The linker places b first, so b is sampler 0 and a sampler 1. */
     "MOV T[1], IN[4].xyyy\nTEX T[2], T[1], unit 1, target 5\nMOV T[3], IN[4].xyyy\n"
     "TEX T[4], T[3], unit 0, target 5\nADD T[5], T[2], T[4]\nMOV OUT[2], T[5]\nEND\n"},
};

/* Without "nopt" the link hook optimises: the colour's move folds into
 * the multiply-add and the temporary goes. */
TEST_F(IrToVornTest, OptimiserRunsUnlessNoptIsSet) {
  const char *fs = "uniform vec4 a, b; void main() { gl_FragColor = a * b + gl_Color; }";
  EXPECT_EQ(fragment_listing(fs), "MAD T[1], U[1], U[0], IN[1]\nMOV OUT[2], T[1]\nEND\n");
  // The next call starts again from the source text, so the two listings differ through this flag
  // alone. The first has a MAD into T[1] and a MOV; the second has one MAD writing OUT[2].
  ctx->Shader.Flags &= ~kGlslNoOptimiser;
  EXPECT_EQ(fragment_listing(fs), "MAD OUT[2], U[1], U[0], IN[1]\nEND\n");
}

// Joins the link helpers with a table row as parameter. gtest builds a new fixture object for each
// row, so a context changed by one row does not reach the next.
class FragmentListing : public IrToVornTest, public ::testing::WithParamInterface<listing_case> {};

TEST_P(FragmentListing, MatchesExpectedInstructions) {
  const listing_case &c = GetParam();
  const std::string got = fragment_listing(c.fragment_shader);
  if (c.expected[0] == '\0') {
    /* Structure only: see the branch test below. */
    EXPECT_NE(got.find("BGNLOOP"), std::string::npos) << got;
    return;
  }
  EXPECT_EQ(got, c.expected) << c.fragment_shader;
}

INSTANTIATE_TEST_SUITE_P(Shaders, FragmentListing, ::testing::ValuesIn(fragment_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(IrToVornTest, LoopBranchTargetsPointAtEachOther) {
  // Row 15 loops up to 100 times, above the unroll limit of 32 that OptionDefaults checks, so the
  // loop is still there to be inspected.
  gl_shader_program *prog = translate(pass_vs, fragment_cases[15].fragment_shader);
  const gl_program *fp = prog->FragmentProgram;
  ASSERT_NE(fp, nullptr);
  // Minus one means not found. The assertions after the scan rely on that, as the values are used
  // as array indices straight afterwards. The scan keeps the last match, which is enough for a
  // shader with a single loop and a single break.
  int begin = -1, end = -1, brk = -1;
  for (uint32_t i = 0; i < fp->NumInstructions; i++) {
    if (fp->Instructions[i].Opcode == OPCODE_BGNLOOP)
      begin = static_cast<int>(i);
    if (fp->Instructions[i].Opcode == OPCODE_ENDLOOP)
      end = static_cast<int>(i);
    if (fp->Instructions[i].Opcode == OPCODE_BRK)
      brk = static_cast<int>(i);
  }
  ASSERT_GE(begin, 0);
  ASSERT_GT(end, begin);
  ASSERT_GT(brk, begin);
  // Branch targets are instruction indices. The two ends of the loop name each other, and BRK
  // names the ENDLOOP itself, not the instruction after it.
  EXPECT_EQ(fp->Instructions[begin].BranchTarget, end) << listing(fp);
  EXPECT_EQ(fp->Instructions[end].BranchTarget, begin);
  EXPECT_EQ(fp->Instructions[brk].BranchTarget, end);
}

TEST_F(IrToVornTest, SamplersGetNumbersInUniformOrderAndTexturesUsed) {
  gl_shader_program *prog = translate(pass_vs, fragment_cases[16].fragment_shader);
  const gl_program *fp = prog->FragmentProgram;
  ASSERT_NE(fp, nullptr);
  // A bit per sampler number: samplers 0 and 1 give 1 | 2 = 3.
  EXPECT_EQ(fp->SamplersUsed, 3u);
  EXPECT_EQ(fp->SamplerTargets[0], TEXTURE_2D_INDEX);
  EXPECT_EQ(fp->SamplerTargets[1], TEXTURE_2D_INDEX);
  /* Both samplers read unit 0 until the application sets them. */
  EXPECT_EQ(fp->TexturesUsed[0], 1u << TEXTURE_2D_INDEX);
  EXPECT_EQ(fp->Parameters->Parameters[0].File, PROGRAM_SAMPLER);
  // The value kept with a sampler parameter is its sampler number, so the second one holds 1.0.
  EXPECT_EQ(fp->Parameters->ParameterValues[1][0], 1.0f);
}

/* A stage sampling more textures than it has image units for fails the
 * link: a chip without vertex texturing would drop the lookups. */
TEST_F(IrToVornTest, SamplersBeyondTheStagesImageUnitsFailTheLink) {
  const char *vs = "uniform sampler2D a; void main() { gl_Position = texture2DLod(a, vec2(0.0), 0.0); }";
  // The control case: under the context's own limits a vertex lookup together with two fragment
  // lookups links. The refusals below are then due to the lowered limits and not to the shaders.
  gl_shader_program *fits = translate(vs, fragment_cases[16].fragment_shader);
  EXPECT_TRUE(fits->LinkStatus) << log_of(fits);
  EXPECT_NE(fits->VertexProgram, nullptr);

  // Each row starves one stage: one vertex sampler against 0 units, then two fragment samplers
  // against 1. The other stage gets 16 units, so the message can come from the starved stage
  // alone.
  struct refusal {
    uint32_t vertex_units, fragment_units;
    const char *vs, *fs, *message;
  } refusals[] = {
      {0, 16, vs, "void main() { gl_FragColor = vec4(1.0); }",
       "the vertex shader uses more samplers (1) than it has texture image units (0)\n"},
      {16, 1, pass_vs, fragment_cases[16].fragment_shader,
       "the fragment shader uses more samplers (2) than it has texture image units (1)\n"},
  };
  const gl_constants limits = ctx->Const;
  for (const refusal &r : refusals) {
    ctx->Const.MaxVertexTextureImageUnits = r.vertex_units;
    ctx->Const.MaxTextureImageUnits = r.fragment_units;
    gl_shader_program *prog = link_pair(r.vs, r.fs);
    // The linker accepts the pair, and it is the hook that clears LinkStatus and writes the
    // message. The two are called separately here because translate() would report the expected
    // refusal as a test failure.
    ASSERT_TRUE(prog->LinkStatus) << log_of(prog);
    _vorn_ir_link_shader(ctx, prog);
    EXPECT_FALSE(prog->LinkStatus);
    EXPECT_NE(log_of(prog).find(r.message), std::string::npos) << log_of(prog);
    // vertex_units also tells which stage was refused: 0 means the vertex program must be missing,
    // 16 means the fragment program must be.
    EXPECT_EQ(r.vertex_units ? prog->FragmentProgram : prog->VertexProgram, nullptr);
    ctx->Const = limits;  // the context checks its limits against each other
  }
}

TEST_F(IrToVornTest, FunctionsWithReturnsAreInlinedOnceTheirReturnsAreLowered) {
  const char *fs =
      "uniform vec4 u; vec4 f(vec4 x) { if (x.x > 0.0) return x; return -x; }\n"
      "void main() { gl_FragColor = f(u) + f(gl_Color); }";
  gl_shader_program *prog = link_pair(pass_vs, fs);
  ASSERT_TRUE(prog->LinkStatus) << log_of(prog);
  ASSERT_TRUE(_vorn_ir_link_shader(ctx, prog));
  const gl_program *fp = prog->FragmentProgram;
  ASSERT_NE(fp, nullptr);
  const std::string got = listing(fp);
  // A function kept as a subroutine would show as a CAL in main and a BGNSUB before its body. Both
  // must be absent, which means that the early return in f did not prevent inlining.
  EXPECT_EQ(got.find("CAL"), std::string::npos) << got;
  EXPECT_EQ(got.find("BGNSUB"), std::string::npos) << got;
  /* Each inlined call tests its own argument. */
  EXPECT_NE(got.find("U[0].xxxx"), std::string::npos) << got;
  // f(u) tests U[0].x and f(gl_Color) tests IN[1].x. Finding both swizzles shows that neither test
  // was lost or merged with the other.
  EXPECT_NE(got.find("IN[1].xxxx"), std::string::npos) << got;
}

TEST_F(IrToVornTest, FirstTemporaryIsOneAndTemporaryCountCoversAll) {
  gl_shader_program *prog = translate(pass_vs, fragment_cases[1].fragment_shader);
  // The count is the highest index plus one. Temporary 0 is not handed out and the MAD writes
  // T[1], so one used temporary gives 2.
  EXPECT_EQ(prog->FragmentProgram->NumTemporaries, 2u);
}

TEST_F(IrToVornTest, ModelViewMatrixIsFourConsecutiveStateParameters) {
  // The shader reads columns 0 and 3 and no others, yet the parameter list must hold four rows in
  // sequence. Column 3 can then be addressed as the first parameter's index plus 3.
  const char *vs = "void main() { gl_Position = gl_ModelViewMatrix[0] * gl_Vertex.x + gl_ModelViewMatrix[3]; }";
  gl_shader_program *prog = translate(vs, "void main() { gl_FragColor = gl_Color; }");
  const gl_program *vp = prog->VertexProgram;
  ASSERT_NE(vp, nullptr);
  const prog_param_list *params = vp->Parameters;
  int first = -1;
  for (uint32_t i = 0; i < params->NumParameters; i++)
    if (params->Parameters[i].File == PROGRAM_STATE_VAR && first < 0)
      first = static_cast<int>(i);
  ASSERT_GE(first, 0);
  for (int r = 0; r < 4; r++) {
    const prog_param_entry &p = params->Parameters[first + r];
    EXPECT_EQ(p.File, PROGRAM_STATE_VAR);
    EXPECT_EQ(p.StateTokens[0], STATE_MATRIX_MODELVIEW);
    // Both tokens hold r, so a parameter stands for a single row, and the rows follow each other
    // upwards without a gap.
    EXPECT_EQ(p.StateTokens[2], r);
    EXPECT_EQ(p.StateTokens[3], r);
  }
  const std::string got = listing(vp);
  /* Read directly: no copy into temporaries, vertex programs get MAD. */
  EXPECT_EQ(got, "MAD T[1], ST[" + std::to_string(first) + "], IN[0].xxxx, ST[" + std::to_string(first + 3) +
                     "]\nMOV OUT[0], T[1]\nEND\n");
}

/* What a shader reads from each built-in matrix: with the modelview a
 * scale by (2, 4, 8) then a translation by (1, 2, 3), column c of the
 * GLSL matrix (column-major, as GLSL indexes it) must be the state
 * parameter of the c-th row the translator asked for. */
TEST_F(IrToVornTest, BuiltInMatricesReadTheirColumns) {
  /* Row-major: m[r][c]. */
  const float mv[4][4] = {{2, 0, 0, 1}, {0, 4, 0, 2}, {0, 0, 8, 3}, {0, 0, 0, 1}};
  // The inverse of mv worked out by hand: the scales become 1/2, 1/4 and 1/8, and the translation
  // becomes -1/2, -2/4 and -3/8. These values are exact in binary floating point.
  const float inv[4][4] = {{0.5f, 0, 0, -0.5f}, {0, 0.25f, 0, -0.5f}, {0, 0, 0.125f, -0.375f}, {0, 0, 0, 1}};
  // m holds the matrix before a possible transpose, and transposed swaps the indices when it is
  // read. columns limits the rows compared as well, so for the 3 by 3 normal matrix the fourth
  // component is left unchecked.
  struct matrix_case {
    const char *name;
    const float (*m)[4];
    bool transposed;
    unsigned columns;
  };
  const matrix_case cases[] = {
      {"gl_ModelViewMatrix", mv, false, 4},
      {"gl_ModelViewMatrixInverse", inv, false, 4},
      {"gl_ModelViewMatrixTranspose", mv, true, 4},
      {"gl_ModelViewMatrixInverseTranspose", inv, true, 4},
      {"gl_NormalMatrix", inv, true, 3},
  };
  // The loader takes the columns one after another, so mv[r][c] goes to element c * 4 + r. The
  // translation 1, 2, 3 lands in elements 12, 13 and 14.
  float column_major[16];
  for (int c = 0; c < 4; c++)
    for (int r = 0; r < 4; r++)
      column_major[c * 4 + r] = mv[r][c];
  _vorn_matrix_load_floats(ctx->ModelView.Top, column_major);
  for (const matrix_case &mc : cases) {
    SCOPED_TRACE(mc.name);
    const std::string n = mc.name;
    // Adding up the columns makes the shader read each of them. The normal matrix has vec3
    // columns, so its sum is widened to fit gl_Position.
    const std::string vs =
        mc.columns == 4 ? "void main() { gl_Position = " + n + "[0] + " + n + "[1] + " + n + "[2] + " + n + "[3]; }"
                        : "void main() { gl_Position = vec4(" + n + "[0] + " + n + "[1] + " + n + "[2], 1.0); }";
    gl_shader_program *prog = translate(vs, "void main() { gl_FragColor = gl_Color; }");
    const gl_program *vp = prog->VertexProgram;
    ASSERT_NE(vp, nullptr) << log_of(prog);
    prog_param_list *params = vp->Parameters;
    // Brings the values of the state parameters up to date with the matrix loaded above. It has to
    // come after the load and the link and before the comparison.
    _vorn_refresh_state_parameters(ctx, params);
    unsigned seen = 0;
    for (uint32_t i = 0; i < params->NumParameters; i++) {
      if (params->Parameters[i].File != PROGRAM_STATE_VAR)
        continue;
      // The n-th state parameter found is taken as column n, so the order is tested along with the
      // values. The final count catches a column that is missing.
      const unsigned c = seen++;
      ASSERT_LT(c, mc.columns);
      // Column 3 of gl_ModelViewMatrix is mv[r][3], that is 1, 2, 3, 1. For the transposed matrix
      // the same column is mv[3][r], that is 0, 0, 0, 1.
      for (unsigned r = 0; r < mc.columns; r++)
        EXPECT_FLOAT_EQ(params->ParameterValues[i][r], mc.transposed ? mc.m[c][r] : mc.m[r][c])
            << "column " << c << ", row " << r;
    }
    EXPECT_EQ(seen, mc.columns);
  }
}

TEST_F(IrToVornTest, MatrixTimesVectorIsSplitIntoColumnsByTheLinkHook) {
  const char *vs = "void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }";
  gl_shader_program *prog = translate(vs, "void main() { gl_FragColor = gl_Color; }");
  const gl_program *vp = prog->VertexProgram;
  ASSERT_NE(vp, nullptr) << log_of(prog);
  const std::string got = listing(vp);
  /* One column times x, then three multiply-adds of the other columns. */
  auto count = [&](const std::string &op) {
    // The space added to the mnemonic keeps longer names such as MUL_SAT out of the count.
    size_t n = 0;
    for (size_t at = got.find(op + " "); at != std::string::npos; at = got.find(op + " ", at + 1))
      n++;
    return n;
  };
  EXPECT_EQ(count("MUL"), 1u) << got;
  EXPECT_EQ(count("MAD"), 3u) << got;
  // Each component of gl_Vertex has to be spread over one of the four instructions, since the
  // product is column 0 times x plus column 1 times y and so on. A missing swizzle means that a
  // column was dropped or paired with the wrong component.
  for (const char *c : {".xxxx", ".yyyy", ".zzzz", ".wwww"})
    EXPECT_NE(got.find(std::string("IN[0]") + c), std::string::npos) << c << "\n" << got;
}

TEST_F(IrToVornTest, LightSourceIsCopiedMemberByMember) {
  const char *vs =
      "void main() { gl_Position = gl_Vertex; gl_FrontColor = vec4(gl_LightSource[0].spotDirection, "
      "1.0); }";
  gl_shader_program *prog = translate(vs, "void main() { gl_FragColor = gl_Color; }");
  const gl_program *vp = prog->VertexProgram;
  ASSERT_NE(vp, nullptr);
  unsigned moves_from_state = 0;
  // The copy takes in the whole light, one move per member, although main reads just
  // spotDirection. Only moves straight from a state parameter count, so later moves between
  // temporaries do not change the figure.
  for (uint32_t i = 0; i < vp->NumInstructions; i++)
    if (vp->Instructions[i].Opcode == OPCODE_MOV && vp->Instructions[i].SrcReg[0].File == PROGRAM_STATE_VAR)
      moves_from_state++;
  /* The twelve members of the light the shader reads (the array is
    * sized by its highest index). */
  EXPECT_EQ(moves_from_state, 12u) << listing(vp);
}

TEST_F(IrToVornTest, SaturateIsMinMaxInVertexPrograms) {
  const char *vs = "void main() { gl_Position = clamp(gl_Vertex, 0.0, 1.0); }";
  gl_shader_program *prog = translate(vs, "void main() { gl_FragColor = gl_Color; }");
  const std::string got = listing(prog->VertexProgram);
  // The same clamp in a fragment shader becomes MOV_SAT, as the "saturate" row shows. Here it has
  // to stay a MAX and a MIN, and no instruction may carry the saturate flag.
  EXPECT_NE(got.find("MAX"), std::string::npos) << got;
  EXPECT_NE(got.find("MIN"), std::string::npos) << got;
  EXPECT_EQ(got.find("_SAT"), std::string::npos) << got;
}

/* Variables the linker gives no slot fail the link with their name, not an
 * assertion. */
TEST_F(IrToVornTest, InputsAndOutputsWithoutSlotFailTheLink) {
  // The first row reads a built-in input and the second writes an output declared by the shader.
  // Both need version 130 and both pass the linker, so the refusal is left to the hook.
  const struct {
    const char *vs, *fs, *message;
  } cases[] = {
      {"#version 130\nvoid main() { gl_Position = vec4(float(gl_VertexID)); }\n",
       "#version 130\nvoid main() { gl_FragColor = gl_Color; }\n", "input `gl_VertexID' has no slot in the program\n"},
      {"#version 130\nvoid main() { gl_Position = gl_Vertex; }\n",
       "#version 130\nout vec4 c; void main() { c = vec4(1.0); }\n", "output `c' has no slot in the program\n"},
  };
  for (const auto &c : cases) {
    gl_shader_program *prog = link_pair(c.vs, c.fs);
    ASSERT_TRUE(prog->LinkStatus) << log_of(prog);
    // A refusal may show in the return value or in LinkStatus, and either one is accepted. The
    // message in the log is what ties it to the right variable.
    EXPECT_FALSE(_vorn_ir_link_shader(ctx, prog) && prog->LinkStatus) << c.message;
    EXPECT_NE(log_of(prog).find(c.message), std::string::npos) << log_of(prog);
  }
}

/* Unrolled nested loops once grew past what the sweeps could finish: three
 * levels of 30 iterations, and 400 copies of a built-in call, both link. */
TEST_F(IrToVornTest, DeeplyNestedCountedLoopsLink) {
  // Each loop stays below the unroll limit of 32, but full unrolling multiplies: 30 * 30 * 30 is
  // 27000 copies of the first body, and 20 * 20 is 400 calls of sin. The test asks that the link
  // ends and yields a program, not what is in it.
  for (const char *fs :
       {"void main() { float s = 0.0; for (int i = 0; i < 30; i++) for (int j = 0; j < 30; j++) for (int k = 0; "
        "k < 30; k++) s += float(i + j + k); gl_FragColor = vec4(s); }",
        "uniform float u; void main() { float s = u; for (int i = 0; i < 20; i++) for (int j = 0; j < 20; j++) "
        "s += sin(s * u); gl_FragColor = vec4(s); }"}) {
    gl_shader_program *prog = translate(pass_vs, fs);
    EXPECT_NE(prog->FragmentProgram, nullptr) << log_of(prog);
  }
}

TEST_F(IrToVornTest, LowerIfsFailsOnIfs) {
  ctx->Shader.Options[VORN_STAGE_FRAGMENT].lower_ifs = 1;
  /* An if holding a loop cannot be flattened into assignments. */
  gl_shader_program *prog =
      link_pair(pass_vs,
                "uniform int n; void main() { vec4 c = gl_Color; if (c.x > 0.5) { for (int i = 0; i < n; i++) "
                "c += vec4(0.1); } gl_FragColor = c; }");
  // The loop's bound is a uniform and unknown at link time, so unrolling cannot take the loop out
  // of the if. The linker still succeeds at this point, and the failure comes from the hook's
  // lowering.
  ASSERT_TRUE(prog->LinkStatus) << log_of(prog);
  _vorn_ir_link_shader(ctx, prog);
  EXPECT_FALSE(prog->LinkStatus);
  EXPECT_NE(log_of(prog).find("Couldn't flatten if statement\n"), std::string::npos);
  EXPECT_EQ(prog->FragmentProgram, nullptr);
}

TEST_F(IrToVornTest, LowerPowGivesExp2AndLog2) {
  const char *fs = "uniform float a, b; void main() { gl_FragColor = vec4(pow(a, b)); }";
  gl_shader_program *plain = translate(pass_vs, fs);
  EXPECT_NE(listing(plain->FragmentProgram).find("POW"), std::string::npos);
  // The first link is the control and must contain a POW. The option is set between the two links
  // of the same source, so the change to LG2 and EX2, from pow(a, b) = exp2(b * log2(a)), is due
  // to it alone.
  ctx->Shader.Options[VORN_STAGE_FRAGMENT].lower_pow = 1;
  gl_shader_program *lowered = translate(pass_vs, fs);
  const std::string got = listing(lowered->FragmentProgram);
  EXPECT_EQ(got.find("POW"), std::string::npos) << got;
  EXPECT_NE(got.find("EX2"), std::string::npos) << got;
  EXPECT_NE(got.find("LG2"), std::string::npos) << got;
}

TEST_F(IrToVornTest, ConditionCodesMarkTheConditionInstruction) {
  ctx->Shader.Options[VORN_STAGE_FRAGMENT].use_condition_codes = 1;
  const std::string got = fragment_listing(fragment_cases[14].fragment_shader);
  // This is the "discard_if" shader again. Compared with that row, the SLT gains ".C" and the IF
  // tests "not zero" in place of its source T[1].xxxx. The SLT still writes its temporary.
  EXPECT_EQ(got, "SLT.C T[1].x, IN[1].xxxx, C[0].xxxx\nIF NE -> 3\nKIL_NV\nENDIF\nMOV OUT[2], IN[1]\nEND\n");
}

TEST_F(IrToVornTest, OptionDefaults) {
  // Other tests lean on these values: the listings assume that ifs are kept and condition codes
  // are off, and the loop tests count on the limit of 32.
  for (const glsl_stage_options &o : ctx->Shader.Options) {
    EXPECT_EQ(o.max_unroll_iterations, 32);
    EXPECT_EQ(o.default_pragmas[2], 1);
    EXPECT_EQ(o.lower_ifs, 0);
    EXPECT_EQ(o.use_condition_codes, 0);
  }
}

/* ---- input and output masks ---- */

struct mask_case {
  const char *name;
  const char *vs;
  // Bit n stands for slot n. gl_Vertex is input 0 and gl_Color input 3, hence 0x1 | 0x8 in both
  // rows.
  uint32_t inputs;
  uint64_t outputs;
};

// Output 0 is gl_Position and the texture coordinates start at slot 4. The constant index 2 marks
// slot 4 + 2 = 6 alone, while an index unknown at link time marks slots 4 to 7, the full array of
// four.
const mask_case mask_cases[] = {
    {"constant_index_marks_one_slot", "void main() { gl_Position = gl_Vertex; gl_TexCoord[2] = gl_Color; }", 0x1 | 0x8,
     0x1 | (1ull << 6)},
    {"variable_index_marks_whole_array",
     "varying vec4 gl_TexCoord[4]; uniform int i; void main() { gl_Position = gl_Vertex; gl_TexCoord[i] = "
     "gl_Color; }",
     0x1 | 0x8, 0x1 | (0xFull << 4)},
};

// Shares IrToVornTest for compiling and linking, but leaves the translation out.
class MaskTest : public IrToVornTest, public ::testing::WithParamInterface<mask_case> {};

TEST_P(MaskTest, Slots) {
  const mask_case &c = GetParam();
  gl_shader_program *prog = link({compile(GL_VERTEX_SHADER, c.vs)});
  ASSERT_TRUE(prog->LinkStatus) << log_of(prog);
  // Starts with both masks at zero, so the bits compared below come from set_program_inouts alone.
  // The pass runs directly on the linked vertex IR and no fragment shader is needed.
  gl_program p = {};
  set_program_inouts(prog->_LinkedShaders[VORN_STAGE_VERTEX]->ir, &p);
  EXPECT_EQ(p.InputsRead, c.inputs);
  EXPECT_EQ(p.OutputsWritten, c.outputs);
}

INSTANTIATE_TEST_SUITE_P(Shaders, MaskTest, ::testing::ValuesIn(mask_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(IrToVornTest, MasksOfMatricesAndHighLocations) {
  /* Hand-made IR: a mat3 output at 10, a mat2[2] input at 20 read at
    * element 1, an input at 40 and an output at 40. */
  void *mem = ralloc_new_context(nullptr);
  // The list head is on the stack while the nodes belong to mem. Releasing mem at the end leaves
  // the list pointing at freed nodes, so nothing may walk it after that.
  exec_list ir;
  auto var = [&](const glsl_type *type, const char *name, ir_variable_mode mode, int location) {
    ir_variable *v = new (mem) ir_variable(type, name, mode);
    v->location = location;
    ir.push_tail(v);
    return v;
  };
  ir_variable *out_m = var(glsl_type::mat3_type, "m", ir_var_out, 10);
  ir_variable *in_a = var(glsl_type::array_of(glsl_type::mat2_type, 2), "a", ir_var_in, 20);
  ir_variable *in_h = var(glsl_type::vec4_type, "h", ir_var_in, 40);
  ir_variable *out_h = var(glsl_type::vec4_type, "o", ir_var_out, 40);
  ir.push_tail(new (mem) ir_assignment(new (mem) ir_dereference_variable(out_m),
                                       new (mem) ir_dereference_variable(out_m), nullptr));
  // Builds a[1][0]. An element of this array takes two slots, one per mat2 column, so element 1
  // begins at 20 + 1 * 2 = 22. The mask expected below covers 22 and 23 although a single column
  // is read.
  ir_rvalue *elem = new (mem) ir_dereference_array(in_a, new (mem) ir_constant(1));
  ir.push_tail(new (mem) ir_assignment(
      new (mem) ir_dereference_variable(out_h),
      new (mem) ir_swizzle(new (mem) ir_dereference_array(elem, new (mem) ir_constant(0)), 0, 1, 0, 1, 4), nullptr));
  ir.push_tail(new (mem) ir_assignment(new (mem) ir_dereference_variable(out_h),
                                       new (mem) ir_dereference_variable(in_h), nullptr));
  gl_program p = {};
  set_program_inouts(&ir, &p);
  // The read of input 40 adds no bit here, whereas output 40 is marked in OutputsWritten. The mat3
  // output takes three slots from 10, which is 7 << 10.
  EXPECT_EQ(p.InputsRead, (1u << 22) | (1u << 23));
  EXPECT_EQ(p.OutputsWritten, (7ull << 10) | (1ull << 40));
  ralloc_release(mem);
}

} /* namespace */

namespace {

/* A fragment stage built by hand, for the IR shapes the front end does not
 * produce on its own (conditional assignments, controlled loops, built-in
 * uniform names). */
class HandIrTest : public LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    ctx->Shader.Flags |= kGlslNoOptimiser;
    // No shader is attached. The fragment shader made below goes straight into the slot for linked
    // shaders and LinkStatus is set by hand, so the hook meets a program that looks already
    // linked.
    prog = program({});
    sh = ctx->Driver.NewShader(ctx, 0, GL_FRAGMENT_SHADER);
    sh->ir = new (sh) exec_list;
    prog->_LinkedShaders[VORN_STAGE_FRAGMENT] = sh;
    prog->LinkStatus = 1;
    ir_function *f = new (sh) ir_function("main");
    main_sig = new (sh) ir_function_signature(glsl_type::void_type);
    main_sig->defined = 1;
    // Function and signature refer to each other. Here the signature points up to its function,
    // and the push below puts it in the function's list; building by hand means filling in both
    // directions.
    main_sig->function = f;
    f->signatures.push_tail(main_sig);
    // Slots 2 and 1 are those a compiled shader gets, so the listings show OUT[2] and IN[1] as in
    // fragment_cases.
    color = var(glsl_type::vec4_type, "gl_FragColor", ir_var_out, 2);
    input = var(glsl_type::vec4_type, "gl_Color", ir_var_in, 1);
    // main waits in this list until run(). Variables that a test declares later are appended to
    // the shader's IR meanwhile and so still come before the function that uses them.
    functions.push_tail(f);
  }

  // location is the slot the listing shows: a uniform placed at 4 is read as U[4]. The tests pass
  // -1 for plain local variables, which have no slot.
  ir_variable *var(const glsl_type *type, const char *name, ir_variable_mode mode, int location) {
    ir_variable *v = new (sh) ir_variable(type, name, mode);
    v->location = location;
    sh->ir->push_tail(v);
    return v;
  }

  // Makes a new node at each call, so two uses of one variable do not share a node between
  // expression trees.
  ir_dereference_variable *deref(ir_variable *v) { return new (sh) ir_dereference_variable(v); }
  // The last argument is the number of components, so the result is a scalar and the selectors
  // after the first carry no meaning.
  ir_swizzle *x_of(ir_variable *v) { return new (sh) ir_swizzle(deref(v), 0, 0, 0, 0, 1); }

  void add(ir_instruction *ir) { main_sig->body.push_tail(ir); }

  /* Translates without the lowering loop's optimisations getting a say
    * beyond what they keep. */
  std::string run() {
    // A node holds its own list links and can be in one list at a time, so it is taken out before
    // it is appended to the shader's IR.
    while (!functions.is_empty()) {
      exec_node *n = functions.get_head();
      n->remove();
      sh->ir->push_tail(n);
    }
    // The hook is expected to return true even where the translation is refused, as in
    // UnknownBuiltinUniformFailsTheLink. Such a failure shows in LinkStatus and the log, and the
    // text returned below then carries that log.
    EXPECT_TRUE(_vorn_ir_link_shader(ctx, prog));
    return prog->FragmentProgram ? listing(prog->FragmentProgram) : "(no program: " + log_of(prog) + ")";
  }

  gl_shader_program *prog = nullptr;
  // Also the allocation context of the nodes the fixture and its tests build, so the IR lives no
  // longer than this object.
  gl_shader *sh = nullptr;
  ir_function_signature *main_sig = nullptr;
  ir_variable *color = nullptr;
  ir_variable *input = nullptr;
  exec_list functions;
};

struct move_condition_case {
  const char *name;
  int operation;
  // Puts the zero on the left of the comparison, as in 0.0 < x.
  bool zero_left;
  // For x >= 0.0 the assignment is skipped where x is negative, so the old OUT[2] is source 1 and
  // the new value source 2. 0.0 < x holds where -x is negative, so there the tested value is
  // negated and the sources keep their usual order.
  const char *expected_cmp;
};

/* CMP yields source 1 where source 0 is negative: the comparisons with
 * zero become one CMP on the tested value. */
const move_condition_case move_condition_cases[] = {
    {"less_than_zero", ir_binop_less, false, "CMP OUT[2], IN[1].xxxx, IN[1], OUT[2]"},
    {"greater_equal_zero", ir_binop_gequal, false, "CMP OUT[2], IN[1].xxxx, OUT[2], IN[1]"},
    {"zero_less_than", ir_binop_less, true, "CMP OUT[2], -IN[1].xxxx, IN[1], OUT[2]"},
    {"greater_than_zero", ir_binop_greater, false, "CMP OUT[2], -IN[1].xxxx, IN[1], OUT[2]"},
    {"less_equal_zero", ir_binop_lequal, false, "CMP OUT[2], -IN[1].xxxx, OUT[2], IN[1]"},
    {"zero_greater_equal", ir_binop_gequal, true, "CMP OUT[2], -IN[1].xxxx, OUT[2], IN[1]"},
};

class MoveCondition : public HandIrTest, public ::testing::WithParamInterface<move_condition_case> {};

TEST_P(MoveCondition, OneCmp) {
  const move_condition_case &c = GetParam();
  ir_rvalue *zero = new (sh) ir_constant(0.0f);
  ir_rvalue *x = x_of(input);
  ir_expression *cond =
      new (sh) ir_expression(c.operation, glsl_type::bool_type, c.zero_left ? zero : x, c.zero_left ? x : zero);
  // A failed condition must leave the colour as it was. That is why the expected CMP reads OUT[2]
  // as a source besides writing it.
  add(new (sh) ir_assignment(deref(color), deref(input), cond, WRITEMASK_XYZW));
  const std::string got = run();
  EXPECT_EQ(got, std::string(c.expected_cmp) + "\nEND\n");
}

INSTANTIATE_TEST_SUITE_P(Conditions, MoveCondition, ::testing::ValuesIn(move_condition_cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(HandIrTest, OtherConditionIsTestedWholeAndNegated) {
  ir_variable *b = var(glsl_type::bool_type, "b", ir_var_uniform, 0);
  // A plain boolean is not a comparison with zero, so its value is negated and tested. With true
  // held as 1.0, -1.0 is negative and selects IN[1]; false gives zero, which is not negative, and
  // the old colour stays.
  add(new (sh) ir_assignment(deref(color), deref(input), deref(b), WRITEMASK_XYZW));
  EXPECT_EQ(run(), "CMP OUT[2], -U[0].xxxx, IN[1], OUT[2]\nEND\n");
}

TEST_F(HandIrTest, UnknownBuiltinUniformFailsTheLink) {
  ir_variable *foo = var(glsl_type::vec4_type, "gl_Foo", ir_var_uniform, 0);
  // The lookup goes by the gl_ name and finds no such built-in. The slot given to the variable
  // does not save it, and the link must fail with the name in the log.
  add(new (sh) ir_assignment(deref(color), deref(foo), nullptr, WRITEMASK_XYZW));
  EXPECT_EQ(run(), "(no program: Failed to find builtin uniform `gl_Foo'\n)");
  EXPECT_FALSE(prog->LinkStatus);
}

TEST_F(HandIrTest, ControlledLoopStepsOncePerIteration) {
  /* for (i = 0; i < 4; i++) with the increment kept in the body, as the
    * loop analysis leaves it; no unrolling, so the loop reaches the
    * translator. */
  ctx->Shader.Options[VORN_STAGE_FRAGMENT].max_unroll_iterations = 0;
  ir_variable *i = var(glsl_type::float_type, "i", ir_var_auto, -1);
  ir_loop *loop = new (sh) ir_loop();
  loop->counter = i;
  loop->from = new (sh) ir_constant(0.0f);
  loop->to = new (sh) ir_constant(4.0f);
  loop->increment = new (sh) ir_constant(1.0f);
  // This is the test for leaving the loop, so it is the reverse of the source's condition: i < 4
  // becomes an exit at i >= 4.
  loop->comparitor = ir_binop_gequal;
  loop->body.push_tail(new (sh) ir_assignment(deref(color), deref(input), nullptr, WRITEMASK_XYZW));
  // The step is described twice, by loop->increment and by this assignment. If both were emitted,
  // i would run 0, 2, 4 and the body would run twice instead of four times; the count of one ADD
  // below guards against that.
  loop->body.push_tail(new (sh) ir_assignment(
      deref(i), new (sh) ir_expression(ir_binop_add, glsl_type::float_type, deref(i), new (sh) ir_constant(1.0f)),
      nullptr, WRITEMASK_X));
  add(loop);
  const std::string got = run();
  int adds = 0;
  for (size_t p = got.find("ADD"); p != std::string::npos; p = got.find("ADD", p + 1))
    adds++;
  EXPECT_EQ(adds, 1) << got;
  EXPECT_NE(got.find("BGNLOOP"), std::string::npos) << got;
  EXPECT_NE(got.find("BRK"), std::string::npos) << got;
}

TEST_F(HandIrTest, MatrixOperandIsSplitIntoColumnsBeforeTranslation) {
  ir_variable *m = var(glsl_type::mat4_type, "m", ir_var_uniform, 0);
  add(new (sh) ir_assignment(deref(color),
                             new (sh) ir_expression(ir_binop_mul, glsl_type::vec4_type, deref(m), deref(input)),
                             nullptr, WRITEMASK_XYZW));
  // The matrix takes U[0] to U[3], a column each. The product begins with column 0 times x, and
  // each MAD adds the next column to the temporary before it.
  EXPECT_EQ(run(),
            "MUL T[1], U[0], IN[1].xxxx\nMAD T[2], U[1], IN[1].yyyy, T[1]\nMAD T[3], U[2], IN[1].zzzz, "
            "T[2]\nMAD T[4], U[3], IN[1].wwww, T[3]\nMOV OUT[2], T[4]\nEND\n");
}

TEST_F(HandIrTest, TwoRelativeSourcesKeepOneAddressRegister) {
  // The array fills U[0] to U[3], which is why the two index variables are placed at 4 and 5.
  ir_variable *a = var(glsl_type::array_of(glsl_type::vec4_type, 4), "a", ir_var_uniform, 0);
  ir_variable *i = var(glsl_type::int_type, "i", ir_var_uniform, 4);
  ir_variable *j = var(glsl_type::int_type, "j", ir_var_uniform, 5);
  ir_rvalue *ai = new (sh) ir_dereference_array(a, deref(i));
  ir_rvalue *aj = new (sh) ir_dereference_array(a, deref(j));
  add(new (sh) ir_assignment(deref(color), new (sh) ir_expression(ir_binop_add, glsl_type::vec4_type, ai, aj), nullptr,
                             WRITEMASK_XYZW));
  // Each index is clamped into the array first.
  EXPECT_EQ(run(),
            "MAX T[1], U[4].xxxx, C[0].xxxx\nMIN T[1], T[1].xxxx, C[0].yyyy\n"
            "MAX T[2], U[5].xxxx, C[0].xxxx\nMIN T[2], T[2].xxxx, C[0].yyyy\n"
            "ARL A[0].x, T[2].xxxx\nMOV T[4], U[A0+0]\nARL A[0].x, T[1].xxxx\n"
            "ADD T[3], U[A0+0], T[4]\nMOV OUT[2], T[3]\nEND\n");
  // The upper bound of the clamp is the last valid index: an array of four gives 3.0.
  EXPECT_EQ(prog->FragmentProgram->Parameters->ParameterValues[0][1], 3.0f);
  // Both operands need A0. a[j] is therefore read first and saved in T[4], then A0 is loaded with
  // the other index and the ADD reads a[i] directly. Without the copy the second load would change
  // what the first operand means.
  EXPECT_EQ(prog->FragmentProgram->NumAddressRegs, 1u);
  EXPECT_EQ(prog->FragmentProgram->IndirectRegisterFiles, 1u << PROGRAM_UNIFORM);
}

TEST_F(HandIrTest, MatrixArrayIndexIsScaledByColumns) {
  ir_variable *a = var(glsl_type::array_of(glsl_type::mat4_type, 2), "a", ir_var_uniform, 0);
  ir_variable *i = var(glsl_type::int_type, "i", ir_var_uniform, 8);
  // Builds a[i][1]. The clamped index is multiplied by the four columns of a mat4 and the constant
  // column stays as an offset: i = 1 gives A0 = 4 and the read at A0 + 1 is U[5].
  ir_rvalue *column =
      new (sh) ir_dereference_array(new (sh) ir_dereference_array(a, deref(i)), new (sh) ir_constant(1));
  add(new (sh) ir_assignment(deref(color), column, nullptr, WRITEMASK_XYZW));
  EXPECT_EQ(run(),
            "MAX T[1], U[8].xxxx, C[0].xxxx\nMIN T[1], T[1].xxxx, C[0].yyyy\nMUL T[2], T[1].xxxx, C[0].zzzz\n"
            "ARL A[0].x, T[2].xxxx\nMOV OUT[2], U[A0+1]\nEND\n");
  // The constants share one vec4: y is the last element's index in an array of two matrices, z the
  // number of registers per matrix.
  EXPECT_EQ(prog->FragmentProgram->Parameters->ParameterValues[0][1], 1.0f);
  EXPECT_EQ(prog->FragmentProgram->Parameters->ParameterValues[0][2], 4.0f);
}

TEST_F(HandIrTest, SwizzledWriteRearrangesTheSource) {
  ir_variable *u = var(glsl_type::vec2_type, "u", ir_var_uniform, 0);
  /* v.zw = u.xy */
  add(new (sh) ir_assignment(deref(color), deref(u), nullptr, WRITEMASK_Z | WRITEMASK_W));
  // The source's components go to the written channels in order, so z takes x and w takes y. The
  // selectors for x and y are filler, as the mask leaves those channels unwritten.
  EXPECT_EQ(run(), "MOV OUT[2].zw, U[0].yyxy\nEND\n");
}

// An array read at a variable index keeps all its registers.
TEST_F(HandIrTest, TooManyRegistersFailTheLink) {
  ir_variable *big = var(glsl_type::array_of(glsl_type::vec4_type, 3000), "big", ir_var_auto, -1);
  add(new (sh) ir_assignment(new (sh) ir_dereference_array(big, new (sh) ir_constant(2999)), deref(input), nullptr,
                             WRITEMASK_XYZW));
  // An index computed from an input is unknown at link time, so the array cannot be split or
  // trimmed to the one element written above. Its 3000 vec4 registers then exceed the limit of
  // 2048.
  ir_rvalue *index = new (sh) ir_expression(ir_unop_f2i, glsl_type::int_type, x_of(input));
  add(new (sh) ir_assignment(deref(color), new (sh) ir_dereference_array(big, index), nullptr, WRITEMASK_XYZW));
  const std::string got = run();
  EXPECT_FALSE(prog->LinkStatus) << got;
  EXPECT_NE(log_of(prog).find("needs more than 2048 registers"), std::string::npos) << log_of(prog);
}

} /* namespace */

namespace {

TEST_F(IrToVornTest, DiscardSetsUsesKillAndFragCoordItsConventions) {
  gl_shader_program *prog =
      translate(pass_vs,
                "#version 120\n#extension GL_ARB_fragment_coord_conventions : enable\n"
                "layout(origin_upper_left, pixel_center_integer) in vec4 gl_FragCoord;\n"
                "void main() { if (gl_FragCoord.x < 0.5) discard; gl_FragColor = gl_FragCoord; }");
  // The cast relies on a fragment program's gl_program sitting at the start of its
  // fragment_program_record, so it fits fragment programs alone.
  const auto *fp = reinterpret_cast<const fragment_program_record *>(prog->FragmentProgram);
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(fp->UsesKill, 1);
  EXPECT_EQ(fp->OriginUpperLeft, 1);
  EXPECT_EQ(fp->PixelCenterInteger, 1);
  EXPECT_EQ(prog->FragmentProgram->InputsRead, 1u); /* window position */
}

} /* namespace */

namespace {

TEST_F(IrToVornTest, OutParameterReachesTheCallerOnceTheCallIsInlined) {
  const char *fs =
      "void g(out vec4 p) { if (gl_Color.x > 0.0) { p = gl_Color; return; } p = -gl_Color; }\n"
      "void main() { vec4 r; g(r); gl_FragColor = r; }";
  const std::string got = fragment_listing(fs);
  /* The lowered return lets g be inlined: both writes of p end in the colour. */
  EXPECT_EQ(got.find("CAL"), std::string::npos) << got;
  EXPECT_NE(got.find("MOV OUT[2]"), std::string::npos) << got;
  // The negated colour comes from the write after the early return. Finding it shows that lowering
  // the return did not drop the path on which the return is not taken.
  EXPECT_NE(got.find("-IN[1]"), std::string::npos) << got;
}

TEST_F(HandIrTest, VectorOfOneVariableIsOneSwz) {
  /* vec4(v.y, 0.0, 1.0, -v.x) */
  ir_variable *v = var(glsl_type::vec4_type, "v", ir_var_uniform, 0);
  // Each component gets its own dereference of v. Recognising that they all read one variable is
  // left to the translator.
  ir_rvalue *vy = new (sh) ir_swizzle(deref(v), 1, 1, 1, 1, 1);
  ir_rvalue *vx = new (sh) ir_swizzle(deref(v), 0, 0, 0, 0, 1);
  ir_rvalue *neg = new (sh) ir_expression(ir_unop_neg, glsl_type::float_type, vx);
  ir_expression *vec = new (sh) ir_expression(ir_quadop_vector, glsl_type::vec4_type, vy, new (sh) ir_constant(0.0f),
                                              new (sh) ir_constant(1.0f), neg);
  add(new (sh) ir_assignment(deref(color), vec, nullptr, WRITEMASK_XYZW));
  // The swizzle takes y, the constants 0 and 1, and x with a minus on that channel alone. One
  // instruction covers the four components and no constant register is read.
  EXPECT_EQ(run(), "SWZ T[1], U[0].y01-x\nMOV OUT[2], T[1]\nEND\n");
}

struct scs_case {
  const char *name;
  int operation;
  // The input components whose sine or cosine goes to x and y of the result. With {0, 0} both are
  // equal, so one SCS serves them. With {1, 0} and cosine, x is written directly as that is SCS's
  // own channel for it, and y needs a second SCS into T[2].x and a MOV.
  unsigned swizzle[2];
  const char *expected;
};

/* SCS writes cos into x and sin into y; other channels go through a
 * temporary. */
const scs_case scs_cases[] = {
    {"sin_one_component",
     ir_unop_sin_reduced,
     {0, 0},
     "SCS T[2].y, IN[1].xxxx\nMOV T[1].xy, T[2].yyyy\nMOV OUT[2].xy, T[1].xyxx\nEND\n"},
    /* A group that is SCS's own channel is written directly. */
    {"sin_two_components",
     ir_unop_sin_reduced,
     {0, 1},
     "SCS T[2].y, IN[1].xxxx\nMOV T[1].x, T[2].yyyy\nSCS T[1].y, IN[1].yyyy\nMOV OUT[2].xy, T[1].xyxx\nEND\n"},
    {"cos_two_components",
     ir_unop_cos_reduced,
     {1, 0},
     "SCS T[1].x, IN[1].yyyy\nSCS T[2].x, IN[1].xxxx\nMOV T[1].y, T[2].xxxx\nMOV OUT[2].xy, T[1].xyxx\nEND\n"},
};

class ScsTest : public HandIrTest, public ::testing::WithParamInterface<scs_case> {};

TEST_P(ScsTest, Listing) {
  const scs_case &c = GetParam();
  // Two components are used, as the last argument says; the zeros before it just fill the
  // remaining selectors.
  ir_rvalue *src = new (sh) ir_swizzle(deref(input), c.swizzle[0], c.swizzle[1], 0, 0, 2);
  ir_expression *e = new (sh) ir_expression(c.operation, glsl_type::vec2_type, src);
  add(new (sh) ir_assignment(deref(color), e, nullptr, WRITEMASK_X | WRITEMASK_Y));
  EXPECT_EQ(run(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ScsTest, ::testing::ValuesIn(scs_cases),
                         [](const auto &info) { return std::string(info.param.name); });

/* The dump, the IR trees included, stays off the application's stdout. */
TEST_F(IrToVornTest, DumpOptionListsInstructionsInDebugSyntaxOnStderr) {
  ctx->Shader.Flags |= 0x01; /* VORN_GLSL "dump" */
  // Text still buffered from earlier output would otherwise be flushed into the capture and taken
  // for part of the dump.
  fflush(stdout);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  translate(pass_vs, "void main() { gl_FragColor = gl_Color; }");
  // Pushes out what the dump may have left in the buffer, so that a stray write to stdout is
  // caught by the comparison with the empty string.
  fflush(stdout);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_NE(err.find("GLSL IR for linked vertex program"), std::string::npos) << err;
  EXPECT_NE(err.find("(function main"), std::string::npos) << err;
  EXPECT_NE(err.find("Vorn IR for linked vertex program"), std::string::npos) << err;
  // The dump spells out the register file names, unlike listing(), which has its own short ones.
  EXPECT_NE(err.find("MOV OUTPUT[0], INPUT[0];\n"), std::string::npos) << err;
  EXPECT_NE(err.find("END\n"), std::string::npos) << err;
}

} /* namespace */
