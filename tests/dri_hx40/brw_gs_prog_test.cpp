// The GS programs run on the executor: the order and headers of the
// vertices they write for quads, quad strips and line loops.
#include <memory>

#include "dri/hx40/brw_gs.h"
#include "dri_hx40/thread_prog_util.h"

namespace thread_prog_test {
namespace {

using GsProg = ThreadProgTest;
INSTANTIATE_TEST_SUITE_P(Chips, GsProg, ::testing::ValuesIn(kThreadChips), thread_chip_name);

TEST_P(GsProg, VertexOrderKeepsTheProvokingVertex) {
  // `order` lists which input vertex each written vertex copies, and `headers` what dword 2 of its
  // header holds. For quads that is 14 << 2, plus 2 on the first vertex and 1 on the last: 58, 56,
  // 56, 57. The line uses 3 << 2 with the same marks: 14, 13.
  struct gs_case {
    const char *name;
    uint8_t prim;
    bool first_provoking;
    std::vector<unsigned> order;
    std::vector<uint32_t> headers;
  };
  const gs_case cases[] = {
      {"line_loop", 2, false, {0, 1}, {14, 13}},
      {"quad_first", 7, true, {0, 1, 2, 3}, {58, 56, 56, 57}},
      {"quad_last", 7, false, {3, 0, 1, 2}, {58, 56, 56, 57}},
      {"quad_strip_first", 8, true, {0, 1, 2, 3}, {58, 56, 56, 57}},
      {"quad_strip_last", 8, false, {2, 3, 0, 1}, {58, 56, 56, 57}},
  };
  for (const gs_case &t : cases) {
    SCOPED_TRACE(t.name);
    reset();
    auto c = std::make_unique<brw_gs_compile>();
    c->key.vs_outputs = 0x13;  // position, front colour, a texture coordinate
    c->key.prim = t.prim;
    c->key.first_provoking = t.first_provoking;
    c->key.needs_thread = 1;
    ASSERT_TRUE(brw_gs_build_program(brw, c.get()));
    // The three outputs pack two to a register, so they take 2; the rest is 3 more registers on
    // generation 5 and 1 elsewhere, which makes 5 or 3 a vertex.
    const unsigned vert_regs = 2 + (gen() == 5 ? 3 : 1);
    EXPECT_EQ(c->prog_data.vert_regs_read, vert_regs);
    // Every dword of a vertex names the vertex and its position.
    for (unsigned v = 0; v < 4; v++)
      for (unsigned r = 0; r < vert_regs; r++)
        for (unsigned e = 0; e < 8; e++)
          m.set_grf<float>(1 + v * vert_regs + r, e, float(v * 100 + r * 8 + e));
    run(&c->func);

    EXPECT_EQ(ff_syncs(), GetParam().urb_sync ? 1u : 0u);
    const auto w = writes();
    // Fatal on a mismatch, because the loop indexes `order` and `headers` by write. The line loop
    // expects 2 writes although four vertices are loaded.
    ASSERT_EQ(w.size(), t.order.size());
    for (size_t i = 0; i < w.size(); i++) {
      SCOPED_TRACE(i);
      const bool last = i + 1 == w.size();
      EXPECT_EQ(w[i]->header[2], t.headers[i]);
      EXPECT_EQ(w[i]->allocate, !last);
      EXPECT_EQ(w[i]->eot, last);
      ASSERT_EQ(w[i]->data.size(), vert_regs);
      for (unsigned r = 0; r < vert_regs; r++)
        for (unsigned e = 0; e < 8; e++) {
          float f;
          std::memcpy(&f, &w[i]->data[r][e], 4);
          // For quad_last the first write copies vertex 3, so its register 1, element 2 must read
          // 300 + 8 + 2 = 310.
          EXPECT_EQ(f, float(t.order[i] * 100 + r * 8 + e));
        }
    }
  }
}

TEST_P(GsProg, OtherPrimitivesHaveNoProgram) {
  for (uint8_t prim : {0, 1, 4}) {
    auto c = std::make_unique<brw_gs_compile>();
    c->key.prim = prim;
    EXPECT_FALSE(brw_gs_build_program(brw, c.get()));
  }
}

}  // namespace
}  // namespace thread_prog_test
