// The final parameter list of a parsed ARB program: relatively addressed
// PARAM arrays first as contiguous blocks, then every other parameter an
// instruction reads, once.
#ifndef VORN_PROGRAM_PROG_PARAMETER_LAYOUT_H
#define VORN_PROGRAM_PROG_PARAMETER_LAYOUT_H

#include <cstdint>

struct arb_parse_state;

// Rewrites every source operand of the parse's instruction nodes to the new
// list and installs it. False (nothing installed) when two relatively
// addressed arrays need the same state entry, or a relative operand's index
// does not fit its register field.
bool _vorn_arrange_program_parameters(arb_parse_state *state);

// For each component, the suffix's selector when it is ZERO or ONE, else the
// base's selector it names.
uint32_t _vorn_compose_swizzles(uint32_t base, uint32_t suffix);

#endif
