/* Reads the S-expression text form of the IR (the form the printer writes,
 * without node addresses) into an instruction list. Names and types are
 * looked up in, and declarations entered into, the parse state's symbol
 * table; errors go to its log and set its `failed` flag. */
#ifndef VORN_GLSL_IR_READER_H
#define VORN_GLSL_IR_READER_H

struct _vorn_glsl_parse_state;
struct exec_list;

/* With `scan_prototypes` every function of the text is declared with its
 * signatures and no bodies, the new functions appended to `instructions`;
 * without it the text is read as an instruction list, and the bodies of
 * signatures declared before are filled. */
void read_ir_from_text(_vorn_glsl_parse_state *state, exec_list *instructions, const char *text, bool scan_prototypes);

#endif
