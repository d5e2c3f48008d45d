// The 3D pipeline model of generations 4 to 6: the state the command
// streamer keeps, the memory it reaches through the batch's objects, and
// the units a 3DPRIMITIVE runs through (one source file each):
//   gpu3d_cs.cpp         command-streamer state and the primitive's assembly
//   gpu3d_pipeline.cpp   the draw in pipeline order (generations 4 and 5; the
//                        vertex fetch and assembly generation 6 shares)
//   gpu3d_vf.cpp         vertex fetch
//   gpu3d_urb.cpp        the thread units' URB entries, threads and registers
//   gpu3d_threads.cpp    VS, GS, clip and SF threads on the EU executor
//   gpu3d_raster.cpp     rasterisation and WM dispatch
//   gpu3d_sampler.cpp    the sampler's answers to the WM's messages
//   gpu3d_dataport.cpp   the data port's answers to constant-buffer reads
//   gpu3d_cc.cpp         colour calculator and render-target writes
// Generation 6, whose clipper and SF are fixed function:
//   gpu3d_gen6.cpp       its state commands and the draw's VS threads
//                        (its state records in gpu3d_gen6.h)
//   gpu3d_gen6_setup.cpp the clipper and SF: clipping, faces, attribute set-up
//   gpu3d_gen6_wm.cpp    its rasterisation rules and WM payload
// The shared state records are in gpu3d_state.h. Every field is read
// through the packet layouts of intel_packets.def. Each unit takes its
// generation's inputs from the state records below, so a generation with
// other state commands fills the same records.
#pragma once

#include <array>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dri/intel/intel_reg.h"
#include "sim.h"
#include "vorn_platform/eu_exec.h"

namespace vorn_i915sim {

using vec4 = std::array<float, 4>;

// Bytes of GPU memory: the object holding an address range.
struct GpuSpan {
  uint8_t *cpu = nullptr;  // null when the range is in no object
  const EngineObject *object = nullptr;
  uint64_t offset = 0;  // of the range in its object
};

// A unit's binding table: its offset from the surface state base, once a
// command of the batch gave it.
struct BindingTable {
  bool given = false;
  uint32_t offset = 0;
};

// A vertex as the VS left it in the URB: its slots (header slots first).
using Vue = std::vector<vec4>;

// A surface the pixel pipeline reads or writes (SURFACE_STATE, the depth
// buffer command): pixel (x, y) of a 2D surface at its byte offset.
struct Surface3d {
  bool valid = false;
  uint32_t type = 0, format = 0;
  uint64_t address = 0;
  uint32_t width = 0, height = 0, depth = 0, pitch = 0, mip_count = 0;
  bool tiled = false, tile_y = false;
  uint32_t write_disable = 0;  // bit 0 red .. bit 3 alpha
  bool color_blend = false;
  uint8_t *mem = nullptr;         // the object's memory
  uint64_t origin = 0, size = 0;  // of the surface in it
  uint32_t cpp = 0;
  // Null when the pixel lies outside the object.
  uint8_t *pixel(int x, int y) const;
};

// A vertex the GS thread wrote: its VUE and the tag of its header (the
// output topology in bits 2 and up, bit 1 the primitive's first vertex,
// bit 0 its last).
struct GsVertex {
  uint32_t tag = 0;
  Vue vue;
};

// One primitive after set-up, as the rasteriser walks it: window
// coordinates of its vertices and the SF program's URB entry.
struct SetupPrim {
  int vertices = 3;                      // 1 point, 2 line, 3 triangle
  float x[3]{}, y[3]{}, z[3]{}, w[3]{};  // w: 1/w
  bool back_facing = false;
  uint32_t point_size_bits = 8;             // a point's size from its VUE header, 1/8 pixels
  std::vector<std::array<float, 8>> entry;  // URB rows of the SF program's output
};

// The compare functions of the depth, stencil, alpha and shadow tests
// (0 always, 1 never, then a < b, ==, <=, >, != and >=).
bool compare_function(uint32_t func, double a, double b);

// How a primitive covers pixels, from its generation's SF and WM state:
// the pixels it may touch (drawing rectangle and scissor, inclusive), the
// width of lines and size of points in pixels, the stipples.
struct RasterRules {
  int x_min = 0, y_min = 0, x_max = -1, y_max = -1;
  int origin_x = 0, origin_y = 0;  // the drawing rectangle's origin
  float line_width = 0;            // 0 the thinnest, one pixel
  bool last_pixel = false;
  // An antialiased line: the widths in pixels of the regions across its
  // long edges and its ends over which coverage ramps.
  bool aa_line = false;
  float aa_region = 0.5f, aa_cap_region = 1.0f;
  float point_size = 1;
  bool line_stipple = false, polygon_stipple = false;
  uint32_t line_stipple_pattern = 0, line_stipple_repeat = 0;
};

// The polygon stipple pattern and its offset.
struct PolyStipple {
  const uint32_t *rows = nullptr;  // 32 rows, bit 31 the leftmost pixel
  uint32_t x = 0, y = 0;
};

// A 2x2 subspan of covered pixels.
struct Subspan {
  int x, y;       // upper-left pixel, even
  unsigned mask;  // bit 0 (x, y), 1 (x + 1, y), 2 (x, y + 1), 3 (x + 1, y + 1)
  // Each pixel's coverage in 1/255: all of it but on antialiased lines.
  std::array<uint8_t, 4> coverage{255, 255, 255, 255};
};

// The width in pixels an antialiasing region code of the SF and WM state
// gives: 0.5, 1, 2 or 4.
inline float aa_region_width(uint32_t code) { return 0.5f * float(1u << (code & 3)); }

// The subspans a primitive covers (gpu3d_raster.cpp): pixel centres, the
// top-left rule, vertices snapped to 1/256 pixel; an antialiased line's
// coverage of each pixel. None for vertices the rasteriser does not take.
std::vector<Subspan> cover(const SetupPrim &prim, const RasterRules &rules, const PolyStipple &stipple);

// The colour calculator's state for one render target, from its
// generation's state blocks: codes as the hardware's.
struct CcRules {
  bool alpha_test = false;
  uint32_t alpha_func = 0, alpha_ref = 0;  // the reference as 8 bits
  bool depth_test = false, depth_write = false;
  uint32_t depth_func = 0;
  bool stencil = false, stencil_write = false, two_sided = false;
  struct Face {
    uint32_t func = 0, fail = 0, depth_fail = 0, pass = 0, ref = 0, test_mask = 0, write_mask = 0;
  } face[2];  // front, back
  bool blend = false;
  uint32_t func = 0, src = 0, dst = 0, alpha_func_blend = 0, alpha_src = 0, alpha_dst = 0;
  bool logic_op = false;
  uint32_t logic_func = 0;
  uint32_t write_disable = 0;  // bit 0 red .. bit 3 alpha
  float constant[4] = {};
  float depth_min = 0, depth_max = 1;  // the CC viewport's depth range
};

// A thread unit's dispatch: its kernel and where its payload's constants
// (the CURBE, or generation 6's push buffer) and URB rows go.
struct ThreadUnit {
  uint32_t kernel = 0, grf_start = 0, const_length = 0, urb_length = 0, urb_offset = 0;
  uint32_t const_offset = 0;  // bytes into the CURBE
  bool push = false;          // constants from push_address, not the CURBE
  uint64_t push_address = 0;
  unsigned grf_registers = 128;  // the thread's registers
  unsigned entry_slots = 0;      // VUE slots of the URB entries it writes (0: not checked here)
};

// Whether provoking-vertex selects name a vertex of their primitive: of a
// strip's triangle 0-2, of a line 0-1, of a fan's triangle 0-2.
inline bool provoking_defined(uint32_t tristrip, uint32_t linestrip, uint32_t trifan) {
  return tristrip <= 2 && linestrip <= 1 && trifan <= 2;
}

// Whether the SF's cull mode (0 both, 1 none, 2 front, 3 back) drops a
// triangle of the facing.
inline bool culled(uint32_t cull_mode, bool back_facing) {
  return cull_mode == 0 || (cull_mode == 2 && !back_facing) || (cull_mode == 3 && back_facing);
}

class Gpu3d {
 public:
  Gpu3d(EngineRun &run, bool g4x);
  ~Gpu3d();
  // Runs one 3D command of `len` words; `at` is its dword in the batch.
  void command(const uint32_t *w, size_t len, size_t at);

  // --- shared by the units ---
  __attribute__((format(printf, 2, 3))) void problem(const char *fmt, ...);
  GpuSpan span(uint64_t address, uint64_t size);
  int gen() const { return run_.gen; }
  // Sandybridge's larger part: twice the URB and threads.
  bool gt2() const { return run_.chip == 0x0112 || run_.chip == 0x0116 || run_.chip == 0x0122 || run_.chip == 0x0126; }
  bool g4x() const { return g4x_; }
  // A state block of `words` words at an offset from the general state base
  // (null with a problem when it is outside the batch's objects).
  const uint32_t *state(const char *what, uint64_t offset, unsigned words);
  // A kernel at an offset from the instruction base (the general base on
  // generation 4).
  const brw_eu_insn *kernel(const char *what, uint64_t offset, unsigned *count);
  // Whether a command of this batch set the state a unit reads (false with
  // a problem naming the use and the command): at a batch's start the 3D
  // state is what the last batch of any client left, so the driver sets
  // it again.
  bool given(bool set, const char *use, const char *command);
  // The surface of binding-table entry `index` (false with a problem).
  bool binding_surface(const BindingTable &table, unsigned index, Surface3d *out);
  // A constant-buffer read of the data port (gpu3d_dataport.cpp): `size`
  // bytes at `offset` of the buffer surface at entry `index` of a binding
  // table (false with a problem); and the thread's reads through a table.
  bool constant_read(const BindingTable &table, unsigned index, uint64_t offset, void *out, unsigned size);
  void bind_constant_reads(eu_exec::eu_machine &m, const BindingTable &table);
  // Constants of the CURBE: `regs` registers from a byte offset.
  bool curbe_at(uint64_t offset, unsigned regs, eu_exec::eu_machine &m, unsigned first_reg);
  // A vertex's input slots from the vertex buffers (gpu3d_vf.cpp).
  bool fetch(uint32_t index, uint32_t vertex_id, uint32_t instance, Vue &inputs);
  // VS threads over a list of vertices' inputs (gpu3d_threads.cpp), two
  // vertices a thread.
  bool run_vs(const std::vector<Vue> &inputs, std::vector<Vue> &outputs);
  bool run_vs_threads(const ThreadUnit &t, const std::vector<Vue> &inputs, std::vector<Vue> &outputs);
  // A thread's constants into its payload.
  bool constants(const ThreadUnit &t, eu_exec::eu_machine &m);
  // Generations 4 and 5 (gpu3d_urb.cpp): a thread unit's state; whether
  // the units' URB entries, threads and constants fit the chip (false with
  // a problem: the draw does not run); whether a thread's URB writes stay
  // in its entries.
  template <class P>
  static ThreadUnit thread_unit(const uint32_t *u, unsigned const_unit_bytes = 32);
  bool units_fit();
  bool urb_writes_fit(const char *name, const eu_exec::eu_machine &m, unsigned entry_slots);
  // The GS thread of one input primitive (gpu3d_threads.cpp): the
  // vertices it wrote, in order.
  bool run_gs(const Vue *const *v, int vertices, uint32_t header, std::vector<GsVertex> &out);
  // The clip thread of one primitive (gpu3d_threads.cpp): its payload's
  // header dword 2 and the vertices it wrote.
  bool run_clip(const Vue *const *v, int vertices, uint32_t header, std::vector<GsVertex> &out);
  // The SF thread of one primitive (gpu3d_threads.cpp); false drops it.
  bool run_sf(const Vue *const *v, int vertices, uint32_t topology, int provoking, SetupPrim &prim);
  // Whether set-up keeps a primitive, by its window coordinates: one the
  // perspective division leaves without a number (a vertex at w = 0 on
  // the view volume's edge) is discarded; one not clipped is a problem.
  bool set_up_finite(const SetupPrim &prim, bool clipped);
  // Whether the rasteriser takes a primitive's positions: finite, and
  // within its range (false with a problem: the units before it clip).
  bool rasterisable(const SetupPrim &prim);
  // Rasterisation and WM dispatch of one primitive (gpu3d_raster.cpp).
  void rasterise(const SetupPrim &prim);
  // The WM threads of a primitive's subspans, width / 4 a thread: the
  // payload hook fills each thread's payload past the subspans and the
  // depth of its pixels (false stops with a problem), the kernel runs,
  // and its render-target writes of covered pixels go to the colour
  // calculator.
  struct WmThreads {
    const brw_eu_insn *code = nullptr;
    unsigned count = 0, width = 8;
    unsigned grf_registers = 128;    // the thread's registers
    uint32_t samplers = 0;           // the sampler states, from the sampler base
    bool samplers_given = true;      // a command of the batch gave them
    bool headerless_writes = false;  // a write without a header takes the dispatch's pixel mask
    bool computed_depth = false;     // the pixels take the depth their writes carry
    // What a render-target write carries besides its header and colours:
    // the register of antialiasing coverage or destination stencil after
    // the header (the machine's rt_write_aa_data), the source depth after
    // the colours, then the destination depth. A write of another length
    // is a problem; so is one that does not return the destination depth
    // and stencil, or (when the kernel computes none) the source depth,
    // the payload delivered: the depth test would take them.
    bool depth_to_rt = false, dest_depth = false, dest_stencil = false;
    // The pixels' alpha is scaled by their coverage here (generation 6);
    // below it the writes carry the coverage the kernel passes on (in the
    // register that otherwise holds destination stencil).
    bool applies_coverage = false;
    bool writes_carry_coverage = false;
  };
  // One thread's pixels: channel p's position, its depth (the payload
  // hook's), and the covered channels.
  struct WmDispatch {
    uint32_t covered = 0;
    int x[16] = {}, y[16] = {};
    float z[16] = {};
    uint8_t coverage[16] = {};                            // in 1/255
    uint32_t dest_depth[16] = {}, dest_stencil[16] = {};  // what the payload delivered
  };
  using WmPayload = std::function<bool(eu_exec::eu_machine &m, WmDispatch &d)>;
  void run_wm(const SetupPrim &prim, const std::vector<Subspan> &subspans, const WmThreads &t,
              const WmPayload &payload);
  // A sampler message of the WM (gpu3d_sampler.cpp): sampler states at
  // `sampler_state` from the general base.
  bool sample(const eu_exec::sample_request &req, eu_exec::texel_result &out, uint32_t sampler_state);
  // A render target as the colour calculator writes it (gpu3d_cc.cpp):
  // the surface of an entry of the WM binding table and the rules of a
  // blend state (generation 6 picks it by the write's header, below it the
  // surface's own), false with a problem when they cannot be read. Writes
  // to the null surface are dropped.
  struct ColourTarget {
    Surface3d surface;
    bool null = false;
    CcRules rules;
  };
  bool colour_target(unsigned surface, unsigned blend_state, ColourTarget &out);
  // Whether a pixel of the colour passes the target's alpha test.
  static bool alpha_test_passes(const CcRules &rules, const float rgba[4]);
  // A pixel's colour blended (or logic-op'ed) into the target under its
  // write disables; an antialiased line's coverage scales its alpha first.
  void write_colour(const ColourTarget &target, int x, int y, const float rgba[4], float coverage = 1.0f);
  // The stencil and depth tests and writes of one pixel; true when it
  // passes.
  bool depth_stencil(int x, int y, float z, bool back_facing);
  bool depth_stencil(const CcRules &rules, int x, int y, float z, bool back_facing);
  // The depth buffer, mapped (null for none, or with a problem when it
  // cannot be read), and the depth and stencil a pixel of it holds (0 for
  // what it lacks).
  Surface3d *depth_buffer();
  void stored_depth_stencil(int x, int y, uint32_t *depth, uint32_t *stencil);
  // The global depth offset of a triangle whose window depth changes by
  // dzdx and dzdy a pixel: the constant in steps of the depth buffer, plus
  // the scale times the steeper slope, limited by a clamp that is not 0.
  float depth_offset(float constant, float scale, float dzdx, float dzdy, float clamp);

  // The drawing rectangle as raster rules (false with a problem when the
  // batch set none), and the scissor rectangle (relative to the origin)
  // clipped into them.
  bool raster_rules(RasterRules &rules);
  void scissor(RasterRules &rules, int x_min, int y_min, int x_max, int y_max) const;
  PolyStipple poly_stipple() const;
  // Whether the batch set the stipples and antialiased-line parameters
  // the rules apply to the primitive (false with a problem).
  bool raster_state_given(const RasterRules &rules, const SetupPrim &prim);
  // The colour calculator's state for render target `surface`, false with
  // a problem when it cannot be read (gpu3d_cc.cpp).
  bool cc_rules(unsigned surface, CcRules &out);
  bool cc_rules_gen6(unsigned surface, CcRules &out);
  // Whether the rules' codes are ones the hardware defines (false with a
  // problem).
  bool cc_codes_defined(const char *what, const CcRules &r);
  // The CC viewport's depth range at an offset into the rules.
  bool cc_viewport(uint32_t offset, CcRules &out);

  // --- generation 6 (gpu3d_gen6*.cpp) ---
  // A generation 6 command; false when it is one the generations share.
  bool command_gen6(const uint32_t *w, size_t len);
  void draw_gen6(const uint32_t *w);
  // The fixed-function clipper of one primitive; the constant attributes
  // of a primitive it cuts come from its provoking vertex by the clipper's
  // selects, of one it passes whole from the SF's; bit i of `edges` is set
  // where the edge from vertex i to the next is one of the primitive's,
  // not one inside a quad or polygon (gpu3d_gen6_setup.cpp).
  void primitive_gen6(const Vue **v, int vertices, const Vue *clip_provoking, const Vue *sf_provoking,
                      uint32_t edges = 7);
  // The SF's set-up of a primitive within the view volume, a triangle in
  // the fill mode of its facing (bit i of `corners`: vertex i is one of the
  // primitive's), then its rasterisation and WM dispatch
  // (gpu3d_gen6_wm.cpp).
  void setup_gen6(const Vue **v, int vertices, const Vue *provoking, uint32_t edges, uint32_t corners);
  // The outputs' set-up of a point, line or solid triangle.
  void set_up_outputs_gen6(SetupPrim &prim, const Vue *const *v, const Vue *provoking);
  void rasterise_gen6(const SetupPrim &prim);

  struct State;
  std::unique_ptr<State> s;
  struct Gen6;
  std::unique_ptr<Gen6> g6;
  eu_exec::eu_machine &machine();  // one thread, reused by every unit

 private:
  template <class P>
  bool run_vertex_thread(const char *name, uint32_t unit_state, const Vue *const *v, int vertices, uint32_t header,
                         std::vector<GsVertex> &out);
  void draw(const uint32_t *w);
  // A 3DPRIMITIVE's vertices of one instance from the vertex buffers,
  // through the index buffer when it is indexed.
  bool fetch_vertices(const uint32_t *w, uint32_t instance, std::vector<Vue> &inputs);
  // The subspans [first, first + n) into a WM payload's g1.2-g1.5; the
  // covered pixels' mask, and in *dispatch every pixel of them.
  static uint32_t put_subspans(eu_exec::eu_machine &m, const std::vector<Subspan> &subspans, size_t first, size_t n,
                               uint32_t *dispatch);
  // The primitives of a topology over the VS outputs, each handed to
  // `emit` with its topology as the clipper sees it (13 a strip's reversed
  // triangle, its first two vertices swapped back to its winding), its
  // provoking vertex and, for a polygon's triangle, whether its first and
  // last edges are the polygon's (bits 0 and 1). False with a problem for
  // a topology not modelled.
  using AssembleEmit =
      std::function<void(const Vue **v, int vertices, uint32_t topology, int provoking, uint32_t edges)>;
  bool assemble(uint32_t topology, const std::vector<Vue> &outputs, int strip_pv, int fan_pv, int line_pv,
                const AssembleEmit &emit);
  // One primitive through the clipper: its topology as the clip thread
  // sees it (13 a strip's reversed triangle, whose first two vertices come
  // here swapped back to its winding) and, for a polygon's triangle,
  // whether its first and last edges are the polygon's (bits 0 and 1).
  void primitive(const Vue *v[3], int vertices, uint32_t topology, int provoking, uint32_t edges = 3);
  // Set-up and rasterisation of a primitive the clipper passed.
  void setup(const Vue *const *v, int vertices, uint32_t topology, int provoking);
  // The primitives of vertices a GS or clip thread wrote, by their tags:
  // through the clipper after the GS, to set-up after the clip thread.
  bool written_primitives(const std::vector<GsVertex> &written, bool clipped);
  EngineRun &run_;
  bool g4x_;
  size_t at_ = 0;
  size_t last_span_ = 0;  // the object span() found last
  std::unique_ptr<eu_exec::eu_machine> machine_;
};

}  // namespace vorn_i915sim
