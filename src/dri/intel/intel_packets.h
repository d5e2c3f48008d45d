// Fields of the command and state packets: where a field lives (word and
// bits) and on which generations. The layouts themselves are data, in
// intel_packets.def; intel_reg.h turns each into a PKT_<id> record of
// field constants, and the decoder into its field texts. Packing with a
// constant field folds to the same shift and mask a hand-written one does.
#ifndef VORN_DRI_INTEL_INTEL_PACKETS_H
#define VORN_DRI_INTEL_INTEL_PACKETS_H

#include <cstdint>

// Generations a field or layout is given for, as a mask.
enum : uint8_t {
  INTEL_GENS_G4 = 0x1,
  INTEL_GENS_G5 = 0x2,
  INTEL_GENS_G6 = 0x4,
  INTEL_GENS_G45 = INTEL_GENS_G4 | INTEL_GENS_G5,
  INTEL_GENS_G56 = INTEL_GENS_G5 | INTEL_GENS_G6,
  INTEL_GENS_GALL = INTEL_GENS_G4 | INTEL_GENS_G5 | INTEL_GENS_G6,
  INTEL_GENS_OTHER = 0x80,  // the blitter is the same on every generation
  INTEL_GENS_ANY = 0xff,
};
constexpr uint8_t intel_gen_bit(int gen) {
  return gen >= 4 && gen <= 6 ? uint8_t(1u << (gen - 4)) : uint8_t(INTEL_GENS_OTHER);
}

// Who runs a packet: the command clients, or no header at all (indirect
// state the commands point at).
enum class intel_packet_client : uint8_t { cmd_2d, cmd_3d, state };

// How a decoder treats a length its layout does not give: lenient layouts
// are still decoded word by word, strict ones are listed as plain words.
enum class intel_length_rule : uint8_t { lenient, strict };

// Bits lo..hi of word `word` (relative to its group in repeated groups).
struct intel_field {
  uint8_t word, lo, hi, gens;
};

// The field's mask below its low bit, and in place.
constexpr uint32_t intel_field_mask(intel_field f) { return f.hi - f.lo >= 31 ? ~0u : (1u << (f.hi - f.lo + 1)) - 1; }
constexpr uint32_t intel_field_bits(intel_field f) { return intel_field_mask(f) << f.lo; }

// `value` in the field's place; a value too wide for it never spills into
// its neighbours.
constexpr uint32_t intel_pack(intel_field f, uint32_t value) { return (value & intel_field_mask(f)) << f.lo; }
// An address (or offset) already in place: its bits outside the field are
// dropped (a relocated pointer keeps only its high bits).
constexpr uint32_t intel_pack_address(intel_field f, uint32_t address) { return address & intel_field_bits(f); }

constexpr uint32_t intel_unpack(intel_field f, uint32_t word) { return (word >> f.lo) & intel_field_mask(f); }
// The field of a packet (or of the first group of a repeated one).
constexpr uint32_t intel_get(intel_field f, const uint32_t *words) { return intel_unpack(f, words[f.word]); }

#endif
