// The values the translated instructions compute: shaders whose inputs are
// uniforms (every pixel computes the same) are run through a one-pixel
// model of the backend instructions and compared with the IR interpreter on
// the same lowered IR.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <map>
#include <vector>

#include "fs_visit_fixture.h"
#include "glsl/glsl_types.h"
#include "glsl/ir_interpreter.h"
#include "glsl/ir_print_visitor.h"
#include "program/prog_parameter.h"

namespace fs_visit_test {
namespace {

// Runs the instruction list of one shader for one pixel. Only what a
// uniform-only shader uses after the set-up is modelled; anything else
// is an error.
class fs_model {
 public:
  fs_model(const fs_visitor &v, int gen) : v(v), gen(gen) {}

  // Flow partners are matched over the whole list, set-up included, because they are stored as
  // absolute indices; execution itself starts at first. The caller has to look at wrote as well,
  // since a run without a render target write also returns true.
  bool run(unsigned first) {
    std::vector<const fs_instruction *> code;
    for (const fs_instruction *inst : v.instructions.items<fs_instruction>())
      code.push_back(inst);
    if (!match_flow(code))
      return false;
    unsigned steps = 0;
    for (size_t pc = first; pc < code.size() && error.empty(); pc++) {
      // The step count bounds a translated loop whose exit condition never holds, so that it ends
      // as a test failure instead of a hang.
      if (++steps > 100000) {
        error = "runaway loop";
        break;
      }
      // step returns the index of the instruction it finished or jumped to, and the loop's pc++
      // then moves past it; every jump target in step is chosen with that increment in mind.
      pc = step(code, pc);
    }
    return error.empty();
  }

  float color[4] = {};
  bool wrote = false;
  // Set by the kill instruction, which does not stop the run, so colours may still be written
  // after it.
  bool discarded = false;
  std::string error;

 private:
  // Partners of the flow instructions: IF -> ELSE or ENDIF, ELSE -> ENDIF,
  // DO <-> WHILE, BREAK and CONT -> WHILE.
  bool match_flow(const std::vector<const fs_instruction *> &code) {
    // ifs holds the innermost open IF or, once seen, its ELSE. jumps runs parallel to loops, with
    // one list of BREAK and CONT indices per open loop.
    std::vector<size_t> ifs, loops;
    std::vector<std::vector<size_t>> jumps;
    for (size_t i = 0; i < code.size(); i++) {
      switch (code[i]->opcode) {
      case BRW_OPCODE_IF: ifs.push_back(i); break;
      case BRW_OPCODE_ELSE:
        if (ifs.empty())
          return fail("else without if");
        // The ELSE takes the IF's place on the stack so that ENDIF closes the ELSE. With IF at 0,
        // ELSE at 3 and ENDIF at 5, partner[0] is 3 and partner[3] is 5.
        partner[ifs.back()] = i;
        ifs.back() = i;
        break;
      case BRW_OPCODE_ENDIF:
        if (ifs.empty())
          return fail("endif without if");
        partner[ifs.back()] = i;
        ifs.pop_back();
        break;
      case BRW_OPCODE_DO:
        loops.push_back(i);
        jumps.emplace_back();
        break;
      case BRW_OPCODE_BREAK:
      case BRW_OPCODE_CONTINUE:
        if (loops.empty())
          return fail("jump outside a loop");
        jumps.back().push_back(i);
        break;
      case BRW_OPCODE_WHILE:
        if (loops.empty())
          return fail("while without do");
        // The WHILE remembers its DO. Its own index is known only now, so the jumps collected for
        // this loop are resolved here too.
        partner[i] = loops.back();
        for (size_t j : jumps.back())
          partner[j] = i;
        loops.pop_back();
        jumps.pop_back();
        break;
      default: break;
      }
    }
    return ifs.empty() && loops.empty() ? true : fail("open flow");
  }

  bool fail(const char *what) {
    error = what;
    return false;
  }

  // Gives the raw 32 bits of an operand, without type or modifiers. On an error it returns 0 and
  // sets error, which ends the run after the current step.
  uint32_t bits_of(const fs_operand &op) {
    switch (op.file) {
    case FS_FILE_IMMEDIATE: return op.imm.u;
    case FS_FILE_GENERAL: {
      // A missing key means the register was never written. Reporting that instead of reading 0
      // catches code that uses a value before computing it.
      auto it = grf.find({op.reg, op.reg_offset});
      if (it == grf.end())
        error = "read of an unwritten register " + brw_fs_operand_text(op);
      return it == grf.end() ? 0 : it->second;
    }
    case FS_FILE_MESSAGE: return op.hw_reg >= 0 && op.hw_reg < 16 ? mrf[op.hw_reg] : 0;
    case FS_FILE_UNIFORM: {
      // The slot leads to a pointer to the parameter's float, so the uniform values have to be set
      // and bound before the model runs.
      const unsigned slot = unsigned(op.hw_reg + op.reg_offset);
      const float value = *v.c->prog_data.push_params[slot];
      // Parameters are stored as floats whatever their kind. A value of 3.0 reads as the integer 3
      // for INT, but as the float's bits 0x40400000 in the default case.
      switch (v.c->prog_data.push_param_kinds[slot]) {
      case BRW_FS_PARAM_INT: return uint32_t(int32_t(value));
      case BRW_FS_PARAM_UINT: return uint32_t(value);
      case BRW_FS_PARAM_BOOL: return value != 0.0f ? 1 : 0;
      default: return std::bit_cast<uint32_t>(value);
      }
    }
    default: error = "unmodelled operand " + brw_fs_operand_text(op); return 0;
    }
  }

  // A source as a number of its type, with its modifiers.
  double read(const fs_operand &op) {
    const uint32_t b = bits_of(op);
    // A double holds every 32-bit integer and float exactly, so one number type serves all
    // operands. Bits 0xffffffff read as -1 for type D and as 4294967295 for the unsigned types.
    double x = op.type == BRW_REGISTER_TYPE_F   ? double(std::bit_cast<float>(b))
               : op.type == BRW_REGISTER_TYPE_D ? double(int32_t(b))
                                                : double(b);
    // The absolute value comes before the sign, so an operand with both modifiers yields -|x|.
    if (op.abs)
      x = std::fabs(x);
    return op.negate ? -x : x;
  }

  // Writes to an architecture register are dropped without an error: a CMP with such a destination
  // still sets the flag, which lives outside the register maps.
  void write_bits(const fs_operand &dst, uint32_t b) {
    if (dst.file == FS_FILE_GENERAL)
      grf[{dst.reg, dst.reg_offset}] = b;
    else if (dst.file == FS_FILE_MESSAGE && dst.hw_reg >= 0 && dst.hw_reg < 16)
      mrf[dst.hw_reg] = b;
    else if (dst.file != FS_FILE_ARCH)
      error = "unmodelled destination " + brw_fs_operand_text(dst);
  }

  void write(const fs_operand &dst, double x, bool saturate) {
    if (dst.type == BRW_REGISTER_TYPE_F) {
      float f = float(x);
      // Saturation applies to float destinations only. A NaN fails both comparisons and passes
      // through unchanged.
      if (saturate)
        f = f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f;
      write_bits(dst, std::bit_cast<uint32_t>(f));
    } else if (dst.type == BRW_REGISTER_TYPE_D) {
      write_bits(dst, uint32_t(int32_t(x)));
    } else {
      // The detour through int64_t keeps negative values defined: -1 becomes 0xffffffff, whereas a
      // direct cast of a negative double to an unsigned type is undefined.
      write_bits(dst, uint32_t(int64_t(x)));
    }
  }

  // With a NaN on either side only NZ holds, and an unknown modifier never does.
  static bool holds(uint32_t mod, double a, double b) {
    switch (mod) {
    case BRW_CONDITIONAL_Z: return a == b;
    case BRW_CONDITIONAL_NZ: return a != b;
    case BRW_CONDITIONAL_G: return a > b;
    case BRW_CONDITIONAL_GE: return a >= b;
    case BRW_CONDITIONAL_L: return a < b;
    case BRW_CONDITIONAL_LE: return a <= b;
    default: return false;
    }
  }

  // Callers pass math opcodes only, so whatever is not listed is the cosine. The operand b matters
  // to POW alone.
  double math(uint32_t opcode, double a, double b) {
    switch (opcode) {
    case FS_OP_MATH_INV: return 1.0 / a;
    case FS_OP_MATH_RSQ: return 1.0 / std::sqrt(a);
    case FS_OP_MATH_SQRT: return std::sqrt(a);
    case FS_OP_MATH_EXP2: return std::exp2(a);
    case FS_OP_MATH_LOG2: return std::log2(a);
    case FS_OP_MATH_POW: return std::pow(a, b);
    case FS_OP_MATH_SIN: return std::sin(a);
    default: return std::cos(a);
    }
  }

  size_t step(const std::vector<const fs_instruction *> &code, size_t pc) {
    const fs_instruction &i = *code[pc];
    // A predicated instruction is skipped when the flag is clear. SEL and IF are exempt because
    // they use the flag themselves to choose between two outcomes.
    if (i.predicated && !flag && i.opcode != BRW_OPCODE_SEL && i.opcode != BRW_OPCODE_IF)
      return pc;
    // The sources are read before this runs, so an instruction may overwrite its own operand. A
    // conditional modifier compares the result with zero.
    const auto alu = [&](double result) {
      write(i.dst, result, i.saturate);
      if (i.conditional_mod != 0)
        flag = holds(i.conditional_mod, result, 0.0);
    };
    switch (i.opcode) {
    case BRW_OPCODE_MOV: alu(read(i.src[0])); break;
    case BRW_OPCODE_ADD: alu(read(i.src[0]) + read(i.src[1])); break;
    case BRW_OPCODE_MUL: alu(read(i.src[0]) * read(i.src[1])); break;
    case BRW_OPCODE_SEL: alu(flag ? read(i.src[0]) : read(i.src[1])); break;
    case BRW_OPCODE_RNDD: alu(std::floor(read(i.src[0]))); break;
    case BRW_OPCODE_RNDZ: alu(std::trunc(read(i.src[0]))); break;
    // Under the default rounding mode nearbyint takes halves to the even neighbour, so 2.5 gives 2
    // and 3.5 gives 4.
    case BRW_OPCODE_RNDE: alu(std::nearbyint(read(i.src[0]))); break;
    case BRW_OPCODE_FRC: {
      const double x = read(i.src[0]);
      // Subtracting the floor keeps the fraction non-negative: -0.25 gives 0.75, not -0.25.
      alu(x - std::floor(x));
      break;
    }
    case BRW_OPCODE_AND:
    case BRW_OPCODE_OR:
    case BRW_OPCODE_XOR: {
      // Logical operations work on the raw bits, so neither operand types nor modifiers come into
      // play.
      const uint32_t a = bits_of(i.src[0]), b = bits_of(i.src[1]);
      const uint32_t r = i.opcode == BRW_OPCODE_AND ? a & b : i.opcode == BRW_OPCODE_OR ? a | b : a ^ b;
      write_bits(i.dst, r);
      if (i.conditional_mod != 0)
        flag = holds(i.conditional_mod, double(r), 0.0);
      break;
    }
    case BRW_OPCODE_NOT: write_bits(i.dst, ~bits_of(i.src[0])); break;
    case BRW_OPCODE_CMP:
      flag = holds(i.conditional_mod, read(i.src[0]), read(i.src[1]));
      // A true comparison is stored as all ones, not as 1, unlike a boolean uniform in bits_of.
      write_bits(i.dst, flag ? ~0u : 0u);
      break;
    case BRW_OPCODE_IF: {
      // An IF without sources tests the flag; one with sources makes its own comparison. When not
      // taken it returns its ELSE or ENDIF, and pc++ then enters the else-branch or leaves the
      // block.
      const bool taken = i.src[0].is_undefined() ? flag : holds(i.conditional_mod, read(i.src[0]), read(i.src[1]));
      return taken ? pc : partner.at(pc);
    }
    case BRW_OPCODE_ELSE: return partner.at(pc);  // the then-branch ran
    case BRW_OPCODE_ENDIF:
    case BRW_OPCODE_DO: break;
    // Back to the DO, from which pc++ enters the body again. A predicated WHILE with a clear flag
    // was already passed over above, which leaves the loop.
    case BRW_OPCODE_WHILE: return partner.at(pc);
    case BRW_OPCODE_BREAK: return partner.at(pc);
    // One before the WHILE, so that pc++ lands on it and its own predicate is still honoured;
    // BREAK returns the WHILE itself and so ends up behind the loop.
    case BRW_OPCODE_CONTINUE: return partner.at(pc) - 1;
    case FS_OP_MATH_POW: {
      // Below generation 6 the second operand travels in m3.
      const double b = gen < 6 ? double(std::bit_cast<float>(mrf[3])) : read(i.src[1]);
      alu(math(i.opcode, read(i.src[0]), b));
      break;
    }
    // A value is written so that a later read of the register does not count as unwritten.
    case FS_OP_KILL_MASK: write_bits(i.dst, 0); break;
    case FS_OP_KILL_APPLY: discarded = true; break;
    case FS_OP_RT_WRITE: {
      // A header occupies m0 and m1, which moves the four colour components from m0..m3 to m2..m5.
      const int base = i.header_present ? 2 : 0;
      for (int k = 0; k < 4; k++)
        color[k] = std::bit_cast<float>(mrf[base + k]);
      wrote = true;
      break;
    }
    default:
      if (i.is_math()) {
        alu(math(i.opcode, read(i.src[0]), 0.0));
        break;
      }
      error = "unmodelled instruction " + brw_fs_instruction_text(i);
      break;
    }
    return pc;
  }

  const fs_visitor &v;
  int gen;
  // Keyed by register number and offset; an entry exists only after a write.
  std::map<std::pair<int, int>, uint32_t> grf;
  uint32_t mrf[16] = {};
  bool flag = false;
  std::map<size_t, size_t> partner;
};

class FsValues : public FsVisitTest {
 protected:
  // Gives the named uniform its value in the program's parameters (what
  // the push constants read) and in the IR (what the interpreter reads),
  // after the translation.
  void set_uniform(exec_list *ir, const char *name, const float *values, unsigned count) {
    for (ir_instruction *node : ir->items<ir_instruction>()) {
      ir_variable *var = node->as_variable();
      if (var == nullptr || std::strcmp(var->name, name) != 0)
        continue;
      // The location doubles as the index into the parameter values, so it has to be assigned
      // already.
      ASSERT_GE(var->location, 0);
      float *entry = c->fp->Parameters->ParameterValues[var->location];
      ir_constant_data data = {};
      for (unsigned k = 0; k < count; k++) {
        entry[k] = values[k];
        switch (var->type->base_type) {
        case GLSL_TYPE_INT: data.i[k] = int(values[k]); break;
        case GLSL_TYPE_BOOL: data.b[k] = values[k] != 0.0f; break;
        default: data.f[k] = values[k]; break;
        }
      }
      var->const_value = new (ir) ir_constant(var->type, &data);
      // The evaluator never takes a uniform's value as constant; the
      // translation is done, so the variable may become a plain one.
      var->mode = ir_var_auto;
      return;
    }
    FAIL() << "no uniform " << name;
  }
};

struct value_case {
  const char *name;
  const char *source;
  float tolerance;
};

// Each source runs with both input vectors of the test. In the loop case the first one (x 0.75, w
// 3.25) skips the addition at t = 2 and breaks at t = 6, leaving s = 3; the second (x 3, w -0.25)
// breaks at t = 2, also with s = 3.
const value_case kValueCases[] = {
    {"arithmetic",
     "uniform vec4 u; void main() {"
     " gl_FragColor = vec4(u.x * u.y + u.z, u.w - u.x, u.x / u.y, abs(u.z) + floor(u.w)); }",
     1e-6f},
    {"rounding",
     "uniform vec4 u; void main() {"
     " gl_FragColor = vec4(ceil(u.z), fract(u.w), sign(u.z) + sign(u.x), clamp(u.w, 0.0, 1.0)); }",
     1e-6f},
    {"math",
     "uniform vec4 u; void main() {"
     " gl_FragColor = vec4(pow(u.y, 1.5), sqrt(u.y) + inversesqrt(u.y), exp2(u.x) + log2(u.y), exp(u.x)); }",
     1e-4f},
    {"geometry",
     "uniform vec4 u; void main() {"
     " gl_FragColor = vec4(dot(u.xyz, u.yzw), length(u.xy), normalize(u.zw)); }",
     1e-4f},
    {"selection",
     "uniform vec4 u; void main() {"
     " gl_FragColor = vec4(u.x < u.y ? u.z : u.w, min(u.x, u.z), max(u.y, u.w),"
     " float(u.x == u.x) + float(u.y >= u.z)); }",
     1e-6f},
    {"nested_ifs",
     "uniform vec4 u; void main() { vec4 c = u;"
     " if (u.x > 1.0) { if (u.y > 1.0) c.x = 1.0; else c.x = 2.0; } else { c.y = -u.y; }"
     " if (!(u.z > 0.0) || u.w > 3.0) c.z = 7.0; gl_FragColor = c; }",
     1e-6f},
    {"loop_with_break_and_continue",
     "uniform vec4 u; void main() { float s = 0.0; float t = 0.0;"
     " for (int i = 0; i < 6; i++) { t += 1.0; if (t > u.w + 2.0) break;"
     " if (t == 2.0) continue; s += u.x; }"
     " gl_FragColor = vec4(s, t, 0.0, 1.0); }",
     1e-6f},
    {"int_and_bool_uniforms",
     "uniform int n; uniform bool b; uniform vec4 u; void main() { float s = 0.0;"
     " for (int i = 0; i < n; i++) s += u.y; gl_FragColor = vec4(s, b ? 1.0 : 0.5,"
     " float(n * 2), float(!b)); }",
     1e-6f},
};

TEST_P(FsValues, InstructionsComputeWhatTheIrComputes) {
  // The two vectors lie on opposite sides of the conditions used above: x below and above 1, z and
  // w with opposite signs.
  const float inputs[][4] = {{0.75f, 2.0f, -1.5f, 3.25f}, {3.0f, 0.5f, 2.0f, -0.25f}};
  for (const value_case &vc : kValueCases) {
    for (const float *u : inputs) {
      SCOPED_TRACE(std::string(vc.name) + " u.x=" + std::to_string(u[0]));
      // Translated afresh for each input, because set_uniform turns the IR's uniforms into plain
      // variables.
      fs_visitor *v = translate(vc.source);
      ASSERT_NE(v, nullptr);
      ASSERT_FALSE(v->failed);
      auto *shader = reinterpret_cast<brw_glsl_shader_record *>(programs.back()->_LinkedShaders[VORN_STAGE_FRAGMENT]);
      exec_list *ir = shader->lowered_ir;
      set_uniform(ir, "u", u, 4);
      const float n = 3.0f, b = u[0] > 1.0f ? 1.0f : 0.0f;
      // Only one case declares n and b, and set_uniform fails on a name it cannot find.
      if (std::strstr(vc.source, "uniform int n")) {
        set_uniform(ir, "n", &n, 1);
        set_uniform(ir, "b", &b, 1);
      }
      v->bind_push_parameters();

      ir_interpreter reference;
      if (!reference.run_main(ir)) {
        ::testing::internal::CaptureStderr();
        // The IR printer writes to stderr, so its output is captured to become part of the failure
        // message.
        print_ir_list(ir, nullptr);
        FAIL() << reference.error << "\n" << ::testing::internal::GetCapturedStderr();
      }
      const ir_constant *want = reference.value_named("gl_FragColor");
      ASSERT_NE(want, nullptr);

      fs_model model(*v, gen());
      ASSERT_TRUE(model.run(body_start)) << model.error << "\n" << listing(body_start);
      // Without a write the model's colour stays all zero, which could match a reference by
      // accident.
      ASSERT_TRUE(model.wrote);
      for (int k = 0; k < 4; k++)
        EXPECT_NEAR(model.color[k], want->component_as_float(unsigned(k)), vc.tolerance) << k << "\n" << body();
    }
  }
}

TEST_P(FsValues, DiscardHappensWhereItsConditionHolds) {
  const char *source = "uniform vec4 u; void main() { if (u.x > 1.0) discard; gl_FragColor = u; }";
  // One value on each side of the shader's threshold of 1.0.
  for (float x : {0.5f, 2.0f}) {
    fs_visitor *v = translate(source);
    ASSERT_NE(v, nullptr);
    auto *shader = reinterpret_cast<brw_glsl_shader_record *>(programs.back()->_LinkedShaders[VORN_STAGE_FRAGMENT]);
    const float u[4] = {x, 0.0f, 0.0f, 1.0f};
    set_uniform(shader->lowered_ir, "u", u, 4);
    v->bind_push_parameters();
    fs_model model(*v, gen());
    ASSERT_TRUE(model.run(body_start)) << model.error;
    EXPECT_EQ(model.discarded, x > 1.0f) << x;
    // This belongs to the translation, not to the pixel, so it holds for both values of x.
    EXPECT_TRUE(v->kill_emitted);
  }
}

// Every chip runs the same cases, which covers both ways the model fetches the second operand of
// POW.
INSTANTIATE_TEST_SUITE_P(Chips, FsValues, ::testing::ValuesIn(brw_test::kBrwChips), brw_test::brw_chip_name);

}  // namespace
}  // namespace fs_visit_test
