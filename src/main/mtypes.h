// gl_context and the records it holds by value.
//
// Each state group has its own block below, marked "---- <group> ----";
// the module that owns a group edits only its block. Records owned by other
// modules that the context only points at are forward-declared.
#ifndef VORN_MAIN_MTYPES_H
#define VORN_MAIN_MTYPES_H

#include <pthread.h>

#include <cstdint>

#include "main/dd.h"
#include "main/visual.h"
#include "vorn_gl/vorn_gl.h"

struct gl_dispatch_table;
struct gl_vertex_format_table;
struct gl_matrix_record;
struct gl_program;
struct ati_fragment_shader_object;
struct gl_shader_program;
struct gl_name_table;
struct gl_texture_record;
struct gl_buffer_record;
struct gl_renderbuffer_record;
struct gl_vertex_array_object;
struct gl_xfb_record;
struct gl_attrib_node;
struct meta_state_record;
struct gl_evaluator_map;

// Implementation limits that size arrays in the records below.
constexpr unsigned MAX_TEXTURE_COORD_UNITS = 8;
constexpr unsigned MAX_COMBINED_TEXTURE_IMAGE_UNITS = 32;
constexpr unsigned MAX_LIGHTS = 8;
constexpr unsigned MAX_CLIP_PLANES = 6;
constexpr unsigned MAX_DRAW_BUFFERS = 8;
constexpr unsigned MAX_PROGRAM_MATRICES = 8;
constexpr unsigned NUM_TEXTURE_TARGETS = 7;
constexpr unsigned VERT_ATTRIB_MAX = 32;
constexpr unsigned BUFFER_COUNT = 16;

// API kinds (gl_context::API).
constexpr uint32_t API_OPENGL = 0;
constexpr uint32_t API_OPENGLES = 1;
constexpr uint32_t API_OPENGLES2 = 2;

// Indexes of gl_current_state::Attrib.
enum gl_vert_attrib {
  VERT_ATTRIB_POS = 0,
  VERT_ATTRIB_WEIGHT = 1,
  VERT_ATTRIB_NORMAL = 2,
  VERT_ATTRIB_COLOR0 = 3,
  VERT_ATTRIB_COLOR1 = 4,
  VERT_ATTRIB_FOG = 5,
  VERT_ATTRIB_COLOR_INDEX = 6,
  VERT_ATTRIB_EDGEFLAG = 7,
  VERT_ATTRIB_TEX0 = 8,
  VERT_ATTRIB_GENERIC0 = 16,
};

// ---- new-state bits (gl_context::NewState), one per state group ----
constexpr GLbitfield _NEW_MODELVIEW = 0x1;
constexpr GLbitfield _NEW_PROJECTION = 0x2;
constexpr GLbitfield _NEW_TEXTURE_MATRIX = 0x4;
constexpr GLbitfield _NEW_ACCUM = 0x10;
constexpr GLbitfield _NEW_COLOR = 0x20;
constexpr GLbitfield _NEW_DEPTH = 0x40;
constexpr GLbitfield _NEW_EVAL = 0x80;
constexpr GLbitfield _NEW_FOG = 0x100;
constexpr GLbitfield _NEW_HINT = 0x200;
constexpr GLbitfield _NEW_LIGHT = 0x400;
constexpr GLbitfield _NEW_LINE = 0x800;
constexpr GLbitfield _NEW_PIXEL = 0x1000;
constexpr GLbitfield _NEW_POINT = 0x2000;
constexpr GLbitfield _NEW_POLYGON = 0x4000;
constexpr GLbitfield _NEW_POLYGONSTIPPLE = 0x8000;
constexpr GLbitfield _NEW_SCISSOR = 0x10000;
constexpr GLbitfield _NEW_STENCIL = 0x20000;
constexpr GLbitfield _NEW_TEXTURE = 0x40000;
constexpr GLbitfield _NEW_TRANSFORM = 0x80000;
constexpr GLbitfield _NEW_VIEWPORT = 0x100000;
constexpr GLbitfield _NEW_PACKUNPACK = 0x200000;
constexpr GLbitfield _NEW_ARRAY = 0x400000;
constexpr GLbitfield _NEW_RENDERMODE = 0x800000;
constexpr GLbitfield _NEW_BUFFERS = 0x1000000;
constexpr GLbitfield _NEW_MULTISAMPLE = 0x2000000;
constexpr GLbitfield _NEW_TRACK_MATRIX = 0x4000000;
constexpr GLbitfield _NEW_PROGRAM = 0x8000000;
constexpr GLbitfield _NEW_CURRENT_ATTRIB = 0x10000000;
constexpr GLbitfield _NEW_PROGRAM_CONSTANTS = 0x20000000;
constexpr GLbitfield _NEW_BUFFER_OBJECT = 0x40000000;
constexpr GLbitfield _NEW_ALL = ~0u;

// ---- shared objects (name tables and default objects) ----
// Texture indexes of DefaultTex (and of per-unit bindings).
constexpr unsigned TEXTURE_2D_ARRAY_INDEX = 0;
constexpr unsigned TEXTURE_1D_ARRAY_INDEX = 1;
constexpr unsigned TEXTURE_CUBE_INDEX = 2;
constexpr unsigned TEXTURE_3D_INDEX = 3;
constexpr unsigned TEXTURE_RECT_INDEX = 4;
constexpr unsigned TEXTURE_2D_INDEX = 5;
constexpr unsigned TEXTURE_1D_INDEX = 6;

// Link of a circular doubly linked list; the list head is a bare link.
struct gl_sync_link {
  gl_sync_link *Prev;
  gl_sync_link *Next;
};

struct gl_shared_objects {
  pthread_mutex_t Mutex;  // guards RefCount, name generation and look-ups
  int32_t RefCount;       // contexts using the record
  gl_name_table *DisplayList;
  gl_name_table *TexObjects;
  gl_texture_record *DefaultTex[NUM_TEXTURE_TARGETS];
  gl_texture_record *FallbackTexture;  // made on demand by the texture module
  pthread_mutex_t TextureMutex;        // derived-state updates, texture image changes
  uint32_t TextureStateStamp;          // bumped on every texture image change
  gl_buffer_record *NullBufferObj;     // stands for buffer name 0
  gl_name_table *Programs;             // program name to program object
  gl_program *DefaultVertexProgram;
  gl_program *DefaultFragmentProgram;
  gl_name_table *ATIShaders;
  ati_fragment_shader_object *DefaultFragmentShader;
  gl_name_table *BufferObjects;
  gl_name_table *ShaderObjects;  // GLSL shaders and program objects
  gl_name_table *RenderBuffers;
  gl_name_table *FrameBuffers;
  gl_sync_link SyncObjects;
};

// ---- implementation limits ----
struct gl_precision {
  uint16_t RangeMin;
  uint16_t RangeMax;
  uint16_t Precision;
};

struct gl_program_limits {
  uint32_t MaxInstructions;
  uint32_t MaxAluInstructions;
  uint32_t MaxTexInstructions;
  uint32_t MaxTexIndirections;
  uint32_t MaxAttribs;
  uint32_t MaxTemps;
  uint32_t MaxAddressRegs;
  uint32_t MaxParameters;
  uint32_t MaxLocalParams;
  uint32_t MaxEnvParams;
  uint32_t MaxNativeInstructions;
  uint32_t MaxNativeAluInstructions;
  uint32_t MaxNativeTexInstructions;
  uint32_t MaxNativeTexIndirections;
  uint32_t MaxNativeAttribs;
  uint32_t MaxNativeTemps;
  uint32_t MaxNativeAddressRegs;
  uint32_t MaxNativeParameters;
  uint32_t MaxUniformComponents;
  uint32_t MaxGeometryTextureImageUnits;
  uint32_t MaxGeometryVaryingComponents;
  uint32_t MaxVertexVaryingComponents;
  uint32_t MaxGeometryUniformComponents;
  uint32_t MaxGeometryOutputVertices;
  uint32_t MaxGeometryTotalOutputComponents;
  gl_precision LowFloat, MediumFloat, HighFloat;
  gl_precision LowInt, MediumInt, HighInt;
};

struct gl_constants {
  uint32_t MaxTextureMbytes;
  uint32_t MaxTextureLevels;
  uint32_t Max3DTextureLevels;
  uint32_t MaxCubeTextureLevels;
  uint32_t MaxArrayTextureLayers;
  uint32_t MaxTextureRectSize;
  uint32_t MaxTextureCoordUnits;
  uint32_t MaxTextureImageUnits;
  uint32_t MaxVertexTextureImageUnits;
  uint32_t MaxCombinedTextureImageUnits;
  uint32_t MaxTextureUnits;
  float MaxTextureMaxAnisotropy;
  float MaxTextureLodBias;
  uint32_t MaxArrayLockSize;
  uint32_t SubPixelBits;
  float MinPointSize, MaxPointSize;
  float MinPointSizeAA, MaxPointSizeAA;
  float PointSizeGranularity;
  float MinLineWidth, MaxLineWidth;
  float MinLineWidthAA, MaxLineWidthAA;
  float LineWidthGranularity;
  uint32_t MaxColorTableSize;
  uint32_t MaxClipPlanes;
  uint32_t MaxLights;
  float MaxShininess;
  float MaxSpotExponent;
  uint32_t MaxViewportWidth;
  uint32_t MaxViewportHeight;
  gl_program_limits VertexProgram;
  gl_program_limits FragmentProgram;
  gl_program_limits GeometryProgram;
  uint32_t MaxProgramMatrices;
  uint32_t MaxProgramMatrixStackDepth;
  uint8_t CheckArrayBounds;
  uint32_t MaxDrawBuffers;
  uint32_t MaxColorAttachments;
  uint32_t MaxRenderbufferSize;
  uint32_t MaxSamples;
  uint32_t MaxVarying;
  uint32_t GLSLVersion;
  uint32_t SupportedBumpUnits;
  uint64_t MaxServerWaitTimeout;
  uint8_t QuadsFollowProvokingVertexConvention;
  uint32_t ContextFlags;
  uint32_t ProfileMask;
  uint32_t MaxTransformFeedbackSeparateAttribs;
  uint32_t MaxTransformFeedbackSeparateComponents;
  uint32_t MaxTransformFeedbackInterleavedComponents;
  int32_t MinProgramTexelOffset;
  int32_t MaxProgramTexelOffset;
};

// ---- matrix stacks ----
// One texture matrix stack per texture unit that can have one.
constexpr unsigned MAX_TEXTURE_MATRIX_STACKS = 16;

struct gl_matrix_stack_record {
  gl_matrix_record *Top;    // &Stack[Depth], the current matrix
  gl_matrix_record *Stack;  // MaxDepth records, each with an inverse
  uint32_t Depth;
  uint32_t MaxDepth;
  uint32_t DirtyFlag;  // _NEW_* bit raised on every change of this stack
};

// ---- extension flags ----
// One byte per extension feature, read by name (ctx->Extensions.ARB_sync).
// Rows of the extension table (main/extensions.def) that share a feature
// read the same byte; dummy is never set, dummy_true is always on and
// dummy_false backs rows that no API lists.
struct gl_extension_flags {
  uint8_t dummy;
  uint8_t dummy_true;
  uint8_t dummy_false;
  uint8_t ARB_ES2_compatibility;
  uint8_t ARB_blend_func_extended;
  uint8_t ARB_copy_buffer;
  uint8_t ARB_depth_buffer_float;
  uint8_t ARB_depth_clamp;
  uint8_t ARB_depth_texture;
  uint8_t ARB_draw_buffers;
  uint8_t ARB_draw_elements_base_vertex;
  uint8_t ARB_draw_instanced;
  uint8_t ARB_explicit_attrib_location;
  uint8_t ARB_fragment_coord_conventions;
  uint8_t ARB_fragment_program;
  uint8_t ARB_fragment_program_shadow;
  uint8_t ARB_fragment_shader;
  uint8_t ARB_framebuffer_object;
  uint8_t ARB_half_float_pixel;
  uint8_t ARB_half_float_vertex;
  uint8_t ARB_instanced_arrays;
  uint8_t ARB_map_buffer_range;
  uint8_t ARB_multisample;
  uint8_t ARB_multitexture;
  uint8_t ARB_occlusion_query2;
  uint8_t ARB_occlusion_query;
  uint8_t ARB_pixel_buffer_object;
  uint8_t ARB_point_parameters;
  uint8_t ARB_point_sprite;
  uint8_t ARB_provoking_vertex;
  uint8_t ARB_sampler_objects;
  uint8_t ARB_seamless_cube_map;
  uint8_t ARB_shader_objects;
  uint8_t ARB_shader_stencil_export;
  uint8_t ARB_shading_language_100;
  uint8_t ARB_shadow_ambient;
  uint8_t ARB_shadow;
  uint8_t ARB_sync;
  uint8_t ARB_texture_border_clamp;
  uint8_t ARB_texture_buffer_object;
  uint8_t ARB_texture_compression;
  uint8_t ARB_texture_compression_rgtc;
  uint8_t ARB_texture_cube_map;
  uint8_t ARB_texture_env_add;
  uint8_t ARB_texture_env_combine;
  uint8_t ARB_texture_env_crossbar;
  uint8_t ARB_texture_env_dot3;
  uint8_t ARB_texture_mirrored_repeat;
  uint8_t ARB_texture_multisample;
  uint8_t ARB_texture_non_power_of_two;
  uint8_t ARB_texture_rectangle;
  uint8_t ARB_texture_rgb10_a2ui;
  uint8_t ARB_texture_rg;
  uint8_t ARB_texture_swizzle;
  uint8_t ARB_transform_feedback2;
  uint8_t ARB_transpose_matrix;
  uint8_t ARB_uniform_buffer_object;
  uint8_t ARB_vertex_array_bgra;
  uint8_t ARB_vertex_array_object;
  uint8_t ARB_vertex_buffer_object;
  uint8_t ARB_vertex_program;
  uint8_t ARB_vertex_shader;
  uint8_t ARB_vertex_type_2_10_10_10_rev;
  uint8_t ARB_window_pos;
  uint8_t EXT_abgr;
  uint8_t EXT_bgra;
  uint8_t EXT_blend_color;
  uint8_t EXT_blend_equation_separate;
  uint8_t EXT_blend_func_separate;
  uint8_t EXT_blend_logic_op;
  uint8_t EXT_blend_minmax;
  uint8_t EXT_blend_subtract;
  uint8_t EXT_clip_volume_hint;
  uint8_t EXT_compiled_vertex_array;
  uint8_t EXT_copy_texture;
  uint8_t EXT_depth_bounds_test;
  uint8_t EXT_draw_buffers2;
  uint8_t EXT_draw_range_elements;
  uint8_t EXT_fog_coord;
  uint8_t EXT_framebuffer_blit;
  uint8_t EXT_framebuffer_multisample;
  uint8_t EXT_framebuffer_object;
  uint8_t EXT_framebuffer_sRGB;
  uint8_t EXT_gpu_program_parameters;
  uint8_t EXT_gpu_shader4;
  uint8_t EXT_multi_draw_arrays;
  uint8_t EXT_packed_depth_stencil;
  uint8_t EXT_packed_float;
  uint8_t EXT_packed_pixels;
  uint8_t EXT_paletted_texture;
  uint8_t EXT_polygon_offset;
  uint8_t EXT_rescale_normal;
  uint8_t EXT_secondary_color;
  uint8_t EXT_separate_shader_objects;
  uint8_t EXT_separate_specular_color;
  uint8_t EXT_shadow_funcs;
  uint8_t EXT_shared_texture_palette;
  uint8_t EXT_stencil_two_side;
  uint8_t EXT_stencil_wrap;
  uint8_t EXT_subtexture;
  uint8_t EXT_texture3D;
  uint8_t EXT_texture_array;
  uint8_t EXT_texture_compression_s3tc;
  uint8_t EXT_texture_edge_clamp;
  uint8_t EXT_texture_env_combine;
  uint8_t EXT_texture_env_dot3;
  uint8_t EXT_texture_filter_anisotropic;
  uint8_t EXT_texture_format_BGRA8888;
  uint8_t EXT_texture_integer;
  uint8_t EXT_texture_lod_bias;
  uint8_t EXT_texture_mirror_clamp;
  uint8_t EXT_texture_object;
  uint8_t EXT_texture;
  uint8_t EXT_texture_shared_exponent;
  uint8_t EXT_texture_sRGB;
  uint8_t EXT_timer_query;
  uint8_t EXT_transform_feedback;
  uint8_t EXT_vertex_array;
  uint8_t EXT_vertex_array_set;
  uint8_t OES_EGL_image;
  uint8_t OES_read_format;
  uint8_t OES_standard_derivatives;
  uint8_t TDFX_texture_compression_FXT1;
  uint8_t APPLE_client_storage;
  uint8_t APPLE_object_purgeable;
  uint8_t APPLE_packed_pixels;
  uint8_t APPLE_vertex_array_object;
  uint8_t ATI_envmap_bumpmap;
  uint8_t ATI_fragment_shader;
  uint8_t ATI_separate_stencil;
  uint8_t ATI_texture_env_combine3;
  uint8_t ATI_texture_mirror_once;
  uint8_t IBM_multimode_draw_arrays;
  uint8_t IBM_rasterpos_clip;
  uint8_t VORN_pack_invert;
  uint8_t VORN_resize_buffers;
  uint8_t VORN_texture_array;
  uint8_t VORN_texture_signed_rgba;
  uint8_t VORNX_texture_float;
  uint8_t VORN_ycbcr_texture;
  uint8_t NV_blend_square;
  uint8_t NV_conditional_render;
  uint8_t NV_fragment_program;
  uint8_t NV_fragment_program_option;
  uint8_t NV_light_max_exponent;
  uint8_t NV_point_sprite;
  uint8_t NV_primitive_restart;
  uint8_t NV_texgen_reflection;
  uint8_t NV_texture_env_combine4;
  uint8_t NV_vertex_program1_1;
  uint8_t NV_vertex_program;
  uint8_t S3_s3tc;
  uint8_t SGIS_generate_mipmap;
  uint8_t SGIS_texture_lod;
  uint8_t SGI_texture_color_table;
  uint8_t ARB_geometry_shader4;     // no row: required for GL 3.2, set by drivers
  uint8_t ARB_shader_bit_encoding;  // no row: required for GL 3.3, set by drivers
  uint8_t unassigned;               // keeps the block at its fixed 158 bytes
};
static_assert(sizeof(gl_extension_flags) == 158, "extension flag block size");

// ---- attribute stacks ----
constexpr unsigned MAX_ATTRIB_STACK_DEPTH = 16;
constexpr unsigned MAX_CLIENT_ATTRIB_STACK_DEPTH = 16;

// Each level is a list of saved groups, the last saved first.
struct gl_attrib_stacks {
  uint32_t Depth;
  gl_attrib_node *Stack[MAX_ATTRIB_STACK_DEPTH];
};

struct gl_client_attrib_stacks {
  uint32_t Depth;
  gl_attrib_node *Stack[MAX_CLIENT_ATTRIB_STACK_DEPTH];
};

// ---- accumulation buffer ----
struct gl_accum_state {
  float ClearColor[4];
};

// ---- colour buffer ----
struct gl_colorbuffer_state {
  float ClearColorUnclamped[4];
  float ClearColor[4];
  float ClearIndex;
  uint8_t ColorMask[MAX_DRAW_BUFFERS][4];
  uint32_t IndexMask;
  GLenum DrawBuffer[MAX_DRAW_BUFFERS];
  uint8_t AlphaEnabled;
  GLenum AlphaFunc;
  float AlphaRef;
  uint32_t BlendEnabled;  // bit i: blending on draw buffer i
  float BlendColor[4];
  GLenum BlendSrcRGB, BlendDstRGB, BlendSrcA, BlendDstA;
  GLenum BlendEquationRGB, BlendEquationA;
  uint8_t IndexLogicOpEnabled;
  uint8_t ColorLogicOpEnabled;
  GLenum LogicOp;
  uint8_t DitherFlag;
  uint8_t LogicOpInEffect;    // derived: colour logic op, or blending through GL_LOGIC_OP
  GLenum ClampFragmentColor;  // glClampColor(GL_CLAMP_FRAGMENT_COLOR)
  GLenum ClampReadColor;      // glClampColor(GL_CLAMP_READ_COLOR)
};

// ---- current values ----
struct gl_current_state {
  float Attrib[VERT_ATTRIB_MAX][4];
  uint8_t RasterPosValid;
  float RasterPos[4];
  float RasterDistance;
  float RasterColor[4];
  float RasterSecondaryColor[4];
  float RasterIndex;
  float RasterTexCoords[MAX_TEXTURE_COORD_UNITS][4];
};

// ---- depth buffer ----
struct gl_depthbuffer_state {
  GLenum Func;
  double Clear;
  uint8_t Test;
  uint8_t Mask;
  uint8_t BoundsTest;
  float BoundsMin, BoundsMax;
};

// ---- evaluators ----
struct gl_eval_state {
  uint8_t AutoNormal;
  // Map enables, in the order of their GL enums.
  uint8_t Map1Color4, Map1Index, Map1Normal;
  uint8_t Map1TextureCoord1, Map1TextureCoord2, Map1TextureCoord3, Map1TextureCoord4;
  uint8_t Map1Vertex3, Map1Vertex4;
  uint8_t Map1Attrib[16];  // generic attribute maps
  uint8_t Map2Color4, Map2Index, Map2Normal;
  uint8_t Map2TextureCoord1, Map2TextureCoord2, Map2TextureCoord3, Map2TextureCoord4;
  uint8_t Map2Vertex3, Map2Vertex4;
  uint8_t Map2Attrib[16];
  int32_t MapGrid1un;
  float MapGrid1u1, MapGrid1u2, MapGrid1du;  // du = (u2 - u1) / un
  int32_t MapGrid2un, MapGrid2vn;
  float MapGrid2u1, MapGrid2u2, MapGrid2du, MapGrid2v1, MapGrid2v2, MapGrid2dv;
  gl_evaluator_map *Maps;  // owned by the evaluator module
};

// ---- fog ----
struct gl_fog_state {
  uint8_t Enabled;
  float Color[4];  // clamped to [0, 1]
  float Density;
  float Start;
  float End;
  float Index;
  GLenum Mode;
  uint8_t ColorSumEnabled;
  GLenum FogCoordinateSource;
  float _Scale;  // derived: 1 / (End - Start), 1 when they are equal
};

// ---- hints ----
struct gl_hint_state {
  GLenum PerspectiveCorrection;
  GLenum PointSmooth;
  GLenum LineSmooth;
  GLenum PolygonSmooth;
  GLenum Fog;
  GLenum ClipVolumeClipping;
  GLenum TextureCompression;
  GLenum GenerateMipmap;
  GLenum FragmentShaderDerivative;
};

// ---- lighting ----
struct gl_light_record {
  gl_light_record *next;  // links of the enabled-light list
  gl_light_record *prev;
  float Ambient[4], Diffuse[4], Specular[4];
  float EyePosition[4];
  float SpotDirection[4];
  float SpotExponent, SpotCutoff, _CosCutoff;
  float _CosCutoffClamped;  // max(_CosCutoff, 0)
  float ConstantAttenuation, LinearAttenuation, QuadraticAttenuation;
  uint8_t Enabled;
  uint32_t _Flags;  // LIGHT_SPOT, LIGHT_POSITIONAL
  // Derived, in the space lighting runs in.
  float _Position[4];
  float _VP_inf_norm[3];  // direction to a directional light
  float _h_inf_norm[3];   // its half vector with the viewer direction
  float _NormSpotDirection[3];
  float _VP_inf_spot_attenuation;
  // pow(j / 511, exponent) as (value, delta to the next); value[0] is -1
  // while the table is stale.
  float _SpotExpTable[512][2];
  // Light colour times material colour, front and back.
  float _MatAmbient[2][3];
  float _MatDiffuse[2][3];
  float _MatSpecular[2][3];
};

// Bits of gl_light_record::_Flags.
constexpr uint32_t LIGHT_SPOT = 0x1;
constexpr uint32_t LIGHT_POSITIONAL = 0x4;

// pow(i / 255, Shininess) for i in 0..256, one entry of the context's cache.
struct gl_shininess_table {
  gl_shininess_table *next;
  gl_shininess_table *prev;
  float Table[257];
  float Shininess;  // -1 until filled
  uint32_t RefCount;
};

struct gl_lightmodel_state {
  float Ambient[4];
  uint8_t LocalViewer;
  uint8_t TwoSide;
  GLenum ColorControl;
};

struct gl_light_state {
  gl_light_record Light[MAX_LIGHTS];
  gl_lightmodel_state Model;
  float Material[12][4];
  gl_light_record EnabledList;  // head of the enabled-light list
  uint8_t Enabled;
  GLenum ShadeModel;
  GLenum ColorMaterialFace;
  GLenum ColorMaterialMode;
  uint32_t ColorMaterialBitmask;
  uint8_t ColorMaterialEnabled;
  GLenum ProvokingVertex;
  GLenum ClampVertexColor;  // glClampColor(GL_CLAMP_VERTEX_COLOR)
  // derived
  uint8_t _NeedEyeCoords;
  uint8_t _NeedVertices;
  uint32_t _Flags;         // OR of the enabled lights' _Flags
  float _BaseColor[2][3];  // scene colour, front and back
};

// ---- lines ----
struct gl_line_state {
  uint8_t SmoothFlag;
  uint8_t StippleFlag;
  uint16_t StipplePattern;
  int32_t StippleFactor;
  float Width;
};

// ---- display-list state ----
struct gl_display_list;
union gl_list_node;
struct gl_list_ext_table;
struct gl_list_state {
  gl_vertex_format_table *ListVtxfmt;  // installed into the compile table
  gl_display_list *compiling_list;     // between glNewList and glEndList, else null
  gl_list_node *compile_block;         // block being filled
  uint32_t compile_pos;                // next free node of compile_block
  uint32_t list_call_depth;            // nesting of list execution, at most 64
  uint32_t list_base;
  uint8_t list_compile_flag;  // commands are recorded
  uint8_t list_execute_flag;  // compile entries also execute (always outside compilation)
  // What the list compiled so far has set since last forgotten; a size of 0
  // marks a value unknown.
  uint8_t saved_attrib_size[32];
  float saved_attrib[32][4];
  uint8_t saved_material_size[12];
  float saved_material[12][4];
  GLenum saved_shade_model;
  gl_list_ext_table *list_ext_opcodes;
};

// ---- multisampling ----
struct gl_multisample_state {
  uint8_t Enabled;
  uint8_t SampleAlphaToCoverage;
  uint8_t SampleAlphaToOne;
  uint8_t SampleCoverage;
  float SampleCoverageValue;
  uint8_t SampleCoverageInvert;
  uint8_t _Enabled;  // derived: enabled and the draw framebuffer has sample buffers
};

// ---- pixel transfer ----
struct gl_pixel_state {
  GLenum ReadBuffer;
  float RedBias, RedScale, GreenBias, GreenScale, BlueBias, BlueScale, AlphaBias, AlphaScale;
  float DepthBias, DepthScale;
  int32_t IndexShift, IndexOffset;
  uint8_t MapColorFlag;
  uint8_t MapStencilFlag;
  float ZoomX, ZoomY;
  float TextureColorTableScale[4];
  float TextureColorTableBias[4];
};

// ---- points ----
struct gl_point_state {
  uint8_t SmoothFlag;
  float Size;
  float Params[3];
  float MinSize, MaxSize;
  float Threshold;
  uint8_t _Attenuated;
  uint8_t PointSprite;
  uint8_t CoordReplace[MAX_TEXTURE_COORD_UNITS];
  GLenum SpriteRMode;
  GLenum SpriteOrigin;
};

// ---- polygons ----
struct gl_polygon_state {
  GLenum FrontFace;
  GLenum FrontMode;
  GLenum BackMode;
  uint8_t FrontBit;  // FrontFace is GL_CW
  uint8_t CullFlag;
  uint8_t SmoothFlag;
  uint8_t StippleFlag;
  GLenum CullFaceMode;
  float OffsetFactor;
  float OffsetUnits;
  uint8_t OffsetPoint, OffsetLine, OffsetFill;
};

// ---- scissor ----
struct gl_scissor_state {
  uint8_t Enabled;
  int32_t X, Y;
  int32_t Width, Height;
};

// ---- stencil ----
// Face records: 0 front, 1 back (separate stencil), 2 back (two-side EXT).
struct gl_stencil_state {
  uint8_t Enabled;
  uint8_t TestTwoSide;
  uint8_t ActiveFace;
  uint8_t EnabledInEffect;  // derived: enabled and the draw framebuffer has stencil bits
  uint8_t TwoSideInEffect;  // derived: in effect and the back-face record differs from the front
  uint8_t BackFace;         // face record of back faces: 1, or 2 with two-side stencil
  GLenum Function[3];
  GLenum FailFunc[3];
  GLenum ZPassFunc[3];
  GLenum ZFailFunc[3];
  int32_t Ref[3];
  uint32_t ValueMask[3];
  uint32_t WriteMask[3];
  int32_t Clear;
};

// ---- texture units ----
struct gl_color_table_record {
  GLenum InternalFormat;
  GLenum BaseFormat;
  uint32_t Size;
  float *TableF;
  uint8_t *TableUB;
  uint8_t RedSize, GreenSize, BlueSize, AlphaSize, LuminanceSize, IntensitySize;
};

// A unit's combiner setting (GL_COMBINE, or the classic environment
// translated into one).
struct gl_tex_combine_record {
  GLenum ModeRGB;
  GLenum ModeA;
  GLenum SourceRGB[4];
  GLenum SourceA[4];
  GLenum OperandRGB[4];
  GLenum OperandA[4];
  uint32_t ScaleShiftRGB;  // scale = 1 << shift
  uint32_t ScaleShiftA;
  uint32_t _NumArgsRGB;  // derived from the mode
  uint32_t _NumArgsA;
};

// Mode bits of texture-coordinate generation.
constexpr uint32_t TEXGEN_SPHERE_MAP = 0x1;
constexpr uint32_t TEXGEN_OBJ_LINEAR = 0x2;
constexpr uint32_t TEXGEN_EYE_LINEAR = 0x4;
constexpr uint32_t TEXGEN_REFLECTION_MAP_NV = 0x8;
constexpr uint32_t TEXGEN_NORMAL_MAP_NV = 0x10;

// Generation of one texture coordinate.
struct gl_texgen_record {
  GLenum Mode;
  uint32_t _ModeBit;  // TEXGEN_* bit of Mode
  float ObjectPlane[4];
  float EyePlane[4];  // in eye space
};

struct gl_texture_unit_state {
  uint32_t Enabled;         // one bit per target index
  uint32_t _ReallyEnabled;  // 1 << target index of _Current, 0 when off
  GLenum EnvMode;
  float EnvColor[4];
  gl_texgen_record Gen[4];  // S, T, R, Q
  uint32_t TexGenEnabled;   // 0x1 S, 0x2 T, 0x4 R, 0x8 Q
  uint32_t _GenFlags;       // OR of the mode bits of the enabled coordinates
  float LodBias;
  GLenum BumpTarget;
  float RotMatrix[4];
  gl_tex_combine_record Combine;
  gl_tex_combine_record _EnvMode;  // derived: the classic environment as a combiner
  gl_tex_combine_record *_CurrentCombine;
  gl_texture_record *CurrentTex[NUM_TEXTURE_TARGETS];  // counted references
  gl_texture_record *_Current;                         // the sampled object, counted
  gl_color_table_record ColorTable;
  gl_color_table_record ProxyColorTable;
  uint8_t ColorTableEnabled;
};

struct gl_texture_state {
  uint32_t CurrentUnit;
  gl_texture_unit_state Unit[MAX_COMBINED_TEXTURE_IMAGE_UNITS];
  gl_texture_record *ProxyTex[NUM_TEXTURE_TARGETS];
  uint8_t SharedPalette;
  gl_color_table_record Palette;
  // Derived, bit u for unit u.
  uint32_t _EnabledUnits;
  uint32_t _EnabledCoordUnits;
  uint32_t _TexGenEnabled;
  uint32_t _TexMatEnabled;
  uint32_t _GenFlags;  // OR of every unit's _GenFlags
  uint8_t CubeMapSeamless;
};

// ---- transform ----
struct gl_transform_state {
  GLenum MatrixMode;
  float EyeUserPlane[MAX_CLIP_PLANES][4];
  float _ClipUserPlane[MAX_CLIP_PLANES][4];  // derived: the eye planes in clip space
  uint32_t ClipPlanesEnabled;
  uint8_t Normalize;
  uint8_t RescaleNormals;
  uint8_t RasterPositionUnclipped;
  uint8_t DepthClamp;
};

// ---- viewport ----
struct gl_viewport_state {
  int32_t X, Y;
  int32_t Width, Height;
  float Near, Far;              // clamped to [0, 1]
  gl_matrix_record *WindowMap;  // NDC to window coordinates, owned by the viewport module
};

// ---- vertex arrays ----
struct gl_array_state {
  gl_vertex_array_object *ArrayObj;  // bound object, counted
  gl_vertex_array_object *DefaultArrayObj;
  gl_name_table *Objects;  // the context's array-object names
  uint32_t ActiveTexture;
  uint32_t LockFirst, LockCount;
  uint32_t NewState;
  uint32_t Generation;  // moves on at each validation of changed arrays, buffers or programs
  gl_buffer_record *ArrayBufferObj;
  gl_buffer_record *ElementArrayBufferObj;
  uint8_t PrimitiveRestart;
  uint32_t RestartIndex;
};

// ---- pixel store ----
struct gl_pixel_store_state {
  int32_t Alignment;
  int32_t RowLength;
  int32_t SkipPixels;
  int32_t SkipRows;
  int32_t ImageHeight;
  int32_t SkipImages;
  uint8_t SwapBytes;
  uint8_t LsbFirst;
  uint8_t ClientStorage;
  uint8_t Invert;
  gl_buffer_record *BufferObj;  // bound pack or unpack buffer, counted
};

// ---- pixel maps ----
struct gl_pixelmap {
  int32_t Size;
  float Map[256];
  uint8_t Map8[256];
};

struct gl_pixelmaps {
  gl_pixelmap RtoR, GtoG, BtoB, AtoA, ItoR, ItoG, ItoB, ItoA, ItoI, StoS;
};

// ---- feedback and selection ----
struct gl_feedback_state {
  GLenum Type;
  uint32_t TypeMask;  // bits of the vertex layout: 1 z, 2 w, 4 colour, 8 texture coordinate
  float *Buffer;
  uint32_t BufferSize;
  uint32_t Count;
};

struct gl_selection_state {
  uint32_t *Buffer;
  uint32_t BufferSize;
  uint32_t BufferCount;
  uint32_t Hits;
  uint32_t NameStackDepth;
  uint32_t NameStack[64];
  uint8_t HitFlag;
  float HitMinZ, HitMaxZ;
};

// ---- assembly programs ----
constexpr unsigned MAX_PROGRAM_ENV_PARAMS = 256;
constexpr unsigned MAX_NV_TRACKED_MATRICES = 24;
constexpr unsigned MAX_ATI_GLOBAL_CONSTANTS = 8;

struct prog_state_cache;

struct gl_program_state {
  int32_t ErrorPos;   // -1 when the last program text had no error
  char *ErrorString;  // owned, "" when none
};

struct gl_vertex_program_state {
  uint8_t Enabled;   // GL_VERTEX_PROGRAM_ARB
  uint8_t _Enabled;  // enabled and the current program is valid
  uint8_t PointSizeEnabled;
  uint8_t TwoSideEnabled;
  gl_program *Current;      // counted references, all three; Current never null
  gl_program *_Current;     // the program in effect
  gl_program *_TnlProgram;  // generated for fixed-function state
  uint8_t _MaintainTnlProgram;
  uint8_t _Overriden;                           // pixel paths force the fixed-function path
  float Parameters[MAX_PROGRAM_ENV_PARAMS][4];  // environment parameters
  GLenum TrackMatrix[MAX_NV_TRACKED_MATRICES];  // GL_NONE when untracked
  GLenum TrackMatrixTransform[MAX_NV_TRACKED_MATRICES];
  prog_state_cache *Cache;  // generated fixed-function programs
};

struct gl_fragment_program_state {
  uint8_t Enabled;
  uint8_t _Enabled;
  gl_program *Current;  // counted references, all three; Current never null
  gl_program *_Current;
  gl_program *_TexEnvProgram;
  uint8_t _MaintainTexEnvProgram;
  float Parameters[MAX_PROGRAM_ENV_PARAMS][4];
  prog_state_cache *Cache;  // generated texture-environment programs
};

struct gl_geometry_program_state {
  uint8_t Enabled;
  gl_program *Current;   // counted reference, null when none is bound
  gl_program *_Current;  // the program in effect, counted
  prog_state_cache *Cache;
};

struct gl_ati_fragment_shader_state {
  uint8_t Enabled;
  uint8_t _Enabled;  // enabled and the current shader has instructions
  uint8_t Compiling;
  float GlobalConstants[MAX_ATI_GLOBAL_CONSTANTS][4];
  ati_fragment_shader_object *Current;  // counted by its own count, never null
};

// ---- GLSL shader state ----
// What the compile and link paths do for one stage; the driver sets these
// after context creation.
struct glsl_stage_options {
  uint8_t use_condition_codes;  // IF tests the condition codes its condition set
  uint8_t zero_temporaries;
  uint8_t lower_ifs;  // every if is flattened into conditional assignments
  uint8_t lower_break;
  uint8_t unused_flag;
  uint8_t lower_continue;
  uint8_t lower_main_return;
  uint8_t lower_noise;
  uint8_t lower_pow;
  uint8_t lower_indirect_inputs;
  uint8_t lower_indirect_outputs;
  uint8_t lower_indirect_temporaries;
  uint8_t lower_indirect_uniforms;
  int32_t max_unroll_iterations;
  uint8_t default_pragmas[4];
};

struct gl_shader_state {
  gl_shader_program *CurrentVertexProgram;
  gl_shader_program *CurrentGeometryProgram;
  gl_shader_program *CurrentFragmentProgram;
  gl_shader_program *ActiveProgram;
  uint32_t Flags;                 // VORN_GLSL switches
  glsl_stage_options Options[3];  // by stage: vertex, fragment, geometry
};

// ---- queries ----
struct gl_query_record;
struct gl_query_state {
  gl_name_table *Objects;  // the context's own query names
  gl_query_record *CurrentOcclusionObject;
  gl_query_record *CurrentTimerObject;
  gl_query_record *CondRenderQuery;  // null when no conditional rendering is active
  gl_query_record *PrimitivesGenerated;
  gl_query_record *PrimitivesWritten;
  GLenum CondRenderMode;  // 0 when none
};

// ---- transform feedback ----
struct gl_xfb_state {
  gl_xfb_record *CurrentObject;
  gl_xfb_record *DefaultObject;
  gl_buffer_record *CurrentBuffer;
  gl_name_table *Objects;
  uint8_t RasterDiscard;
  GLenum Mode;  // primitive class of the active feedback
};

// ---- buffer bindings ----
struct gl_buffer_bindings {
  gl_buffer_record *CopyReadBuffer;
  gl_buffer_record *CopyWriteBuffer;
};

// ---- framebuffer objects ----
struct gl_fbo_state {
  gl_renderbuffer_record *CurrentRenderbuffer;
};

// ---- framebuffers ----
// Attachment slots of a framebuffer.
enum gl_fb_slot_index {
  BUFFER_FRONT_LEFT = 0,
  BUFFER_BACK_LEFT = 1,
  BUFFER_FRONT_RIGHT = 2,
  BUFFER_BACK_RIGHT = 3,
  BUFFER_DEPTH = 4,
  BUFFER_STENCIL = 5,
  BUFFER_ACCUM = 6,
  BUFFER_AUX0 = 7,
  BUFFER_COLOR0 = 8,  // colour attachments 0-7 follow
};

struct gl_context;

constexpr uint32_t RB_MAGIC = 0xAABBCCDD;

// A renderbuffer. The software paths reach its pixels only through the
// seven row and value hooks; values are RGBA (colour) or one element
// (depth, stencil) of DataType per pixel, masks one byte per pixel.
struct gl_renderbuffer_record {
  uint32_t Magic;         // RB_MAGIC while alive
  pthread_mutex_t Mutex;  // guards RefCount
  uint32_t ClassTag;      // 0 for core records
  uint32_t Name;
  int32_t RefCount;
  uint32_t Width, Height;
  int32_t RowStride;  // pixels; a driver may map bottom-up with a negative stride
  uint8_t PurgeableMarked;
  GLenum InternalFormat;
  GLenum _BaseFormat;
  uint32_t Format;  // gl_texel_format
  uint8_t SampleCount;
  GLenum DataType;
  void *Data;
  uint8_t EverAttached;
  gl_renderbuffer_record *WrappedRenderbuffer;
  void (*Delete)(gl_renderbuffer_record *rb);
  bool (*AllocStorage)(gl_context *ctx, gl_renderbuffer_record *rb, GLenum internal_format, GLuint width,
                       GLuint height);
  void *(*GetPointer)(gl_context *ctx, gl_renderbuffer_record *rb, GLint x, GLint y);
  void (*ReadRow)(gl_context *ctx, gl_renderbuffer_record *rb, GLuint count, GLint x, GLint y, void *values);
  void (*ReadPoints)(gl_context *ctx, gl_renderbuffer_record *rb, GLuint count, const GLint x[], const GLint y[],
                     void *values);
  void (*WriteRow)(gl_context *ctx, gl_renderbuffer_record *rb, GLuint count, GLint x, GLint y, const void *values,
                   const GLubyte *mask);
  void (*WriteRowRGB)(gl_context *ctx, gl_renderbuffer_record *rb, GLuint count, GLint x, GLint y, const void *values,
                      const GLubyte *mask);
  void (*FillRow)(gl_context *ctx, gl_renderbuffer_record *rb, GLuint count, GLint x, GLint y, const void *value,
                  const GLubyte *mask);
  void (*WritePoints)(gl_context *ctx, gl_renderbuffer_record *rb, GLuint count, const GLint x[], const GLint y[],
                      const void *values, const GLubyte *mask);
  void (*FillPoints)(gl_context *ctx, gl_renderbuffer_record *rb, GLuint count, const GLint x[], const GLint y[],
                     const void *value, const GLubyte *mask);
};

struct gl_fb_attachment_slot {
  GLenum Type;  // 0, GL_TEXTURE or GL_RENDERBUFFER_EXT
  uint8_t SlotComplete;
  gl_renderbuffer_record *Renderbuffer;
  gl_texture_record *Texture;
  uint32_t Level;
  uint32_t Face;
  uint32_t Slice;
};

// The pixels drawing may touch: the draw framebuffer cut by the scissor box
// (maxima exclusive).
struct gl_draw_bounds {
  int32_t XMin, XMax, YMin, YMax;
};

struct gl_framebuffer_record {
  pthread_mutex_t Mutex;
  uint32_t Name;  // 0 for a window-system framebuffer
  int32_t RefCount;
  uint8_t NoColorReadBuffer;
  gl_visual_config Visual;
  uint8_t Initialized;  // the window size has been queried
  uint32_t Width, Height;
  uint32_t DepthMaxValue;
  float DepthMaxFloat;
  float DepthMaxRecip;
  GLenum CompletenessStatus;
  uint8_t IntegerColor;
  gl_fb_attachment_slot Attachment[BUFFER_COUNT];
  GLenum DrawBufferEnums[MAX_DRAW_BUFFERS];
  GLenum ReadBufferEnum;
  uint32_t DrawBufferCount;
  int32_t DrawBufferSlots[MAX_DRAW_BUFFERS];
  int32_t ReadBufferSlot;
  gl_renderbuffer_record *DrawRenderbuffers[MAX_DRAW_BUFFERS];
  gl_renderbuffer_record *ReadRenderbuffer;
  gl_renderbuffer_record *DepthRenderbuffer;
  gl_renderbuffer_record *StencilRenderbuffer;
  void (*Delete)(gl_framebuffer_record *fb);
};

// ---- software modules and the vertex-submission module ----
struct sw_rasterizer_context;
struct sw_setup_context;
struct tnl_pipeline_context;
struct vbo_module_context;
struct gl_arrayelt_context;

// ---- the context ----
struct gl_context {
  gl_shared_objects *Shared;
  uint32_t API;
  gl_dispatch_table *Save;             // display-list compilation (desktop GL only)
  gl_dispatch_table *Exec;             // immediate execution
  gl_dispatch_table *CurrentDispatch;  // handed to the loader at make-current
  gl_visual_config Visual;
  gl_framebuffer_record *DrawBuffer;  // counted references, all four
  gl_framebuffer_record *ReadBuffer;
  gl_framebuffer_record *WinSysDrawBuffer;
  gl_framebuffer_record *WinSysReadBuffer;
  // Per context: contexts in other threads share a window's framebuffer
  // but not the scissor.
  gl_draw_bounds DrawBounds;
  gl_driver_hooks Driver;
  void *DriverCtx;
  gl_constants Const;

  gl_matrix_stack_record ModelView;
  gl_matrix_stack_record Projection;
  gl_matrix_stack_record TextureMatrix[MAX_TEXTURE_MATRIX_STACKS];
  gl_matrix_stack_record ProgramMatrix[MAX_PROGRAM_MATRICES];
  gl_matrix_stack_record *CurrentStack;
  gl_matrix_record *ModelProjectMatrix;  // derived: projection x modelview, owned by the matrix module

  gl_extension_flags Extensions;
  char *ExtensionString;    // owned
  uint32_t ExtensionCount;  // enabled rows, 0 until first counted
  uint32_t VersionMajor;
  uint32_t VersionMinor;
  char *VersionString;  // owned

  gl_attrib_stacks AttribStack;

  gl_accum_state Accum;
  gl_colorbuffer_state Color;
  gl_current_state Current;
  gl_depthbuffer_state Depth;
  gl_eval_state Eval;
  gl_fog_state Fog;
  gl_hint_state Hint;
  gl_light_state Light;
  gl_line_state Line;
  gl_list_state ListState;
  gl_multisample_state Multisample;
  gl_pixel_state Pixel;
  gl_point_state Point;
  gl_polygon_state Polygon;
  uint32_t PolygonStipple[32];
  gl_scissor_state Scissor;
  gl_stencil_state Stencil;
  gl_texture_state Texture;
  gl_transform_state Transform;
  gl_viewport_state Viewport;
  gl_client_attrib_stacks ClientAttribStack;
  gl_array_state Array;
  gl_pixel_store_state Pack;
  gl_pixel_store_state Unpack;
  gl_pixel_store_state DefaultUnpack;  // alignment 1, otherwise zero, for the whole context
  gl_pixelmaps PixelMaps;
  gl_feedback_state Feedback;
  gl_selection_state Select;
  gl_program_state Program;
  gl_vertex_program_state VertexProgram;
  gl_fragment_program_state FragmentProgram;
  gl_geometry_program_state GeometryProgram;
  gl_ati_fragment_shader_state ATIFragmentShader;
  gl_shader_state Shader;
  gl_query_state Query;
  gl_xfb_state TransformFeedback;
  gl_buffer_bindings Buffers;
  gl_fbo_state Fbo;
  meta_state_record *Meta;  // the meta operations, owned by them

  GLenum ErrorValue;                // first GL error not yet read by glGetError
  const char *ErrorDebugFmtString;  // the last error format printed
  uint32_t ErrorDebugCount;         // repeats of it not yet reported

  GLenum RenderMode;
  GLbitfield NewState;
  uint8_t ViewportInitialized;
  GLbitfield varying_vp_inputs;

  // derived state (recomputed by state validation)
  uint32_t RasterFeatures;
  uint32_t ImageTransferOps;  // pixel-transfer operation bits
  uint8_t NeedEyeCoords;
  uint8_t ForceEyeCoords;
  float ModelViewInvScale;
  float _EyeZDir[3];                   // the viewer direction in lighting space
  gl_shininess_table *ShineTabList;    // head of the shininess cache
  gl_shininess_table *_ShineTable[2];  // counted, front and back; null when none
  uint8_t NeedNormals;
  uint32_t TextureStateTimestamp;  // the shared TextureStateStamp last seen

  uint8_t FirstTimeCurrent;
  uint8_t NoDither;
  uint8_t DxtnLibraryLoaded;  // the S3TC codec library is bound
  uint8_t MvpWithDp4;

  sw_rasterizer_context *swrast_context;
  sw_setup_context *swsetup_context;
  tnl_pipeline_context *tnl_context;
  vbo_module_context *vbo_context;
  gl_arrayelt_context *aelt_context;  // the glArrayElement emulation
};

#endif
