// The static slot table: the numbers the driver relies on, and its shape.
#include "vorn_dri/glapi.h"
#include "vorn_dri/glapi_slots.h"
#include "vorn_platform/glapi_test.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// A row that isn't an alias owns its slot; alias rows give further names for a slot that has an
// owner.
struct table_row {
  int slot;
  std::string name;
  bool alias;
};

std::vector<table_row> static_table() {
  std::vector<table_row> rows;
// The slot list is a sequence of macro calls, so these definitions must precede the include. Each
// entry becomes a push_back into rows, with the function name turned into a string, and file order
// is kept.
#define VORN_GLAPI_SLOT(slot, name) rows.push_back({slot, #name, false});
#define VORN_GLAPI_ALIAS(slot, name) rows.push_back({slot, #name, true});
#include "vorn_platform/glapi_static_slots.inc"
  return rows;
}

// Registering a name doubles as looking it up: a known name returns its existing slot. An unknown
// one is registered and uses up an extension slot, so a wrong name can shift later results within
// a test.
int slot_of(const char *name) {
  const char *names[] = {name, nullptr};
  return _glapi_add_dispatch(names, "");
}

class GlapiSlots : public ::testing::Test {
 protected:
  // Registrations outlive a single test, so they are dropped both before and after each one.
  // Otherwise the first extension slot wouldn't be predictable.
  void SetUp() override { vorn_glapi_reset_dynamic_slots(); }
  void TearDown() override { vorn_glapi_reset_dynamic_slots(); }
};

// Numbers the driver's table builders store at; each is checked through the
// driver's header and through the layer itself.
TEST_F(GlapiSlots, FixedNumbersTheDriverUses) {
  // Each row holds the number twice, from the header constant and as a literal, so a change in the
  // header can't silently move the expectation along with it.
  struct stated {
    const char *name;
    int header;
    int expected;
  };
// ROW(glBegin, 7) expands to the name "glBegin", the constant VORN_SLOT_glBegin and 7, so the name
// is spelled once and can't disagree with its constant.
#define ROW(name, n) \
  { #name, VORN_SLOT_##name, n }
  const stated rows[] = {
      ROW(glNewList, 0),
      ROW(glEndList, 1),
      ROW(glCallList, 2),
      ROW(glBegin, 7),
      ROW(glBitmap, 8),
      ROW(glClipPlane, 150),
      ROW(glColorMaterial, 151),
      ROW(glCullFace, 152),
      ROW(glFogf, 153),
      ROW(glLightf, 159),
      ROW(glLightModeliv, 166),
      ROW(glLineStipple, 167),
      ROW(glPointSize, 173),
      ROW(glScissor, 176),
      ROW(glShadeModel, 177),
      ROW(glTexParameterf, 178),
      ROW(glTexEnvf, 184),
      ROW(glTexGend, 188),
      ROW(glTexGeniv, 193),
      ROW(glDrawBuffer, 202),
      ROW(glClear, 203),
      ROW(glClearAccum, 204),
      ROW(glStencilMask, 209),
      ROW(glAccum, 213),
      ROW(glDisable, 214),
      ROW(glEnable, 215),
      ROW(glPopAttrib, 218),
      ROW(glPushAttrib, 219),
      ROW(glAlphaFunc, 240),
      ROW(glDepthFunc, 245),
      ROW(glPixelZoom, 246),
      ROW(glPixelStorei, 250),
      ROW(glPixelMapusv, 253),
      ROW(glReadBuffer, 254),
      ROW(glCopyPixels, 255),
      ROW(glReadPixels, 256),
      ROW(glDrawPixels, 257),
      ROW(glGetClipPlane, 259),
      ROW(glGetLightfv, 264),
      ROW(glGetMaterialiv, 270),
      ROW(glGetPixelMapusv, 273),
      ROW(glGetPolygonStipple, 274),
      ROW(glGetTexEnvfv, 276),
      ROW(glGetTexGeniv, 280),
      ROW(glGetTexLevelParameteriv, 285),
      ROW(glIsEnabled, 286),
      ROW(glFrustum, 289),
      ROW(glMatrixMode, 293),
      ROW(glOrtho, 296),
      ROW(glTranslatef, 304),
      ROW(glDisableClientState, 309),
      ROW(glEnableClientState, 313),
      ROW(glPolygonOffset, 319),
      ROW(glPopClientAttrib, 334),
      ROW(glPushClientAttrib, 335),
      ROW(glBlendColor, 336),
      ROW(glBlendEquation, 337),
      ROW(glColorTable, 339),
      ROW(glGetColorTableParameteriv, 345),
      ROW(glCopyColorSubTable, 347),
      ROW(glConvolutionFilter1D, 348),
      ROW(glGetSeparableFilter, 359),
      ROW(glSeparableFilter2D, 360),
      ROW(glActiveTexture, 374),
      ROW(glClientActiveTexture, 375),
      ROW(glMultiTexCoord4f, 402),
  };
#undef ROW
  for (const stated &r : rows) {
    EXPECT_EQ(r.header, r.expected) << r.name;
    EXPECT_EQ(slot_of(r.name), r.expected) << r.name;
  }
}

TEST_F(GlapiSlots, RasterPositionsFillSixtyTwoToEightyFive) {
  // Three sizes with eight types each fill 24 consecutive slots, with the type varying fastest.
  // glRasterPos3f, for instance, is 62 + 8 + 2 = 72.
  int slot = 62;
  for (const char *size : {"2", "3", "4"})
    for (const char *type : {"d", "dv", "f", "fv", "i", "iv", "s", "sv"}) {
      std::string name = std::string("glRasterPos") + size + type;
      EXPECT_EQ(slot_of(name.c_str()), slot) << name;
      ++slot;
    }
  EXPECT_EQ(slot, 86);
}

// Every slot below 408 belongs to exactly one entry point, and no name is
// listed twice.
TEST_F(GlapiSlots, EverySlotOwnedOnceAndEveryNameUnique) {
  // Filled while walking the rows, so an alias passes only if the row owning its slot stands
  // earlier in the list.
  std::map<int, std::string> owner;
  std::set<std::string> names;
  for (const table_row &r : static_table()) {
    EXPECT_TRUE(names.insert(r.name).second) << r.name << " listed twice";
    EXPECT_GE(r.slot, 0);
    EXPECT_LT(r.slot, VORN_GLAPI_STATIC_SLOTS);
    // emplace() leaves an existing entry alone and reports false, so on a clash the message can
    // still name the first owner.
    if (!r.alias)
      EXPECT_TRUE(owner.emplace(r.slot, r.name).second)
          << "slot " << r.slot << " owned by " << owner[r.slot] << " and " << r.name;
    else
      EXPECT_TRUE(owner.count(r.slot)) << r.name << " aliases unowned slot " << r.slot;
  }
  // Together with the range checks above, a count equal to the number of static slots means there
  // are no gaps.
  EXPECT_EQ(owner.size(), static_cast<size_t>(VORN_GLAPI_STATIC_SLOTS));
  EXPECT_EQ(owner.begin()->first, 0);
  EXPECT_EQ(owner.rbegin()->first, VORN_GLAPI_STATIC_SLOTS - 1);
}

// The core registers the GL 1.2/1.3 functions with their extension names and
// expects their fixed slots back, in whatever order the names come.
TEST_F(GlapiSlots, CoreAliasListsAnswerTheirFixedSlots) {
  const char *blend[] = {"glBlendColor", "glBlendColorEXT", nullptr};
  EXPECT_EQ(_glapi_add_dispatch(blend, "ffff"), 336);
  const char *mtc[] = {"glMultiTexCoord4f", "glMultiTexCoord4fARB", nullptr};
  EXPECT_EQ(_glapi_add_dispatch(mtc, "iffff"), 402);

  // Collected in a pass of its own, so each slot's main name is at hand before the alias rows are
  // checked.
  std::map<int, std::string> primary;
  for (const table_row &r : static_table())
    if (!r.alias)
      primary[r.slot] = r.name;
  int aliases = 0;
  for (const table_row &r : static_table()) {
    if (!r.alias)
      continue;
    ++aliases;
    // Aliases are confined to slots 306 to 407; an alias on a lower slot would fail here even if
    // the lookup worked.
    EXPECT_GE(r.slot, 306) << r.name;
    EXPECT_LE(r.slot, 407) << r.name;
    // Both orders are tried, so the answer can't depend on which name comes first. The strings
    // belong to primary and to the row, and both outlive the calls.
    const char *forward[] = {primary[r.slot].c_str(), r.name.c_str(), nullptr};
    const char *backward[] = {r.name.c_str(), primary[r.slot].c_str(), nullptr};
    EXPECT_EQ(_glapi_add_dispatch(forward, ""), r.slot) << r.name;
    EXPECT_EQ(_glapi_add_dispatch(backward, ""), r.slot) << r.name;
    EXPECT_EQ(slot_of(r.name.c_str()), r.slot) << r.name;
  }
  // Without any alias rows the loop would check nothing and still pass.
  EXPECT_GT(aliases, 0);
}

// Asking for static names never uses up an extension slot.
TEST_F(GlapiSlots, StaticNamesTakeNoExtensionSlot) {
  // Stops at the first mismatch, because a name that isn't recognised would take an extension slot
  // itself and spoil the final check.
  for (const table_row &r : static_table())
    ASSERT_EQ(slot_of(r.name.c_str()), r.slot) << r.name;
  // The first name outside the static table must get the very first extension slot, which shows
  // that none of the lookups above consumed one.
  EXPECT_EQ(slot_of("glGenQueriesARB"), VORN_GLAPI_STATIC_SLOTS);
}

}  // namespace
