// Mipmap trees on the simulated device: where the generation 4-6 layout puts
// each image, the tiling a tree gets, and texels uploaded, mapped and copied
// between trees.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dri/intel/intel_mipmap_tree.h"
#include "dri/intel/intel_regions.h"
#include "dri/intel/intel_tex.h"
#include "intel_fixture.h"
#include "main/formats.h"

namespace {

// One expected placement. For cube maps `image` is the face, for 3D textures it is the slice, and
// for plain 2D levels it stays 0. x counts texel columns; y counts rows, which are block rows in a
// compressed tree.
struct image_pos {
  uint32_t level, image, x, y;
};

// One tree to lay out and the size it should come to. In a compressed case total_height counts
// block rows: the 16x10 DXT1 tree needs 3 for level 0 and 2 for the 8x5 level 1, so 5 in all.
struct layout_case {
  const char *name;
  uint32_t chip;
  GLenum target, internal_format;
  uint32_t width, height, depth, last_level, cpp, compress_byte;
  uint32_t total_width, total_height;
  std::vector<image_pos> images;  // a selection, each computed by hand
};

// Device ids handed to the simulated device. They matter to the cube cases, because the first two
// chips pack faces like 3D slices and the last two stack them, so the same 16x16 cube comes to 98
// rows on k965 and 276 on kIronlake.
constexpr uint32_t k965 = 0x2a02, kG4x = 0x2a42, kIronlake = 0x0042, kSandybridge = 0x0102;

// Expected positions worked out from the layout rules: 2D levels with the
// second below the first and the rest to its right (images 4x2 aligned);
// 3D slices (and cube faces on 965/G4x) packed in rows whose count doubles
// as the level halves; cube faces on Ironlake and Sandybridge stacked
// 46 rows apart (16 + 8 + 22) inside each 2D level.
const layout_case kLayouts[] = {
    {"rgba_32x32_full_chain",
     kSandybridge,
     GL_TEXTURE_2D,
     GL_RGBA8,
     32,
     32,
     1,
     5,
     4,
     0,
     32,
     48,
     {{0, 0, 0, 0}, {1, 0, 0, 32}, {2, 0, 16, 32}, {3, 0, 16, 40}, {4, 0, 16, 44}, {5, 0, 16, 46}}},
    {"rgba_30x7_odd_sizes",
     k965,
     GL_TEXTURE_2D,
     GL_RGBA8,
     30,
     7,
     1,
     2,
     4,
     0,
     30,
     12,
     {{0, 0, 0, 0}, {1, 0, 0, 8}, {2, 0, 16, 8}}},
    {"rgba_8x64_narrow_mips_widen",
     kG4x,
     GL_TEXTURE_2D,
     GL_RGBA8,
     8,
     64,
     1,
     1,
     4,
     0,
     8,
     96,
     {{0, 0, 0, 0}, {1, 0, 0, 64}}},
    {"rectangle_single_level", kIronlake, GL_TEXTURE_RECTANGLE, GL_RGBA8, 100, 3, 1, 0, 4, 0, 100, 4, {{0, 0, 0, 0}}},
    {"dxt1_16x10_block_rows",
     kSandybridge,
     GL_TEXTURE_2D,
     GL_COMPRESSED_RGB_S3TC_DXT1_EXT,
     16,
     10,
     1,
     1,
     2,
     2,
     16,
     5,
     {{0, 0, 0, 0}, {1, 0, 0, 3}}},
    {"3d_64x64x8",
     k965,
     GL_TEXTURE_3D,
     GL_RGBA8,
     64,
     64,
     8,
     1,
     4,
     0,
     64,
     576,
     {{0, 0, 0, 0}, {0, 7, 0, 448}, {1, 0, 0, 512}, {1, 1, 32, 512}, {1, 2, 0, 544}, {1, 3, 32, 544}}},
    {"3d_16x8x4_three_levels",
     kSandybridge,
     GL_TEXTURE_3D,
     GL_RGBA8,
     16,
     8,
     4,
     2,
     4,
     0,
     16,
     38,
     {{0, 3, 0, 24}, {1, 0, 0, 32}, {1, 1, 8, 32}, {2, 0, 0, 36}}},
    {"cube_16_gen4_packed",
     k965,
     GL_TEXTURE_CUBE_MAP,
     GL_RGBA8,
     16,
     16,
     1,
     0,
     4,
     0,
     16,
     98,
     {{0, 0, 0, 0}, {0, 5, 0, 80}}},
    {"cube_16_g4x_two_levels",
     kG4x,
     GL_TEXTURE_CUBE_MAP,
     GL_RGBA8,
     16,
     16,
     1,
     1,
     4,
     0,
     16,
     122,
     {{0, 5, 0, 80}, {1, 0, 0, 96}, {1, 1, 8, 96}, {1, 2, 0, 104}, {1, 5, 8, 112}}},
    {"cube_16_ironlake_stacked",
     kIronlake,
     GL_TEXTURE_CUBE_MAP,
     GL_RGBA8,
     16,
     16,
     1,
     0,
     4,
     0,
     16,
     276,
     {{0, 0, 0, 0}, {0, 1, 0, 46}, {0, 5, 0, 230}}},
    {"cube_16_sandybridge_mips",
     kSandybridge,
     GL_TEXTURE_CUBE_MAP,
     GL_RGBA8,
     16,
     16,
     1,
     2,
     4,
     0,
     16,
     276,
     {{0, 3, 0, 138}, {1, 0, 0, 16}, {1, 2, 0, 108}, {2, 0, 8, 16}, {2, 4, 8, 200}}},
};

// Runs the layout check once per row of kLayouts.
class MiptreeLayout : public intel_test::IntelFixture, public ::testing::WithParamInterface<layout_case> {
 protected:
  // Replaces the base SetUp instead of extending it, since the screen has to be opened for the
  // chip of the current case.
  void SetUp() override { open_screen(GetParam().chip); }
};

// Compares hand-computed positions with the tree's answers, then checks bounds for the images the
// table leaves out. Example for the 32x32 chain: level 1 sits at (0, 32), level 2 to its right at
// x 16, and levels 3 to 5 follow below it at 32 + 8 = 40, 40 + 4 = 44 and 44 + 2 = 46. The total
// height is 32 + 16 = 48.
TEST_P(MiptreeLayout, ImagesLieWhereTheLayoutPutsThem) {
  const layout_case &c = GetParam();
  // The internal constructor takes the tiling as an argument, so the layout is tested apart from
  // the choice of tiling.
  intel_miptree_record *mt =
      intel_miptree_create_internal(intel_, c.target, c.internal_format, 0, c.last_level, c.width, c.height, c.depth,
                                    c.cpp, c.compress_byte, INTEL_TILING_NONE);
  ASSERT_NE(mt, nullptr);
  EXPECT_EQ(mt->total_width, c.total_width);
  EXPECT_EQ(mt->total_height, c.total_height);
  for (const image_pos &p : c.images) {
    // Both start at a value no layout here yields, so a lookup that leaves them untouched fails
    // the comparison.
    uint32_t x = ~0u, y = ~0u;
    const bool cube = c.target == GL_TEXTURE_CUBE_MAP;
    // Face and slice are separate arguments. The table keeps one image number, which goes to the
    // face for cubes and to the slice otherwise, with 0 for the other.
    intel_miptree_image_position(mt, p.level, cube ? p.image : 0, cube ? 0 : p.image, &x, &y);
    EXPECT_EQ(x, p.x) << "level " << p.level << " image " << p.image;
    EXPECT_EQ(y, p.y) << "level " << p.level << " image " << p.image;
  }
  // Every image of every level lies inside the region the tree asks for.
  for (uint32_t level = 0; level <= c.last_level; level++) {
    const intel_miptree_level &lvl = mt->level[level];
    // Rows and columns use different units in compressed trees: rows become 4-texel block rows,
    // while columns remain texels rounded up to whole blocks. The 8x5 DXT1 level gives 2 rows and
    // 8 columns, and placed at y 3 it ends exactly at the total height of 5.
    const uint32_t rows = c.compress_byte ? (lvl.height + 3) / 4 : lvl.height;
    const uint32_t cols = c.compress_byte ? (lvl.width + 3) / 4 * 4 : lvl.width;
    // nr_images covers the faces or slices of this level, so the images missing from the table are
    // checked here too.
    for (uint32_t i = 0; i < lvl.nr_images; i++) {
      EXPECT_LE(lvl.x_offset[i] + cols, mt->total_width) << level << "/" << i;
      EXPECT_LE(lvl.y_offset[i] + rows, mt->total_height) << level << "/" << i;
    }
  }
  // Release takes the address of the pointer and must leave it null.
  intel_miptree_release(intel_, &mt);
  EXPECT_EQ(mt, nullptr);
}

// The case name becomes part of the test name, so googletest needs it to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Trees, MiptreeLayout, ::testing::ValuesIn(kLayouts),
                         [](const ::testing::TestParamInfo<layout_case> &info) {
                           return std::string(info.param.name);
                         });

// Tests that need pixel storage as well as a layout. They run on the chip the base fixture opens
// unless they open another one themselves.
class Miptrees : public intel_test::IntelFixture {
 protected:
  // Builds an uncompressed tree from level 0 to last_level with 4 bytes per texel. The sizes given
  // are those of level 0.
  intel_miptree_record *rgba_tree(GLenum target, uint32_t w, uint32_t h, uint32_t d, uint32_t last_level) {
    return intel_miptree_new(intel_, target, GL_RGBA, GL_RGBA8, 0, last_level, w, h, d, 4, 0, false);
  }
  // Pixel (x, y) of the mapped tree image: one 32-bit value per texel.
  static uint32_t texel(const GLubyte *map, uint32_t stride, uint32_t x, uint32_t y) {
    // Copying the bytes out avoids reading the mapping through a pointer of another type. The
    // stride is in bytes, whereas x is scaled by the 4-byte texel.
    uint32_t v;
    std::memcpy(&v, map + size_t{y} * stride + size_t{x} * 4, 4);
    return v;
  }
  // Makes test texels for `images` tightly packed slices. The index is multiplied by an odd
  // constant modulo 2^32, so no value repeats within one pattern and a shifted row or column shows
  // up. The seed sets levels and faces apart.
  static std::vector<uint32_t> pattern(uint32_t w, uint32_t h, uint32_t images, uint32_t seed) {
    std::vector<uint32_t> p(size_t{w} * h * images);
    for (size_t i = 0; i < p.size(); i++)
      p[i] = seed * 0x01000193u ^ uint32_t(i * 2654435761u);
    return p;
  }
};

// Checks the tiling picked for a new tree. Colour gets X tiling at width 64 but none at 32, depth
// gets Y tiling even at width 16, and a compressed format or a disabled option gives linear
// storage.
TEST_F(Miptrees, TilingFollowsFormatAndWidth) {
  const struct {
    GLenum base_format;
    uint32_t width, compress_byte;
    bool tiling_option;
    uint32_t tiling;
  } rows[] = {
      {GL_RGBA, 32, 0, true, INTEL_TILING_NONE},         {GL_RGBA, 64, 0, true, INTEL_TILING_X},
      {GL_DEPTH_COMPONENT, 32, 0, true, INTEL_TILING_Y}, {GL_DEPTH_STENCIL, 16, 0, true, INTEL_TILING_Y},
      {GL_RGBA, 64, 0, false, INTEL_TILING_NONE},        {GL_DEPTH_COMPONENT, 64, 0, false, INTEL_TILING_NONE},
      {GL_RGBA, 256, 8, true, INTEL_TILING_NONE},
  };
  for (const auto &row : rows) {
    // Set before the tree is created, because the choice is made during creation.
    intel_->use_texture_tiling = row.tiling_option;
    intel_miptree_record *mt = intel_miptree_new(intel_, GL_TEXTURE_2D, row.base_format, GL_RGBA8, 0, 0, row.width,
                                                 row.width, 1, 4, row.compress_byte, false);
    ASSERT_NE(mt, nullptr);
    ASSERT_NE(mt->region, nullptr);
    EXPECT_EQ(mt->region->tiling, row.tiling) << std::hex << row.base_format << " " << std::dec << row.width;
    // The buffer object is asked as well as the region record, since the two are kept separately
    // and could disagree. 99 is not one of the expected tilings, so an output left unwritten
    // fails.
    uint32_t tiling = 99, swizzle = 0;
    ASSERT_EQ(drm_intel_bo_get_tiling(mt->region->bo, &tiling, &swizzle), 0);
    EXPECT_EQ(tiling, row.tiling);
    intel_miptree_release(intel_, &mt);
  }
}

// Follows one tree through two owners and watches the device's object count to see when its
// storage really goes away.
TEST_F(Miptrees, ReferencesKeepTheRegionUntilTheLastRelease) {
  // Later counts are compared with this one, so objects already alive do not matter.
  const unsigned before = vorn_i915sim_live_objects();
  intel_miptree_record *mt = rgba_tree(GL_TEXTURE_2D, 32, 32, 1, 5);
  ASSERT_NE(mt, nullptr);
  EXPECT_EQ(vorn_i915sim_live_objects(), before + 1);
  intel_miptree_record *second = nullptr;
  intel_miptree_reference(&second, mt);
  EXPECT_EQ(second, mt);
  EXPECT_EQ(mt->refcount, 2);
  // Drops the first of two references: this pointer becomes null, but the buffer object has to
  // survive for `second`.
  intel_miptree_release(intel_, &mt);
  EXPECT_EQ(mt, nullptr);
  EXPECT_EQ(vorn_i915sim_live_objects(), before + 1);
  intel_miptree_release(intel_, &second);
  EXPECT_EQ(vorn_i915sim_live_objects(), before);
}

// Two level ranges must yield null: one whose first level 3 lies above its last level 2, and one
// whose last level equals INTEL_MAX_TEXTURE_LEVELS, one past the highest index allowed.
TEST_F(Miptrees, CreationRefusesImpossibleTrees) {
  EXPECT_EQ(intel_miptree_create_internal(intel_, GL_TEXTURE_2D, GL_RGBA8, 3, 2, 8, 8, 1, 4, 0, 0), nullptr);
  EXPECT_EQ(
      intel_miptree_create_internal(intel_, GL_TEXTURE_2D, GL_RGBA8, 0, INTEL_MAX_TEXTURE_LEVELS, 8, 8, 1, 4, 0, 0),
      nullptr);
}

// Each level of a tiled 2D tree and each slice of a 3D tree reads back
// through the map exactly as it was uploaded.
TEST_F(Miptrees, UploadedImagesReadBackThroughTheMap) {
  for (GLenum target : {GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_3D)}) {
    // The 3D tree has slices 4, 2, 1 and 1 deep on levels 0 to 3; the 2D tree has one image per
    // level.
    const uint32_t depth0 = target == GL_TEXTURE_3D ? 4 : 1;
    intel_miptree_record *mt = rgba_tree(target, 64, 32, depth0, 3);
    ASSERT_NE(mt, nullptr) << target;
    // The whole tree is filled before anything is read, so an upload that spills into a
    // neighbouring level is caught by the second loop.
    for (uint32_t level = 0; level <= 3; level++) {
      const intel_miptree_level &lvl = mt->level[level];
      const auto src = pattern(lvl.width, lvl.height, lvl.depth, level + 1);
      // Row length and image size are given in texels, not bytes. The source slices follow each
      // other without gaps.
      intel_miptree_image_data(intel_, mt, 0, level, src.data(), lvl.width, lvl.width * lvl.height);
    }
    for (uint32_t level = 0; level <= 3; level++) {
      const intel_miptree_level &lvl = mt->level[level];
      const auto src = pattern(lvl.width, lvl.height, lvl.depth, level + 1);
      // The map call fills one offset per slice, so the array must be at least as long as the
      // level is deep; here the deepest level has 4 slices.
      uint32_t stride = 0, offsets[8] = {};
      GLubyte *map = intel_miptree_image_map(intel_, mt, 0, level, &stride, offsets);
      ASSERT_NE(map, nullptr);
      // The region's pitch counts texels, while the returned stride counts bytes.
      EXPECT_EQ(stride, mt->region->pitch * 4);
      // The slice offsets are in texels, hence the factor 4 before they are added to the byte
      // pointer. In the packed source, slice 1, row 2, column 3 of level 0 is entry (1 * 32 + 2) *
      // 64 + 3 = 2179.
      for (uint32_t z = 0; z < lvl.depth; z++)
        for (uint32_t y = 0; y < lvl.height; y++)
          for (uint32_t x = 0; x < lvl.width; x++)
            ASSERT_EQ(texel(map + size_t{offsets[z]} * 4, stride, x, y),
                      src[(size_t{z} * lvl.height + y) * lvl.width + x])
                << "target " << target << " level " << level << " slice " << z << " at " << x << "," << y;
      intel_miptree_image_unmap(intel_, mt);
    }
    intel_miptree_release(intel_, &mt);
  }
}

// A face of a cube tree is one image: uploading it leaves the other faces
// alone.
TEST_F(Miptrees, CubeFacesAreSeparateImages) {
  intel_miptree_record *mt = rgba_tree(GL_TEXTURE_CUBE_MAP, 16, 16, 1, 0);
  ASSERT_NE(mt, nullptr);
  // Each face gets its own seed, 10 to 15, and all six are written before any is read, so a write
  // landing on another face changes what the next loop finds.
  for (uint32_t face = 0; face < 6; face++) {
    const auto src = pattern(16, 16, 1, 10 + face);
    intel_miptree_image_data(intel_, mt, face, 0, src.data(), 16, 256);
  }
  for (uint32_t face = 0; face < 6; face++) {
    const auto src = pattern(16, 16, 1, 10 + face);
    uint32_t stride = 0, offset = 0;
    // The texels are read straight from the returned pointer, so for a cube it must already stand
    // at the requested face.
    GLubyte *map = intel_miptree_image_map(intel_, mt, face, 0, &stride, &offset);
    ASSERT_NE(map, nullptr);
    for (uint32_t y = 0; y < 16; y++)
      for (uint32_t x = 0; x < 16; x++)
        ASSERT_EQ(texel(map, stride, x, y), src[y * 16 + x]) << face;
    intel_miptree_image_unmap(intel_, mt);
  }
  intel_miptree_release(intel_, &mt);
}

// Height 10 is three block rows: the upload writes all three and the tree
// has room for them. Compressed trees count bytes per texel column (a DXT5
// block of 16 bytes spans 4 columns).
TEST_F(Miptrees, CompressedImagesTakeEveryStartedBlockRow) {
  // The first 4 after the depth is the bytes per texel column, 16 / 4 for DXT5, and the second is
  // the compressed marker. A block row of this 8-wide image is therefore 8 * 4 = 32 bytes.
  intel_miptree_record *mt =
      intel_miptree_new(intel_, GL_TEXTURE_2D, GL_RGBA, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 8, 10, 1, 4, 4, false);
  ASSERT_NE(mt, nullptr);
  EXPECT_EQ(mt->total_height, 3u);
  // Two 16-byte blocks per block row, three rows.
  std::vector<uint8_t> blocks(3 * 2 * 16);
  // Multiplying by 7 modulo 256 repeats no value within the 96 bytes, so a misplaced block row
  // cannot compare equal.
  for (size_t i = 0; i < blocks.size(); i++)
    blocks[i] = uint8_t(i * 7 + 1);
  // The image size is the row length times block rows, 8 * 3, not times the 10 texel rows.
  intel_miptree_image_data(intel_, mt, 0, 0, blocks.data(), 8, 8 * 3);
  uint32_t stride = 0, offset = 0;
  GLubyte *map = intel_miptree_image_map(intel_, mt, 0, 0, &stride, &offset);
  ASSERT_NE(map, nullptr);
  for (uint32_t row = 0; row < 3; row++)
    EXPECT_EQ(std::memcmp(map + size_t{row} * stride, blocks.data() + row * 32, 32), 0) << "block row " << row;
  intel_miptree_image_unmap(intel_, mt);

  // A copy into another tree moves the three block rows too.
  intel_miptree_record *dst =
      intel_miptree_new(intel_, GL_TEXTURE_2D, GL_RGBA, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, 8, 10, 1, 4, 4, false);
  ASSERT_NE(dst, nullptr);
  // Argument order is destination, face, level, source; the one level number applies to both
  // trees.
  intel_miptree_copy_image(intel_, dst, 0, 0, mt);
  map = intel_miptree_image_map(intel_, dst, 0, 0, &stride, &offset);
  ASSERT_NE(map, nullptr);
  for (uint32_t row = 0; row < 3; row++)
    EXPECT_EQ(std::memcmp(map + size_t{row} * stride, blocks.data() + row * 32, 32), 0) << "block row " << row;
  intel_miptree_image_unmap(intel_, dst);
  intel_miptree_release(intel_, &dst);
  intel_miptree_release(intel_, &mt);
}

// Copying a level between trees of different shapes (an image's own tree
// into the object's full tree) puts it at the destination's position.
TEST_F(Miptrees, CopyImageMovesALevelBetweenTrees) {
  for (uint32_t chip : {k965, kG4x, kIronlake, kSandybridge}) {
    // Swaps the screen the fixture opened for one on this chip. The framework's own TearDown
    // closes the last one, so the loop must not end with a closed screen.
    TearDown();
    open_screen(chip);
    intel_miptree_record *full = rgba_tree(GL_TEXTURE_2D, 64, 64, 1, 6);
    // A tree holding nothing but level 2, so 16x16 is the size of its first level. In the 64x64
    // tree the same level lies to the right of level 1, at (32, 64), so the copy has to look up a
    // position in each tree.
    intel_miptree_record *single =
        intel_miptree_new(intel_, GL_TEXTURE_2D, GL_RGBA, GL_RGBA8, 2, 2, 16, 16, 1, 4, 0, false);
    ASSERT_NE(full, nullptr);
    ASSERT_NE(single, nullptr);
    const auto src = pattern(16, 16, 1, 77);
    intel_miptree_image_data(intel_, single, 0, 2, src.data(), 16, 256);
    intel_miptree_copy_image(intel_, full, 0, 2, single);
    uint32_t stride = 0, offset = 0;
    GLubyte *map = intel_miptree_image_map(intel_, full, 0, 2, &stride, &offset);
    ASSERT_NE(map, nullptr);
    for (uint32_t y = 0; y < 16; y++)
      for (uint32_t x = 0; x < 16; x++)
        ASSERT_EQ(texel(map, stride, x, y), src[y * 16 + x]) << std::hex << chip;
    intel_miptree_image_unmap(intel_, full);
    intel_miptree_release(intel_, &single);
    intel_miptree_release(intel_, &full);
  }
}

// Checks when an image may live in an existing tree. The refused rows with level 0 each change a
// single property of the first, fitting row, which ties each refusal to one rule.
TEST_F(Miptrees, ImagesFitOnlyTheirOwnLevel) {
  // Levels run from 32x16 down to 4x2, so level 2 is 8x4 and level 9 does not exist.
  intel_miptree_record *mt = rgba_tree(GL_TEXTURE_2D, 32, 16, 1, 3);
  ASSERT_NE(mt, nullptr);
  const struct {
    const char *what;
    uint32_t level;
    int32_t w, h, d, border, internal_format;
    gl_texel_format format;
    bool fits;
  } rows[] = {
      {"level 0", 0, 32, 16, 1, 0, GL_RGBA8, VORN_FORMAT_ARGB8888, true},
      {"level 2", 2, 8, 4, 1, 0, GL_RGBA8, VORN_FORMAT_ARGB8888, true},
      {"wrong size for the level", 1, 32, 16, 1, 0, GL_RGBA8, VORN_FORMAT_ARGB8888, false},
      {"a border", 0, 32, 16, 1, 1, GL_RGBA8, VORN_FORMAT_ARGB8888, false},
      {"another internal format", 0, 32, 16, 1, 0, GL_RGBA, VORN_FORMAT_ARGB8888, false},
      {"another texel size", 0, 32, 16, 1, 0, GL_RGBA8, VORN_FORMAT_RGB565, false},
      {"compressed texels", 0, 32, 16, 1, 0, GL_RGBA8, VORN_FORMAT_RGBA_DXT5, false},
      {"a level the tree lacks", 9, 1, 1, 1, 0, GL_RGBA8, VORN_FORMAT_ARGB8888, false},
  };
  for (const auto &row : rows) {
    // Value-initialised, so fields the table does not set are zero and not left over from the
    // previous row.
    intel_texture_image_record image{};
    image.level = row.level;
    image.base.Width = row.w;
    image.base.Height = row.h;
    image.base.Depth = row.d;
    image.base.Border = row.border;
    image.base.InternalFormat = row.internal_format;
    image.base.TexelFormat = row.format;
    EXPECT_EQ(intel_miptree_fits_image(mt, &image), row.fits) << row.what;
  }
  intel_miptree_release(intel_, &mt);
}

// Wrapping takes a reference on the caller's region and allocates no second one, so the caller
// still has to release its own.
TEST_F(Miptrees, AWrappedRegionIsSharedNotCopied) {
  intel_region_record *region = intel_region_create(screen_, INTEL_TILING_X, 4, 128, 64, true);
  ASSERT_NE(region, nullptr);
  intel_miptree_record *mt = intel_miptree_wrap_region(intel_, GL_TEXTURE_2D, GL_RGBA8, 0, 0, region, 1, 0);
  ASSERT_NE(mt, nullptr);
  EXPECT_EQ(mt->region, region);
  EXPECT_EQ(region->refcount, 2);
  // No size was passed to the wrap call; the level takes its 128x64 from the region.
  EXPECT_EQ(mt->level[0].width, 128u);
  EXPECT_EQ(mt->level[0].height, 64u);
  intel_miptree_release(intel_, &mt);
  EXPECT_EQ(region->refcount, 1);
  intel_region_release(&region);
}

}  // namespace
