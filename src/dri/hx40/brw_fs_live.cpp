// Live intervals of the GLSL fragment backend's virtual registers: the
// interference test of register allocation and what the clean-up passes
// ask before they drop or merge an instruction.
//
// One interval per register, not per block: a register that a loop reads
// before writing, that is wider than one register, or that is read after
// the loop that writes it, stays live across the whole outermost loop,
// which is coarse but cannot miss a back edge or a break.
#include <algorithm>
#include <vector>

#include "dri/hx40/brw_fs.h"
#include "dri/hx40/brw_fs_gen.h"

namespace {

constexpr int kNeverWritten = 1 << 30;

// The instructions that end a basic block of the backend's list.
bool ends_block(unsigned opcode) {
  switch (opcode) {
  case BRW_OPCODE_IF:
  case BRW_OPCODE_ELSE:
  case BRW_OPCODE_ENDIF:
  case BRW_OPCODE_DO:
  case BRW_OPCODE_WHILE:
  case BRW_OPCODE_BREAK:
  case BRW_OPCODE_CONTINUE: return true;
  default: return false;
  }
}

}  // namespace

void fs_visitor::compute_live_intervals() {
  const int count = virtual_grf_next;
  int *def = static_cast<int *>(ralloc_alloc_array(mem_ctx, sizeof(int), uint32_t(count)));
  int *use = static_cast<int *>(ralloc_alloc_array(mem_ctx, sizeof(int), uint32_t(count)));
  if (!def || !use) {
    ralloc_release(def);
    ralloc_release(use);
    failed = true;
    return;
  }
  std::fill(def, def + count, kNeverWritten);
  std::fill(use, use + count, -1);
  const int *sizes = virtual_grf_sizes;

  int loop_depth = 0, loop_start = 0, block_start = 0, ip = 0;
  // The registers whose last use was set to the start of the current
  // outermost loop: only those can still hold it when the loop ends.
  std::vector<int> read_in_loop;
  // Per register, the start of the outermost loop in which its interval
  // began at a write (-1: none). A read outside that loop may see the
  // value of any iteration, a break having left it before the write: the
  // register is then live from the loop's start.
  std::vector<int> written_in_loop(size_t(count), -1);
  for (fs_instruction *inst : instructions.items<fs_instruction>()) {
    if (inst->opcode == BRW_OPCODE_DO) {
      if (loop_depth++ == 0)
        loop_start = ip;
    } else if (inst->opcode == BRW_OPCODE_WHILE) {
      if (--loop_depth == 0) {
        // Whatever the loop read stays live until its last iteration ends.
        for (int r : read_in_loop)
          if (use[r] == loop_start)
            use[r] = ip;
        read_in_loop.clear();
      }
    } else {
      for (const fs_operand &src : inst->src) {
        if (src.file != FS_FILE_GENERAL || src.reg == 0)
          continue;
        const int r = src.reg;
        if (r < 0 || r >= count) {
          failed = true;  // no register of that number
          continue;
        }
        if (written_in_loop[r] >= 0 && (loop_depth == 0 || written_in_loop[r] != loop_start))
          def[r] = std::min(def[r], written_in_loop[r]);
        if (loop_depth == 0 || (sizes[r] == 1 && def[r] >= block_start)) {
          use[r] = ip;
        } else {
          def[r] = std::min(def[r], loop_start);
          use[r] = loop_start;  // extended at the end of the loop
          read_in_loop.push_back(r);
        }
      }
      const fs_operand &dst = inst->dst;
      if (dst.file == FS_FILE_GENERAL && dst.reg != 0 && (dst.reg < 0 || dst.reg >= count)) {
        failed = true;
      } else if (dst.file == FS_FILE_GENERAL && dst.reg != 0) {
        const int r = dst.reg;
        const bool exact = loop_depth == 0 || (sizes[r] == 1 && !inst->predicated);
        def[r] = std::min(def[r], exact ? ip : loop_start);
        if (loop_depth > 0 && def[r] > loop_start)
          written_in_loop[r] = loop_start;
      }
    }
    ip++;
    if (ends_block(inst->opcode))
      block_start = ip;
  }

  ralloc_release(virtual_grf_def);
  ralloc_release(virtual_grf_use);
  virtual_grf_def = def;
  virtual_grf_use = use;
}

bool fs_visitor::ranges_overlap(int a, int b) const {
  const int *def = virtual_grf_def, *use = virtual_grf_use;
  // A result nobody reads still occupies its register at the write.
  if (use[a] == -1)
    return def[a] >= def[b] && def[a] < use[b];
  if (use[b] == -1)
    return def[b] >= def[a] && def[b] < use[a];
  return std::max(def[a], def[b]) < std::min(use[a], use[b]);
}
