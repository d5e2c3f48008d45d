// The back half of the GLSL fragment backend, after translation: the
// optimisation loop (brw_fs_optimize.cpp, brw_fs_live.cpp), register
// allocation (brw_fs_reg_allocate.cpp), code generation (brw_fs_emit.cpp)
// and the compile entry (brw_fs_compile.cpp). The operations themselves are
// members of fs_visitor (brw_fs.h).
#pragma once

#include "dri/hx40/brw_fs.h"

// Runs the clean-up passes in their fixed order until a whole round changes
// nothing (the live intervals are fresh afterwards).
void brw_fs_optimize(fs_visitor *v);

// Allocates registers, spilling (generations 4 and 5) and retrying until the
// colouring succeeds or the compile has failed; false on failure.
bool brw_fs_assign_registers(fs_visitor *v);
