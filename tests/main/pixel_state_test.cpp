// Pixel store, pixel transfer and pixel maps through their entry points:
// refused calls with their messages, values read back through glGet and
// glGetPixelMap, the derived transfer-operation word, and maps that go
// through pack and unpack buffer objects.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "main/bufferobj.h"
#include "main/get.h"
#include "main/image.h"
#include "main/pixel.h"
#include "main/pixelstore.h"
#include "main/state.h"
#include "state_test_context.h"

namespace {

// The bytes of the groups a refused call must leave as they were.
std::vector<uint8_t> snapshot(const gl_context *ctx) {
  // Copies the raw bytes of whole structures, so a change in any field shows without naming it.
  // Padding is copied as well, so only snapshots of the same context are worth comparing.
  std::vector<uint8_t> out;
  // The part is taken by reference so that sizeof gives the size of the structure itself; passing
  // a pointer would copy only the pointer's bytes.
  auto add = [&](const auto &part) {
    const auto *p = reinterpret_cast<const uint8_t *>(&part);
    out.insert(out.end(), p, p + sizeof part);
  };
  add(ctx->Pack);
  add(ctx->Unpack);
  add(ctx->DefaultUnpack);
  add(ctx->Pixel);
  add(ctx->PixelMaps);
  return out;
}

class PixelState : public StateTestContext {
 protected:
  // The base class runs first because ctx is used right after it. The extensions are switched on
  // so that their parameters are accepted by the store calls and by glGet; a test may switch one
  // off again.
  void SetUp() override {
    StateTestContext::SetUp();
    ctx->Extensions.VORN_pack_invert = 1;
    ctx->Extensions.EXT_texture3D = 1;
    ctx->Extensions.APPLE_client_storage = 1;
  }

  // Reads a value through glGet as a double, which holds 32-bit integers exactly. The -1 filling
  // makes a query that wrote nothing stand out in most comparisons, and an error left pending
  // fails the test here.
  double get(GLenum pname) {
    GLdouble v[4] = {-1, -1, -1, -1};
    _vorn_GetDoublev(pname, v);
    EXPECT_EQ(ctx->ErrorValue, static_cast<GLenum>(GL_NO_ERROR)) << std::hex << pname;
    return v[0];
  }

  // A buffer object of `bytes` bytes bound to target.
  GLuint bind_buffer(GLenum target, GLsizeiptr bytes) {
    // The buffer stays bound when this returns and its contents are undefined, since no data is
    // given. While it is bound, the map calls take their pointer argument as an offset into it, so
    // a test must bind 0 before using client memory again.
    GLuint name = 0;
    _vorn_GenBuffersARB(1, &name);
    _vorn_BindBufferARB(target, name);
    _vorn_BufferDataARB(target, bytes, nullptr, GL_STREAM_DRAW);
    EXPECT_EQ(ctx->ErrorValue, static_cast<GLenum>(GL_NO_ERROR));
    return name;
  }
};

// Relies on a fresh context. State that glGet reports is read through it, and the rest is looked
// up in the context directly, such as DefaultUnpack, whose alignment is 1 while the client's
// stores start at 4.
TEST_F(PixelState, InitialValuesReadBack) {
  const struct {
    GLenum pname;
    double want;
  } rows[] = {
      {GL_PACK_ALIGNMENT, 4},
      {GL_UNPACK_ALIGNMENT, 4},
      {GL_PACK_ROW_LENGTH, 0},
      {GL_UNPACK_SKIP_IMAGES, 0},
      {GL_PACK_SWAP_BYTES, 0},
      {GL_PACK_INVERT_VORN, 0},
      {GL_RED_SCALE, 1},
      {GL_DEPTH_BIAS, 0},
      {GL_INDEX_SHIFT, 0},
      {GL_MAP_COLOR, 0},
      {GL_ZOOM_X, 1},
      {GL_ZOOM_Y, 1},
      {GL_PIXEL_MAP_S_TO_S_SIZE, 1},
      {GL_PIXEL_MAP_A_TO_A_SIZE, 1},
  };
  for (const auto &r : rows)
    EXPECT_EQ(get(r.pname), r.want) << std::hex << r.pname;
  EXPECT_EQ(ctx->DefaultUnpack.Alignment, 1);
  EXPECT_EQ(ctx->DefaultUnpack.BufferObj, ctx->Shared->NullBufferObj);
  EXPECT_EQ(ctx->Pixel.ReadBuffer, static_cast<GLenum>(GL_BACK));  // double-buffered visual
  EXPECT_EQ(ctx->Pixel.TextureColorTableScale[3], 1.0f);
  // With scales of 1, biases of 0 and the maps off, no transfer operation is needed, so the
  // derived word starts empty.
  EXPECT_EQ(ctx->ImageTransferOps, 0u);
}

TEST_F(PixelState, InvalidCallsChangeNothing) {
  const GLfloat one[1] = {1.0f};
  const GLuint uone[1] = {1};
  const GLushort sone[1] = {1};
  // Room for the largest map, 256 entries, in case a refused read should write after all.
  GLfloat fout[256];
  GLuint uout[256];
  GLushort sout[256];
  // One call that must fail, with the error code and the message expected from it. call may refer
  // to the arrays above, so the table must not outlive them.
  struct refusal {
    GLenum code;
    std::string message;
    std::function<void()> call;
    bool flags_pixel = false;  // the map entry points flag _NEW_PIXEL before their later checks
  };
  // Maps indexed by a colour index or stencil value need a size that is a power of two, so 3 and 6
  // are refused, while I_TO_I fails only for 257 or a negative size. The float store calls are
  // converted before the check: -1.5 becomes -1 and -1e30 saturates, and both are still negative.
  const refusal cases[] = {
      {GL_INVALID_VALUE, "glPixelStore", [] { _vorn_PixelStorei(GL_UNPACK_ALIGNMENT, 3); }},
      {GL_INVALID_VALUE, "glPixelStore", [] { _vorn_PixelStorei(GL_UNPACK_ALIGNMENT, INT_MIN); }},
      {GL_INVALID_VALUE, "glPixelStore(param)", [] { _vorn_PixelStorei(GL_PACK_ALIGNMENT, 3); }},
      {GL_INVALID_VALUE, "glPixelStore(param)", [] { _vorn_PixelStorei(GL_PACK_ALIGNMENT, 0); }},
      {GL_INVALID_VALUE, "glPixelStore(param)", [] { _vorn_PixelStorei(GL_PACK_ALIGNMENT, 16); }},
      {GL_INVALID_VALUE, "glPixelStore(param)", [] { _vorn_PixelStorei(GL_PACK_ROW_LENGTH, -1); }},
      {GL_INVALID_VALUE, "glPixelStore(param)", [] { _vorn_PixelStorei(GL_UNPACK_SKIP_IMAGES, INT_MIN); }},
      {GL_INVALID_VALUE, "glPixelStore(param)", [] { _vorn_PixelStoref(GL_UNPACK_SKIP_ROWS, -1.5f); }},
      {GL_INVALID_VALUE, "glPixelStore(param)", [] { _vorn_PixelStoref(GL_PACK_IMAGE_HEIGHT, -1e30f); }},
      {GL_INVALID_ENUM, "glPixelStore", [] { _vorn_PixelStorei(0x1234, 1); }},
      {GL_INVALID_ENUM, "glPixelTransfer(pname)", [] { _vorn_PixelTransferf(0xD16, 1.0f); }},
      {GL_INVALID_ENUM, "glPixelTransfer(pname)", [] { _vorn_PixelTransferi(0xD17, 1); }},
      {GL_INVALID_ENUM, "glPixelTransfer(pname)", [] { _vorn_PixelTransferf(GL_ZOOM_X, 1.0f); }},
      {GL_INVALID_VALUE, "glPixelMapfv(mapsize)", [&] { _vorn_PixelMapfv(GL_PIXEL_MAP_I_TO_R, 3, one); }},
      {GL_INVALID_VALUE, "glPixelMapfv(mapsize)", [&] { _vorn_PixelMapfv(GL_PIXEL_MAP_R_TO_R, 0, one); }},
      {GL_INVALID_VALUE, "glPixelMapfv(mapsize)", [&] { _vorn_PixelMapfv(GL_PIXEL_MAP_I_TO_I, 257, one); }},
      {GL_INVALID_VALUE, "glPixelMapfv(mapsize)", [&] { _vorn_PixelMapfv(GL_PIXEL_MAP_I_TO_I, INT_MIN, one); }},
      {GL_INVALID_VALUE, "glPixelMapuiv(mapsize)", [&] { _vorn_PixelMapuiv(GL_PIXEL_MAP_S_TO_S, 6, uone); }},
      {GL_INVALID_VALUE, "glPixelMapuiv(mapsize)", [&] { _vorn_PixelMapuiv(GL_PIXEL_MAP_A_TO_A, INT_MAX, uone); }},
      {GL_INVALID_VALUE, "glPixelMapuiv(mapsize)", [&] { _vorn_PixelMapusv(GL_PIXEL_MAP_I_TO_A, 3, sone); }},
      {GL_INVALID_VALUE, "glPixelMapusv(mapsize)", [&] { _vorn_PixelMapusv(GL_PIXEL_MAP_G_TO_G, -1, sone); }},
      {GL_INVALID_ENUM, "glPixelMap(map)", [&] { _vorn_PixelMapfv(0x1234, 1, one); }, true},
      {GL_INVALID_ENUM, "glPixelMap(map)", [&] { _vorn_PixelMapusv(GL_PIXEL_MAP_I_TO_I_SIZE, 1, sone); }, true},
      {GL_INVALID_ENUM, "glGetPixelMapfv(map)", [&] { _vorn_GetPixelMapfv(0x1234, fout); }},
      {GL_INVALID_ENUM, "glGetPixelMapuiv(map)", [&] { _vorn_GetPixelMapuiv(0, uout); }},
      {GL_INVALID_ENUM, "glGetPixelMapusv(map)", [&] { _vorn_GetPixelMapusv(GL_PIXEL_MAP_A_TO_A + 1, sout); }},
  };
  for (const refusal &c : cases) {
    SCOPED_TRACE(c.message);
    // The snapshot is taken anew for each row, so a failure points to the call that made the
    // change and does not spread to later rows.
    const std::vector<uint8_t> before = snapshot(ctx);
    // Cleared so that the bits seen afterwards come from this call alone.
    ctx->NewState = 0;
    expect_error(c.code, c.message, c.call);
    EXPECT_EQ(snapshot(ctx), before);
    EXPECT_EQ(ctx->NewState, c.flags_pixel ? static_cast<GLbitfield>(_NEW_PIXEL) : 0u);
  }

  // Without its extension the parameter counts as an unknown enum, though it was accepted a moment
  // ago in terms of the context's setup. The extension stays off for the rest of this test.
  ctx->Extensions.VORN_pack_invert = 0;
  const std::vector<uint8_t> before = snapshot(ctx);
  expect_error(GL_INVALID_ENUM, "glPixelstore(pname)", [] { _vorn_PixelStorei(GL_PACK_INVERT_VORN, 1); });
  EXPECT_EQ(snapshot(ctx), before);

  // From here the context is inside a primitive, where these calls must fail before looking at
  // their arguments. The arguments are valid, so the only reason for an error is the primitive,
  // and the last snapshot still holds after the loop.
  begin_primitive();
  const std::function<void()> inside[] = {
      [] { _vorn_PixelStorei(GL_PACK_ALIGNMENT, 1); },
      [] { _vorn_PixelStoref(GL_PACK_ALIGNMENT, 1); },
      [] { _vorn_PixelTransferf(GL_RED_SCALE, 2); },
      [] { _vorn_PixelTransferi(GL_INDEX_SHIFT, 2); },
      [&] { _vorn_PixelMapfv(GL_PIXEL_MAP_R_TO_R, 1, one); },
      [&] { _vorn_PixelMapuiv(GL_PIXEL_MAP_R_TO_R, 1, uone); },
      [&] { _vorn_PixelMapusv(GL_PIXEL_MAP_R_TO_R, 1, sone); },
      [&] { _vorn_GetPixelMapfv(GL_PIXEL_MAP_R_TO_R, fout); },
      [&] { _vorn_GetPixelMapuiv(GL_PIXEL_MAP_R_TO_R, uout); },
      [&] { _vorn_GetPixelMapusv(GL_PIXEL_MAP_R_TO_R, sout); },
  };
  for (const auto &call : inside)
    expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd", call);
  EXPECT_EQ(snapshot(ctx), before);
  // glPixelZoom alone is accepted between glBegin and glEnd.
  expect_error(GL_NO_ERROR, "", [] { _vorn_PixelZoom(2.0f, -1.0f); });
  // The primitive has to end before the zoom is read back, because glGet is itself an error
  // between glBegin and glEnd.
  end_primitive();
  EXPECT_EQ(get(GL_ZOOM_X), 2.0);
  EXPECT_EQ(get(GL_ZOOM_Y), -1.0);
}

TEST_F(PixelState, PixelStoreValuesReadBack) {
  // Each param differs from the initial value, as the loop expects the dirty bit and one flush for
  // each row. Boolean parameters are normalised: 5 and -1 are both stored as 1.
  const struct {
    GLenum pname;
    GLint param;
    double stored;
  } rows[] = {
      {GL_PACK_SWAP_BYTES, 5, 1},      {GL_PACK_LSB_FIRST, 1, 1},        {GL_PACK_ROW_LENGTH, INT_MAX, INT_MAX},
      {GL_PACK_SKIP_ROWS, 3, 3},       {GL_PACK_SKIP_PIXELS, 4, 4},      {GL_PACK_SKIP_IMAGES, 5, 5},
      {GL_PACK_IMAGE_HEIGHT, 6, 6},    {GL_PACK_ALIGNMENT, 8, 8},        {GL_PACK_INVERT_VORN, 1, 1},
      {GL_UNPACK_SWAP_BYTES, -1, 1},   {GL_UNPACK_LSB_FIRST, 1, 1},      {GL_UNPACK_CLIENT_STORAGE_APPLE, 1, 1},
      {GL_UNPACK_ROW_LENGTH, 7, 7},    {GL_UNPACK_SKIP_ROWS, 8, 8},      {GL_UNPACK_SKIP_PIXELS, 9, 9},
      {GL_UNPACK_SKIP_IMAGES, 10, 10}, {GL_UNPACK_IMAGE_HEIGHT, 11, 11}, {GL_UNPACK_ALIGNMENT, 2, 2},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.pname);
    ctx->NewState = 0;
    // Both counters are reset for each row, so exactly one flush must come from the store call
    // itself. The flush lets queued drawing finish under the old state.
    flushes = 0;
    expect_error(GL_NO_ERROR, "", [&] { _vorn_PixelStorei(r.pname, r.param); });
    EXPECT_EQ(ctx->NewState, static_cast<GLbitfield>(_NEW_PACKUNPACK));
    EXPECT_EQ(flushes, 1);
    EXPECT_EQ(get(r.pname), r.stored);
  }
  // Unchanged values change nothing.
  ctx->NewState = 0;
  // These repeat what the table left behind, a row length of 7 and a low-bit-first flag of 1, so
  // the calls should return early and leave NewState empty.
  _vorn_PixelStorei(GL_UNPACK_ROW_LENGTH, 7);
  _vorn_PixelStorei(GL_PACK_LSB_FIRST, 1);
  EXPECT_EQ(ctx->NewState, 0u);
  // The float form truncates toward zero and saturates.
  _vorn_PixelStoref(GL_PACK_ROW_LENGTH, 2.9f);
  EXPECT_EQ(get(GL_PACK_ROW_LENGTH), 2.0);
  // A float of 1e30 has no GLint value and a plain cast would be undefined, so the result is held
  // at INT_MAX; NaN, which has no order to clamp by, becomes 0.
  _vorn_PixelStoref(GL_PACK_ROW_LENGTH, 1e30f);
  EXPECT_EQ(get(GL_PACK_ROW_LENGTH), static_cast<double>(INT_MAX));
  _vorn_PixelStoref(GL_PACK_ROW_LENGTH, NAN);
  EXPECT_EQ(get(GL_PACK_ROW_LENGTH), 0.0);
}

TEST_F(PixelState, PixelTransferValuesAndTransferOps) {
  // The ops column shows which group each parameter feeds. Stencil mapping and depth scale and
  // bias leave the word at 0: they are applied by the stencil and depth paths from the pixel state
  // itself.
  const struct {
    GLenum pname;
    GLfloat param;
    double stored;
    GLbitfield ops;  // ImageTransferOps with only this change
  } rows[] = {
      {GL_MAP_COLOR, 0.5f, 1, TRANSFER_MAP_COLOR_BIT},
      {GL_MAP_STENCIL, -2.0f, 1, 0},
      {GL_INDEX_SHIFT, -1.7f, -1, TRANSFER_SHIFT_OFFSET_BIT},
      {GL_INDEX_OFFSET, 3e10f, INT_MAX, TRANSFER_SHIFT_OFFSET_BIT},
      {GL_RED_SCALE, 2.0f, 2, TRANSFER_SCALE_BIAS_BIT},
      {GL_RED_BIAS, 0.5f, 0.5, TRANSFER_SCALE_BIAS_BIT},
      {GL_GREEN_SCALE, 0.0f, 0, TRANSFER_SCALE_BIAS_BIT},
      {GL_GREEN_BIAS, -1.0f, -1, TRANSFER_SCALE_BIAS_BIT},
      {GL_BLUE_SCALE, 3.0f, 3, TRANSFER_SCALE_BIAS_BIT},
      {GL_BLUE_BIAS, 0.25f, 0.25, TRANSFER_SCALE_BIAS_BIT},
      {GL_ALPHA_SCALE, 0.5f, 0.5, TRANSFER_SCALE_BIAS_BIT},
      {GL_ALPHA_BIAS, 1.0f, 1, TRANSFER_SCALE_BIAS_BIT},
      {GL_DEPTH_SCALE, 2.0f, 2, 0},
      {GL_DEPTH_BIAS, 0.5f, 0.5, 0},
  };
  // Each row starts again from this copy, so that only one parameter differs from its default and
  // ops can be a single bit. Without the reset, bits from earlier rows would pile up.
  const gl_pixel_state initial = ctx->Pixel;
  for (const auto &r : rows) {
    SCOPED_TRACE(r.pname);
    ctx->Pixel = initial;
    ctx->NewState = 0;
    flushes = 0;
    // Integer parameters go through the float entry point: -1.7 is truncated to -1, 3e10 is held
    // at INT_MAX, and 0.5 counts as true for a flag.
    expect_error(GL_NO_ERROR, "", [&] { _vorn_PixelTransferf(r.pname, r.param); });
    EXPECT_EQ(ctx->NewState, static_cast<GLbitfield>(_NEW_PIXEL));
    EXPECT_EQ(flushes, 1);
    EXPECT_EQ(get(r.pname), r.stored);
    // The word is derived lazily: the transfer call only sets _NEW_PIXEL, and validation
    // recomputes the word from it. NewState must therefore not be cleared before this call.
    _vorn_validate_derived_state(ctx);
    EXPECT_EQ(ctx->ImageTransferOps, r.ops);
    ctx->NewState = 0;
    // Setting the same value a second time must not mark the state dirty again.
    _vorn_PixelTransferf(r.pname, r.param);
    EXPECT_EQ(ctx->NewState, 0u);  // unchanged
  }
  ctx->Pixel = initial;
  // Nothing validates the state after this call, so the new offset is in the context while the
  // word still has the value from the depth bias row, 0. The two direct updates below depend on
  // that gap.
  _vorn_PixelTransferi(GL_INDEX_OFFSET, -7);
  EXPECT_EQ(get(GL_INDEX_OFFSET), -7.0);
  // Without _NEW_PIXEL the word is left as the last row made it.
  _vorn_update_pixel_transfer_ops(ctx, _NEW_COLOR);
  EXPECT_EQ(ctx->ImageTransferOps, 0u);
  _vorn_update_pixel_transfer_ops(ctx, _NEW_PIXEL);
  EXPECT_EQ(ctx->ImageTransferOps, static_cast<GLbitfield>(TRANSFER_SHIFT_OFFSET_BIT));
}

TEST_F(PixelState, MapsKeepTheirValuesAsTheirKindSays) {
  // Colour entries are clamped to 0 to 1 when stored, so -0.5 reads back as 0 and 1.7 as 1. The
  // byte copy in Map8 has to follow, with 0 and 255.
  const GLfloat colour[2] = {-0.5f, 1.7f};
  expect_error(GL_NO_ERROR, "", [&] { _vorn_PixelMapfv(GL_PIXEL_MAP_R_TO_R, 2, colour); });
  EXPECT_TRUE(ctx->NewState & _NEW_PIXEL);
  EXPECT_EQ(get(GL_PIXEL_MAP_R_TO_R_SIZE), 2.0);
  GLfloat f[256] = {};
  _vorn_GetPixelMapfv(GL_PIXEL_MAP_R_TO_R, f);
  EXPECT_EQ(f[0], 0.0f);
  EXPECT_EQ(f[1], 1.0f);
  EXPECT_EQ(ctx->PixelMaps.RtoR.Map8[0], 0);
  EXPECT_EQ(ctx->PixelMaps.RtoR.Map8[1], 255);

  // A NaN passes ordinary comparisons unnoticed, so it needs a defined result; the stored entry is
  // 0.
  const GLfloat nan_entry[1] = {NAN};
  _vorn_PixelMapfv(GL_PIXEL_MAP_G_TO_G, 1, nan_entry);
  EXPECT_EQ(ctx->PixelMaps.GtoG.Map[0], 0.0f);

  // Stencil entries are not clamped to 0 to 1 but rounded to whole numbers, halves away from zero:
  // 2.5 becomes 3 and -2.5 becomes -3, which shows that the sign is kept.
  const GLfloat half[1] = {2.5f}, minus_half[1] = {-2.5f};
  _vorn_PixelMapfv(GL_PIXEL_MAP_S_TO_S, 1, half);
  _vorn_GetPixelMapfv(GL_PIXEL_MAP_S_TO_S, f);
  EXPECT_EQ(f[0], 3.0f);
  _vorn_PixelMapfv(GL_PIXEL_MAP_S_TO_S, 1, minus_half);
  _vorn_GetPixelMapfv(GL_PIXEL_MAP_S_TO_S, f);
  EXPECT_EQ(f[0], -3.0f);

  // Any size in range for I_TO_I and the colour-to-colour maps.
  const GLfloat three[3] = {-3.0f, 70000.0f, 5.5f};
  expect_error(GL_NO_ERROR, "", [&] { _vorn_PixelMapfv(GL_PIXEL_MAP_I_TO_I, 3, three); });
  GLushort us[256] = {};
  GLuint ui[256] = {};
  _vorn_GetPixelMapusv(GL_PIXEL_MAP_I_TO_I, us);
  EXPECT_EQ(std::vector<GLushort>(us, us + 3), (std::vector<GLushort>{0, 65535, 5}));
  _vorn_GetPixelMapuiv(GL_PIXEL_MAP_I_TO_I, ui);
  EXPECT_EQ(std::vector<GLuint>(ui, ui + 3), (std::vector<GLuint>{0, 70000, 5}));

  // For a map that yields colours an integer is a fraction of its type's maximum, so 65535 is 1.0.
  // S_TO_S yields indices, so 40000 below is kept as it is.
  const GLushort full16[1] = {65535};
  _vorn_PixelMapusv(GL_PIXEL_MAP_I_TO_G, 1, full16);
  EXPECT_EQ(ctx->PixelMaps.ItoG.Map[0], 1.0f);
  _vorn_GetPixelMapusv(GL_PIXEL_MAP_I_TO_G, us);
  EXPECT_EQ(us[0], 65535);
  const GLushort index16[2] = {40000, 7};
  _vorn_PixelMapusv(GL_PIXEL_MAP_S_TO_S, 2, index16);
  _vorn_GetPixelMapfv(GL_PIXEL_MAP_S_TO_S, f);
  EXPECT_EQ(f[0], 40000.0f);
  EXPECT_EQ(f[1], 7.0f);

  // The largest GLuint becomes 1.0 and must return as 0xFFFFFFFF without overflowing on the way
  // back. Four entries are given because this map needs a power of two.
  const GLuint full32[4] = {0xFFFFFFFFu, 0, 0x80000000u, 0};
  _vorn_PixelMapuiv(GL_PIXEL_MAP_I_TO_R, 4, full32);
  _vorn_GetPixelMapuiv(GL_PIXEL_MAP_I_TO_R, ui);
  EXPECT_EQ(ui[0], 0xFFFFFFFFu);
  EXPECT_EQ(ui[1], 0u);
  _vorn_GetPixelMapfv(GL_PIXEL_MAP_I_TO_R, f);
  EXPECT_NEAR(f[2], 0.5f, 1e-6);
  _vorn_GetPixelMapusv(GL_PIXEL_MAP_I_TO_R, us);
  EXPECT_EQ(us[2], 32768);  // 0.5 x 65535 rounded half away from zero

  // A full 256-entry map.
  std::vector<GLfloat> ramp(256);
  for (int i = 0; i < 256; ++i)
    ramp[i] = static_cast<GLfloat>(i) / 255.0f;
  _vorn_PixelMapfv(GL_PIXEL_MAP_A_TO_A, 256, ramp.data());
  EXPECT_EQ(get(GL_PIXEL_MAP_A_TO_A_SIZE), 256.0);
  EXPECT_EQ(ctx->PixelMaps.AtoA.Map8[255], 255);
}

// Maps read from an unpack buffer and written to a pack buffer; an access
// past the buffer's end or into a mapped buffer is refused.
TEST_F(PixelState, MapsThroughBufferObjects) {
  ctx->Extensions.ARB_pixel_buffer_object = 1;
  // Sixteen bytes hold eight GLushort values; the last four, 1 to 4, are the ones loaded later
  // through an offset.
  const GLuint unpack = bind_buffer(GL_PIXEL_UNPACK_BUFFER, 16);
  auto *store = static_cast<GLushort *>(_vorn_MapBufferARB(GL_PIXEL_UNPACK_BUFFER, GL_WRITE_ONLY));
  ASSERT_NE(store, nullptr);
  const GLushort values[8] = {0, 65535, 0, 65535, 1, 2, 3, 4};
  std::memcpy(store, values, sizeof values);

  // The buffer is still mapped at this point on purpose: the first refusal depends on it, and
  // unmapping afterwards lets the later calls reach the range check.
  const std::vector<uint8_t> before = snapshot(ctx);
  expect_error(GL_INVALID_OPERATION, "glPixelMapusv(PBO is mapped)",
               [] { _vorn_PixelMapusv(GL_PIXEL_MAP_R_TO_R, 4, nullptr); });
  EXPECT_EQ(snapshot(ctx), before);
  _vorn_UnmapBufferARB(GL_PIXEL_UNPACK_BUFFER);

  // Sixteen GLushort values need 32 bytes, twice the buffer's size. The next case adds an offset
  // of 4 to eight floats, also 32 bytes.
  expect_error(GL_INVALID_OPERATION, "glPixelMap(invalid PBO access)",
               [] { _vorn_PixelMapusv(GL_PIXEL_MAP_R_TO_R, 16, nullptr); });
  expect_error(GL_INVALID_OPERATION, "glPixelMap(invalid PBO access)",
               [] { _vorn_PixelMapfv(GL_PIXEL_MAP_R_TO_R, 8, reinterpret_cast<const GLfloat *>(uintptr_t{4})); });
  // The offset is so large that adding the 4 bytes of one entry wraps round to 2, which would seem
  // to lie inside the buffer. The range check must not be fooled by that sum.
  expect_error(GL_INVALID_OPERATION, "glPixelMap(invalid PBO access)", [] {
    _vorn_PixelMapuiv(GL_PIXEL_MAP_R_TO_R, 1,
                      reinterpret_cast<const GLuint *>(std::numeric_limits<uintptr_t>::max() - 1));
  });
  EXPECT_EQ(snapshot(ctx), before);
  // The second half of the buffer, as an offset.
  expect_error(GL_NO_ERROR, "",
               [] { _vorn_PixelMapusv(GL_PIXEL_MAP_R_TO_R, 4, reinterpret_cast<const GLushort *>(uintptr_t{8})); });
  // Offset 8 skips the first four values, so the map holds 1 to 4, each divided by 65535.
  EXPECT_EQ(get(GL_PIXEL_MAP_R_TO_R_SIZE), 4.0);
  EXPECT_NEAR(ctx->PixelMaps.RtoR.Map[3], 4.0f / 65535.0f, 1e-9);
  // Must come before the null pointer case at the end, where null has to mean client memory and
  // not offset 0.
  _vorn_BindBufferARB(GL_PIXEL_UNPACK_BUFFER, 0);
  (void)unpack;

  // Eight bytes fit the four entries exactly as GLushort but not as GLuint, which needs 16, so the
  // same map is refused in one form and written in the other. Null here means offset 0.
  const GLuint pack = bind_buffer(GL_PIXEL_PACK_BUFFER, 8);
  expect_error(GL_INVALID_OPERATION, "glPixelMap(invalid PBO access)",
               [] { _vorn_GetPixelMapuiv(GL_PIXEL_MAP_R_TO_R, reinterpret_cast<GLuint *>(uintptr_t{4})); });
  expect_error(GL_NO_ERROR, "", [] { _vorn_GetPixelMapusv(GL_PIXEL_MAP_R_TO_R, nullptr); });
  GLushort back[4] = {};
  // The entries went from integer to float and back, and rounding must return the exact 1 to 4
  // that were loaded from the unpack buffer.
  _vorn_GetBufferSubDataARB(GL_PIXEL_PACK_BUFFER, 0, sizeof back, back);
  EXPECT_EQ(std::vector<GLushort>(back, back + 4), (std::vector<GLushort>{1, 2, 3, 4}));
  ASSERT_NE(_vorn_MapBufferARB(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY), nullptr);
  expect_error(GL_INVALID_OPERATION, "glGetPixelMapfv(PBO is mapped)",
               [] { _vorn_GetPixelMapfv(GL_PIXEL_MAP_G_TO_G, nullptr); });
  _vorn_UnmapBufferARB(GL_PIXEL_PACK_BUFFER);
  _vorn_BindBufferARB(GL_PIXEL_PACK_BUFFER, 0);
  (void)pack;
  // Without a buffer a null client pointer reads and writes nothing.
  expect_error(GL_NO_ERROR, "", [] { _vorn_PixelMapfv(GL_PIXEL_MAP_R_TO_R, 1, nullptr); });
  expect_error(GL_NO_ERROR, "", [] { _vorn_GetPixelMapfv(GL_PIXEL_MAP_R_TO_R, nullptr); });
  // The null calls raise no error, and the size is still 4 where a call that took effect would
  // have made it 1.
  EXPECT_EQ(get(GL_PIXEL_MAP_R_TO_R_SIZE), 4.0);
}

}  // namespace
