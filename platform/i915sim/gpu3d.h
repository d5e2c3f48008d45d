// The 3D pipeline model of generations 4 and 5: the state the command
// streamer keeps, the memory it reaches through the batch's objects, and
// the units a 3DPRIMITIVE runs through (one source file each):
//   gpu3d_cs.cpp      command-streamer state and the primitive's assembly
//   gpu3d_vf.cpp      vertex fetch
//   gpu3d_threads.cpp VS, GS, clip and SF threads on the EU executor
//   gpu3d_raster.cpp  rasterisation and WM dispatch
//   gpu3d_sampler.cpp the sampler's answers to the WM's messages
//   gpu3d_cc.cpp      colour calculator and render-target writes
// Every field is read through the packet layouts of intel_packets.def.
// Each unit takes its generation's inputs from the state records below, so
// a generation with other state commands fills the same records.
#pragma once

#include <array>
#include <cstdarg>
#include <cstdint>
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
  bool g4x() const { return g4x_; }
  // A state block of `words` words at an offset from the general state base
  // (null with a problem when it is outside the batch's objects).
  const uint32_t *state(const char *what, uint64_t offset, unsigned words);
  // A kernel at an offset from the instruction base (the general base on
  // generation 4).
  const brw_eu_insn *kernel(const char *what, uint64_t offset, unsigned *count);
  // The surface of binding-table entry `index` (false with a problem).
  bool binding_surface(uint32_t table, unsigned index, Surface3d *out);
  // Constants of the CURBE: `regs` registers from a byte offset.
  bool curbe_at(uint64_t offset, unsigned regs, eu_exec::eu_machine &m, unsigned first_reg);
  // A vertex's input slots from the vertex buffers (gpu3d_vf.cpp).
  bool fetch(uint32_t index, uint32_t vertex_id, uint32_t instance, Vue &inputs);
  // VS threads over a list of vertices' inputs (gpu3d_threads.cpp).
  bool run_vs(const std::vector<Vue> &inputs, std::vector<Vue> &outputs);
  // The GS thread of one input primitive (gpu3d_threads.cpp): the
  // vertices it wrote, in order.
  bool run_gs(const Vue *const *v, int vertices, uint32_t header, std::vector<GsVertex> &out);
  // The clip thread of one primitive (gpu3d_threads.cpp): its payload's
  // header dword 2 and the vertices it wrote.
  bool run_clip(const Vue *const *v, int vertices, uint32_t header, std::vector<GsVertex> &out);
  // The SF thread of one primitive (gpu3d_threads.cpp); false drops it.
  bool run_sf(const Vue *const *v, int vertices, uint32_t topology, int provoking, SetupPrim &prim);
  // Rasterisation and WM dispatch of one primitive (gpu3d_raster.cpp).
  void rasterise(const SetupPrim &prim);
  // A sampler message of the WM (gpu3d_sampler.cpp): sampler states at
  // `sampler_state` from the general base.
  bool sample(const eu_exec::sample_request &req, eu_exec::texel_result &out, uint32_t sampler_state);
  // A pixel's colour through the colour calculator (alpha, stencil and
  // depth tests, blending, logic op) into render target `surface` of the
  // WM binding table (gpu3d_cc.cpp); z is its window depth.
  void write_pixel(unsigned surface, int x, int y, const float rgba[4], float z, bool back_facing);
  // The stencil and depth tests and writes of one pixel; true when it
  // passes.
  bool depth_stencil(int x, int y, float z, bool back_facing);

  struct State;
  std::unique_ptr<State> s;
  eu_exec::eu_machine &machine();  // one thread, reused by every unit

 private:
  template <class P>
  bool run_vertex_thread(const char *name, uint32_t unit_state, const Vue *const *v, int vertices, uint32_t header,
                         std::vector<GsVertex> &out);
  void draw(const uint32_t *w);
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
  std::unique_ptr<eu_exec::eu_machine> machine_;
};

}  // namespace vorn_i915sim
