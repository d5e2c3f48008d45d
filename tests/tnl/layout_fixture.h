// A pipeline record with a vertex store and random input vectors in every
// attribute slot, for packing vertices through installed layouts.
#ifndef VORN_TESTS_TNL_LAYOUT_FIXTURE_H
#define VORN_TESTS_TNL_LAYOUT_FIXTURE_H

#include <cstring>
#include <random>
#include <vector>

#include "tnl_fixture.h"
#include "util/imports.h"

// Gives layout tests a store of sixteen vertices and a vector for each input slot, then packs and
// reads them back. SetUp binds the inputs, install selects the packed format, and build fills the
// store; vertex, read, bytes and float_at inspect it, so they belong after a build.
constexpr uint32_t kVertices = 16;
constexpr uint32_t kMaxVertexSize = 512;
// Column-major: scales sit at 0, 5 and 10, offsets at 12 to 14, so x = 1 maps to 10 + 5 = 15.
inline const float kViewport[16] = {10, 0, 0, 0, 0, 20, 0, 0, 0, 0, 0.5f, 0, 5, 6, 0.5f, 1};

class LayoutTest : public TnlTest {
 protected:
  void SetUp() override {
    TnlTest::SetUp();
    ASSERT_TRUE(_tnl_setup_vertex_layout(ctx, kVertices, kMaxVertexSize));
    // A fixed seed keeps the inputs the same from run to run.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (unsigned s = 0; s < TNL_INPUT_SLOTS; s++) {
      for (auto &element : data[s])
        for (float &f : element)
          f = unit(rng);
      _tnl_vec4_init(&inputs[s], 0, data[s]);
      inputs[s].size = 4;
      inputs[s].count = kVertices;
      tnl->VB.InputPtr[s] = &inputs[s];
    }
    _tnl_vec4_init(&clip, 0, clip_data);
    tnl->VB.ClipCoordPtr = &clip;
    tnl->VB.VertexCount = kVertices;
  }

  uint32_t install(const std::vector<tnl_attr_binding> &map, uint32_t fixed_size = 0) {
    return _tnl_install_attrs(ctx, map.data(), static_cast<uint32_t>(map.size()), kViewport, fixed_size);
  }
  void build() { _tnl_build_vertex_range(ctx, 0, kVertices, ~0u); }
  // Packs the installed layout through the generic emitter whatever the
  // choosers would pick.
  void update_for_generic() {
    // Clears old bytes, so bytes a layout doesn't write read as zero.
    std::memset(tnl->layout.vertex_store, 0, kVertices * tnl->layout.vertex_size);
    // A count of zero emits nothing; the choice is replaced just below.
    _tnl_pick_emit_function(ctx, 0, tnl->layout.vertex_store);
    tnl->layout.emit_fn = _tnl_emit_vertices_any_layout;
    build();
  }
  const uint8_t *vertex(uint32_t n) { return _tnl_vertex_address(ctx, n); }
  std::vector<float> read(uint32_t n, uint32_t attrib) {
    // The value -5 lies outside the random range, exposing components left unwritten.
    float v[4] = {-5, -5, -5, -5};
    _tnl_read_vertex_attribute(ctx, vertex(n), attrib, v);
    return {v, v + 4};
  }
  std::vector<uint8_t> bytes(uint32_t n, uint32_t offset, uint32_t count) {
    return {vertex(n) + offset, vertex(n) + offset + count};
  }
  float float_at(uint32_t n, uint32_t offset) {
    float f;
    std::memcpy(&f, vertex(n) + offset, sizeof f);
    return f;
  }

  float data[TNL_INPUT_SLOTS][kVertices][4];
  vector4f_block inputs[TNL_INPUT_SLOTS];
  float clip_data[kVertices][4] = {};
  vector4f_block clip{};
};

#endif
