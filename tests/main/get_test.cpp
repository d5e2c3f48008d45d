// glGet*, glGetString(i), glGetPointerv and glGetError.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "main/arrayobj.h"
#include "main/enable.h"
#include "main/enums.h"
#include "main/get.h"
#include "main/matrix_math.h"
#include "main/standin_records.h"
#include "main/state_modules.h"
#include "state_test_context.h"

namespace {

bool is_section(const gl_get_descriptor &row) { return row.type == GET_TYPE_API_MASK; }

std::string row_name(const gl_get_descriptor &row) {
  char text[64];
  snprintf(text, sizeof text, "pname 0x%x", row.pname);
  return text;
}

enum class kind { integer, int64, boolean, floating, normalized };

kind kind_of(uint8_t type) {
  if (type == GET_TYPE_INT64)
    return kind::int64;
  if (type == GET_TYPE_BOOLEAN || (type >= GET_TYPE_BIT_0 && type <= GET_TYPE_BIT_5))
    return kind::boolean;
  if (type >= GET_TYPE_FLOAT && type <= GET_TYPE_FLOAT_4)
    return kind::floating;
  if (type >= GET_TYPE_FLOATN && type <= GET_TYPE_MATRIX_T)
    return kind::normalized;
  return kind::integer;
}

// What each getter must answer for a row of this type whose exact value is d.
struct expected {
  GLboolean b;
  GLint i;
  GLint64 i64;
  GLfloat f;
};

expected expect_from(kind k, double d) {
  expected e{};
  e.b = d != 0.0;
  e.f = static_cast<GLfloat>(d);
  switch (k) {
  case kind::integer:
  case kind::int64:
    e.i = d > 2147483647.0 ? 2147483647 : d < -2147483648.0 ? -2147483647 - 1 : static_cast<GLint>(d);
    e.i64 = static_cast<GLint64>(d);
    break;
  case kind::boolean:
    e.i = d != 0.0;
    e.i64 = d != 0.0;
    break;
  case kind::floating: {
    // Rounded half away from zero; out-of-range values saturate.
    const double r = d >= 0 ? d + 0.5 : d - 0.5;
    e.i = r >= 2147483647.0 ? 2147483647 : r <= -2147483648.0 ? -2147483647 - 1 : static_cast<GLint>(r);
    e.i64 = r >= 9223372036854775807.0    ? std::numeric_limits<GLint64>::max()
            : r <= -9223372036854775808.0 ? std::numeric_limits<GLint64>::min()
                                          : static_cast<GLint64>(r);
    break;
  }
  case kind::normalized: {
    e.i = static_cast<GLint>(d * 2147483647.0);
    const double big = d * 9223372036854775808.0;
    e.i64 = big >= 9223372036854775807.0    ? std::numeric_limits<GLint64>::max()
            : big <= -9223372036854775808.0 ? std::numeric_limits<GLint64>::min()
                                            : static_cast<GLint64>(big);
    break;
  }
  }
  return e;
}

constexpr unsigned MAX_VALUES = 80;

// The five outputs of one parameter, each buffer prefilled with a marker.
struct answers {
  GLboolean b[MAX_VALUES];
  GLint i[MAX_VALUES];
  GLint64 i64[MAX_VALUES];
  GLfloat f[MAX_VALUES];
  GLdouble d[MAX_VALUES];

  answers() {
    memset(b, 0x5A, sizeof b);
    for (unsigned k = 0; k < MAX_VALUES; k++) {
      i[k] = 0x5A5A5A5A;
      i64[k] = 0x5A5A5A5A5A5ALL;
      f[k] = -12345.0f;
      d[k] = -12345.0;
    }
  }
  void query(GLenum pname) {
    _vorn_GetBooleanv(pname, b);
    _vorn_GetIntegerv(pname, i);
    _vorn_GetInteger64v(pname, i64);
    _vorn_GetFloatv(pname, f);
    _vorn_GetDoublev(pname, d);
  }
  bool untouched(unsigned k) const {
    return b[k] == 0x5A && i[k] == 0x5A5A5A5A && i64[k] == 0x5A5A5A5A5A5ALL && f[k] == -12345.0f &&
           d[k] == -12345.0;
  }
};

class GetTest : public StateTestContext {
 protected:
  void SetUp() override {
    StateTestContext::SetUp();
    fb_ = _vorn_create_framebuffer(&ctx->Visual);
    ASSERT_NE(fb_, nullptr);
    saved_draw_ = ctx->DrawBuffer;
    ctx->DrawBuffer = fb_;
  }
  void TearDown() override {
    ctx->DrawBuffer = saved_draw_;
    _vorn_reference_framebuffer(&fb_, nullptr);
    StateTestContext::TearDown();
  }

  void enable_every_extension() { memset(&ctx->Extensions, 1, sizeof ctx->Extensions); }

  // The address a row reads, for rows stored in a record.
  unsigned char *row_address(const gl_get_descriptor &row) {
    switch (row.location) {
    case GET_LOC_BUFFER:
      return reinterpret_cast<unsigned char *>(ctx->DrawBuffer) + row.offset;
    case GET_LOC_CONTEXT:
      return reinterpret_cast<unsigned char *>(ctx) + row.offset;
    case GET_LOC_ARRAY:
      return reinterpret_cast<unsigned char *>(ctx->Array.ArrayObj) + row.offset;
    case GET_LOC_TEXUNIT:
      return reinterpret_cast<unsigned char *>(&ctx->Texture.Unit[ctx->Texture.CurrentUnit]) + row.offset;
    default:
      return nullptr;
    }
  }

  gl_framebuffer_record *fb_ = nullptr;
  gl_framebuffer_record *saved_draw_ = nullptr;
};

// Probe values written into a row's storage and the exact value each
// should read back as.
struct probe {
  std::vector<unsigned char> bytes;
  std::vector<double> values;
};

probe probe_for(const gl_get_descriptor &row, unsigned n, unsigned variant) {
  probe p;
  auto put = [&p](const void *v, size_t size) {
    const auto *c = static_cast<const unsigned char *>(v);
    p.bytes.insert(p.bytes.end(), c, c + size);
  };
  const uint8_t t = row.type;
  if (t >= GET_TYPE_BIT_0 && t <= GET_TYPE_BIT_5) {
    const uint32_t bit = 1u << (t - GET_TYPE_BIT_0);
    const uint32_t word = variant ? ~bit : bit;  // the other bits must not leak in
    put(&word, sizeof word);
    p.values.push_back(variant ? 0.0 : 1.0);
    return p;
  }
  switch (kind_of(t)) {
  case kind::int64: {
    const GLint64 v = variant ? 5000000000LL : -1;
    put(&v, sizeof v);
    p.values.push_back(static_cast<double>(v));
    break;
  }
  case kind::boolean: {
    const uint8_t v = variant ? 0 : 1;
    put(&v, 1);
    p.values.push_back(v);
    break;
  }
  case kind::integer: {
    static const GLint ints[2][4] = {{7, -3, 0, 100000}, {-2147483647 - 1, 2147483647, 1, 0x8C1A}};
    for (unsigned k = 0; k < n; k++) {
      put(&ints[variant][k], sizeof(GLint));
      p.values.push_back(ints[variant][k]);
    }
    break;
  }
  case kind::floating: {
    static const GLfloat floats[2][4] = {{0.5f, -2.5f, 0.0f, 3.4f}, {-0.49f, 1e20f, -1e20f, 2.5f}};
    for (unsigned k = 0; k < n; k++) {
      put(&floats[variant][k], sizeof(GLfloat));
      p.values.push_back(floats[variant][k]);
    }
    break;
  }
  case kind::normalized:
    if (t == GET_TYPE_DOUBLEN) {
      const GLdouble v = variant ? -1.0 : 0.25;
      put(&v, sizeof v);
      p.values.push_back(v);
    } else {
      static const GLfloat floats[2][4] = {{1.0f, 0.5f, 0.0f, -1.0f}, {0.75f, -0.25f, 0.125f, 0.0f}};
      for (unsigned k = 0; k < n; k++) {
        put(&floats[variant][k], sizeof(GLfloat));
        p.values.push_back(floats[variant][k]);
      }
    }
    break;
  }
  return p;
}

void check_answers(const answers &a, const gl_get_descriptor &row, unsigned n, const std::string &what) {
  const kind k = kind_of(row.type);
  for (unsigned j = 0; j < n; j++) {
    const double d = a.d[j];
    const expected e = expect_from(k, d);
    EXPECT_EQ(a.b[j], e.b) << what << " boolean value " << j;
    EXPECT_EQ(a.i[j], e.i) << what << " int value " << j;
    if (k != kind::int64) {
      EXPECT_EQ(a.i64[j], e.i64) << what << " int64 value " << j;
    }
    EXPECT_EQ(a.f[j], e.f) << what << " float value " << j;
  }
  EXPECT_TRUE(a.untouched(n)) << what << ": wrote past its " << n << " values";
}

unsigned values_of(const gl_get_descriptor &row, gl_context *ctx) {
  if (row.type == GET_TYPE_INT_N)
    return _vorn_list_compressed_formats(ctx, nullptr, false);
  return _vorn_get_type_value_count(row.type);
}

TEST_F(GetTest, TableHas471RowsInFourSectionsWithDistinctNames) {
  unsigned count = 0;
  const gl_get_descriptor *rows = _vorn_get_descriptors(&count);
  ASSERT_EQ(count, 471u);
  std::vector<int32_t> masks;
  std::set<GLenum> names;
  for (unsigned r = 0; r < count; r++) {
    if (is_section(rows[r]))
      masks.push_back(rows[r].offset);
    else
      EXPECT_TRUE(names.insert(rows[r].pname).second) << row_name(rows[r]) << " appears twice";
  }
  EXPECT_EQ(masks, (std::vector<int32_t>{7, 3, 5, 1}));
  EXPECT_TRUE(is_section(rows[0]));
}

// Every row answers every getter, converting as its type says: stored rows
// read back probe values, computed rows agree across the five getters.
TEST_F(GetTest, EveryRowAnswersEveryGetterWithItsConversions) {
  enable_every_extension();
  unsigned count = 0;
  const gl_get_descriptor *rows = _vorn_get_descriptors(&count);
  for (unsigned r = 0; r < count; r++) {
    const gl_get_descriptor &row = rows[r];
    if (is_section(row))
      continue;
    const std::string what = row_name(row);
    const unsigned n = values_of(row, ctx);
    ASSERT_LT(n, MAX_VALUES) << what;
    unsigned char *addr = row_address(row);
    const bool matrix = row.type == GET_TYPE_MATRIX || row.type == GET_TYPE_MATRIX_T;
    if (addr && matrix) {
      gl_matrix_record *m = *reinterpret_cast<gl_matrix_record **>(addr);
      ASSERT_NE(m, nullptr) << what;
      float saved[16];
      memcpy(saved, m->m, sizeof saved);
      for (int k = 0; k < 16; k++)
        m->m[k] = static_cast<float>(k + 1) / 32.0f;
      answers a;
      expect_error(GL_NO_ERROR, what, [&] { a.query(row.pname); });
      for (int k = 0; k < 16; k++) {
        const int src = row.type == GET_TYPE_MATRIX_T ? (k % 4) * 4 + k / 4 : k;
        EXPECT_EQ(a.d[k], m->m[src]) << what << " element " << k;
      }
      check_answers(a, row, n, what);
      memcpy(m->m, saved, sizeof saved);
      continue;
    }
    if (addr) {
      for (unsigned variant = 0; variant < 2; variant++) {
        const probe p = probe_for(row, n, variant);
        std::vector<unsigned char> saved(addr, addr + p.bytes.size());
        memcpy(addr, p.bytes.data(), p.bytes.size());
        ctx->NewState = 0;
        answers a;
        expect_error(GL_NO_ERROR, what, [&] { a.query(row.pname); });
        for (unsigned j = 0; j < p.values.size(); j++)
          EXPECT_EQ(a.d[j], p.values[j]) << what << " value " << j;
        if (row.type == GET_TYPE_INT64) {
          const GLint64 stored = *reinterpret_cast<const GLint64 *>(p.bytes.data());
          EXPECT_EQ(a.i64[0], stored) << what;
          EXPECT_EQ(a.i[0], variant ? 2147483647 : -1) << what << ": clamped to 32 bits";
        }
        check_answers(a, row, n, what);
        memcpy(addr, saved.data(), saved.size());
      }
      continue;
    }
    answers a;
    expect_error(GL_NO_ERROR, what, [&] { a.query(row.pname); });
    if (row.type == GET_TYPE_CONST) {
      EXPECT_EQ(a.d[0], row.offset) << what;
    }
    check_answers(a, row, n, what);
  }
}

// A row whose extensions are all off is unknown to every getter.
TEST_F(GetTest, RowOfDisabledExtensionIsInvalidEnumAndWritesNothing) {
  enable_every_extension();
  unsigned count = 0;
  const gl_get_descriptor *rows = _vorn_get_descriptors(&count);
  auto *flags = reinterpret_cast<uint8_t *>(&ctx->Extensions);
  unsigned checked = 0;
  for (unsigned r = 0; r < count; r++) {
    const gl_get_descriptor &row = rows[r];
    std::vector<uint32_t> exts;
    for (const uint32_t *req = row.requirements; *req != GET_REQ_END; req++)
      if (*req < GET_REQ_END)
        exts.push_back(*req);
    if (is_section(row) || exts.empty())
      continue;
    for (uint32_t e : exts)
      flags[e] = 0;
    answers a;
    const std::string pname = std::string("(pname=") + _vorn_enum_to_string(row.pname) + ")";
    expect_error(GL_INVALID_ENUM, "glGetBooleanv" + pname, [&] { _vorn_GetBooleanv(row.pname, a.b); });
    expect_error(GL_INVALID_ENUM, "glGetIntegerv" + pname, [&] { _vorn_GetIntegerv(row.pname, a.i); });
    expect_error(GL_INVALID_ENUM, "glGetInteger64v" + pname, [&] { _vorn_GetInteger64v(row.pname, a.i64); });
    expect_error(GL_INVALID_ENUM, "glGetFloatv" + pname, [&] { _vorn_GetFloatv(row.pname, a.f); });
    expect_error(GL_INVALID_ENUM, "glGetDoublev" + pname, [&] { _vorn_GetDoublev(row.pname, a.d); });
    EXPECT_TRUE(a.untouched(0)) << row_name(row);
    for (uint32_t e : exts)
      flags[e] = 1;
    // Any one of several alternatives is enough.
    if (exts.size() > 1) {
      for (size_t k = 1; k < exts.size(); k++)
        flags[exts[k]] = 0;
      answers b;
      expect_error(GL_NO_ERROR, row_name(row), [&] { _vorn_GetDoublev(row.pname, b.d); });
      for (uint32_t e : exts)
        flags[e] = 1;
    }
    checked++;
  }
  EXPECT_GT(checked, 0u);
}

TEST_F(GetTest, ParameterValuesAndConversions) {
  ctx->Const.MaxTextureLevels = 13;
  GLint i[4] = {};
  _vorn_GetIntegerv(GL_MAX_TEXTURE_SIZE, i);
  EXPECT_EQ(i[0], 4096);

  const float clear[4] = {1.0f, 0.5f, 0.0f, 0.0f};
  memcpy(ctx->Color.ClearColor, clear, sizeof clear);
  _vorn_GetIntegerv(GL_COLOR_CLEAR_VALUE, i);
  EXPECT_EQ(i[0], 2147483647);
  EXPECT_EQ(i[1], 1073741823);
  EXPECT_EQ(i[2], 0);
  EXPECT_EQ(i[3], 0);

  ctx->Line.Width = 0.5f;
  GLboolean b = GL_FALSE;
  _vorn_GetBooleanv(GL_LINE_WIDTH, &b);
  EXPECT_EQ(b, GL_TRUE);
  _vorn_GetIntegerv(GL_LINE_WIDTH, i);
  EXPECT_EQ(i[0], 1);
  ctx->Line.Width = -2.5f;
  _vorn_GetIntegerv(GL_LINE_WIDTH, i);
  EXPECT_EQ(i[0], -3);

  ctx->Extensions.ARB_sync = 1;
  GLint64 big = 0;
  _vorn_GetInteger64v(GL_MAX_SERVER_WAIT_TIMEOUT, &big);
  EXPECT_EQ(big, -1);
  _vorn_GetIntegerv(GL_MAX_SERVER_WAIT_TIMEOUT, i);
  EXPECT_EQ(i[0], -1);

  // A normalized 1.0 saturates the 64-bit answer instead of overflowing.
  GLint64 bigs[4] = {};
  _vorn_GetInteger64v(GL_COLOR_CLEAR_VALUE, bigs);
  EXPECT_EQ(bigs[0], std::numeric_limits<GLint64>::max());
}

TEST_F(GetTest, ComputedParameters) {
  ctx->Extensions.EXT_stencil_two_side = 1;
  ctx->Stencil.Function[0] = GL_LESS;
  ctx->Stencil.Function[2] = GL_GREATER;
  ctx->Stencil.ActiveFace = 2;
  GLint i[4] = {};
  _vorn_GetIntegerv(GL_STENCIL_FUNC, i);
  EXPECT_EQ(i[0], GL_GREATER);
  _vorn_GetIntegerv(GL_ACTIVE_STENCIL_FACE_EXT, i);
  EXPECT_EQ(i[0], GL_BACK);

  ctx->Texture.CurrentUnit = 3;
  ctx->Extensions.ARB_multitexture = 1;
  _vorn_GetIntegerv(GL_ACTIVE_TEXTURE, i);
  EXPECT_EQ(i[0], GL_TEXTURE3);
  GLfloat f[4] = {};
  ctx->Current.Attrib[VERT_ATTRIB_TEX0 + 3][1] = 0.25f;
  _vorn_GetFloatv(GL_CURRENT_TEXTURE_COORDS, f);
  EXPECT_EQ(f[1], 0.25f);
  _vorn_GetIntegerv(GL_TEXTURE_STACK_DEPTH, i);
  EXPECT_EQ(i[0], 1);

  ctx->Current.Attrib[VERT_ATTRIB_EDGEFLAG][0] = 1.0f;
  GLboolean b = GL_FALSE;
  _vorn_GetBooleanv(GL_EDGE_FLAG, &b);
  EXPECT_EQ(b, GL_TRUE);
  ctx->Current.Attrib[VERT_ATTRIB_EDGEFLAG][0] = 0.5f;
  _vorn_GetBooleanv(GL_EDGE_FLAG, &b);
  EXPECT_EQ(b, GL_FALSE);

  ctx->ListState.CurrentList = 5;
  ctx->ListState.ExecuteFlag = 1;
  _vorn_GetIntegerv(GL_LIST_MODE, i);
  EXPECT_EQ(i[0], GL_COMPILE_AND_EXECUTE);
  ctx->ListState.CurrentList = 0;
  _vorn_GetIntegerv(GL_LIST_MODE, i);
  EXPECT_EQ(i[0], 0);

  ctx->Scissor.X = -4;
  ctx->Scissor.Height = 77;
  _vorn_GetIntegerv(GL_SCISSOR_BOX, i);
  EXPECT_EQ(i[0], -4);
  EXPECT_EQ(i[3], 77);

  ctx->Extensions.ARB_texture_compression = 1;
  ctx->Extensions.EXT_texture_compression_s3tc = 1;
  GLint formats[8] = {};
  _vorn_GetIntegerv(GL_NUM_COMPRESSED_TEXTURE_FORMATS, i);
  EXPECT_EQ(i[0], 3);
  _vorn_GetIntegerv(GL_COMPRESSED_TEXTURE_FORMATS, formats);
  EXPECT_EQ(formats[0], GL_COMPRESSED_RGB_S3TC_DXT1_EXT);
  EXPECT_EQ(formats[2], GL_COMPRESSED_RGBA_S3TC_DXT5_EXT);
  EXPECT_EQ(formats[3], 0);

  // The texture-target rows answer through the enable query.
  ctx->Texture.Unit[3].Enabled = 0x20;
  _vorn_GetBooleanv(GL_TEXTURE_2D, &b);
  EXPECT_EQ(b, GL_TRUE);
}

// Version-only requirements never refuse; a failed index check ends the
// lookup with its own error.
TEST_F(GetTest, RequirementCodes) {
  ctx->VersionMajor = 2;
  ctx->VersionMinor = 1;
  GLint i[4] = {};
  expect_error(GL_NO_ERROR, "", [&] { _vorn_GetIntegerv(GL_NUM_EXTENSIONS, i); });
  EXPECT_EQ(static_cast<GLuint>(i[0]), _vorn_count_enabled_extensions(ctx));

  ctx->Extensions.ARB_draw_buffers = 1;
  ctx->Const.MaxDrawBuffers = 4;
  i[0] = 99;
  expect_error(GL_INVALID_OPERATION, "glGetIntegerv(draw buffer 7)",
               [&] { _vorn_GetIntegerv(GL_DRAW_BUFFER7, i); });
  EXPECT_EQ(i[0], 99);
  expect_error(GL_NO_ERROR, "", [&] { _vorn_GetIntegerv(GL_DRAW_BUFFER3, i); });

  ctx->Texture.CurrentUnit = 9;
  GLfloat f[16] = {};
  expect_error(GL_INVALID_OPERATION, "glGetFloatv(texture 9)", [&] { _vorn_GetFloatv(GL_TEXTURE_MATRIX, f); });
  ctx->Texture.CurrentUnit = 0;

  expect_error(GL_INVALID_ENUM, "glGetIntegerv(pname=0x1234)", [&] { _vorn_GetIntegerv(0x1234, i); });
  EXPECT_EQ(i[0], 0);  // the earlier DRAW_BUFFER3 answer, untouched
}

// Current values are flushed first, pending buffer changes validated first.
TEST_F(GetTest, RequirementsThatActBeforeTheRead) {
  static int current_flushes;
  current_flushes = 0;
  ctx->Driver.ExecFlushFlags = FLUSH_UPDATE_CURRENT;
  ctx->Driver.FlushPendingVertices = [](gl_context *c, GLuint flags) {
    EXPECT_EQ(flags, FLUSH_UPDATE_CURRENT);
    c->Current.Attrib[VERT_ATTRIB_COLOR0][0] = 0.25f;  // what the vertex module hands over
    current_flushes++;
  };
  GLfloat f[4] = {};
  _vorn_GetFloatv(GL_CURRENT_COLOR, f);
  EXPECT_EQ(current_flushes, 1);
  EXPECT_EQ(f[0], 0.25f);
  _vorn_GetFloatv(GL_LINE_WIDTH, f);
  EXPECT_EQ(current_flushes, 1) << "rows without the requirement do not flush";

  ctx->NewState = _NEW_BUFFERS;
  GLint i = 0;
  _vorn_GetIntegerv(GL_RED_BITS, &i);
  EXPECT_EQ(ctx->NewState, 0u);
  EXPECT_EQ(i, ctx->DrawBuffer->Visual.redBits);
}

TEST_F(GetTest, IndexedQueries) {
  ctx->Extensions.EXT_draw_buffers2 = 1;
  ctx->Color.BlendEnabled = 0x4;
  ctx->Color.ColorMask[2][0] = 1;
  ctx->Color.ColorMask[2][1] = ctx->Color.ColorMask[2][2] = 0;  // all on by default
  ctx->Color.ColorMask[2][3] = 1;
  GLboolean b[4] = {};
  GLint i[4] = {};
  _vorn_GetBooleanIndexedv(GL_BLEND, 2, b);
  EXPECT_EQ(b[0], GL_TRUE);
  _vorn_GetIntegerIndexedv(GL_COLOR_WRITEMASK, 2, i);
  EXPECT_EQ(i[0], 1);
  EXPECT_EQ(i[1], 0);
  EXPECT_EQ(i[3], 1);

  struct bad {
    GLenum pname;
    GLuint index;
    GLenum error;
    const char *message;
  } const cases[] = {
      {GL_BLEND, 8, GL_INVALID_VALUE, "glGetIntegerIndexedv(pname=GL_BLEND)"},
      {GL_TRANSFORM_FEEDBACK_BUFFER_START, 0, GL_INVALID_ENUM,
       "glGetIntegerIndexedv(pname=GL_TRANSFORM_FEEDBACK_BUFFER_START)"},
      {GL_TRANSFORM_FEEDBACK_BUFFER_SIZE, 32, GL_INVALID_VALUE,
       "glGetIntegerIndexedv(pname=GL_TRANSFORM_FEEDBACK_BUFFER_SIZE)"},
      {GL_DEPTH_TEST, 0, GL_INVALID_ENUM, "glGetIntegerIndexedv(pname=GL_DEPTH_TEST)"},
  };
  for (const bad &c : cases)
    expect_error(c.error, c.message, [&] { _vorn_GetIntegerIndexedv(c.pname, c.index, i); });
  ctx->Extensions.EXT_draw_buffers2 = 0;
  expect_error(GL_INVALID_ENUM, "glGetBooleanIndexedv(pname=GL_BLEND)",
               [&] { _vorn_GetBooleanIndexedv(GL_BLEND, 0, b); });

  // 64-bit values are cut to 32 bits, the 64-bit variant sign-extends them.
  ctx->Extensions.EXT_transform_feedback = 1;
  gl_xfb_record xfb{};
  xfb.Offset[1] = 0x1FFFFFFF0LL;
  ctx->TransformFeedback.CurrentObject = &xfb;
  GLint64 big = 0;
  _vorn_GetIntegerIndexedv(GL_TRANSFORM_FEEDBACK_BUFFER_START, 1, i);
  EXPECT_EQ(i[0], -16);
  _vorn_GetInteger64Indexedv(GL_TRANSFORM_FEEDBACK_BUFFER_START, 1, &big);
  EXPECT_EQ(big, -16);
  ctx->TransformFeedback.CurrentObject = nullptr;
}

TEST_F(GetTest, GetErrorReturnsAndClearsTheFirstError) {
  ctx->ErrorValue = GL_INVALID_VALUE;
  ctx->ErrorDebugCount = 3;
  EXPECT_EQ(_vorn_GetError(), static_cast<GLenum>(GL_INVALID_VALUE));
  EXPECT_EQ(ctx->ErrorDebugCount, 0u);
  EXPECT_EQ(_vorn_GetError(), static_cast<GLenum>(GL_NO_ERROR));

  begin_primitive();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(_vorn_GetError(), 0u);
  ::testing::internal::GetCapturedStderr();
  end_primitive();
  EXPECT_EQ(_vorn_GetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
}

TEST_F(GetTest, GetStringNames) {
  auto str = [](GLenum name) {
    const GLubyte *s = _vorn_GetString(name);
    return s ? std::string(reinterpret_cast<const char *>(s)) : std::string("(null)");
  };
  EXPECT_EQ(str(GL_VENDOR), "Tessaro");
  EXPECT_EQ(str(GL_RENDERER), "Vorn");
  EXPECT_EQ(str(GL_VERSION), ctx->VersionString);
  EXPECT_EQ(str(GL_EXTENSIONS), ctx->ExtensionString);

  ctx->Extensions.ARB_shader_objects = 1;
  const struct {
    GLuint glsl;
    const char *text;
  } versions[] = {{110, "1.10"}, {120, "1.20"}, {130, "1.30"}};
  for (const auto &v : versions) {
    ctx->Const.GLSLVersion = v.glsl;
    EXPECT_EQ(str(GL_SHADING_LANGUAGE_VERSION), v.text);
  }
  ctx->Const.GLSLVersion = 140;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(_vorn_GetString(GL_SHADING_LANGUAGE_VERSION), nullptr);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Invalid GLSL version in shading_language_version()"),
            std::string::npos);

  ctx->Extensions.ARB_shader_objects = 0;
  expect_error(GL_INVALID_ENUM, "glGetString",
               [&] { EXPECT_EQ(_vorn_GetString(GL_SHADING_LANGUAGE_VERSION), nullptr); });
  ctx->Extensions.ARB_vertex_program = 0;
  ctx->Extensions.ARB_fragment_program = 0;
  ctx->Extensions.NV_vertex_program = 0;
  ctx->Extensions.NV_fragment_program = 0;
  expect_error(GL_INVALID_ENUM, "glGetString", [&] { _vorn_GetString(GL_PROGRAM_ERROR_STRING_ARB); });
  ctx->Extensions.NV_fragment_program = 1;
  expect_error(GL_NO_ERROR, "", [&] { EXPECT_NE(_vorn_GetString(GL_PROGRAM_ERROR_STRING_ARB), nullptr); });
  expect_error(GL_INVALID_ENUM, "glGetString", [&] { _vorn_GetString(GL_TEXTURE_2D); });

  // The driver answers first.
  ctx->Driver.GetString = [](gl_context *, GLenum name) -> const GLubyte * {
    return name == GL_RENDERER ? reinterpret_cast<const GLubyte *>("Driver") : nullptr;
  };
  EXPECT_EQ(str(GL_RENDERER), "Driver");
  EXPECT_EQ(str(GL_VENDOR), "Tessaro");

  begin_primitive();
  expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd", [&] { EXPECT_EQ(_vorn_GetString(GL_VENDOR), nullptr); });
  end_primitive();
}

TEST_F(GetTest, GetStringiWalksTheEnabledExtensions) {
  const GLuint n = _vorn_count_enabled_extensions(ctx);
  ASSERT_GT(n, 0u);
  for (GLuint k = 0; k < n; k++) {
    const GLubyte *name = _vorn_GetStringi(GL_EXTENSIONS, k);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char *>(name), _vorn_enabled_extension_name(ctx, k));
  }
  // The same names, in the same order, as GL_EXTENSIONS, and as many as
  // GL_NUM_EXTENSIONS says: ES-only rows are not enumerated on desktop GL.
  ASSERT_NE(ctx->ExtensionString, nullptr);
  std::vector<std::string> words;
  std::istringstream in(ctx->ExtensionString);
  for (std::string w; in >> w;)
    words.push_back(w);
  std::vector<std::string> indexed;
  for (GLuint k = 0; k < n; k++)
    indexed.emplace_back(reinterpret_cast<const char *>(_vorn_GetStringi(GL_EXTENSIONS, k)));
  EXPECT_EQ(indexed, words);
  GLint num = 0;
  _vorn_GetIntegerv(GL_NUM_EXTENSIONS, &num);
  EXPECT_EQ(static_cast<size_t>(num), words.size());
  expect_error(GL_INVALID_VALUE, "glGetStringi(index=" + std::to_string(n) + ")",
               [&] { EXPECT_EQ(_vorn_GetStringi(GL_EXTENSIONS, n), nullptr); });
  expect_error(GL_INVALID_ENUM, "glGetString", [&] { _vorn_GetStringi(GL_VENDOR, 0); });
}

TEST_F(GetTest, GetPointerv) {
  ASSERT_NE(ctx->Array.ArrayObj, nullptr);
  static const GLubyte data[4] = {};
  ctx->Array.ArrayObj->TexCoord[2].Ptr = data;
  ctx->Array.ActiveTexture = 2;
  float feedback[4];
  ctx->Feedback.Buffer = feedback;
  GLvoid *p = nullptr;
  _vorn_GetPointerv(GL_TEXTURE_COORD_ARRAY_POINTER, &p);
  EXPECT_EQ(p, data);
  _vorn_GetPointerv(GL_FEEDBACK_BUFFER_POINTER, &p);
  EXPECT_EQ(p, feedback);
  ctx->Feedback.Buffer = nullptr;
  expect_error(GL_NO_ERROR, "", [&] { _vorn_GetPointerv(GL_VERTEX_ARRAY_POINTER, nullptr); });
  expect_error(GL_INVALID_ENUM, "glGetPointerv", [&] { _vorn_GetPointerv(GL_VERTEX_ARRAY_SIZE, &p); });
  begin_primitive();
  expect_error(GL_INVALID_OPERATION, "Inside glBegin/glEnd", [&] { _vorn_GetPointerv(GL_VERTEX_ARRAY_POINTER, &p); });
  end_primitive();
}

}  // namespace
