/* Rewrites return, break and continue into flag variables and
 * conditionals for code generators without general jumps, pulls jumps out
 * of ifs, and drops statements that can never run. */
#include "glsl/glsl_types.h"
#include "glsl/ir.h"
#include "glsl/ir_optimization.h"
#include "glsl/ir_visitor.h"
#include "util/ralloc.h"

#include <assert.h>
#include <string.h>

namespace {

/* Ordered: a block whose every path ends in a stronger jump also ends in
 * any weaker one's sense. */
enum jump_strength {
  strength_none = 0,
  strength_always_clears_execute_flag = 1,
  strength_continue = 2,
  strength_break = 3,
  strength_return = 4,
};

jump_strength get_jump_strength(ir_instruction *ir) {
  if (ir == nullptr)
    return strength_none;
  if (ir->class_tag == ir_type_loop_jump) {
    return static_cast<ir_loop_jump *>(ir)->mode == ir_loop_jump_break ? strength_break : strength_continue;
  }
  return ir->class_tag == ir_type_return ? strength_return : strength_none;
}

/* The last statement of a list when it is a loop jump or a return. */
ir_instruction *final_jump(exec_list *list) {
  if (list->is_empty())
    return nullptr;
  auto *last = static_cast<ir_instruction *>(list->get_tail());
  return get_jump_strength(last) != strength_none ? last : nullptr;
}

struct block_record {
  /* Least strength with which every path through the block ends. */
  int min_strength = strength_none;
  bool may_clear_execute_flag = false;
};

ir_variable *new_flag(ir_function_signature *signature, const char *name, const glsl_type *type) {
  return new (signature) ir_variable(type, name, ir_var_temporary);
}

ir_assignment *assign(void *mem_ctx, ir_variable *var, ir_rvalue *value) {
  return new (mem_ctx) ir_assignment(new (mem_ctx) ir_dereference_variable(var), value, nullptr);
}

/* The innermost loop, or the function body when no loop encloses. */
struct loop_record {
  loop_record() = default;
  loop_record(ir_function_signature *signature, ir_loop *loop) : signature(signature), loop(loop) {}

  ir_variable *get_execute_flag() {
    if (execute_flag == nullptr) {
      execute_flag = new_flag(signature, "execute_flag", glsl_type::bool_type);
      exec_list *body = loop != nullptr ? &loop->body : &signature->body;
      body->push_head(assign(signature, execute_flag, new (signature) ir_constant(true)));
      body->push_head(execute_flag);
    }
    return execute_flag;
  }

  ir_variable *get_break_flag() {
    assert(loop && "this->loop");
    if (break_flag == nullptr) {
      break_flag = new_flag(signature, "break_flag", glsl_type::bool_type);
      loop->insert_before(break_flag);
      loop->insert_before(assign(signature, break_flag, new (signature) ir_constant(false)));
    }
    return break_flag;
  }

  ir_function_signature *signature = nullptr;
  ir_loop *loop = nullptr;
  /* Ifs entered since this loop began. */
  int depth = 0;
  /* The if being walked at depth 0 is the last statement of the loop
    * body. */
  bool last_if_open = false;
  /* A return inside this loop became a break. */
  bool sets_return_flag = false;
  ir_variable *break_flag = nullptr;
  ir_variable *execute_flag = nullptr;
};

struct function_record {
  function_record() = default;
  explicit function_record(ir_function_signature *signature)
      : signature(signature),
        in_main(signature->function != nullptr && strcmp(signature->function->name, "main") == 0) {}

  ir_variable *get_return_flag() {
    if (return_flag == nullptr) {
      return_flag = new_flag(signature, "return_flag", glsl_type::bool_type);
      signature->body.push_head(assign(signature, return_flag, new (signature) ir_constant(false)));
      signature->body.push_head(return_flag);
    }
    return return_flag;
  }

  ir_variable *get_return_value() {
    if (return_value == nullptr) {
      assert(!signature->return_type->is_void());
      return_value = new_flag(signature, "return_value", signature->return_type);
      signature->body.push_head(return_value);
    }
    return return_value;
  }

  ir_function_signature *signature = nullptr;
  ir_variable *return_flag = nullptr;
  ir_variable *return_value = nullptr;
  bool in_main = false;
  /* Ifs and loops entered in this function. */
  int depth = 0;
};

/* Moves every statement after `ir` to the end of `list`. */
void move_rest_into(ir_instruction *ir, exec_list *list) {
  while (!ir->get_next()->is_tail_sentinel()) {
    exec_node *node = ir->get_next();
    node->remove();
    list->push_tail(node);
  }
}

class ir_lower_jumps_visitor : public ir_control_flow_visitor {
 public:
  using ir_control_flow_visitor::visit;

  void visit(ir_loop_jump *ir) override;
  void visit(ir_return *ir) override;
  void visit(ir_discard *) override {}
  void visit(ir_function *ir) override { visit_block(&ir->signatures); }
  void visit(ir_function_signature *ir) override;
  void visit(ir_if *ir) override;
  void visit(ir_loop *ir) override;

  /* The record of the statements from `first` to the end of its list. */
  block_record visit_block(exec_node *first);
  block_record visit_block(exec_list *list) { return visit_block(list->get_head()); }

  bool should_lower_jump(ir_instruction *jump);

  bool progress = false;
  function_record function;
  loop_record loop;
  block_record block;

  bool hoist_jumps = false;
  bool flag_continues = false;
  bool flag_breaks = false;
  bool flag_sub_returns = false;
  bool flag_main_returns = false;

 private:
  void truncate_after(ir_instruction *ir);
  /* Lowers one branch's jump; false when it is not to be lowered. */
  bool lower_branch_jump(ir_instruction **jump, block_record *record);
};

block_record ir_lower_jumps_visitor::visit_block(exec_node *first) {
  const block_record saved = block;
  block = block_record();
  /* The successor is read after each visit: a visit may add statements
    * after its node (a hoisted jump, an if guarding the rest). */
  for (exec_node *node = first; !node->is_tail_sentinel(); node = node->get_next())
    static_cast<ir_instruction *>(node)->accept(this);
  const block_record result = block;
  block = saved;
  return result;
}

void ir_lower_jumps_visitor::truncate_after(ir_instruction *ir) {
  while (!ir->get_next()->is_tail_sentinel()) {
    ir->get_next()->remove();
    progress = true;
  }
}

void ir_lower_jumps_visitor::visit(ir_loop_jump *ir) {
  truncate_after(ir);
  block.min_strength = get_jump_strength(ir);
}

void ir_lower_jumps_visitor::visit(ir_return *ir) {
  truncate_after(ir);
  block.min_strength = strength_return;
}

bool ir_lower_jumps_visitor::should_lower_jump(ir_instruction *jump) {
  const bool last = jump != nullptr && jump->get_next()->is_tail_sentinel();
  switch (get_jump_strength(jump)) {
  case strength_continue: return flag_continues;
  case strength_break:
    assert(loop.loop && "this->loop");
    if (loop.loop == nullptr)
      return false;
    /* The break that ends the loop body stays. */
    if (last && (loop.depth == 0 || (loop.depth == 1 && loop.last_if_open)))
      return false;
    return flag_breaks;
  case strength_return:
    if (last && function.depth == 0)
      return false;
    return function.in_main ? flag_main_returns : flag_sub_returns;
  default: return false;
  }
}

void ir_lower_jumps_visitor::visit(ir_function_signature *ir) {
  assert(!function.signature && "!this->function.signature");
  assert(!loop.loop && "!this->loop.loop");
  const function_record saved_function = function;
  const loop_record saved_loop = loop;
  function = function_record(ir);
  loop = loop_record(ir, nullptr);

  visit_block(&ir->body);
  if (function.return_value != nullptr) {
    ir->body.push_tail(new (ir) ir_return(new (ir) ir_dereference_variable(function.return_value)));
  }

  function = saved_function;
  loop = saved_loop;
}

void ir_lower_jumps_visitor::visit(ir_loop *ir) {
  function.depth++;
  const loop_record saved_loop = loop;
  loop = loop_record(function.signature, ir);

  visit_block(&ir->body);

  /* A return that ends the body itself, outside any if, leaves the loop
   * like one in an if: as a break that the code after the loop tests. */
  ir_instruction *last = final_jump(&ir->body);
  if (get_jump_strength(last) == strength_return && should_lower_jump(last)) {
    block_record record;
    record.min_strength = strength_return;
    lower_branch_jump(&last, &record);
    progress = true;
  }

  ir_function_signature *sig = function.signature;
  if (loop.break_flag != nullptr) {
    auto *leave = new (sig) ir_if(new (sig) ir_dereference_variable(loop.break_flag));
    leave->then_list.push_tail(new (sig) ir_loop_jump(ir_loop_jump_break));
    ir->body.push_tail(leave);
  }
  if (loop.sets_return_flag) {
    assert(function.return_flag && "this->function.return_flag");
    auto *returned = new (sig) ir_if(new (sig) ir_dereference_variable(function.return_flag));
    if (saved_loop.loop != nullptr) {
      returned->then_list.push_tail(new (sig) ir_loop_jump(ir_loop_jump_break));
    } else {
      move_rest_into(ir, &returned->else_list);
      /* Inside ifs the function goes on after them: a return here, which
       * the next sweep lowers, guards every enclosing block. */
      if (function.depth > 1) {
        ir_rvalue *value =
            sig->return_type->is_void() ? nullptr : new (sig) ir_dereference_variable(function.get_return_value());
        returned->then_list.push_tail(new (sig) ir_return(value));
      }
    }
    ir->insert_after(returned);
  }

  const bool sets_return_flag = loop.sets_return_flag;
  loop = saved_loop;
  loop.sets_return_flag = loop.sets_return_flag || sets_return_flag;
  function.depth--;
}

bool ir_lower_jumps_visitor::lower_branch_jump(ir_instruction **jump, block_record *record) {
  ir_instruction *ir = *jump;
  void *sig = function.signature;
  if (record->min_strength == strength_return) {
    auto *ret = static_cast<ir_return *>(ir);
    ir_variable *return_flag = function.get_return_flag();
    ir_dereference_variable *value = ret->value != nullptr ? ret->value->as_dereference_variable() : nullptr;
    /* The return that guards the blocks around a loop already holds it. */
    const bool holds_value = value != nullptr && value->variable == function.return_value;
    if (!function.signature->return_type->is_void() && ret->value != nullptr && !holds_value)
      ir->insert_before(assign(sig, function.get_return_value(), ret->value));
    ir->insert_before(assign(sig, return_flag, new (sig) ir_constant(true)));
    loop.sets_return_flag = true;
    if (loop.loop != nullptr) {
      /* Leaves this loop; the loops around it test the return flag. */
      auto *leave = new (sig) ir_loop_jump(ir_loop_jump_break);
      ir->replace_with(leave);
      *jump = leave;
      record->min_strength = strength_break;
      return true;
    }
  } else if (record->min_strength == strength_break) {
    ir->insert_before(assign(sig, loop.get_break_flag(), new (sig) ir_constant(true)));
  }
  ir->replace_with(assign(sig, loop.get_execute_flag(), new (sig) ir_constant(false)));
  *jump = nullptr;
  record->min_strength = strength_always_clears_execute_flag;
  record->may_clear_execute_flag = true;
  return true;
}

void ir_lower_jumps_visitor::visit(ir_if *ir) {
  if (loop.depth == 0 && ir->get_next()->is_tail_sentinel())
    loop.last_if_open = true;
  function.depth++;
  loop.depth++;

  exec_list *lists[2] = {&ir->then_list, &ir->else_list};
  block_record records[2] = {visit_block(lists[0]), visit_block(lists[1])};
  ir_instruction *jumps[2];

  for (;;) { /* retry */
    for (int i = 0; i < 2; i++) {
      jumps[i] = final_jump(lists[i]);
      /* A branch ending in an if that always clears the execute flag
          * has strength but no jump of its own. */
      assert(jumps[i] == nullptr || records[i].min_strength == get_jump_strength(jumps[i]));
    }

    for (;;) {
      if (hoist_jumps && jumps[0] != nullptr && jumps[1] != nullptr &&
          records[0].min_strength == records[1].min_strength) {
        ir_instruction *unified = nullptr;
        switch (records[0].min_strength) {
        case strength_continue: unified = new (ralloc_parent(ir)) ir_loop_jump(ir_loop_jump_continue); break;
        case strength_break: unified = new (ralloc_parent(ir)) ir_loop_jump(ir_loop_jump_break); break;
        case strength_return:
          /* Only a void return is the same in both branches. */
          if (function.signature->return_type->is_void())
            unified = new (ralloc_parent(ir)) ir_return();
          break;
        default: break;
        }
        if (unified != nullptr) {
          ir->insert_after(unified);
          jumps[0]->remove();
          jumps[1]->remove();
          jumps[0] = jumps[1] = nullptr;
          records[0].min_strength = records[1].min_strength = strength_none;
          progress = true;
          break;
        }
      }

      const bool lower[2] = {jumps[0] != nullptr && should_lower_jump(jumps[0]),
                             jumps[1] != nullptr && should_lower_jump(jumps[1])};
      int which;
      if (lower[0] && lower[1])
        which = records[1].min_strength > records[0].min_strength ? 1 : 0;
      else if (lower[0] || lower[1])
        which = lower[0] ? 0 : 1;
      else
        break;
      lower_branch_jump(&jumps[which], &records[which]);
      progress = true;
    }

    if (hoist_jumps) {
      for (int i = 0; i < 2; i++) {
        if (jumps[i] != nullptr && records[1 - i].min_strength >= strength_continue) {
          jumps[i]->remove();
          ir->insert_after(jumps[i]);
          jumps[i] = nullptr;
          records[i].min_strength = strength_none;
          progress = true;
          break;
        }
      }
    }

    block.min_strength =
        records[0].min_strength < records[1].min_strength ? records[0].min_strength : records[1].min_strength;
    block.may_clear_execute_flag =
        block.may_clear_execute_flag || records[0].may_clear_execute_flag || records[1].may_clear_execute_flag;

    if (block.min_strength != strength_none) {
      truncate_after(ir);
      break;
    }
    if (!block.may_clear_execute_flag)
      break;

    int move_into = -1;
    if (records[0].min_strength != strength_none && !records[1].may_clear_execute_flag)
      move_into = 1;
    else if (records[1].min_strength != strength_none && !records[0].may_clear_execute_flag)
      move_into = 0;
    if (move_into >= 0) {
      assert(!records[move_into].min_strength && !records[move_into].may_clear_execute_flag);
      exec_node *next = ir->get_next();
      if (next->is_tail_sentinel())
        break;
      /* The rest runs only on the path that does not jump: put it
          * there. */
      move_rest_into(ir, lists[move_into]);
      records[move_into] = visit_block(next);
      progress = true;
      continue;
    }

    /* The rest runs only while the execute flag is set. */
    ir_variable *execute_flag = loop.execute_flag;
    for (exec_node *node = ir->get_next(); !node->is_tail_sentinel();) {
      exec_node *after = node->get_next();
      ir_if *guard = static_cast<ir_instruction *>(node)->as_if();
      ir_dereference_variable *tested = guard != nullptr ? guard->condition->as_dereference_variable() : nullptr;
      if (guard != nullptr && guard->else_list.is_empty() && tested != nullptr && tested->variable == execute_flag) {
        guard->insert_before(&guard->then_list);
        guard->remove();
      } else {
        progress = true;
      }
      node = after;
    }
    assert(execute_flag && "this->loop.execute_flag");
    if (!ir->get_next()->is_tail_sentinel() && execute_flag != nullptr) {
      void *mem_ctx = ralloc_parent(ir);
      auto *guard = new (mem_ctx) ir_if(new (mem_ctx) ir_dereference_variable(execute_flag));
      move_rest_into(ir, &guard->then_list);
      ir->insert_after(guard);
    }
    break;
  }

  loop.depth--;
  function.depth--;
}

}  // namespace

bool lower_jumps_to_flags(exec_list *instructions, bool hoist_jumps, bool lower_sub_returns, bool lower_main_returns,
                          bool lower_continues, bool lower_breaks) {
  ir_lower_jumps_visitor v;
  v.hoist_jumps = hoist_jumps;
  v.flag_sub_returns = lower_sub_returns;
  v.flag_main_returns = lower_main_returns;
  v.flag_continues = lower_continues;
  v.flag_breaks = lower_breaks;
  do {
    v.progress = false;
    v.visit_block(instructions);
  } while (v.progress);
  return false;
}
