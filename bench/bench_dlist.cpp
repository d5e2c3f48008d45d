// Calling a display list of 1000 coloured triangles against issuing the same
// triangles in immediate mode, both into a draw hook that does nothing and
// both measured in the same run: "x_direct" is how many times faster the
// list runs than the direct calls.
#include <benchmark/benchmark.h>

#include "bench_memcpy_ratio.h"
#include "bench_vbo_context.h"
#include "main/dispatch.h"
#include "vorn_dri/glapi.h"
#include "vorn_dri/glapi_slots.h"

namespace {

template <typename Fn>
Fn entry(int slot) {
  return reinterpret_cast<Fn>(reinterpret_cast<_glapi_proc *>(_glapi_get_dispatch())[slot]);
}

constexpr int TRIANGLES = 1000;

// Through the current dispatch, read at every call as the loader's entry
// points do (glBegin swaps entries while a list is compiled).
void triangles() {
  entry<PFNGLBEGINPROC>(VORN_SLOT_glBegin)(GL_TRIANGLES);
  for (int t = 0; t < TRIANGLES; t++) {
    const float f = static_cast<float>(t);
    for (int v = 0; v < 3; v++) {
      entry<PFNGLCOLOR3FPROC>(VORN_SLOT_glColor3f)(f, 0.5f, static_cast<float>(v));
      entry<PFNGLVERTEX3FPROC>(VORN_SLOT_glVertex3f)(f, static_cast<float>(v), 0.0f);
    }
  }
  entry<PFNGLENDPROC>(VORN_SLOT_glEnd)();
}

void BM_CallListOfTriangles(benchmark::State &state) {
  immediate_context ic;
  entry<PFNGLNEWLISTPROC>(VORN_SLOT_glNewList)(1, GL_COMPILE);
  triangles();
  entry<PFNGLENDLISTPROC>(VORN_SLOT_glEndList)();
  auto call = entry<PFNGLCALLLISTPROC>(VORN_SLOT_glCallList);
  auto flush = entry<PFNGLFLUSHPROC>(VORN_SLOT_glFlush);
  double direct = 0, listed = 0;
  for (auto _ : state) {
    double t0 = thread_seconds();
    triangles();
    flush();
    double t1 = thread_seconds();
    call(1);
    flush();
    double t2 = thread_seconds();
    direct += t1 - t0;
    listed += t2 - t1;
  }
  state.counters["x_direct"] = benchmark::Counter(listed > 0 ? direct / listed : 0);
  state.SetItemsProcessed(state.iterations() * TRIANGLES);
}
BENCHMARK(BM_CallListOfTriangles);

}  // namespace
