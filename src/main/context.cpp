// GL context creation, make-current, flushing and destruction.
#include "main/context.h"

#include <assert.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "main/dispatch.h"
#include "main/errors.h"
#include "main/framebuffer.h"
#include "util/imports.h"
#include "main/renderbuffer.h"
#include "main/state_modules.h"

// Builds a GL context from a driver's hook table, binds it to a thread with its window
// framebuffers, flushes it, validates it for drawing and tears it down again. Creation takes a
// reference on the shared objects, sets the constants, runs a table of module initialisers and
// builds the dispatch tables; each failure path releases what was set up before it. Version,
// extension string and limit checks wait until the context is first made current. Destruction
// drops references first, then runs a second table of releasers and gives up the shared objects.
// The observer declared here, when set, is told each step's name just before the step runs.
void (*_vorn_context_step_observer)(gl_context *ctx, const char *step) = nullptr;

// Maps a byte to its value in the range 0 to 1. It is filled once per process by one_time_init, so
// it holds nothing useful until a first context has been initialised.
float _vorn_ubyte_float_lut[256];

namespace {

// One-time process set-up: which APIs have been set up, under one mutex.
pthread_mutex_t one_time_mutex = PTHREAD_MUTEX_INITIALIZER;
// One bit per API number. Zero also means that the process-wide tables have not been built yet.
// Read and written only while one_time_mutex is held.
uint32_t api_init_mask = 0;

void note_step(gl_context *ctx, const char *step) {
  if (_vorn_context_step_observer)
    _vorn_context_step_observer(ctx, step);
}

// Assertions that guard the driver's side of the interface print the
// condition as written in the message.
constexpr char kWhere[] = "main/context";

// The lock is held for the whole set-up, so a second thread creating a context waits until the
// tables are complete instead of reading them half filled.
void one_time_init(gl_context *ctx) {
  pthread_mutex_lock(&one_time_mutex);
  if (api_init_mask == 0) {
    _vorn_init_sqrt_table();
    _vorn_build_get_hash(ctx);
    // Copying the bit pattern fixes the exact float used as the factor. Entry 0 becomes 0, entry
    // 51 about 0.2, and entry 255 rounds to exactly 1.0.
    uint32_t recip_bits = 0x3B808081;  // 1/255 in single precision
    float recip;
    memcpy(&recip, &recip_bits, sizeof recip);
    for (int i = 0; i < 256; i++)
      _vorn_ubyte_float_lut[i] = static_cast<float>(i) * recip;
  }
  // API numbers beyond the mask are refused later; they get no bit.
  const uint32_t api_bit = ctx->API < 32 ? 1u << ctx->API : 0;
  // The API's bit is tested before it is set below, so the remap set-up runs for the first desktop
  // context and is skipped for later ones.
  if (!(api_init_mask & api_bit) && ctx->API == API_OPENGL)
    _vorn_remap_init();
  api_init_mask |= api_bit;
  pthread_mutex_unlock(&one_time_mutex);
}

// Writes the limits common to all targets first, then those that differ by target. A target other
// than the three handled here is reported through _vorn_check_failed.
void init_program_limits(GLenum target, gl_program_limits *prog) {
  prog->MaxInstructions = 16384;
  prog->MaxAluInstructions = 16384;
  prog->MaxTexInstructions = 16384;
  prog->MaxTexIndirections = 16384;
  prog->MaxTemps = 256;
  prog->MaxLocalParams = 1024;
  prog->MaxEnvParams = 256;
  prog->MaxUniformComponents = 4096;
  switch (target) {
  case GL_VERTEX_PROGRAM_ARB:
    prog->MaxAttribs = 16;
    prog->MaxAddressRegs = 1;
    prog->MaxParameters = 1024;
    break;
  case GL_FRAGMENT_PROGRAM_ARB:
    prog->MaxAttribs = 12;
    prog->MaxAddressRegs = 0;
    prog->MaxParameters = 64;
    break;
  case GL_GEOMETRY_PROGRAM_NV:
    prog->MaxAttribs = 16;
    prog->MaxAddressRegs = 1;
    prog->MaxParameters = 96;
    prog->MaxGeometryTextureImageUnits = 8;
    prog->MaxGeometryVaryingComponents = 32;
    prog->MaxVertexVaryingComponents = 32;
    prog->MaxGeometryUniformComponents = 512;
    prog->MaxGeometryOutputVertices = 256;
    prog->MaxGeometryTotalOutputComponents = 1024;
    break;
  default: _vorn_check_failed(kWhere, 0, "init_program_limits", "0 && \"Bad program type in init_program_limits()\"");
  }
  prog->MaxNativeInstructions = 0;
  prog->MaxNativeAluInstructions = 0;
  prog->MaxNativeTexInstructions = 0;
  prog->MaxNativeTexIndirections = 0;
  prog->MaxNativeAttribs = 0;
  prog->MaxNativeTemps = 0;
  prog->MaxNativeAddressRegs = 0;
  prog->MaxNativeParameters = 0;
  const gl_precision p = {127, 127, 23};
  prog->LowFloat = prog->MediumFloat = prog->HighFloat = p;
  prog->LowInt = prog->MediumInt = prog->HighInt = p;
}

// Runs before the state modules are initialised. The values are tested by check_context_limits
// only at the first make-current, so changes made to ctx->Const in between are tested too.
void init_constants(gl_context *ctx) {
  gl_constants &c = ctx->Const;
  c.MaxTextureMbytes = 1024;
  // With 15 levels the largest level is 1 << 14 = 16384 texels wide, exactly the bound that
  // check_context_limits accepts. A 16th level would fail there.
  c.MaxTextureLevels = 15;
  c.Max3DTextureLevels = 15;
  c.MaxCubeTextureLevels = 15;
  c.MaxArrayTextureLayers = 64;
  c.MaxTextureRectSize = 16384;
  c.MaxTextureCoordUnits = 8;
  c.MaxTextureImageUnits = 16;
  c.MaxVertexTextureImageUnits = 16;
  c.MaxCombinedTextureImageUnits = 32;
  // Must equal the smaller of the coordinate and image unit counts, here min(8, 16) = 8. Changing
  // one of the three without the others can trip check_context_limits.
  c.MaxTextureUnits = 8;
  c.MaxTextureMaxAnisotropy = 16.0f;
  c.MaxTextureLodBias = 14.0f;
  c.MaxArrayLockSize = 3000;
  c.SubPixelBits = 4;
  c.MinPointSize = c.MinPointSizeAA = 1.0f;
  c.MaxPointSize = c.MaxPointSizeAA = 60.0f;
  c.PointSizeGranularity = 0.1f;
  c.MinLineWidth = c.MinLineWidthAA = 1.0f;
  c.MaxLineWidth = c.MaxLineWidthAA = 10.0f;
  c.LineWidthGranularity = 0.1f;
  c.MaxColorTableSize = 256;
  c.MaxClipPlanes = 6;
  c.MaxLights = 8;
  c.MaxShininess = 128.0f;
  c.MaxSpotExponent = 128.0f;
  c.MaxViewportWidth = 16384;
  c.MaxViewportHeight = 16384;
  init_program_limits(GL_VERTEX_PROGRAM_ARB, &c.VertexProgram);
  init_program_limits(GL_FRAGMENT_PROGRAM_ARB, &c.FragmentProgram);
  init_program_limits(GL_GEOMETRY_PROGRAM_NV, &c.GeometryProgram);
  c.MaxProgramMatrices = 8;
  c.MaxProgramMatrixStackDepth = 4;
  c.CheckArrayBounds = 0;
  c.MaxDrawBuffers = 8;
  c.MaxColorAttachments = 8;
  c.MaxRenderbufferSize = 16384;
  c.MaxSamples = 0;
  c.MaxVarying = 16;
  // 120 for desktop GL, 100 for ES 2, and 0 for an API that has no shading language here.
  c.GLSLVersion = ctx->API == API_OPENGL ? 120 : ctx->API == API_OPENGLES2 ? 100 : 0;
  c.SupportedBumpUnits = 0xFF;
  c.MaxServerWaitTimeout = 0xFFFFFFFFFFFFFFFFull;
  c.QuadsFollowProvokingVertexConvention = 1;
  c.ContextFlags = 0;
  c.ProfileMask = 2;
  c.MaxTransformFeedbackSeparateAttribs = 32;
  c.MaxTransformFeedbackSeparateComponents = 128;
  c.MaxTransformFeedbackInterleavedComponents = 128;
  c.MinProgramTexelOffset = -8;
  c.MaxProgramTexelOffset = 7;
}

void set_attrib(float *v, float x, float y, float z, float w) {
  v[0] = x;
  v[1] = y;
  v[2] = z;
  v[3] = w;
}

// Gives every attribute (0, 0, 0, 1) first and then overwrites the exceptions, so the loop has to
// come before the single assignments.
void init_current_values(gl_context *ctx) {
  for (auto &attrib : ctx->Current.Attrib)
    set_attrib(attrib, 0, 0, 0, 1);
  set_attrib(ctx->Current.Attrib[VERT_ATTRIB_WEIGHT], 1, 0, 0, 0);
  set_attrib(ctx->Current.Attrib[VERT_ATTRIB_NORMAL], 0, 0, 1, 1);
  set_attrib(ctx->Current.Attrib[VERT_ATTRIB_COLOR0], 1, 1, 1, 1);
  set_attrib(ctx->Current.Attrib[VERT_ATTRIB_COLOR1], 0, 0, 0, 1);
  set_attrib(ctx->Current.Attrib[VERT_ATTRIB_COLOR_INDEX], 1, 0, 0, 1);
  set_attrib(ctx->Current.Attrib[VERT_ATTRIB_EDGEFLAG], 1, 0, 0, 1);
}

// One entry of the set-up or release tables. Exactly one of the two function pointers is set;
// init_state_modules picks run when it is non-null and run_checked otherwise. The release table
// uses run alone.
struct init_step {
  // Passed to the step observer, and compared by text when free_state_modules is asked to skip a
  // step.
  const char *name;
  void (*run)(gl_context *ctx);
  bool (*run_checked)(gl_context *ctx);  // instead of run, for steps that can fail
};

// Turns the function's own name into the step name. Renaming a releaser therefore also changes the
// string that a skip argument must match, which the compiler cannot check.
#define STEP(fn) \
  { #fn, fn, nullptr }

// The state modules' initialisers, in the order they must run.
const init_step init_steps[] = {
    STEP(_vorn_reset_extension_flags), STEP(_vorn_init_accum_state),
    STEP(_vorn_init_attrib_stacks),    STEP(_vorn_init_buffer_bindings),
    STEP(_vorn_init_color_state),      {"current values", init_current_values, nullptr},
    STEP(_vorn_init_depth_state),      STEP(_vorn_init_debug_env),
    STEP(_vorn_init_list_state),       STEP(_vorn_init_evaluator_state),
    STEP(_vorn_init_fbobject_dummies), STEP(_vorn_init_feedback_state),
    STEP(_vorn_init_fog_state),        STEP(_vorn_init_hint_state),
    STEP(_vorn_init_line_state),       STEP(_vorn_init_lighting_state),
    STEP(_vorn_init_matrix_state),     STEP(_vorn_init_multisample_state),
    STEP(_vorn_init_pixel_state),      STEP(_vorn_init_pixelstore_state),
    STEP(_vorn_init_point_state),      STEP(_vorn_init_polygon_state),
    STEP(_vorn_init_program),          STEP(_vorn_init_query_state),
    STEP(_vorn_init_sync_state),       STEP(_vorn_init_rastpos_state),
    STEP(_vorn_init_scissor_state),    STEP(_vorn_init_shader_state),
    STEP(_vorn_init_stencil_state),    STEP(_vorn_init_transform_state),
    STEP(_vorn_init_xfb_state),        STEP(_vorn_init_array_objects),
    STEP(_vorn_init_viewport_state),   {"_vorn_init_texture", nullptr, _vorn_init_texture},
    STEP(_vorn_init_dxtn_library),
};

// The state modules' releasers, in the order they must run.
const init_step free_steps[] = {
    STEP(_vorn_free_attrib_stacks),   STEP(_vorn_release_buffer_bindings), STEP(_vorn_free_lighting_state),
    STEP(_vorn_free_evaluator_state), STEP(_vorn_free_texture_state),      STEP(_vorn_free_matrix_state),
    STEP(_vorn_free_viewport_state),  STEP(_vorn_release_program_state),   STEP(_vorn_free_shader_state),
    STEP(_vorn_free_query_state),     STEP(_vorn_free_sync_state),         STEP(_vorn_free_array_objects),
    STEP(_vorn_free_xfb_state),
};

#undef STEP

// Runs the initialisers; false when one fails, after releasing the modules
// initialised before it.
bool init_state_modules(gl_context *ctx);
// Declared ahead of its definition because init_state_modules calls it when a step fails.
void free_state_modules(gl_context *ctx, const char *skip);

bool init_state_modules(gl_context *ctx) {
  for (const init_step &step : init_steps) {
    note_step(ctx, step.name);
    // Only the texture step uses run_checked. It is next to last, and the one step after it has no
    // entry in free_steps, so releasing every other module on failure touches nothing that was not
    // initialised.
    if (step.run) {
      step.run(ctx);
    } else if (!step.run_checked(ctx)) {
      // The texture module cleaned up after itself.
      free_state_modules(ctx, "_vorn_free_texture_state");
      return false;
    }
  }
  return true;
}

// Clears the five buffer bindings through the reference setter instead of assigning null, because
// each field holds a reference. free_state_modules calls this last, after the releasers and the
// default array object.
void drop_pixel_store_and_array_buffers(gl_context *ctx) {
  _vorn_set_buffer_object_ref(ctx, &ctx->Pack.BufferObj, nullptr);
  _vorn_set_buffer_object_ref(ctx, &ctx->Unpack.BufferObj, nullptr);
  _vorn_set_buffer_object_ref(ctx, &ctx->DefaultUnpack.BufferObj, nullptr);
  _vorn_set_buffer_object_ref(ctx, &ctx->Array.ArrayBufferObj, nullptr);
  _vorn_set_buffer_object_ref(ctx, &ctx->Array.ElementArrayBufferObj, nullptr);
}

// Everything the state modules own, except the step named skip (or null).
void free_state_modules(gl_context *ctx, const char *skip) {
  for (const init_step &step : free_steps) {
    // A skipped step is not reported to the observer either. With a null skip the whole table
    // runs.
    if (skip && strcmp(step.name, skip) == 0)
      continue;
    note_step(ctx, step.name);
    step.run(ctx);
  }
  // The default array object is held by its own pointer and is released separately, after the
  // table has run. The pointer is cleared so that it does not dangle.
  note_step(ctx, "_vorn_free_array_object");
  _vorn_free_array_object(ctx, ctx->Array.DefaultArrayObj);
  ctx->Array.DefaultArrayObj = nullptr;
  drop_pixel_store_and_array_buffers(ctx);
}

// Each of these six fields holds its own reference, even where several point at the same program.
// Both callers run this before free_state_modules, whose table includes
// _vorn_release_program_state.
void drop_program_references(gl_context *ctx) {
  _vorn_reference_program(ctx, &ctx->VertexProgram.Current, nullptr);
  _vorn_reference_program(ctx, &ctx->VertexProgram._Current, nullptr);
  _vorn_reference_program(ctx, &ctx->VertexProgram._TnlProgram, nullptr);
  _vorn_reference_program(ctx, &ctx->FragmentProgram.Current, nullptr);
  _vorn_reference_program(ctx, &ctx->FragmentProgram._Current, nullptr);
  _vorn_reference_program(ctx, &ctx->FragmentProgram._TexEnvProgram, nullptr);
}

// Undoes a creation that got past the state-module initialisation.
void fail_after_modules(gl_context *ctx) {
  // Follows the order used in _vorn_release_context_contents: program references, modules,
  // dispatch table, shared objects, list state. The memory of ctx itself is left to whoever
  // allocated it.
  drop_program_references(ctx);
  free_state_modules(ctx, nullptr);
  free(ctx->Exec);
  ctx->Exec = nullptr;
  // CurrentDispatch is an alias of Exec and owns nothing, so it is cleared along with the freed
  // table rather than freed itself.
  ctx->CurrentDispatch = nullptr;
  _vorn_release_shared_state(ctx, ctx->Shared);
  ctx->Shared = nullptr;
  _vorn_free_list_state(ctx);
}

// Pairs each condition with its text so that a failure can name the broken limit. All conditions
// are evaluated while the array is built, before the first one is reported, so no entry may rely
// on an earlier one having passed. That is why the shift tests repeat their own range checks.
void check_context_limits(gl_context *ctx) {
  const gl_constants &c = ctx->Const;
  // With the defaults this is min(16, 8) = 8, which MaxTextureUnits has to match.
  const uint32_t min_units =
      c.MaxTextureImageUnits < c.MaxTextureCoordUnits ? c.MaxTextureImageUnits : c.MaxTextureCoordUnits;
  const struct {
    bool ok;
    const char *text;
  } limits[] = {
      {c.FragmentProgram.MaxLocalParams <= 1024, "ctx->Const.FragmentProgram.MaxLocalParams <= 1024"},
      {c.VertexProgram.MaxLocalParams <= 1024, "ctx->Const.VertexProgram.MaxLocalParams <= 1024"},
      {c.MaxTextureImageUnits > 0, "ctx->Const.MaxTextureImageUnits > 0"},
      {c.MaxTextureImageUnits <= 16, "ctx->Const.MaxTextureImageUnits <= 16"},
      {c.MaxTextureCoordUnits > 0, "ctx->Const.MaxTextureCoordUnits > 0"},
      {c.MaxTextureCoordUnits <= 8, "ctx->Const.MaxTextureCoordUnits <= 8"},
      {c.MaxTextureUnits > 0, "ctx->Const.MaxTextureUnits > 0"},
      {c.MaxTextureUnits <= 16, "ctx->Const.MaxTextureUnits <= 16"},
      {c.MaxTextureUnits <= 8, "ctx->Const.MaxTextureUnits <= 8"},
      {c.MaxTextureUnits == min_units,
       "ctx->Const.MaxTextureUnits == ( (ctx->Const.MaxTextureImageUnits)<(ctx->Const.MaxTextureCoordUnits) ? "
       "(ctx->Const.MaxTextureImageUnits) : (ctx->Const.MaxTextureCoordUnits) )"},
      {c.MaxCombinedTextureImageUnits > 0, "ctx->Const.MaxCombinedTextureImageUnits > 0"},
      {c.MaxCombinedTextureImageUnits <= 16 + 16, "ctx->Const.MaxCombinedTextureImageUnits <= (16 + 16)"},
      {c.MaxTextureCoordUnits <= c.MaxTextureImageUnits,
       "ctx->Const.MaxTextureCoordUnits <= ctx->Const.MaxTextureImageUnits"},
      {c.MaxTextureLevels <= 15, "ctx->Const.MaxTextureLevels <= 15"},
      {c.Max3DTextureLevels <= 15, "ctx->Const.Max3DTextureLevels <= 15"},
      {c.MaxCubeTextureLevels <= 15, "ctx->Const.MaxCubeTextureLevels <= 15"},
      {c.MaxTextureRectSize <= 16384, "ctx->Const.MaxTextureRectSize <= 16384"},
      // Level counts of 0 or above 15 fail these rather than shifting out of range.
      {c.MaxTextureLevels >= 1 && c.MaxTextureLevels <= 15 && (1u << (c.MaxTextureLevels - 1)) <= 16384,
       "(1 << (ctx->Const.MaxTextureLevels - 1)) <= 16384"},
      {c.MaxCubeTextureLevels >= 1 && c.MaxCubeTextureLevels <= 15 && (1u << (c.MaxCubeTextureLevels - 1)) <= 16384,
       "(1 << (ctx->Const.MaxCubeTextureLevels - 1)) <= 16384"},
      {c.Max3DTextureLevels >= 1 && c.Max3DTextureLevels <= 15 && (1u << (c.Max3DTextureLevels - 1)) <= 16384,
       "(1 << (ctx->Const.Max3DTextureLevels - 1)) <= 16384"},
      {c.MaxViewportWidth <= 16384, "ctx->Const.MaxViewportWidth <= 16384"},
      {c.MaxViewportHeight <= 16384, "ctx->Const.MaxViewportHeight <= 16384"},
      {c.MaxDrawBuffers <= 8, "ctx->Const.MaxDrawBuffers <= 8"},
  };
  for (const auto &limit : limits)
    VORN_CHECK(limit.ok, kWhere, 0, "check_context_limits", limit.text);
}

// Needs ctx to be current already, since _vorn_GetString takes no context argument.
// first_make_current calls it after the extension string has been built.
void print_info(gl_context *ctx) {
  // glGetString answers null for names it refuses; print those empty.
  auto text = [](GLenum name) {
    const GLubyte *s = _vorn_GetString(name);
    return s ? reinterpret_cast<const char *>(s) : "";
  };
  // Each row is a format and its one argument, handed to the log call in the loop below.
  const char *const strings[][2] = {
      {"Vorn GL_VERSION = %s\n", text(GL_VERSION)},
      {"Vorn GL_RENDERER = %s\n", text(GL_RENDERER)},
      {"Vorn GL_VENDOR = %s\n", text(GL_VENDOR)},
      {"Vorn GL_EXTENSIONS = %s\n", text(GL_EXTENSIONS)},
  };
  for (const auto &s : strings)
    _vorn_debug_log(ctx, s[0], s[1]);
  _vorn_debug_log(ctx, "Vorn thread-safe: YES\n");
  _vorn_debug_log(ctx, "Vorn x86-optimized: NO\n");
  _vorn_debug_log(ctx, "Vorn sparc-optimized: NO\n");
}

// Work that waits until the context is bound. The version is derived first, then the extension
// string is built and the limits are checked; the optional printout comes last because it reports
// those strings.
void first_make_current(gl_context *ctx) {
  note_step(ctx, "first make-current");
  _vorn_derive_gl_version(ctx);
  ctx->ExtensionString = _vorn_build_extension_string(ctx);
  check_context_limits(ctx);
  if (_vorn_read_env("VORN_INFO"))
    print_info(ctx);
  // Clearing the flag last makes this run once per context; _vorn_set_current_context tests it on
  // every bind.
  ctx->FirstTimeCurrent = 0;
}

}  // namespace

// Asks the window system for the drawable's size and lets the driver resize its buffers to match.
// Without a QueryWindowSize hook it returns early and leaves Initialized unset, so the next bind
// tries again.
void _vorn_query_drawable_size(gl_context *ctx, gl_framebuffer_record *fb) {
  if (!ctx->Driver.QueryWindowSize)
    return;
  // Start at zero so that the resize hook gets defined values even if the query writes nothing.
  GLuint width = 0, height = 0;
  ctx->Driver.QueryWindowSize(fb, &width, &height);
  if (ctx->Driver.ResizeBuffers)
    ctx->Driver.ResizeBuffers(ctx, fb, width, height);
  fb->Initialized = 1;
}

// Sets viewport and scissor to the window size once per context. A zero size does not use up that
// one chance: a window first seen as 0x0 and later as 640x480 gets 640x480. After that, further
// binds leave the application's own viewport alone.
void _vorn_first_time_viewport(gl_context *ctx, GLuint width, GLuint height) {
  if (ctx->ViewportInitialized || width == 0 || height == 0)
    return;
  ctx->ViewportInitialized = 1;
  _vorn_store_viewport(ctx, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
  _vorn_store_scissor(ctx, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
}

namespace {

// Always replaces the two window-system references, but replaces the drawing and reading
// framebuffers only where they are unset or are window framebuffers themselves.
void bind_framebuffers(gl_context *ctx, gl_framebuffer_record *draw, gl_framebuffer_record *read) {
  _vorn_reference_framebuffer(&ctx->WinSysDrawBuffer, draw);
  _vorn_reference_framebuffer(&ctx->WinSysReadBuffer, read);
  // Name 0 marks a window framebuffer. A framebuffer object bound by the application has another
  // name and stays bound across make-current.
  if (!ctx->DrawBuffer || ctx->DrawBuffer->Name == 0) {
    _vorn_reference_framebuffer(&ctx->DrawBuffer, draw);
    // Contexts in other threads may have the same window current.
    vorn_framebuffer_lock lock(draw);
    _vorn_store_draw_buffers(ctx, ctx->Const.MaxDrawBuffers, ctx->Color.DrawBuffer, nullptr);
  }
  if (!ctx->ReadBuffer || ctx->ReadBuffer->Name == 0)
    _vorn_reference_framebuffer(&ctx->ReadBuffer, read);
  ctx->NewState |= _NEW_BUFFERS;
  if (!draw->Initialized)
    _vorn_query_drawable_size(ctx, draw);
  // When both are the same buffer, the draw branch has already handled it.
  if (read != draw && !read->Initialized)
    _vorn_query_drawable_size(ctx, read);
  _vorn_resizebuffers(ctx);
  // Comes after the size query and the resize because it reads the width and height they may have
  // updated.
  _vorn_first_time_viewport(ctx, draw->Width, draw->Height);
}

// Points ctx at the shared objects and counts the new reference under their mutex, as other
// threads' contexts may share them. It does not release what ctx->Shared held before, so a caller
// replacing a live pointer must save it first. Null returns false and changes nothing.
bool rebind_shared(gl_context *ctx, gl_shared_objects *shared) {
  if (!shared)
    return false;
  pthread_mutex_lock(&shared->Mutex);
  ctx->Shared = shared;
  shared->RefCount++;
  pthread_mutex_unlock(&shared->Mutex);
  return true;
}

}  // namespace

// ---- visuals ----

bool _vorn_initialize_visual(gl_visual_config *vis, bool double_buffer, bool stereo, int red_bits, int green_bits,
                             int blue_bits, int alpha_bits, int depth_bits, int stencil_bits, int accum_red_bits,
                             int accum_green_bits, int accum_blue_bits, int accum_alpha_bits, int samples) {
  assert(vis);
  // The unsigned casts reject negative sizes too: -1 becomes 4294967295, far above 32. The test
  // precedes all writes, so a refused visual is left untouched.
  if (static_cast<unsigned>(depth_bits) > 32 || static_cast<unsigned>(stencil_bits) > 8)
    return false;
  assert(accum_red_bits >= 0);
  assert(accum_green_bits >= 0);
  assert(accum_blue_bits >= 0);
  assert(accum_alpha_bits >= 0);
  vis->rgbMode = 1;
  vis->doubleBufferMode = double_buffer;
  vis->stereoMode = stereo;
  vis->redBits = red_bits;
  vis->greenBits = green_bits;
  vis->blueBits = blue_bits;
  vis->alphaBits = alpha_bits;
  vis->rgbBits = red_bits + green_bits + blue_bits;
  vis->indexBits = 0;
  vis->depthBits = depth_bits;
  vis->stencilBits = stencil_bits;
  vis->accumRedBits = accum_red_bits;
  vis->accumGreenBits = accum_green_bits;
  vis->accumBlueBits = accum_blue_bits;
  vis->accumAlphaBits = accum_alpha_bits;
  // The red size alone decides whether an accumulation buffer counts as present; the other three
  // sizes are just stored.
  vis->haveAccumBuffer = accum_red_bits > 0;
  vis->haveDepthBuffer = depth_bits > 0;
  vis->haveStencilBuffer = stencil_bits > 0;
  vis->numAuxBuffers = 0;
  vis->level = 0;
  vis->sampleBuffers = samples > 0 ? 1 : 0;
  vis->samples = samples;
  return true;
}

// Returns a heap record that the caller releases with _vorn_free_visual_config, or null when
// memory runs out or the sizes are refused. Zeroed memory matters: the channel masks are not set
// by the initialiser, and _vorn_visuals_compatible reads a zero mask as "no requirement".
gl_visual_config *_vorn_new_visual_config(bool double_buffer, bool stereo, int red_bits, int green_bits, int blue_bits,
                                          int alpha_bits, int depth_bits, int stencil_bits, int accum_red_bits,
                                          int accum_green_bits, int accum_blue_bits, int accum_alpha_bits,
                                          int samples) {
  auto *vis = static_cast<gl_visual_config *>(calloc(1, sizeof(gl_visual_config)));
  if (!vis)
    return nullptr;
  if (!_vorn_initialize_visual(vis, double_buffer, stereo, red_bits, green_bits, blue_bits, alpha_bits, depth_bits,
                               stencil_bits, accum_red_bits, accum_green_bits, accum_blue_bits, accum_alpha_bits,
                               samples)) {
    free(vis);
    return nullptr;
  }
  return vis;
}

void _vorn_free_visual_config(gl_visual_config *vis) { free(vis); }

// ---- creation ----

void _vorn_init_debug_env(gl_context *ctx) {
  // Listed after the colour state step in init_steps, so the dither flag cleared here is not
  // overwritten by that module's defaults.
  if (!_vorn_read_env("VORN_NO_DITHER"))
    return;
  ctx->NoDither = 1;
  ctx->Color.DitherFlag = 0;
  if (_vorn_read_env("VORN_DEBUG"))
    _vorn_debug_log(ctx, "VORN_NO_DITHER set - dithering disabled\n");
}

// Initialises caller-provided storage, which must be zeroed: for an API other than desktop GL,
// Exec is not assigned and has to read as null to reach the failure path. On false the state set
// up so far has been released, but ctx itself still belongs to the caller.
bool _vorn_initialize_context_for_api(gl_context *ctx, uint32_t api, const gl_visual_config *visual, gl_context *share,
                                      const gl_driver_hooks *driverFunctions, void *driver_ctx) {
  VORN_CHECK(driverFunctions->NewTextureObject != nullptr, kWhere, 0, __func__, "driverFunctions->NewTextureObject");
  VORN_CHECK(driverFunctions->FreeTexImageData != nullptr, kWhere, 0, __func__, "driverFunctions->FreeTexImageData");

  ctx->API = api;
  ctx->Visual = *visual;
  ctx->DrawBuffer = nullptr;
  ctx->ReadBuffer = nullptr;
  ctx->WinSysDrawBuffer = nullptr;
  ctx->WinSysReadBuffer = nullptr;

  // Reads ctx->API, so the field has to be set before this call.
  one_time_init(ctx);
  atexit(_vorn_glsl_destroy_compiler);

  // The hooks are copied by value, so the caller's table need not outlive this call. They are in
  // place before ctx is handed to the shared-state allocation.
  ctx->Driver = *driverFunctions;
  ctx->DriverCtx = driver_ctx;

  // With a share context its existing objects are used and nothing is allocated. The null test in
  // rebind_shared covers both a failed allocation and a share context without shared objects.
  gl_shared_objects *shared = share ? share->Shared : _vorn_alloc_shared_state(ctx);
  if (!rebind_shared(ctx, shared))
    return false;

  init_constants(ctx);

  // The modules have already been released when this returns false, so only the shared objects and
  // list state remain. Calling fail_after_modules here would release the modules twice.
  if (!init_state_modules(ctx)) {
    _vorn_release_shared_state(ctx, ctx->Shared);
    ctx->Shared = nullptr;
    _vorn_free_list_state(ctx);
    return false;
  }

  // Marks all state as changed, so the first _vorn_check_render_state derives everything from
  // scratch.
  ctx->NewState = _NEW_ALL;
  ctx->ErrorValue = GL_NO_ERROR;
  ctx->varying_vp_inputs = ~0u;

  if (api == API_OPENGL)
    ctx->Exec = _vorn_build_exec_table();
  else
    _vorn_report_internal_problem(ctx, "unknown or unsupported API");
  if (!ctx->Exec) {
    fail_after_modules(ctx);
    return false;
  }
  ctx->CurrentDispatch = ctx->Exec;

  if (_vorn_read_env("VORN_TEX_PROG"))
    ctx->FragmentProgram._MaintainTexEnvProgram = 1;
  // This variable turns on generated programs for both stages, while VORN_TEX_PROG affects the
  // fragment stage alone.
  if (_vorn_read_env("VORN_TNL_PROG")) {
    ctx->VertexProgram._MaintainTnlProgram = 1;
    ctx->FragmentProgram._MaintainTexEnvProgram = 1;
  }

  if (api == API_OPENGL) {
    ctx->Save = _vorn_build_compile_table();
    // Save is still null on this path, so fail_after_modules has only Exec to free.
    if (!ctx->Save) {
      fail_after_modules(ctx);
      return false;
    }
    _vorn_install_save_vertex_format(ctx, ctx->ListState.ListVtxfmt);
  }

  ctx->FirstTimeCurrent = 1;
  return true;
}

// For contexts living in storage the caller owns. End them with _vorn_release_context_contents,
// since _vorn_delete_context would also free the storage.
bool _vorn_initialize_desktop_context(gl_context *ctx, const gl_visual_config *visual, gl_context *share,
                                      const gl_driver_hooks *driver, void *driver_ctx) {
  return _vorn_initialize_context_for_api(ctx, API_OPENGL, visual, share, driver, driver_ctx);
}

// Allocates zeroed memory, as the initialiser requires, and frees it again on failure. The result
// belongs to the caller and ends with _vorn_delete_context.
gl_context *_vorn_new_context_for_api(uint32_t api, const gl_visual_config *visual, gl_context *share,
                                      const gl_driver_hooks *driver, void *driver_ctx) {
  auto *ctx = static_cast<gl_context *>(calloc(1, sizeof(gl_context)));
  if (!ctx)
    return nullptr;
  if (!_vorn_initialize_context_for_api(ctx, api, visual, share, driver, driver_ctx)) {
    free(ctx);
    return nullptr;
  }
  return ctx;
}

gl_context *_vorn_create_desktop_context(const gl_visual_config *visual, gl_context *share,
                                         const gl_driver_hooks *driver, void *driver_ctx) {
  return _vorn_new_context_for_api(API_OPENGL, visual, share, driver, driver_ctx);
}

// ---- destruction ----

void _vorn_release_context_contents(gl_context *ctx) {
  // Makes sure some context is current during the teardown. A context that was never bound goes
  // through its first make-current here, so its extension string is built now and freed below.
  if (!_vorn_get_current_context())
    _vorn_set_current_context(ctx, nullptr, nullptr);

  _vorn_reference_framebuffer(&ctx->WinSysDrawBuffer, nullptr);
  _vorn_reference_framebuffer(&ctx->WinSysReadBuffer, nullptr);
  _vorn_reference_framebuffer(&ctx->DrawBuffer, nullptr);
  _vorn_reference_framebuffer(&ctx->ReadBuffer, nullptr);
  _vorn_reference_renderbuffer(&ctx->Fbo.CurrentRenderbuffer, nullptr);

  // Framebuffer and program references go before the modules and the shared objects, so nothing in
  // ctx still refers to those objects when they are released.
  drop_program_references(ctx);
  free_state_modules(ctx, nullptr);

  free(ctx->Exec);
  ctx->Exec = nullptr;
  free(ctx->Save);
  ctx->Save = nullptr;
  ctx->CurrentDispatch = nullptr;

  _vorn_release_shared_state(ctx, ctx->Shared);
  ctx->Shared = nullptr;
  _vorn_free_list_state(ctx);

  free(ctx->ExtensionString);
  ctx->ExtensionString = nullptr;
  free(ctx->VersionString);
  ctx->VersionString = nullptr;

  // Comes last and covers both a context bound by the application and one bound above; otherwise
  // this thread would keep a pointer to a context about to be freed.
  if (ctx == _vorn_get_current_context())
    _vorn_set_current_context(nullptr, nullptr, nullptr);
}

void _vorn_delete_context(gl_context *ctx) {
  if (!ctx)
    return;
  _vorn_release_context_contents(ctx);
  free(ctx);
}

// ---- make-current ----

gl_context *_vorn_get_current_context() { return static_cast<gl_context *>(_glapi_get_context()); }

gl_dispatch_table *_vorn_get_current_dispatch(gl_context *ctx) { return ctx->CurrentDispatch; }

// One-sided test of whether the framebuffer offers what the context requires. Extra buffers in the
// framebuffer do no harm, and the dummy framebuffer fits every context.
bool _vorn_visuals_compatible(const gl_context *ctx, const gl_framebuffer_record *fb) {
  if (fb == &_vorn_dummy_framebuffer_object)
    return true;
  const gl_visual_config &c = ctx->Visual;
  const gl_visual_config &f = fb->Visual;
  if (c.stereoMode && !f.stereoMode)
    return false;
  if ((c.haveAccumBuffer && !f.haveAccumBuffer) || (c.haveDepthBuffer && !f.haveDepthBuffer) ||
      (c.haveStencilBuffer && !f.haveStencilBuffer))
    return false;
  // Masks are compared only where the context has a non-zero one.
  if ((c.redMask && c.redMask != f.redMask) || (c.greenMask && c.greenMask != f.greenMask) ||
      (c.blueMask && c.blueMask != f.blueMask))
    return false;
  // Stencil sizes must be equal, while depth needs only to be present: a 24-bit depth context
  // accepts a 16-bit depth buffer.
  if (c.stencilBits && c.stencilBits != f.stencilBits)
    return false;
  return true;
}

// Binds ctx to the calling thread, or unbinds with null. Both compatibility checks come before any
// change, so on false the previous context is still current.
bool _vorn_set_current_context(gl_context *ctx, gl_framebuffer_record *draw, gl_framebuffer_record *read) {
  gl_context *previous = _vorn_get_current_context();

  // A buffer this context already has as its window draw buffer was checked before and is not
  // checked again.
  if (ctx && draw && draw != ctx->WinSysDrawBuffer && !_vorn_visuals_compatible(ctx, draw)) {
    _vorn_report_warning(ctx, "MakeCurrent: incompatible visuals for context and drawbuffer");
    return false;
  }
  if (ctx && read && read != ctx->WinSysReadBuffer && !_vorn_visuals_compatible(ctx, read)) {
    _vorn_report_warning(ctx, "MakeCurrent: incompatible visuals for context and readbuffer");
    return false;
  }

  // The outgoing context is flushed while it is still current. One without window buffers, or a
  // rebind of the same context, is not flushed.
  if (previous && previous != ctx && (previous->WinSysDrawBuffer || previous->WinSysReadBuffer))
    _vorn_flush_rendering(previous);

  _glapi_set_context(ctx);
  if (!ctx) {
    _glapi_set_dispatch(nullptr);
    return true;
  }
  _glapi_set_dispatch(reinterpret_cast<_glapi_table *>(ctx->CurrentDispatch));

  // Both buffers are needed; if only one is given, the context becomes current with its
  // framebuffer bindings unchanged.
  if (draw && read)
    bind_framebuffers(ctx, draw, read);

  if (ctx->FirstTimeCurrent)
    first_make_current(ctx);
  return true;
}

// ---- flush and finish ----

void _vorn_flush_rendering(gl_context *ctx) {
  // Pending current-attribute updates are handed over before the driver flush. Both hooks are
  // optional.
  if ((ctx->Driver.ExecFlushFlags & FLUSH_UPDATE_CURRENT) && ctx->Driver.FlushPendingVertices)
    ctx->Driver.FlushPendingVertices(ctx, FLUSH_UPDATE_CURRENT);
  if (ctx->Driver.Flush)
    ctx->Driver.Flush(ctx);
}

// Takes the same steps as _vorn_flush_rendering but ends in the driver's Finish hook.
void _vorn_finish_rendering(gl_context *ctx) {
  if ((ctx->Driver.ExecFlushFlags & FLUSH_UPDATE_CURRENT) && ctx->Driver.FlushPendingVertices)
    ctx->Driver.FlushPendingVertices(ctx, FLUSH_UPDATE_CURRENT);
  if (ctx->Driver.Finish)
    ctx->Driver.Finish(ctx);
}

void _vorn_notify_swap_buffers(gl_context *ctx) { _vorn_flush_rendering(ctx); }

namespace {
// The part glFlush and glFinish share; false inside glBegin/glEnd.
bool flush_stored_vertices(gl_context *ctx) {
  if (ctx->Driver.ExecPrimitiveMode != PRIM_OUTSIDE_BEGIN_END) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "Inside glBegin/glEnd");
    return false;
  }
  // Tests a different flag from _vorn_flush_rendering: stored vertices go out here, and the
  // caller's next step then handles current values and the driver hook.
  if ((ctx->Driver.ExecFlushFlags & FLUSH_STORED_VERTICES) && ctx->Driver.FlushPendingVertices)
    ctx->Driver.FlushPendingVertices(ctx, FLUSH_STORED_VERTICES);
  return true;
}
}  // namespace

// Does nothing without a current context, and only raises the error between glBegin and glEnd.
void _vorn_Flush() {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (ctx && flush_stored_vertices(ctx))
    _vorn_flush_rendering(ctx);
}

void _vorn_Finish() {
  gl_context *ctx = VORN_CURRENT_CONTEXT();
  if (ctx && flush_stored_vertices(ctx))
    _vorn_finish_rendering(ctx);
}

// ---- draw validation ----

bool _vorn_check_render_state(gl_context *ctx, const char *caller) {
  // Has to come first, because the tests below read derived fields such as _Enabled.
  if (ctx->NewState)
    _vorn_validate_derived_state(ctx);

  gl_shader_program *const stages[] = {ctx->Shader.CurrentVertexProgram, ctx->Shader.CurrentGeometryProgram,
                                       ctx->Shader.CurrentFragmentProgram};
  for (gl_shader_program *prog : stages) {
    if (prog && !_vorn_shader_program_link_status(prog)) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "%s(shader not linked)", caller);
      return false;
    }
  }
  // Enabled is the application's switch and _Enabled the derived answer, so this catches a program
  // that is switched on but unusable. A bound vertex shader takes its place and skips the test.
  if (!ctx->Shader.CurrentVertexProgram && ctx->VertexProgram.Enabled && !ctx->VertexProgram._Enabled) {
    _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "%s(vertex program not valid)", caller);
    return false;
  }
  if (!ctx->Shader.CurrentFragmentProgram) {
    if (ctx->FragmentProgram.Enabled && !ctx->FragmentProgram._Enabled) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "%s(fragment program not valid)", caller);
      return false;
    }
    // Reached only without a fragment shader, which drawing to an integer colour buffer requires.
    if (ctx->DrawBuffer && ctx->DrawBuffer->IntegerColor) {
      _vorn_report_gl_error(ctx, GL_INVALID_OPERATION, "%s(integer format but no fragment shader)", caller);
      return false;
    }
  }
  // Without a draw framebuffer nothing can be drawn: treat it as incomplete.
  if (!ctx->DrawBuffer || ctx->DrawBuffer->CompletenessStatus != GL_FRAMEBUFFER_COMPLETE) {
    _vorn_report_gl_error(ctx, GL_INVALID_FRAMEBUFFER_OPERATION, "%s(incomplete framebuffer)", caller);
    return false;
  }
  return true;
}

// ---- copying state ----

namespace {

// Builds a circular list through the light records themselves, with EnabledList as its head.
// Lights 0 and 2 enabled give head, 0, 2, head; with none enabled the head points at itself.
void rebuild_enabled_lights(gl_light_state &light) {
  gl_light_record *head = &light.EnabledList;
  head->next = head->prev = head;
  for (gl_light_record &l : light.Light) {
    l.next = l.prev = nullptr;
    if (!l.Enabled)
      continue;
    // Appends before the head, at the tail, so the list keeps light number order.
    l.prev = head->prev;
    l.next = head;
    head->prev->next = &l;
    head->prev = &l;
  }
}

// Copies one attribute group; pointers the destination owns are kept.
void copy_group(const gl_context *src, gl_context *dst, GLbitfield bit) {
  switch (bit) {
  case GL_ACCUM_BUFFER_BIT: dst->Accum = src->Accum; break;
  case GL_COLOR_BUFFER_BIT: dst->Color = src->Color; break;
  case GL_CURRENT_BIT: dst->Current = src->Current; break;
  case GL_DEPTH_BUFFER_BIT: dst->Depth = src->Depth; break;
  case GL_EVAL_BIT: {
    // The destination keeps its own map storage; copying the pointer would leave two contexts
    // owning the same maps.
    gl_evaluator_map *maps = dst->Eval.Maps;
    dst->Eval = src->Eval;
    dst->Eval.Maps = maps;
    break;
  }
  case GL_FOG_BIT: dst->Fog = src->Fog; break;
  case GL_HINT_BIT: dst->Hint = src->Hint; break;
  case GL_LIGHTING_BIT:
    dst->Light = src->Light;
    // The structure copy brought over links that point into the source context's lights, so the
    // list must be rebuilt from the destination's own records.
    rebuild_enabled_lights(dst->Light);
    break;
  case GL_LINE_BIT: dst->Line = src->Line; break;
  case GL_LIST_BIT: dst->ListState.list_base = src->ListState.list_base; break;
  case GL_PIXEL_MODE_BIT: dst->Pixel = src->Pixel; break;
  case GL_POINT_BIT: dst->Point = src->Point; break;
  case GL_POLYGON_BIT: dst->Polygon = src->Polygon; break;
  case GL_POLYGON_STIPPLE_BIT: memcpy(dst->PolygonStipple, src->PolygonStipple, sizeof dst->PolygonStipple); break;
  case GL_SCISSOR_BIT: dst->Scissor = src->Scissor; break;
  case GL_STENCIL_BUFFER_BIT: dst->Stencil = src->Stencil; break;
  case GL_TEXTURE_BIT: _vorn_copy_texture_unit_state(src, dst); break;
  case GL_TRANSFORM_BIT: dst->Transform = src->Transform; break;
  case GL_VIEWPORT_BIT: {
    // The matrix record stays owned by the destination; its contents are copied below when both
    // contexts have one.
    gl_matrix_record *window_map = dst->Viewport.WindowMap;
    dst->Viewport = src->Viewport;
    dst->Viewport.WindowMap = window_map;
    if (window_map && src->Viewport.WindowMap)
      _vorn_matrix_copy(window_map, src->Viewport.WindowMap);
    break;
  }
  }
}

}  // namespace

// Copies the groups whose bits are in mask, in the order listed. Bits without an entry here, such
// as GL_ENABLE_BIT, are ignored.
void _vorn_copy_context_state(const gl_context *src, gl_context *dst, GLbitfield mask) {
  static const GLbitfield order[] = {
      GL_ACCUM_BUFFER_BIT, GL_COLOR_BUFFER_BIT,
      GL_CURRENT_BIT,      GL_DEPTH_BUFFER_BIT,
      GL_EVAL_BIT,         GL_FOG_BIT,
      GL_HINT_BIT,         GL_LIGHTING_BIT,
      GL_LINE_BIT,         GL_LIST_BIT,
      GL_PIXEL_MODE_BIT,   GL_POINT_BIT,
      GL_POLYGON_BIT,      GL_POLYGON_STIPPLE_BIT,
      GL_SCISSOR_BIT,      GL_STENCIL_BUFFER_BIT,
      GL_TEXTURE_BIT,      GL_TRANSFORM_BIT,
      GL_VIEWPORT_BIT,
  };
  for (GLbitfield bit : order)
    if (mask & bit)
      copy_group(src, dst, bit);
  // Set even for an empty mask, so derived state is recomputed before the next draw.
  dst->NewState = _NEW_ALL;
}

// ---- sharing and miscellany ----

bool _vorn_adopt_shared_objects(gl_context *ctx, gl_context *other) {
  if (!ctx || !other || !ctx->Shared || !other->Shared)
    return false;
  // Saved because rebind_shared overwrites the pointer without releasing it. The old objects are
  // released last, after the default programs, textures and buffer bindings have been moved off
  // them. If both contexts already share, the count goes up before it comes down and does not
  // reach zero.
  gl_shared_objects *old = ctx->Shared;
  rebind_shared(ctx, other->Shared);
  _vorn_update_default_objects_program(ctx);
  _vorn_bind_shared_default_textures(ctx);
  _vorn_unbind_classic_buffer_targets(ctx);
  _vorn_release_shared_state(ctx, old);
  return true;
}

void _vorn_set_mvp_with_dp4(gl_context *ctx, bool flag) { ctx->MvpWithDp4 = flag; }

// Returns an empty string in a 50-byte heap buffer that the caller must free, or null when the
// allocation fails.
char *_vorn_get_cpu_string() {
  char *buffer = static_cast<char *>(malloc(50));
  if (!buffer)
    return nullptr;
  buffer[0] = '\0';
  VORN_CHECK(strlen(buffer) < 50, kWhere, 0, __func__, "strlen(buffer) < 50");
  return buffer;
}
