// Object-name tables: 32-bit GL names to object pointers, shared between
// the contexts of a share group.
#ifndef VORN_MAIN_HASH_H
#define VORN_MAIN_HASH_H

#include <cstdint>

struct gl_name_table;

using vorn_hash_callback = void (*)(uint32_t key, void *data, void *user_data);

gl_name_table *_vorn_CreateHashTable();
void _vorn_DeleteHashTable(gl_name_table *table);
void *_vorn_HashLookup(gl_name_table *table, uint32_t key);
void _vorn_HashInsert(gl_name_table *table, uint32_t key, void *data);
void _vorn_HashRemove(gl_name_table *table, uint32_t key);
void _vorn_HashDeleteAll(gl_name_table *table, vorn_hash_callback callback, void *user_data);

#endif
