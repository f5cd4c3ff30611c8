// Test faults, the request log and the sent sign-in links, kept in memory and
// shared by all handler threads: the down switch, injected failures, delays,
// what was received and what was "e-mailed".
#pragma once

#include <nlohmann/json.hpp>

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kelvo::devserver {

struct Fault {
  std::string method;  // empty: any method
  std::string path;    // exact request path, e.g. "/api/v1/attendance"
  int status = 500;
  int times = 1;
  std::optional<std::string> body;  // none: {"error": reason phrase}
  bool after_apply = false;         // apply the request, then lose the answer
};

struct Delay {
  std::string method;
  std::string path;
  int ms = 0;
};

class ControlState {
 public:
  void set_down(bool down);
  bool down() const;

  void add_fault(Fault fault);
  // The first fault matching the request, counted down by one use.
  std::optional<Fault> take_fault(const std::string& method, const std::string& path);

  void set_delay(Delay delay);  // ms 0 removes the delay of that method and path
  int delay_for(const std::string& method, const std::string& path) const;

  void log_request(nlohmann::json entry);
  nlohmann::json requests() const;

  // Whole sign-in links as if e-mailed, for the control API: the database
  // keeps only their tokens' digests, so a restart forgets them.
  void record_link(nlohmann::json link);
  nlohmann::json links() const;

  // Clears faults, delays, the down switch and the request log.
  void reset();

 private:
  mutable std::mutex mu_;
  bool down_ = false;
  std::vector<Fault> faults_;
  std::vector<Delay> delays_;
  std::deque<nlohmann::json> log_;
  std::deque<nlohmann::json> links_;
  long next_seq_ = 1;
};

}  // namespace kelvo::devserver
