// Least stand-ins for modules that are not built yet, under their final
// names. Each section belongs to one module; the work that builds the
// module deletes its section.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "glsl/ralloc.h"
#include "main/arrayobj.h"
#include "main/bufferobj.h"
#include "main/context.h"
#include "main/dispatch.h"
#include "main/dlist.h"
#include "main/enums.h"
#include "main/errors.h"
#include "main/hash.h"
#include "main/imports.h"
#include "main/matrix.h"
#include "main/mipmap.h"
#include "main/renderbuffer.h"
#include "main/shaderobj.h"
#include "main/standin_records.h"
#include "main/texobj.h"
#include "main/texstore.h"
#include "main/state_modules.h"
#include "program/prog_parameter.h"
#include "program/program.h"
#include "tnl/t_context.h"
#include "tnl/t_stages.h"
#include "vector_math/m_xform.h"
#include "main/state_entry.h"
#include "main/viewport.h"
#include "vbo/vbo.h"
#include "swrast/swrast.h"
#include "vorn_dri/glapi_slots.h"

// A stand-in that a GL call reaches and that drops the call's work says so,
// once per process, so the loss is never silent.
#define VORN_STANDIN_DROPS_WORK(ctx)                                                              \
  do {                                                                                            \
    static std::atomic<bool> reported{false};                                                     \
    if (!reported.exchange(true))                                                                 \
      _vorn_report_internal_problem(ctx, "%s is not built yet: the call does nothing", __func__); \
  } while (0)
