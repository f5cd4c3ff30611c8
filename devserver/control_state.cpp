/*
 * Holds the test controls in memory behind one mutex, which each public method takes for its whole
 * run. Since std::mutex is not recursive, these methods must not call one another. Lookups go by
 * method and path, and readers get copies, so a returned value stays valid while other threads
 * change the state.
 */
#include "control_state.h"

namespace kelvo::devserver {

namespace {
// Old entries go first once the log is this long, so a long demo cannot
// grow the server without bound.
constexpr std::size_t max_logged_requests = 10'000;
constexpr std::size_t max_sent_links = 1'000;

bool matches(const std::string& want_method, const std::string& want_path,
             const std::string& method, const std::string& path) {
  return (want_method.empty() || want_method == method) && want_path == path;
}
}  // namespace

void ControlState::set_down(bool down) {
  std::lock_guard lock(mu_);
  down_ = down;
}

bool ControlState::down() const {
  std::lock_guard lock(mu_);
  return down_;
}

void ControlState::add_fault(Fault fault) {
  std::lock_guard lock(mu_);
  faults_.push_back(std::move(fault));
}

// The first match in insertion order wins. A fault with times 2 serves two requests: the first
// leaves 1, the second brings it to 0 and erases it.
std::optional<Fault> ControlState::take_fault(const std::string& method, const std::string& path) {
  std::lock_guard lock(mu_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (!matches(it->method, it->path, method, path)) continue;
    // Copied before the countdown, since erase would leave a reference dangling; the copy's times
    // still includes this use.
    Fault hit = *it;
    if (--it->times <= 0) faults_.erase(it);
    return hit;
  }
  return std::nullopt;
}

void ControlState::set_delay(Delay delay) {
  std::lock_guard lock(mu_);
  // Replaces on the exact pair, so a delay for "" and one for "GET" on the same path are separate
  // entries, and delay_for answers with the earlier one in the list.
  std::erase_if(delays_, [&](const Delay& d) {
    return d.method == delay.method && d.path == delay.path;
  });
  if (delay.ms > 0) delays_.push_back(std::move(delay));
}

int ControlState::delay_for(const std::string& method, const std::string& path) const {
  std::lock_guard lock(mu_);
  for (const auto& d : delays_)
    if (matches(d.method, d.path, method, path)) return d.ms;
  return 0;
}

void ControlState::log_request(nlohmann::json entry) {
  std::lock_guard lock(mu_);
  // Numbered under the same lock as the push, so seq rises in log order. reset() leaves next_seq_
  // alone: after entries 1 to 5 and a reset, the next is 6.
  entry["seq"] = next_seq_++;
  log_.push_back(std::move(entry));
  if (log_.size() > max_logged_requests) log_.pop_front();
}

nlohmann::json ControlState::requests() const {
  std::lock_guard lock(mu_);
  return nlohmann::json(std::vector<nlohmann::json>(log_.begin(), log_.end()));
}

void ControlState::record_link(nlohmann::json link) {
  std::lock_guard lock(mu_);
  links_.push_back(std::move(link));
  if (links_.size() > max_sent_links) links_.pop_front();
}

nlohmann::json ControlState::links() const {
  std::lock_guard lock(mu_);
  return nlohmann::json(std::vector<nlohmann::json>(links_.begin(), links_.end()));
}

void ControlState::reset() {
  std::lock_guard lock(mu_);
  down_ = false;
  faults_.clear();
  delays_.clear();
  log_.clear();
}

}  // namespace kelvo::devserver
