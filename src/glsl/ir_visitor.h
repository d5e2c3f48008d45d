/* Double dispatch over the IR: a node's accept calls the visit of its own
 * class and nothing else; the visitor decides whether to recurse. */
#ifndef VORN_GLSL_IR_VISITOR_H
#define VORN_GLSL_IR_VISITOR_H

#include "glsl/ir.h"

class ir_visitor {
public:
   virtual ~ir_visitor() = default;

#define IR_VISIT_DECLARATION(name) virtual void visit(name *) = 0;
   IR_NODE_CLASSES(IR_VISIT_DECLARATION)
#undef IR_VISIT_DECLARATION
};

#endif
