// The fixed-function vertex stage as a generated vertex program: the state
// that matters is reduced to a key, and a straight-line program is built
// from it whose state values are parameters, so later changes of colours
// or matrices only refetch parameters.
#include "main/ffvertex_prog.h"

#include <cstdlib>
#include <cstring>

#include "main/errors.h"
#include "main/mtypes.h"
#include "main/state_modules.h"
#include "program/prog_cache.h"
#include "program/prog_instruction.h"
#include "program/prog_parameter.h"
#include "program/prog_statevars.h"
#include "program/program.h"
#include "program/prog_ureg.h"

namespace {

// Program register numbers of vertex programs.
constexpr uint32_t IN_POS = 0, IN_NORMAL = 2, IN_COLOR0 = 3, IN_COLOR1 = 4, IN_FOG = 5, IN_TEX0 = 8, IN_GENERIC0 = 16;
// OUT_TEX0 plus the unit has to stay below OUT_PSIZ, which leaves numbers 4 to 11 for eight units.
// OUT_BFC0 and OUT_BFC1 take the back-face colours of two-sided lighting.
constexpr uint32_t OUT_HPOS = 0, OUT_COL0 = 1, OUT_COL1 = 2, OUT_FOGC = 3, OUT_TEX0 = 4, OUT_PSIZ = 12, OUT_BFC0 = 13,
                   OUT_BFC1 = 14;
// Fragment inputs in the key's fragment_inputs.
constexpr uint32_t FRAG_BIT_COL0 = 1u << 1, FRAG_BIT_COL1 = 1u << 2, FRAG_BIT_FOGC = 1u << 3, FRAG_BIT_TEX0 = 1u << 4,
                   FRAG_BITS_TEX_ANY = 0xFFu << 4;

// Material attributes come in front and back pairs, so the back shininess is one higher, 9.
constexpr uint32_t FRONT_SHININESS = 8;
// Bits 0, 2 and 6 of a material mask. Shifted left by the face, the same mask serves the back:
// 0x45 << 1 = 0x8A.
constexpr uint32_t SCENE_COLOR_BITS = 0x45;  // front ambient, diffuse and emission

using namespace prog_gen;

// Working state of one build. The registers from eye_position to identity cache values that later
// stages share. materials marks the material attributes that vary per vertex for whatever reason,
// color_materials just those that follow the primary colour. out_of_memory is sticky: once set, no
// more instructions are added, the build runs through to its end, and the caller tests the flag
// once.
struct ffvp_builder {
  gl_context *ctx;
  const ffvp_state_key *key;
  gl_program *program;
  uint32_t max_inst;
  bool mvp_with_dp4;
  bool out_of_memory;
  uint32_t temp_in_use;
  uint32_t temp_reserved;
  ureg eye_position;
  ureg eye_position_z;
  ureg eye_position_normalized;
  ureg transformed_normal;
  ureg identity;
  uint32_t materials;
  uint32_t color_materials;
};

// ---- registers ----

ureg ffvp_take_temp(ffvp_builder &p) {
  // Finds the lowest free temporary; ffs counts from 1 and gives 0 if none is left. With
  // temp_in_use at binary 1011, register 2 is free, so ffs gives 3, and NumTemporaries is raised
  // to 3 if it was lower. NumTemporaries is a high-water mark that releases do not lower.
  const int bit = __builtin_ffs(static_cast<int>(~p.temp_in_use));
  if (!bit) {
    _vorn_report_internal_problem(nullptr, "%s: out of temporaries\n", "main/ffvertex_prog");
    std::exit(1);
  }
  if (static_cast<uint32_t>(bit) > p.program->NumTemporaries)
    p.program->NumTemporaries = static_cast<uint32_t>(bit);
  p.temp_in_use |= 1u << (bit - 1);
  return make_ureg(PROGRAM_TEMPORARY, bit - 1);
}

// For values cached in the builder: the reserved bit survives both kinds of release, so the
// register is not handed out again in this program.
ureg ffvp_reserve_temp(ffvp_builder &p) {
  const ureg t = ffvp_take_temp(p);
  p.temp_reserved |= 1u << t.idx;
  return t;
}

// Takes a register of any file and ignores those that are not temporaries, so callers can release
// a result without knowing whether it was computed or is a parameter. Putting the reserved bits
// back keeps cached registers taken even if one is passed here.
void release_temp(ffvp_builder &p, ureg r) {
  if (r.file == PROGRAM_TEMPORARY) {
    p.temp_in_use &= ~(1u << r.idx);
    p.temp_in_use |= p.temp_reserved;
  }
}

// Also frees temporaries that were never released one by one, such as the colour accumulators of
// build_lighting. No unreserved temporary may still be needed after this call.
void release_temps(ffvp_builder &p) { p.temp_in_use = p.temp_reserved; }

ureg ffvp_state_param(ffvp_builder &p, int32_t t0, int32_t t1 = 0, int32_t t2 = 0, int32_t t3 = 0, int32_t t4 = 0) {
  const int32_t tokens[STATE_LENGTH] = {t0, t1, t2, t3, t4};
  return state_param(p.program, tokens, p.out_of_memory);
}

// With STATE_TRANSPOSE the rows fetched are the columns of the matrix, as the MUL and MAD form of
// the transform needs them. rows must have room for last - first + 1 registers.
void ffvp_matrix_rows(ffvp_builder &p, int32_t matrix, int32_t index, int32_t first, int32_t last, int32_t modifier,
                      ureg *rows) {
  for (int32_t r = first; r <= last; ++r)
    rows[r - first] = ffvp_state_param(p, matrix, index, r, r, modifier);
}

// (0, 0, 0, 1) supplies zeros and ones through swizzles: read as x, y, w, z it becomes (0, 0, 1,
// 0), the z axis.
ureg ffvp_constant(ffvp_builder &p) {
  if (is_undef(p.identity))
    p.identity = const4f(p.program, 0, 0, 0, 1, p.out_of_memory);
  return p.identity;
}

// An attribute that does not vary per vertex is read from the current values in the state, not
// from an input. varying_inputs is part of the key, so a change in which attributes vary selects
// another program.
ureg ffvp_input_register(ffvp_builder &p, uint32_t attrib) {
  if (p.key->varying_inputs & (1u << attrib)) {
    p.program->InputsRead |= 1u << attrib;
    return make_ureg(PROGRAM_INPUT, static_cast<int32_t>(attrib));
  }
  return ffvp_state_param(p, STATE_INTERNAL, STATE_CURRENT, static_cast<int32_t>(attrib));
}

ureg register_output(ffvp_builder &p, uint32_t output) {
  p.program->OutputsWritten |= uint64_t{1} << output;
  return make_ureg(PROGRAM_OUTPUT, static_cast<int32_t>(output));
}

// Material attribute of a face (0 front, 1 back) and a STATE_AMBIENT ..
// STATE_SHININESS property.
uint32_t material_attrib(uint32_t face, int32_t property) {
  // STATE_AMBIENT + 1 on the back face gives 2 * 1 + 1 = 3. The result is used both as a bit
  // number in the material masks and as an offset from IN_GENERIC0.
  return 2 * static_cast<uint32_t>(property - STATE_AMBIENT) + face;
}

// An attribute that follows the primary colour takes precedence over one with its own input, and
// what varies in neither way comes from the state. build_lighting has to set both masks before the
// first call.
ureg ffvp_material_register(ffvp_builder &p, uint32_t face, int32_t property) {
  const uint32_t attrib = material_attrib(face, property);
  if (p.color_materials & (1u << attrib))
    return ffvp_input_register(p, IN_COLOR0);
  if (p.materials & (1u << attrib))
    return ffvp_input_register(p, IN_GENERIC0 + attrib);
  return ffvp_state_param(p, STATE_MATERIAL, static_cast<int32_t>(face), property);
}

// ---- instructions ----

void ffvp_emit(ffvp_builder &p, prog_opcode op, ureg dest, uint32_t mask, ureg src0 = undef, ureg src1 = undef,
               ureg src2 = undef) {
  gl_program *prog = p.program;
  if (p.out_of_memory)
    return;
  // The array doubles when full, from 32 to 64 to 128, so a pointer to an instruction does not
  // outlive the next emit. If the allocation fails, the program keeps its old array and the
  // instruction is dropped.
  if (prog->NumInstructions == p.max_inst) {
    prog_insn *grown = _vorn_calloc_instruction_array(p.max_inst * 2);
    if (!grown) {
      p.out_of_memory = true;
      return;
    }
    _vorn_reset_instructions(grown, p.max_inst * 2);
    // The texts move with the instructions.
    std::memcpy(grown, prog->Instructions, prog->NumInstructions * sizeof(prog_insn));
    std::free(prog->Instructions);
    prog->Instructions = grown;
    p.max_inst *= 2;
  }
  prog_insn &inst = prog->Instructions[prog->NumInstructions++];
  inst.Opcode = op;
  set_src_register(inst.SrcReg[0], src0);
  set_src_register(inst.SrcReg[1], src1);
  set_src_register(inst.SrcReg[2], src2);
  set_dst_register(inst.DstReg, dest, mask);
  inst.DstReg.CondMask = COND_TR;
  inst.DstReg.CondSwizzle = SWIZZLE_NOOP;
}

// Gives the caller a register it may overwrite. An unreserved temporary is returned as it is;
// inputs, parameters and reserved temporaries are copied, because writing to a reserved one would
// corrupt a value that later stages reuse.
ureg make_temp(ffvp_builder &p, ureg r) {
  if (r.file == PROGRAM_TEMPORARY && !(p.temp_reserved & (1u << r.idx)))
    return r;
  const ureg t = ffvp_take_temp(p);
  ffvp_emit(p, OPCODE_MOV, t, 0, r);
  return t;
}

// dest is written one component at a time while src is still being read, so the two must be
// different registers.
void emit_matrix_transform_vec4(ffvp_builder &p, ureg dest, const ureg *mat, ureg src) {
  ffvp_emit(p, OPCODE_DP4, dest, WRITEMASK_X, src, mat[0]);
  ffvp_emit(p, OPCODE_DP4, dest, WRITEMASK_Y, src, mat[1]);
  ffvp_emit(p, OPCODE_DP4, dest, WRITEMASK_Z, src, mat[2]);
  ffvp_emit(p, OPCODE_DP4, dest, WRITEMASK_W, src, mat[3]);
}

// dest = src transformed by the matrix whose columns are given.
void emit_transpose_matrix_transform_vec4(ffvp_builder &p, ureg dest, const ureg *mat, ureg src) {
  // The running sum is read back at each step, which an output register does not allow, so it is
  // kept in a temporary unless dest already is one. In that case the first MUL overwrites dest,
  // and src must be a different register.
  const ureg tmp = dest.file == PROGRAM_TEMPORARY ? dest : ffvp_take_temp(p);
  ffvp_emit(p, OPCODE_MUL, tmp, 0, swizzle1(src, SWIZZLE_X), mat[0]);
  ffvp_emit(p, OPCODE_MAD, tmp, 0, swizzle1(src, SWIZZLE_Y), mat[1], tmp);
  ffvp_emit(p, OPCODE_MAD, tmp, 0, swizzle1(src, SWIZZLE_Z), mat[2], tmp);
  ffvp_emit(p, OPCODE_MAD, dest, 0, swizzle1(src, SWIZZLE_W), mat[3], tmp);
  if (tmp.file != dest.file || tmp.idx != dest.idx)
    release_temp(p, tmp);
}

// dest = src transformed by the four rows of matrix (index), in the form
// the context asks for.
void emit_matrix_transform(ffvp_builder &p, ureg dest, int32_t matrix, int32_t index, ureg src) {
  ureg rows[4];
  if (p.mvp_with_dp4) {
    ffvp_matrix_rows(p, matrix, index, 0, 3, 0, rows);
    emit_matrix_transform_vec4(p, dest, rows, src);
  } else {
    ffvp_matrix_rows(p, matrix, index, 0, 3, STATE_TRANSPOSE, rows);
    emit_transpose_matrix_transform_vec4(p, dest, rows, src);
  }
}

// The three-component form for normals, which must not pick up a translation. As in the
// four-component form, dest and src must differ.
void emit_matrix_transform_vec3(ffvp_builder &p, ureg dest, const ureg *mat, ureg src) {
  ffvp_emit(p, OPCODE_DP3, dest, WRITEMASK_X, src, mat[0]);
  ffvp_emit(p, OPCODE_DP3, dest, WRITEMASK_Y, src, mat[1]);
  ffvp_emit(p, OPCODE_DP3, dest, WRITEMASK_Z, src, mat[2]);
}

// Directions (normals, eye and half vectors, reflections) are written in
// xyz alone, and nothing reads their w.
void emit_normalize_vec3(ffvp_builder &p, ureg dest, ureg src) {
  // The length goes through its own temporary and src is last read by the final MUL, so dest may
  // be the same register as src. For (3, 0, 4) the DP3 gives 25, RSQ 0.2 and the result is (0.6,
  // 0, 0.8).
  const ureg tmp = ffvp_take_temp(p);
  ffvp_emit(p, OPCODE_DP3, tmp, WRITEMASK_X, src, src);
  ffvp_emit(p, OPCODE_RSQ, tmp, WRITEMASK_X, tmp);
  ffvp_emit(p, OPCODE_MUL, dest, WRITEMASK_XYZ, src, swizzle1(tmp, SWIZZLE_X));
  release_temp(p, tmp);
}

void emit_passthrough(ffvp_builder &p, uint32_t input, uint32_t output) {
  const ureg out = register_output(p, output);
  ffvp_emit(p, OPCODE_MOV, out, 0, ffvp_input_register(p, input));
}

// ---- derived registers, each computed once ----

ureg get_eye_position(ffvp_builder &p) {
  // Whichever stage asks first emits the transform. The program has no branches, so the value is
  // then available to all later instructions, and the reserved temporary keeps it there.
  if (is_undef(p.eye_position)) {
    const ureg pos = ffvp_input_register(p, IN_POS);
    p.eye_position = ffvp_reserve_temp(p);
    emit_matrix_transform(p, p.eye_position, STATE_MATRIX_MODELVIEW, 0, pos);
  }
  return p.eye_position;
}

ureg get_eye_position_z(ffvp_builder &p) {
  // A full eye position that already exists costs nothing to reuse. Otherwise one DP4 with the
  // third modelview row is enough, and its result fills the whole register, so callers may read z
  // from x or from z in both cases.
  if (!is_undef(p.eye_position))
    return swizzle1(p.eye_position, SWIZZLE_Z);
  if (is_undef(p.eye_position_z)) {
    const ureg pos = ffvp_input_register(p, IN_POS);
    ureg modelview[4];
    p.eye_position_z = ffvp_reserve_temp(p);
    ffvp_matrix_rows(p, STATE_MATRIX_MODELVIEW, 0, 0, 3, 0, modelview);
    ffvp_emit(p, OPCODE_DP4, p.eye_position_z, 0, pos, modelview[2]);
  }
  return p.eye_position_z;
}

// The eye is the origin of eye space, so this direction runs from the eye to the vertex. Code that
// needs the direction towards the viewer has to negate or subtract it.
ureg get_eye_position_normalized(ffvp_builder &p) {
  if (is_undef(p.eye_position_normalized)) {
    const ureg eye = get_eye_position(p);
    p.eye_position_normalized = ffvp_reserve_temp(p);
    emit_normalize_vec3(p, p.eye_position_normalized, eye);
  }
  return p.eye_position_normalized;
}

ureg get_transformed_normal(ffvp_builder &p) {
  if (!is_undef(p.transformed_normal))
    return p.transformed_normal;
  const ffvp_state_key &key = *p.key;
  // With lighting outside eye space, rescaling on and normalizing off, the incoming normal is used
  // as it is, so the input or parameter itself is cached and no temporary is taken.
  if (!key.eye_coords && !key.normalize && key.rescale) {
    p.transformed_normal = ffvp_input_register(p, IN_NORMAL);
    return p.transformed_normal;
  }
  ureg normal = ffvp_input_register(p, IN_NORMAL);
  const ureg transformed = ffvp_reserve_temp(p);
  // Normals are transformed by the inverse transpose of the modelview matrix, which keeps them
  // perpendicular to their surface under uneven scaling.
  if (key.eye_coords) {
    ureg mvinv[3];
    ffvp_matrix_rows(p, STATE_MATRIX_MODELVIEW, 0, 0, 2, STATE_INVTRANS, mvinv);
    emit_matrix_transform_vec3(p, transformed, mvinv, normal);
    normal = transformed;
  }
  // Each combination that gets this far writes the temporary at least once. Without eye_coords and
  // normalize, rescale must be 0 here, so the scaling branch runs. With eye_coords alone neither
  // branch runs, and the matrix result stands.
  if (key.normalize) {
    emit_normalize_vec3(p, transformed, normal);
  } else if (key.eye_coords == key.rescale) {
    // The scale already accounts for the space lighting runs in.
    ffvp_emit(p, OPCODE_MUL, transformed, WRITEMASK_XYZ, normal,
              ffvp_state_param(p, STATE_INTERNAL, STATE_NORMAL_SCALE));
  }
  p.transformed_normal = transformed;
  return transformed;
}

// ---- lighting ----

ureg get_scenecolor(ffvp_builder &p, uint32_t face) {
  // While the ambient, diffuse and emission of this face are constant, the scene colour is a
  // single parameter. Only a varying one needs the sum built in the program.
  if (!(p.materials & (SCENE_COLOR_BITS << face)))
    return ffvp_state_param(p, STATE_LIGHTMODEL_SCENECOLOR, static_cast<int32_t>(face));
  const ureg lm_ambient = ffvp_state_param(p, STATE_LIGHTMODEL_AMBIENT);
  const ureg emission = ffvp_material_register(p, face, STATE_EMISSION);
  const ureg ambient = ffvp_material_register(p, face, STATE_AMBIENT);
  // The copy of the diffuse colour is there for its alpha: the MAD below writes xyz only, so w
  // stays the material's diffuse alpha.
  const ureg tmp = make_temp(p, ffvp_material_register(p, face, STATE_DIFFUSE));
  ffvp_emit(p, OPCODE_MAD, tmp, WRITEMASK_XYZ, lm_ambient, ambient, emission);
  return tmp;
}

ureg get_lightprod(ffvp_builder &p, uint32_t light, uint32_t face, int32_t property) {
  // For a constant material property the product of light and material is a ready parameter. A
  // varying one costs a MUL and a temporary, which light_face releases.
  if (!(p.materials & (1u << material_attrib(face, property))))
    return ffvp_state_param(p, STATE_LIGHTPROD, static_cast<int32_t>(light), static_cast<int32_t>(face), property);
  const ureg light_value = ffvp_state_param(p, STATE_LIGHT, static_cast<int32_t>(light), property);
  const ureg material_value = ffvp_material_register(p, face, property);
  const ureg tmp = ffvp_take_temp(p);
  ffvp_emit(p, OPCODE_MUL, tmp, 0, light_value, material_value);
  return tmp;
}

// The spot and distance attenuation of a positional light, or undef.
ureg calculate_light_attenuation(ffvp_builder &p, uint32_t i, ureg vp, ureg dist) {
  const ffvp_state_key::unit_bits &u = p.key->unit[i];
  const ureg attenuation = ffvp_state_param(p, STATE_LIGHT, static_cast<int32_t>(i), STATE_ATTENUATION);
  // Written by the spot branch, the distance branch or both. build_lighting calls this function
  // only if at least one of them applies, so the register is not returned unset.
  const ureg att = ffvp_take_temp(p);
  // vp points from the vertex to the light, so it is negated before being compared with the spot
  // direction. slt is 1 only where that cosine exceeds the limit in spot_dir.w, and multiplying by
  // it removes the light outside the cone. The falloff exponent is in attenuation.w.
  if (!u.spot_off) {
    const ureg spot_dir = ffvp_state_param(p, STATE_INTERNAL, STATE_LIGHT_SPOT_DIR_NORMALIZED, static_cast<int32_t>(i));
    const ureg spot = ffvp_take_temp(p);
    const ureg slt = ffvp_take_temp(p);
    ffvp_emit(p, OPCODE_DP3, spot, 0, negate(vp), spot_dir);
    ffvp_emit(p, OPCODE_SLT, slt, 0, swizzle1(spot_dir, SWIZZLE_W), spot);
    ffvp_emit(p, OPCODE_POW, spot, 0, spot, swizzle1(attenuation, SWIZZLE_W));
    ffvp_emit(p, OPCODE_MUL, att, 0, slt, spot);
    release_temp(p, spot);
    release_temp(p, slt);
  }
  // dist arrives holding 1/d in each component and is overwritten here, so the caller must be done
  // with it. With d = 2 and coefficients 1, 0.5 and 0.25 the DP3 gives 1 + 1 + 1 = 3, and the
  // light is scaled by 1/3.
  if (u.light_attenuated) {
    ffvp_emit(p, OPCODE_RCP, dist, WRITEMASK_YZ, dist);                             // 1/d, d, d, 1/d
    ffvp_emit(p, OPCODE_MUL, dist, WRITEMASK_XZ, dist, swizzle1(dist, SWIZZLE_Y));  // 1, d, d*d, 1/d
    ffvp_emit(p, OPCODE_DP3, dist, 0, attenuation, dist);                           // 1 / distance attenuation
    if (!u.spot_off) {
      ffvp_emit(p, OPCODE_RCP, dist, 0, dist);
      ffvp_emit(p, OPCODE_MUL, att, 0, dist, att);
    } else {
      ffvp_emit(p, OPCODE_RCP, att, 0, dist);
    }
  }
  return att;
}

// MAX lit = identity, dots; SLT lit.z = 0 < dots: LIT without a specular
// exponent.
void emit_degenerate_lit(ffvp_builder &p, ureg lit, ureg dots) {
  // Expects N.L in all components of dots. For 0.5, lit.y becomes 0.5 and lit.z 1; for -0.5 both
  // are 0, so a light behind the surface adds neither diffuse nor specular.
  const ureg id = ffvp_constant(p);
  ffvp_emit(p, OPCODE_MAX, lit, WRITEMASK_XYZW, id, dots);
  ffvp_emit(p, OPCODE_SLT, lit, WRITEMASK_Z, swizzle1(id, SWIZZLE_Z), dots);
}

// The running sums and the targets for one face. Without separate specular, col0 and col1 name the
// same register, and the order of the instructions in light_face relies on that.
struct face_colors {
  ureg col0, col1;      // accumulators
  uint32_t out0, out1;  // the face's primary and secondary results
};

// One light's contribution to one face.
void light_face(ffvp_builder &p, uint32_t light, uint32_t face, bool last, ureg lit, ureg dots, ureg att,
                const face_colors &c) {
  const ffvp_state_key &key = *p.key;
  const ureg ambient = get_lightprod(p, light, face, STATE_AMBIENT);
  const ureg diffuse = get_lightprod(p, light, face, STATE_DIFFUSE);
  const ureg specular = get_lightprod(p, light, face, STATE_SPECULAR);
  // Until the last light, both sums go back to the accumulators; the last light writes to the
  // outputs directly. With one combined colour only the second sum goes to out0, because the first
  // still has to be read back from col0.
  ureg res0 = c.col0, res1 = c.col1;
  uint32_t mask0 = 0, mask1 = 0;
  if (last && key.separate_specular) {
    res0 = register_output(p, c.out0);
    res1 = register_output(p, c.out1);
    // Alpha is left out of the write. The MOV of the scene colour in build_lighting has already
    // put it into the output.
    mask0 = mask1 = WRITEMASK_XYZ;
  } else if (last) {
    res1 = register_output(p, c.out0);
    mask1 = WRITEMASK_XYZ;
  }
  if (!is_undef(att)) {
    ffvp_emit(p, OPCODE_LIT, lit, 0, dots);
    // LIT leaves 1 in lit.x, so after this MUL lit.x is the attenuation itself, and the next line
    // uses it to scale the ambient term.
    ffvp_emit(p, OPCODE_MUL, lit, 0, lit, att);
    ffvp_emit(p, OPCODE_MAD, c.col0, 0, swizzle1(lit, SWIZZLE_X), ambient, c.col0);
  } else if (!key.shininess_zero) {
    ffvp_emit(p, OPCODE_LIT, lit, 0, dots);
    ffvp_emit(p, OPCODE_ADD, c.col0, 0, ambient, c.col0);
  } else {
    emit_degenerate_lit(p, lit, dots);
    ffvp_emit(p, OPCODE_ADD, c.col0, 0, ambient, c.col0);
  }
  // Diffuse must be added before specular. When col1 is the same register as col0, the second MAD
  // picks up the sum that the first has just stored; in the other order the last light would lose
  // its diffuse part.
  ffvp_emit(p, OPCODE_MAD, res0, mask0, swizzle1(lit, SWIZZLE_Y), diffuse, c.col0);
  ffvp_emit(p, OPCODE_MAD, res1, mask1, swizzle1(lit, SWIZZLE_Z), specular, c.col1);
  release_temp(p, ambient);
  release_temp(p, diffuse);
  release_temp(p, specular);
}

void build_lighting(ffvp_builder &p) {
  const ffvp_state_key &key = *p.key;
  const bool twoside = key.two_sided, separate = key.separate_specular;
  const ureg normal = get_transformed_normal(p);
  const ureg lit = ffvp_take_temp(p);
  const ureg dots = ffvp_take_temp(p);

  // Both masks must be set before any scene colour, shininess or light product is fetched, since
  // those choose their source by them. The material inputs start at IN_GENERIC0, so shifting
  // varying_inputs down by that number lines the bits up with material_attrib.
  p.color_materials = p.materials = (key.varying_inputs & (1u << IN_COLOR0)) ? key.color_material_mask : 0;
  p.materials |= key.varying_inputs >> IN_GENERIC0;

  face_colors front{undef, undef, OUT_COL0, OUT_COL1}, back{undef, undef, OUT_BFC0, OUT_BFC1};
  if (!key.shininess_zero) {
    const ureg shininess = ffvp_material_register(p, 0, STATE_SHININESS);
    // The front shininess stays in dots.w, and the negated back one in dots.z, through the whole
    // light loop.
    ffvp_emit(p, OPCODE_MOV, dots, WRITEMASK_W, swizzle1(shininess, SWIZZLE_X));
    release_temp(p, shininess);
  }
  front.col0 = make_temp(p, get_scenecolor(p, 0));
  // With separate specular the second sum starts from (0, 0, 0, 1). Otherwise both names share one
  // register and everything adds up in a single colour.
  front.col1 = separate ? make_temp(p, ffvp_constant(p)) : front.col0;
  if (twoside) {
    // Stored negated; the back-face swizzle of dots makes it positive again.
    if (!key.shininess_zero) {
      const ureg shininess = ffvp_material_register(p, 1, STATE_SHININESS);
      ffvp_emit(p, OPCODE_MOV, dots, WRITEMASK_Z, negate(swizzle1(shininess, SWIZZLE_X)));
      release_temp(p, shininess);
    }
    back.col0 = make_temp(p, get_scenecolor(p, 1));
    back.col1 = separate ? make_temp(p, ffvp_constant(p)) : back.col0;
  }

  // The scene colour reaches the results even without lights.
  ffvp_emit(p, OPCODE_MOV, register_output(p, OUT_COL0), 0, front.col0);
  if (separate)
    ffvp_emit(p, OPCODE_MOV, register_output(p, OUT_COL1), 0, front.col1);
  if (twoside)
    ffvp_emit(p, OPCODE_MOV, register_output(p, OUT_BFC0), 0, back.col0);
  if (twoside && separate)
    ffvp_emit(p, OPCODE_MOV, register_output(p, OUT_BFC1), 0, back.col1);

  // The lights are counted in advance so that the loop can tell which one is the last and has to
  // write the outputs. With lights 0, 2 and 5 on, that is light 5, when count reaches 3.
  uint32_t nr_lights = 0, count = 0;
  for (const auto &u : key.unit)
    nr_lights += u.light_on;

  for (uint32_t i = 0; i < MAX_LIGHTS; ++i) {
    const ffvp_state_key::unit_bits &u = key.unit[i];
    if (!u.light_on)
      continue;
    ++count;
    const int32_t light = static_cast<int32_t>(i);
    ureg vp = undef, dist = undef, att = undef, half = undef;
    if (u.light_directional) {
      // The direction to a directional light is the same for each vertex, so dist and att stay
      // undefined and no eye position is needed.
      vp = ffvp_state_param(p, STATE_INTERNAL, STATE_LIGHT_POSITION_NORMALIZED, light);
    } else {
      const ureg ppli = ffvp_state_param(p, STATE_INTERNAL, STATE_LIGHT_POSITION, light);
      const ureg eye = get_eye_position(p);
      dist = ffvp_take_temp(p);
      vp = ffvp_take_temp(p);
      ffvp_emit(p, OPCODE_SUB, vp, 0, ppli, eye);
      ffvp_emit(p, OPCODE_DP3, dist, 0, vp, vp);
      ffvp_emit(p, OPCODE_RSQ, dist, 0, dist);
      // Has to come before the attenuation, which overwrites the 1/d in dist.
      ffvp_emit(p, OPCODE_MUL, vp, 0, vp, dist);
      if (!u.spot_off || u.light_attenuated)
        att = calculate_light_attenuation(p, i, vp, dist);
    }

    if (!key.shininess_zero) {
      if (key.local_viewer) {
        const ureg eye_hat = get_eye_position_normalized(p);
        half = ffvp_take_temp(p);
        // eye_hat points away from the viewer, so subtracting it adds the direction from the
        // vertex to the eye.
        ffvp_emit(p, OPCODE_SUB, half, WRITEMASK_XYZ, vp, eye_hat);
        emit_normalize_vec3(p, half, half);
      } else if (u.light_directional) {
        half = ffvp_state_param(p, STATE_INTERNAL, STATE_LIGHT_HALF_VECTOR, light);
      } else {
        // Without a local viewer the direction to the eye is taken as the constant (0, 0, 1). The
        // light direction still varies per vertex, so the half vector has to be computed here.
        const ureg z_dir = swizzle(ffvp_constant(p), SWIZZLE_X, SWIZZLE_Y, SWIZZLE_W, SWIZZLE_Z);
        half = ffvp_take_temp(p);
        ffvp_emit(p, OPCODE_ADD, half, WRITEMASK_XYZ, vp, z_dir);
        emit_normalize_vec3(p, half, half);
      }
    }
    release_temp(p, dist);

    if (key.shininess_zero) {
      // No shininess is kept in dots in this case, so N.L may fill the whole register, as
      // emit_degenerate_lit needs.
      ffvp_emit(p, OPCODE_DP3, dots, 0, normal, vp);
    } else {
      // Only x and y are written, because w and z carry the shininess values for the remaining
      // lights.
      ffvp_emit(p, OPCODE_DP3, dots, WRITEMASK_X, normal, vp);
      ffvp_emit(p, OPCODE_DP3, dots, WRITEMASK_Y, normal, half);
    }

    const bool last = count == nr_lights;
    light_face(p, i, 0, last, lit, dots, att, front);
    // The back face sees the dot products negated, and the negated back
    // shininess (dots.z) in w.
    if (twoside)
      light_face(p, i, 1, last, lit, negate(swizzle(dots, SWIZZLE_X, SWIZZLE_Y, SWIZZLE_W, SWIZZLE_Z)), att, back);

    release_temp(p, half);
    release_temp(p, vp);
    release_temp(p, att);
  }
  // Releases the accumulators, lit and dots. The cached normal and eye positions are reserved and
  // stay valid for fog and texture generation.
  release_temps(p);
}

// ---- fog, texture coordinates, point size ----

void build_fog(ffvp_builder &p) {
  // Eye-space z is negative in front of the viewer, hence the ABS. The remaining components are
  // filled from the constant, giving (|f|, 0, 0, 1).
  const ureg fog = register_output(p, OUT_FOGC);
  const ureg input =
      p.key->fog_from_depth ? get_eye_position_z(p) : swizzle1(ffvp_input_register(p, IN_FOG), SWIZZLE_X);
  ffvp_emit(p, OPCODE_ABS, fog, WRITEMASK_X, input);
  ffvp_emit(p, OPCODE_MOV, fog, WRITEMASK_YZW, ffvp_constant(p));
}

// Looking straight at a surface, with u = (0, 0, -1) and n = (0, 0, 1), 2 n.u is -2 and r is (0,
// 0, 1). Adding the z axis gives (0, 0, 2), whose squared length is 4, so RSQ yields 0.5 and inv_m
// 0.25. s and t both become 0 * 0.25 + 0.5 = 0.5, the centre of the map.
void build_sphere_texgen(ffvp_builder &p, ureg dest, uint32_t writemask) {
  const ureg normal = get_transformed_normal(p);
  const ureg eye_hat = get_eye_position_normalized(p);
  const ureg half = const4f(p.program, 0.5f, 0.5f, 0.5f, 0.5f, p.out_of_memory);
  const ureg tmp = ffvp_take_temp(p);
  const ureg r = ffvp_take_temp(p);
  const ureg inv_m = ffvp_take_temp(p);
  const ureg id = ffvp_constant(p);
  ffvp_emit(p, OPCODE_DP3, tmp, 0, normal, eye_hat);                         // n.u
  ffvp_emit(p, OPCODE_ADD, tmp, 0, tmp, tmp);                                // 2 n.u
  ffvp_emit(p, OPCODE_MAD, r, WRITEMASK_XYZ, negate(tmp), normal, eye_hat);  // u - 2 (n.u) n
  ffvp_emit(p, OPCODE_ADD, tmp, WRITEMASK_XYZ, r,
            swizzle(id, SWIZZLE_X, SWIZZLE_Y, SWIZZLE_W, SWIZZLE_Z));  // r + (0, 0, 1)
  ffvp_emit(p, OPCODE_DP3, tmp, 0, tmp, tmp);                          // m^2 / 4
  ffvp_emit(p, OPCODE_RSQ, tmp, 0, tmp);                               // 2 / m
  ffvp_emit(p, OPCODE_MUL, inv_m, 0, tmp, half);                       // 1 / m
  ffvp_emit(p, OPCODE_MAD, dest, writemask, r, inv_m, half);           // r / m + 1/2
  release_temp(p, tmp);
  release_temp(p, r);
  release_temp(p, inv_m);
}

// Writes the reflection vector u - 2 (n.u) n itself, without the scaling that the sphere map
// applies, and only to the coordinates in writemask.
void build_reflect_texgen(ffvp_builder &p, ureg dest, uint32_t writemask) {
  const ureg normal = get_transformed_normal(p);
  const ureg eye_hat = get_eye_position_normalized(p);
  const ureg tmp = ffvp_take_temp(p);
  ffvp_emit(p, OPCODE_DP3, tmp, 0, normal, eye_hat);
  ffvp_emit(p, OPCODE_ADD, tmp, 0, tmp, tmp);
  ffvp_emit(p, OPCODE_MAD, dest, writemask, negate(tmp), normal, eye_hat);
  release_temp(p, tmp);
}

uint32_t texgen_mode(const ffvp_state_key::unit_bits &u, uint32_t coord) {
  switch (coord) {
  case 0: return u.texgen_mode_s;
  case 1: return u.texgen_mode_t;
  case 2: return u.texgen_mode_r;
  default: return u.texgen_mode_q;
  }
}

void build_texgen(ffvp_builder &p, uint32_t i, ureg dest) {
  const ffvp_state_key::unit_bits &u = p.key->unit[i];
  const int32_t unit = static_cast<int32_t>(i);
  // The linear modes are emitted per coordinate, while the others are collected in masks so that
  // coordinates in the same mode share one computation. With S and T in sphere map mode and R and
  // Q off, one sphere sequence writes x and y, and one MOV copies z and w. No step reads dest
  // back, so dest may be an output register.
  uint32_t copy_mask = 0, sphere_mask = 0, reflect_mask = 0, normal_mask = 0;
  for (uint32_t j = 0; j < 4; ++j) {
    const uint32_t mask = WRITEMASK_X << j;
    const int32_t plane = static_cast<int32_t>(j);
    switch (texgen_mode(u, j)) {
    case FFVP_TEXGEN_OBJECT_LINEAR: {
      const ureg obj = ffvp_input_register(p, IN_POS);
      ffvp_emit(p, OPCODE_DP4, dest, mask, obj, ffvp_state_param(p, STATE_TEXGEN, unit, STATE_OBJECT_S + plane));
      break;
    }
    case FFVP_TEXGEN_EYE_LINEAR: {
      const ureg eye = get_eye_position(p);
      ffvp_emit(p, OPCODE_DP4, dest, mask, eye, ffvp_state_param(p, STATE_TEXGEN, unit, STATE_EYE_S + plane));
      break;
    }
    case FFVP_TEXGEN_SPHERE_MAP: sphere_mask |= mask; break;
    case FFVP_TEXGEN_REFLECTION_MAP: reflect_mask |= mask; break;
    case FFVP_TEXGEN_NORMAL_MAP: normal_mask |= mask; break;
    default: copy_mask |= mask; break;
    }
  }
  if (sphere_mask)
    build_sphere_texgen(p, dest, sphere_mask);
  if (reflect_mask)
    build_reflect_texgen(p, dest, reflect_mask);
  if (normal_mask)
    ffvp_emit(p, OPCODE_MOV, dest, normal_mask, get_transformed_normal(p));
  if (copy_mask)
    ffvp_emit(p, OPCODE_MOV, dest, copy_mask, ffvp_input_register(p, IN_TEX0 + i));
}

void build_texture_transform(ffvp_builder &p) {
  const ffvp_state_key &key = *p.key;
  for (uint32_t i = 0; i < MAX_TEXTURE_COORD_UNITS; ++i) {
    const ffvp_state_key::unit_bits &u = key.unit[i];
    // A unit that the fragment stage does not read gets no code, nor does one whose coordinates
    // are replaced on point sprites.
    if (!(key.fragment_inputs & (FRAG_BIT_TEX0 << i)) || u.coord_replace)
      continue;
    if (!u.texgen_on && !u.texmat_on) {
      emit_passthrough(p, IN_TEX0 + i, OUT_TEX0 + i);
      continue;
    }
    const ureg out = register_output(p, OUT_TEX0 + i);
    ureg generated = undef;
    if (u.texgen_on) {
      // If a texture matrix follows, the generated coordinates must be read again, so they go to a
      // temporary; otherwise they are written straight to the output.
      generated = u.texmat_on ? ffvp_take_temp(p) : out;
      build_texgen(p, i, generated);
    }
    if (u.texmat_on) {
      const ureg in = is_undef(generated) ? ffvp_input_register(p, IN_TEX0 + i) : generated;
      emit_matrix_transform(p, out, STATE_MATRIX_TEXTURE, static_cast<int32_t>(i), in);
    }
    // Frees the temporary of this unit before the next one starts, while cached eye-space values
    // are kept.
    release_temps(p);
  }
}

// size / sqrt(a + b d + c d^2), clamped to the limits.
void build_atten_pointsize(ffvp_builder &p) {
  const ureg eye_z = get_eye_position_z(p);
  const ureg size = ffvp_state_param(p, STATE_INTERNAL, STATE_POINT_SIZE_CLAMPED);
  const ureg att = ffvp_state_param(p, STATE_POINT_ATTENUATION);
  const ureg out = register_output(p, OUT_PSIZ);
  const ureg ut = ffvp_take_temp(p);
  // The distance is taken as |z| in eye space, and the polynomial is evaluated as d * (c * d + b)
  // + a. With d = 2, a = 1 and b = c = 0.5 this is 2 * 1.5 + 1 = 4, RSQ gives 0.5, and a size of
  // 10 becomes 5.
  ffvp_emit(p, OPCODE_ABS, ut, WRITEMASK_Y, swizzle1(eye_z, SWIZZLE_Z));
  ffvp_emit(p, OPCODE_MAD, ut, WRITEMASK_X, swizzle1(ut, SWIZZLE_Y), swizzle1(att, SWIZZLE_Z),
            swizzle1(att, SWIZZLE_Y));
  ffvp_emit(p, OPCODE_MAD, ut, WRITEMASK_X, swizzle1(ut, SWIZZLE_Y), ut, swizzle1(att, SWIZZLE_X));
  ffvp_emit(p, OPCODE_RSQ, ut, WRITEMASK_X, ut);
  ffvp_emit(p, OPCODE_MUL, ut, WRITEMASK_X, ut, size);
  // size.y is the lower limit and size.z the upper one. The upper is applied last, so it wins if
  // the two conflict.
  ffvp_emit(p, OPCODE_MAX, ut, WRITEMASK_X, ut, swizzle1(size, SWIZZLE_Y));
  ffvp_emit(p, OPCODE_MIN, out, WRITEMASK_X, ut, swizzle1(size, SWIZZLE_Z));
  release_temp(p, ut);
}

void build_tnl_program(ffvp_builder &p) {
  const ffvp_state_key &key = *p.key;
  const ureg hpos = register_output(p, OUT_HPOS);
  emit_matrix_transform(p, hpos, STATE_MATRIX_MVP, 0, ffvp_input_register(p, IN_POS));

  // Lighting runs as soon as either colour is read and then writes all its results. Without
  // lighting, only the colours that are read are copied.
  if (key.fragment_inputs & (FRAG_BIT_COL0 | FRAG_BIT_COL1)) {
    if (key.lighting) {
      build_lighting(p);
    } else {
      if (key.fragment_inputs & FRAG_BIT_COL0)
        emit_passthrough(p, IN_COLOR0, OUT_COL0);
      if (key.fragment_inputs & FRAG_BIT_COL1)
        emit_passthrough(p, IN_COLOR1, OUT_COL1);
    }
  }
  if (key.fragment_inputs & FRAG_BIT_FOGC)
    build_fog(p);
  if (key.fragment_inputs & FRAG_BITS_TEX_ANY)
    build_texture_transform(p);
  if (key.point_attenuated)
    build_atten_pointsize(p);
  ffvp_emit(p, OPCODE_END, undef, 0);
}

uint32_t translate_texgen(bool enabled, GLenum mode) {
  if (!enabled)
    return FFVP_TEXGEN_NONE;
  switch (mode) {
  case GL_OBJECT_LINEAR: return FFVP_TEXGEN_OBJECT_LINEAR;
  case GL_EYE_LINEAR: return FFVP_TEXGEN_EYE_LINEAR;
  case GL_SPHERE_MAP: return FFVP_TEXGEN_SPHERE_MAP;
  case GL_REFLECTION_MAP_NV: return FFVP_TEXGEN_REFLECTION_MAP;
  case GL_NORMAL_MAP_NV: return FFVP_TEXGEN_NORMAL_MAP;
  // A mode not listed is treated as no generation, so build_texgen copies the incoming coordinate.
  default: return FFVP_TEXGEN_NONE;
  }
}

// Whether the shininess of face can be non-zero.
bool active_shininess(const gl_context *ctx, const ffvp_state_key &key, uint32_t face) {
  // Bit 8 stands for the front and bit 9 for the back. A shininess that varies per vertex counts
  // as active whatever its values, since they are not known when the program is built. A constant
  // one is tested for 0, so changing it between 0 and another value can select a different
  // program.
  const uint32_t bit = 1u << (FRONT_SHININESS + face);
  if ((key.varying_inputs & (1u << IN_COLOR0)) && (key.color_material_mask & bit))
    return true;
  if (key.varying_inputs & (bit << IN_GENERIC0))
    return true;
  return ctx->Light.Material[FRONT_SHININESS + face][0] != 0.0f;
}

}  // namespace

void _vorn_make_ffvp_state_key(gl_context *ctx, ffvp_state_key *key) {
  // The key is handed to the cache by address and size, so every byte of it must be defined,
  // padding included. Fields that do not matter stay 0, which lets states that differ only there
  // share one program.
  std::memset(key, 0, sizeof *key);
  const gl_light_state &light = ctx->Light;

  key->eye_coords = ctx->NeedEyeCoords ? 1 : 0;
  // Without a fragment program in use nothing says what it reads: feed
  // everything.
  const gl_program *fp = ctx->FragmentProgram._Current;
  // The low twelve bits cover the inputs known here, with texture units 0 to 7 in bits 4 to 11.
  key->fragment_inputs = fp ? fp->InputsRead & 0xFFFu : 0xFFFu;
  // Feedback vertices can include a colour and a texture coordinate, so both are produced even if
  // the fragment program reads neither.
  if (ctx->RenderMode == GL_FEEDBACK)
    key->fragment_inputs |= FRAG_BIT_COL0 | FRAG_BIT_TEX0;
  key->varying_inputs = ctx->varying_vp_inputs;
  key->separate_specular = light.Model.ColorControl == GL_SEPARATE_SPECULAR_COLOR;

  // Light and material settings enter the key only while lighting is on, so changing them with
  // lighting off does not lead to another program.
  if (light.Enabled) {
    key->lighting = 1;
    key->local_viewer = light.Model.LocalViewer ? 1 : 0;
    key->two_sided = light.Model.TwoSide ? 1 : 0;
    if (light.ColorMaterialEnabled)
      key->color_material_mask = light.ColorMaterialBitmask & 0xFFFu;
    for (uint32_t i = 0; i < MAX_LIGHTS; ++i) {
      const gl_light_record &l = light.Light[i];
      if (!l.Enabled)
        continue;
      ffvp_state_key::unit_bits &u = key->unit[i];
      u.light_on = 1;
      // A position with w = 0 lies at infinity, so only its direction counts.
      u.light_directional = l.EyePosition[3] == 0.0f;
      // A cutoff of exactly 180 degrees means light in all directions, so the cone test can be
      // left out.
      u.spot_off = l.SpotCutoff == 180.0f;
      // Coefficients of 1, 0 and 0 give a factor of 1 at any distance, so the light counts as
      // attenuated only if one of them differs.
      u.light_attenuated =
          l.ConstantAttenuation != 1.0f || l.LinearAttenuation != 0.0f || l.QuadraticAttenuation != 0.0f;
    }
    // active_shininess reads varying_inputs and color_material_mask from the key, so both must be
    // filled in by now. The back face counts only with two-sided lighting.
    const bool shininess = active_shininess(ctx, *key, 0) || (key->two_sided && active_shininess(ctx, *key, 1));
    key->shininess_zero = !shininess;
  }

  key->normalize = ctx->Transform.Normalize ? 1 : 0;
  key->rescale = ctx->Transform.RescaleNormals ? 1 : 0;
  key->fog_from_depth = ctx->Fog.FogCoordinateSource == GL_FRAGMENT_DEPTH_EXT;
  key->point_attenuated = ctx->Point._Attenuated ? 1 : 0;

  const gl_texture_state &tex = ctx->Texture;
  key->texturing = (tex._EnabledUnits | tex._TexGenEnabled | tex._TexMatEnabled) != 0;
  for (uint32_t i = 0; i < MAX_TEXTURE_COORD_UNITS; ++i) {
    const gl_texture_unit_state &unit = tex.Unit[i];
    ffvp_state_key::unit_bits &u = key->unit[i];
    u.unit_enabled = unit._ReallyEnabled != 0;
    u.coord_replace = ctx->Point.PointSprite && ctx->Point.CoordReplace[i];
    u.texmat_on = (tex._TexMatEnabled >> i) & 1u;
    // Each coordinate has its own enable bit. In a unit with S alone enabled, T, R and Q get
    // FFVP_TEXGEN_NONE and are copied from the input.
    if (unit.TexGenEnabled) {
      u.texgen_on = 1;
      u.texgen_mode_s = translate_texgen(unit.TexGenEnabled & 0x1u, unit.Gen[0].Mode);
      u.texgen_mode_t = translate_texgen(unit.TexGenEnabled & 0x2u, unit.Gen[1].Mode);
      u.texgen_mode_r = translate_texgen(unit.TexGenEnabled & 0x4u, unit.Gen[2].Mode);
      u.texgen_mode_q = translate_texgen(unit.TexGenEnabled & 0x8u, unit.Gen[3].Mode);
    }
  }
}

bool _vorn_build_tnl_program(gl_context *ctx, const ffvp_state_key *key, gl_program *prog) {
  ffvp_builder p{};
  p.ctx = ctx;
  p.key = key;
  p.program = prog;
  p.mvp_with_dp4 = ctx->MvpWithDp4;
  const uint32_t max_temps = ctx->Const.VertexProgram.MaxTemps;
  // Marks the registers beyond the limit as reserved: a limit of 16 gives 0xFFFF0000. A limit of
  // 32 needs its own case, because shifting a 32-bit value by 32 is undefined.
  p.temp_reserved = max_temps >= 32 ? 0 : ~((1u << max_temps) - 1);
  // The getters take any register that is not undef as already computed, so the whole cache has to
  // start out as undef.
  p.eye_position = p.eye_position_z = p.eye_position_normalized = p.transformed_normal = p.identity = undef;

  // The old contents are released first, while NumInstructions still gives the length of the old
  // array. The counts are cleared afterwards, so a program can be rebuilt in place.
  _vorn_free_instruction_array(prog->Instructions, prog->NumInstructions);
  _vorn_destroy_parameter_list(prog->Parameters);
  p.max_inst = 32;
  prog->Instructions = _vorn_calloc_instruction_array(p.max_inst);
  prog->Parameters = _vorn_create_parameter_list();
  std::free(prog->String);
  prog->String = nullptr;
  prog->NumInstructions = prog->NumTemporaries = prog->NumParameters = prog->NumAttributes = prog->NumAddressRegs = 0;
  prog->InputsRead = 0;
  prog->OutputsWritten = 0;
  if (!prog->Instructions || !prog->Parameters) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "vertex program build");
    return false;
  }
  _vorn_reset_instructions(prog->Instructions, p.max_inst);

  build_tnl_program(p);
  // A failed allocation during the build shows up only here, and the program then lacks
  // instructions. The caller must not use it when this returns false.
  if (p.out_of_memory)
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "vertex program build");
  return !p.out_of_memory;
}

gl_program *_vorn_lookup_fixed_function_vertex_program(gl_context *ctx) {
  // Null is returned if there is no cache or if creating, building or storing the program fails,
  // so callers have to be ready for it.
  prog_state_cache *cache = ctx->VertexProgram.Cache;
  if (!cache)
    return nullptr;
  ffvp_state_key key;
  _vorn_make_ffvp_state_key(ctx, &key);
  if (gl_program *prog = _vorn_program_cache_lookup(cache, &key, sizeof key))
    return prog;
  gl_program *prog = ctx->Driver.NewProgram(ctx, GL_VERTEX_PROGRAM_ARB, 0);
  if (!prog)
    return nullptr;
  // The build has already reported its error, so only the reference to the unfinished program is
  // dropped here.
  if (!_vorn_build_tnl_program(ctx, &key, prog)) {
    _vorn_reference_program(ctx, &prog, nullptr);
    return nullptr;
  }
  // A program that cannot be stored is given up as well, and this path reports the error itself.
  if (!_vorn_program_cache_store(ctx, cache, &key, sizeof key, prog)) {
    _vorn_report_gl_error(ctx, GL_OUT_OF_MEMORY, "vertex program build");
    _vorn_reference_program(ctx, &prog, nullptr);
    return nullptr;
  }
  return prog;
}
