// The state dump of INTEL_DEBUG "bat": the lines it prints on stderr for
// the unit states and viewports the atoms wrote, and for surfaces,
// samplers, programs and generation 6 blocks of known contents.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "brw_fixture.h"
#include "dri/hx40/brw_sf.h"
#include "dri/intel/intel_reg.h"

namespace brw_test {
namespace {

using SURF = PKT_SURFACE_STATE;

// Copies the bytes instead of converting, so an expected dword can be compared with a float's
// exact bit pattern: float_bits(1) is 0x3f800000.
uint32_t float_bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// Builds one expected line: the name right-aligned in eight columns, the low 32 bits of the
// address, the value, then the text. A longer name such as "DEPTH STENCIL" is not cut but pushes
// the rest to the right.
std::string dword_line(const char *name, uint64_t gpu, uint32_t value, const std::string &text) {
  char head[64];
  std::snprintf(head, sizeof head, "%8s: 0x%08x: 0x%08x: ", name, uint32_t(gpu), value);
  return head + text;
}

// getline drops the newline, so text that ends in one gives no empty last line, and empty text
// gives an empty vector.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    lines.push_back(l);
  return lines;
}

// The lines that begin with the block's name as the dump pads it.
std::vector<std::string> block(const std::vector<std::string> &lines, const char *name) {
  // The colon and the space are part of the match. They keep "WM SURF1" from also taking the lines
  // of "WM SURF10", and "SF" or "CC" from taking those of "SF VP" and "CC VP".
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "%8s: ", name);
  std::vector<std::string> out;
  // rfind with position 0 can match at the start of the line alone, so a name further along in the
  // text does not count.
  for (const std::string &l : lines)
    if (l.rfind(prefix, 0) == 0)
      out.push_back(l);
  return out;
}

// Runs brw_state_dump on a context whose draw buffer is the fixture's own 300x200 record. A test
// puts bos with known words into the fields of brw, calls dump(), picks one block out of the lines
// by its name, and compares it with lines built by dword_line from the same bo addresses and
// words.
class BrwStateDump : public BrwTest {
 protected:
  // The base SetUp comes first because brw is used right after it. The old draw buffer is saved
  // before fb takes its place.
  void SetUp() override {
    BrwTest::SetUp();
    ctx = &brw->intel.ctx;
    saved_fb = ctx->DrawBuffer;
    fb = gl_framebuffer_record{};
    fb.Width = 300;
    fb.Height = 200;
    // The upper bounds lie one past the last pixel: 300 and 200 here come back as the inclusive
    // scissor corner 299,199 in the SF viewport.
    ctx->DrawBounds = {0, 300, 0, 200};
    fb.DepthMaxFloat = 65535.0f;
    ctx->DrawBuffer = &fb;
    brw->reduced_primitive = brw->primitive = GL_TRIANGLES;
    brw->urb.nr_sf_entries = 30;
    brw->urb.sf_entry_size = 3;
  }
  // The draw buffer goes back before the base TearDown, since fb is a member of the fixture and
  // must not stay reachable from the context once the fixture is gone.
  void TearDown() override {
    ctx->DrawBuffer = saved_fb;
    for (unsigned i = 0; i < 16; i++)
      ctx->Texture.Unit[i]._ReallyEnabled = saved_enabled[i];
    BrwTest::TearDown();
  }

  // The dump's stderr lines; nothing may reach stdout.
  std::vector<std::string> dump() {
    // Text still buffered from before the capture would otherwise be written into it and fail the
    // check for an empty stdout.
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    brw_state_dump(brw);
    // Pushes out what the dump may have left in the stdio buffer, so that it counts in the stdout
    // check below.
    std::fflush(stdout);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    return lines_of(err);
  }

  // A new bo holding the words at `offset`, owned by the caller.
  drm_intel_bo *bo_with(std::initializer_list<uint32_t> words, uint32_t offset = 0, uint32_t size = 4096) {
    // EXPECT is used because ASSERT cannot return from a function with a result, hence the second
    // test of bo before the write. With an empty list nothing is written, and the caller fills the
    // bo itself.
    drm_intel_bo *bo = drm_intel_bo_alloc(bufmgr(), "dump test", size, 64);
    EXPECT_NE(bo, nullptr);
    if (bo && words.size()) {
      EXPECT_EQ(drm_intel_bo_subdata(bo, offset, words.size() * 4, std::data(words)), 0);
    }
    return bo;
  }
  // Reads the words back from the bo, so that the expected lines follow what the atoms really
  // wrote. The vector starts as zeros.
  static std::vector<uint32_t> words_of(drm_intel_bo *bo, uint32_t offset, uint32_t count) {
    std::vector<uint32_t> w(count);
    EXPECT_EQ(drm_intel_bo_get_subdata(bo, offset, count * 4, w.data()), 0);
    return w;
  }
  // The first call copies the flags of the sixteen units before it changes one. Later calls keep
  // that copy, as a second one would save a flag this helper had already set.
  void enable_unit(unsigned unit) {
    if (!saved_valid) {
      for (unsigned i = 0; i < 16; i++)
        saved_enabled[i] = ctx->Texture.Unit[i]._ReallyEnabled;
      saved_valid = true;
    }
    ctx->Texture.Unit[unit]._ReallyEnabled = 1;
  }
  // Plain "dword N" lines of a whole block.
  static void expect_dwords(const std::vector<std::string> &lines, const char *name, drm_intel_bo *bo, uint32_t offset,
                            uint32_t count) {
    // The trace puts the block's name into each failure message, as the same loop serves several
    // blocks.
    SCOPED_TRACE(name);
    const std::vector<std::string> got = block(lines, name);
    // Guards the indexing below. A failed ASSERT leaves this helper but not the test that called
    // it.
    ASSERT_EQ(got.size(), count);
    const std::vector<uint32_t> w = words_of(bo, offset, count);
    for (uint32_t i = 0; i < count; i++)
      EXPECT_EQ(got[i], dword_line(name, bo->offset64 + offset + 4 * i, w[i], "dword " + std::to_string(i)));
  }

  gl_context *ctx = nullptr;
  gl_framebuffer_record *saved_fb = nullptr;
  gl_framebuffer_record fb{};
  // The units' flags as they were before the first enable_unit; saved_valid tells whether that
  // copy was made.
  uint32_t saved_enabled[16] = {};
  bool saved_valid = false;
};

// Runs each test of the class once per entry of kBrwChips; the tests branch on gen() where the
// generations differ.
INSTANTIATE_TEST_SUITE_P(Chips, BrwStateDump, ::testing::ValuesIn(kBrwChips), brw_chip_name);

TEST_P(BrwStateDump, UnitStatesAndViewportsTheAtomsWrote) {
  // The SF and CC unit states are written for generations before 6 alone. On generation 6 the test
  // checks the CC viewport and the missing sampler, then that no SF block is printed, and returns.
  if (gen() < 6) {
    brw_upload_sf_viewport(brw);
    brw_upload_sf_unit(brw);
    brw_upload_cc_unit(brw);
  }
  const std::vector<std::string> lines = dump();
  // The CC viewport exists from the start: the depth range 0..1.
  ASSERT_NE(brw->cc_viewport_bo, nullptr);
  const std::vector<std::string> cc_vp = block(lines, "CC VP");
  ASSERT_EQ(cc_vp.size(), 2u);
  EXPECT_EQ(cc_vp[0], dword_line("CC VP", brw->cc_viewport_bo->offset64, 0, "min_depth = 0.000000"));
  EXPECT_EQ(cc_vp[1], dword_line("CC VP", brw->cc_viewport_bo->offset64 + 4, float_bits(1), "max_depth = 1.000000"));
  // A missing block is one line without address or value. Its name is longer than eight
  // characters, so no padding comes before it and the whole line can be compared.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "WM_SAMPLER: NULL"), lines.end());
  if (gen() == 6) {
    EXPECT_TRUE(block(lines, "SF").empty()) << "generation 6 has no unit states";
    return;
  }
  expect_dwords(lines, "SF", brw->sf_unit_bo, 0, 8);
  // The CC unit does not have to start its bo, so its offset is part of the expected addresses;
  // the SF unit is expected at offset 0.
  expect_dwords(lines, "CC", brw->cc_unit_bo, brw->cc_unit_offset, 8);
  EXPECT_TRUE(block(lines, "VS").empty()) << "no VS unit state yet";

  // The SF viewport: the transform as floats, then the scissor corners.
  const std::vector<std::string> vp = block(lines, "SF VP");
  ASSERT_EQ(vp.size(), 8u);
  // The expected numbers come from the bo and not from constants, so for the first seven words
  // this checks how the dump formats them, not the transform itself.
  const std::vector<uint32_t> w = words_of(brw->sf_viewport_bo, 0, 8);
  const char *const names[] = {"m00", "m11", "m22", "m30", "m31", "m32"};
  for (unsigned i = 0; i < 6; i++) {
    // The same bits are read as a float and printed with %f, while the raw word stays in the value
    // column.
    float f;
    std::memcpy(&f, &w[i], 4);
    char text[48];
    std::snprintf(text, sizeof text, "%s = %f", names[i], double(f));
    EXPECT_EQ(vp[i], dword_line("SF VP", brw->sf_viewport_bo->offset64 + 4 * i, w[i], text));
  }
  using SFVP = PKT_SF_VIEWPORT;
  EXPECT_EQ(vp[6], dword_line("SF VP", brw->sf_viewport_bo->offset64 + 24, w[6],
                              "top left = " + std::to_string(intel_get(SFVP::scissor_min_x, w.data())) + "," +
                                  std::to_string(intel_get(SFVP::scissor_min_y, w.data()))));
  EXPECT_EQ(vp[7], dword_line("SF VP", brw->sf_viewport_bo->offset64 + 28, w[7], "bottom right = 299,199"));
}

TEST_P(BrwStateDump, SurfacesThroughTheBindingTable) {
  // Ten surfaces in a batch-like bo, of which index 8 is empty.
  constexpr uint32_t kTable = 0x100, kSurfaces = 0x200;
  // Sizes, pitch and their like are stored less one: width 63, height 31 and pitch 255 must print
  // as 64x32 and 256. The mip count is printed as stored, 3.
  const uint32_t surface2d[] = {
      intel_pack(SURF::surface_type, 1) | intel_pack(SURF::surface_format, 0x0c0),
      0x10000,
      intel_pack(SURF::width, 63) | intel_pack(SURF::height, 31) | intel_pack(SURF::mip_count, 3),
      intel_pack(SURF::pitch, 255) | intel_flag(SURF::tiled),
      intel_pack(SURF::min_lod, 2),
      intel_pack(SURF::x_offset, 5) | intel_pack(SURF::y_offset, 3),
  };
  // A type and a format for which the dump has no name. The zeros in the other words print as the
  // smallest sizes: 1x1, 0 mips, pitch 1.
  const uint32_t odd[] = {intel_pack(SURF::surface_type, 6) | intel_pack(SURF::surface_format, 0x1ff), 0, 0, 0, 0, 0};
  // One bo holds both parts. The ten table words end at 0x128, below the surfaces at 0x200, and
  // the last surface starts at 0x200 + 32 * 9 = 0x320.
  drm_intel_bo *bo = bo_with({});
  std::vector<uint32_t> table(10, 0);
  for (uint32_t i = 0; i < 10; i++) {
    if (i == 8)
      continue;
    table[i] = kSurfaces + 32 * i;
    ASSERT_EQ(drm_intel_bo_subdata(bo, table[i], sizeof surface2d, i == 9 ? odd : surface2d), 0);
    // Each filled slot of surface_bos owns a reference of its own; the one from the allocation is
    // left for the binding table.
    drm_intel_bo_reference(bo);
    brw->surface_bos[i] = bo;
  }
  ASSERT_EQ(drm_intel_bo_subdata(bo, kTable, table.size() * 4, table.data()), 0);
  brw->wm_binding_table_bo = bo;  // takes the reference
  brw->wm_binding_table_offset = kTable;

  const std::vector<std::string> lines = dump();
  expect_dwords(lines, "WM bind", bo, kTable, 10);
  // The empty slot must be reported, while index 10, past the last filled one, must give no line
  // at all, not even a NULL one.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "WM SURF8: NULL"), lines.end());
  EXPECT_TRUE(block(lines, "WM SURF10").empty());
  const std::vector<std::string> s0 = block(lines, "WM SURF0");
  ASSERT_EQ(s0.size(), 6u);
  const char *const texts[] = {"2D b8g8r8a8_unorm", "offset",     "64x32 size, 3 mips",
                               "pitch 256, tiled",  "mip base 2", "x,y offset: 5,3"};
  for (unsigned i = 0; i < 6; i++)
    EXPECT_EQ(s0[i], dword_line("WM SURF0", bo->offset64 + kSurfaces + 4 * i, surface2d[i], texts[i]));
  const std::vector<std::string> s9 = block(lines, "WM SURF9");
  ASSERT_EQ(s9.size(), 6u);
  EXPECT_NE(s9[0].find(": unknown unknown"), std::string::npos) << s9[0];
  EXPECT_NE(s9[2].find(": 1x1 size, 0 mips"), std::string::npos) << s9[2];
  EXPECT_NE(s9[3].find(": pitch 1, not tiled"), std::string::npos) << s9[3];
}

TEST_P(BrwStateDump, SamplersOfEnabledUnitsWithTheirBorderColours) {
  enable_unit(1);
  // A sampler takes four words, so the zeros are unit 0's and unit 1's begin at byte 16. Unit 0 is
  // off and must print as disabled although it has words here.
  brw->sampler_bo = bo_with({0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44});
  brw->sampler_default_color_bos[1] = bo_with({float_bits(1), 0, 0, float_bits(0.5f)});
  const std::vector<std::string> lines = dump();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "WM SAMP0: disabled"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "WM SAMP15: disabled"), lines.end());
  const std::vector<std::string> samp = block(lines, "WM SAMP1");
  ASSERT_EQ(samp.size(), 4u);
  const uint64_t base = brw->sampler_bo->offset64 + 16;
  EXPECT_EQ(samp[0], dword_line("WM SAMP1", base, 0x11, "filtering"));
  EXPECT_EQ(samp[1], dword_line("WM SAMP1", base + 4, 0x22, "wrapping, lod"));
  EXPECT_EQ(samp[2], dword_line("WM SAMP1", base + 8, 0x33, "default color pointer"));
  EXPECT_EQ(samp[3], dword_line("WM SAMP1", base + 12, 0x44, "chroma key, aniso"));
  // The name carries a leading space that fills it to eight columns, so it has to be repeated in
  // the prefix and in the expected lines.
  const std::vector<std::string> sdc = block(lines, " WM SDC1");
  ASSERT_EQ(sdc.size(), 4u);
  EXPECT_EQ(sdc[0], dword_line(" WM SDC1", brw->sampler_default_color_bos[1]->offset64, float_bits(1), "r"));
  EXPECT_EQ(sdc[3], dword_line(" WM SDC1", brw->sampler_default_color_bos[1]->offset64 + 12, float_bits(0.5f), "a"));
}

TEST_P(BrwStateDump, ProgramsStopAfterTheFirstZeroRow) {
  // A row is four dwords or 16 bytes, so 1024 words make 4096 / 16 = 256 rows, none of them zero.
  // In the first case the row 0, 0, 5, 0 does not stop the dump, the zero row after it is printed
  // as the third, and the nines are not reached.
  const std::vector<uint32_t> full(1024, 0x7e);  // fills a page-sized bo
  struct Case {
    const char *name;
    std::vector<uint32_t> words;
    uint32_t rows;
  } const cases[] = {
      {"the first zero row is the last printed", {1, 2, 3, 4, 0, 0, 5, 0, 0, 0, 0, 0, 9, 9, 9, 9}, 3},
      {"a program without a zero row ends with its bo", full, 256},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Gives up the bo of the previous case before the pointer is overwritten.
    brw_release_bo(&brw->vs_program_bo);
    brw->vs_program_bo = bo_with({});
    // The count of 256 rows in the second case holds for a bo of just this size.
    ASSERT_EQ(brw->vs_program_bo->size, 4096u);
    ASSERT_EQ(drm_intel_bo_subdata(brw->vs_program_bo, 0, c.words.size() * 4, c.words.data()), 0);
    const std::vector<std::string> rows = block(dump(), "VS prog");
    ASSERT_EQ(rows.size(), c.rows);
    const std::vector<uint32_t> &w = c.words;
    for (uint32_t r = 0; r < c.rows; r++) {
      char want[96];
      std::snprintf(want, sizeof want, " VS prog: 0x%08x: 0x%08x 0x%08x 0x%08x 0x%08x",
                    uint32_t(brw->vs_program_bo->offset64 + 16 * r), w[4 * r], w[4 * r + 1], w[4 * r + 2],
                    w[4 * r + 3]);
      EXPECT_EQ(rows[r], want);
    }
  }
}

TEST_P(BrwStateDump, Generation6ColourCalculatorBlocks) {
  using DS = PKT_DEPTH_STENCIL_STATE;
  using CC = PKT_COLOR_CALC_STATE;
  // The write enable of the first word is left clear, so the dump must say "write disable" next to
  // the enabled stencil test.
  brw->depth_stencil_state_bo =
      bo_with({intel_flag(DS::stencil_enable) | intel_pack(DS::stencil_func, 3),
               intel_pack(DS::stencil_test_mask, 0xf0) | intel_pack(DS::stencil_write_mask, 0x0f),
               intel_flag(DS::depth_test_enable) | intel_pack(DS::depth_func, 5) | intel_flag(DS::depth_write_enable)});
  brw->color_calc_state_bo = bo_with({intel_flag(CC::alpha_test_float) | intel_flag(CC::round_disable) |
                                          intel_pack(CC::stencil_ref, 7) | intel_pack(CC::back_stencil_ref, 9),
                                      0x80, float_bits(0.25f), float_bits(0.5f), float_bits(0.75f), float_bits(1)});
  brw->blend_state_bo = bo_with({0xabc, 0xdef});
  // The field may already hold a bo, which would lose its reference if the assignment simply
  // replaced the pointer.
  brw_release_bo(&brw->clip_viewport_bo);
  brw->clip_viewport_bo = bo_with({float_bits(-1), float_bits(1), float_bits(-2), float_bits(2)});
  const std::vector<std::string> lines = dump();
  // The same bos are set on the older generations too, and the dump must pass over them there.
  if (gen() < 6) {
    for (const char *name : {"DEPTH STENCIL", "BLEND", "CLIP VP"})
      EXPECT_TRUE(block(lines, name).empty()) << name;
    return;
  }
  // Cuts the padded name, the colon and space, and 24 characters for the address and value
  // columns, which are 12 each. For "CC" that is 8 + 2 + 24 = 34 characters, for "DEPTH STENCIL"
  // 13 + 2 + 24 = 39. A line without text ends right there and gives an empty string.
  auto texts = [&](const char *name) {
    std::vector<std::string> out;
    for (const std::string &l : block(lines, name))
      out.push_back(l.substr(std::max<size_t>(8, std::strlen(name)) + 2 + 24));  // past the address and value
    return out;
  };
  EXPECT_EQ(texts("DEPTH STENCIL"),
            (std::vector<std::string>{"stencil enable, func 3, write disable", "stencil test mask 0xf0, write mask 0xf",
                                      "depth test enable, func 5, write enable"}));
  EXPECT_EQ(texts("CC"),
            (std::vector<std::string>{"alpha test format FLOAT32, round disable 1, stencil ref 7,bf stencil ref 9", "",
                                      "constant red 0.250000", "constant green 0.500000", "constant blue 0.750000",
                                      "constant alpha 1.000000"}));
  EXPECT_EQ(texts("BLEND"), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(texts("CLIP VP"),
            (std::vector<std::string>{"xmin = -1.000000", "xmax = 1.000000", "ymin = -2.000000", "ymax = 2.000000"}));
  // The texts above leave out the address and value, so one line is compared whole: the third
  // word, at byte 8.
  const std::vector<std::string> ds = block(lines, "DEPTH STENCIL");
  ASSERT_EQ(ds.size(), 3u);
  EXPECT_EQ(ds[2],
            dword_line("DEPTH STENCIL", brw->depth_stencil_state_bo->offset64 + 8,
                       words_of(brw->depth_stencil_state_bo, 8, 1)[0], "depth test enable, func 5, write enable"));
}

// Goes through a batch flush instead of calling the dump directly, since it is the flush that
// looks at INTEL_DEBUG. The CC viewport stands for the whole dump, as it exists without any
// upload.
TEST_P(BrwStateDump, OnlyUnderBatDebuggingAndOnlyOnStderr) {
  for (uint32_t debug : {0u, DEBUG_BATCH}) {
    SCOPED_TRACE(debug);
    INTEL_DEBUG = debug;
    // Gives the flush some commands to submit.
    intel_batch_emit_group(brw->intel.batch, {MI_NOOP, MI_NOOP}, false);
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    intel_batch_flush_at(brw->intel.batch, "test", 1);
    std::fflush(stdout);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(err.find("   CC VP: ") != std::string::npos, debug != 0) << err;
    EXPECT_EQ(out.find("CC VP"), std::string::npos) << out;
  }
  // INTEL_DEBUG is a global that the last pass left set; later tests that flush would dump as
  // well.
  INTEL_DEBUG = 0;
}

}  // namespace
}  // namespace brw_test
