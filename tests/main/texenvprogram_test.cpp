// Generated texture-environment fragment programs: the listings generated
// for a table of keys (combine modes, crossbar, bump mapping, colour sum,
// fog, several draw buffers), the key built from GL state and the cache
// behind the look-up.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "main/core_fixture.h"
#include "main/enable.h"
#include "main/fog.h"
#include "main/state.h"
#include "main/state_test_context.h"
#include "main/windowed_state_context.h"
#include "main/texenv.h"
#include "main/texenvprogram.h"
#include "main/teximage_api.h"
#include "main/texobj.h"
#include "main/texparam.h"
#include "main/texstate.h"
#include "program/prog_cache.h"
#include "program/program.h"
#include "program/program_fixture.h"
#include "program/program_listing.h"

namespace {

using program_test::listing;

// Target numbers as the key stores them. KeyLengthFollowsTheHighestEnabledUnit compares TARGET_2D
// with a key built from GL state, so these must agree with the numbering the state code uses.
constexpr uint32_t TARGET_2D = 5, TARGET_CUBE = 2;

texenv_arg arg(uint32_t source, uint32_t operand) {
  return texenv_arg{static_cast<uint8_t>(source), static_cast<uint8_t>(operand)};
}

// Unit u enabled on a 2D texture with the given modes and arguments; the
// alpha arguments default to the RGB sources with SRC_ALPHA.
void set_unit(texenv_state_key &k, uint32_t u, uint32_t mode_rgb, std::initializer_list<texenv_arg> rgb,
              uint32_t mode_a = ~0u, std::initializer_list<texenv_arg> alpha = {}) {
  texenv_unit_key &unit = k.unit[u];
  unit.enabled = 1;
  unit.target_index = TARGET_2D;
  unit.mode_rgb = mode_rgb;
  // ~0u stands for "not given" and repeats the RGB mode, so a call that names one mode gets the
  // same combine for colour and alpha.
  unit.mode_a = mode_a == ~0u ? mode_rgb : mode_a;
  unit.num_args_rgb = static_cast<uint32_t>(rgb.size());
  uint32_t i = 0;
  for (const texenv_arg &a : rgb)
    unit.rgb[i++] = a;
  // An empty alpha list means "derive it", even when an alpha mode was passed. The RGB operand is
  // dropped here: a source read as ONE_MINUS_SRC_COLOR gets plain SRC_ALPHA, so a case that needs
  // the complement in alpha has to spell its alpha arguments out.
  if (alpha.size() == 0) {
    for (i = 0; i < rgb.size(); ++i)
      unit.alpha[i] = arg(unit.rgb[i].source, TEXENV_OPR_SRC_ALPHA);
    unit.num_args_a = static_cast<uint32_t>(rgb.size());
  } else {
    // i still holds the RGB argument count at this point and has to restart for the alpha slots.
    i = 0;
    for (const texenv_arg &a : alpha)
      unit.alpha[i++] = a;
    unit.num_args_a = static_cast<uint32_t>(alpha.size());
  }
  k.enabled_units |= 1u << u;
  // The count reaches up to the highest enabled unit and includes gaps: enabling unit 2 alone
  // gives 3. The test makes calls in any order possible by raising the count but not lowering it.
  if (k.unit_count < u + 1)
    k.unit_count = u + 1;
  // Bit 4 + u marks unit u's texture coordinate as delivered, which is IN[4 + u] in the listings:
  // unit 1 sets bit 5 and is fetched with IN[5].
  k.inputs_available |= 1u << (4 + u);
}

const texenv_arg TEX = arg(TEXENV_SRC_TEXTURE, TEXENV_OPR_SRC_COLOR);
// On unit 0 there is no earlier result, so this argument resolves to the primary colour. That is
// why the listings show IN[1] for it.
const texenv_arg PREV = arg(TEXENV_SRC_PREVIOUS, TEXENV_OPR_SRC_COLOR);
const texenv_arg PRIMARY = arg(TEXENV_SRC_PRIMARY_COLOR, TEXENV_OPR_SRC_COLOR);
// Resolves to the colour of the unit that reads it, listed as {texenv[0].color} for unit 0.
const texenv_arg CONSTANT = arg(TEXENV_SRC_CONSTANT, TEXENV_OPR_SRC_COLOR);

struct texenv_case {
  const char *what;
  // Edits a key that generate() has already zeroed and given one draw buffer and the primary
  // colour, so a case states just its differences.
  std::function<void(texenv_state_key &)> set;
  std::string expected;
  // The ALU count includes the closing END: "MOV, END" is 2 and "TXP, MUL, END" is 2 plus one
  // texture instruction. Indirections start at 1 even for a program that fetches nothing.
  uint32_t alu = 0, tex = 0, indirections = 1;
};

class GeneratedTexenvProgram : public program_test::ProgramTest {
 protected:
  // Runs the generator directly on a hand-made key, without the cache. The caller releases the
  // returned program with unref().
  gl_program *generate(const std::function<void(texenv_state_key &)> &set) {
    texenv_state_key key;
    // Fields that a case does not mention must read as zero, since the generator looks at the
    // whole key: a stray shadow or fog bit would change the listing.
    std::memset(&key, 0, sizeof key);
    key.draw_buffers = 1;
    // Bit 1 is the primary colour, IN[1]. Without it the generator reads {internal.current[3]}
    // instead, as the second case of the table shows.
    key.inputs_available = 0x2;
    set(key);
    gl_program *prog = make(GL_FRAGMENT_PROGRAM_ARB);
    _vorn_generate_texenv_fragment_program(ctx(), &key, prog);
    return prog;
  }
};

// Compares complete listings, so a change in instruction order, in the numbering of temporaries or
// in the merging of the RGB and alpha halves shows up here, even when the resulting colour would
// be the same.
TEST_F(GeneratedTexenvProgram, ListingsForTextureEnvironments) {
  const texenv_case cases[] = {
      {"no unit: the primary colour", [](texenv_state_key &) {}, "MOV OUT[2], IN[1]\nEND\n", 2, 0},
      {"no unit, colour not delivered: the current colour", [](texenv_state_key &k) { k.inputs_available = 0; },
       "MOV OUT[2], {internal.current[3]}\nEND\n", 2, 0},
      {"no unit with the colour sum",
       [](texenv_state_key &k) {
         k.secondary_color = 1;
         // Bits 1 and 2 deliver both colours as IN[1] and IN[2]. The sum touches xyz alone, and
         // alpha is copied from the primary colour by a second instruction.
         k.inputs_available = 0x6;
       },
       "ADD OUT[2].xyz, IN[1], IN[2]\nMOV OUT[2].w, IN[1]\nEND\n", 3, 0},
      {"two draw buffers", [](texenv_state_key &k) { k.draw_buffers = 2; },
       "MOV OUT[3], IN[1]\nMOV OUT[4], IN[1]\nEND\n", 3, 0},
      {"GL_REPLACE on a 2D texture: the fetched texel itself",
       [](texenv_state_key &k) { set_unit(k, 0, TEXENV_MODE_REPLACE, {TEX}); },
       "TXP TEMP[0], IN[4], texture[0] 2D\nMOV OUT[2], TEMP[0]\nEND\n", 2, 1},
      {"GL_MODULATE as the last unit writes the result",
       [](texenv_state_key &k) {
         // The derived alpha half has the same mode and sources as RGB, so one four-component MUL
         // covers both. Being the last unit, it writes OUT[2] without a temporary or a final MOV.
         set_unit(k, 0, TEXENV_MODE_MODULATE, {TEX, PREV});
       },
       "TXP TEMP[0], IN[4], texture[0] 2D\nMUL OUT[2], TEMP[0], IN[1]\nEND\n", 2, 1},
      {"RGB scale 2: a temporary, then the saturating scale",
       [](texenv_state_key &k) {
         set_unit(k, 0, TEXENV_MODE_MODULATE, {TEX, PREV});
         // The shift is a power of two: 1 gives a factor of 2, while the alpha shift stays 0 and
         // gives 1, hence the constant {2,2,2,1}.
         k.unit[0].scale_shift_rgb = 1;
       },
       "TXP TEMP[0], IN[4], texture[0] 2D\n"
       "MUL TEMP[1], TEMP[0], IN[1]\n"
       "MUL_SAT TEMP[1], TEMP[1], {2,2,2,1}\n"
       "MOV OUT[2], TEMP[1]\n"
       "END\n",
       4, 1},
      {"GL_DOT3_RGBA_EXT ignores both scales",
       [](texenv_state_key &k) {
         set_unit(k, 0, TEXENV_MODE_DOT3_RGBA_EXT, {TEX, PRIMARY});
         // Shifts of 1 and 2 would multiply by 2 and 4, yet the expected listing holds no scale
         // instruction. Each MAD only expands an argument from 0..1 to -1..1 as 2x - 1.
         k.unit[0].scale_shift_rgb = 1;
         k.unit[0].scale_shift_a = 2;
       },
       "TXP TEMP[0], IN[4], texture[0] 2D\n"
       "MAD TEMP[1], {2,2,2,2}, TEMP[0], {-1,-1,-1,-1}\n"
       "MAD TEMP[2], {2,2,2,2}, IN[1], {-1,-1,-1,-1}\n"
       "DP3_SAT OUT[2], TEMP[1], TEMP[2]\n"
       "END\n",
       4, 1},
      {"GL_DOT3_RGB of one argument with itself computes it once",
       [](texenv_state_key &k) {
         // Both RGB arguments are the same texel, so one expanded copy in TEMP[1] feeds both sides
         // of the dot product. Alpha has its own mode, which splits the output into an .xyz and a
         // .w write.
         set_unit(k, 0, TEXENV_MODE_DOT3_RGB, {TEX, TEX}, TEXENV_MODE_REPLACE, {PREV});
       },
       "TXP TEMP[0], IN[4], texture[0] 2D\n"
       "MAD TEMP[1], {2,2,2,2}, TEMP[0], {-1,-1,-1,-1}\n"
       "DP3_SAT OUT[2].xyz, TEMP[1], TEMP[1]\n"
       "MOV OUT[2].w, IN[1]\n"
       "END\n",
       4, 1},
      {"a unit reading GL_TEXTURE0 shares unit 0's fetch",
       [](texenv_state_key &k) {
         set_unit(k, 0, TEXENV_MODE_MODULATE, {TEX, PREV});
         // GL_TEXTURE0 names unit 0's texel whichever unit reads it, so TEMP[0] is reused and the
         // program has two fetches, not three. Unit 0's product stays in TEMP[2] although this
         // unit does not read it.
         set_unit(k, 1, TEXENV_MODE_ADD, {TEX, arg(TEXENV_SRC_TEXTURE0, TEXENV_OPR_SRC_COLOR)});
       },
       "TXP TEMP[0], IN[4], texture[0] 2D\n"
       "TXP TEMP[1], IN[5], texture[1] 2D\n"
       "MUL TEMP[2], TEMP[0], IN[1]\n"
       "ADD_SAT OUT[2], TEMP[1], TEMP[0]\n"
       "END\n",
       3, 2},
      {"GL_MODULATE_SUBTRACT_ATI is clamped",
       [](texenv_state_key &k) {
         // Argument order matters: the first is multiplied by the third and the second is
         // subtracted, so CONSTANT becomes the factor and PRIMARY the negated term.
         set_unit(k, 0, TEXENV_MODE_MODULATE_SUBTRACT, {TEX, PRIMARY, CONSTANT});
       },
       "TXP TEMP[0], IN[4], texture[0] 2D\nMAD_SAT OUT[2], TEMP[0], {texenv[0].color}, -IN[1]\nEND\n", 2, 1},
      {"decal-like: separate RGB interpolation and alpha replace",
       [](texenv_state_key &k) {
         // The third argument is the blend weight and becomes the first operand of LRP. Read
         // through SRC_ALPHA in the RGB half, it is spread over the components as .wwww.
         set_unit(k, 0, TEXENV_MODE_INTERPOLATE, {TEX, PREV, arg(TEXENV_SRC_TEXTURE, TEXENV_OPR_SRC_ALPHA)},
                  TEXENV_MODE_REPLACE, {arg(TEXENV_SRC_PREVIOUS, TEXENV_OPR_SRC_ALPHA)});
       },
       "TXP TEMP[0], IN[4], texture[0] 2D\n"
       "LRP OUT[2].xyz, TEMP[0].wwww, TEMP[0], IN[1]\n"
       "MOV OUT[2].w, IN[1]\n"
       "END\n",
       3, 1},
      {"one minus the source colour",
       [](texenv_state_key &k) {
         // The alpha arguments are given explicitly so that they are complemented like the RGB
         // ones. Both halves then match and share one four-component SUB and one MUL.
         set_unit(
             k, 0, TEXENV_MODE_MODULATE, {arg(TEXENV_SRC_TEXTURE, TEXENV_OPR_ONE_MINUS_SRC_COLOR), PREV},
             TEXENV_MODE_MODULATE,
             {arg(TEXENV_SRC_TEXTURE, TEXENV_OPR_ONE_MINUS_SRC_ALPHA), arg(TEXENV_SRC_PREVIOUS, TEXENV_OPR_SRC_ALPHA)});
       },
       "TXP TEMP[0], IN[4], texture[0] 2D\n"
       "SUB TEMP[1], {1,1,1,1}, TEMP[0]\n"
       "MUL OUT[2], TEMP[1], IN[1]\n"
       "END\n",
       3, 1},
      {"GL_ADD_SIGNED under GL_COMBINE4_NV: signed sum of products",
       [](texenv_state_key &k) {
         // Computes a * b + c * d - 0.5. The zero source is not folded away: it appears as the
         // constant {0,0,0,0} in the MAD, and clamping waits until the final subtraction.
         set_unit(k, 0, TEXENV_MODE_ADD_SIGNED_PRODUCTS,
                  {TEX, PRIMARY, CONSTANT, arg(TEXENV_SRC_ZERO, TEXENV_OPR_SRC_COLOR)});
       },
       "TXP TEMP[0], IN[4], texture[0] 2D\n"
       "MUL TEMP[1], TEMP[0], IN[1]\n"
       "MAD TEMP[1], {texenv[0].color}, {0,0,0,0}, TEMP[1]\n"
       "SUB_SAT OUT[2], TEMP[1], {0.5,0.5,0.5,0.5}\n"
       "END\n",
       4, 1},
      {"bump map on unit 0 rotating unit 1's coordinates",
       [](texenv_state_key &k) {
         // The second argument does not name a colour here but the unit whose coordinates are
         // moved, unit 1. The texel's x and y scale the two matrix rows, which are added to IN[5]
         // before unit 1 samples. That fetch depends on an earlier one, hence two indirections.
         set_unit(k, 0, TEXENV_MODE_BUMP_ENVMAP, {TEX, arg(TEXENV_SRC_TEXTURE0 + 1, TEXENV_OPR_SRC_COLOR)},
                  TEXENV_MODE_REPLACE, {arg(TEXENV_SRC_TEXTURE, TEXENV_OPR_SRC_ALPHA)});
         // The bump unit yields no colour for the next unit, so PREV still resolves to the primary
         // colour IN[1].
         set_unit(k, 1, TEXENV_MODE_MODULATE, {TEX, PREV});
       },
       "TXP TEMP[0], IN[4], texture[0] 2D\n"
       "MAD TEMP[1], TEMP[0].xxxx, {internal.rotMatrixRow0}, IN[5]\n"
       "MAD TEMP[1], TEMP[0].yyyy, {internal.rotMatrixRow1}, TEMP[1]\n"
       "MOV TEMP[0], {0,0,0,1}\n"
       "TXP TEMP[2], TEMP[1], texture[1] 2D\n"
       "MUL OUT[2], TEMP[2], IN[1]\n"
       "END\n",
       5, 2, 2},
      {"a shadow cube map",
       [](texenv_state_key &k) {
         set_unit(k, 0, TEXENV_MODE_REPLACE, {TEX});
         // Has to follow set_unit(), which stores the 2D target.
         k.unit[0].target_index = TARGET_CUBE;
         k.unit[0].shadow = 1;
       },
       "TXP TEMP[0], IN[4], texture[0] SHADOW CUBE\nMOV OUT[2], TEMP[0]\nEND\n", 2, 1},
      {"texture coordinates not delivered: the current ones",
       [](texenv_state_key &k) {
         set_unit(k, 0, TEXENV_MODE_REPLACE, {TEX});
         // Takes back the coordinate bit that set_unit() raised and leaves the primary colour, so
         // the order of these two lines matters.
         k.inputs_available = 0x2;
       },
       "TXP TEMP[0], {internal.current[8]}, texture[0] 2D\nMOV OUT[2], TEMP[0]\nEND\n", 2, 1},
  };
  for (const texenv_case &c : cases) {
    gl_program *prog = generate(c.set);
    // Expectations that do not abort let the remaining cases run and the program reach unref();
    // the case's text identifies the failing row.
    EXPECT_EQ(listing(prog), c.expected) << c.what;
    EXPECT_EQ(prog->NumAluInstructions, c.alu) << c.what;
    EXPECT_EQ(prog->NumTexInstructions, c.tex) << c.what;
    EXPECT_EQ(prog->NumTexIndirections, c.indirections) << c.what;
    unref(prog);
  }
}

TEST_F(GeneratedTexenvProgram, ProgramRecordsWhatItSamplesAndWrites) {
  gl_program *prog = generate([](texenv_state_key &k) {
    set_unit(k, 0, TEXENV_MODE_REPLACE, {TEX});
    // Unit 1 is left disabled, so the masks have a gap: 0x5 is samplers 0 and 2, and the shadow
    // mask 0x4 is sampler 2 by itself.
    set_unit(k, 2, TEXENV_MODE_MODULATE, {TEX, PREV});
    k.unit[2].shadow = 1;
    k.unit[2].cyl_wrap = 1;
  });
  EXPECT_EQ(prog->SamplersUsed, 0x5u);
  EXPECT_EQ(prog->ShadowSamplers, 0x4u);
  EXPECT_EQ(prog->SamplerUnits[2], 2u);
  EXPECT_EQ(prog->InputFlags[0] & 0x10u, 0x10u);
  EXPECT_EQ(prog->InputsRead, (1u << 4) | (1u << 6));  // unit 2 modulates unit 0's texel, not the colour
  // One draw buffer writes the single colour output, OUT[2].
  EXPECT_EQ(prog->OutputsWritten, uint64_t{1} << 2);
  EXPECT_EQ(prog->Target, static_cast<GLenum>(GL_FRAGMENT_PROGRAM_ARB));
  unref(prog);

  prog = generate([](texenv_state_key &k) { k.draw_buffers = 3; });
  // With several draw buffers the outputs start at OUT[3]: three of them are bits 3, 4 and 5,
  // which is 0x38.
  EXPECT_EQ(prog->OutputsWritten, uint64_t{0x38});
  unref(prog);
}

TEST_F(GeneratedTexenvProgram, FogIsBlendedAfterTheCombineAndTheOptionCleared) {
  // The fog option comes from the context, not from the key: the second program below leaves
  // fog_mode at 0 and still reports GL_EXP.
  ctx()->Fog.Mode = GL_EXP;
  gl_program *prog = generate([](texenv_state_key &k) {
    k.fog = 1;
    k.fog_mode = 1;
  });
  // The combined colour goes to a clamped temporary first because the blend has to read it. The
  // factor is 2 raised to the negated product of parameter and fog coordinate, clamped, and LRP
  // mixes the colour with the fog colour by it. Alpha is not fogged.
  EXPECT_EQ(listing(prog),
            "MOV_SAT TEMP[0], IN[1]\n"
            "MUL TEMP[1].x, {internal.fogParamsOptimized}.zzzz, IN[3].xxxx\n"
            "EX2_SAT TEMP[1].x, -TEMP[1].xxxx\n"
            "LRP OUT[2].xyz, TEMP[1].xxxx, TEMP[0], {fog.color}\n"
            "MOV OUT[2].w, TEMP[0]\n"
            "END\n");
  // Zero because the blend is now part of the instructions; an option left set would ask for fog a
  // second time.
  EXPECT_EQ(reinterpret_cast<fragment_program_record *>(prog)->FogOption, 0u);
  // IN[3] is read directly although the key's inputs_available holds only bit 1.
  EXPECT_TRUE(prog->InputsRead & (1u << 3));
  unref(prog);

  // No draw buffer: nothing to blend into.
  prog = generate([](texenv_state_key &k) {
    k.fog = 1;
    // Without an output the fog instructions are left out, so the option keeps its value.
    k.draw_buffers = 0;
  });
  EXPECT_EQ(listing(prog), "END\n");
  EXPECT_EQ(reinterpret_cast<fragment_program_record *>(prog)->FogOption, static_cast<GLenum>(GL_EXP));
  unref(prog);
}

TEST_F(GeneratedTexenvProgram, TheLongestProgramFitsAndEveryUnitCounts) {
  // Eight GL_COMBINE4_NV units with four computed arguments each for RGB
  // and alpha, scaled, into several draw buffers with the colour sum.
  gl_program *prog = generate([](texenv_state_key &k) {
    for (uint32_t u = 0; u < 8; ++u) {
      // A plain wrapper around arg(); the complement comes from the ONE_MINUS operands passed to
      // it.
      const auto minus = [](uint32_t src, uint32_t op) { return arg(src, op); };
      set_unit(k, u, TEXENV_MODE_ADD_SIGNED_PRODUCTS,
               {minus(TEXENV_SRC_TEXTURE, TEXENV_OPR_ONE_MINUS_SRC_COLOR),
                minus(TEXENV_SRC_PREVIOUS, TEXENV_OPR_ONE_MINUS_SRC_COLOR),
                minus(TEXENV_SRC_CONSTANT, TEXENV_OPR_ONE_MINUS_SRC_COLOR),
                minus(TEXENV_SRC_PRIMARY_COLOR, TEXENV_OPR_ONE_MINUS_SRC_COLOR)},
               TEXENV_MODE_ADD_SIGNED_PRODUCTS,
               {minus(TEXENV_SRC_PREVIOUS, TEXENV_OPR_ONE_MINUS_SRC_ALPHA),
                minus(TEXENV_SRC_TEXTURE, TEXENV_OPR_ONE_MINUS_SRC_ALPHA),
                minus(TEXENV_SRC_PRIMARY_COLOR, TEXENV_OPR_ONE_MINUS_SRC_ALPHA),
                minus(TEXENV_SRC_CONSTANT, TEXENV_OPR_ONE_MINUS_SRC_ALPHA)});
      k.unit[u].scale_shift_rgb = 1;
    }
    k.secondary_color = 1;
    k.draw_buffers = 8;
    // set_unit() adds coordinate bits only, so the secondary colour's bit 2 has to be added by
    // hand.
    k.inputs_available |= 0x6;
  });
  EXPECT_EQ(prog->NumTexInstructions, 8u);
  // Eight fetches; 15 instructions per unit, being eight SUBs for the complemented arguments,
  // three combine steps for each of RGB and alpha, and one scale; then an ADD and a MOV for each
  // of eight draw buffers; and END. That makes 145.
  EXPECT_EQ(prog->NumInstructions, 8u + 8u * 15u + 16u + 1u);
  EXPECT_EQ(prog->Instructions[prog->NumInstructions - 1].Opcode, OPCODE_END);
  unref(prog);
}

// ---- the key from GL state, and the cache ----

class TexenvLookup : public WindowedStateContext {
 protected:
  void configure() override {
    ctx->Extensions.ARB_multitexture = 1;
    ctx->Extensions.EXT_secondary_color = 1;
    // Makes state validation produce a generated program, which the tests then find in _Current
    // and _TexEnvProgram.
    ctx->FragmentProgram._MaintainTexEnvProgram = 1;
  }
  void bind_complete_texture() {
    GLuint name = 0;
    _vorn_GenTextures(1, &name);
    _vorn_BindTexture(GL_TEXTURE_2D, name);
    const GLubyte texel[4] = {10, 20, 30, 40};
    // A 1 x 1 base level is a whole mipmap chain by itself, so the texture is complete under GL's
    // default minification filter and the unit really becomes enabled.
    _vorn_TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    // Acts on the active unit, so a test for another unit calls _vorn_ActiveTexture first.
    _vorn_Enable(GL_TEXTURE_2D);
  }
  gl_program *validated_fragment_program() {
    // Marks the program state dirty so that validation looks the program up again even if no GL
    // state changed; the repeated calls in the cache tests depend on it.
    ctx->NewState |= _NEW_PROGRAM;
    _vorn_validate_derived_state(ctx);
    return ctx->FragmentProgram._Current;
  }
};

TEST_F(TexenvLookup, KeyLengthFollowsTheHighestEnabledUnit) {
  texenv_state_key key;
  // With no unit enabled the key is its 8-byte header.
  EXPECT_EQ(_vorn_make_texenv_state_key(ctx, &key), 8u);
  EXPECT_EQ(key.draw_buffers, 1u);
  EXPECT_EQ(key.inputs_available, 0x2u);

  _vorn_ActiveTexture(GL_TEXTURE2);
  bind_complete_texture();
  // The key is built from derived state, so validation has to come between the GL calls and the
  // key.
  _vorn_validate_derived_state(ctx);
  // Units 0 and 1 are disabled but still take their 12 bytes, because the length runs to the
  // highest enabled unit: 8 + 36 = 44.
  EXPECT_EQ(_vorn_make_texenv_state_key(ctx, &key), 8u + 3u * 12u);
  EXPECT_EQ(key.unit_count, 3u);
  EXPECT_EQ(key.enabled_units, 0x4u);
  EXPECT_EQ(key.unit[2].target_index, TARGET_2D);
  EXPECT_EQ(key.unit[2].mode_rgb, TEXENV_MODE_MODULATE);
  EXPECT_EQ(key.unit[2].rgb[1].source, TEXENV_SRC_PREVIOUS);
  EXPECT_EQ(key.inputs_available, 0x2u | (1u << 6));

  _vorn_Enable(GL_COLOR_SUM);
  _vorn_Enable(GL_FOG);
  _vorn_Fogi(GL_FOG_MODE, GL_EXP2);
  _vorn_validate_derived_state(ctx);
  _vorn_make_texenv_state_key(ctx, &key);
  EXPECT_EQ(key.secondary_color, 1u);
  EXPECT_EQ(key.fog, 1u);
  EXPECT_EQ(key.fog_mode, 2u);
  // The fog coordinate is never among the inputs the vertex stage names.
  EXPECT_EQ(key.inputs_available, 0x6u | (1u << 6));
}

TEST_F(TexenvLookup, ModulatedTextureFromState) {
  bind_complete_texture();
  gl_program *prog = validated_fragment_program();
  ASSERT_NE(prog, nullptr);
  EXPECT_EQ(listing(prog), "TXP TEMP[0], IN[4], texture[0] 2D\nMUL OUT[2], TEMP[0], IN[1]\nEND\n");
  EXPECT_EQ(ctx->FragmentProgram._TexEnvProgram, prog);
}

TEST_F(TexenvLookup, UnchangedStateHitsTheCacheAndAChangedKeyMisses) {
  prog_state_cache *cache = ctx->FragmentProgram.Cache;
  gl_program *plain = validated_fragment_program();
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(cache->n_items, 1u);
  // The same key returns the very same program, and the item count stays put.
  EXPECT_EQ(validated_fragment_program(), plain);
  EXPECT_EQ(cache->n_items, 1u);

  bind_complete_texture();
  gl_program *modulated = validated_fragment_program();
  EXPECT_NE(modulated, plain);
  _vorn_TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  gl_program *replaced = validated_fragment_program();
  EXPECT_NE(replaced, modulated);
  // One item for each distinct key so far: no texture, modulate and replace.
  EXPECT_EQ(cache->n_items, 3u);

  _vorn_TexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  EXPECT_EQ(validated_fragment_program(), modulated);
  _vorn_Disable(GL_TEXTURE_2D);
  // A disabled unit leaves no trace of its environment in the key, so this is the first key again.
  EXPECT_EQ(validated_fragment_program(), plain);
  EXPECT_EQ(cache->n_items, 3u);
}

TEST_F(TexenvLookup, CylindricalWrapFromTheTexturePriority) {
  bind_complete_texture();
  // This priority is what requests cylindrical wrapping; it must arrive as the same input flag
  // that cyl_wrap sets in a hand-made key.
  _vorn_TexParameterf(GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, 0.125f);
  gl_program *prog = validated_fragment_program();
  ASSERT_NE(prog, nullptr);
  EXPECT_EQ(prog->InputFlags[0] & 0x10u, 0x10u);
}

TEST_F(TexenvLookup, ProgramStringNotifyHearsEveryNewProgram) {
  // The hook is a plain function pointer, so its lambda cannot capture and counts in a static. The
  // reset keeps repeated runs in one process independent.
  static int notified;
  notified = 0;
  ctx->Driver.ProgramStringNotify = [](gl_context *, GLenum target, gl_program *) -> GLboolean {
    EXPECT_EQ(target, static_cast<GLenum>(GL_FRAGMENT_PROGRAM_ARB));
    ++notified;
    return GL_TRUE;
  };
  bind_complete_texture();
  validated_fragment_program();
  validated_fragment_program();
  // The second validation looks up again but hits the cache, so it generates nothing to announce.
  EXPECT_EQ(notified, 1);
}

TEST_F(TexenvLookup, NoProgramFromTheDriverCachesNothing) {
  ctx->Driver.NewProgram = [](gl_context *, GLenum, GLuint) -> gl_program * { return nullptr; };
  bind_complete_texture();
  _vorn_validate_derived_state(ctx);
  EXPECT_EQ(_vorn_lookup_texenv_fragment_program(ctx), nullptr);
  // The remaining item was cached before the hook was replaced; the null result adds no entry.
  EXPECT_EQ(ctx->FragmentProgram.Cache->n_items, 1u);
}

}  // namespace

namespace {

using GeneratedTexenvProgramDeathTest = GeneratedTexenvProgram;

TEST_F(GeneratedTexenvProgramDeathTest, RunningOutOfTemporariesEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // REPLACE needs a temporary for its texel, so the first request already exceeds the limit.
  ctx()->Const.FragmentProgram.MaxTemps = 0;
  // The statement runs in a child process, so the parent gets no program to release. Exit code and
  // message both have to match.
  EXPECT_EXIT(generate([](texenv_state_key &k) { set_unit(k, 0, TEXENV_MODE_REPLACE, {TEX}); }),
              ::testing::ExitedWithCode(1), "main/texenvprogram: out of temporaries");
}

TEST_F(GeneratedTexenvProgram, ExceededLimitsAreReportedAndTheProgramStillMade) {
  gl_program_limits &limits = ctx()->Const.FragmentProgram;
  // The program has one fetch, one indirection and two ALU instructions counting END, so each
  // limit is exceeded by one.
  limits.MaxTexInstructions = 0;
  limits.MaxAluInstructions = 1;
  limits.MaxTexIndirections = 0;
  ::testing::internal::CaptureStderr();
  gl_program *prog = generate([](texenv_state_key &k) { set_unit(k, 0, TEXENV_MODE_MODULATE, {TEX, PREV}); });
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Exceeded max nr indirect texture lookups"), std::string::npos) << err;
  EXPECT_NE(err.find("Exceeded max TEX instructions"), std::string::npos) << err;
  EXPECT_NE(err.find("Exceeded max ALU instructions"), std::string::npos) << err;
  // TXP, MUL and END: nothing was cut to meet the limits.
  EXPECT_EQ(prog->NumInstructions, 3u);
  unref(prog);
}

}  // namespace
