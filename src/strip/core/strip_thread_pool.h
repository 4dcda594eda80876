// A fixed pool of worker threads for the strip search.

#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace stripconv {

// A fixed set of worker threads that runs batches of independent tasks. The
// calling thread takes part as worker 0, so a pool of one thread runs every
// task in the caller and starts no thread at all.
class StripThreadPool {
 public:
  explicit StripThreadPool(int32_t threadCount);
  ~StripThreadPool();
  StripThreadPool(const StripThreadPool&) = delete;
  StripThreadPool& operator=(const StripThreadPool&) = delete;

  int32_t ThreadCount() const { return static_cast<int32_t>(workers_.size()) + 1; }

  // Calls task(worker, index) once for every index from 0 to count - 1 and
  // returns when all calls have returned. worker (0 to ThreadCount() - 1)
  // names the thread, so a task can use scratch that belongs to it. Called
  // from within one of the pool's own tasks, it makes the calls on that
  // task's thread, as its worker.
  void Run(int32_t count, const std::function<void(int32_t worker, int32_t index)>& task);
  // Whether the calling thread is running one of the pool's tasks, so that
  // a Run from it would make its calls right there.
  bool RunningHere() const;

 private:
  void WorkerLoop(int32_t worker);
  void Drain(int32_t worker);

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  uint64_t batch_ = 0;  // bumped for every Run; guarded by mutex_
  int32_t busy_ = 0;    // workers still in the current batch; guarded by mutex_
  bool stopping_ = false;
  const std::function<void(int32_t, int32_t)>* task_ = nullptr;
  int32_t count_ = 0;
  std::atomic<int32_t> next_{0};
};

// Calls prepare(i) for every i from 0 to count - 1, and finish(i) in order,
// each after its prepare(i): for work of which only the last step must
// follow the one before. On a pool of more than one thread, one thread
// prepares and finishes the first item and finishes the others, which the
// other threads prepare meanwhile; a Run from finish then runs on that one
// thread. The first item stays on one thread so that its data stays in
// that thread's caches: a mesh of one big group lost a tenth of its speed
// when another thread prepared it.
template <typename Prepare, typename Finish>
void PrepareAndFinishInOrder(StripThreadPool* pool, int32_t count, const Prepare& prepare, const Finish& finish) {
  // Within one of the pool's tasks, its Run would make the finishing call
  // wait for items prepared only after it.
  if (pool == nullptr || pool->ThreadCount() == 1 || count <= 1 || pool->RunningHere()) {
    for (int32_t i = 0; i < count; ++i) {
      prepare(i);
      finish(i);
    }
    return;
  }
  std::mutex mutex;
  std::condition_variable prepared;
  std::vector<char> ready(static_cast<std::size_t>(count), 0);  // guarded by mutex
  // Task 0 finishes every item; task i > 0 prepares item i.
  pool->Run(count, [&](int32_t, int32_t task) {
    if (task > 0) {
      prepare(task);
      {
        std::lock_guard<std::mutex> lock(mutex);
        ready[static_cast<std::size_t>(task)] = 1;
      }
      prepared.notify_one();
      return;
    }
    prepare(0);
    finish(0);
    for (int32_t i = 1; i < count; ++i) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        prepared.wait(lock, [&] { return ready[static_cast<std::size_t>(i)] != 0; });
      }
      finish(i);
    }
  });
}

}  // namespace stripconv
