// The executor of generation 4-6 EU programs: it decodes the instruction
// word (brw_eu_insn.h) and runs one thread on a register file. The
// simulated device runs the thread programs of 3D batches on it, and
// compiler tests check what a program computes.
//
// One eu_machine is one EU thread: 128 general registers of 32 bytes, 16
// message registers, the accumulator, f0.0/f0.1, a0 and the null register.
// Tests fill the payload registers, run a program for SIMD8 or SIMD16 with
// a dispatch mask and read the registers back. SEND messages go to the
// callbacks below with their payload decoded; without callbacks URB and
// render-target writes are recorded, constants are read from bound buffers
// and scratch memory is kept. Sampler messages need the sample callback.
//
// Anything the executor does not model (an opcode, a region form, a
// message) stops the run with the instruction's address and disassembly in
// eu_run_result::error, never a silent skip.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dri/hx40/brw_eu_insn.h"

namespace eu_exec {

struct program_cache;
struct decoded_program;

// A URB message: the header and data registers as sent, and for writes the
// VUE slots (16 bytes each) they fill per vertex. Interleaved writes carry
// two vertices (one half register each), others one.
struct urb_message {
  unsigned opcode = 0;  // BRW_URB_OPCODE_*
  unsigned offset = 0;  // in URB rows of 256 bits: two slots of a vertex
  unsigned swizzle = 0;
  bool allocate = false, used = false, complete = false, eot = false;
  std::array<uint32_t, 8> header{};
  std::vector<std::array<uint32_t, 8>> data;
  std::vector<std::vector<std::array<float, 4>>> vertices;  // [vertex][slot - offset]
};

// A render-target write: the colour of each pixel of the dispatch.
struct rt_write {
  unsigned surface = 0;
  unsigned width = 8;  // 8 or 16 pixels
  bool eot = false;
  bool last_render_target = false;
  uint32_t pixel_mask = 0;                    // the channels enabled when it was sent
  bool header = false;                        // the message carried a header
  uint16_t header_mask = 0;                   // the pixel mask of the header (g0.0, g1.7 on generation 6)
  unsigned render_target_index = 0;           // generation 6: the header's dword 2, which blend state it takes
  std::vector<std::array<float, 4>> colours;  // [pixel] RGBA
  unsigned length = 0;                        // message registers, the header's included
  // [pixel] the source depth that follows the colours, empty when the
  // message ends with them; then the destination depth's words, empty
  // when the message ends with the source depth.
  std::vector<float> depth;
  std::vector<uint32_t> dest_depth;
  // [pixel] the antialiasing coverage (1/255) the message carried after
  // its header, empty when it carried none.
  std::vector<uint8_t> aa_alpha;
};

// A sampler message: the parameters of each channel (coordinates, then
// LOD, bias or shadow reference as the message type has them).
struct sample_request {
  unsigned surface = 0, sampler = 0, message_type = 0;
  unsigned width = 8;                             // channels
  unsigned coord_count = 0;                       // parameters sent per channel
  std::array<std::array<float, 16>, 6> coords{};  // up to sample_b_c's and sample_l_c's six
};
using texel_result = std::array<std::array<float, 16>, 4>;  // [channel RGBA][pixel]

struct callbacks {
  // Answers with allocate or FF_SYNC replies go in the response registers
  // (zero by default).
  std::function<void(const urb_message &, std::vector<std::array<uint32_t, 8>> &response)> urb;
  std::function<void(const rt_write &)> render_target_write;
  // False when the request cannot be answered (the run then fails).
  std::function<bool(const sample_request &, texel_result &)> sample;
  // Reads size bytes of surface at a byte offset; false past its end.
  std::function<bool(unsigned surface, uint64_t offset, void *out, unsigned size)> constant_read;
};

struct eu_run_result {
  bool ok = false;
  bool end_of_thread = false;  // a SEND with EOT ended the thread
  std::string error;           // when not ok: "address: what" and the disassembly
  uint32_t executed = 0;       // instructions run
};

class eu_machine {
 public:
  eu_machine(int gen, bool g4x = false);

  // A thread as a new one starts: registers, flags, the accumulator and
  // the recorded messages cleared; scratch, bound constants and callbacks
  // kept.
  void reset();

  // Runs from instruction 0 until a SEND with end of thread, the end of
  // the program or a fault. width is the dispatch width (8 or 16);
  // dispatch_mask the channels that start enabled.
  eu_run_result run(const brw_eu_insn *program, unsigned count, unsigned width = 8, uint32_t dispatch_mask = 0xFFFF);

  // Register access by element: grf<float>(nr, i) is element i of gN.
  template <typename T>
  T grf(unsigned nr, unsigned element) const {
    T v;
    std::memcpy(&v, &grf_[nr * 32 + element * sizeof(T)], sizeof(T));
    return v;
  }
  template <typename T>
  void set_grf(unsigned nr, unsigned element, T v) {
    std::memcpy(&grf_[nr * 32 + element * sizeof(T)], &v, sizeof(T));
  }
  template <typename T>
  T mrf(unsigned nr, unsigned element) const {
    T v;
    std::memcpy(&v, &mrf_[nr * 32 + element * sizeof(T)], sizeof(T));
    return v;
  }
  uint16_t flag(unsigned sub) const { return flag_[sub & 1]; }
  void set_flag(unsigned sub, uint16_t v) { flag_[sub & 1] = v; }
  uint16_t address(unsigned sub) const { return addr_[sub & 15]; }

  // Default message targets.
  void bind_constants(unsigned surface, std::vector<uint8_t> bytes) { constants_[surface] = std::move(bytes); }
  std::vector<uint8_t> scratch = std::vector<uint8_t>(64 * 1024);
  std::vector<urb_message> urb_messages;
  // The VUE of a vertex (0 or 1 of interleaved writes) as the URB writes
  // so far left it, by slot; slots nothing wrote are zero.
  std::vector<std::array<float, 4>> vue(unsigned vertex) const;
  std::vector<rt_write> rt_writes;
  callbacks hooks;

  // Render-target writes carry a register of antialiasing data after the
  // header (the unit state enables antialiasing); the colours follow it.
  bool rt_write_aa_data = false;

  // Instructions run before a run is stopped as a runaway: far past any
  // thread a real chip finishes before the kernel declares the GPU hung
  // (2^26 instructions take it a good part of a second).
  uint32_t step_limit = 1u << 26;
  // The general registers the thread was given (its unit state's count):
  // an access past them stops the run.
  unsigned grf_registers = 128;

  // Internal, for the message decoder of eu_exec_send.cpp.
  struct detail;
  friend struct detail;

 private:
  int gen_;
  bool g4x_;
  alignas(32) uint8_t grf_[128 * 32]{};
  alignas(32) uint8_t mrf_[16 * 32]{};
  uint16_t addr_[16]{};
  uint16_t flag_[2]{};
  double acc_f_[16]{};
  int64_t acc_i_[16]{};
  std::map<unsigned, std::vector<uint8_t>> constants_;
  // The programs run so far, each decoded once (eu_exec.cpp).
  decoded_program &decoded(const brw_eu_insn *program, unsigned count);
  std::shared_ptr<program_cache> cache_;
};

// How a fault names its instruction: the raw words unless a disassembler is
// installed (tests install the assembler's own; the device has none).
using eu_disassembler = std::string (*)(const brw_eu_insn &insn, int gen);
void set_disassembler(eu_disassembler disassembler);

}  // namespace eu_exec
