/* The ARB vertex and fragment program grammar: tokens to instruction nodes,
 * declared names and parameter-list entries. There is no error recovery:
 * every failed check reports its message and stops the parse. */

%code requires {
#include "program/program_parser.h"

/* A reduced symbol spans its first to its last symbol; an empty one sits
 * at the end of the symbol before it. */
#define YYLLOC_DEFAULT(Current, Rhs, N)                                                  \
   do {                                                                                  \
      if (N) {                                                                           \
         (Current).first_line = YYRHSLOC(Rhs, 1).first_line;                             \
         (Current).first_column = YYRHSLOC(Rhs, 1).first_column;                         \
         (Current).position = YYRHSLOC(Rhs, 1).position;                                 \
         (Current).last_line = YYRHSLOC(Rhs, N).last_line;                               \
         (Current).last_column = YYRHSLOC(Rhs, N).last_column;                           \
      } else {                                                                           \
         (Current).first_line = (Current).last_line = YYRHSLOC(Rhs, 0).last_line;        \
         (Current).first_column = (Current).last_column = YYRHSLOC(Rhs, 0).last_column;  \
         (Current).position = YYRHSLOC(Rhs, 0).position + YYRHSLOC(Rhs, 0).last_column;  \
      }                                                                                  \
   } while (0)
}

%code {
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "main/mtypes.h"
#include "program/arb_parse_support.h"
#include "program/prog_parameter.h"
#include "program/prog_parameter_layout.h"
#include "program/program.h"
#include "program/symbol_table.h"

namespace {

int arb_grammar_lex(arb_token_value *value, arb_location *loc, arb_parse_state *state)
{
   return arb_program_scan_token(value, loc, state->lexer);
}

void arb_grammar_error(arb_location *loc, arb_parse_state *state, const char *msg)
{
   arb_report_parse_error(loc, state, msg);
}

#define CTX (state->context)
#define PROG (state->program)
#define IS_VERTEX (state->program_kind == ARB_PROGRAM_VERTEX)
#define HAS_OPTION(bit) ((state->options & (bit)) != 0)
/* Reports and stops the parse. */
#define FAIL(loc, msg)                            \
   do {                                           \
      arb_report_parse_error(&(loc), state, msg); \
      YYABORT;                                    \
   } while (0)
/* A binding that could not add its entries stops the parse. */
#define BIND(loc, call)                                \
   do {                                                \
      if ((call) < 0) {                                \
         arb_report_out_of_memory(&(loc), state);      \
         YYABORT;                                      \
      }                                                \
   } while (0)
#define FAIL_IF(cond, loc, msg) \
   do {                         \
      if (cond)                 \
         FAIL(loc, msg);        \
   } while (0)

/* A number at or above limit, compared unsigned. */
bool at_or_above(int32_t n, uint32_t limit)
{
   return static_cast<uint32_t>(n) >= limit;
}

arb_state_tokens state_tokens(int32_t t0, int32_t t1 = 0, int32_t t2 = 0, int32_t t3 = 0, int32_t t4 = 0)
{
   return arb_state_tokens{{t0, t1, t2, t3, t4}};
}

arb_const_vector replicated(uint32_t count, float v)
{
   return arb_const_vector{count, {v, v, v, v}};
}

/* Missing components come from (0, 0, 1). */
arb_const_vector braced(float a, float b = 0.0f, float c = 0.0f, float d = 1.0f)
{
   return arb_const_vector{4, {a, b, c, d}};
}

arb_src_operand negated(arb_src_operand src, int32_t negate)
{
   if (negate)
      src.Base.NegateMask = ~src.Base.NegateMask & 0xF;
   return src;
}

/* Reports a message formatted with one word (falling back to the plain
 * text when it cannot be formatted). */
void report_with_word(const arb_location *loc, arb_parse_state *state, const char *format, const char *word,
                      const char *plain)
{
   char *text = arb_format_message(format, word);
   arb_report_parse_error(loc, state, text ? text : plain);
   free(text);
}

/* A condition-code test without swizzle, or a report of a bad name. */
bool condition_test(arb_parse_state *state, const char *name, const arb_location *loc, prog_dest_register *test)
{
   const uint32_t code = arb_condition_code_from_name(name);
   if (code == 0) {
      report_with_word(loc, state, "invalid condition code \"%s\"", name, "invalid condition code");
      return false;
   }
   *test = arb_make_dest_operand(PROGRAM_UNDEFINED, 0);
   test->CondMask = code;
   return true;
}

} // namespace
}

%define api.pure full
%define api.prefix {arb_grammar_}
%define api.value.type {union arb_token_value}
%define api.location.type {arb_location}
%define parse.error custom
%locations

%parse-param {arb_parse_state *state}
%lex-param {arb_parse_state *state}

%initial-action {
   @$.first_line = 1;
   @$.first_column = 1;
   @$.last_line = 1;
   @$.last_column = 1;
   @$.position = 0;
}

/* Numbered from 258 in this order; the scanner shares the numbers. */
%token ARBvp_10 ARBfp_10
%token <integer> ADDRESS
%token ALIAS ATTRIB OPTION OUTPUT PARAM
%token <integer> TEMP
%token END
%token <temp> BIN_OP BINSC_OP SAMPLE_OP SCALAR_OP TRI_OP VECTOR_OP ARL KIL SWZ TXD_OP
%token <integer> INTEGER
%token <real> REAL
%token AMBIENT ATTENUATION BACK CLIP COLOR DEPTH DIFFUSE DIRECTION EMISSION ENV EYE FOG FOGCOORD FRAGMENT FRONT
%token HALF INVERSE INVTRANS LIGHT LIGHTMODEL LIGHTPROD LOCAL MATERIAL MAT_PROGRAM MATRIX MATRIXINDEX MODELVIEW
%token MVP NORMAL OBJECT PALETTE PARAMS PLANE POINT_TOK POINTSIZE POSITION PRIMARY PROGRAM PROJECTION RANGE
%token RESULT ROW SCENECOLOR SECONDARY SHININESS SIZE_TOK SPECULAR SPOT STATE TEXCOORD TEXENV TEXGEN TEXGEN_Q
%token TEXGEN_R TEXGEN_S TEXGEN_T TEXTURE TRANSPOSE TEXTURE_UNIT TEX_1D TEX_2D TEX_3D TEX_CUBE TEX_RECT
%token TEX_SHADOW1D TEX_SHADOW2D TEX_SHADOWRECT TEX_ARRAY1D TEX_ARRAY2D TEX_ARRAYSHADOW1D TEX_ARRAYSHADOW2D
%token VERTEX VTXATTRIB WEIGHT
%token <string> IDENTIFIER USED_IDENTIFIER
%token <swiz_mask> MASK4 MASK3 MASK2 MASK1 SWIZZLE
%token DOT_DOT DOT

%type <inst> instruction ALU_instruction TexInstruction ARL_instruction VECTORop_instruction
%type <inst> SCALARop_instruction BINSCop_instruction BINop_instruction TRIop_instruction SWZ_instruction
%type <inst> SAMPLE_instruction KIL_instruction TXD_instruction
%type <integer> texImageUnit optTexImageUnitNum texImageUnitNum texCoordUnitNum optTexCoordUnitNum
%type <integer> optionalSign vtxAttribItem vtxAttribNum vtxOptWeightNum vtxWeightNum fragAttribItem attribBinding
%type <integer> optColorType resultBinding resultColBinding optResultFaceType optResultColorType
%type <integer> optArraySize stateLightNumber stateClipPlaneNum stateMatrixRowNum stateModMatNum
%type <integer> statePaletteMatNum stateProgramMatNum progEnvParamNum progLocalParamNum legacyTexUnitNum
%type <integer> optFaceType optLegacyTexUnitNum ambDiffSpecProperty stateMatProperty stateLightProperty
%type <integer> stateSpotProperty stateLProdProperty stateTexEnvProperty stateTexGenType stateTexGenCoord
%type <integer> stateFogProperty statePointProperty stateOptMatModifier stateMatModifier stateOptModMatNum
%type <tex_target> texTarget
%type <string> string
%type <swiz_mask> swizzleSuffix scalarSuffix optionalMask addrComponent addrWriteMask extendedSwizzle
%type <dst_reg> dstReg maskedDstReg maskedAddrReg optionalCcMask ccTest ccTest2 ccMaskRule ccMaskRule2
%type <src_reg> srcReg scalarUse scalarSrcReg swizzleSrcReg progParamArrayMem progParamArrayAbs progParamArrayRel
%type <ext_swizzle> extSwizComp extSwizSel
%type <sym> progParamArray addrReg
%type <integer> addrRegRelOffset addrRegPosOffset addrRegNegOffset
%type <state> stateSingleItem stateMultipleItem stateMaterialItem stateLightItem stateLightModelItem
%type <state> stateLModProperty stateLightProdItem stateTexGenItem stateTexEnvItem stateFogItem stateClipPlaneItem
%type <state> statePointItem stateMatrixRow stateMatrixRows optMatrixRows stateMatrixItem stateMatrixName
%type <state> stateDepthItem programSingleItem programMultipleItem progEnvParams progEnvParamNums progEnvParam
%type <state> progLocalParams progLocalParamNums progLocalParam
%type <vector> paramConstDecl paramConstUse paramConstScalarDecl paramConstScalarUse paramConstVector
%type <real> signedFloatConstant
%type <binding> paramSingleInit paramMultipleInit paramMultInitList paramSingleItemDecl paramSingleItemUse
%type <binding> paramMultipleItem

%destructor { free($$); } <string>
%destructor { free($$); } <inst>

%%

program: language optionSequence statementSequence END
   ;

language: ARBvp_10 {
      if (PROG->Target != GL_VERTEX_PROGRAM_ARB)
         arb_report_parse_error(&@1, state, "invalid fragment program header");
      state->program_kind = ARB_PROGRAM_VERTEX;
   }
   | ARBfp_10 {
      if (PROG->Target != GL_FRAGMENT_PROGRAM_ARB)
         arb_report_parse_error(&@1, state, "invalid vertex program header");
      state->program_kind = ARB_PROGRAM_FRAGMENT;
      if (CTX->Extensions.ARB_texture_rectangle)
         state->options |= ARB_OPT_TEXTURE_RECT;
   }
   ;

optionSequence: optionSequence option
   | %empty
   ;

option: OPTION string ';' {
      const bool ok = IS_VERTEX ? arb_accept_vertex_option(state, $2) : arb_accept_fragment_option(state, $2);
      free($2);
      FAIL_IF(!ok, @2, IS_VERTEX ? "invalid ARB vertex program option" : "invalid ARB fragment program option");
   }
   ;

statementSequence: statementSequence statement
   | %empty
   ;

statement: instruction ';' { arb_append_instruction(state, $1); }
   | namingStatement ';'
   ;

instruction: ALU_instruction {
      $$ = $1;
      PROG->NumAluInstructions++;
   }
   | TexInstruction {
      $$ = $1;
      PROG->NumTexInstructions++;
   }
   ;

ALU_instruction: ARL_instruction | VECTORop_instruction | SCALARop_instruction | BINSCop_instruction
   | BINop_instruction | TRIop_instruction | SWZ_instruction
   ;

TexInstruction: SAMPLE_instruction | KIL_instruction | TXD_instruction
   ;

ARL_instruction: ARL maskedAddrReg ',' scalarSrcReg {
      $$ = arb_new_single_source_instruction(OPCODE_ARL, &$2, &$4);
   }
   ;

VECTORop_instruction: VECTOR_OP maskedDstReg ',' swizzleSrcReg {
      $$ = arb_new_instruction_node(&$1, &$2, &$4, nullptr, nullptr);
   }
   ;

SCALARop_instruction: SCALAR_OP maskedDstReg ',' scalarSrcReg {
      $$ = arb_new_instruction_node(&$1, &$2, &$4, nullptr, nullptr);
   }
   ;

BINSCop_instruction: BINSC_OP maskedDstReg ',' scalarSrcReg ',' scalarSrcReg {
      $$ = arb_new_instruction_node(&$1, &$2, &$4, &$6, nullptr);
   }
   ;

BINop_instruction: BIN_OP maskedDstReg ',' swizzleSrcReg ',' swizzleSrcReg {
      $$ = arb_new_instruction_node(&$1, &$2, &$4, &$6, nullptr);
   }
   ;

TRIop_instruction: TRI_OP maskedDstReg ',' swizzleSrcReg ',' swizzleSrcReg ',' swizzleSrcReg {
      $$ = arb_new_instruction_node(&$1, &$2, &$4, &$6, &$8);
   }
   ;

SAMPLE_instruction: SAMPLE_OP maskedDstReg ',' swizzleSrcReg ',' texImageUnit ',' texTarget {
      $$ = arb_new_instruction_node(&$1, &$2, &$4, nullptr, nullptr);
      if ($$ && !arb_use_texture_unit(state, $$, $6, $8)) {
         free($$);
         FAIL(@8, "multiple targets used on one texture image unit");
      }
   }
   ;

KIL_instruction: KIL swizzleSrcReg {
      $$ = arb_new_single_source_instruction(OPCODE_KIL, nullptr, &$2);
      state->has_kill = true;
   }
   | KIL ccTest {
      $$ = arb_new_single_source_instruction(OPCODE_KIL_NV, nullptr, nullptr);
      if ($$) {
         $$->Base.DstReg.CondMask = $2.CondMask;
         $$->Base.DstReg.CondSwizzle = $2.CondSwizzle;
         $$->Base.DstReg.CondSel = $2.CondSel;
      }
      state->has_kill = true;
   }
   ;

TXD_instruction: TXD_OP maskedDstReg ',' swizzleSrcReg ',' swizzleSrcReg ',' swizzleSrcReg ',' texImageUnit ','
                 texTarget {
      $$ = arb_new_instruction_node(&$1, &$2, &$4, &$6, &$8);
      if ($$ && !arb_use_texture_unit(state, $$, $10, $12)) {
         free($$);
         FAIL(@12, "multiple targets used on one texture image unit");
      }
   }
   ;

texImageUnit: TEXTURE_UNIT optTexImageUnitNum { $$ = $2; }
   ;

texTarget: TEX_1D { $$ = {TEXTURE_1D_INDEX, 0}; }
   | TEX_2D { $$ = {TEXTURE_2D_INDEX, 0}; }
   | TEX_3D { $$ = {TEXTURE_3D_INDEX, 0}; }
   | TEX_CUBE { $$ = {TEXTURE_CUBE_INDEX, 0}; }
   | TEX_RECT { $$ = {TEXTURE_RECT_INDEX, 0}; }
   | TEX_SHADOW1D { $$ = {TEXTURE_1D_INDEX, 1}; }
   | TEX_SHADOW2D { $$ = {TEXTURE_2D_INDEX, 1}; }
   | TEX_SHADOWRECT { $$ = {TEXTURE_RECT_INDEX, 1}; }
   | TEX_ARRAY1D { $$ = {TEXTURE_1D_ARRAY_INDEX, 0}; }
   | TEX_ARRAY2D { $$ = {TEXTURE_2D_ARRAY_INDEX, 0}; }
   | TEX_ARRAYSHADOW1D { $$ = {TEXTURE_1D_ARRAY_INDEX, 1}; }
   | TEX_ARRAYSHADOW2D { $$ = {TEXTURE_2D_ARRAY_INDEX, 1}; }
   ;

SWZ_instruction: SWZ maskedDstReg ',' srcReg ',' extendedSwizzle {
      /* Composed rather than replaced, so that an operand that reads its
       * value through a swizzle of its own (a packed constant) keeps it. */
      $4.Base.Swizzle = _vorn_compose_swizzles($4.Base.Swizzle, $6.swizzle);
      $4.Base.NegateMask = $6.mask;
      $$ = arb_new_instruction_node(&$1, &$2, &$4, nullptr, nullptr);
   }
   ;

scalarSrcReg: optionalSign scalarUse { $$ = negated($2, $1); }
   | optionalSign '|' scalarUse '|' {
      FAIL_IF(!HAS_OPTION(ARB_OPT_NV_FRAGMENT), @2, "unexpected character '|'");
      $3.Base.Abs = 1;
      $$ = negated($3, $1);
   }
   ;

scalarUse: srcReg scalarSuffix {
      $$ = $1;
      $$.Base.Swizzle = _vorn_compose_swizzles($1.Base.Swizzle, $2.swizzle);
   }
   | paramConstScalarUse {
      FAIL_IF(!HAS_OPTION(ARB_OPT_NV_FRAGMENT), @1, "expected scalar suffix");
      arb_symbol binding = arb_new_binding();
      BIND(@1, arb_bind_symbol_to_constant(PROG, &binding, &$1, true));
      $$ = arb_make_undefined_source();
      $$.Base.File = PROGRAM_CONST;
      $$.Base.Index = $$.full_index = binding.binding_first;
      $$.Base.Swizzle = binding.binding_swizzle;
   }
   ;

swizzleSrcReg: optionalSign srcReg swizzleSuffix {
      $$ = $2;
      $$.Base.Swizzle = _vorn_compose_swizzles($2.Base.Swizzle, $3.swizzle);
      $$ = negated($$, $1);
   }
   | optionalSign '|' srcReg swizzleSuffix '|' {
      FAIL_IF(!HAS_OPTION(ARB_OPT_NV_FRAGMENT), @2, "unexpected character '|'");
      $$ = $3;
      $$.Base.Swizzle = _vorn_compose_swizzles($3.Base.Swizzle, $4.swizzle);
      $$.Base.Abs = 1;
      $$ = negated($$, $1);
   }
   ;

maskedDstReg: dstReg optionalMask optionalCcMask {
      $$ = $1;
      $$.WriteMask = $2.mask;
      $$.CondMask = $3.CondMask;
      $$.CondSwizzle = $3.CondSwizzle;
      $$.CondSel = $3.CondSel;
      if ($$.File == PROGRAM_OUTPUT) {
         FAIL_IF(HAS_OPTION(ARB_OPT_POSITION_INVARIANT) && $$.Index == 0, @1,
                 "position-invariant programs cannot write position");
         PROG->OutputsWritten |= uint64_t{1} << $$.Index;
      }
   }
   ;

maskedAddrReg: addrReg addrWriteMask {
      $$ = arb_make_dest_operand(PROGRAM_ADDR, 0);
      $$.WriteMask = $2.mask;
   }
   ;

extendedSwizzle: extSwizComp ',' extSwizComp ',' extSwizComp ',' extSwizComp {
      const uint32_t common = $1.flags & $3.flags & $5.flags & $7.flags;
      FAIL_IF((common & (ARB_SWZ_RGBA | ARB_SWZ_XYZW)) == 0, @1, "cannot combine RGBA and XYZW swizzle components");
      $$.swizzle = MAKE_SWIZZLE4($1.selector, $3.selector, $5.selector, $7.selector);
      $$.mask = (($1.flags & ARB_SWZ_NEGATE) ? 1u : 0u) | (($3.flags & ARB_SWZ_NEGATE) ? 2u : 0u) |
                (($5.flags & ARB_SWZ_NEGATE) ? 4u : 0u) | (($7.flags & ARB_SWZ_NEGATE) ? 8u : 0u);
   }
   ;

extSwizComp: optionalSign extSwizSel {
      $$ = $2;
      if ($1)
         $$.flags |= ARB_SWZ_NEGATE;
   }
   ;

extSwizSel: INTEGER {
      FAIL_IF($1 != 0 && $1 != 1, @1, "invalid extended swizzle selector");
      $$.selector = $1 ? SWIZZLE_ONE : SWIZZLE_ZERO;
      $$.flags = ARB_SWZ_RGBA | ARB_SWZ_XYZW;
   }
   | string {
      const bool ok = arb_extended_swizzle_letter($1, &$$);
      free($1);
      FAIL_IF(!ok, @1, "invalid extended swizzle selector");
   }
   ;

srcReg: USED_IDENTIFIER {
      arb_symbol *sym = arb_find_symbol(state, $1);
      free($1);
      FAIL_IF(!sym || (sym->kind != ARB_SYM_ATTRIB && sym->kind != ARB_SYM_PARAM && sym->kind != ARB_SYM_TEMP), @1,
              "invalid operand variable");
      FAIL_IF(sym->kind == ARB_SYM_PARAM && (sym->flags & ARB_SYMBOL_IS_ARRAY), @1, "non-array access to array PARAM");
      $$ = arb_make_undefined_source();
      if (sym->kind == ARB_SYM_PARAM) {
         $$.Base.File = sym->binding_file;
         $$.Base.Index = $$.full_index = sym->binding_first;
         $$.Base.Swizzle = sym->binding_swizzle;
      } else if (sym->kind == ARB_SYM_TEMP) {
         $$.Base.File = PROGRAM_TEMPORARY;
         $$.Base.Index = static_cast<int32_t>(sym->temp_index);
      } else {
         $$.Base.File = PROGRAM_INPUT;
         $$.Base.Index = static_cast<int32_t>(sym->attrib_slot);
         PROG->InputsRead |= 1u << sym->attrib_slot;
         FAIL_IF(!arb_attribute_aliases_ok(state), @1, "illegal use of generic attribute and name attribute");
      }
   }
   | attribBinding {
      $$ = arb_make_undefined_source();
      $$.Base.File = PROGRAM_INPUT;
      $$.Base.Index = $1;
      PROG->InputsRead |= 1u << $1;
      FAIL_IF(!arb_attribute_aliases_ok(state), @1, "illegal use of generic attribute and name attribute");
   }
   | progParamArray '[' progParamArrayMem ']' {
      $$ = $3;
      $$.Base.File = $1->binding_file;
      $$.Base.Swizzle = $1->binding_swizzle;
      if ($3.Base.RelAddr) {
         $$.array_symbol = $1;
         PROG->IndirectRegisterFiles |= 1u << $1->binding_file;
         $1->flags |= ARB_SYMBOL_INDIRECT;
      } else {
         FAIL_IF(at_or_above($3.full_index, $1->binding_count), @3, "out of bounds array access");
         $$.full_index = $1->binding_first + $3.full_index;
         $$.Base.Index = $$.full_index;
      }
   }
   | paramSingleItemUse {
      $$ = arb_make_undefined_source();
      $$.Base.File = PROGRAM_CONST;
      $$.Base.Index = $$.full_index = $1.binding_first;
      $$.Base.Swizzle = $1.binding_swizzle;
   }
   ;

dstReg: resultBinding { $$ = arb_make_dest_operand(PROGRAM_OUTPUT, static_cast<uint32_t>($1)); }
   | USED_IDENTIFIER {
      arb_symbol *sym = arb_find_symbol(state, $1);
      free($1);
      FAIL_IF(!sym || (sym->kind != ARB_SYM_TEMP && sym->kind != ARB_SYM_OUTPUT), @1, "invalid operand variable");
      $$ = sym->kind == ARB_SYM_OUTPUT ? arb_make_dest_operand(PROGRAM_OUTPUT, sym->result_slot)
                                       : arb_make_dest_operand(PROGRAM_TEMPORARY, sym->temp_index);
   }
   ;

progParamArray: USED_IDENTIFIER {
      arb_symbol *sym = arb_find_symbol(state, $1);
      free($1);
      FAIL_IF(!sym, @1, "invalid operand variable");
      FAIL_IF(sym->kind != ARB_SYM_PARAM || !(sym->flags & ARB_SYMBOL_IS_ARRAY), @1,
              "array access to non-PARAM variable");
      $$ = sym;
   }
   ;

progParamArrayMem: progParamArrayAbs | progParamArrayRel
   ;

progParamArrayAbs: INTEGER {
      $$ = arb_make_undefined_source();
      $$.full_index = $1;
   }
   ;

progParamArrayRel: addrReg addrComponent addrRegRelOffset {
      $$ = arb_make_undefined_source();
      $$.Base.RelAddr = 1;
      $$.full_index = $3;
   }
   ;

addrRegRelOffset: %empty { $$ = 0; }
   | '+' addrRegPosOffset { $$ = $2; }
   | '-' addrRegNegOffset { $$ = -$2; }
   ;

addrRegPosOffset: INTEGER {
      if (at_or_above($1, 4096)) {
         arb_report_offset_too_large(&@1, state, $1);
         YYABORT;
      }
      $$ = $1;
   }
   ;

addrRegNegOffset: INTEGER {
      if (at_or_above($1, 4097)) {
         arb_report_offset_too_large(&@1, state, $1);
         YYABORT;
      }
      $$ = $1;
   }
   ;

addrReg: USED_IDENTIFIER {
      arb_symbol *sym = arb_find_symbol(state, $1);
      free($1);
      FAIL_IF(!sym, @1, "invalid array member");
      FAIL_IF(sym->kind != ARB_SYM_ADDRESS, @1, "invalid variable for indexed array access");
      $$ = sym;
   }
   ;

addrComponent: MASK1 {
      FAIL_IF($1.mask != WRITEMASK_X, @1, "invalid address component selector");
      $$ = $1;
   }
   ;

addrWriteMask: MASK1 {
      FAIL_IF($1.mask != WRITEMASK_X, @1, "address register write mask must be \".x\"");
      $$ = $1;
   }
   ;

scalarSuffix: MASK1
   ;

swizzleSuffix: MASK1 | MASK4 | SWIZZLE
   | %empty {
      $$.swizzle = SWIZZLE_NOOP;
      $$.mask = WRITEMASK_XYZW;
   }
   ;

optionalMask: MASK4 | MASK3 | MASK2 | MASK1
   | %empty {
      $$.swizzle = SWIZZLE_NOOP;
      $$.mask = WRITEMASK_XYZW;
   }
   ;

optionalCcMask: '(' ccTest ')' { $$ = $2; }
   | '(' ccTest2 ')' { $$ = $2; }
   | %empty { $$ = arb_make_dest_operand(PROGRAM_UNDEFINED, 0); }
   ;

ccTest: ccMaskRule swizzleSuffix {
      $$ = $1;
      $$.CondSwizzle = $2.swizzle;
   }
   ;

ccTest2: ccMaskRule2 swizzleSuffix {
      $$ = $1;
      $$.CondSwizzle = $2.swizzle;
   }
   ;

ccMaskRule: IDENTIFIER {
      const bool ok = condition_test(state, $1, &@1, &$$);
      free($1);
      if (!ok)
         YYABORT;
   }
   ;

ccMaskRule2: USED_IDENTIFIER {
      const bool ok = condition_test(state, $1, &@1, &$$);
      free($1);
      if (!ok)
         YYABORT;
   }
   ;

namingStatement: ATTRIB_statement | PARAM_statement | TEMP_statement | ADDRESS_statement | OUTPUT_statement
   | ALIAS_statement
   ;

ATTRIB_statement: ATTRIB IDENTIFIER '=' attribBinding {
      arb_symbol *sym = arb_declare_identifier(state, $2, ARB_SYM_ATTRIB, &@2);
      if (!sym) {
         free($2);
         YYABORT;
      }
      sym->attrib_slot = static_cast<uint32_t>($4);
      state->named_attribs |= 1u << $4;
      FAIL_IF(!arb_attribute_aliases_ok(state), @4, "illegal use of generic attribute and name attribute");
   }
   ;

attribBinding: VERTEX vtxAttribItem { $$ = $2; }
   | FRAGMENT fragAttribItem { $$ = $2; }
   ;

vtxAttribItem: POSITION { $$ = 0; }
   | WEIGHT vtxOptWeightNum { $$ = 1; }
   | NORMAL { $$ = 2; }
   | COLOR optColorType {
      FAIL_IF(!CTX->Extensions.EXT_secondary_color, @1, "GL_EXT_secondary_color not supported");
      $$ = 3 + $2;
   }
   | FOGCOORD {
      FAIL_IF(!CTX->Extensions.EXT_fog_coord, @1, "GL_EXT_fog_coord not supported");
      $$ = 5;
   }
   | TEXCOORD optTexCoordUnitNum { $$ = 8 + $2; }
   | MATRIXINDEX '[' vtxWeightNum ']' { FAIL(@1, "GL_ARB_matrix_palette not supported"); }
   | VTXATTRIB '[' vtxAttribNum ']' { $$ = 16 + $3; }
   ;

vtxAttribNum: INTEGER {
      FAIL_IF(at_or_above($1, arb_attribute_limit(state)), @1, "invalid vertex attribute reference");
      $$ = $1;
   }
   ;

vtxOptWeightNum: %empty { $$ = 0; }
   | '[' vtxWeightNum ']' { $$ = $2; }
   ;

vtxWeightNum: INTEGER
   ;

fragAttribItem: POSITION { $$ = 0; }
   | COLOR optColorType { $$ = 1 + $2; }
   | FOGCOORD { $$ = 3; }
   | TEXCOORD optTexCoordUnitNum { $$ = 4 + $2; }
   ;

optionalSign: '+' { $$ = 0; }
   | '-' { $$ = 1; }
   | %empty { $$ = 0; }
   ;

/* The empty step hands the kind to every name of the list ($0 there). */
TEMP_statement: optVarSize TEMP { $<integer>$ = $2; } varNameList { (void)$<integer>3; }
   ;

optVarSize: string {
      const bool nv = HAS_OPTION(ARB_OPT_NV_FRAGMENT);
      const bool ok = nv && (strcmp($1, "SHORT") == 0 || strcmp($1, "LONG") == 0);
      if (!nv)
         arb_report_parse_error(&@1, state, "unexpected IDENTIFIER");
      else if (!ok)
         report_with_word(&@1, state, "invalid storage size specifier \"%s\"", $1, "invalid storage size specifier");
      free($1);
      if (!ok)
         YYABORT;
   }
   | %empty
   ;

ADDRESS_statement: ADDRESS { $<integer>$ = $1; } varNameList { (void)$<integer>2; }
   ;

varNameList: varNameList ',' IDENTIFIER {
      if (!arb_declare_identifier(state, $3, static_cast<uint32_t>($<integer>0), &@3)) {
         free($3);
         YYABORT;
      }
   }
   | IDENTIFIER {
      if (!arb_declare_identifier(state, $1, static_cast<uint32_t>($<integer>0), &@1)) {
         free($1);
         YYABORT;
      }
   }
   ;

OUTPUT_statement: optVarSize OUTPUT IDENTIFIER '=' resultBinding {
      arb_symbol *sym = arb_declare_identifier(state, $3, ARB_SYM_OUTPUT, &@3);
      if (!sym) {
         free($3);
         YYABORT;
      }
      sym->result_slot = static_cast<uint32_t>($5);
   }
   ;

resultBinding: RESULT POSITION {
      FAIL_IF(!IS_VERTEX, @1, "invalid program result name");
      $$ = 0;
   }
   | RESULT FOGCOORD {
      FAIL_IF(!IS_VERTEX, @1, "invalid program result name");
      $$ = 3;
   }
   | RESULT resultColBinding {
      FAIL_IF($2 < 0, @1, "invalid program result name");
      $$ = $2;
   }
   | RESULT POINTSIZE {
      FAIL_IF(!IS_VERTEX, @1, "invalid program result name");
      $$ = 12;
   }
   | RESULT TEXCOORD optTexCoordUnitNum {
      FAIL_IF(!IS_VERTEX, @1, "invalid program result name");
      $$ = 4 + $3;
   }
   | RESULT DEPTH {
      FAIL_IF(IS_VERTEX, @1, "invalid program result name");
      $$ = 0;
   }
   ;

resultColBinding: COLOR optResultFaceType optResultColorType { $$ = arb_result_color_slot(state, $2, $3); }
   ;

optResultFaceType: %empty { $$ = ARB_FACE_NONE; }
   | '[' INTEGER ']' {
      FAIL_IF(IS_VERTEX, @1, "invalid program result name");
      FAIL_IF(!HAS_OPTION(ARB_OPT_DRAW_BUFFERS), @1,
              "result.color[] used without `OPTION ARB_draw_buffers' or `OPTION ATI_draw_buffers'");
      FAIL_IF(at_or_above($2, state->max_draw_buffers), @1, "result.color[] exceeds MAX_DRAW_BUFFERS_ARB");
      $$ = ARB_FACE_INDEXED + $2;
   }
   | FRONT { $$ = ARB_FACE_FRONT; }
   | BACK { $$ = ARB_FACE_BACK; }
   ;

optResultColorType: %empty { $$ = 0; }
   | PRIMARY { $$ = 1; }
   | SECONDARY { $$ = 2; }
   ;

optColorType: %empty { $$ = 0; }
   | PRIMARY { $$ = 0; }
   | SECONDARY { $$ = 1; }
   ;

optTexCoordUnitNum: %empty { $$ = 0; }
   | '[' texCoordUnitNum ']' { $$ = $2; }
   ;

optTexImageUnitNum: %empty { $$ = 0; }
   | '[' texImageUnitNum ']' { $$ = $2; }
   ;

texCoordUnitNum: INTEGER {
      FAIL_IF(at_or_above($1, state->max_texture_coord_units), @1, "invalid texture coordinate unit selector");
      $$ = $1;
   }
   ;

texImageUnitNum: INTEGER {
      FAIL_IF(at_or_above($1, state->max_texture_image_units), @1, "invalid texture image unit selector");
      $$ = $1;
   }
   ;

ALIAS_statement: ALIAS IDENTIFIER '=' USED_IDENTIFIER {
      const bool ok = arb_declare_alias(state, $2, &@2, $4, &@4);
      free($2);
      free($4);
      if (!ok)
         YYABORT;
   }
   ;

string: IDENTIFIER | USED_IDENTIFIER
   ;

/* PARAM statements and the bindings of state, program parameters and
 * constants. */

PARAM_statement: PARAM_singleStmt | PARAM_multipleStmt
   ;

PARAM_singleStmt: PARAM IDENTIFIER paramSingleInit {
      arb_symbol *sym = arb_declare_identifier(state, $2, ARB_SYM_PARAM, &@2);
      if (!sym) {
         free($2);
         YYABORT;
      }
      sym->binding_file = $3.binding_file;
      sym->binding_first = $3.binding_first;
      sym->binding_count = $3.binding_count;
      sym->binding_swizzle = $3.binding_swizzle;
   }
   ;

PARAM_multipleStmt: PARAM IDENTIFIER '[' optArraySize ']' paramMultipleInit {
      if ($4 != 0 && static_cast<uint32_t>($4) != $6.binding_count) {
         free($2);
         FAIL(@4, "parameter array size and number of bindings must match");
      }
      if ($6.binding_count == 0) {
         /* Only descending ranges: nothing an operand could read. */
         free($2);
         FAIL(@2, "invalid parameter array size");
      }
      arb_symbol *sym = arb_declare_identifier(state, $2, ARB_SYM_PARAM, &@2);
      if (!sym) {
         free($2);
         YYABORT;
      }
      sym->binding_file = $6.binding_file;
      sym->binding_first = $6.binding_first;
      sym->binding_count = $6.binding_count;
      sym->binding_swizzle = SWIZZLE_NOOP;
      sym->flags |= ARB_SYMBOL_IS_ARRAY;
   }
   ;

optArraySize: %empty { $$ = 0; }
   | INTEGER {
      FAIL_IF($1 < 1 || at_or_above($1, state->stage_limits->MaxParameters + 1), @1, "invalid parameter array size");
      $$ = $1;
   }
   ;

paramSingleInit: '=' paramSingleItemDecl { $$ = $2; }
   ;

paramMultipleInit: '=' '{' paramMultInitList '}' { $$ = $3; }
   ;

paramMultInitList: paramMultipleItem
   | paramMultInitList ',' paramMultipleItem {
      $$ = $1;
      /* A leading empty range bound nothing: the array starts at the first
       * item that did. */
      if ($$.binding_first < 0) {
         $$.binding_first = $3.binding_first;
         $$.binding_file = $3.binding_file;
      }
      $$.binding_count += $3.binding_count;
   }
   ;

paramSingleItemDecl: stateSingleItem {
      $$ = arb_new_binding();
      BIND(@1, arb_bind_symbol_to_state(PROG, &$$, $1.tokens));
   }
   | programSingleItem {
      $$ = arb_new_binding();
      BIND(@1, arb_bind_symbol_to_program_param(PROG, &$$, $1.tokens));
   }
   | paramConstDecl {
      $$ = arb_new_binding();
      BIND(@1, arb_bind_symbol_to_constant(PROG, &$$, &$1, true));
   }
   ;

paramSingleItemUse: stateSingleItem {
      $$ = arb_new_binding();
      BIND(@1, arb_bind_symbol_to_state(PROG, &$$, $1.tokens));
   }
   | programSingleItem {
      $$ = arb_new_binding();
      BIND(@1, arb_bind_symbol_to_program_param(PROG, &$$, $1.tokens));
   }
   | paramConstUse {
      $$ = arb_new_binding();
      BIND(@1, arb_bind_symbol_to_constant(PROG, &$$, &$1, true));
   }
   ;

paramMultipleItem: stateMultipleItem {
      $$ = arb_new_binding();
      BIND(@1, arb_bind_symbol_to_state(PROG, &$$, $1.tokens));
   }
   | programMultipleItem {
      $$ = arb_new_binding();
      BIND(@1, arb_bind_symbol_to_program_param(PROG, &$$, $1.tokens));
   }
   | paramConstDecl {
      $$ = arb_new_binding();
      BIND(@1, arb_bind_symbol_to_constant(PROG, &$$, &$1, false));
   }
   ;

stateMultipleItem: stateSingleItem
   | STATE stateMatrixRows { $$ = $2; }
   ;

stateSingleItem: STATE stateMaterialItem { $$ = $2; }
   | STATE stateLightItem { $$ = $2; }
   | STATE stateLightModelItem { $$ = $2; }
   | STATE stateLightProdItem { $$ = $2; }
   | STATE stateTexGenItem { $$ = $2; }
   | STATE stateTexEnvItem { $$ = $2; }
   | STATE stateFogItem { $$ = $2; }
   | STATE stateClipPlaneItem { $$ = $2; }
   | STATE statePointItem { $$ = $2; }
   | STATE stateMatrixRow { $$ = $2; }
   | STATE stateDepthItem { $$ = $2; }
   ;

stateMaterialItem: MATERIAL optFaceType stateMatProperty { $$ = state_tokens(STATE_MATERIAL, $2, $3); }
   ;

stateMatProperty: ambDiffSpecProperty
   | EMISSION { $$ = STATE_EMISSION; }
   | SHININESS { $$ = STATE_SHININESS; }
   ;

stateLightItem: LIGHT '[' stateLightNumber ']' stateLightProperty { $$ = state_tokens(STATE_LIGHT, $3, $5); }
   ;

stateLightProperty: ambDiffSpecProperty
   | POSITION { $$ = STATE_POSITION; }
   | ATTENUATION {
      FAIL_IF(!CTX->Extensions.ARB_point_parameters, @1, "GL_ARB_point_parameters not supported");
      $$ = STATE_ATTENUATION;
   }
   | SPOT stateSpotProperty { $$ = $2; }
   | HALF { $$ = STATE_HALF; }
   ;

stateSpotProperty: DIRECTION { $$ = STATE_SPOT_DIRECTION; }
   ;

stateLightModelItem: LIGHTMODEL stateLModProperty { $$ = $2; }
   ;

stateLModProperty: AMBIENT { $$ = state_tokens(STATE_LIGHTMODEL_AMBIENT); }
   | optFaceType SCENECOLOR { $$ = state_tokens(STATE_LIGHTMODEL_SCENECOLOR, $1); }
   ;

stateLightProdItem: LIGHTPROD '[' stateLightNumber ']' optFaceType stateLProdProperty {
      $$ = state_tokens(STATE_LIGHTPROD, $3, $5, $6);
   }
   ;

stateLProdProperty: ambDiffSpecProperty
   ;

stateTexEnvItem: TEXENV optLegacyTexUnitNum stateTexEnvProperty { $$ = state_tokens($3, $2); }
   ;

stateTexEnvProperty: COLOR { $$ = STATE_TEXENV; }
   ;

ambDiffSpecProperty: AMBIENT { $$ = STATE_AMBIENT; }
   | DIFFUSE { $$ = STATE_DIFFUSE; }
   | SPECULAR { $$ = STATE_SPECULAR; }
   ;

stateLightNumber: INTEGER {
      FAIL_IF(at_or_above($1, state->max_lights), @1, "invalid light selector");
      $$ = $1;
   }
   ;

stateTexGenItem: TEXGEN optTexCoordUnitNum stateTexGenType stateTexGenCoord {
      $$ = state_tokens(STATE_TEXGEN, $2, $3 + $4);
   }
   ;

stateTexGenType: EYE { $$ = STATE_EYE_S; }
   | OBJECT { $$ = STATE_OBJECT_S; }
   ;

stateTexGenCoord: TEXGEN_S { $$ = 0; }
   | TEXGEN_T { $$ = 1; }
   | TEXGEN_R { $$ = 2; }
   | TEXGEN_Q { $$ = 3; }
   ;

stateFogItem: FOG stateFogProperty { $$ = state_tokens($2); }
   ;

stateFogProperty: COLOR { $$ = STATE_FOG_COLOR; }
   | PARAMS { $$ = STATE_FOG_PARAMS; }
   ;

stateClipPlaneItem: CLIP '[' stateClipPlaneNum ']' PLANE { $$ = state_tokens(STATE_CLIP_PLANE, $3); }
   ;

stateClipPlaneNum: INTEGER {
      FAIL_IF(at_or_above($1, state->max_clip_planes), @1, "invalid clip plane selector");
      $$ = $1;
   }
   ;

statePointItem: POINT_TOK statePointProperty { $$ = state_tokens($2); }
   ;

statePointProperty: SIZE_TOK { $$ = STATE_POINT_SIZE; }
   | ATTENUATION { $$ = STATE_POINT_ATTENUATION; }
   ;

stateMatrixRow: stateMatrixItem ROW '[' stateMatrixRowNum ']' {
      $$ = $1;
      $$.tokens[2] = $$.tokens[3] = $4;
   }
   ;

stateMatrixRows: stateMatrixItem optMatrixRows {
      $$ = $1;
      $$.tokens[2] = $2.tokens[2];
      $$.tokens[3] = $2.tokens[3];
   }
   ;

optMatrixRows: %empty { $$ = state_tokens(0, 0, 0, 3); }
   | ROW '[' stateMatrixRowNum DOT_DOT stateMatrixRowNum ']' {
      FAIL_IF($5 < $3, @3, "invalid matrix row range");
      $$ = state_tokens(0, 0, $3, $5);
   }
   ;

stateMatrixItem: MATRIX stateMatrixName stateOptMatModifier {
      $$ = $2;
      $$.tokens[4] = $3;
   }
   ;

stateOptMatModifier: %empty { $$ = 0; }
   | stateMatModifier
   ;

stateMatModifier: INVERSE { $$ = STATE_INVERSE; }
   | TRANSPOSE { $$ = STATE_TRANSPOSE; }
   | INVTRANS { $$ = STATE_INVTRANS; }
   ;

stateMatrixRowNum: INTEGER {
      FAIL_IF(at_or_above($1, 4), @1, "invalid matrix row reference");
      $$ = $1;
   }
   ;

stateMatrixName: MODELVIEW stateOptModMatNum { $$ = state_tokens(STATE_MATRIX_MODELVIEW, $2); }
   | PROJECTION { $$ = state_tokens(STATE_MATRIX_PROJECTION); }
   | MVP { $$ = state_tokens(STATE_MATRIX_MVP); }
   | TEXTURE optTexCoordUnitNum { $$ = state_tokens(STATE_MATRIX_TEXTURE, $2); }
   | PALETTE '[' statePaletteMatNum ']' { FAIL(@1, "GL_ARB_matrix_palette not supported"); }
   | MAT_PROGRAM '[' stateProgramMatNum ']' { $$ = state_tokens(STATE_MATRIX_PROGRAM, $3); }
   ;

stateOptModMatNum: %empty { $$ = 0; }
   | '[' stateModMatNum ']' { $$ = $2; }
   ;

stateModMatNum: INTEGER {
      FAIL_IF($1 != 0, @1, "invalid modelview matrix index");
      $$ = $1;
   }
   ;

statePaletteMatNum: INTEGER
   ;

stateProgramMatNum: INTEGER {
      FAIL_IF(at_or_above($1, state->max_program_matrices), @1, "invalid program matrix selector");
      $$ = $1;
   }
   ;

stateDepthItem: DEPTH RANGE { $$ = state_tokens(STATE_DEPTH_RANGE); }
   ;

programSingleItem: progEnvParam | progLocalParam
   ;

programMultipleItem: progEnvParams | progLocalParams
   ;

progEnvParams: PROGRAM ENV '[' progEnvParamNums ']' {
      $$ = state_tokens(state->own_param_token, STATE_ENV, $4.tokens[2], $4.tokens[3]);
   }
   ;

progEnvParamNums: progEnvParamNum { $$ = state_tokens(0, 0, $1, $1); }
   | progEnvParamNum DOT_DOT progEnvParamNum { $$ = state_tokens(0, 0, $1, $3); }
   ;

progEnvParam: PROGRAM ENV '[' progEnvParamNum ']' {
      $$ = state_tokens(state->own_param_token, STATE_ENV, $4, $4);
   }
   ;

progLocalParams: PROGRAM LOCAL '[' progLocalParamNums ']' {
      $$ = state_tokens(state->own_param_token, STATE_LOCAL, $4.tokens[2], $4.tokens[3]);
   }
   ;

progLocalParamNums: progLocalParamNum { $$ = state_tokens(0, 0, $1, $1); }
   | progLocalParamNum DOT_DOT progLocalParamNum { $$ = state_tokens(0, 0, $1, $3); }
   ;

progLocalParam: PROGRAM LOCAL '[' progLocalParamNum ']' {
      $$ = state_tokens(state->own_param_token, STATE_LOCAL, $4, $4);
   }
   ;

progEnvParamNum: INTEGER {
      FAIL_IF(at_or_above($1, state->stage_limits->MaxEnvParams), @1, "invalid environment parameter reference");
      $$ = $1;
   }
   ;

progLocalParamNum: INTEGER {
      FAIL_IF(at_or_above($1, state->stage_limits->MaxLocalParams), @1, "invalid local parameter reference");
      $$ = $1;
   }
   ;

paramConstDecl: paramConstScalarDecl | paramConstVector
   ;

paramConstUse: paramConstScalarUse | paramConstVector
   ;

paramConstScalarDecl: signedFloatConstant { $$ = replicated(4, $1); }
   ;

paramConstScalarUse: REAL { $$ = replicated(1, $1); }
   | INTEGER { $$ = replicated(1, static_cast<float>($1)); }
   ;

paramConstVector: '{' signedFloatConstant '}' { $$ = braced($2); }
   | '{' signedFloatConstant ',' signedFloatConstant '}' { $$ = braced($2, $4); }
   | '{' signedFloatConstant ',' signedFloatConstant ',' signedFloatConstant '}' { $$ = braced($2, $4, $6); }
   | '{' signedFloatConstant ',' signedFloatConstant ',' signedFloatConstant ',' signedFloatConstant '}' {
      $$ = braced($2, $4, $6, $8);
   }
   ;

signedFloatConstant: optionalSign REAL { $$ = $1 ? -$2 : $2; }
   | optionalSign INTEGER { $$ = $1 ? -static_cast<float>($2) : static_cast<float>($2); }
   ;

optFaceType: %empty { $$ = 0; }
   | FRONT { $$ = 0; }
   | BACK { $$ = 1; }
   ;

optLegacyTexUnitNum: %empty { $$ = 0; }
   | '[' legacyTexUnitNum ']' { $$ = $2; }
   ;

legacyTexUnitNum: INTEGER {
      FAIL_IF(at_or_above($1, state->max_texture_units), @1, "invalid texture unit selector");
      $$ = $1;
   }
   ;

%%

/* "syntax error, unexpected X" and, when the state accepts at most four
 * tokens, ", expecting A or B ...". */
static int yyreport_syntax_error(const yypcontext_t *ctx, arb_parse_state *state)
{
   static const char *const joins[] = {", unexpected ", ", expecting ", " or ", " or ", " or "};
   constexpr int max_expected = 4;
   static_assert(sizeof joins / sizeof joins[0] == max_expected + 1);

   yysymbol_kind_t symbols[max_expected + 1];
   int count = 0;
   const yysymbol_kind_t lookahead = yypcontext_token(ctx);
   if (lookahead != YYSYMBOL_YYEMPTY) {
      symbols[count++] = lookahead;
      const int expected = yypcontext_expected_tokens(ctx, symbols + 1, max_expected);
      if (expected < 0)
         return expected;
      count += expected;
   }

   const char *names[max_expected + 1];
   const char *const head = "syntax error";
   size_t needed = strlen(head) + 1;
   for (int i = 0; i < count; i++) {
      names[i] = symbols[i] == YYSYMBOL_YYEOF     ? "$end"
                 : symbols[i] == YYSYMBOL_YYUNDEF ? "$undefined"
                                                  : yysymbol_name(symbols[i]);
      needed += strlen(joins[i]) + strlen(names[i]);
   }

   char *text = static_cast<char *>(malloc(needed));
   if (text == nullptr) {
      arb_report_parse_error(yypcontext_location(ctx), state, head);
      return YYENOMEM;
   }
   char *end = stpcpy(text, head);
   for (int i = 0; i < count; i++)
      end = stpcpy(stpcpy(end, joins[i]), names[i]);
   arb_report_parse_error(yypcontext_location(ctx), state, text);
   free(text);
   return 0;
}
