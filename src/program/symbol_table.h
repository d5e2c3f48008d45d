/* Names mapped to data by name space and block scope, for the assembly and
 * GLSL compilers. The table owns copies of the names, never the data. */
#ifndef VORN_PROGRAM_SYMBOL_TABLE_H
#define VORN_PROGRAM_SYMBOL_TABLE_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

struct scoped_symbol_table;
struct scoped_symbol_iterator;

struct scoped_symbol_table *_vorn_symbol_table_create(void);
void _vorn_symbol_table_destroy(struct scoped_symbol_table *table);

void _vorn_symbol_table_enter_scope(struct scoped_symbol_table *table);
void _vorn_symbol_table_pop_scope(struct scoped_symbol_table *table);

/* 0, or -1 when the name is already declared in this name space in the
 * current scope (for globals: already has a global symbol). */
int _vorn_symbol_table_insert(struct scoped_symbol_table *table, int name_space, const char *name, void *data);
int _vorn_symbol_table_insert_global(struct scoped_symbol_table *table, int name_space, const char *name, void *data);

/* Name space -1 matches every name space. */
void *_vorn_symbol_table_find_symbol(struct scoped_symbol_table *table, int name_space, const char *name);
/* 0 for the current scope, negative for an outer one, -1 when not found. */
int _vorn_symbol_table_symbol_scope(struct scoped_symbol_table *table, int name_space, const char *name);

struct scoped_symbol_iterator *_vorn_symbol_table_iterator_ctor(struct scoped_symbol_table *table, int name_space,
                                                                const char *name);
void *_vorn_symbol_table_iterator_current(struct scoped_symbol_iterator *iter);
bool _vorn_symbol_table_iterator_next(struct scoped_symbol_iterator *iter);
void _vorn_symbol_table_iterator_release(struct scoped_symbol_iterator *iter);

/* Asserts that every symbol on the chains reachable from the scopes points
 * back at its name's header. */
void check_symbol_table(struct scoped_symbol_table *table);

#ifdef __cplusplus
}
#endif

#endif
