// logind's notice around system sleep (PrepareForSleep on the system bus).
// A delay inhibitor holds the sleep back until the notice has been handled,
// so what is read then is read before the machine sleeps.
#pragma once

#include <functional>
#include <memory>

namespace kelvo::platform {

class LogindSleep {
 public:
  // `before` runs just before the machine sleeps, `after` when it woke up;
  // both on the main loop. Without logind on the system bus nothing runs.
  LogindSleep(std::function<void()> before, std::function<void()> after);
  ~LogindSleep();
  LogindSleep(const LogindSleep&) = delete;
  LogindSleep& operator=(const LogindSleep&) = delete;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace kelvo::platform
