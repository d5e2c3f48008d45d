/*
 * Keeps the declarations of each name on a chain with the innermost first, so that a lookup takes
 * the first entry whose name space fits. The hash table leads from a name to its header, and the
 * header to the chain. Each symbol also sits on the list of the scope level that owns it, which is
 * how popping a scope finds what to remove. Inserting a global is the exception: it goes to the
 * back of the chain and to the outermost level, so it outlives the inner scopes. Headers stay
 * until the table is destroyed, even when their chains are empty.
 */
#include "program/symbol_table.h"

#include "util/hash_table.h"

#include <assert.h>
#include <stdlib.h>
#include <string.h>

struct symbol_name_header;

// A symbol is on two lists at once, its name's chain and its scope's list, and has to leave the
// first before it is freed.
struct table_symbol {
  table_symbol *next_symbol; /* older symbol of the same name */
  table_symbol *next_in_scope;
  // Lets a pop reach the chain without hashing the name again.
  symbol_name_header *hdr;
  int name_space;
  int depth; /* 0 for globals */
  void *data;
};

struct symbol_name_header {
  // Links all headers of the table, whatever their name, so that destroying it can free them.
  symbol_name_header *next;
  char *name;
  table_symbol *symbols; /* newest first */
};

struct symbol_scope_level {
  symbol_scope_level *next; /* outer level */
  table_symbol *symbols;    /* added in this level, newest first */
};

struct scoped_symbol_table {
  hash_table *ht;
  symbol_scope_level *current_scope;
  symbol_name_header *hdr;
  // Equals the number of open levels. It starts at 1, which leaves 0 free to mark globals.
  int depth;
};

// Holds a bare pointer to a symbol the table owns, so it must not be used once a pop has freed
// that symbol.
struct scoped_symbol_iterator {
  int name_space;
  table_symbol *curr;
};

namespace {

bool matches(const table_symbol *sym, int name_space) { return name_space == -1 || sym->name_space == name_space; }

symbol_name_header *find_header(scoped_symbol_table *table, const char *name) {
  return static_cast<symbol_name_header *>(hash_table_lookup(table->ht, name));
}

// The chain runs from inner to outer, so the first match is the declaration that hides the others.
table_symbol *newest_in_space(symbol_name_header *hdr, int name_space) {
  for (table_symbol *sym = hdr->symbols; sym; sym = sym->next_symbol) {
    assert(sym->hdr == hdr);
    if (matches(sym, name_space))
      return sym;
  }
  return nullptr;
}

table_symbol *find_symbol(scoped_symbol_table *table, int name_space, const char *name) {
  symbol_name_header *hdr = find_header(table, name);
  return hdr ? newest_in_space(hdr, name_space) : nullptr;
}

/* The consistency of the one chain an operation touched: checking the
 * whole table on every insertion made declaring n names take n^2 steps. */
void check_chain([[maybe_unused]] const symbol_name_header *hdr) {
#ifndef NDEBUG
  for (const table_symbol *sym = hdr->symbols; sym; sym = sym->next_symbol)
    assert(sym->hdr == hdr);
#endif
}

symbol_name_header *header_for(scoped_symbol_table *table, const char *name) {
  symbol_name_header *hdr = find_header(table, name);
  if (!hdr) {
    hdr = static_cast<symbol_name_header *>(calloc(1, sizeof(symbol_name_header)));
    if (!hdr)
      return nullptr;
    hdr->name = strdup(name);
    if (!hdr->name) {
      free(hdr);
      return nullptr;
    }
    // The key is the header's own copy, so it stays valid when the caller's string goes away.
    hash_table_add(table->ht, hdr, hdr->name);
    // Looking the name up again is how a failed add is noticed; the header is then dropped before
    // anything links to it.
    if (hash_table_lookup(table->ht, hdr->name) != hdr) {
      free(hdr->name);
      free(hdr);
      return nullptr;
    }
    hdr->next = table->hdr;
    table->hdr = hdr;
  }
  check_chain(hdr);
  return hdr;
}

table_symbol *new_symbol(symbol_name_header *hdr, int name_space, int depth, void *data) {
  auto *sym = static_cast<table_symbol *>(calloc(1, sizeof(table_symbol)));
  if (!sym)
    return nullptr;
  sym->hdr = hdr;
  sym->name_space = name_space;
  sym->depth = depth;
  sym->data = data;
  return sym;
}

/* Inner-scope symbols always head their chain; only a global appended
 * behind the outermost scope's own symbols can sit further back. */
void unlink_from_chain(table_symbol *sym) {
  // Walking by the address of the link lets the head and a middle entry be removed the same way.
  table_symbol **link = &sym->hdr->symbols;
  assert(sym->depth == 0 || *link == sym);
  while (*link != sym)
    link = &(*link)->next_symbol;
  *link = sym->next_symbol;
}

}  // namespace

void check_symbol_table(scoped_symbol_table *table) {
#ifndef NDEBUG
  for (symbol_scope_level *scope = table->current_scope; scope; scope = scope->next) {
    for (table_symbol *sym = scope->symbols; sym; sym = sym->next_in_scope) {
      symbol_name_header *hdr = sym->hdr;
      for (table_symbol *sym2 = hdr->symbols; sym2; sym2 = sym2->next_symbol)
        assert(sym2->hdr == hdr);
    }
  }
#else
  (void)table;
#endif
}

scoped_symbol_table *_vorn_symbol_table_create(void) {
  auto *table = static_cast<scoped_symbol_table *>(calloc(1, sizeof(scoped_symbol_table)));
  if (!table)
    return nullptr;
  table->ht = hash_table_create(32, hash_table_string_djb2, hash_table_string_compare);
  if (!table->ht) {
    free(table);
    return nullptr;
  }
  table->current_scope = static_cast<symbol_scope_level *>(calloc(1, sizeof(symbol_scope_level)));
  if (!table->current_scope) {
    hash_table_destroy(table->ht);
    free(table);
    return nullptr;
  }
  // Matches the one level just created, so symbols added before any scope is entered get depth 1,
  // not the 0 of globals.
  table->depth = 1;
  return table;
}

void _vorn_symbol_table_enter_scope(scoped_symbol_table *table) {
  auto *scope = static_cast<symbol_scope_level *>(calloc(1, sizeof(symbol_scope_level)));
  if (!scope)
    abort(); /* a lost scope would unbalance every later pop */
  scope->next = table->current_scope;
  table->current_scope = scope;
  table->depth++;
}

void _vorn_symbol_table_pop_scope(scoped_symbol_table *table) {
  symbol_scope_level *scope = table->current_scope;
  if (!scope)
    return;
  table->current_scope = scope->next;
  table->depth--;

  table_symbol *sym = scope->symbols;
  // The level can go first because its list head is already saved in sym and the symbols do not
  // point back to it.
  free(scope);
  while (sym) {
    table_symbol *next = sym->next_in_scope;
    symbol_name_header *hdr = sym->hdr;
    // The list runs newest first, so a scoped symbol is at the head of its chain when its turn
    // comes. The caller's data is not freed.
    unlink_from_chain(sym);
    check_chain(hdr);
    free(sym);
    sym = next;
  }
}

int _vorn_symbol_table_insert(scoped_symbol_table *table, int name_space, const char *name, void *data) {
  symbol_name_header *hdr = header_for(table, name);
  if (!hdr || !table->current_scope)
    return 0;

  // Only the newest symbol of this name space matters, as it has the greatest depth. With x at
  // depth 1, adding x at depth 2 stops at the old one, finds the depths differ and goes on to
  // shadow it; a second x at depth 2 gives -1.
  for (table_symbol *sym = hdr->symbols; sym; sym = sym->next_symbol) {
    if (sym->name_space != name_space)
      continue;
    if (sym->depth == table->depth)
      return -1;
    break;
  }

  table_symbol *sym = new_symbol(hdr, name_space, table->depth, data);
  if (!sym)
    return 0;
  // Going in at the head hides older symbols of the name until this scope is popped.
  sym->next_symbol = hdr->symbols;
  hdr->symbols = sym;
  sym->next_in_scope = table->current_scope->symbols;
  table->current_scope->symbols = sym;
  check_chain(hdr);
  return 0;
}

int _vorn_symbol_table_insert_global(scoped_symbol_table *table, int name_space, const char *name, void *data) {
  symbol_name_header *hdr = header_for(table, name);
  if (!hdr || !table->current_scope)
    return 0;

  for (table_symbol *sym = hdr->symbols; sym; sym = sym->next_symbol) {
    if (sym->name_space != name_space)
      continue;
    if (sym->depth == 0)
      return -1;
    break;
  }

  table_symbol *sym = new_symbol(hdr, name_space, 0, data);
  if (!sym)
    return 0;
  // Placed behind every other symbol of the name, so scoped declarations already present go on
  // hiding the new global.
  table_symbol **tail = &hdr->symbols;
  while (*tail)
    tail = &(*tail)->next_symbol;
  *tail = sym;

  // The outermost level owns the global, so popping the scope that was current at the call does
  // not remove it.
  symbol_scope_level *outer = table->current_scope;
  while (outer->next)
    outer = outer->next;
  sym->next_in_scope = outer->symbols;
  outer->symbols = sym;
  check_chain(hdr);
  return 0;
}

// A symbol stored with null data gives the same result as a missing one.
void *_vorn_symbol_table_find_symbol(scoped_symbol_table *table, int name_space, const char *name) {
  table_symbol *sym = find_symbol(table, name_space, name);
  return sym ? sym->data : nullptr;
}

int _vorn_symbol_table_symbol_scope(scoped_symbol_table *table, int name_space, const char *name) {
  table_symbol *sym = find_symbol(table, name_space, name);
  if (!sym)
    return -1;
  assert(sym->depth <= table->depth);
  // With three levels open, a symbol of depth 3 gives 0 and one of depth 1 gives -2.
  return sym->depth - table->depth;
}

scoped_symbol_iterator *_vorn_symbol_table_iterator_ctor(scoped_symbol_table *table, int name_space, const char *name) {
  auto *iter = static_cast<scoped_symbol_iterator *>(calloc(1, sizeof(scoped_symbol_iterator)));
  if (!iter)
    return nullptr;
  iter->name_space = name_space;
  // The iterator starts on the newest match, so its current data is to be read before the first
  // step.
  iter->curr = find_symbol(table, name_space, name);
  return iter;
}

void *_vorn_symbol_table_iterator_current(scoped_symbol_iterator *iter) {
  return iter->curr ? iter->curr->data : nullptr;
}

bool _vorn_symbol_table_iterator_next(scoped_symbol_iterator *iter) {
  if (!iter->curr)
    return false;
  [[maybe_unused]] symbol_name_header *hdr = iter->curr->hdr;
  for (table_symbol *sym = iter->curr->next_symbol; sym; sym = sym->next_symbol) {
    assert(iter->curr->hdr == hdr);
    if (matches(sym, iter->name_space)) {
      iter->curr = sym;
      return true;
    }
  }
  // Clearing the position makes later steps return false again and the current data null.
  iter->curr = nullptr;
  return false;
}

void _vorn_symbol_table_iterator_release(scoped_symbol_iterator *iter) { free(iter); }

void _vorn_symbol_table_destroy(scoped_symbol_table *table) {
  if (!table)
    return;
  // Symbols go before the headers because unlinking them reads and writes the header's chain. This
  // also pops the outermost level, and the globals with it.
  while (table->current_scope)
    _vorn_symbol_table_pop_scope(table);
  for (symbol_name_header *hdr = table->hdr; hdr;) {
    symbol_name_header *next = hdr->next;
    free(hdr->name);
    free(hdr);
    hdr = next;
  }
  hash_table_destroy(table->ht);
  free(table);
}
