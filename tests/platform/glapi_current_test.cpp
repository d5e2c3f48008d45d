// Per-thread current context and dispatch, and the exported fast path.
#include "vorn_dri/glapi.h"

#include <gtest/gtest.h>

#include <cstdlib>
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

// The exported fast path never shows a thread another thread's values: a
// thread that has made nothing current must read null there while the
// others have contexts current. Checked in a fresh process, so no earlier
// test can have set anything.
TEST(GlapiFastPath, NeverShowsAnotherThreadsValues) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        bool good = true;
        auto own_or_null = [&good](const void *seen, const void *own) {
          good = good && (seen == nullptr || seen == own);
        };
        make_current(&context_a, table_a);
        own_or_null(_glapi_Context, &context_a);
        own_or_null(_glapi_Dispatch, table_a);
        std::thread([&] {
          // Nothing made current here yet.
          good = good && _glapi_Context == nullptr && _glapi_Dispatch == nullptr;
          make_current(&context_b, table_b);
          own_or_null(_glapi_Context, &context_b);
          own_or_null(_glapi_Dispatch, table_b);
        }).join();
        own_or_null(_glapi_Context, &context_a);
        own_or_null(_glapi_Dispatch, table_a);
        std::thread([&] { good = good && _glapi_Context == nullptr && _glapi_Dispatch == nullptr; }).join();
        std::exit(good ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// Many threads making current at once: each reads its own values back, and
// the exported variables stay null. (The threads start together: a thread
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
