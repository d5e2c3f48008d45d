// The fragment-program (WM) compiler of generations 4-6: its key, program
// data and payload layout, and the compile record shared by the translation
// (brw_wm_fp.cpp), the three passes (brw_wm_pass0/1/2.cpp), code emission
// (brw_wm_emit.cpp) and the listings (brw_wm_debug.cpp).
//
// Programs run at dispatch width 16: every value is 16 floats in a pair of
// general registers, so the register allocator hands out register pairs.
#pragma once

#include <cstdint>

#include "dri/hx40/brw_context.h"
#include "dri/hx40/brw_wm_iz.h"
#include "dri/hx40/brw_eu.h"
#include "program/prog_instruction.h"
#include "program/program.h"

struct gl_program;

// Fragment outputs (the inputs are numbered in program/program.h).
enum : unsigned { FRAG_RESULT_DEPTH = 0, FRAG_RESULT_DATA0 = 3 };

// The set-up data of attribute i (0-29) and, at FRAG_ATTRIB_MAX, the payload
// register pairs.
constexpr unsigned WM_PAYLOAD = PROGRAM_FILE_MAX;
constexpr unsigned BRW_WM_FILE_COUNT = WM_PAYLOAD + 1;

// The compiler's own opcodes after the program opcodes.
enum : unsigned {
  WM_PIXELXY = MAX_OPCODE,
  WM_DELTAXY,
  WM_PIXELW,
  WM_LINTERP,
  WM_PINTERP,
  WM_CINTERP,
  WM_WPOSXY,
  WM_FB_WRITE,
  WM_FRONTFACING,
  WM_OPCODE_END,
};

constexpr unsigned BRW_WM_MAX_INSN = 3 * 16384 + FRAG_ATTRIB_MAX + 3;  // 49185
constexpr unsigned BRW_WM_MAX_PARAM = 256;
constexpr unsigned BRW_WM_MAX_CONST = 256;
constexpr unsigned BRW_WM_MAX_GRF_PAIRS = 64;
// Register pairs of the thread payload ahead of the attributes the passes
// name: the fragment program's payload register at FRAG_ATTRIB_MAX holds
// pairs 0-3 in its four channels, the one after it pair 4 in x (generation
// 6 at width 16: source depth in pair 3, source w in pair 4).
constexpr unsigned BRW_WM_PAYLOAD_PAIRS = 5;
constexpr unsigned BRW_WM_FIRST_INTERNAL_TEMP = 96;
constexpr unsigned BRW_WM_UNUSED_UNIT = 16;
constexpr uint32_t BRW_WM_SLOT_FREE = BRW_WM_MAX_INSN;  // next use of a free slot
constexpr unsigned BRW_WM_MAX_PUSH = 4096;
constexpr unsigned BRW_WM_IDENTITY_SWIZZLE = 0x688;

// Compared and hashed as raw bytes: cleared before it is filled.
struct brw_wm_program_key {
  uint32_t occlusion_query_active : 1;
  uint32_t flat_shading : 1;
  uint32_t colors_linear : 1;
  uint32_t color_region_count : 5;
  uint32_t draws_to_fbo : 1;
  uint32_t alpha_test_on : 1;
  uint32_t two_sided_colors : 1;  // generation 6, when the inputs come in VUE order
  // The program runs the alpha test (brw_alpha_test_in_program): its
  // function (the GL enum's low bits) and reference as the unit has it.
  uint32_t alpha_test_in_program : 1;
  uint32_t alpha_test_func : 3;
  uint32_t alpha_test_ref : 8;
  uint32_t w_live_attribs;
  uint16_t shadow_sampler_mask;
  uint16_t ycbcr_unit_mask;
  uint16_t ycbcr_swap_mask;
  uint16_t gl_clamp_mask[3];  // per s, t, r: units whose GL_CLAMP the program clamps to 0..1
  uint16_t unit_swizzle[16];
  uint16_t draw_height;
  uint64_t vs_outputs;
  uint32_t depth_stencil_bits;
  uint32_t line_smooth_mode;  // 0 never, 1 by facing, 2 always
  uint32_t program_serial;
};

// The write mask of a unit's coordinates the program clamps for GL_CLAMP.
inline unsigned brw_gl_clamped_coordinates(const brw_wm_program_key &key, unsigned unit) {
  unsigned mask = 0;
  for (unsigned i = 0; i < 3; i++)
    mask |= (key.gl_clamp_mask[i] >> unit & 1u) << i;
  return mask;
}

// Where a push or pull slot's value lives: an entry of the program's
// parameter list, a local or environment parameter, or a literal (0 and 1).
// The parameter list moves when a compile under another key adds to it, so
// the slots are pointed at their values again before every constant
// upload reads them.
enum : uint32_t {
  BRW_WM_PARAM_NONE = 0,
  BRW_WM_PARAM_LIST,
  BRW_WM_PARAM_LOCAL,
  BRW_WM_PARAM_ENV,
  BRW_WM_PARAM_LITERAL,
};
struct brw_wm_param_source {
  uint32_t index : 24;  // entry, parameter or literal number
  uint32_t file : 6;
  uint32_t component : 2;
};

// Kept whole with the program in the state cache.
struct brw_wm_program_data {
  uint32_t const_read_regs;
  uint32_t attr_read_regs;
  uint32_t first_const_grf;
  uint32_t grf_count;
  uint32_t scratch_size;
  uint32_t push_param_count;
  uint32_t pull_param_count;
  uint32_t compile_error;
  uint32_t simd_width;
  const float *push_params[BRW_WM_MAX_PUSH];
  uint32_t push_param_kinds[BRW_WM_MAX_PUSH];
  const float *pull_params[BRW_WM_MAX_PUSH];
  uint32_t pull_param_kinds[BRW_WM_MAX_PUSH];
  brw_wm_param_source push_param_sources[BRW_WM_MAX_PUSH];
  brw_wm_param_source pull_param_sources[BRW_WM_MAX_PUSH];
};

struct brw_wm_pass_ref;
struct brw_wm_grf_slot;

struct brw_wm_pass_value {
  brw_reg reg;
  brw_wm_pass_ref *newest_use;
  brw_wm_grf_slot *grf_slot;
  uint32_t live : 1;
  uint32_t spill_offset : 16;
};

struct brw_wm_pass_ref {
  brw_reg reg;
  brw_wm_pass_value *value;
  brw_wm_pass_ref *older_use;
  uint32_t unspill_grf : 7;
  uint32_t : 1;
  uint32_t insn_index : 24;
};

struct brw_wm_pass_instruction {
  brw_wm_pass_value *dst[4];
  brw_wm_pass_ref *src[3][4];
  uint32_t opcode : 8;
  uint32_t saturate : 1;
  uint32_t writemask : 4;
  uint32_t tex_unit : 4;
  uint32_t tex_target : 3;
  uint32_t tex_shadow : 1;
  uint32_t eot : 1;
  uint32_t target : 10;
};

struct brw_wm_grf_slot {
  brw_wm_pass_value *value;
  uint32_t next_use;
};

struct brw_wm_const_ref {
  brw_wm_pass_ref *ref;
  float value;
};

struct brw_wm_compile_state {
  brw_eu_program func;
  brw_wm_program_key key;
  brw_wm_program_data prog_data;
  const gl_program *fp;
  const float (*env_params)[4];
  bool pass2_done;

  // payload layout
  uint32_t src_depth_grf : 4;
  uint32_t src_w_grf : 4;  // 8 at width 16 on generation 6
  uint32_t aa_stencil_grf : 3;
  uint32_t dst_depth_grf : 3;
  uint32_t payload_grf_count : 4;
  uint32_t writes_depth : 1;
  uint32_t depth_to_rt : 1;
  uint32_t aa_runtime_test : 1;

  // translation (brw_wm_fp.cpp)
  prog_insn *fp_insns;
  uint32_t nr_fp_insns;
  uint32_t fp_temp_mask;
  uint32_t interp_mask;
  bool writes_color;
  // An opcode the emitter has no code for (flow control): the program
  // would run wrong, so the draw goes to software.
  bool unsupported_opcode;
  prog_src_register pixel_xy, delta_xy, pixel_w;

  // passes 0-2
  brw_wm_pass_value *values;
  uint32_t value_count;
  brw_wm_pass_value const_values[BRW_WM_MAX_PARAM / 16 * 16];
  uint32_t const_value_count;
  brw_wm_pass_value payload_depth[BRW_WM_PAYLOAD_PAIRS];
  brw_wm_pass_value payload_attrib[FRAG_ATTRIB_MAX];
  brw_wm_pass_ref *fp_reg_map[BRW_WM_FILE_COUNT][256][4];
  brw_wm_pass_ref undef_ref;
  brw_wm_pass_value undef_value;
  brw_wm_pass_ref *refs;
  uint32_t ref_count;
  brw_wm_pass_instruction *insns;
  uint32_t insn_count;
  brw_wm_const_ref const_refs[BRW_WM_MAX_CONST];
  uint32_t const_ref_count;
  brw_wm_grf_slot grf_slots[BRW_WM_MAX_GRF_PAIRS];
  uint32_t grf_limit;
  uint32_t max_grf;
  uint32_t spill_space;
  uint32_t compile_width;
};

// ---- key, payload, compile and upload (brw_wm.cpp) ----
// The key of fp under the context's state (all zero for no program); the
// draw asks it for the current program.
void brw_wm_build_key(brw_context_record *brw, const gl_program *fp, brw_wm_program_key *key);

// Generation 6's SF swizzles only its first 16 outputs; the later ones
// are the VUE's attributes in place. A program reading more inputs than
// that takes each input whose vertex output the VUE holds at that output's
// VUE position, and the others (window position, facing, point coordinate,
// outputs the VS does not write) at outputs left free, the first ones
// first; otherwise input i takes output i. Fills the SF output of every
// fragment attribute read (-1 for the others) and returns the number of
// SF outputs.
constexpr unsigned GEN6_SF_SWIZZLED_OUTPUTS = 16;
unsigned gen6_fs_input_layout(uint32_t inputs, uint64_t vs_outputs, bool two_side, int32_t (&entry)[FRAG_ATTRIB_MAX]);
bool gen6_fs_inputs_in_vue_order(uint32_t inputs);
// The VUE attribute (past the header and position) that fragment attribute
// a reads, with the back-face colour select (0x40) when two-sided colours
// take the back colour from the next attribute.
uint32_t gen6_vue_attribute_index(uint64_t vs_outputs, unsigned attribute, bool two_side);
void brw_wm_layout_payload(brw_context_record *brw, brw_wm_compile_state *c);
void brw_wm_choose_depth_payload(brw_context_record *brw, brw_wm_compile_state *c);
uint32_t brw_wm_scratch_size(uint32_t spill_space);
// The context's compile record, made (or cleared) for a new compile; null
// when it cannot be allocated.
brw_wm_compile_state *brw_wm_get_compile(brw_context_record *brw);
void brw_wm_destroy_compile(brw_context_record *brw);
// Compiles fp under key into c (from brw_wm_get_compile) without uploading.
void brw_wm_build_program(brw_context_record *brw, brw_wm_compile_state *c, const brw_wm_program_key *key,
                          const gl_program *fp);
void brw_prepare_wm_program(brw_context_record *brw);
// The source of component `component` of `index` in `file`; NONE when the
// index does not fit.
brw_wm_param_source brw_wm_param_source_of(uint32_t file, uint32_t index, uint32_t component);
// The float a source names in fp's lists and the environment parameters
// env; null when it names none (an entry past the list, no environment).
const float *brw_wm_param_value(const gl_program *fp, const float (*env)[4], brw_wm_param_source source);
// Points every push and pull slot of data at its source's value now.
void brw_wm_bind_params(brw_wm_program_data *data, const gl_program *fp, const float (*env)[4]);
// The current WM program's data, its slots pointed at the values as they
// stand: what the constant uploads read. A compile of a shared program in
// another context can move its parameter list while this context's program
// atom has no reason to run.
const brw_wm_program_data *brw_wm_bound_program_data(brw_context_record *brw);
// The GLSL fragment backend: true when it compiled the program into c.
bool brw_fs_compile(brw_context_record *brw, brw_wm_compile_state *c);

// ---- translation (brw_wm_fp.cpp) ----
void brw_wm_pass_fp(brw_wm_compile_state *c);
unsigned brw_wm_opcode_source_count(unsigned opcode);
const char *brw_wm_opcode_name(unsigned opcode);  // the compiler's own opcodes, else null

// ---- passes 0-2 ----
void brw_wm_build_value_refs(brw_wm_compile_state *c);
void brw_wm_compute_needed_channels(brw_wm_compile_state *c);
void brw_wm_allocate_grfs(brw_wm_compile_state *c);
brw_wm_pass_ref *brw_wm_new_ref(brw_wm_compile_state *c);

// ---- code emission (brw_wm_emit.cpp) ----
void brw_wm_emit_native(brw_wm_compile_state *c);

// ---- listings (brw_wm_debug.cpp) ----
void brw_wm_dump_program(brw_wm_compile_state *c, const char *title);
void brw_wm_dump_instruction(brw_wm_compile_state *c, const brw_wm_pass_instruction *inst);
void brw_wm_dump_ref(brw_wm_compile_state *c, const brw_wm_pass_ref *ref);
void brw_wm_dump_value(brw_wm_compile_state *c, const brw_wm_pass_value *value);
