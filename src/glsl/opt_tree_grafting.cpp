/* Moves the right-hand side of an assignment to a variable read exactly
 * once into that read, within one basic block, when nothing between them
 * can change its value; the variable's declaration in a function body
 * goes too. */
#include "glsl/ir.h"
#include "glsl/ir_expression_flattening.h"
#include "glsl/ir_hierarchical_visitor.h"
#include "glsl/ir_optimization.h"
#include "glsl/ir_variable_refcount.h"
#include "glsl/pointer_set.h"

#include <algorithm>
#include <cassert>
#include <utility>
#include <vector>

namespace {

using variable_set = pointer_set<ir_variable>;

/* Where a variable is read in a block: the statement, and the slot a graft
 * fills (null where grafting puts no tree: array indices, return values,
 * discard conditions, left-hand sides, out arguments, nested blocks). */
struct read_site {
  unsigned block = 0; /* the stamp of the block it was found in */
  int statement = -1;
  const ir_dereference_variable *read = nullptr;
  ir_rvalue **slot = nullptr;
  ir_rvalue *call_argument = nullptr; /* an in argument, replaced in its list */
  bool in_rhs = false;                /* in the right-hand side of an assignment statement */
};

/* The read sites of the variables of one walk of the reference counts, by
 * their entries' indices; a stamp per block tells the ones of earlier
 * blocks (and calls) apart, so nothing is cleared or hashed per block. */
class site_table {
 public:
  void start_block(size_t variables) {
    if (++block == 0) {
      for (read_site &site : sites)
        site.block = 0;
      block = 1;
    }
    if (sites.size() < variables)
      sites.resize(variables);
  }
  read_site &operator[](size_t index) {
    read_site &site = sites[index];
    if (site.block != block)
      site = read_site{block};
    return site;
  }
  const read_site *find(size_t index) const { return sites[index].block == block ? &sites[index] : nullptr; }

 private:
  std::vector<read_site> sites;
  unsigned block = 0;
};

/* One walk over a block's statements recording the last read of every
 * variable with its slot. The places a graft may go are those a search
 * from the assignment forwards would try: operands of expressions,
 * texture coordinates and their companions, swizzled values, in arguments,
 * right-hand sides and conditions of assignments, and the condition of an
 * if (whose branches are blocks of their own). A loop is never searched. */
class read_site_finder : public ir_hierarchical_visitor {
 public:
  read_site_finder(const ir_variable_refcount_visitor &refs, site_table &sites, std::vector<variable_set> &rhs_reads)
      : refs(refs), sites(sites), rhs_reads(rhs_reads) {}

  using ir_hierarchical_visitor::visit;
  using ir_hierarchical_visitor::visit_enter;

  ir_visitor_status visit_enter(ir_loop *) override { return visit_continue_with_parent; }
  ir_visitor_status visit_enter(ir_function_signature *) override { return visit_continue_with_parent; }
  ir_visitor_status visit_enter(ir_function *) override { return visit_continue_with_parent; }

  ir_visitor_status visit_enter(ir_expression *ir) override {
    for (unsigned i = 0; i < ir->get_num_operands(); i++)
      offer(&ir->operands[i]);
    return visit_continue;
  }
  ir_visitor_status visit_enter(ir_texture *ir) override {
    offer(&ir->coordinate);
    offer(&ir->proj_divisor);
    offer(&ir->shadow_comparitor);
    ir_rvalue **lod[2];
    const unsigned n = ir->lod_operands(lod);
    for (unsigned i = 0; i < n; i++)
      offer(lod[i]);
    return visit_continue;
  }
  ir_visitor_status visit_enter(ir_swizzle *ir) override {
    offer(&ir->value);
    return visit_continue;
  }
  ir_visitor_status visit_enter(ir_call *ir) override {
    exec_node *formal = ir->callee->parameters.get_head();
    for (exec_node *actual = ir->arguments.get_head(); !actual->is_tail_sentinel() && !formal->is_tail_sentinel();
         actual = actual->get_next(), formal = formal->get_next()) {
      if (static_cast<ir_instruction *>(formal)->as_variable()->mode != ir_var_in)
        continue;
      ir_rvalue *arg = static_cast<ir_instruction *>(actual)->as_rvalue();
      if (ir_dereference_variable *d = arg != nullptr ? arg->as_dereference_variable() : nullptr)
        record(d, nullptr, d);
    }
    return visit_continue;
  }
  ir_visitor_status visit_enter(ir_if *ir) override {
    if (ir_dereference_variable *d = ir->condition->as_dereference_variable())
      record(d, &ir->condition, nullptr);
    return visit_continue_with_parent;
  }
  ir_visitor_status visit_enter(ir_assignment *ir) override {
    offer(&ir->rhs);
    if (ir->condition != nullptr)
      offer(&ir->condition);
    return visit_continue;
  }
  /* A read offered as a graft place just before keeps its place. */
  ir_visitor_status visit(ir_dereference_variable *ir) override {
    read_site &site = site_of(ir->variable);
    if (site.read != ir || site.statement != statement)
      site = read_site{site.block, statement, ir, nullptr, nullptr, false};
    site.in_rhs = in_rhs;
    if (in_rhs)
      rhs_reads[size_t(statement)].insert(ir->variable);
    return visit_continue;
  }

  int statement = 0;
  bool in_rhs = false;

  /* A statement of the block, an assignment walked part by part so that the
    * reads in its right-hand side are told apart. */
  void walk(ir_instruction *ir) {
    ir_assignment *a = ir->as_assignment();
    if (a == nullptr) {
      ir->accept(this);
      return;
    }
    visit_enter(a);
    walking_lhs = true;
    a->lhs->accept(this);
    walking_lhs = false;
    in_rhs = true;
    a->rhs->accept(this);
    in_rhs = false;
    if (a->condition != nullptr)
      a->condition->accept(this);
  }

 private:
  void offer(ir_rvalue **slot) {
    if (ir_dereference_variable *d = *slot != nullptr ? (*slot)->as_dereference_variable() : nullptr)
      record(d, slot, nullptr);
  }
  void record(const ir_dereference_variable *d, ir_rvalue **slot, ir_rvalue *call_argument) {
    read_site &site = site_of(d->variable);
    site = read_site{site.block, statement, d, slot, call_argument, false};
  }
  /* Every variable read here was met by the counts' walk. */
  read_site &site_of(const ir_variable *var) { return sites[size_t(refs.index_of(var))]; }

  const ir_variable_refcount_visitor &refs;
  site_table &sites;
  std::vector<variable_set> &rhs_reads;
};

/* The height of a statement's highest tree of values; 1 for one without. */
unsigned statement_height(ir_instruction *ir) {
  unsigned height = 1;
  auto tree = [&height](ir_rvalue *r) {
    if (r != nullptr)
      height = std::max(height, ir_tree_height(r));
  };
  if (ir_assignment *a = ir->as_assignment()) {
    tree(a->rhs);
    tree(a->condition);
    tree(a->lhs);
  } else if (ir_if *i = ir->as_if()) {
    tree(i->condition);
  } else if (ir_return *r = ir->as_return()) {
    tree(r->value);
  } else if (ir_discard *d = ir->as_discard()) {
    tree(d->condition);
  } else if (ir_rvalue *v = ir->as_rvalue()) {
    tree(v);
  }
  return height;
}

/* What a block's grafting works with; kept from block to block and from
 * call to call, so that a long block's arrays are not grown anew each
 * time (the sets are emptied, their tables given back). */
struct block_records {
  site_table sites;
  std::vector<ir_instruction *> statements;
  /* The assignments of the block: their positions and the variables they
    * write, all in order and by variable. */
  std::vector<int> assignments;
  std::vector<const ir_variable *> assigned;
  std::vector<std::pair<const ir_variable *, int>> assigned_at; /* sorted by variable, then position */
  std::vector<variable_set> rhs_reads;
  /* At least the height of each statement's highest tree; a graft adds
    * the moved tree's to it, and stops short of the height the code
    * generators walk. */
  std::vector<unsigned> heights;

  void start(size_t variables) {
    sites.start_block(variables);
    statements.clear();
    assignments.clear();
    assigned.clear();
    assigned_at.clear();
    rhs_reads.clear();
    heights.clear();
  }
};

struct graft_state {
  ir_variable_refcount_visitor *refs;
  block_records *records;
  bool progress;
  /* Grafted away, so read nowhere: their declarations go now rather than
   * in a sweep of their own. */
  std::vector<ir_variable *> unreferenced;
};

/* A variable assigned once and read once moves its right-hand side into the
 * read when the read comes later in the block, at a place grafting fills,
 * and no assignment between the two writes a variable the right-hand side
 * reads. Each statement is walked once, up front, for where every variable
 * is read and which variables each right-hand side reads; a graft into a
 * right-hand side joins the two sets (the smaller into the larger), and a
 * set may keep the grafted variable itself, which is never assigned again. A tree
 * moved into a later statement holds only reads of variables assigned
 * before it, whose grafts are settled, so the read sites found at the start
 * stay true for every later candidate. */
void tree_grafting_basic_block(ir_instruction *first, ir_instruction *last, void *data) {
  graft_state *state = static_cast<graft_state *>(data);
  block_records &r = *state->records;
  r.start(state->refs->entries.size());
  site_table &sites = r.sites;
  std::vector<ir_instruction *> &statements = r.statements;
  std::vector<int> &assignments = r.assignments;
  std::vector<const ir_variable *> &assigned = r.assigned;
  std::vector<std::pair<const ir_variable *, int>> &assigned_at = r.assigned_at;
  std::vector<variable_set> &rhs_reads = r.rhs_reads;
  std::vector<unsigned> &heights = r.heights;
  read_site_finder finder(*state->refs, sites, rhs_reads);
  for (exec_node *node = first;; node = node->get_next()) {
    ir_instruction *ir = static_cast<ir_instruction *>(node);
    const int index = int(statements.size());
    statements.push_back(ir);
    rhs_reads.emplace_back();
    finder.statement = index;
    finder.walk(ir);
    heights.push_back(statement_height(ir));
    if (ir_assignment *a = ir->as_assignment()) {
      assignments.push_back(index);
      assigned.push_back(a->lhs->referenced_variable());
      assigned_at.emplace_back(a->lhs->referenced_variable(), index);
    }
    if (ir == last)
      break;
  }
  std::sort(assigned_at.begin(), assigned_at.end());
  for (int at = 0; at < int(statements.size()); at++) {
    ir_assignment *assign = statements[size_t(at)]->as_assignment();
    if (assign == nullptr || assign == last)
      continue;
    ir_variable *var = assign->fully_written_variable();
    if (var == nullptr || var->mode == ir_var_out || var->mode == ir_var_inout)
      continue;
    const int index = state->refs->index_of(var);
    assert(index >= 0);
    const variable_entry *entry = &state->refs->entries[size_t(index)];
    if (!entry->declared || entry->assigned_count != 1 || entry->referenced_count != 2)
      continue;
    assert(assign == entry->assign);

    const read_site *site = sites.find(size_t(index));
    if (site == nullptr || site->statement <= at || (site->slot == nullptr && site->call_argument == nullptr))
      continue;
    const read_site &read = *site;
    /* An assignment in between to what the tree reads would change it:
      * look at those assignments or at what the tree reads, the fewer. */
    const auto from = std::upper_bound(assignments.begin(), assignments.end(), at);
    const auto to = std::lower_bound(from, assignments.end(), read.statement);
    if (from != to) {
      const variable_set &reads = rhs_reads[size_t(at)];
      bool blocked = false;
      if (size_t(to - from) <= reads.size()) {
        for (auto k = from; k != to && !blocked; ++k)
          blocked = reads.contains(assigned[size_t(k - assignments.begin())]);
      } else {
        reads.for_each([&](const ir_variable *v) {
          /* The first assignment to v after the tree's. */
          auto after = std::upper_bound(assigned_at.begin(), assigned_at.end(), std::make_pair(v, at));
          blocked |= after != assigned_at.end() && after->first == v && after->second < read.statement;
        });
      }
      if (blocked)
        continue;
    }

    const unsigned grafted = heights[size_t(read.statement)] - 1 + heights[size_t(at)];
    if (grafted > MAX_EXPRESSION_HEIGHT)
      continue;
    ir_rvalue *target = read.slot != nullptr ? *read.slot : read.call_argument;
    ir_dereference_variable *deref = target != nullptr ? target->as_dereference_variable() : nullptr;
    if (deref == nullptr || deref->variable != var)
      continue;
    /* The reads of the receiving right-hand side now include the tree's. */
    variable_set &moved = rhs_reads[size_t(at)];
    if (read.in_rhs) {
      variable_set &into = rhs_reads[size_t(read.statement)];
      if (moved.size() > into.size())
        into.swap(moved);
      moved.for_each([&](const ir_variable *v) { into.insert(v); });
    }
    moved.release();
    heights[size_t(read.statement)] = grafted;
    assign->remove();
    if (read.slot != nullptr)
      *read.slot = assign->rhs;
    else
      read.call_argument->replace_with(assign->rhs);
    state->progress = true;
    if (entry->declared_in_function && (var->mode != ir_var_uniform || var->const_value == nullptr))
      state->unreferenced.push_back(var);
  }
}

}  // namespace

bool do_tree_graft(exec_list *instructions) {
  ir_variable_refcount_visitor refs;
  refs.run(instructions);
  thread_local block_records records;
  graft_state state = {&refs, &records, false, {}};
  visit_basic_blocks(instructions, tree_grafting_basic_block, &state, refs.saw_call);
  for (ir_variable *var : state.unreferenced)
    var->remove();
  return state.progress;
}
