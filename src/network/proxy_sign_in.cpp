#include "network/proxy_sign_in.h"

#include <nlohmann/json.hpp>
#include <utility>

namespace kelvo::platform {
namespace {

std::optional<ProxyCredentials> parse(const std::string& stored) {
  const auto doc = nlohmann::json::parse(stored, nullptr, false);
  if (!doc.is_object() || !doc.contains("user") || !doc.contains("password") || !doc["user"].is_string() ||
      !doc["password"].is_string())
    return std::nullopt;
  return ProxyCredentials{doc["user"].get<std::string>(), doc["password"].get<std::string>()};
}

}  // namespace

std::string proxy_account(const std::string& proxy) { return "proxy:" + proxy; }

ProxySignIn::ProxySignIn(SecretStore& store, std::string service, Ask ask)
    : store_(store), service_(std::move(service)), ask_(std::move(ask)) {}

std::optional<ProxyCredentials> ProxySignIn::known(const std::string& proxy) {
  if (auto known = known_.find(proxy); known != known_.end()) return known->second.credentials;
  // A keyring that cannot be read counts as nothing remembered.
  auto stored = store_.read(service_, proxy_account(proxy));
  if (!stored || !*stored) return std::nullopt;
  auto credentials = parse(**stored);
  if (credentials) known_[proxy] = {*credentials, true};
  return credentials;
}

void ProxySignIn::answer(const std::string& proxy, bool retrying, Reply reply) {
  if (!retrying) {
    if (auto credentials = known(proxy)) return reply(std::move(*credentials));
  } else {
    refused(proxy);
  }
  auto& queue = waiting_[proxy];
  queue.push_back(std::move(reply));
  if (queue.size() > 1) return;  // already asking about this proxy
  ask_(proxy, [this, proxy](std::optional<ProxyAnswer> answer) { settle(proxy, std::move(answer)); });
}

void ProxySignIn::refused(const std::string& proxy) {
  const auto known = known_.find(proxy);
  if (known == known_.end()) return;
  if (known->second.remembered) (void)store_.remove(service_, proxy_account(proxy));
  known_.erase(known);
}

void ProxySignIn::settle(const std::string& proxy, std::optional<ProxyAnswer> answer) {
  auto replies = std::exchange(waiting_[proxy], {});
  waiting_.erase(proxy);
  std::optional<ProxyCredentials> credentials;
  if (answer) {
    credentials = answer->credentials;
    bool remembered = false;
    if (answer->remember) {
      const nlohmann::json doc{{"user", credentials->user}, {"password", credentials->password}};
      remembered = store_.write(service_, proxy_account(proxy), doc.dump()).has_value();
    } else {
      (void)store_.remove(service_, proxy_account(proxy));
    }
    known_[proxy] = {*credentials, remembered};
  }
  for (auto& reply : replies) reply(credentials);
}

}  // namespace kelvo::platform
