// Per-thread current context and dispatch, and the exported fast path.
#include "vorn_dri/glapi.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

namespace {

int context_a, context_b;
_glapi_table *const table_a = reinterpret_cast<_glapi_table *>(&context_a);
_glapi_table *const table_b = reinterpret_cast<_glapi_table *>(&context_b);

void make_current(void *context, _glapi_table *table) {
  _glapi_set_context(context);
  _glapi_set_dispatch(table);
}

class GlapiCurrent : public ::testing::Test {
 protected:
  void TearDown() override { make_current(nullptr, nullptr); }
};

TEST_F(GlapiCurrent, EachThreadSeesWhatItSet) {
  make_current(&context_a, table_a);
  void *other_context = &context_a;
  _glapi_table *other_table = table_a;
  void *fresh_context = &context_a;
  _glapi_table *fresh_table = table_a;
  std::thread([&] {
    fresh_context = _glapi_get_context();
    fresh_table = _glapi_get_dispatch();
    make_current(&context_b, table_b);
    other_context = _glapi_get_context();
    other_table = _glapi_get_dispatch();
  }).join();
  EXPECT_EQ(fresh_context, nullptr);
  EXPECT_EQ(fresh_table, nullptr);
  EXPECT_EQ(other_context, &context_b);
  EXPECT_EQ(other_table, table_b);
  EXPECT_EQ(_glapi_get_context(), &context_a);
  EXPECT_EQ(_glapi_get_dispatch(), table_a);
}

TEST_F(GlapiCurrent, ThreadIdsDiffer) {
  unsigned long mine = _glthread_GetID(), theirs = mine;
  std::thread([&] { theirs = _glthread_GetID(); }).join();
  EXPECT_NE(mine, theirs);
  EXPECT_EQ(mine, _glthread_GetID());
}

// The exported variables mirror the only thread that ever made anything
// current, and go null for good once a second thread does.
TEST_F(GlapiCurrent, FastPathClearsOnceASecondThreadMakesCurrent) {
  make_current(&context_a, table_a);
  if (_glapi_Context == nullptr)
    GTEST_SKIP() << "another test in this process already used a second thread";
  EXPECT_EQ(_glapi_Context, &context_a);
  EXPECT_EQ(_glapi_Dispatch, table_a);
  make_current(&context_b, table_b);
  EXPECT_EQ(_glapi_Context, &context_b);
  EXPECT_EQ(_glapi_Dispatch, table_b);

  void *seen_by_second = &context_a;
  std::thread([&] {
    _glapi_set_context(&context_a);
    seen_by_second = _glapi_Context;
  }).join();
  EXPECT_EQ(seen_by_second, nullptr);
  EXPECT_EQ(_glapi_Context, nullptr);
  EXPECT_EQ(_glapi_Dispatch, nullptr);

  // The first thread's later changes no longer show there; the getters do.
  make_current(&context_a, table_a);
  EXPECT_EQ(_glapi_Context, nullptr);
  EXPECT_EQ(_glapi_Dispatch, nullptr);
  EXPECT_EQ(_glapi_get_context(), &context_a);
  EXPECT_EQ(_glapi_get_dispatch(), table_a);
}

// Many threads making current at once: each reads its own values back, and
// the exported variables end up null. (The threads start together: a thread
// that has exited may hand its id to the next one created.)
TEST_F(GlapiCurrent, ConcurrentMakeCurrent) {
  constexpr int threads = 8;
  int contexts[threads];
  bool ok[threads] = {};
  std::latch all_running(threads);
  std::thread pool[threads];
  for (int t = 0; t < threads; ++t)
    pool[t] = std::thread([&, t] {
      all_running.arrive_and_wait();
      bool good = true;
      for (int i = 0; i < 1000; ++i) {
        void *c = (i % 2) ? &contexts[t] : nullptr;
        make_current(c, reinterpret_cast<_glapi_table *>(c));
        good = good && _glapi_get_context() == c && _glapi_get_dispatch() == c;
      }
      ok[t] = good;
    });
  for (std::thread &th : pool)
    th.join();
  for (int t = 0; t < threads; ++t)
    EXPECT_TRUE(ok[t]) << "thread " << t;
  EXPECT_EQ(_glapi_Context, nullptr);
  EXPECT_EQ(_glapi_Dispatch, nullptr);
}

}  // namespace
