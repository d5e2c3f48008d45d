// The command-batch decoder: prints a batch on standard error, one line
// per 32-bit word, for INTEL_DEBUG=bat. It never reads past the words it is
// given and never stops on a bad command; it returns how many it found.
#ifndef VORN_DRI_INTEL_INTEL_DECODE_H
#define VORN_DRI_INTEL_INTEL_DECODE_H

#include <cstdint>

// `gpu_address` is the address of words[0]; `chip_id` chooses the 3D
// command tables. With `keep_going` the walk continues after
// MI_BATCH_BUFFER_END instead of listing the rest as bare words.
int intel_batch_decode(const uint32_t *words, uint32_t count, uint32_t gpu_address, uint32_t chip_id, bool keep_going);
// Words at these addresses are marked HEAD and TAIL (0xffffffff: none).
void intel_decode_set_head_tail(uint32_t head, uint32_t tail);
// Forgets the generation 3 vertex format remembered between batches.
void intel_decode_reset();

#endif
