// Command-streamer state of the 3D model: what the state commands set, the
// memory their pointers reach, and PIPE_CONTROL's post-sync writes. A
// 3DPRIMITIVE hands the state to the pipeline (gpu3d_pipeline.cpp).
#include <cstdio>
#include <cstring>

#include "gpu3d_gen6.h"

namespace vorn_i915sim {

namespace {

// Decodes commands one at a time into the State behind s, which stays as left until a later
// command changes it, so a 3DPRIMITIVE draws with the sum of what came before it. command() notes
// the command's dword position first, since problem() stamps that on its messages, then offers
// generation 6 commands to command_gen6 and uses its own switch when that declines. Addresses in
// commands are graphics addresses; span(), state() and kernel() turn them into CPU pointers by
// searching the run's objects. Faults in the batch are gathered as text in the run, and decoding
// goes on.
uint32_t get(intel_field f, const uint32_t *w) { return intel_get(f, w); }
// An address field in place (its low bits are other fields).
uint32_t address(intel_field f, const uint32_t *w) { return w[f.word] & intel_field_bits(f); }

}  // namespace

Gpu3d::Gpu3d(EngineRun &run, bool g4x) : s(std::make_unique<State>()), run_(run), g4x_(g4x) {}
// Defined here because destroying a unique_ptr needs the complete type, and gpu3d_gen6.h completes
// Gen6 for this file.
Gpu3d::~Gpu3d() = default;

void Gpu3d::problem(const char *fmt, ...) {
  char line[240];
  // The prefix is at most 28 characters even with a 20-digit position, so n stays inside the
  // buffer and the rest is left for the message, which vsnprintf cuts to fit.
  const int n = snprintf(line, sizeof line, "dword %zu: ", at_);
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line + n, sizeof line - n, fmt, ap);
  va_end(ap);
  // One line per distinct problem: a draw meets the same one per pixel.
  const std::string text = std::string(line) + "\n";
  // The position is part of the text, so the same fault in two commands gives two lines. The
  // newline in the search keeps a message from being taken for the start of a longer one already
  // listed.
  if (run_.problems.find(text) == std::string::npos)
    run_.problems += text;
}

// Finds the object that holds the whole range; a range that runs from one object into the next is
// not found. The result is empty then, so callers test its cpu pointer.
GpuSpan Gpu3d::span(uint64_t addr, uint64_t size) {
  auto holds = [&](const EngineObject &o) {
    // Compares offsets instead of end addresses so that a huge size can't wrap. With an object of
    // 0x100 bytes at 0x1000, address 0x10f8 with size 8 leaves exactly 8 bytes and holds; size 16
    // doesn't.
    return addr >= o.gpu && addr - o.gpu <= o.size && size <= o.size - (addr - o.gpu);
  };
  // The pixel pipeline asks for the same few objects pixel after pixel.
  if (size > 0 && last_span_ < run_.objects.size() && holds(run_.objects[last_span_])) {
    // The remembered index is only a hint: it is checked against the list's present size and
    // against the range before use. Empty ranges skip it, because one on the border of two
    // adjacent objects fits both and the search order should decide.
    const EngineObject &o = run_.objects[last_span_];
    return {o.cpu + (addr - o.gpu), &o, addr - o.gpu};
  }
  for (size_t i = 0; i < run_.objects.size(); i++) {
    const EngineObject &o = run_.objects[i];
    if (holds(o)) {
      last_span_ = i;
      return {o.cpu + (addr - o.gpu), &o, addr - o.gpu};
    }
  }
  return {};
}

// Passes the flag through, so callers can chain these with || and stop at the first missing
// command.
bool Gpu3d::given(bool set, const char *use, const char *command) {
  if (!set)
    problem("%s: no %s in the batch", use, command);
  return set;
}

const uint32_t *Gpu3d::state(const char *what, uint64_t offset, unsigned words) {
  // Generation 6 keeps the indirect state at the dynamic base.
  const uint64_t addr = (gen() >= 6 ? s->dynamic_base : s->general_base) + offset;
  // The whole block must lie in one object, so a caller may read all the words it asked for, and
  // no more, through the returned pointer.
  GpuSpan m = span(addr, uint64_t(words) * 4);
  if (!m.cpu) {
    problem("%s at 0x%08llx is outside the batch's objects", what, static_cast<unsigned long long>(addr));
    return nullptr;
  }
  return reinterpret_cast<const uint32_t *>(m.cpu);
}

// A kernel's length isn't known here, so count is the number of whole instructions from its start
// to the end of the object, an upper bound for the reader. On failure count is left untouched.
const brw_eu_insn *Gpu3d::kernel(const char *what, uint64_t offset, unsigned *count) {
  const uint64_t addr = (gen() >= 5 ? s->instruction_base : s->general_base) + offset;
  for (const EngineObject &o : run_.objects)
    if (addr >= o.gpu && addr < o.gpu + o.size) {
      *count = static_cast<unsigned>((o.size - (addr - o.gpu)) / sizeof(brw_eu_insn));
      return reinterpret_cast<const brw_eu_insn *>(o.cpu + (addr - o.gpu));
    }
  problem("%s kernel at 0x%08llx is outside the batch's objects", what, static_cast<unsigned long long>(addr));
  return nullptr;
}

void Gpu3d::command(const uint32_t *w, size_t len, size_t at) {
  at_ = at;
  State &st = *s;
  // Surfaces survive only from one 3DPRIMITIVE to the next with no other command between. This
  // comes before the generation 6 hand-over so that commands handled there clear them too.
  const uint32_t op = gen4_opcode(w[0]);
  if (op != OP_CMD_3DPRIMITIVE)
    st.surfaces.clear();
  // True means the command is finished with, even if it was rejected; only on false does the
  // switch below see it.
  if (gen() >= 6 && command_gen6(w, len))
    return;
  auto fits = [&](uint32_t least) {
    if (len >= least)
      return true;
    problem("3D command 0x%08x has %zu words, its layout %u", w[0], len, least);
    return false;
  };
  switch (op) {
  case OP_CMD_3DSTATE_PIPELINE_SELECT:
  case OP_CMD_3DSTATE_PIPELINE_SELECT_965:
    st.media = (w[0] & 3) != 0;
    st.pipeline_selected = true;
    return;
  case OP_CMD_STATE_BASE_ADDRESS: {
    // Each base is set only with its modify bit.
    auto base = [&](intel_field a, intel_field modify, uint64_t *to, uint32_t bit) {
      // A base without its modify bit keeps its earlier value. The bits in st.bases accumulate
      // over commands, which lets a draw tell a base that was set to zero from one never set.
      if (get(modify, w)) {
        *to = address(a, w);
        st.bases |= bit;
      }
    };
    // Generation 5 adds an instruction base to the layout. The other branch is generation 4's, as
    // generation 6 was dealt with above.
    if (gen() == 5) {
      using P = PKT_STATE_BASE_ADDRESS_GEN5;
      if (!fits(P::least))
        return;
      base(P::general_base_address, P::general_base_modify, &st.general_base, kGeneralBase);
      base(P::surface_base_address, P::surface_base_modify, &st.surface_base, kSurfaceBase);
      base(P::indirect_base_address, P::indirect_base_modify, &st.indirect_base, kIndirectBase);
      base(P::instruction_base_address, P::instruction_base_modify, &st.instruction_base, kInstructionBase);
    } else {
      using P = PKT_STATE_BASE_ADDRESS;
      if (!fits(P::least))
        return;
      base(P::general_base_address, P::general_base_modify, &st.general_base, kGeneralBase);
      base(P::surface_base_address, P::surface_base_modify, &st.surface_base, kSurfaceBase);
      base(P::indirect_base_address, P::indirect_base_modify, &st.indirect_base, kIndirectBase);
    }
    return;
  }
  case OP_CMD_STATE_SIP:  // no exceptions are raised: the system routine never runs
  case OP_CMD_3DSTATE_VF_STATISTICS:
  case OP_CMD_3DSTATE_VF_STATISTICS_965: return;
  case OP_CMD_3DSTATE_AA_LINE_PARAMETERS: st.aa_line_parameters_given = true; return;
  case OP_CMD_3DSTATE_PIPELINED_POINTERS: {
    using P = PKT_3DSTATE_PIPELINED_POINTERS;
    if (!fits(P::least))
      return;
    // Only offsets are stored; the blocks are not read here. The pointers are masked because
    // enable bits can share their dwords.
    st.vs_state = address(P::vs_state, w);
    st.gs_state = address(P::gs_state, w);
    st.gs_enable = get(P::gs_enable, w);
    st.clip_state = address(P::clip_state, w);
    st.clip_enable = get(P::clip_enable, w);
    st.sf_state = address(P::sf_state, w);
    st.wm_state = address(P::wm_state, w);
    st.cc_state = address(P::cc_state, w);
    st.pointers = true;
    return;
  }
  case OP_CMD_3DSTATE_BINDING_TABLE_POINTERS: {
    using P = PKT_3DSTATE_BINDING_TABLE_POINTERS;
    if (!fits(P::least))
      return;
    // Both tables are replaced every time, unlike on generation 6, where each has its own changed
    // bit.
    st.vs_bt = {true, address(P::vs_binding_table, w)};
    st.wm_bt = {true, address(P::wm_binding_table, w)};
    return;
  }
  case OP_CMD_CONSTANT_BUFFER: {
    using P = PKT_CONSTANT_BUFFER;
    // A command that is too short or has its valid bit clear turns the constant buffer off,
    // without a message.
    st.curbe_valid = get(P::valid, w) && len >= P::least;
    if (st.curbe_valid) {
      st.curbe_address = address(P::buffer_address, w);
      // The length field counts 64-byte units less one: 0 means 64 bytes and 3 means 256.
      st.curbe_bytes = (get(P::buffer_length, w) + 1) * 64;
    }
    return;
  }
  case OP_CMD_URB_FENCE: {
    using P = PKT_URB_FENCE;
    if (!fits(P::least))
      return;
    // These arrays, kNames and st.fence share one index order, VS, GS, clip, SF, VFE, CS, and must
    // change together.
    const intel_field fences[6] = {P::vs_fence, P::gs_fence, P::clip_fence, P::sf_fence, P::vfe_fence, P::cs_fence};
    const intel_field realloc[6] = {P::vs_realloc, P::gs_realloc,  P::clip_realloc,
                                    P::sf_realloc, P::vfe_realloc, P::cs_realloc};
    // A fence without its realloc bit keeps the value of an earlier command, so the order check
    // below must wait until all six are merged.
    for (int i = 0; i < 6; i++)
      if (get(realloc[i], w))
        st.fence[i] = get(fences[i], w);
    // VS, GS, clip, SF and CS entries follow each other; the media
    // front end's fence is not in that order.
    static constexpr int kOrder[5] = {0, 1, 2, 3, 5};
    static constexpr const char *kNames[6] = {"vs", "gs", "clip", "sf", "vfe", "cs"};
    // Equal fences pass, as they give the later unit no space: VS 64 and GS 64 are fine, a clip
    // fence of 60 after them is listed.
    for (int i = 1; i < 5; i++)
      if (st.fence[kOrder[i]] < st.fence[kOrder[i - 1]])
        problem("URB_FENCE: the %s fence (%u) is below the %s one (%u)", kNames[kOrder[i]], st.fence[kOrder[i]],
                kNames[kOrder[i - 1]], st.fence[kOrder[i - 1]]);
    st.fenced = true;
    return;
  }
  case OP_CMD_CS_URB_STATE: {
    using P = PKT_CS_URB_STATE;
    if (!fits(P::least))
      return;
    st.cs_urb = true;
    st.cs_entries = get(P::entry_count, w);
    st.cs_entry_rows = get(P::entry_size, w) + 1;
    return;
  }
  case OP_CMD_3DSTATE_VERTEX_BUFFERS: {
    using P = PKT_3DSTATE_VERTEX_BUFFERS;
    // Word 0 is the header, and a group cut short by the command's end is ignored. With four-word
    // groups, nine words hold two buffers. Buffers the command doesn't name keep their earlier
    // settings.
    for (size_t g = 0; 1 + (g + 1) * P::group <= len; g++) {
      // The field positions count from the command's header, so the pointer moves by whole groups
      // without skipping word 0.
      const uint32_t *b = w + g * P::group;
      const uint32_t index = get(gen() >= 6 ? P::buffer_index_gen6 : P::buffer_index, b);
      if (index >= 33) {
        problem("vertex buffer %u", index);
        continue;
      }
      VertexBuffer &vb = st.vb[index];
      vb.valid = true;
      vb.pitch = get(P::pitch, b);
      vb.address = b[P::start_address.word];
      vb.instanced = get(gen() >= 6 ? P::random_access_gen6 : P::random_access, b);  // the instance-data access type
      // From generation 5 the limit is the address of the last byte, made exclusive in 64 bits so
      // that 0xffffffff becomes 0x100000000 and not 0. Generation 4 gives a highest index instead;
      // the unused limit is zeroed so no old one lingers.
      if (gen() >= 5) {
        vb.end = uint64_t(b[P::end_address.word]) + 1;
        vb.max_index = 0;
      } else {
        vb.end = 0;
        vb.max_index = b[P::max_index.word];
      }
      vb.step_rate = b[P::step_rate.word];
    }
    return;
  }
  case OP_CMD_3DSTATE_VERTEX_ELEMENTS: {
    using P = PKT_3DSTATE_VERTEX_ELEMENTS;
    // The new list replaces the old one entirely, where vertex buffers are merged by index.
    st.elements.clear();
    st.elements_given = true;
    for (size_t g = 0; 1 + (g + 1) * P::group <= len; g++) {
      const uint32_t *e = w + g * P::group;
      VertexElement el;
      el.buffer = get(gen() >= 6 ? P::buffer_index_gen6 : P::buffer_index, e);
      el.valid = get(gen() >= 6 ? P::valid_gen6 : P::valid, e);
      el.format = get(P::format, e);
      el.offset = get(P::src_offset, e);
      el.component[0] = get(P::component0, e);
      el.component[1] = get(P::component1, e);
      el.component[2] = get(P::component2, e);
      el.component[3] = get(P::component3, e);
      // Each element fills four dwords of the VUE, so element 2 has to name offset 8.
      if (gen() == 4 && get(P::dst_offset, e) != 4 * g)
        problem("vertex element %zu: destination offset %u dwords, not its place in the VUE", g, get(P::dst_offset, e));
      st.elements.push_back(el);
    }
    return;
  }
  case OP_CMD_3DSTATE_INDEX_BUFFER: {
    using P = PKT_3DSTATE_INDEX_BUFFER;
    if (!fits(P::least))
      return;
    st.index_valid = true;
    st.index_format = get(P::index_format, w);
    st.index_start = w[P::start_address.word];
    // The end address is inclusive; the sum is 64-bit so that the top address doesn't wrap to 0.
    st.index_end = uint64_t(w[P::end_address.word]) + 1;
    if (get(P::cut_index_enable, w))
      problem("3DSTATE_INDEX_BUFFER: cut index is not modelled");
    return;
  }
  case OP_CMD_3DSTATE_DRAWING_RECTANGLE: {
    using P = PKT_3DSTATE_DRAWING_RECTANGLE;
    if (!fits(P::least))
      return;
    st.draw_min_x = int(get(P::min_x, w));
    st.draw_min_y = int(get(P::min_y, w));
    st.draw_max_x = int(get(P::max_x, w));
    st.draw_max_y = int(get(P::max_y, w));
    // The origin is signed: a 16-bit field of 0xfff0 becomes -16, while the bounds above stay
    // unsigned.
    st.origin_x = int16_t(get(P::origin_x, w));
    st.origin_y = int16_t(get(P::origin_y, w));
    st.drawing_rectangle = true;
    return;
  }
  case OP_CMD_3DSTATE_CONSTANT_COLOR: {
    using P = PKT_3DSTATE_CONSTANT_COLOR;
    if (!fits(P::least))
      return;
    const intel_field c[4] = {P::red, P::green, P::blue, P::alpha};
    for (int i = 0; i < 4; i++)
      std::memcpy(&st.blend_constant[i], &w[c[i].word], 4);
    st.blend_constant_given = true;
    return;
  }
  case OP_CMD_3DSTATE_DEPTH_BUFFER: {
    using P = PKT_3DSTATE_DEPTH_BUFFER;
    if (!fits(P::least))
      return;
    Surface3d &d = st.depth;
    // Starts from a fresh surface so nothing of the previous depth buffer remains. depth_given
    // with valid false means the batch chose the null surface, as opposed to sending no command.
    d = Surface3d{};
    st.depth_given = true;
    d.type = get(P::surface_type, w);
    d.valid = d.type != 7;  // the null surface
    d.format = get(P::format, w);
    d.tiled = get(P::tiled, w);
    d.tile_y = get(P::tile_walk_y, w);
    d.pitch = get(P::pitch, w) + 1;
    d.address = w[P::surface_address.word];
    d.width = get(P::width, w) + 1;
    d.height = get(P::height, w) + 1;
    return;
  }
  case OP_CMD_3DSTATE_POLY_STIPPLE_OFFSET: {
    using P = PKT_3DSTATE_POLY_STIPPLE_OFFSET;
    if (!fits(P::least))
      return;
    st.poly_stipple_x = get(P::x_offset, w);
    st.poly_stipple_y = get(P::y_offset, w);
    st.poly_stipple_offset_given = true;
    return;
  }
  case OP_CMD_3DSTATE_POLY_STIPPLE_PATTERN:
    if (fits(PKT_3DSTATE_POLY_STIPPLE_PATTERN::least)) {
      std::memcpy(st.poly_stipple, w + 1, sizeof st.poly_stipple);
      st.poly_stipple_given = true;
    }
    return;
  case OP_CMD_3DSTATE_LINE_STIPPLE: {
    using P = PKT_3DSTATE_LINE_STIPPLE;
    if (!fits(P::least))
      return;
    st.line_stipple_pattern = get(P::pattern, w);
    st.line_stipple_repeat = get(P::repeat_count, w);
    st.line_stipple_inverse = get(P::inverse_repeat_count, w);
    st.line_stipple_given = true;
    return;
  }
  case OP_CMD_3DSTATE_GLOBAL_DEPTH_OFFSET_CLAMP:
    if (fits(PKT_3DSTATE_GLOBAL_DEPTH_OFFSET_CLAMP::least)) {
      std::memcpy(&st.depth_offset_clamp, &w[PKT_3DSTATE_GLOBAL_DEPTH_OFFSET_CLAMP::clamp.word], 4);
      st.depth_offset_clamp_given = true;
    }
    return;
  case OP_CMD_PIPE_CONTROL: {
    using P = PKT_PIPE_CONTROL;
    if (!fits(P::least))
      return;
    const uint32_t post = get(P::post_sync_op, w);
    // Without a post-sync write the command has no effect on the model.
    if (post == PIPE_CONTROL_NO_WRITE)
      return;
    uint64_t value = 0;
    // The immediate's low dword comes first: words 0x11 and 0x1 make 0x100000011.
    if (post == PIPE_CONTROL_WRITE_QWORD)
      value = w[2] | uint64_t(w[3]) << 32;
    else if (post == PIPE_CONTROL_WRITE_DEPTH_COUNT)
      value = st.depth_count;
    else
      value = ++st.timestamp;  // a clock that moves on at every read
    const uint32_t dest = address(P::dest_address, w);
    // The destination is looked up as it stands, with no state base added.
    GpuSpan m = span(dest, 8);
    if (!m.cpu) {
      problem("PIPE_CONTROL writes 0x%08x, outside the batch's objects", dest);
      return;
    }
    std::memcpy(m.cpu, &value, 8);
    return;
  }
  case OP_CMD_3DPRIMITIVE:
    if (fits(PKT_3DPRIMITIVE::least))
      draw(w);
    return;
  default: problem("3D command 0x%08x is not modelled", w[0]); return;
  }
}

}  // namespace vorn_i915sim
