// The IR visits of the GLSL fragment backend.
#include "dri/hx40/brw_fs.h"

void fs_visitor::visit(ir_variable *) {}
void fs_visitor::visit(ir_function_signature *) {}
void fs_visitor::visit(ir_function *) {}
void fs_visitor::visit(ir_expression *) {}
void fs_visitor::visit(ir_texture *) {}
void fs_visitor::visit(ir_swizzle *) {}
void fs_visitor::visit(ir_dereference_variable *) {}
void fs_visitor::visit(ir_dereference_array *) {}
void fs_visitor::visit(ir_dereference_record *) {}
void fs_visitor::visit(ir_assignment *) {}
void fs_visitor::visit(ir_constant *) {}
void fs_visitor::visit(ir_call *) {}
void fs_visitor::visit(ir_return *) {}
void fs_visitor::visit(ir_discard *) {}
void fs_visitor::visit(ir_if *) {}
void fs_visitor::visit(ir_loop *) {}
void fs_visitor::visit(ir_loop_jump *) {}
