// The worker threads that evaluate genomes in parallel.

#include "strip/core/strip_thread_pool.h"

#include <algorithm>

namespace stripconv {

namespace {
// The pool whose task this thread is running, if any, and as which worker.
thread_local const StripThreadPool* runningTaskOf = nullptr;
thread_local int32_t runningWorker = 0;
}  // namespace

StripThreadPool::StripThreadPool(int32_t threadCount) {
  for (int32_t w = 1; w < threadCount; ++w) workers_.emplace_back([this, w] { WorkerLoop(w); });
}

StripThreadPool::~StripThreadPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void StripThreadPool::Drain(int32_t worker) {
  const StripThreadPool* const outerPool = runningTaskOf;
  const int32_t outerWorker = runningWorker;
  runningTaskOf = this;
  runningWorker = worker;
  for (int32_t index = next_.fetch_add(1); index < count_; index = next_.fetch_add(1)) (*task_)(worker, index);
  runningTaskOf = outerPool;
  runningWorker = outerWorker;
}

bool StripThreadPool::RunningHere() const { return runningTaskOf == this; }

void StripThreadPool::Run(int32_t count, const std::function<void(int32_t, int32_t)>& task) {
  // From within one of its own tasks the pool is busy: the calls run here,
  // as the worker that task runs on, whose scratch is free.
  if (RunningHere()) {
    for (int32_t index = 0; index < count; ++index) task(runningWorker, index);
    return;
  }
  if (workers_.empty() || count <= 1) {
    for (int32_t index = 0; index < count; ++index) task(0, index);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    task_ = &task;
    count_ = count;
    next_.store(0);
    busy_ = static_cast<int32_t>(workers_.size());
    ++batch_;
  }
  wake_.notify_all();
  Drain(0);
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return busy_ == 0; });
  task_ = nullptr;
}

void StripThreadPool::WorkerLoop(int32_t worker) {
  uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this, seen] { return stopping_ || batch_ != seen; });
      if (stopping_) return;
      seen = batch_;
    }
    Drain(worker);
    bool last = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      last = --busy_ == 0;
    }
    if (last) done_.notify_one();
  }
}

}  // namespace stripconv
