// Crash driver for the outbox: opens the real database in DATA_DIR, reports
// what it finds, then runs a random stream of enqueues, attempt increments
// and removals, printing one acknowledgement line after each operation has
// returned. The harness (outbox_crash.py) kills it at random moments and
// checks that nothing acknowledged is lost or comes back.
//
//   outbox_driver DATA_DIR SEED [OPS]
// Output, one line each, flushed at once:
//   P ID KEY ATTEMPTS   a stored row found at start
//   READY
//   B E KEY | B I ID | B R ID   an operation is about to start
//   E ID KEY            enqueue of KEY returned ID
//   I ID                attempt increment of ID returned
//   R ID                removal of ID returned
//   FAIL TEXT           an operation failed (the harness treats it as a fault)
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "outbox/outbox.h"

namespace {

void line(const std::string& text) {
  std::fputs((text + "\n").c_str(), stdout);
  std::fflush(stdout);
}

int fail(const std::string& what) {
  line("FAIL " + what);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: outbox_driver DATA_DIR SEED [OPS]\n", stderr);
    return 64;
  }
  const std::string seed = argv[2];
  const long ops = argc > 3 ? std::atol(argv[3]) : 1'000'000;
  auto db = kelvo::outbox::init_outbox(argv[1]);
  if (!db) return fail("init " + db.error());

  auto items = (*db)->list_pending();
  if (!items) return fail("list " + items.error());
  std::vector<std::int64_t> ids;
  for (const auto& item : *items) {
    line("P " + std::to_string(item.id) + " " + item.idempotency_key + " " + std::to_string(item.attempts));
    ids.push_back(item.id);
  }
  line("READY");

  std::mt19937_64 rng(std::hash<std::string>{}(seed));
  for (long n = 0; n < ops; ++n) {
    const auto roll = rng() % 10;
    // Past a couple of hundred rows removals win, so long runs stay small.
    const bool enqueue = ids.size() < 200 ? roll < 5 : roll < 2;
    if (enqueue || ids.empty()) {
      // Keys are unique per launch (seed) and operation, so every acknowledged
      // enqueue must be found exactly once afterwards.
      const std::string key = "k-" + seed + "-" + std::to_string(n);
      line("B E " + key);
      const std::string payload(64 + rng() % 2048, static_cast<char>('a' + rng() % 26));
      auto id = (*db)->enqueue(roll % 2 ? "attendance_punch" : "timer_stop", payload, key);
      if (!id) return fail("enqueue " + id.error());
      ids.push_back(*id);
      line("E " + std::to_string(*id) + " " + key);
    } else if (roll < 7) {
      const auto id = ids[rng() % ids.size()];
      line("B I " + std::to_string(id));
      if (auto done = (*db)->increment_attempts(id); !done) return fail("increment " + done.error());
      line("I " + std::to_string(id));
    } else {
      const auto at = rng() % ids.size();
      const auto id = ids[at];
      line("B R " + std::to_string(id));
      if (auto done = (*db)->remove(id); !done) return fail("remove " + done.error());
      ids.erase(ids.begin() + static_cast<long>(at));
      line("R " + std::to_string(id));
    }
  }
  return 0;
}
