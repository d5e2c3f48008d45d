/* The loader's GL dispatch layer as the driver sees it.
 *
 * A dispatch table is an array of entry-point pointers in the loader's slot
 * order: the fixed slots are in vorn_dri/glapi_slots.h, extension functions
 * get theirs from _glapi_add_dispatch. The context and table set by
 * _glapi_set_context/_glapi_set_dispatch are per thread; _glapi_Context and
 * _glapi_Dispatch may be read first as a fast path and are null whenever the
 * getters must be asked instead: a non-null value is the calling thread's
 * own, never another thread's. */
#ifndef VORN_DRI_GLAPI_H
#define VORN_DRI_GLAPI_H

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*_glapi_proc)(void);
struct _glapi_table;

extern void *_glapi_Context;
extern struct _glapi_table *_glapi_Dispatch;

void *_glapi_get_context(void);
void _glapi_set_context(void *context);
struct _glapi_table *_glapi_get_dispatch(void);
void _glapi_set_dispatch(struct _glapi_table *dispatch);
unsigned int _glapi_get_dispatch_table_size(void);
/* Slot for an extension function given its null-terminated name list (aliases
 * share one slot) and parameter signature; negative when refused. */
int _glapi_add_dispatch(const char *const *function_names, const char *parameter_signature);
unsigned long _glthread_GetID(void);

#ifdef __cplusplus
}
#endif

#endif
