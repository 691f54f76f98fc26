/*
 * Checks DecodePool, which runs jobs that take a stop token and return a Result<Rendering>, and
 * answers each caller of run with the job's result, a timeout, a cancellation or a refusal. In
 * these tests a pool built with one as its first argument runs one job at a time, so a blocking
 * job holds back the others. The second argument bounds how many jobs may wait. The tests
 * coordinate their threads through atomics and short sleeps.
 */
#include "media/pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace dorvane::media {
namespace {
using namespace std::chrono_literals;

Result<Rendering> picture(std::stop_token) {
  Rendering r;
  r.jpeg = "jpeg";
  return r;
}

// Runs until stopped; says whether it saw the stop.
DecodePool::Job blocker(std::atomic<bool>& started, std::atomic<bool>& sawStop) {
  // The lambda captures both flags by reference, so they must outlive the job, including any time
  // it keeps running after the caller got its answer.
  return [&](std::stop_token stop) -> Result<Rendering> {
    started = true;
    while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
    sawStop = true;
    return Err(ErrorCode::Stopped, "stopped");
  };
}

TEST(DecodePool, AnswersAJob) {
  DecodePool pool(2, 4);
  auto r = pool.run(picture, {}, 5s);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->jpeg, "jpeg");
}

TEST(DecodePool, AJobPastItsDeadlineIsStoppedAndTheCallerAnswered) {
  DecodePool pool(1, 4);
  std::atomic<bool> started = false, sawStop = false;
  // The deadline of 50 ms passes while the blocker spins, so run returns an error and the pool
  // requests a stop on the job's token.
  auto r = pool.run(blocker(started, sawStop), {}, 50ms);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the file took too long to decode");
  // The worker is free again for the next picture.
  EXPECT_TRUE(pool.run(picture, {}, 5s));
  // Checked only after the next job: on one worker that job runs only once the blocker has
  // returned, so sawStop is set by then.
  EXPECT_TRUE(sawStop);
}

TEST(DecodePool, AQueuedJobThatIsCancelledNeverRuns) {
  DecodePool pool(1, 4);
  std::atomic<bool> started = false, sawStop = false;
  std::stop_source first;
  // The first job occupies the only worker until first is stopped, so the job started next has to
  // wait in the queue.
  auto busy = std::async(std::launch::async, [&] { return pool.run(blocker(started, sawStop), first, 10s); });
  while (!started) std::this_thread::sleep_for(1ms);
  std::stop_source second;
  std::atomic<bool> ran = false;
  auto queued = std::async(std::launch::async, [&] {
    return pool.run([&](std::stop_token t) { ran = true; return picture(t); }, second, 10s);
  });
  std::this_thread::sleep_for(20ms);
  // Cancelling the waiting job answers its caller with Stopped although the job never started.
  second.request_stop();
  auto q = queued.get();
  ASSERT_FALSE(q);
  EXPECT_EQ(q.error().code(), ErrorCode::Stopped);
  first.request_stop();
  EXPECT_EQ(busy.get().error().code(), ErrorCode::Stopped);
  // Let the worker pass the cancelled job.
  EXPECT_TRUE(pool.run(picture, {}, 5s));
  EXPECT_FALSE(ran);
}

TEST(DecodePool, AFullQueueRefusesAtOnce) {
  DecodePool pool(1, 1);
  std::atomic<bool> started = false, sawStop = false;
  std::stop_source stop;
  auto busy = std::async(std::launch::async, [&] { return pool.run(blocker(started, sawStop), stop, 10s); });
  while (!started) std::this_thread::sleep_for(1ms);
  std::stop_source waiting;
  auto queued = std::async(std::launch::async, [&] { return pool.run(picture, waiting, 10s); });
  std::this_thread::sleep_for(20ms);
  // With one job running and one waiting, the queue bound of 1 is reached, so this call fails at
  // once instead of waiting 10 s.
  auto r = pool.run(picture, {}, 10s);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "too many pictures are being prepared; try again");
  stop.request_stop();
  // Once the blocker stops, the job that waited gets the worker and succeeds.
  EXPECT_TRUE(queued.get());
  busy.get();
}

}  // namespace
}  // namespace dorvane::media
