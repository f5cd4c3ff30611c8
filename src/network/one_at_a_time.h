// One run of a piece of work at a time: whoever asks while a run is under
// way gets that run's result instead of starting another beside it.
#pragma once

#include <exception>
#include <functional>
#include <future>
#include <mutex>

namespace kelvo::network {

template <typename Result>
class OneAtATime {
 public:
  Result run(const std::function<Result()>& work) {
    std::unique_lock lock(mutex_);
    if (running_.valid()) {
      auto joined = running_;
      lock.unlock();
      return joined.get();
    }
    std::promise<Result> promise;
    auto mine = running_ = promise.get_future().share();
    lock.unlock();
    std::exception_ptr failed;
    Result result{};
    try {
      result = work();
    } catch (...) {
      failed = std::current_exception();
    }
    lock.lock();
    running_ = {};  // the next request starts a new run
    lock.unlock();
    if (failed)
      promise.set_exception(failed);
    else
      promise.set_value(std::move(result));
    return mine.get();
  }

 private:
  std::mutex mutex_;
  std::shared_future<Result> running_;
};

}  // namespace kelvo::network
