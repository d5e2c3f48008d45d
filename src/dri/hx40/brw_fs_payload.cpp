// Where the fragment thread of the GLSL backend finds its inputs and leaves
// its outputs: attribute set-up slots, pixel centres and barycentric deltas,
// interpolated inputs, render-target writes, and the placement of push
// constants in the CURBE (with the excess pulled from the constant buffer).
//
// The register file at dispatch width 8: the payload (g0 header, g1 pixel
// and set-up data, then depth, W and stencil as the WM compiler laid them
// out), the push constants (8 floats a register), the attribute set-up
// data (2 registers a slot), then the virtual registers.

#include "dri/hx40/brw_fs.h"
#include "dri/hx40/brw_thread_prog.h"
#include "glsl/glsl_types.h"
#include "util/ralloc.h"
#include "main/mtypes.h"
#include "program/prog_parameter.h"
#include "program/program.h"

namespace {

// Only these two inputs obey the key's flat_shading and colors_linear in interp_input; other
// inputs ignore both flags.
bool is_color_location(int location) { return location == int(FRAG_ATTRIB_COL0) || location == int(FRAG_ATTRIB_COL1); }

// The upper-left pixel of each 2x2 subspan in g1 (x in words 4 and 6, y in
// 5 and 7), read twice per subspan, plus the per-pixel offsets.
fs_operand subspan_origin(unsigned word) {
  // The region repeats one word across four channels, then steps two words: with word 4, channels
  // 0 to 3 read g1.4 and channels 4 to 7 read g1.6.
  return fs_operand(brw_reg(BRW_GENERAL_REGISTER_FILE, 1, word, BRW_REGISTER_TYPE_UW, BRW_VERTICAL_STRIDE_2,
                            BRW_WIDTH_4, BRW_HORIZONTAL_STRIDE_0, BRW_SWIZZLE_XYZW, BRW_WRITEMASK_XYZW));
}

// A V immediate holds eight signed 4-bit values, the lowest nibble for channel 0. So 0x10101010
// gives x offsets 0,1,0,1 in each subspan and 0x11001100 gives y offsets 0,0,1,1.
fs_operand packed_offsets(uint32_t nibbles) { return fs_operand::immediate_ud(nibbles).retyped(BRW_IMMEDIATE_TYPE_V); }

fs_operand payload_reg(unsigned nr) { return fs_operand(brw_vec8_grf(nr, 0)); }

fs_operand message_reg(int n) { return fs_operand(FS_FILE_MESSAGE, n); }

}  // namespace

// ---- attribute slots ----

void fs_visitor::layout_input_slots() {
  int slots = 0;
  // -1 marks an attribute without set-up data; interp_input skips such a location and
  // interp_setup_reg fails on it.
  for (int32_t &slot : urb_setup)
    slot = -1;
  if (gen() >= 6) {
    slots = int(gen6_fs_input_layout(fp->InputsRead, c->key.vs_outputs, c->key.two_sided_colors, urb_setup));
  } else {
    // The SF program sets up every slot of the VUE in order, also those
    // that carry no fragment attribute.
    for (unsigned r = 0; r < BRW_VUE_SLOTS; r++) {
      if (!(c->key.vs_outputs >> r & 1))
        continue;
      if (const int attribute = brw_fragment_attribute_of_slot(r); attribute >= 0)
        urb_setup[attribute] = slots;
      // The count advances even when the slot has no fragment attribute, or later attributes would
      // read their neighbour's set-up. With VUE slots 0, 1 and 3 written and only slot 3 carrying
      // an attribute, that attribute gets set-up slot 2 and the count ends at 3.
      slots++;
    }
  }
  c->prog_data.attr_read_regs = uint32_t(2 * slots);
}

// The register number returned counts from the start of the set-up data, not from g0.
// relocate_interpolation_sources adds the real start once the size of the push constants is known.
brw_reg fs_visitor::interp_setup_reg(int location, int channel) {
  const int slot = location >= 0 && location < int(FRAG_ATTRIB_MAX) ? urb_setup[location] : -1;
  if (slot < 0) {
    // An attribute the set-up does not deliver.
    failed = true;
    // A placeholder operand, so that the caller can go on building its instruction; the failed
    // flag is what rejects the program.
    return brw_vec1_grf(0, 0);
  }
  // Each channel has four floats of set-up, two channels to a register. Slot 3 channel 2 is
  // register 7 from float 0, and channel 3 is register 7 from float 4.
  return brw_vec1_grf(unsigned(2 * slot + channel / 2), unsigned(channel % 2 * 4));
}

// ---- pixel centres, deltas and W ----

void fs_visitor::setup_interpolation_gen4() {
  // The members filled here (pixel_x, pixel_y, the deltas, wpos_w and pixel_w) are operands of the
  // code from interp_input and setup_frag_coord, so these instructions must come earlier in the
  // program.
  current_annotation = "compute pixel centers";
  pixel_x = fs_operand(this, glsl_type::uint_type).retyped(BRW_REGISTER_TYPE_UW);
  pixel_y = fs_operand(this, glsl_type::uint_type).retyped(BRW_REGISTER_TYPE_UW);
  append(fs_instruction(BRW_OPCODE_ADD, pixel_x, subspan_origin(4), packed_offsets(0x10101010)));
  append(fs_instruction(BRW_OPCODE_ADD, pixel_y, subspan_origin(5), packed_offsets(0x11001100)));

  current_annotation = "compute pixel deltas from v0";
  // A vec2 is one virtual register of size two, which keeps the deltas adjacent through
  // allocation. The allocator also gives delta_x.reg an even first register when PLN is in use
  // before generation 6.
  if (brw->plane_insn) {
    // PLN reads delta X and delta Y from adjacent registers.
    delta_x = fs_operand(this, glsl_type::vec2_type);
    delta_y = delta_x.at_offset(1);
  } else {
    delta_x = fs_operand(this, glsl_type::float_type);
    delta_y = fs_operand(this, glsl_type::float_type);
  }
  // The set-up is relative to the first vertex, whose x and y are in g1.0 and g1.1; adding the
  // negated value subtracts it.
  append(fs_instruction(BRW_OPCODE_ADD, delta_x, pixel_x, fs_operand(brw_vec1_grf(1, 0)).negated()));
  append(fs_instruction(BRW_OPCODE_ADD, delta_y, pixel_y, fs_operand(brw_vec1_grf(1, 1)).negated()));

  current_annotation = "compute pos.w and 1/pos.w";
  wpos_w = fs_operand(this, glsl_type::float_type);
  append(fs_instruction(FS_OP_LINEAR_INTERP, wpos_w, delta_x, delta_y,
                        fs_operand(interp_setup_reg(int(FRAG_ATTRIB_WPOS), 3))));
  // The reciprocal of the interpolated W is the factor interp_input multiplies by, so it can only
  // be computed after wpos_w.
  pixel_w = fs_operand(this, glsl_type::float_type);
  append_math(FS_OP_MATH_INV, pixel_w, wpos_w);
  current_annotation = nullptr;
}

// W runs the other way here than in setup_interpolation_gen4: the payload delivers pixel_w and
// wpos_w is computed as its reciprocal. Both methods leave the same meaning in the two members, so
// setup_frag_coord can use wpos_w on either path.
void fs_visitor::setup_interpolation_gen6() {
  current_annotation = "compute pixel centers";
  const fs_operand int_x = fs_operand(this, glsl_type::uint_type).retyped(BRW_REGISTER_TYPE_UW);
  const fs_operand int_y = fs_operand(this, glsl_type::uint_type).retyped(BRW_REGISTER_TYPE_UW);
  append(fs_instruction(BRW_OPCODE_ADD, int_x, subspan_origin(4), packed_offsets(0x10101010)));
  append(fs_instruction(BRW_OPCODE_ADD, int_y, subspan_origin(5), packed_offsets(0x11001100)));
  pixel_x = fs_operand(this, glsl_type::float_type);
  pixel_y = fs_operand(this, glsl_type::float_type);
  // The sums are made in words because the packed offsets are integers; these moves convert them
  // to float.
  append(fs_instruction(BRW_OPCODE_MOV, pixel_x, int_x));
  append(fs_instruction(BRW_OPCODE_MOV, pixel_y, int_y));

  current_annotation = "compute pos.w";
  pixel_w = payload_reg(c->src_w_grf);
  wpos_w = fs_operand(this, glsl_type::float_type);
  append_math(FS_OP_MATH_INV, wpos_w, pixel_w);

  // The deltas come ready in the payload, already in adjacent registers with an even first one, so
  // no virtual register is needed for them.
  delta_x = payload_reg(2);
  delta_y = payload_reg(3);
  current_annotation = nullptr;
}

// ---- inputs ----

fs_operand *fs_visitor::interp_input(ir_variable *ir) {
  fs_operand *storage = keep_operand(fs_operand(this, ir->type).retyped(BRW_REGISTER_TYPE_F));
  if (storage == nullptr)
    return nullptr;
  const glsl_type *type = ir->type;
  unsigned elements = 1;
  if (type->is_array()) {
    elements = type->length;
    type = type->fields.array_element;
    // An array whose length is still zero has no known number of locations to interpolate.
    if (elements == 0) {
      failed = true;
      return storage;
    }
  }

  // A cursor over the storage: reg_offset moves one register per component, while location moves
  // one per column. A vec3[2] thus fills six registers from two locations.
  fs_operand attr = *storage;
  int location = ir->location;
  for (unsigned e = 0; e < elements; e++) {
    for (unsigned column = 0; column < type->matrix_cols; column++, location++) {
      if (location < 0 || location >= int(FRAG_ATTRIB_MAX)) {
        failed = true;
        return storage;
      }
      if (urb_setup[location] == -1) {
        // Not delivered by the set-up: the channels stay undefined.
        attr.reg_offset += type->vector_elements;
        continue;
      }
      const bool color = is_color_location(location);
      for (unsigned k = 0; k < type->vector_elements; k++, attr.reg_offset++) {
        const brw_reg setup = interp_setup_reg(location, int(k));
        // Flat colours take only the constant term, the fourth float of the channel's set-up.
        if (color && c->key.flat_shading) {
          append(fs_instruction(FS_OP_CONST_INTERP, attr, fs_operand(brw_suboffset(setup, 3))));
          continue;
        }
        // The set-up operand must stay in source 2 here, and in source 0 of FS_OP_CONST_INTERP, as
        // relocate_interpolation_sources looks for it there.
        append(fs_instruction(FS_OP_LINEAR_INTERP, attr, delta_x, delta_y, fs_operand(setup)));
        // Before generation 6 perspective correction is a separate multiply by pixel_w. Colours
        // that the key wants linear in screen space leave it out.
        if (gen() < 6 && !(color && c->key.colors_linear))
          append(fs_instruction(BRW_OPCODE_MUL, attr, attr, pixel_w));
      }
    }
  }
  return storage;
}

fs_operand *fs_visitor::setup_frag_coord(ir_variable *ir) {
  fs_operand *storage = keep_operand(fs_operand(this, glsl_type::vec4_type));
  if (storage == nullptr)
    return nullptr;
  fs_operand wpos = *storage;

  // Pixel column 10 gives 10.0 with integer centres and 10.5 otherwise.
  if (ir->pixel_center_integer)
    append(fs_instruction(BRW_OPCODE_MOV, wpos, pixel_x));
  else
    append(fs_instruction(BRW_OPCODE_ADD, wpos, pixel_x, fs_operand(0.5f)));
  wpos.reg_offset++;

  // Window coordinates count y from the bottom, the pixel centres from the
  // top; a framebuffer object is drawn upside down already.
  const bool keep_y = bool(ir->origin_upper_left) != bool(c->key.draws_to_fbo);
  if (keep_y && ir->pixel_center_integer) {
    append(fs_instruction(BRW_OPCODE_MOV, wpos, pixel_y));
  } else {
    fs_operand y = pixel_y;
    float offset = ir->pixel_center_integer ? 0.0f : 0.5f;
    // Flipping computes height - 1 - y plus the centre offset. With a height of 100, row 0 becomes
    // 99.5, or 99 with integer centres. The negation is on a copy, so pixel_y itself is unchanged
    // for later users.
    if (!keep_y) {
      y.negate = !y.negate;
      offset += float(c->key.draw_height) - 1.0f;
    }
    append(fs_instruction(BRW_OPCODE_ADD, wpos, y, fs_operand(offset)));
  }
  wpos.reg_offset++;

  if (gen() < 6)
    append(fs_instruction(FS_OP_LINEAR_INTERP, wpos, delta_x, delta_y,
                          fs_operand(interp_setup_reg(int(FRAG_ATTRIB_WPOS), 2))));
  else
    append(fs_instruction(BRW_OPCODE_MOV, wpos, payload_reg(c->src_depth_grf)));
  wpos.reg_offset++;

  append(fs_instruction(BRW_OPCODE_MOV, wpos, wpos_w));
  return storage;
}

fs_operand *fs_visitor::setup_front_facing(ir_variable *ir) {
  fs_operand *storage = keep_operand(fs_operand(this, ir->type));
  if (storage == nullptr)
    return nullptr;
  const fs_operand facing = *storage;
  if (gen() < 6) {
    // Bit 31 of g1.6 is set for back faces.
    fs_instruction *cmp =
        append(fs_instruction(BRW_OPCODE_CMP, facing, fs_operand(brw_scalar_ud(brw_vec8_grf(1, 0), 6)),
                              fs_operand::immediate_ud(0x80000000u)));
    // The unsigned comparison with 0x80000000 holds exactly when bit 31 is clear, that is for
    // front faces; the AND then reduces the result to 0 or 1.
    cmp->conditional_mod = BRW_CONDITIONAL_L;
    append(fs_instruction(BRW_OPCODE_AND, facing, facing, fs_operand::immediate_ud(1)));
  } else {
    // Bit 15 of g0.0 is set for back faces.
    const brw_reg header = brw_scalar(brw_retype(brw_vec8_grf(0, 0), BRW_REGISTER_TYPE_D), 0);
    // The shift brings bit 15 down to bit 0, the NOT turns "back" into "front", and the AND drops
    // the other header bits. A back face goes 1, 0, 0 in the low bit.
    append(fs_instruction(BRW_OPCODE_ASR, facing, fs_operand(header), fs_operand(15)));
    append(fs_instruction(BRW_OPCODE_NOT, facing, facing));
    append(fs_instruction(BRW_OPCODE_AND, facing, facing, fs_operand(1)));
  }
  return storage;
}

// ---- render-target writes ----

// The alpha test of the key, by the first colour's alpha: pixels that
// fail are killed before any write. The alpha is taken to the colour
// calculator's 8 bits as it rounds it, so one colour region or several
// give the same verdicts.
void fs_visitor::emit_alpha_test(const fs_operand &alpha) {
  // The condition under which a pixel fails, for GL_LESS .. GL_GEQUAL.
  static constexpr uint32_t kFails[] = {BRW_CONDITIONAL_GE, BRW_CONDITIONAL_NZ, BRW_CONDITIONAL_G,
                                        BRW_CONDITIONAL_LE, BRW_CONDITIONAL_Z,  BRW_CONDITIONAL_L};
  const uint32_t func = c->key.alpha_test_func;  // GL_NEVER's low bits 0 .. GL_ALWAYS's 7
  if (func == (GL_ALWAYS & 7))
    return;
  // GL_NEVER needs no comparison: the kill below is emitted without an IF around it and applies to
  // every live pixel.
  const bool conditional = func != (GL_NEVER & 7);
  if (conditional) {
    const fs_operand a8(this, glsl_type::float_type);
    // Clamp, scale, add a half and round down: an alpha of 0.5 becomes 127.5, then 128. The key's
    // reference is compared directly with this, so it must be on the 0 to 255 scale too.
    append(fs_instruction(BRW_OPCODE_MOV, a8, alpha))->saturate = 1;
    append(fs_instruction(BRW_OPCODE_MUL, a8, a8, fs_operand(255.0f)));
    append(fs_instruction(BRW_OPCODE_ADD, a8, a8, fs_operand(0.5f)));
    append(fs_instruction(BRW_OPCODE_RNDD, a8, a8));
    const fs_operand ref(float(c->key.alpha_test_ref));
    // The table has no entry for GL_NEVER, hence the minus one: GL_LESS is 1 and picks entry 0,
    // failing on greater or equal.
    const uint32_t fails = kFails[func - 1];
    // Generation 6 can compare within the IF itself; earlier ones need a CMP that sets the flag
    // and an IF predicated on it.
    if (gen() >= 6) {
      fs_instruction branch(BRW_OPCODE_IF, reg_null_d, a8, ref);
      branch.conditional_mod = fails;
      append(branch);
    } else {
      append(fs_instruction(BRW_OPCODE_CMP, reg_null_cmp, a8, ref))->conditional_mod = fails;
      append(fs_instruction(BRW_OPCODE_IF))->predicated = 1;
    }
  }
  const fs_operand mask(this, glsl_type::uint_type);
  append(fs_instruction(FS_OP_KILL_MASK, mask, reg_null_d));
  append(fs_instruction(FS_OP_KILL_APPLY, reg_null_d, mask));
  if (conditional)
    append(fs_instruction(BRW_OPCODE_ENDIF));
  kill_emitted = true;
}

void fs_visitor::emit_render_target_writes() {
  current_annotation = "FB write header";
  const unsigned regions = c->key.color_region_count;
  const bool header = !(gen() >= 6 && !kill_emitted && regions == 1);
  // The header occupies m0 and m1, so the data begins at m2 with it and at m0 without. The order
  // from here is fixed: antialias and stencil, four colours, source depth, destination depth. With
  // header, stencil and source depth, the colours are m3 to m6, depth is m7 and the length is 8.
  int nr = header ? 2 : 0;

  if (c->aa_stencil_grf != 0)
    append(fs_instruction(BRW_OPCODE_MOV, message_reg(nr++), payload_reg(c->aa_stencil_grf)));
  // Only the place of the colours is reserved now. They are moved in anew for each target below,
  // while the other message registers are filled once and shared by all the writes.
  const int color_mrf = nr;
  nr += 4;
  if (c->depth_to_rt) {
    if (c->writes_depth) {
      const fs_operand *depth = frag_depth ? variable_storage(frag_depth) : nullptr;
      if (depth != nullptr)
        append(fs_instruction(BRW_OPCODE_MOV, message_reg(nr), *depth));
      else
        failed = true;  // the program writes a depth the shader never declared
      nr++;
    } else {
      append(fs_instruction(BRW_OPCODE_MOV, message_reg(nr++), payload_reg(c->src_depth_grf)));
    }
  }
  if (c->dst_depth_grf != 0)
    append(fs_instruction(BRW_OPCODE_MOV, message_reg(nr++), payload_reg(c->dst_depth_grf)));

  fs_operand color;
  int color_slots = 0;
  bool per_target = false;  // gl_FragData[t] for target t; gl_FragColor for all
  if (const fs_operand *s = frag_color ? variable_storage(frag_color) : nullptr) {
    color = *s;
    color_slots = 4;
  } else if (const fs_operand *d = frag_data ? variable_storage(frag_data) : nullptr) {
    color = d->retyped(BRW_REGISTER_TYPE_F);
    color_slots = int(brw_fs_type_slots(frag_data->type));
    per_target = true;
  }
  if (c->key.alpha_test_in_program && color_slots >= 4) {
    current_annotation = "alpha test";
    emit_alpha_test(color.at_offset(3));
  }

  for (unsigned t = 0; t < regions; t++) {
    current_annotation = mem_ctx ? ralloc_format(mem_ctx, "FB write target %d", int(t)) : nullptr;
    const int first = per_target ? 4 * int(t) : 0;
    // A gl_FragData array may have fewer elements than there are targets. With two elements there
    // are 8 slots, so target 2 would need slots 8 to 11 and gets no moves; its write is still
    // sent, as the last one must end the thread.
    if (!color.is_undefined() && first + 4 <= color_slots) {
      for (int k = 0; k < 4; k++)
        append(fs_instruction(BRW_OPCODE_MOV, message_reg(color_mrf + k), color.at_offset(first + k)));
    }
    fs_instruction *write = append(fs_instruction(FS_OP_RT_WRITE));
    write->target = int(t);
    write->mlen = nr;
    write->eot = t == regions - 1;
    write->header_present = header;
  }
  // Without colour regions one write is still needed to end the thread. Its alpha matters only
  // when the alpha test is on.
  if (regions == 0) {
    if (c->key.alpha_test_on && !color.is_undefined())
      append(fs_instruction(BRW_OPCODE_MOV, message_reg(color_mrf + 3), color.at_offset(3)));
    fs_instruction *write = append(fs_instruction(FS_OP_RT_WRITE));
    write->mlen = nr;
    write->eot = 1;
    write->header_present = header;
  }
  current_annotation = nullptr;
}

// ---- push constants and set-up registers ----

fs_instruction *fs_visitor::insert_before(fs_instruction *at, fs_instruction inst) {
  // When allocation fails the caller still gets an instruction it may modify, but one that is not
  // in the list.
  fs_instruction *stored = new_instruction(inst);
  if (stored == nullptr) {
    failed = true;
    lost_instruction = inst;
    return &lost_instruction;
  }
  at->exec_node::insert_before(stored);
  return stored;
}

// This has to run before move_uniforms_to_pull, which copies these entries and lowers the count
// this loop runs to.
void fs_visitor::bind_push_parameters() {
  brw_wm_program_data &data = c->prog_data;
  for (uint32_t n = 0; n < data.push_param_count; n++) {
    const int32_t index = param_index[n];
    data.push_param_sources[n] =
        index < 0 ? brw_wm_param_source{}
                  : brw_wm_param_source_of(BRW_WM_PARAM_LIST, uint32_t(index), uint32_t(param_component[n]) & 3);
    data.push_params[n] = brw_wm_param_value(fp, nullptr, data.push_param_sources[n]);
    if (data.push_params[n] == nullptr)
      failed = true;
  }
}

void fs_visitor::move_uniforms_to_pull() {
  const uint32_t count = c->prog_data.push_param_count;
  if (count <= BRW_FS_MAX_CURBE_SLOTS)
    return;
  for (fs_instruction *inst : instructions.items<fs_instruction>()) {
    for (fs_operand &src : inst->src) {
      if (src.file != FS_FILE_UNIFORM)
        continue;
      // The index of the float among the pulled constants; negative means it stays in the CURBE.
      const int n = src.hw_reg + src.reg_offset - int(BRW_FS_MAX_CURBE_SLOTS);
      if (n < 0)
        continue;
      const fs_operand value = new_grf(1, BRW_REGISTER_TYPE_F);
      fs_instruction pull(FS_OP_PULL_CONST, value);
      // Loads fetch an aligned group of four floats. For n = 6 the byte offset is 24, rounded down
      // to 16, and the wanted float is channel 2 of the result.
      pull.offset = n * 4 / 16 * 16;
      pull.base_mrf = BRW_FS_PULL_CONST_MRF;
      pull.mlen = 1;
      pull.ir = inst->ir;
      pull.annotation = inst->annotation;
      insert_before(inst, pull);
      // The source keeps its type and modifiers; only where it reads from
      // changes.
      fs_operand pulled = value.retyped(src.type).channel(n % 4);
      pulled.negate = src.negate;
      pulled.abs = src.abs;
      src = pulled;
    }
  }
  brw_wm_program_data &data = c->prog_data;
  for (uint32_t n = BRW_FS_MAX_CURBE_SLOTS; n < count; n++) {
    data.pull_params[n - BRW_FS_MAX_CURBE_SLOTS] = data.push_params[n];
    data.pull_param_kinds[n - BRW_FS_MAX_CURBE_SLOTS] = data.push_param_kinds[n];
    data.pull_param_sources[n - BRW_FS_MAX_CURBE_SLOTS] = data.push_param_sources[n];
  }
  data.pull_param_count = count - BRW_FS_MAX_CURBE_SLOTS;
  // Lowered only after the excess entries are copied; place_curbe_constants sizes the CURBE from
  // this count and so must run later.
  data.push_param_count = BRW_FS_MAX_CURBE_SLOTS;
}

void fs_visitor::place_curbe_constants() {
  brw_wm_program_data &data = c->prog_data;
  data.first_const_grf = c->payload_grf_count;
  // Rounded up to whole registers: 9 floats take 2.
  data.const_read_regs = (data.push_param_count + 7) / 8;
  for (fs_instruction *inst : instructions.items<fs_instruction>()) {
    for (fs_operand &src : inst->src) {
      if (src.file != FS_FILE_UNIFORM)
        continue;
      const unsigned n = unsigned(src.hw_reg + src.reg_offset);
      // Constant 13 is float 5 of the second register. Negate and abs are not part of the hardware
      // register, so they are carried over by hand below.
      fs_operand fixed(brw_retype(brw_vec1_grf(data.first_const_grf + n / 8, n % 8), src.type));
      fixed.negate = src.negate;
      fixed.abs = src.abs;
      src = fixed;
    }
  }
}

// Needs the constant layout from place_curbe_constants, and must run just once, since a second
// pass would add the start again.
void fs_visitor::relocate_interpolation_sources() {
  const uint32_t setup_start = c->prog_data.first_const_grf + c->prog_data.const_read_regs;
  for (fs_instruction *inst : instructions.items<fs_instruction>()) {
    fs_operand *setup = inst->opcode == FS_OP_LINEAR_INTERP  ? &inst->src[2]
                        : inst->opcode == FS_OP_CONST_INTERP ? &inst->src[0]
                                                             : nullptr;
    if (setup == nullptr || setup->file != FS_FILE_FIXED)
      continue;
    // With 4 payload registers and 2 of constants, set-up register 7 becomes g13.
    const uint32_t nr = setup->fixed_hw_reg.nr + setup_start;
    if (nr >= 128)
      failed = true;  // more set-up data than registers
    setup->fixed_hw_reg.nr = nr & 0xff;
  }
  // allocate_registers hands out registers from here to g127, so everything delivered at thread
  // start must lie below.
  first_non_payload_grf = int(setup_start + c->prog_data.attr_read_regs);
}
