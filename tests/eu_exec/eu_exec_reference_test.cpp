// The executor runs the reference instructions (dri_hx40/eu_reference_words.h)
// from their words alone, no assembler involved: each does what its fields
// at their documented bits say.
#include <cmath>
#include <functional>

#include "dri_hx40/eu_reference_words.h"
#include "eu_exec/eu_exec_fixture.h"

namespace eu_exec_test {
namespace {

using eu_test::eu_reference_named;

const float kA[8] = {-1.5f, 0.25f, 2.0f, -3.0f, 0.5f, 1.0f, -0.125f, 4.0f};
const float kB[8] = {0.5f, 1.0f, -1.0f, 1.0f, 0.25f, 2.0f, 0.0f, -4.0f};
constexpr float kUnwritten = 99.0f;

struct ReferenceCase {
  const char *reference;
  std::function<void(eu_exec::eu_machine &m)> inputs;
  std::function<void(const eu_exec::eu_machine &m)> check;
};

// g2 and g3 the operands, g4-g8 unwritten.
void operands(eu_exec::eu_machine &m) {
  for (unsigned i = 0; i < 8; i++) {
    m.set_grf<float>(2, i, kA[i]);
    m.set_grf<float>(3, i, kB[i]);
    for (unsigned r = 4; r <= 8; r++)
      m.set_grf<float>(r, i, kUnwritten);
  }
}

const ReferenceCase kRuns[] = {
    {"add, saturated, of an absolute and a negated source", operands,
     [](const eu_exec::eu_machine &m) {
       for (unsigned i = 0; i < 8; i++)
         EXPECT_EQ(m.grf<float>(4, i), std::fmin(1.0f, std::fmax(0.0f, std::fabs(kA[i]) - kB[i]))) << i;
     }},
    // Each group of four channels takes its own half of g6 and, from g7's
    // second half on, its own four floats of g7-g8; x and z are written.
    {"align16 multiply with a write mask and swizzles",
     [](eu_exec::eu_machine &m) {
       for (unsigned i = 0; i < 8; i++) {
         m.set_grf<float>(6, i, float(i + 1));
         m.set_grf<float>(7, i, float(10 * (i + 1)));
         m.set_grf<float>(8, i, float(100 * (i + 1)));
         m.set_grf<float>(5, i, kUnwritten);
       }
     },
     [](const eu_exec::eu_machine &m) {
       const float want[8] = {2 * 80, kUnwritten, 4 * 60, kUnwritten, 6 * 400, kUnwritten, 8 * 200, kUnwritten};
       for (unsigned i = 0; i < 8; i++)
         EXPECT_EQ(m.grf<float>(5, i), want[i]) << i;
     }},
    {"immediate sources", operands,
     [](const eu_exec::eu_machine &m) {
       // The second instruction overwrites the first's move.
       for (unsigned i = 0; i < 8; i++)
         EXPECT_EQ(m.grf<float>(4, i), kA[i] + 1.5f) << i;
     }},
    {"compare, then select on its flag", operands,
     [](const eu_exec::eu_machine &m) {
       for (unsigned i = 0; i < 8; i++)
         EXPECT_EQ(m.grf<float>(4, i), std::fmin(kA[i], kB[i])) << i;
     }},
    // IF on f0 = 0x0f: channels 0-3 move g2 into g4, the others g3 into g5.
    {"if, else, endif",
     [](eu_exec::eu_machine &m) {
       operands(m);
       m.set_flag(0, 0x0f);
     },
     [](const eu_exec::eu_machine &m) {
       for (unsigned i = 0; i < 8; i++) {
         EXPECT_EQ(m.grf<float>(4, i), i < 4 ? kA[i] : kUnwritten) << i;
         EXPECT_EQ(m.grf<float>(5, i), i < 4 ? kUnwritten : kB[i]) << i;
       }
     }},
    {"square root",
     [](eu_exec::eu_machine &m) {
       for (unsigned i = 0; i < 8; i++)
         m.set_grf<float>(2, i, float(i * i));
     },
     [](const eu_exec::eu_machine &m) {
       for (unsigned i = 0; i < 8; i++)
         EXPECT_NEAR(m.grf<float>(4, i), float(i), 1e-5f) << i;
     }},
    // Interleaved, used, complete, at offset 0, from g0 and four rows.
    {"URB write", [](eu_exec::eu_machine &m) { m.set_grf<uint32_t>(0, 0, 0x1234u); },
     [](const eu_exec::eu_machine &m) {
       ASSERT_EQ(m.urb_messages.size(), 1u);
       const eu_exec::urb_message &u = m.urb_messages[0];
       EXPECT_EQ(u.opcode, unsigned(BRW_URB_OPCODE_WRITE));
       EXPECT_EQ(u.offset, 0u);
       EXPECT_EQ(u.swizzle, unsigned(BRW_URB_SWIZZLE_INTERLEAVE));
       EXPECT_TRUE(u.used && u.complete && u.eot && !u.allocate);
       EXPECT_EQ(u.header[0], 0x1234u);
       EXPECT_EQ(u.data.size(), 4u);
     }},
    {"render-target write", nullptr,
     [](const eu_exec::eu_machine &m) {
       ASSERT_EQ(m.rt_writes.size(), 1u);
       const eu_exec::rt_write &w = m.rt_writes[0];
       EXPECT_EQ(w.surface, 0u);
       EXPECT_EQ(w.width, 16u);
       EXPECT_EQ(w.length, 10u);
       EXPECT_TRUE(w.eot && w.header && w.last_render_target);
     }},
};

class ReferenceRun : public ExecTest {};

TEST_P(ReferenceRun, EachDoesWhatItsWordsSay) {
  for (const ReferenceCase &r : kRuns) {
    SCOPED_TRACE(r.reference);
    const eu_test::eu_reference *ref = eu_reference_named(r.reference);
    ASSERT_NE(ref, nullptr);
    const std::vector<brw_eu_insn> program = ref->program(GetParam());
    m.reset();
    if (r.inputs)
      r.inputs(m);
    const unsigned width = std::string(r.reference) == "render-target write" ? 16 : 8;
    const eu_exec::eu_run_result result = m.run(program.data(), unsigned(program.size()), width);
    ASSERT_TRUE(result.ok) << result.error;
    r.check(m);
  }
}

// The sampler message names its surface, sampler, type and parameters.
TEST_P(ReferenceRun, SamplerMessageNamesItsSurfaceAndSampler) {
  const std::vector<brw_eu_insn> program = eu_reference_named("sampler message")->program(GetParam());
  eu_exec::sample_request seen;
  m.hooks.sample = [&](const eu_exec::sample_request &req, eu_exec::texel_result &out) {
    seen = req;
    out = {};
    return true;
  };
  const eu_exec::eu_run_result result = m.run(program.data(), unsigned(program.size()), 8);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(seen.surface, 9u);
  EXPECT_EQ(seen.sampler, 2u);
  EXPECT_EQ(seen.message_type, 0u);
  EXPECT_EQ(seen.width, 8u);
  EXPECT_EQ(seen.coord_count, 2u);  // a header and two parameters
}

INSTANTIATE_TEST_SUITE_P(Chips, ReferenceRun, testing::ValuesIn(eu_test::kChips), eu_test::chip_name);

}  // namespace
}  // namespace eu_exec_test
