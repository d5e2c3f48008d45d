// The executor's SEND: message descriptors by generation, payload
// decoding and the shared functions tests see (math, sampler, data port,
// URB).
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "eu_exec_internal.h"

namespace eu_exec {

namespace {

// Clamps to 0..1 with a NaN giving 0, so 1.5 becomes 1 and -2 becomes 0.
float saturate_float(float x) { return std::isnan(x) ? 0.0f : std::fmin(std::fmax(x, 0.0f), 1.0f); }

// Registers are plain bytes here, so the value is copied out with memcpy rather than through a
// cast pointer. A register is 32 bytes, so `element` runs 0 to 7 and the caller picks the
// register.
float payload_float(const uint8_t *reg, unsigned element) {
  float f;
  std::memcpy(&f, reg + element * 4, 4);
  return f;
}

uint32_t payload_dword(const uint8_t *reg, unsigned element) {
  uint32_t d;
  std::memcpy(&d, reg + element * 4, 4);
  return d;
}

}  // namespace

// Below generation 6 source 0 is moved into the implied message register
// on the way, as a MOV of the SEND's own execution size and region would,
// but whatever the channel enables: the header (g0 with the pixel mask) is
// copied whole even when the first pixels of a dispatch are not covered.
void eu_machine::detail::implied_move(unsigned mrf) {
  const operand src = decode_src(0);
  // With a null source nothing is moved: the message registers already hold the payload.
  if (src.is_null())
    return;
  operand dst;
  dst.file = BRW_MESSAGE_REGISTER_FILE;
  dst.nr = mrf;
  dst.type = src.type;
  dst.hstride = BRW_HORIZONTAL_STRIDE_1;
  const fast_region &f = cur->src_fast[0];
  // The short path for a source whose element offsets are already worked out in `at`. It also
  // needs the result to end inside the message registers: 16 channels of 4 bytes from register 2
  // fill bytes 64 to 127. Anything else goes through the general read and write below.
  if (f.ok && mrf * 32 + exec * f.size <= sizeof m.mrf_) {
    // The elements in order into consecutive bytes of the register.
    uint8_t moved[16 * 4];
    // All elements are gathered before any is stored, because the source may itself lie in the
    // message registers and overlap the destination.
    const uint8_t *file = f.mrf ? m.mrf_ : m.grf_;
    for (unsigned i = 0; i < exec; i++)
      std::memcpy(moved + i * f.size, file + f.at[i], f.size);
    std::memcpy(m.mrf_ + mrf * 32, moved, exec * f.size);
    return;
  }
  // Read everything first, then write, for the same overlap as on the short path.
  uint32_t moved[16];
  for (unsigned i = 0; i < exec; i++)
    moved[i] = read_raw(src, i);
  for (unsigned i = 0; i < exec; i++)
    write_raw(dst, i, moved[i]);
}

// Points at the 32 bytes of payload register `reg`, counted from the start of the message. It
// relies on payload_file and payload_nr, so execute_send must set both before a message handler
// runs. The cast is there because bytes() is not const; the result is handed out read-only.
const uint8_t *eu_machine::detail::payload_reg(unsigned reg) const {
  return const_cast<detail *>(this)->bytes(payload_file, int64_t(payload_nr + reg) * 32, 32);
}

// Stores `size` raw bytes of an answer at register `reg` of the destination. The channel enables
// are not consulted, so disabled channels are overwritten as well; send_math, which must respect
// them, writes its results itself. A null destination drops the answer.
void eu_machine::detail::respond(unsigned reg, const void *data, unsigned size) {
  if (send_dst.is_null())
    return;
  if (send_dst.file != BRW_GENERAL_REGISTER_FILE || send_dst.indirect)
    fail("message response into register file %u", send_dst.file);
  std::memcpy(bytes(BRW_GENERAL_REGISTER_FILE, int64_t(send_dst.nr + reg) * 32 + send_dst.subnr, size), data, size);
}

// Decodes the destination, then the descriptor, then places the payload, and only then calls the
// handler of the shared function. The handlers depend on that order: they take send_dst and the
// payload position from the members set here and read the rest of the descriptor from the
// instruction.
void eu_machine::detail::execute_send() {
  send_dst = decode_dst();
  if (insn->get(BRW_INSN_SRC[1].file) != BRW_IMMEDIATE_VALUE)
    fail("message descriptor in a register");
  unsigned sfid, mlen, rlen;
  bool header;
  // The shared function's number sits in a different field on each generation. Generation 6 uses
  // the condition-modifier field for it, the same field that below generation 6 names the message
  // register.
  switch (m.gen_) {
  case 4:
    sfid = insn->get(BRW_MSG_GEN4_SFID);
    mlen = insn->get(BRW_MSG_GEN4_MLEN);
    rlen = insn->get(BRW_MSG_GEN4_RLEN);
    header = true;  // generation 4 has no header-present bit; its messages carry one
    break;
  case 5:
    sfid = insn->get(BRW_INSN_GEN5_SEND_SFID);
    mlen = insn->get(BRW_MSG_GEN5_MLEN);
    rlen = insn->get(BRW_MSG_GEN5_RLEN);
    header = insn->get(BRW_MSG_GEN5_HEADER_PRESENT) != 0;
    break;
  default:
    sfid = insn->get(BRW_INSN_COND_MOD);
    mlen = insn->get(BRW_MSG_GEN5_MLEN);
    rlen = insn->get(BRW_MSG_GEN5_RLEN);
    header = insn->get(BRW_MSG_GEN5_HEADER_PRESENT) != 0;
    break;
  }
  const bool end = insn->get(BRW_MSG_EOT) != 0;
  if (m.gen_ == 5 && insn->get(BRW_INSN_GEN5_SEND_EOT) != unsigned(end))
    fail("end-of-thread copy differs from the descriptor's");

  if (m.gen_ < 6) {
    const unsigned mrf = insn->get(BRW_INSN_COND_MOD);
    // The move comes before any payload read, since for many messages it is what puts the first
    // register in place.
    implied_move(mrf);
    payload_file = BRW_MESSAGE_REGISTER_FILE;
    payload_nr = mrf;
  } else {
    const operand src = decode_src(0);
    if (src.file != BRW_MESSAGE_REGISTER_FILE && src.file != BRW_GENERAL_REGISTER_FILE)
      fail("message payload in register file %u", src.file);
    payload_file = src.file;
    // Only the low seven bits count as the register number, so 0x82 means register 2.
    payload_nr = src.nr & 0x7F;
  }
  // Must precede the range check below, where `mlen - 1` would wrap around for a length of 0.
  if (mlen == 0)
    fail("message of no registers");
  payload_reg(mlen - 1);  // the whole payload lies in its file

  switch (sfid) {
  case BRW_SFID_MATH:
    if (m.gen_ == 6)
      fail("math message on generation 6");
    send_math(mlen, rlen);
    break;
  case BRW_SFID_SAMPLER: send_sampler(mlen, rlen, header); break;
  case BRW_SFID_DATAPORT_READ: send_dp_read(mlen, rlen); break;
  case BRW_SFID_DATAPORT_WRITE: send_dp_write(mlen, header, end); break;
  case BRW_SFID_URB: send_urb(mlen, rlen, end); break;
  default: fail("message to shared function %u", sfid);
  }
  // Set after the handler, so a thread's last message takes full effect before the thread counts
  // as ended.
  if (end)
    eot = true;
}

// ---------------------------------------------------------------------------
// Math (generations 4 and 5).
// ---------------------------------------------------------------------------

void eu_machine::detail::send_math(unsigned mlen, unsigned rlen) {
  const unsigned function = insn->get(BRW_MSG_MATH_FUNCTION);
  const bool sat = insn->get(BRW_MSG_MATH_SATURATE) != 0;
  // Only the power function has a second operand, carried in a second payload register.
  const bool two = function == BRW_MATH_FUNCTION_POW;
  const bool sincos = function == BRW_MATH_FUNCTION_SINCOS;
  if (function >= BRW_MATH_FUNCTION_INT_DIV_QUOTIENT_AND_REMAINDER)
    fail("integer division message");
  // The shape follows from the function: POW sends two registers, SINCOS is answered in two, and
  // the others use one each way.
  if (mlen != (two ? 2u : 1u) || rlen != (sincos ? 2u : 1u))
    fail("math message of %u registers answered in %u", mlen, rlen);
  const uint8_t *x = payload_reg(0);
  const uint8_t *y = two ? payload_reg(1) : nullptr;
  // All eight lanes are computed whatever the enables; these are applied when the results are
  // written.
  float result[2][8] = {};
  for (unsigned i = 0; i < 8; i++) {
    const float a = payload_float(x, i), b = y ? payload_float(y, i) : 0.0f;
    if (sincos) {
      // Sine goes to the first answer register and cosine to the one after it.
      result[0][i] = math_function(BRW_MATH_FUNCTION_SIN, a, 0);
      result[1][i] = math_function(BRW_MATH_FUNCTION_COS, a, 0);
    } else {
      result[0][i] = math_function(function, a, b);
    }
  }
  for (unsigned r = 0; r < rlen; r++) {
    for (unsigned i = 0; i < exec && i < 8; i++) {
      if (!enabled(i))
        continue;
      const float v = sat ? saturate_float(result[r][i]) : result[r][i];
      // The destination is rewritten as packed floats, whatever type and stride the instruction
      // gave, because the answer is always eight consecutive floats to a register.
      operand d = send_dst;
      d.nr += r;
      d.type = BRW_REGISTER_TYPE_F;
      d.hstride = BRW_HORIZONTAL_STRIDE_1;
      write_raw(d, i, std::bit_cast<uint32_t>(v));
    }
  }
}

// ---------------------------------------------------------------------------
// Sampler.
// ---------------------------------------------------------------------------

void eu_machine::detail::send_sampler(unsigned mlen, unsigned rlen, bool header) {
  sample_request req;
  req.surface = insn->get(BRW_MSG_BINDING_TABLE);
  req.sampler = insn->get(BRW_MSG_SAMPLER);
  if (m.gen_ == 4 && !m.g4x_) {
    if (insn->get(BRW_MSG_SAMPLER_965_RETURN_FORMAT) != 0)
      fail("sampler return format %u", insn->get(BRW_MSG_SAMPLER_965_RETURN_FORMAT));
    req.message_type = insn->get(BRW_MSG_SAMPLER_965_TYPE);
  } else {
    req.message_type = insn->get(BRW_MSG_SAMPLER_TYPE);
  }
  // From generation 5 the descriptor states the width (1 for 8 pixels, 2 for 16). Before that it
  // is taken from the SEND's execution size.
  if (m.gen_ >= 5) {
    const unsigned simd = insn->get(BRW_MSG_SAMPLER_SIMD_MODE);
    if (simd != 1 && simd != 2)
      fail("sampler SIMD mode %u", simd);
    req.width = simd == 2 ? 16 : 8;
  } else {
    req.width = exec == 16 ? 16 : 8;
  }

  // Registers that one coordinate, or one returned channel, takes: 1 for 8 pixels, 2 for 16.
  const unsigned per_coord = req.width / 8;
  const unsigned first = header ? 1 : 0;
  unsigned disabled = 0;
  // Bits 12 to 15 of header dword 2 switch off returned channels. With 0x7000 there, `disabled` is
  // 7 and only the fourth channel comes back, in the first answer register. Without a header all
  // four are returned.
  if (header)
    disabled = payload_dword(payload_reg(0), 2) >> 12 & 0xF;
  if ((mlen - first) % per_coord)
    fail("sampler payload of %u registers", mlen);
  // Coordinates beyond what the request can hold are left out. A 16-wide message of 5 registers
  // with a header carries (5 - 1) / 2 = 2.
  req.coord_count = std::min(unsigned(req.coords.size()), (mlen - first) / per_coord);
  // Pixels 8 to 15 are in the second register of their coordinate: 16 wide with a header,
  // coordinate 1 of pixel 9 is element 1 of register 1 + 2 + 1 = 4.
  for (unsigned c = 0; c < req.coord_count; c++)
    for (unsigned p = 0; p < req.width; p++)
      req.coords[c][p] = payload_float(payload_reg(first + c * per_coord + p / 8), p % 8);

  texel_result texels{};
  if (!m.hooks.sample)
    fail("sampler message to surface %u with nothing to answer it", req.surface);
  if (!m.hooks.sample(req, texels))
    fail("sampler request to surface %u not answered", req.surface);

  // The enabled channels, in order, each in per_coord registers.
  unsigned reg = 0;
  // `reg` advances only for returned channels, so the answer has no gaps, and it stops at the
  // response length when the descriptor asks for fewer registers.
  for (unsigned k = 0; k < 4 && reg < rlen; k++) {
    if (disabled >> k & 1)
      continue;
    for (unsigned half = 0; half < per_coord && reg < rlen; half++, reg++)
      respond(reg, &texels[k][half * 8], 32);
  }
}

// ---------------------------------------------------------------------------
// Data port.
// ---------------------------------------------------------------------------

namespace {

// Bytes of an oword block message by its control, and the registers they
// fill.
unsigned oword_block_bytes(unsigned control) {
  switch (control) {
  case BRW_DATAPORT_OWORD_BLOCK_1_OWORDLOW: return 16;
  case BRW_DATAPORT_OWORD_BLOCK_2_OWORDS: return 32;
  case BRW_DATAPORT_OWORD_BLOCK_4_OWORDS: return 64;
  }
  fail("oword block control %u", control);
}

}  // namespace

void eu_machine::detail::send_dp_read(unsigned mlen, unsigned rlen) {
  // Generation 5 shares the G4X layout; only the first generation 4 parts have their own, along
  // with another code for the dual-block read.
  const brw_dp_read_layout &layout = m.gen_ == 6             ? BRW_DP_READ_GEN6
                                     : m.gen_ == 5 || m.g4x_ ? BRW_DP_READ_G4X
                                                             : BRW_DP_READ_965;
  const unsigned surface = insn->get(BRW_MSG_BINDING_TABLE);
  const unsigned control = insn->get(layout.control);
  const unsigned type = insn->get(layout.type);
  const unsigned dual = m.gen_ == 4 && !m.g4x_ ? BRW_DATAPORT_READ_MESSAGE_OWORD_DUAL_BLOCK_READ_965
                                               : BRW_DATAPORT_READ_MESSAGE_OWORD_DUAL_BLOCK_READ;
  // Generation 6 counts block offsets in owords, the others in bytes.
  const uint64_t unit = m.gen_ == 6 ? 16 : 1;

  // Copies `size` bytes of a surface. The scratch index is served from the machine's scratch
  // memory first; for other surfaces an installed hook takes precedence over the bound buffers.
  // Offsets are 64 bits wide so that a 32-bit offset times 16 cannot wrap past the range checks.
  auto fetch = [&](uint64_t offset, void *out, unsigned size) {
    if (surface == BRW_SCRATCH_BINDING_TABLE_INDEX) {
      if (offset + size > m.scratch.size())
        fail("scratch read of %u bytes at %llu past its %zu", size, (unsigned long long)offset, m.scratch.size());
      std::memcpy(out, &m.scratch[offset], size);
      return;
    }
    if (m.hooks.constant_read) {
      if (!m.hooks.constant_read(surface, offset, out, size))
        fail("constant read of surface %u at %llu refused", surface, (unsigned long long)offset);
      return;
    }
    const auto bound = m.constants_.find(surface);
    if (bound == m.constants_.end())
      fail("no buffer bound to surface %u", surface);
    if (offset + size > bound->second.size())
      fail("read of %u bytes at %llu past the %zu of surface %u", size, (unsigned long long)offset,
           bound->second.size(), surface);
    std::memcpy(out, &bound->second[offset], size);
  };

  uint8_t data[64] = {};
  if (type == BRW_DATAPORT_READ_MESSAGE_OWORD_BLOCK_READ) {
    const unsigned size = oword_block_bytes(control);
    // Rounded up to whole registers: 16 bytes and 32 bytes take one, 64 take two. A 16-byte answer
    // leaves the upper half of its register unchanged.
    if (rlen != (size + 31) / 32)
      fail("oword block read of %u bytes answered in %u registers", size, rlen);
    fetch(uint64_t(payload_dword(payload_reg(0), 2)) * unit, data, size);
    respond(0, data, size);
    return;
  }
  if (type == dual) {
    // One oword for each of the two vertices, at the offsets in dwords 0
    // and 4 of the second register.
    if (mlen != 2 || rlen != 1 || control != BRW_DATAPORT_OWORD_BLOCK_1_OWORDLOW)
      fail("dual-block read shape");
    const uint8_t *offsets = payload_reg(1);
    // The first vertex's oword fills the low half of the answer and the second's the high half. On
    // generation 6 an offset of 3 reads from byte 48.
    fetch(uint64_t(payload_dword(offsets, 0)) * unit, data, 16);
    fetch(uint64_t(payload_dword(offsets, 4)) * unit, data + 16, 16);
    respond(0, data, 32);
    return;
  }
  fail("data-port read message type %u", type);
}

void eu_machine::detail::send_dp_write(unsigned mlen, bool header, bool end) {
  const brw_dp_write_layout &layout = m.gen_ == 6 ? BRW_DP_WRITE_GEN6 : BRW_DP_WRITE_GEN4;
  const unsigned surface = insn->get(BRW_MSG_BINDING_TABLE);
  const unsigned control = insn->get(layout.control);
  const unsigned type = insn->get(layout.type);
  const unsigned rt_type =
      m.gen_ == 6 ? GEN6_DATAPORT_WRITE_MESSAGE_RENDER_TARGET_WRITE : BRW_DATAPORT_WRITE_MESSAGE_RENDER_TARGET_WRITE;
  if (type == rt_type) {
    rt_write w;
    w.surface = surface;
    w.eot = end;
    w.last_render_target = insn->get(layout.last_render_target) != 0;
    if (control == BRW_DATAPORT_RENDER_TARGET_WRITE_SIMD16_SINGLE_SOURCE)
      w.width = 16;
    else if (control == BRW_DATAPORT_RENDER_TARGET_WRITE_SIMD8_SINGLE_SOURCE_SUBSPAN01)
      w.width = 8;
    else
      fail("render-target write control %u", control);
    // The header is two registers; then red, green, blue and alpha, each
    // in one register per 8 pixels: on generation 6 a channel's registers
    // follow each other, below it all four channels of pixels 0-7 come
    // before those of pixels 8-15.
    const unsigned first = (header ? 2 : 0) + (m.rt_write_aa_data ? 1 : 0);
    const unsigned per_channel = w.width / 8;
    // With a header and no antialiasing register, a 16-wide write needs at least 2 + 4 * 2 = 10
    // registers.
    if (mlen < first + 4 * per_channel)
      fail("render-target write of %u registers", mlen);
    // Channels both enabled now and dispatched at the start; the mask in the header is kept apart
    // in header_mask.
    w.pixel_mask = mask & dispatch;
    w.header = header;
    if (m.rt_write_aa_data) {
      // The coverage register directly follows the header, with one byte for each pixel.
      const uint8_t *aa = payload_reg(header ? 2 : 0);
      w.aa_alpha.assign(aa, aa + w.width);
    }
    if (header) {
      // Generation 6 keeps the pixel mask in dword 7 of the second header register, the others in
      // dword 0 of the first; the low 16 bits are kept.
      w.header_mask = uint16_t(m.gen_ == 6 ? payload_dword(payload_reg(1), 7) : payload_dword(payload_reg(0), 0));
      if (m.gen_ == 6)
        w.render_target_index = payload_dword(payload_reg(0), 2);
    }
    w.colours.resize(w.width);
    for (unsigned p = 0; p < w.width; p++)
      for (unsigned c = 0; c < 4; c++) {
        // For green (c = 1) of pixel 9 in a 16-wide write this is 1 * 2 + 1 = 3 on generation 6
        // and 1 * 4 + 1 = 5 below it.
        const unsigned reg = m.gen_ == 6 ? c * per_channel + p / 8 : p / 8 * 4 + c;
        w.colours[p][c] = payload_float(payload_reg(first + reg), p % 8);
      }
    // Source depth, one register per 8 pixels, is next when the message
    // carries it; whether the pixels take it is the WM state's to say.
    const unsigned depth_at = first + 4 * per_channel;
    // Depth is recognised by the message length alone. In a 16-wide write with a header and no
    // antialiasing register, 12 registers include source depth and 14 also destination depth.
    if (mlen >= depth_at + per_channel) {
      w.depth.resize(w.width);
      for (unsigned p = 0; p < w.width; p++)
        w.depth[p] = payload_float(payload_reg(depth_at + p / 8), p % 8);
    }
    if (mlen >= depth_at + 2 * per_channel) {
      w.dest_depth.resize(w.width);
      for (unsigned p = 0; p < w.width; p++)
        w.dest_depth[p] = payload_dword(payload_reg(depth_at + per_channel + p / 8), p % 8);
    }
    w.length = mlen;
    m.rt_writes.push_back(w);
    if (m.hooks.render_target_write)
      m.hooks.render_target_write(w);
    return;
  }
  // Besides render-target writes only oword blocks to scratch are accepted.
  if (type != BRW_DATAPORT_WRITE_MESSAGE_OWORD_BLOCK_WRITE || surface != BRW_SCRATCH_BINDING_TABLE_INDEX)
    fail("data-port write message type %u to surface %u", type, surface);
  const unsigned size = oword_block_bytes(control);
  // One header register, then the data rounded up to whole registers.
  if (mlen != 1 + (size + 31) / 32)
    fail("scratch write of %u bytes in %u registers", size, mlen);
  const uint64_t offset = uint64_t(payload_dword(payload_reg(0), 2)) * (m.gen_ == 6 ? 16 : 1);
  if (offset + size > m.scratch.size())
    fail("scratch write of %u bytes at %llu past its %zu", size, (unsigned long long)offset, m.scratch.size());
  // A register at a time, the last possibly in part: 16 bytes copy half of register 1, 64 bytes
  // copy registers 1 and 2.
  for (unsigned done = 0; done < size; done += 32)
    std::memcpy(&m.scratch[offset + done], payload_reg(1 + done / 32), std::min(32u, size - done));
  // The commit write-back leaves the destination as it was.
}

// ---------------------------------------------------------------------------
// URB.
// ---------------------------------------------------------------------------

void eu_machine::detail::send_urb(unsigned mlen, unsigned rlen, bool end) {
  urb_message msg;
  // On generation 4 the opcode is not read from the descriptor; every message counts as a write.
  msg.opcode = m.gen_ == 4 ? BRW_URB_OPCODE_WRITE : insn->get(BRW_MSG_URB_OPCODE);
  msg.offset = insn->get(BRW_MSG_URB_OFFSET);
  msg.swizzle = insn->get(BRW_MSG_URB_SWIZZLE);
  msg.allocate = insn->get(BRW_MSG_URB_ALLOCATE) != 0;
  msg.used = insn->get(BRW_MSG_URB_USED) != 0;
  msg.complete = insn->get(BRW_MSG_URB_COMPLETE) != 0;
  msg.eot = end;
  if (msg.opcode > BRW_URB_OPCODE_FF_SYNC)
    fail("URB opcode %u", msg.opcode);
  for (unsigned e = 0; e < 8; e++)
    msg.header[e] = payload_dword(payload_reg(0), e);
  // Register 0 is the header, so data starts at register 1.
  for (unsigned r = 1; r < mlen; r++) {
    std::array<uint32_t, 8> reg;
    std::memcpy(reg.data(), payload_reg(r), 32);
    msg.data.push_back(reg);
  }

  if (msg.opcode == BRW_URB_OPCODE_WRITE) {
    // Interleaved writes hold a slot of each of two vertices per register;
    // the others two consecutive slots of one vertex.
    auto slot = [](const std::array<uint32_t, 8> &reg, unsigned half) {
      // `half` 0 takes dwords 0 to 3 and 1 takes dwords 4 to 7, with the bits reinterpreted as
      // floats.
      std::array<float, 4> s;
      std::memcpy(s.data(), &reg[half * 4], 16);
      return s;
    };
    // Three data registers give two vertices of three slots each when interleaved, or one vertex
    // of six slots when not.
    if (msg.swizzle == BRW_URB_SWIZZLE_INTERLEAVE) {
      msg.vertices.resize(2);
      for (const auto &reg : msg.data)
        for (unsigned v = 0; v < 2; v++)
          msg.vertices[v].push_back(slot(reg, v));
    } else if (msg.swizzle == BRW_URB_SWIZZLE_NONE) {
      msg.vertices.resize(1);
      for (const auto &reg : msg.data)
        for (unsigned half = 0; half < 2; half++)
          msg.vertices[0].push_back(slot(reg, half));
    } else if (msg.swizzle != BRW_URB_SWIZZLE_TRANSPOSE) {
      // Transposed writes (the SF's coefficients) keep only their data
      // registers.
      fail("URB swizzle %u", msg.swizzle);
    }
  }

  // Starts as zeros, which is what the thread receives when no hook is installed.
  std::vector<std::array<uint32_t, 8>> response(rlen, std::array<uint32_t, 8>{});
  if (m.hooks.urb)
    m.hooks.urb(msg, response);
  // The message is moved away here, so nothing after this line may use it.
  m.urb_messages.push_back(std::move(msg));
  for (unsigned r = 0; r < rlen && r < response.size(); r++)
    respond(r, response[r].data(), 32);
}

// Rebuilds one vertex by replaying the recorded URB writes in order, so a later write to a slot
// replaces an earlier one. Slots skipped between writes read as zero, and a vertex never written
// gives an empty result.
std::vector<std::array<float, 4>> eu_machine::vue(unsigned vertex) const {
  std::vector<std::array<float, 4>> slots;
  for (const urb_message &msg : urb_messages) {
    // Transposed writes have no decoded vertices, so the index test skips them too.
    if (msg.opcode != BRW_URB_OPCODE_WRITE || vertex >= msg.vertices.size())
      continue;
    const auto &written = msg.vertices[vertex];
    const size_t first = 2 * size_t(msg.offset);  // a row holds two slots of a vertex
    // Grows only: a write at offset 1 with four slots covers slots 2 to 5 and needs at least six,
    // but a shorter one never cuts off slots already there.
    if (slots.size() < first + written.size())
      slots.resize(first + written.size(), std::array<float, 4>{});
    std::copy(written.begin(), written.end(), slots.begin() + long(first));
  }
  return slots;
}

}  // namespace eu_exec
