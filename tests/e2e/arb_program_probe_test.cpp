// ARB vertex and fragment programs by their pixels on both paths, against
// the instructions' definitions: each instruction of either language with
// negated and swizzled sources, write masks and saturation, local and env
// parameters, inline constants, state bindings, the fragment position,
// KIL, depth output and the three texture instructions.
//
// A case's program reads its operands a, b and c from local parameters
// 0-2 and writes the colour; the fragment-program cases run it on every
// fragment of a window-filling quad, the vertex-program ones at each of
// its vertices (all alike), the fixed-function fragment stage passing the
// colour on.
#include <cmath>
#include <string>
#include <vector>

#include "e2e/pixel_probe.h"

namespace e2e::probe {
namespace {

using Vec4 = std::array<float, 4>;

// The values are bits, so kBoth is kFragment | kVertex (3). program_probes tests each bit on its
// own, and a kBoth case therefore becomes two probes.
enum Stages : unsigned { kFragment = 1, kVertex = 2, kBoth = 3 };

struct ProgramCase {
  const char *name;
  unsigned stages;
  // The text is pasted after the declarations of a, b, c, env, t and u, so a body may add names of
  // its own (as ArlRelativeAddressing does with a0 and table) but must not redeclare those.
  const char *body;  // instructions over a, b, c into result.color; temporaries t and u
  Vec4 a, b, c;
  // A plain function pointer, so the lambdas in the table cannot capture anything: they work from
  // the operands alone. The result may lie outside [0, 1], because program_probe clamps it before
  // comparing.
  Rgba (*want)(const Vec4 &a, const Vec4 &b, const Vec4 &c);
};

// Mirrors the shader's "MAD result.color, t, 0.5, 0.5", so -1 becomes 0, 0 becomes 0.5 and 1 stays
// 1. A case that uses it must end in that same MAD, or the two sides differ by the mapping.
Rgba map_signed(Rgba v) {
  for (float &x : v)
    x = x * 0.5f + 0.5f;
  return v;
}

// Measured from the floor and not from truncation, so negative input still gives a value in [0,
// 1): -0.75 - (-1) = 0.25.
float frac(float v) { return v - std::floor(v); }
float dp3(const Vec4 &a, const Vec4 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
// The z result of LIT: zero unless a.x is positive, otherwise max(a.y, 0) raised to a.w, with the
// exponent limited to 128 either way. For a.x 0.6, a.y 0.5 and a.w 2 it is 0.25.
float lit_z(const Vec4 &a) { return a[0] > 0 ? std::pow(std::max(a[1], 0.0f), std::clamp(a[3], -128.0f, 128.0f)) : 0; }

// Operands in [-1, 1] and outputs mapped back into [0, 1] where the
// instruction's result may be negative ("MAD result.color, t, 0.5, 0.5").
// Saturation is the fragment language's alone.
const ProgramCase kCases[] = {
    {"Mov",
     kBoth,
     "MOV result.color, a;",
     {0.1f, 0.4f, 0.7f, 0.9f},
     {},
     {},
     [](const Vec4 &a, const Vec4 &, const Vec4 &) { return a; }},
    {"MovScalarSwizzle",
     kBoth,
     "MOV result.color, a.y;",
     {0.1f, 0.4f, 0.7f, 0.9f},
     {},
     {},
     [](const Vec4 &a, const Vec4 &, const Vec4 &) {
       // A single-component swizzle is replicated, so 0.4 is expected in all four channels.
       return Rgba{a[1], a[1], a[1], a[1]};
     }},
    {"Abs",
     kBoth,
     "ABS result.color, a;",
     {-0.3f, 0.4f, -0.9f, -0.05f},
     {},
     {},
     [](const Vec4 &a, const Vec4 &, const Vec4 &) {
       return Rgba{std::fabs(a[0]), std::fabs(a[1]), std::fabs(a[2]), std::fabs(a[3])};
     }},
    {"AddNegatedSwizzled",
     kBoth,
     "ADD result.color, -a.wzyx, b;",
     {0.1f, 0.2f, 0.3f, 0.4f},
     {0.9f, 0.5f, 0.6f, 0.3f},
     {},
     [](const Vec4 &a, const Vec4 &b, const Vec4 &) {
       // The source a.wzyx is reversed and negated: x is 0.9 - 0.4 = 0.5, y is 0.5 - 0.3 = 0.2, z
       // 0.4 and w 0.2. The operands keep each sum positive, so no mapping is needed.
       return Rgba{b[0] - a[3], b[1] - a[2], b[2] - a[1], b[3] - a[0]};
     }},
    {"Sub",
     kBoth,
     "SUB t, a, b.zxyw; MAD result.color, t, 0.5, 0.5;",
     {0.1f, 0.8f, 0.3f, 0.4f},
     {0.9f, 0.5f, 0.2f, 0.1f},
     {},
     [](const Vec4 &a, const Vec4 &b, const Vec4 &) {
       // b.zxyw feeds x from b.z, y from b.x and z from b.y. The differences -0.1, -0.1, -0.2 and
       // 0.3 are mapped to 0.45, 0.45, 0.4 and 0.65.
       return map_signed({a[0] - b[2], a[1] - b[0], a[2] - b[1], a[3] - b[3]});
     }},
    {"Mul",
     kBoth,
     "MUL result.color, a, -b.xxyy;",
     {0.5f, -0.8f, 0.3f, -0.4f},
     {-0.9f, 0.5f, 0.2f, 0.1f},
     {},
     [](const Vec4 &a, const Vec4 &b, const Vec4 &) {
       // The products are 0.45, -0.72, -0.15 and 0.2. This case has no mapping MAD, so the
       // negative ones are expected as 0 in the colour buffer.
       return clamp01({-a[0] * b[0], -a[1] * b[0], -a[2] * b[1], -a[3] * b[1]});
     }},
    {"Mad",
     kBoth,
     "MAD result.color, a, b, c;",
     {0.5f, 0.8f, 0.3f, 0.4f},
     {0.9f, 0.5f, -0.2f, 0.1f},
     {0.1f, 0.05f, 0.4f, 0.5f},
     [](const Vec4 &a, const Vec4 &b, const Vec4 &c) {
       // Gives 0.55, 0.45, 0.34 and 0.54; the negative b.z checks that the product's sign survives
       // into the addition.
       return Rgba{a[0] * b[0] + c[0], a[1] * b[1] + c[1], a[2] * b[2] + c[2], a[3] * b[3] + c[3]};
     }},
    {"MadSaturatedNegated",
     kFragment,
     "MAD_SAT t, -a, b, c; MUL result.color, t, 0.5;",
     {0.5f, -0.8f, 0.3f, 0.4f},
     {0.9f, 0.5f, -0.2f, 2.0f},
     {0.1f, 0.9f, 0.4f, 0.5f},
     [](const Vec4 &a, const Vec4 &b, const Vec4 &c) {
       // Saturation has to happen before the halving. In y, 0.8 * 0.5 + 0.9 = 1.3 saturates to 1
       // and is shown as 0.5; without _SAT the pixel would be 0.65, a difference the colour
       // buffer's own clamp could not reveal.
       Rgba r{};
       for (int i = 0; i < 4; i++)
         r[i] = clamp01(-a[i] * b[i] + c[i]) * 0.5f;
       return r;
     }},
    {"AddSaturated",
     kFragment,
     "ADD_SAT t, a, b; MUL result.color, t, 0.5;",
     {0.9f, -0.5f, 0.2f, 1.5f},
     {0.5f, 0.2f, 0.3f, 0.5f},
     {},
     [](const Vec4 &a, const Vec4 &b, const Vec4 &) {
       // Halved for the same reason as in MadSaturatedNegated: x sums to 1.4 and must show 0.5
       // instead of 0.7, w sums to 2 and must show 0.5 instead of 1.
       Rgba r{};
       for (int i = 0; i < 4; i++)
         r[i] = clamp01(a[i] + b[i]) * 0.5f;
       return r;
     }},
    {"WriteMask",
     kBoth,
     "MOV t, c; MUL t.xz, a, b; ADD t.w, a, b; MOV result.color, t;",
     {0.5f, 0.8f, 0.3f, 0.4f},
     {0.9f, 0.5f, 0.6f, 0.1f},
     {0.1f, 0.2f, 0.7f, 0.9f},
     [](const Vec4 &a, const Vec4 &b, const Vec4 &c) {
       // t starts as c, so a channel that no later instruction writes shows c. Only y does (0.2):
       // x and z come from the MUL (0.45 and 0.18), and w from the ADD (0.5, over c.w's 0.9).
       return Rgba{a[0] * b[0], c[1], a[2] * b[2], a[3] + b[3]};
     }},
    {"Dp3",
     kBoth,
     "DP3 result.color, a, b;",
     {0.5f, 0.8f, 0.3f, 9},
     {0.2f, 0.5f, 0.4f, 9},
     {},
     [](const Vec4 &a, const Vec4 &b, const Vec4 &) {
       // The sum is 0.1 + 0.4 + 0.12 = 0.62. The 9s in w would add 81 if the fourth component were
       // taken in; other cases use 9 in the same way for components that must not matter.
       const float d = dp3(a, b);
       return Rgba{d, d, d, d};
     }},
    {"Dp4",
     kBoth,
     "DP4 result.color, a, b.wzyx;",
     {0.5f, 0.8f, 0.3f, 0.2f},
     {0.2f, 0.5f, -0.4f, 0.3f},
     {},
     [](const Vec4 &a, const Vec4 &b, const Vec4 &) {
       // With b reversed the sum is 0.15 - 0.32 + 0.15 + 0.04 = 0.02. Ignoring the swizzle would
       // give 0.44, so the two cannot be confused.
       const float d = a[0] * b[3] + a[1] * b[2] + a[2] * b[1] + a[3] * b[0];
       return Rgba{d, d, d, d};
     }},
    {"Dph",
     kBoth,
     "DPH result.color, a, b;",
     {0.5f, 0.2f, 0.3f, 9},
     {0.2f, 0.5f, 0.4f, 0.3f},
     {},
     [](const Vec4 &a, const Vec4 &b, const Vec4 &) {
       // DPH treats a.w as 1, so b.w is added unscaled: 0.32 + 0.3 = 0.62. The 9 in a.w must have
       // no effect.
       const float d = dp3(a, b) + b[3];
       return Rgba{d, d, d, d};
     }},
    {"Dst",
     kBoth,
     "DST result.color, a, b;",
     {9, 0.5f, 0.7f, 9},
     {9, 0.6f, 9, 0.9f},
     {},
     [](const Vec4 &a, const Vec4 &b, const Vec4 &) {
       // DST takes y from both operands but z from a and w from b alone, giving 1, 0.3, 0.7 and
       // 0.9. The 9s sit in the components it ignores.
       return Rgba{1, a[1] * b[1], a[2], b[3]};
     }},
    {"Ex2",
     kBoth,
     "EX2 result.color, a.y;",
     {9, -0.5f, 9, 9},
     {},
     {},
     [](const Vec4 &a, const Vec4 &, const Vec4 &) {
       // A negative, fractional exponent keeps the result inside the colour range: 2^-0.5 is about
       // 0.707.
       const float v = std::exp2(a[1]);
       return Rgba{v, v, v, v};
     }},
    {"Lg2",
     kBoth,
     "LG2 result.color, a.z;",
     {9, 9, 1.5f, 9},
     {},
     {},
     [](const Vec4 &a, const Vec4 &, const Vec4 &) {
       // The operand lies between 1 and 2, so the logarithm (about 0.585) is a fraction that fits
       // a colour channel.
       const float v = std::log2(a[2]);
       return Rgba{v, v, v, v};
     }},
    {"Pow",
     kBoth,
     "POW result.color, a.x, b.w;",
     {0.5f, 9, 9, 9},
     {9, 9, 9, 1.7f},
     {},
     [](const Vec4 &a, const Vec4 &b, const Vec4 &) {
       // The base comes from a.x and the exponent from b.w: 0.5^1.7 is about 0.308, replicated to
       // the four channels.
       const float v = std::pow(a[0], b[3]);
       return Rgba{v, v, v, v};
     }},
    {"Rcp",
     kBoth,
     "RCP t.x, a.x; RCP t.y, -a.y; MOV t.zw, c; MAD result.color, t, 0.5, 0.5;",
     {2.5f, 4, 9, 9},
     {},
     {0.2f, 0.6f, 0.3f, 0.7f},
     [](const Vec4 &a, const Vec4 &, const Vec4 &c) {
       // x is 1 / 2.5 = 0.4, mapped to 0.7; y is the reciprocal of the negated 4, -0.25, mapped to
       // 0.375. z and w come from c and show that the masked RCPs left them alone.
       return map_signed({1 / a[0], -1 / a[1], c[2], c[3]});
     }},
    {"Rsq",
     kBoth,
     "RSQ t, a.x; RSQ u, a.y; MOV t.y, u; MOV result.color, t;",
     {4, -16, 9, 9},
     {},
     {},
     [](const Vec4 &a, const Vec4 &, const Vec4 &) {
       // RSQ works on the absolute value, so -16 gives 1 / 4 and not a NaN; -a[1] stands for that
       // absolute value here. The result 0.5 fills t, then only y is replaced by 0.25.
       const float x = 1 / std::sqrt(a[0]), y = 1 / std::sqrt(-a[1]);
       return Rgba{x, y, x, x};
     }},
    {"Flr",
     kBoth,
     "FLR t, a; MAD result.color, t, 0.25, 0.5;",
     {1.25f, -0.75f, 2.5f, 0.3f},
     {},
     {},
     [](const Vec4 &a, const Vec4 &, const Vec4 &) {
       // The floors 1, -1, 2 and 0 become 0.75, 0.25, 1 and 0.5. The scale of 0.25 is there
       // because 2 * 0.5 + 0.5 would leave the colour range.
       Rgba r{};
       for (int i = 0; i < 4; i++)
         r[i] = std::floor(a[i]) * 0.25f + 0.5f;
       return r;
     }},
    {"Frc",
     kBoth,
     "FRC result.color, a;",
     {1.25f, -0.75f, 2.5f, 0.3f},
     {},
     {},
     [](const Vec4 &a, const Vec4 &, const Vec4 &) {
       // Expects 0.25, 0.25, 0.5 and 0.3. The second, from -0.75, tells a floor-based fraction
       // from a truncating one.
       return Rgba{frac(a[0]), frac(a[1]), frac(a[2]), frac(a[3])};
     }},
    {"Lit",
     kBoth,
     "LIT result.color, a;",
     {0.6f, 0.5f, 9, 2},
     {},
     {},
     [](const Vec4 &a, const Vec4 &, const Vec4 &) {
       // Gives 1, 0.6, 0.5^2 = 0.25 and 1. The 9 in a.z is not an input of LIT.
       return Rgba{1, a[0], lit_z(a), 1};
     }},
    {"LitFacingAway",
     kBoth,
     "LIT result.color, a;",
     {-0.2f, 0.5f, 9, 2},
     {},
     {},
     [](const Vec4 &, const Vec4 &, const Vec4 &) {
       // a.x is negative, so y clamps to 0 and z is forced to 0 even though a.y and a.w alone
       // would give 0.25.
       return Rgba{1, 0, 0, 1};
     }},
    {"LitFractionalPower",
     kBoth,
     "LIT result.color, a.wyzx;",
     {0.4f, 0.7f, 9, 0.8f},
     {},
     {},
     [](const Vec4 &a, const Vec4 &, const Vec4 &) {
       // Applies the swizzle .wyzx by hand: the source is (0.8, 0.7, 9, 0.4), so z is 0.7^0.4,
       // about 0.867.
       const Vec4 s{a[3], a[1], a[2], a[0]};
       return Rgba{1, s[0], lit_z(s), 1};
     }},
    {"MinMax",
     kBoth,
     "MIN t, a, b; MAX u, a, b; MOV t.zw, u; MOV result.color, t;",
     {0.2f, 0.8f, 0.3f, 0.9f},
     {0.5f, 0.4f, 0.7f, 0.1f},
     {},
     [](const Vec4 &a, const Vec4 &b, const Vec4 &) {
       // x and y show the minima 0.2 and 0.4, z and w the maxima 0.7 and 0.9. The larger operand
       // changes sides between channels, so returning one source unchanged fails.
       return Rgba{std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[2], b[2]), std::max(a[3], b[3])};
     }},
    {"SgeSlt",
     kBoth,
     "SGE t, a, b; SLT u, a, b; MOV t.zw, u; MOV result.color, t;",
     {0.5f, 0.2f, 0.7f, 0.4f},
     {0.5f, 0.3f, 0.1f, 0.9f},
     {},
     [](const Vec4 &, const Vec4 &, const Vec4 &) {
       // x compares equal values, and SGE must count them as 1. y (0.2 >= 0.3) and z (0.7 < 0.1)
       // are false, w (0.4 < 0.9) is true.
       return Rgba{1, 0, 0, 1};
     }},
    {"Swz",
     kBoth,
     "SWZ result.color, a, -x, 1, 0, y;",
     {-0.3f, 0.6f, 9, 9},
     {},
     {},
     [](const Vec4 &a, const Vec4 &, const Vec4 &) {
       // SWZ picks a component or a constant 0 or 1 for each channel, with a sign of its own: 0.3,
       // 1, 0 and 0.6.
       return Rgba{-a[0], 1, 0, a[1]};
     }},
    {"SwzSigned",
     kBoth,
     "SWZ t, a, w, -z, -0, -1; MAD result.color, t, 0.5, 0.5;",
     {9, 9, -0.8f, 0.3f},
     {},
     {},
     [](const Vec4 &a, const Vec4 &, const Vec4 &) {
       // Selects 0.3, 0.8, 0 and -1, mapped to 0.65, 0.9, 0.5 and 0. The negated zero must still
       // behave as 0.
       return map_signed({a[3], -a[2], 0, -1});
     }},
    {"Xpd",
     kBoth,
     "XPD t.xyz, a, b; MOV t.w, c.w; MAD result.color, t, 1, 0.5;",
     {0.2f, 0.4f, 0.6f, 9},
     {0.5f, 0.3f, 0.1f, 9},
     {0, 0, 0, 0.2f},
     [](const Vec4 &a, const Vec4 &b, const Vec4 &c) {
       // XPD defines only xyz, so t.w is loaded separately. The shader adds 0.5 without halving:
       // the products -0.14, 0.28 and -0.14 become 0.36, 0.78 and 0.36, and w is 0.2 + 0.5.
       return clamp01({a[1] * b[2] - a[2] * b[1] + 0.5f, a[2] * b[0] - a[0] * b[2] + 0.5f,
                       a[0] * b[1] - a[1] * b[0] + 0.5f, c[3] + 0.5f});
     }},
    {"InlineConstants",
     kBoth,
     "ADD result.color, a, {0.1, 0.2, 0.3, 0.4};",
     {0.3f, 0.1f, 0.5f, 0.2f},
     {},
     {},
     [](const Vec4 &a, const Vec4 &, const Vec4 &) {
       return Rgba{a[0] + 0.1f, a[1] + 0.2f, a[2] + 0.3f, a[3] + 0.4f};
     }},
    {"ScalarConstantOperand",
     kBoth,
     "MUL result.color, a, 0.5;",
     {0.3f, 0.8f, 0.5f, 1},
     {},
     {},
     [](const Vec4 &a, const Vec4 &, const Vec4 &) {
       // A bare scalar constant stands for all four components, so alpha is halved as well.
       return Rgba{a[0] * 0.5f, a[1] * 0.5f, a[2] * 0.5f, a[3] * 0.5f};
     }},
    {"EnvParameter",
     kBoth,
     "MUL result.color, env, a;",
     {0.5f, 1, 0.25f, 0.8f},
     {},
     {},
     [](const Vec4 &a, const Vec4 &, const Vec4 &) {
       // These factors are kEnv's values written out, since kEnv is declared after this table.
       // Change the two together.
       return Rgba{0.6f * a[0], 0.3f * a[1], 0.9f * a[2], 0.5f * a[3]};
     }},
    {"Cmp",
     kFragment,
     "CMP result.color, a, b, c;",
     {-0.5f, 0.5f, 0, -0.1f},
     {0.1f, 0.2f, 0.3f, 0.4f},
     {0.9f, 0.8f, 0.7f, 0.6f},
     [](const Vec4 &a, const Vec4 &b, const Vec4 &c) {
       // CMP selects b only where a is strictly below zero. The zero in a.z therefore takes c, and
       // the result is 0.1, 0.8, 0.7 and 0.4.
       Rgba r{};
       for (int i = 0; i < 4; i++)
         r[i] = a[i] < 0 ? b[i] : c[i];
       return r;
     }},
    {"CmpNegated",
     kFragment,
     "CMP result.color, -a.yxwz, b, c;",
     {-0.5f, 0.5f, 0, -0.1f},
     {0.1f, 0.2f, 0.3f, 0.4f},
     {0.9f, 0.8f, 0.7f, 0.6f},
     [](const Vec4 &a, const Vec4 &b, const Vec4 &c) {
       // The source after swizzle and negation is (-0.5, 0.5, 0.1, -0). Minus zero is not less
       // than zero, so w takes c and only x takes b.
       const Vec4 s{-a[1], -a[0], -a[3], -a[2]};
       Rgba r{};
       for (int i = 0; i < 4; i++)
         r[i] = s[i] < 0 ? b[i] : c[i];
       return r;
     }},
    {"Lrp",
     kFragment,
     "LRP result.color, a, b, c;",
     {0.25f, 0.5f, 0.75f, 1},
     {1, 0, 0.8f, 0.4f},
     {0, 1, 0.2f, 0.9f},
     [](const Vec4 &a, const Vec4 &b, const Vec4 &c) {
       // a is the weight of b, and 1 - a that of c: 0.25, 0.5, 0.65 and 0.4. In w the weight is 1,
       // so c's 0.9 must vanish.
       Rgba r{};
       for (int i = 0; i < 4; i++)
         r[i] = a[i] * b[i] + (1 - a[i]) * c[i];
       return r;
     }},
    {"SinCos",
     kFragment,
     "SIN t.x, a.x; COS t.y, a.y; SIN t.z, -a.z; COS t.w, a.w; MAD result.color, t, 0.5, 0.5;",
     {0.5f, 1.0f, 2.5f, -2.8f},
     {},
     {},
     [](const Vec4 &a, const Vec4 &, const Vec4 &) {
       // 2.5 and -2.8 lie beyond a quarter turn, where an approximation good only near zero would
       // go wrong. The results may be negative, hence the mapping.
       return map_signed({std::sin(a[0]), std::cos(a[1]), std::sin(-a[2]), std::cos(a[3])});
     }},
    {"Scs",
     kFragment,
     "MOV t, c; SCS t.xy, a.z; MAD result.color, t, 0.5, 0.5;",
     {9, 9, 0.8f, 9},
     {},
     {0.2f, 0.4f, -0.6f, 0.1f},
     [](const Vec4 &a, const Vec4 &, const Vec4 &c) {
       // SCS writes the cosine to x and the sine to y, in that order. The mask .xy keeps c's -0.6
       // and 0.1 in z and w, which map to 0.2 and 0.55.
       return map_signed({std::cos(a[2]), std::sin(a[2]), c[2], c[3]});
     }},
    {"ExpPartial",
     kVertex,
     "EXP t, a.x; MUL result.color, t, {0.125, 1, 0.1, 1};",
     {2.3f, 9, 9, 9},
     {},
     {},
     [](const Vec4 &a, const Vec4 &, const Vec4 &) {
       // EXP yields 2^floor(x), the fraction of x, 2^x and 1. For 2.3 that is 4, 0.3, about 4.92
       // and 1, and the MUL scales the large ones to 0.5 and about 0.49.
       return Rgba{std::exp2(std::floor(a[0])) * 0.125f, frac(a[0]), std::exp2(a[0]) * 0.1f, 1};
     }},
    {"LogPartial",
     kVertex,
     "LOG t, -a.y; MUL result.color, t, {0.25, 0.5, 0.25, 1};",
     {9, -5.5f, 9, 9},
     {},
     {},
     [](const Vec4 &a, const Vec4 &, const Vec4 &) {
       // LOG splits |x| into exponent, mantissa and logarithm. For 5.5 they are 2, 5.5 / 4 = 1.375
       // and about 2.46, scaled by 0.25, 0.5 and 0.25 to fit the colour range.
       const float v = std::fabs(a[1]), e = std::floor(std::log2(v));
       return Rgba{e * 0.25f, v / std::exp2(e) * 0.5f, std::log2(v) * 0.25f, 1};
     }},
    {"ArlRelativeAddressing",
     kVertex,
     "ADDRESS a0; PARAM table[4] = { {0.1, 0.2, 0.3, 0.4}, {0.5, 0.6, 0.7, 0.8}, {0.9, 0.8, 0.7, 0.6}, "
     "{0.2, 0.4, 0.6, 0.8} }; ARL a0.x, a.x; ADD result.color, table[a0.x + 1], -table[a0.x - 1];",
     {1.7f, 9, 9, 9},
     {},
     {},
     [](const Vec4 &, const Vec4 &, const Vec4 &) {
       // ARL takes the floor of 1.7, so a0.x is 1 and the offsets reach entries 2 and 0. Rounding
       // to 2 would read entries 3 and 1.
       return Rgba{0.8f, 0.6f, 0.4f, 0.2f};  // table[2] - table[0]
     }},
};

constexpr Vec4 kEnv{0.6f, 0.3f, 0.9f, 0.5f};

// Returns null if the last program string loaded, since GL then reports an error position of -1.
// The text belongs to GL and is not copied, so use it before making further program calls.
const char *program_error() {
  GLint position = -1;
  glGetIntegerv(GL_PROGRAM_ERROR_POSITION_ARB, &position);
  if (position == -1)
    return nullptr;
  const GLubyte *text = glGetString(GL_PROGRAM_ERROR_STRING_ARB);
  return text ? reinterpret_cast<const char *>(text) : "(no message)";
}

// Loads and enables a program of the target; a refused one fails the test.
void load_program(GLenum target, const std::string &text) {
  GLuint program = 0;
  glGenProgramsARB(1, &program);
  glBindProgramARB(target, program);
  glProgramStringARB(target, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(text.size()), text.c_str());
  // ADD_FAILURE does not stop the test; the program text goes into the message because it was
  // assembled at run time and stands nowhere else in full.
  if (const char *error = program_error())
    ADD_FAILURE() << "program refused: " << error << "\n" << text;
  // The target names double as the enable flags, so one argument serves both for binding and for
  // switching the stage on.
  glEnable(target);
}

// A vertex program replaces the fixed-function transform and must write the position itself. Each
// DP4 with a row of the modelview-projection matrix gives one component of the product, so the
// quad lands where it would without the program.
constexpr const char kPassThroughPosition[] =
    "DP4 result.position.x, state.matrix.mvp.row[0], vertex.position;\n"
    "DP4 result.position.y, state.matrix.mvp.row[1], vertex.position;\n"
    "DP4 result.position.z, state.matrix.mvp.row[2], vertex.position;\n"
    "DP4 result.position.w, state.matrix.mvp.row[3], vertex.position;\n";

// Assembles the source once and defers the GL work to draw. The same case gives a different
// header, name prefix and target for each stage; the position code is added for vertex programs
// only.
Probe program_probe(const ProgramCase &k, GLenum target) {
  const bool vertex = target == GL_VERTEX_PROGRAM_ARB;
  Probe p;
  p.name = std::string(vertex ? "Vertex" : "Fragment") + k.name;
  std::string text = vertex ? "!!ARBvp1.0\n" : "!!ARBfp1.0\n";
  text +=
      "PARAM a = program.local[0];\nPARAM b = program.local[1];\nPARAM c = program.local[2];\n"
      "PARAM env = program.env[3];\nTEMP t, u;\n";
  if (vertex)
    text += kPassThroughPosition;
  text += k.body;
  text += "\nEND\n";
  // Captures by value, since draw runs long after this function has returned. The case and the
  // text must be the closure's own.
  p.draw = [k, target, text] {
    // Loading comes first because it binds the program: local parameters belong to the program
    // object bound at the time of the call.
    load_program(target, text);
    glProgramLocalParameter4fvARB(target, 0, k.a.data());
    glProgramLocalParameter4fvARB(target, 1, k.b.data());
    glProgramLocalParameter4fvARB(target, 2, k.c.data());
    glProgramEnvParameter4fvARB(target, 3, kEnv.data());
    window_quad();
  };
  // The operands are constant over the quad, so one colour serves for the whole window. It is
  // clamped as the colour buffer clamps what it stores.
  p.want = everywhere(clamp01(k.want(k.a, k.b, k.c)));
  return p;
}

// ---- Bindings of GL state, each read by a fragment or a vertex program
// into the colour.

struct BindingCase {
  const char *name;
  GLenum target;
  const char *binding;
  // Called from draw, just before the program is loaded, because it makes GL calls and the table
  // itself is built before a test runs.
  void (*set)();
  // Worked out by hand from the numbers in the set function, and already within [0, 1]:
  // binding_probe does not clamp it. Changing a setter means changing each row that uses it.
  Rgba want;
};

// state.fog.params is (density, start, end, 1 / (end - start)). The last is 1 / 0.5 = 2, which the
// colour buffer stores as 1, so the table expects 1 there.
void set_fog() {
  const float colour[4] = {0.2f, 0.4f, 0.6f, 0.8f};
  glFogfv(GL_FOG_COLOR, colour);
  glFogf(GL_FOG_DENSITY, 0.3f);
  glFogf(GL_FOG_START, 0.25f);
  glFogf(GL_FOG_END, 0.75f);
}
void set_texenv() {
  const float colour[4] = {0.9f, 0.1f, 0.5f, 0.3f};
  glActiveTexture(GL_TEXTURE1);
  glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colour);
  // Goes back to unit 0 so that later texture calls, which act on the active unit, are not sent to
  // unit 1.
  glActiveTexture(GL_TEXTURE0);
}
// state.depth.range reads as (near, far, far - near, 1), hence 0.2, 0.7, 0.5 and 1.
void set_depth_range() { glDepthRange(0.2, 0.7); }
void set_light() {
  const float diffuse[4] = {0.3f, 0.6f, 0.9f, 0.4f}, position[4] = {0.1f, 0.2f, 0.3f, 0.5f};
  const float ambient[4] = {0.5f, 0.5f, 0.25f, 1};
  glLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse);
  glLightfv(GL_LIGHT1, GL_POSITION, position);  // under the identity modelview
  glLightfv(GL_LIGHT1, GL_AMBIENT, ambient);
  glLightf(GL_LIGHT1, GL_CONSTANT_ATTENUATION, 0.5f);
  glLightf(GL_LIGHT1, GL_LINEAR_ATTENUATION, 0.25f);
  glLightf(GL_LIGHT1, GL_QUADRATIC_ATTENUATION, 0.125f);
  // The spot exponent is read back as the w of state.light[1].attenuation, after the constant,
  // linear and quadratic factors.
  glLightf(GL_LIGHT1, GL_SPOT_EXPONENT, 0.75f);
}
// Light products multiply light by material and keep the material's alpha: diffuse red is 0.3 *
// 0.4 = 0.12, alpha 0.6. The scene colour is model ambient times material ambient plus emission,
// red 0.5 * 0.2 + 0.1 = 0.2, with the diffuse alpha 0.6.
void set_material() {
  const float diffuse[4] = {0.4f, 0.8f, 0.2f, 0.6f}, ambient[4] = {0.2f, 0.4f, 0.8f, 0.9f};
  const float emission[4] = {0.1f, 0.05f, 0.0f, 0.3f}, model[4] = {0.5f, 0.25f, 0.5f, 1};
  glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
  glMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
  glMaterialfv(GL_FRONT, GL_EMISSION, emission);
  glMaterialf(GL_FRONT, GL_SHININESS, 0.5f);
  glLightModelfv(GL_LIGHT_MODEL_AMBIENT, model);
  // The light products need light 1's colours as well as the material's.
  set_light();
}
void set_matrices() {
  glMatrixMode(GL_TEXTURE);
  glLoadIdentity();
  // The translation fills the matrix's last column. Row 1 is thus (0, 1, 0, 0.5), and row 3 of the
  // transpose is that column, (0.25, 0.5, 0.75, 1). Rows taken for columns would show up in either
  // case.
  glTranslatef(0.25f, 0.5f, 0.75f);
  glMatrixMode(GL_MODELVIEW);
}
void set_point() {
  // state.point.size packs size, minimum, maximum and fade threshold into x, y, z and w. The four
  // values differ so that a wrong order is seen.
  glPointSize(0.75f);
  glPointParameterf(GL_POINT_SIZE_MIN, 0.25f);
  glPointParameterf(GL_POINT_SIZE_MAX, 0.5f);
  glPointParameterf(GL_POINT_FADE_THRESHOLD_SIZE, 0.125f);
  const float attenuation[3] = {0.2f, 0.4f, 0.6f};
  glPointParameterfv(GL_POINT_DISTANCE_ATTENUATION, attenuation);
}
void set_clip_plane() {
  const double plane[4] = {0.5, 0.25, 0.75, 0.125};  // under the identity modelview
  glClipPlane(GL_CLIP_PLANE2, plane);
}
void set_texgen() {
  const float plane[4] = {0.3f, 0.6f, 0.9f, 0.15f};
  glTexGenfv(GL_T, GL_EYE_PLANE, plane);
}

const BindingCase kBindings[] = {
    {"FogColour", GL_FRAGMENT_PROGRAM_ARB, "state.fog.color", set_fog, {0.2f, 0.4f, 0.6f, 0.8f}},
    {"FogParams", GL_FRAGMENT_PROGRAM_ARB, "state.fog.params", set_fog, {0.3f, 0.25f, 0.75f, 1}},
    {"TexEnvColour", GL_FRAGMENT_PROGRAM_ARB, "state.texenv[1].color", set_texenv, {0.9f, 0.1f, 0.5f, 0.3f}},
    {"DepthRange", GL_FRAGMENT_PROGRAM_ARB, "state.depth.range", set_depth_range, {0.2f, 0.7f, 0.5f, 1}},
    {"FragmentLightDiffuse", GL_FRAGMENT_PROGRAM_ARB, "state.light[1].diffuse", set_light, {0.3f, 0.6f, 0.9f, 0.4f}},
    {"FragmentMaterialDiffuse",
     GL_FRAGMENT_PROGRAM_ARB,
     "state.material.diffuse",
     set_material,
     {0.4f, 0.8f, 0.2f, 0.6f}},
    {"FragmentTextureMatrixRow",
     GL_FRAGMENT_PROGRAM_ARB,
     "state.matrix.texture[0].row[1]",
     set_matrices,
     {0, 1, 0, 0.5f}},
    {"LightPosition", GL_VERTEX_PROGRAM_ARB, "state.light[1].position", set_light, {0.1f, 0.2f, 0.3f, 0.5f}},
    {"LightAttenuation", GL_VERTEX_PROGRAM_ARB, "state.light[1].attenuation", set_light, {0.5f, 0.25f, 0.125f, 0.75f}},
    {"LightProductDiffuse",
     GL_VERTEX_PROGRAM_ARB,
     "state.lightprod[1].diffuse",
     set_material,
     {0.12f, 0.48f, 0.18f, 0.6f}},
    {"LightProductAmbient",
     GL_VERTEX_PROGRAM_ARB,
     "state.lightprod[1].front.ambient",
     set_material,
     {0.1f, 0.2f, 0.2f, 0.9f}},
    {"SceneColour", GL_VERTEX_PROGRAM_ARB, "state.lightmodel.scenecolor", set_material, {0.2f, 0.15f, 0.4f, 0.6f}},
    {"MaterialShininess", GL_VERTEX_PROGRAM_ARB, "state.material.shininess", set_material, {0.5f, 0, 0, 1}},
    {"MaterialEmission", GL_VERTEX_PROGRAM_ARB, "state.material.front.emission", set_material, {0.1f, 0.05f, 0, 0.3f}},
    {"PointSize", GL_VERTEX_PROGRAM_ARB, "state.point.size", set_point, {0.75f, 0.25f, 0.5f, 0.125f}},
    {"PointAttenuation", GL_VERTEX_PROGRAM_ARB, "state.point.attenuation", set_point, {0.2f, 0.4f, 0.6f, 1}},
    {"ClipPlane", GL_VERTEX_PROGRAM_ARB, "state.clip[2].plane", set_clip_plane, {0.5f, 0.25f, 0.75f, 0.125f}},
    {"TexgenEyePlane", GL_VERTEX_PROGRAM_ARB, "state.texgen[0].eye.t", set_texgen, {0.3f, 0.6f, 0.9f, 0.15f}},
    {"TextureMatrixTransposeRow",
     GL_VERTEX_PROGRAM_ARB,
     "state.matrix.texture.transpose.row[3]",
     set_matrices,
     {0.25f, 0.5f, 0.75f, 1}},
    {"VertexFogColour", GL_VERTEX_PROGRAM_ARB, "state.fog.color", set_fog, {0.2f, 0.4f, 0.6f, 0.8f}},
};

// Like program_probe, but the program only copies one bound state vector to the colour, so the
// pixel shows the value the driver supplied.
Probe binding_probe(const BindingCase &k) {
  const bool vertex = k.target == GL_VERTEX_PROGRAM_ARB;
  Probe p;
  p.name = std::string("Binding") + k.name;
  std::string text = vertex ? "!!ARBvp1.0\n" : "!!ARBfp1.0\n";
  text += std::string("PARAM s = ") + k.binding + ";\n";
  if (vertex)
    text += kPassThroughPosition;
  text += "MOV result.color, s;\nEND\n";
  p.draw = [k, text] {
    k.set();
    load_program(k.target, text);
    window_quad();
  };
  p.want = everywhere(k.want);
  return p;
}

// ---- The fragment's own inputs and outputs.

// The fragment position: the pixel centre over the window's size, the
// window depth (0.5 at z 0) and 1 / w.
Probe position_probe() {
  // The factor 0.03125 is 1 / 32 and has to match kModelWindowSize. Pixel 0 then gives 0.5 / 32 =
  // 0.015625, since positions are at pixel centres.
  Probe p;
  p.name = "FragmentPosition";
  p.draw = [] {
    load_program(GL_FRAGMENT_PROGRAM_ARB,
                 "!!ARBfp1.0\nTEMP t;\nMUL t, fragment.position, {0.03125, 0.03125, 1, 1};\n"
                 "MOV result.color, t;\nEND\n");
    window_quad();
  };
  p.want = [](int x, int y) -> std::optional<Rgba> {
    return Rgba{(float(x) + 0.5f) / kModelWindowSize, (float(y) + 0.5f) / kModelWindowSize, 0.5f, 1};
  };
  return p;
}

// KIL of the texture coordinate's s less a half: the left half dies.
Probe kill_probe() {
  Probe p;
  p.name = "FragmentKil";
  p.draw = [] {
    load_program(GL_FRAGMENT_PROGRAM_ARB,
                 "!!ARBfp1.0\nTEMP t;\nSUB t, fragment.texcoord[0], 0.5;\nKIL t.x;\n"
                 "MOV result.color, {0.2, 0.9, 0.4, 1};\nEND\n");
    window_quad();
  };
  p.want = [](int x, int) -> std::optional<Rgba> {
    // KIL drops a fragment if its operand is negative. At x 15 it is 15.5 / 32 - 0.5, about
    // -0.016, and at x 16 about +0.016, so the split falls exactly at half; dropped pixels keep
    // the cleared zero.
    return x < kModelWindowSize / 2 ? Rgba{0, 0, 0, 0} : Rgba{0.2f, 0.9f, 0.4f, 1};
  };
  return p;
}

// result.depth replaces the fragment's depth.
Probe depth_output_probe() {
  Probe p;
  p.name = "FragmentDepthOutput";
  p.readback = Readback::depth;
  // Far below the step between neighbouring columns, 0.5 / 32 = 0.015625, so a depth taken from
  // the wrong column fails.
  p.tolerance = 2e-6f;
  p.draw = [] {
    load_program(GL_FRAGMENT_PROGRAM_ARB,
                 "!!ARBfp1.0\nMOV result.color, 1;\nMUL result.depth.z, fragment.texcoord[0].x, 0.5;\nEND\n");
    // GL writes depth only while the depth test is enabled. GL_ALWAYS then lets every fragment
    // store its value, whatever the buffer holds.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_ALWAYS);
    window_quad();
  };
  // Depth is half the s coordinate, so it runs from about 0.008 to 0.492 across the window. The
  // quad's own constant depth would not vary with x.
  p.want = [](int x, int) -> std::optional<Rgba> { return Rgba{(float(x) + 0.5f) / kModelWindowSize * 0.5f, 0, 0, 0}; };
  return p;
}

// ---- Texture instructions over an 8 x 8 texture whose levels are each
// one colour (red, green, blue, white), sampled nearest per level.

constexpr Rgba kLevelColours[4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}};

void level_texture() {
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  // Sizes 8, 4, 2 and 1 form the full chain; with a mipmapping filter a missing level would leave
  // the texture incomplete.
  for (int level = 0; level < 4; level++) {
    const int size = 8 >> level;
    std::vector<uint8_t> texels(size_t(size) * size * 4);
    for (size_t i = 0; i < texels.size(); i++)
      texels[i] = uint8_t(kLevelColours[level][i % 4] * 255);
    // Texel (0, 0) of level 0 is darker, to show which texel a
    // coordinate takes.
    if (level == 0)
      texels[0] = 128;
    glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

struct TextureCase {
  const char *name;
  const char *body;  // over the texture coordinate's t
  // Coordinates scale by 8 to texels: (0.05, 0.1) is (0.4, 0.8), the dark texel (0, 0). Txp's
  // (0.1, 0.2) reaches it only once divided by its q of 2; undivided, it would take texel (0, 1).
  Rgba want;
};

// The window's texture coordinates run 0..1 over 32 pixels, an eighth of
// the level 0 texels a pixel: lambda is -2, so a bias of 3 takes level 1
// and of 4.9 level 3.
const TextureCase kTextureCases[] = {
    {"Tex", "TEX result.color, {0.7, 0.4, 0, 1}, texture[0], 2D;", {1, 0, 0, 1}},
    {"TexTexelZero", "TEX result.color, {0.05, 0.1, 0, 1}, texture[0], 2D;", {u8(128), 0, 0, 1}},
    {"Txp", "TXP result.color, {0.1, 0.2, 0, 2}, texture[0], 2D;", {u8(128), 0, 0, 1}},
    {"TxpFar", "TXP result.color, {1.2, 0.4, 0, 2}, texture[0], 2D;", {1, 0, 0, 1}},
    {"TxbLevel3", "MOV t, fragment.texcoord[0]; MOV t.w, 4.9; TXB result.color, t, texture[0], 2D;", {1, 1, 1, 1}},
    {"TxbNoBias", "MOV t, fragment.texcoord[0]; MOV t.w, 0; TXB result.color, t, texture[0], 2D;", {1, 0, 0, 1}},
    {"TexModulated",
     "TEX t, fragment.texcoord[0], texture[0], 2D; MUL result.color, t, {0.5, 1, 1, 0.25};",
     {0.5f, 0, 0, 0.25f}},
};

Probe texture_probe(const TextureCase &k) {
  Probe p;
  p.name = std::string("Fragment") + k.name;
  const std::string text = std::string("!!ARBfp1.0\nTEMP t;\n") + k.body + "\nEND\n";
  p.draw = [text] {
    level_texture();
    load_program(GL_FRAGMENT_PROGRAM_ARB, text);
    window_quad();
  };
  const Rgba want = k.want;
  // Found from the body's text: a case that samples by the interpolated coordinate sweeps the
  // texture and meets the dark texel, while constant coordinates give one colour everywhere.
  const bool whole_texture = std::string(k.body).find("fragment.texcoord") != std::string::npos;
  // Sampling level 0 by the window's coordinates, the four pixels in the
  // lower left corner take texel (0, 0).
  p.want = [want, whole_texture](int x, int y) -> std::optional<Rgba> {
    // One texel spans 32 / 8 = 4 pixels each way. Comparing with level 0's colour leaves out
    // TxbLevel3, whose level has no dark texel.
    if (whole_texture && want == kLevelColours[0] && x < 4 && y < 4)
      return Rgba{u8(128), 0, 0, 1};
    // The same corner for TexModulated, recognised by its red of 0.5; the darker red is halved by
    // the program too.
    if (whole_texture && want[0] == 0.5f && x < 4 && y < 4)
      return Rgba{u8(128) * 0.5f, 0, 0, 0.25f};
    return want;
  };
  return p;
}

// Collects the probes of the three tables and the single ones. Instruction and texture cases share
// the prefix "Fragment", so their names must differ from one another to give distinct probe names.
std::vector<Probe> program_probes() {
  std::vector<Probe> out;
  for (const ProgramCase &k : kCases) {
    if (k.stages & kFragment)
      out.push_back(program_probe(k, GL_FRAGMENT_PROGRAM_ARB));
    if (k.stages & kVertex)
      out.push_back(program_probe(k, GL_VERTEX_PROGRAM_ARB));
  }
  for (const BindingCase &k : kBindings)
    out.push_back(binding_probe(k));
  out.push_back(position_probe());
  out.push_back(kill_probe());
  out.push_back(depth_output_probe());
  for (const TextureCase &k : kTextureCases)
    out.push_back(texture_probe(k));
  return out;
}

// Built during static initialisation, when no context is current: building a probe must only
// assemble text and closures and leave GL calls to draw.
const std::vector<Probe> kProgramProbes = program_probes();

class ProgramProbe : public PixelProbe {};
TEST_P(ProgramProbe, MatchesGl) { run(); }
INSTANTIATE_TEST_SUITE_P(ArbPrograms, ProgramProbe, testing::ValuesIn(on_model_chips(kProgramProbes)), probe_name);

}  // namespace
}  // namespace e2e::probe
