// Cancels a GCancellable when `limit` passes before stop(): libsoup's own
// I/O timeout only ends a stall, so a limit on a whole exchange is kept here,
// on a thread of its own (a blocking request runs no main loop).
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kelvo::platform {

class Deadline {
 public:
  Deadline(GCancellable* cancellable, std::chrono::seconds limit)
      : thread_([this, cancellable, limit] {
          std::unique_lock lock(mutex_);
          if (!ended_.wait_for(lock, limit, [this] { return stopped_; })) {
            expired_ = true;
            g_cancellable_cancel(cancellable);
          }
        }) {}
  ~Deadline() {
    stop();
    thread_.join();
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    ended_.notify_one();
  }
  bool expired() const {
    std::lock_guard lock(mutex_);
    return expired_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable ended_;
  bool stopped_ = false;
  bool expired_ = false;
  std::thread thread_;
};

}  // namespace kelvo::platform
