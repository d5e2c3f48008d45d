// The legacy meta routines on a GL context inside an Intel context record:
// what each "on" call sets up, read back through glGet and the context's
// state, and that "off" restores the application's state.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "driver_defaults/driver_defaults.h"
#include "dri/intel/intel_context.h"
#include "dri/intel/intel_legacy_meta.h"
#include "main/arrayobj.h"
#include "main/bufferobj.h"
#include "main/context.h"
#include "main/framebuffer.h"
#include "main/get.h"
#include "main/matrix.h"
#include "main/texstate.h"
#include "main/varray.h"
#include "main/viewport.h"
#include "program/program.h"

namespace {

// These live at file level because the Viewport hook is a captureless lambda converted to a plain
// function pointer, so it can reach no fixture member.
int viewport_calls;
int viewport_calls_flagged;
intel_context_record *current_intel;

// Builds a whole GL context embedded in a zeroed Intel record, with a small framebuffer bound, so
// each test starts from default GL state and can look at both the context and the meta record.
class LegacyMeta : public ::testing::Test {
 protected:
  void SetUp() override {
    gl_driver_hooks hooks;
    _vorn_init_driver_hooks(&hooks);
    // The hook has to be in the table before the context is created from it. It adds the flag
    // itself to the second counter, so the two counters stay equal only while each call arrives
    // with the flag at 1.
    hooks.Viewport = [](gl_context *, GLint, GLint, GLsizei, GLsizei) {
      viewport_calls++;
      viewport_calls_flagged += current_intel->meta.internal_viewport_call;
    };
    ASSERT_TRUE(_vorn_initialize_visual(&vis, true, false, 8, 8, 8, 8, 24, 8, 0, 0, 0, 0, 0));
    intel = static_cast<intel_context_record *>(calloc(1, sizeof(intel_context_record)));
    // Set ahead of context creation and binding, because the hook dereferences it on each viewport
    // call.
    current_intel = intel;
    ASSERT_TRUE(_vorn_initialize_desktop_context(&intel->ctx, &vis, nullptr, &hooks, intel));
    ctx = &intel->ctx;
    // GL rejects viewport and matrix calls between glBegin and glEnd, so the context is marked as
    // outside a primitive before a test makes any.
    ctx->Driver.ExecPrimitiveMode = PRIM_OUTSIDE_BEGIN_END;
    ctx->Extensions.ARB_vertex_program = 1;
    ctx->Extensions.ARB_fragment_program = 1;
    ctx->Extensions.EXT_secondary_color = 1;  // the driver offers it; vertex.color needs it
    fb = _vorn_create_framebuffer(&vis);
    // Width and height differ so that a mix-up of the two shows in the viewport and projection
    // checks.
    fb->Width = 64;
    fb->Height = 32;
    ASSERT_TRUE(_vorn_set_current_context(ctx, fb, fb));
    intel_legacy_meta_init(intel, &intel->meta);
    // Cleared last, so a viewport call made while the context is set up or bound does not count.
    viewport_calls = viewport_calls_flagged = 0;
  }
  void TearDown() override {
    // The order matters: the meta objects go while their context is still current, then the
    // context is unbound and emptied, and only then is the record that contains it freed.
    intel_legacy_meta_fini(&intel->meta);
    _vorn_set_current_context(nullptr, nullptr, nullptr);
    _vorn_release_context_contents(ctx);
    free(intel);
    _vorn_reference_framebuffer(&fb, nullptr);
  }
  void get_matrix(GLenum pname, GLfloat m[16]) { _vorn_GetFloatv(pname, m); }

  gl_visual_config vis{};
  intel_context_record *intel = nullptr;
  gl_context *ctx = nullptr;
  gl_framebuffer_record *fb = nullptr;
};

TEST_F(LegacyMeta, WindowCoordinatesAndBack) {
  // Four distinct values show which component failed to come back. The translation marks the
  // modelview matrix, and GL_TEXTURE is left as the mode because the "on" call ends in
  // GL_MODELVIEW.
  _vorn_Viewport(1, 2, 3, 4);
  _vorn_MatrixMode(GL_MODELVIEW);
  _vorn_Translatef(5, 6, 7);
  _vorn_MatrixMode(GL_TEXTURE);
  // The application's own viewport call above went through the hook too; from here only the "on"
  // and "off" calls count.
  viewport_calls = 0;
  intel_legacy_meta_window_coords(&intel->meta, true);
  GLint vp[4];
  _vorn_GetIntegerv(GL_VIEWPORT, vp);
  EXPECT_EQ(vp[0], 0);
  EXPECT_EQ(vp[2], 64);
  EXPECT_EQ(vp[3], 32);
  GLfloat m[16];
  get_matrix(GL_PROJECTION_MATRIX, m);
  // Ortho(0, 64, 0, 32, 1, -1): x 2/64, y 2/32, z +1 (near 1, far -1).
  EXPECT_FLOAT_EQ(m[0], 2.0f / 64);
  EXPECT_FLOAT_EQ(m[5], 2.0f / 32);
  EXPECT_FLOAT_EQ(m[10], 1.0f);
  // The offset is -(64 + 0) / (64 - 0) = -1, so x = 0 lands on -1 and x = 64 on 64 * 2/64 - 1 = 1.
  EXPECT_FLOAT_EQ(m[12], -1.0f);
  EXPECT_FLOAT_EQ(m[13], -1.0f);
  get_matrix(GL_MODELVIEW_MATRIX, m);
  EXPECT_FLOAT_EQ(m[12], 0.0f);
  EXPECT_EQ(ctx->Transform.MatrixMode, static_cast<GLenum>(GL_MODELVIEW));

  intel_legacy_meta_window_coords(&intel->meta, false);
  _vorn_GetIntegerv(GL_VIEWPORT, vp);
  EXPECT_EQ(vp[0], 1);
  EXPECT_EQ(vp[1], 2);
  EXPECT_EQ(vp[2], 3);
  EXPECT_EQ(vp[3], 4);
  get_matrix(GL_MODELVIEW_MATRIX, m);
  EXPECT_FLOAT_EQ(m[12], 5.0f);
  get_matrix(GL_PROJECTION_MATRIX, m);
  // The test never touched the projection, so restoring it means the identity again.
  EXPECT_FLOAT_EQ(m[0], 1.0f);
  EXPECT_EQ(ctx->Transform.MatrixMode, static_cast<GLenum>(GL_TEXTURE));
  // The routines' own viewport changes carry the flag for the driver.
  EXPECT_EQ(viewport_calls, 2);
  EXPECT_EQ(viewport_calls_flagged, 2);
  EXPECT_EQ(intel->meta.internal_viewport_call, 0);
}

TEST_F(LegacyMeta, ProgramsAreMadeOnceAndHeldByReferenceOnly) {
  gl_program *app_vp = ctx->VertexProgram.Current;
  intel_legacy_meta_vertex_program(&intel->meta, true);
  gl_program *vp = ctx->VertexProgram.Current;
  ASSERT_NE(vp, app_vp);
  EXPECT_EQ(vp, intel->meta.vp);
  EXPECT_EQ(vp->Target, static_cast<GLenum>(GL_VERTEX_PROGRAM_ARB));
  ASSERT_NE(vp->String, nullptr) << ctx->Program.ErrorString << " at " << ctx->Program.ErrorPos;
  // 28 is the full length of the expected prefix: 11 characters for the header line and 17 for the
  // declaration, newlines included.
  EXPECT_EQ(strncmp(vp->String, "!!ARBvp1.0\nTEMP vertexClip;\n", 28), 0);
  EXPECT_NE(strstr(vp->String, "MOV result.texcoord[0], vertex.texcoord[0];\n"), nullptr);
  // The name is gone while the program lives on, held by the context's binding and the meta
  // record; after "off" only the record's reference is left.
  EXPECT_EQ(_vorn_find_program_by_id(ctx, vp->Id), nullptr);  // deleted by name
  EXPECT_EQ(ctx->VertexProgram.Enabled, 1);
  intel_legacy_meta_vertex_program(&intel->meta, false);
  EXPECT_EQ(ctx->VertexProgram.Current, app_vp);
  EXPECT_EQ(ctx->VertexProgram.Enabled, 0);
  EXPECT_EQ(vp->RefCount, 1);  // the record's own
  intel_legacy_meta_vertex_program(&intel->meta, true);
  EXPECT_EQ(ctx->VertexProgram.Current, vp);  // made once
  intel_legacy_meta_vertex_program(&intel->meta, false);

  // The fragment pair keeps an enabled application state enabled.
  ctx->FragmentProgram.Enabled = 1;
  gl_program *app_fp = ctx->FragmentProgram.Current;
  const char text[] = "!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n";
  intel_legacy_meta_fragment_program(&intel->meta, text, true);
  ASSERT_NE(ctx->FragmentProgram.Current, app_fp);
  EXPECT_STREQ(ctx->FragmentProgram.Current->String, text);
  intel_legacy_meta_fragment_program(&intel->meta, text, false);
  EXPECT_EQ(ctx->FragmentProgram.Current, app_fp);
  EXPECT_EQ(ctx->FragmentProgram.Enabled, 1);
}

TEST_F(LegacyMeta, TexcoordArrayAndBack) {
  static const GLfloat client[4] = {};
  _vorn_ClientActiveTexture(GL_TEXTURE0);
  // Size, type and stride all differ from the 2, GL_FLOAT and 8 that the "on" call sets.
  _vorn_TexCoordPointer(3, GL_SHORT, 12, client);
  _vorn_ClientActiveTexture(GL_TEXTURE1);
  GLuint app_buffer = 0;
  _vorn_GenBuffersARB(1, &app_buffer);
  // Bound after the pointer call, so the array keeps the null buffer while GL_ARRAY_BUFFER names
  // the application's. "off" must restore the two separately.
  _vorn_BindBufferARB(GL_ARRAY_BUFFER, app_buffer);
  gl_buffer_record *app = ctx->Array.ArrayBufferObj;

  intel_legacy_meta_texcoord_array(&intel->meta, true);
  // A reference, not a copy: the checks after "off" read the restored array through it.
  const gl_client_array_state &tc = ctx->Array.ArrayObj->TexCoord[0];
  EXPECT_EQ(tc.Size, 2);
  EXPECT_EQ(tc.Type, static_cast<GLenum>(GL_FLOAT));
  EXPECT_EQ(tc.Stride, 8);
  // With a buffer attached the pointer is an offset, so null means the start of the buffer.
  EXPECT_EQ(tc.Ptr, nullptr);
  EXPECT_EQ(tc.enabled, 1);
  ASSERT_NE(intel->meta.texcoord_buffer, nullptr);
  EXPECT_EQ(tc.Buffer, intel->meta.texcoord_buffer);
  // Four vertices of two 4-byte floats: 4 * 8 = 32 bytes.
  EXPECT_EQ(tc.Buffer->Size, 32);
  EXPECT_EQ(ctx->Array.ActiveTexture, 0u);

  intel_legacy_meta_texcoord_array(&intel->meta, false);
  EXPECT_EQ(tc.Size, 3);
  EXPECT_EQ(tc.Type, static_cast<GLenum>(GL_SHORT));
  EXPECT_EQ(tc.Stride, 12);
  EXPECT_EQ(tc.Ptr, reinterpret_cast<const GLubyte *>(client));
  EXPECT_EQ(tc.enabled, 0);
  EXPECT_EQ(tc.Buffer, ctx->Shared->NullBufferObj);
  EXPECT_EQ(ctx->Array.ArrayBufferObj, app);
  EXPECT_EQ(ctx->Array.ActiveTexture, 1u);
  gl_buffer_record *made = intel->meta.texcoord_buffer;
  intel_legacy_meta_texcoord_array(&intel->meta, true);
  EXPECT_EQ(ctx->Array.ArrayObj->TexCoord[0].Buffer, made);  // made once
  intel_legacy_meta_texcoord_array(&intel->meta, false);
}

}  // namespace
