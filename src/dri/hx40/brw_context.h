// The generation 4-6 backend context.
#pragma once

// The backend context begins with the Intel context and adds the backend's
// dirty state, state cache, URB layout, unit programs and chip limits; the
// backend fills those in when it is built. For now it holds only what the
// EU assembler reads.
struct brw_context_record {
  int gen;      // hardware generation: 4, 5 or 6
  bool is_g4x;  // a generation-4 chip of the G4x family
};
