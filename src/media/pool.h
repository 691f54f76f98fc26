// A fixed set of decoder threads with a bounded queue, so that pictures are
// never decoded on the threads that answer the page's calls and a flood of
// requests (or a file that decodes forever) cannot take more than its share.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "media/media.h"

namespace dorvane::media {

class DecodePool {
 public:
  using Job = std::function<Result<Rendering>(std::stop_token)>;

  DecodePool(int workers, size_t maxQueued);
  ~DecodePool();
  DecodePool(const DecodePool&) = delete;
  DecodePool& operator=(const DecodePool&) = delete;

  // Runs job on a decoder thread and waits for its answer. A job still queued
  // when stop is requested never runs; a running one sees the request in its
  // token. The caller stops waiting at the deadline (and requests the stop)
  // or when stop is requested, with an error of kind Stopped for the latter.
  Result<Rendering> run(Job job, std::stop_source stop, std::chrono::milliseconds deadline);

 private:
  struct Answer;
  struct Task {
    Job job;
    std::stop_source stop;
    std::shared_ptr<Answer> answer;
  };
  void work();

  // The workers wait on a plain condition variable and a flag under mu, not
  // on a stop token: a stop callback's hand-over between threads waits on a
  // semaphore that the Windows build's C++ library can fail to wake, which
  // hung the pool's end now and then.
  std::mutex mu;
  std::condition_variable ready;
  bool closing = false;
  std::deque<Task> queue;
  size_t maxQueued;
  std::vector<std::thread> threads;
};

}  // namespace dorvane::media
