/*
 * Runs decode jobs on a fixed set of worker threads. run() queues a task holding the job, its stop
 * source and a shared Answer, and waits on that Answer; a worker in work() takes the oldest task,
 * runs it unless stop was already requested, and fills the Answer. The Answer is shared so a
 * worker can still fill it after run() has returned on a stop or a timeout. The destructor
 * requests stop on every queued task and joins the workers.
 */
#include "media/pool.h"

#include <optional>

namespace dorvane::media {

struct DecodePool::Answer {
  std::mutex mu;
  std::condition_variable done;
  std::optional<Result<Rendering>> result;
};

DecodePool::DecodePool(int workers, size_t maxQueued_) : maxQueued(maxQueued_) {
  for (int i = 0; i < workers; ++i) {
    threads.emplace_back([this] { work(); });
  }
}

DecodePool::~DecodePool() {
  {
    const std::lock_guard lock(mu);
    closing = true;
    for (auto& task : queue) task.stop.request_stop();
  }
  ready.notify_all();
  // A decode in progress ends at its next check.
  for (auto& t : threads) t.join();
}

void DecodePool::work() {
  while (true) {
    Task task;
    {
      std::unique_lock lock(mu);
      ready.wait(lock, [this] { return closing || !queue.empty(); });
      // Tasks still queued at closing are never run; their callers see the stop the destructor
      // requested at their next 50 ms wake.
      if (closing) return;
      task = std::move(queue.front());
      queue.pop_front();
    }
    Result<Rendering> result = task.stop.stop_requested()
                                   ? Result<Rendering>(Err(ErrorCode::Stopped, "stopped"))
                                   : task.job(task.stop.get_token());
    const std::lock_guard lock(task.answer->mu);
    task.answer->result = std::move(result);
    task.answer->done.notify_all();
  }
}

Result<Rendering> DecodePool::run(Job job, std::stop_source stop,
                                  std::chrono::milliseconds deadline) {
  auto answer = std::make_shared<Answer>();
  {
    const std::lock_guard lock(mu);
    if (queue.size() >= maxQueued) return Err("too many pictures are being prepared; try again");
    queue.push_back(Task{std::move(job), stop, answer});
  }
  ready.notify_one();
  const auto until = std::chrono::steady_clock::now() + deadline;
  std::unique_lock lock(answer->mu);
  // Short waits, so that a stop from another call is seen soon.
  while (!answer->result) {
    if (stop.stop_requested()) return Err(ErrorCode::Stopped, "stopped");
    if (std::chrono::steady_clock::now() >= until) {
      // The job is asked to stop too, and a task still queued is skipped by its worker.
      stop.request_stop();
      return Err("the file took too long to decode");
    }
    answer->done.wait_for(lock, std::chrono::milliseconds(50));
  }
  return std::move(*answer->result);
}

}  // namespace dorvane::media
