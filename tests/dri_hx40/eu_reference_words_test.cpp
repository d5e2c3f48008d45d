// The assembler's words for each reference instruction (see
// eu_reference_words.h) on every chip, word for word: a field at a wrong
// bit fails here whatever else reads the same field layout.
#include <gtest/gtest.h>

#include "dri_hx40/eu_reference_words.h"

namespace {

using namespace eu_test;

class EuReferenceWords : public EuTest {};

TEST_P(EuReferenceWords, AssembleToTheHardwaresWords) {
  for (const eu_reference &r : kEuReferences) {
    SCOPED_TRACE(r.name);
    brw_eu_begin_program(&brw, p.get());
    r.emit(p.get());
    const std::vector<brw_eu_insn> want = r.program(GetParam());
    ASSERT_EQ(p->insn_count, want.size());
    for (unsigned i = 0; i < want.size(); i++) {
      bits b;
      std::memcpy(b.dw, want[i].dw, 16);
      EXPECT_TRUE(same_bits(insn(i), b)) << "instruction " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Chips, EuReferenceWords, testing::ValuesIn(kChips), chip_name);

}  // namespace
