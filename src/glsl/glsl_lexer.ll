%{
/* The GLSL lexer: preprocessed text to the grammar's tokens. Which words
 * are keywords depends on the version and extensions in force when the word
 * is read, which the leading directives may still change. */
#include "glsl/glsl_lexer.h"
#include "glsl/glsl_symbol_table.h"
#include "util/ralloc.h"
#include "glsl_parser.h"
#include "util/imports.h"

#define YYSTYPE glsl_token_value

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

/* When a word is a keyword and when it is reserved. */
enum word_class {
   K_all,
   K_120,
   K_120_ES,
   K_130,
   K_flat,
   K_switch,
   K_precision,
   K_layout,
   R_110,
   R_double,
   R_130,
   R_superp,
   R_buffer,
};

constexpr unsigned never = UINT_MAX;

constexpr struct word_rule {
   unsigned keyword_from; /* version */
   bool keyword_in_es;
   unsigned reserved_from; /* version, when not a keyword */
   bool reserved_in_es;
} word_rules[] = {
   /* K_all */ {0, true, never, false},
   /* K_120 */ {120, false, never, false},
   /* K_120_ES */ {120, true, never, false},
   /* K_130 */ {130, false, never, false},
   /* K_flat */ {130, false, never, true},
   /* K_switch */ {130, false, 110, true},
   /* K_precision */ {130, true, 120, false},
   /* K_layout: decided in word_token */ {never, false, never, false},
   /* R_110 */ {999, false, 110, true},
   /* R_double */ {400, false, 110, true},
   /* R_130 */ {999, false, 130, false},
   /* R_superp */ {999, false, 130, true},
   /* R_buffer */ {140, false, 130, false},
};
static_assert(sizeof word_rules / sizeof word_rules[0] == R_buffer + 1);

const char *copy_text(_vorn_glsl_parse_state *state, const char *text)
{
   char *copy = ralloc_copy_string(state, text);
   /* Identifiers die with the parse state; without memory nothing works. */
   if (copy == nullptr)
      abort();
   return copy;
}

int word_token(_vorn_glsl_parse_state *state, word_class cls, int token, const char *text,
               glsl_token_value *value, YYLTYPE *loc)
{
   if (cls == K_layout) {
      if (state->glsl_version >= 140 || state->explicit_location_on ||
          state->coord_conventions_on)
         return token;
      value->text = copy_text(state, text);
      return IDENTIFIER;
   }

   const word_rule &rule = word_rules[cls];
   if (state->glsl_version >= rule.keyword_from || (rule.keyword_in_es && state->is_es))
      return token;
   if (state->glsl_version >= rule.reserved_from || (rule.reserved_in_es && state->is_es)) {
      _vorn_glsl_report_error(loc, state, "Illegal use of reserved word `%s'", text);
      return ERROR_TOK;
   }
   value->text = copy_text(state, text);
   return _vorn_glsl_classify_identifier(state, value->text);
}

/* Low 32 bits of the literal converted as a signed 64-bit number. */
int integer_token(const char *text, int base, size_t length, glsl_token_value *value)
{
   value->number = static_cast<int32_t>(static_cast<uint32_t>(strtoll(text, nullptr, base)));
   const char last = text[length - 1];
   return last == 'u' || last == 'U' ? UINTCONSTANT : INTCONSTANT;
}

/* The line counter after "#line N ...": N names the next line, whose
 * location is the counter plus one. Counters wrap instead of overflowing. */
int line_directive_counter(const char *text)
{
   while (*text < '0' || *text > '9')
      text++;
   return static_cast<int>(static_cast<unsigned>(strtoul(text, nullptr, 0)) - 1u);
}

/* A character that starts no token is an error, reported like a reserved
 * word: the grammar accepts no ERROR_TOK, so the parse stops there. */
int stray_character(_vorn_glsl_parse_state *state, YYLTYPE *loc, unsigned char c)
{
   if (c >= 0x21 && c < 0x7f)
      _vorn_glsl_report_error(loc, state, "Illegal character `%c'", c);
   else
      _vorn_glsl_report_error(loc, state, "Illegal character `\\x%02x'", c);
   return ERROR_TOK;
}

unsigned plus_one(int counter)
{
   return static_cast<unsigned>(counter) + 1u;
}

/* The scanner names its own functions in its failure messages; give them
 * the names they carry with the prefix ("yy_create_buffer" is
 * "_vorn_glsl__create_buffer"). */
const char *prefixed_message(const char *msg)
{
   thread_local char text[160];
   const char *yy = strstr(msg, "yy");
   if (yy == nullptr)
      return msg;
   snprintf(text, sizeof text, "%.*s_vorn_glsl_%s", static_cast<int>(yy - msg), msg, yy + 2);
   return text;
}

} // namespace

#define YY_FATAL_ERROR(msg) yy_fatal_error(prefixed_message(msg), yyscanner)

#define YY_USER_ACTION                               \
   do {                                              \
      yylloc->first_line = plus_one(yylineno);       \
      yylloc->first_column = plus_one(yycolumn);     \
      yylloc->last_line = plus_one(yylineno);        \
      yylloc->last_column = static_cast<unsigned>(yycolumn) + static_cast<unsigned>(yyleng); \
      yylloc->source = 0;                            \
      yycolumn += yyleng;                            \
   } while (0);

#define STATE yyextra
#define WORD(cls, token) return word_token(STATE, cls, token, yytext, yylval, yylloc)
#define NEXT_LINE() \
   do {             \
      yylineno = static_cast<int>(plus_one(yylineno)); \
      yycolumn = 0; \
   } while (0)
%}

%option reentrant bison-bridge bison-locations
%option prefix="_vorn_glsl_"
%option extra-type="_vorn_glsl_parse_state *"
%option noyywrap nounput noinput never-interactive 8bit
%option nounistd
%option nodefault warn

%x GLSL_NORMAL GLSL_DIRECTIVE GLSL_PRAGMA

DEC_INT     [1-9][0-9]*
HEX_INT     0[xX][0-9a-fA-F]+
OCT_INT     0[0-7]*
INT         [0-9]+
EXP         [eE][+-]?[0-9]+
IDENT       [_a-zA-Z][_a-zA-Z0-9]*
BLANK       [ \t\r\v\f]
HEAD        {BLANK}*#{BLANK}*
PRAGMA      {HEAD}pragma{BLANK}+
BLANKS      {BLANK}*

%%

<GLSL_NORMAL>{BLANK}+                   ;
<GLSL_NORMAL>\n                         NEXT_LINE();

<GLSL_NORMAL>^{HEAD}/\n                  ;
<GLSL_NORMAL>^{HEAD}version              { BEGIN(GLSL_DIRECTIVE); return VERSION; }
<GLSL_NORMAL>^{HEAD}extension            { BEGIN(GLSL_DIRECTIVE); return EXTENSION; }
<GLSL_NORMAL>^{HEAD}line{BLANK}+[0-9]+{BLANK}+[0-9]+{BLANKS}/\n  yylineno = line_directive_counter(yytext);
<GLSL_NORMAL>^{HEAD}line{BLANK}+[0-9]+{BLANKS}/\n           yylineno = line_directive_counter(yytext);
<GLSL_NORMAL>^{PRAGMA}debug{BLANKS}\({BLANKS}on{BLANKS}\)  {
   BEGIN(GLSL_DIRECTIVE);
   return PRAGMA_DEBUG_ON;
}
<GLSL_NORMAL>^{PRAGMA}debug{BLANKS}\({BLANKS}off{BLANKS}\) {
   BEGIN(GLSL_DIRECTIVE);
   return PRAGMA_DEBUG_OFF;
}
<GLSL_NORMAL>^{PRAGMA}optimize{BLANKS}\({BLANKS}on{BLANKS}\) {
   BEGIN(GLSL_DIRECTIVE);
   return PRAGMA_OPTIMIZE_ON;
}
<GLSL_NORMAL>^{PRAGMA}optimize{BLANKS}\({BLANKS}off{BLANKS}\) {
   BEGIN(GLSL_DIRECTIVE);
   return PRAGMA_OPTIMIZE_OFF;
}
<GLSL_NORMAL>^{PRAGMA}STDGL{BLANK}+invariant{BLANKS}\({BLANKS}all{BLANKS}\) {
   BEGIN(GLSL_DIRECTIVE);
   return PRAGMA_INVARIANT_ALL;
}
<GLSL_NORMAL>^{PRAGMA}                   BEGIN(GLSL_PRAGMA);

<GLSL_DIRECTIVE>{BLANK}+                ;
<GLSL_DIRECTIVE>"//"[^\n]*              ;
<GLSL_DIRECTIVE>":"                     return COLON;
<GLSL_DIRECTIVE>{IDENT}                 { yylval->text = copy_text(STATE, yytext); return IDENTIFIER; }
<GLSL_DIRECTIVE>{DEC_INT}               { yylval->number = static_cast<int32_t>(strtol(yytext, nullptr, 10)); return INTCONSTANT; }
<GLSL_DIRECTIVE>\n                      { NEXT_LINE(); BEGIN(GLSL_NORMAL); return EOL; }

<GLSL_PRAGMA>[^\n]+                     ;
<GLSL_PRAGMA>\n                         { NEXT_LINE(); BEGIN(GLSL_NORMAL); }

<GLSL_NORMAL>{
attribute               WORD(K_all, ATTRIBUTE);
const                   WORD(K_all, CONST_TOK);
bool                    WORD(K_all, BOOL_TOK);
float                   WORD(K_all, FLOAT_TOK);
int                     WORD(K_all, INT_TOK);
uint                    WORD(K_130, UINT_TOK);

break                   WORD(K_all, BREAK);
continue                WORD(K_all, CONTINUE);
do                      WORD(K_all, DO);
while                   WORD(K_all, WHILE);
else                    WORD(K_all, ELSE);
for                     WORD(K_all, FOR);
if                      WORD(K_all, IF);
discard                 WORD(K_all, DISCARD);
return                  WORD(K_all, RETURN);
switch                  WORD(K_switch, SWITCH);
case                    WORD(K_130, CASE);
default                 WORD(K_switch, DEFAULT);

bvec2                   WORD(K_all, BVEC2);
bvec3                   WORD(K_all, BVEC3);
bvec4                   WORD(K_all, BVEC4);
ivec2                   WORD(K_all, IVEC2);
ivec3                   WORD(K_all, IVEC3);
ivec4                   WORD(K_all, IVEC4);
uvec2                   WORD(K_130, UVEC2);
uvec3                   WORD(K_130, UVEC3);
uvec4                   WORD(K_130, UVEC4);
vec2                    WORD(K_all, VEC2);
vec3                    WORD(K_all, VEC3);
vec4                    WORD(K_all, VEC4);
mat2                    WORD(K_all, MAT2X2);
mat3                    WORD(K_all, MAT3X3);
mat4                    WORD(K_all, MAT4X4);
mat2x2                  WORD(K_120, MAT2X2);
mat2x3                  WORD(K_120, MAT2X3);
mat2x4                  WORD(K_120, MAT2X4);
mat3x2                  WORD(K_120, MAT3X2);
mat3x3                  WORD(K_120, MAT3X3);
mat3x4                  WORD(K_120, MAT3X4);
mat4x2                  WORD(K_120, MAT4X2);
mat4x3                  WORD(K_120, MAT4X3);
mat4x4                  WORD(K_120, MAT4X4);

in                      WORD(K_all, IN_TOK);
out                     WORD(K_all, OUT_TOK);
inout                   WORD(K_all, INOUT_TOK);
uniform                 WORD(K_all, UNIFORM);
varying                 WORD(K_all, VARYING);
centroid                WORD(K_120, CENTROID);
invariant               WORD(K_120_ES, INVARIANT);
flat                    WORD(K_flat, FLAT);
smooth                  WORD(K_130, SMOOTH);
noperspective           WORD(K_130, NOPERSPECTIVE);

sampler1D               WORD(K_all, SAMPLER1D);
sampler2D               WORD(K_all, SAMPLER2D);
sampler3D               WORD(K_all, SAMPLER3D);
samplerCube             WORD(K_all, SAMPLERCUBE);
sampler1DShadow         WORD(K_all, SAMPLER1DSHADOW);
sampler2DShadow         WORD(K_all, SAMPLER2DSHADOW);
sampler2DRect           WORD(K_all, SAMPLER2DRECT);
sampler2DRectShadow     WORD(K_all, SAMPLER2DRECTSHADOW);
samplerCubeShadow       WORD(K_130, SAMPLERCUBESHADOW);
sampler1DArray          WORD(K_130, SAMPLER1DARRAY);
sampler2DArray          WORD(K_130, SAMPLER2DARRAY);
sampler1DArrayShadow    WORD(K_130, SAMPLER1DARRAYSHADOW);
sampler2DArrayShadow    WORD(K_130, SAMPLER2DARRAYSHADOW);
isampler1D              WORD(K_130, ISAMPLER1D);
isampler2D              WORD(K_130, ISAMPLER2D);
isampler3D              WORD(K_130, ISAMPLER3D);
isamplerCube            WORD(K_130, ISAMPLERCUBE);
isampler1DArray         WORD(K_130, ISAMPLER1DARRAY);
isampler2DArray         WORD(K_130, ISAMPLER2DARRAY);
usampler1D              WORD(K_130, USAMPLER1D);
usampler2D              WORD(K_130, USAMPLER2D);
usampler3D              WORD(K_130, USAMPLER3D);
usamplerCube            WORD(K_130, USAMPLERCUBE);
usampler1DArray         WORD(K_130, USAMPLER1DARRAY);
usampler2DArray         WORD(K_130, USAMPLER2DARRAY);

struct                  WORD(K_all, STRUCT);
void                    WORD(K_all, VOID_TOK);

layout                  WORD(K_layout, LAYOUT_TOK);

lowp                    WORD(K_precision, LOWP);
mediump                 WORD(K_precision, MEDIUMP);
highp                   WORD(K_precision, HIGHP);
precision               WORD(K_precision, PRECISION);

asm                     WORD(R_110, ASM);
class                   WORD(R_110, CLASS);
union                   WORD(R_110, UNION);
enum                    WORD(R_110, ENUM);
typedef                 WORD(R_110, TYPEDEF);
template                WORD(R_110, TEMPLATE);
this                    WORD(R_110, THIS);
packed                  WORD(R_110, PACKED_TOK);
goto                    WORD(R_110, GOTO);
inline                  WORD(R_110, INLINE_TOK);
noinline                WORD(R_110, NOINLINE);
volatile                WORD(R_110, VOLATILE);
public                  WORD(R_110, PUBLIC_TOK);
static                  WORD(R_110, STATIC);
extern                  WORD(R_110, EXTERN);
external                WORD(R_110, EXTERNAL);
interface               WORD(R_110, INTERFACE);
long                    WORD(R_110, LONG_TOK);
short                   WORD(R_110, SHORT_TOK);
double                  WORD(R_double, DOUBLE_TOK);
half                    WORD(R_110, HALF);
fixed                   WORD(R_110, FIXED_TOK);
unsigned                WORD(R_110, UNSIGNED);
input                   WORD(R_110, INPUT_TOK);
output                  WORD(R_110, OUTPUT);
hvec2                   WORD(R_110, HVEC2);
hvec3                   WORD(R_110, HVEC3);
hvec4                   WORD(R_110, HVEC4);
dvec2                   WORD(R_double, DVEC2);
dvec3                   WORD(R_double, DVEC3);
dvec4                   WORD(R_double, DVEC4);
fvec2                   WORD(R_110, FVEC2);
fvec3                   WORD(R_110, FVEC3);
fvec4                   WORD(R_110, FVEC4);
sampler3DRect           WORD(R_110, SAMPLER3DRECT);
sizeof                  WORD(R_110, SIZEOF);
cast                    WORD(R_110, CAST);
namespace               WORD(R_110, NAMESPACE);
using                   WORD(R_110, USING);

common                  WORD(R_130, COMMON);
partition               WORD(R_130, PARTITION);
active                  WORD(R_130, ACTIVE);
superp                  WORD(R_superp, SUPERP);
samplerBuffer           WORD(R_buffer, SAMPLERBUFFER);
filter                  WORD(R_130, FILTER);
image1D                 WORD(R_130, IMAGE1D);
image2D                 WORD(R_130, IMAGE2D);
image3D                 WORD(R_130, IMAGE3D);
imageCube               WORD(R_130, IMAGECUBE);
iimage1D                WORD(R_130, IIMAGE1D);
iimage2D                WORD(R_130, IIMAGE2D);
iimage3D                WORD(R_130, IIMAGE3D);
iimageCube              WORD(R_130, IIMAGECUBE);
uimage1D                WORD(R_130, UIMAGE1D);
uimage2D                WORD(R_130, UIMAGE2D);
uimage3D                WORD(R_130, UIMAGE3D);
uimageCube              WORD(R_130, UIMAGECUBE);
image1DArray            WORD(R_130, IMAGE1DARRAY);
image2DArray            WORD(R_130, IMAGE2DARRAY);
iimage1DArray           WORD(R_130, IIMAGE1DARRAY);
iimage2DArray           WORD(R_130, IIMAGE2DARRAY);
uimage1DArray           WORD(R_130, UIMAGE1DARRAY);
uimage2DArray           WORD(R_130, UIMAGE2DARRAY);
image1DShadow           WORD(R_130, IMAGE1DSHADOW);
image2DShadow           WORD(R_130, IMAGE2DSHADOW);
image1DArrayShadow      WORD(R_130, IMAGE1DARRAYSHADOW);
image2DArrayShadow      WORD(R_130, IMAGE2DARRAYSHADOW);
imageBuffer             WORD(R_130, IMAGEBUFFER);
iimageBuffer            WORD(R_130, IIMAGEBUFFER);
uimageBuffer            WORD(R_130, UIMAGEBUFFER);
row_major               WORD(R_130, ROW_MAJOR);

"++"                    return INC_OP;
"--"                    return DEC_OP;
"<="                    return LE_OP;
">="                    return GE_OP;
"=="                    return EQ_OP;
"!="                    return NE_OP;
"&&"                    return AND_OP;
"||"                    return OR_OP;
"^^"                    return XOR_OP;
"<<"                    return LEFT_OP;
">>"                    return RIGHT_OP;
"*="                    return MUL_ASSIGN;
"/="                    return DIV_ASSIGN;
"+="                    return ADD_ASSIGN;
"%="                    return MOD_ASSIGN;
"<<="                   return LEFT_ASSIGN;
">>="                   return RIGHT_ASSIGN;
"&="                    return AND_ASSIGN;
"^="                    return XOR_ASSIGN;
"|="                    return OR_ASSIGN;
"-="                    return SUB_ASSIGN;

{DEC_INT}[uU]?          return integer_token(yytext, 10, yyleng, yylval);
{HEX_INT}[uU]?          return integer_token(yytext + 2, 16, yyleng - 2, yylval);
{OCT_INT}[uU]?          return integer_token(yytext, 8, yyleng, yylval);

{INT}\.{INT}{EXP}?[fF]? |
\.{INT}{EXP}?[fF]?      |
{INT}\.{EXP}?[fF]?      |
{INT}{EXP}[fF]?         |
{INT}[fF]               {
   yylval->fnumber = static_cast<float>(_vorn_strtod_c_locale(yytext, nullptr));
   return FLOATCONSTANT;
}

true                    { yylval->number = 1; return BOOLCONSTANT; }
false                   { yylval->number = 0; return BOOLCONSTANT; }

{IDENT}                 {
   yylval->text = copy_text(STATE, yytext);
   return _vorn_glsl_classify_identifier(STATE, yylval->text);
}

[][(){}.,+\-!~*/%<>&^|?:=;]  return yytext[0];
}

<*>.|\n                  return stray_character(STATE, yylloc, static_cast<unsigned char>(yytext[0]));

%%

int _vorn_glsl_classify_identifier(_vorn_glsl_parse_state *state, const char *name)
{
   if (state->symtab->find_variable(name) != nullptr ||
       state->symtab->find_function(name) != nullptr)
      return IDENTIFIER;
   if (state->symtab->find_type(name) != nullptr)
      return TYPE_IDENTIFIER;
   return NEW_IDENTIFIER;
}

void _vorn_glsl_lexer_setup(_vorn_glsl_parse_state *state, const char *text)
{
   yyscan_t scanner;
   _vorn_glsl_lex_init_extra(state, &scanner);
   _vorn_glsl__scan_string(text, scanner);
   /* Both counters start at 0; locations report them plus one. */
   _vorn_glsl_set_lineno(0, scanner);
   _vorn_glsl_set_column(0, scanner);
   struct yyguts_t *yyg = static_cast<struct yyguts_t *>(scanner);
   BEGIN(GLSL_NORMAL);
   state->lexer = scanner;
}

void _vorn_glsl_lexer_teardown(_vorn_glsl_parse_state *state)
{
   _vorn_glsl_lex_destroy(state->lexer);
   state->lexer = nullptr;
}
