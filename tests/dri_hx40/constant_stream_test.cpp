// Constants that change at every draw stream into successive slots of one
// bo until it is full, then into a new one: each draw's constant command
// in the batch points at its own slot, which still holds that draw's
// values after later draws (no slot the GPU may read is written again).
#include <vector>

#include "dri/hx40/brw_state.h"
#include "unit_state_fixture.h"

namespace brw_test {
namespace {

class ConstantStream : public UnitStateDraw {
 protected:
  void TearDown() override {
    ctx->Transform.ClipPlanesEnabled = 0;
    for (const Slot &s : slots)
      drm_intel_bo_unreference(s.bo);
    UnitStateDraw::TearDown();
  }

  // One draw with user clip plane 0 = (value, 1, 2, 3), which the constants
  // carry (the VS push constants on generation 6, the CURBE before); the
  // words it wrote.
  std::vector<uint32_t> draw_with_plane(float value) {
    const float plane[4] = {value, 1, 2, 3};
    std::memcpy(ctx->Transform._ClipUserPlane[0], plane, sizeof plane);
    ctx->Transform.ClipPlanesEnabled = 1;
    brw->core_dirty |= _NEW_TRANSFORM;
    vbo_prim prim{};
    prim.mode = GL_TRIANGLES;
    prim.count = 3;
    const intel_batch *b = brw->intel.batch;
    const drm_intel_bo *batch_bo = b->bo;
    uint32_t from = batch_used();
    brw_draw_primitives(ctx, inputs, &prim, 1, nullptr, GL_TRUE, 0, 2);
    if (b->bo != batch_bo)  // the draw began a new batch
      from = 0;
    std::vector<uint32_t> words((intel_batch_used(b) - from) / 4);
    std::memcpy(words.data(), b->map + from, words.size() * 4);
    return words;
  }

  // Where a draw's constants went, and the plane value they hold.
  struct Slot {
    drm_intel_bo *bo;
    uint32_t offset;
    uint32_t plane_byte;  // of plane 0 in the slot
    float value;
  };
  std::vector<Slot> slots;
};
INSTANTIATE_TEST_SUITE_P(Chips, ConstantStream, ::testing::ValuesIn(kBrwChips), brw_chip_name);

TEST_P(ConstantStream, EachDrawTakesTheNextSlotUntilTheBoIsReplaced) {
  const bool gen6 = gen() >= 6;
  const uint32_t opcode = gen6 ? OP_CMD_3DSTATE_CONSTANT_VS_STATE : OP_CMD_CONSTANT_BUFFER;
  draw();  // derived state settled: the planes below stay as written
  unsigned replacements = 0;
  uint32_t step = 0;  // between the slots of successive draws
  for (unsigned i = 0; i < 4000 && replacements < 1; i++) {
    const float value = float(i) + 0.5f;
    const std::vector<uint32_t> words = draw_with_plane(value);
    ASSERT_FALSE(brw->intel.Fallback);
    const std::vector<uint32_t> command = UnitStateDraw::command(words, opcode);
    ASSERT_EQ(command.size(), gen6 ? 5u : 2u) << "draw " << i;
    drm_intel_bo *bo = gen6 ? brw->vs_push_constant_bo : brw->curbe_bo;
    const uint32_t offset = gen6 ? brw->vs_push_constant_offset : brw->curbe_offset;
    ASSERT_NE(bo, nullptr);
    // The command points at the slot; the low bits carry the read length.
    EXPECT_EQ(command[1] & ~63u, uint32_t(bo->offset64) + offset) << "draw " << i;
    EXPECT_EQ(offset % 64, 0u);
    const uint32_t plane_byte = gen6 ? 0 : brw->curbe.plane_base * 64 + 6 * 16;
    if (!slots.empty()) {
      const Slot &last = slots.back();
      if (last.bo == bo) {
        ASSERT_GT(offset, last.offset) << "a slot follows the last one";
        step = offset - last.offset;
      } else {
        EXPECT_EQ(offset, 0u) << "a new bo starts at its beginning";
        EXPECT_GT(uint64_t{last.offset} + 2 * step, BRW_CONSTANT_STREAM_SIZE) << "only a full bo is replaced";
        replacements++;
      }
    }
    drm_intel_bo_reference(bo);
    slots.push_back({bo, offset, plane_byte, value});
    EXPECT_EQ(decode(words), 0);
  }
  EXPECT_EQ(replacements, 1u) << "the stream filled";
  for (const Slot &s : slots) {
    float plane[4] = {};
    ASSERT_EQ(drm_intel_bo_get_subdata(s.bo, s.offset + s.plane_byte, sizeof plane, plane), 0);
    EXPECT_EQ(plane[0], s.value);
    EXPECT_EQ(plane[3], 3.0f);
  }
}

}  // namespace
}  // namespace brw_test
