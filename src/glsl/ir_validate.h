/* The structural consistency check of an instruction list: a debugging net
 * for the compiler's own passes. A valid list passes silently and
 * unchanged; any violation prints what is wrong (usually with the offending
 * node) on standard error and ends the process. The checks do not depend
 * on NDEBUG: callers choose when to run them. */
#ifndef VORN_GLSL_IR_VALIDATE_H
#define VORN_GLSL_IR_VALIDATE_H

#include "glsl/ir.h"

void check_ir_tree(exec_list *instructions);

#endif
