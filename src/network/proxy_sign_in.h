// What to answer a proxy that asks for a sign-in (HTTP 407): credentials
// remembered in the keyring are offered silently, those the proxy refused
// are dropped, and otherwise the person is asked once for every request
// waiting on the same proxy. Credentials are never written to any log.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/proxy_credentials.h"
#include "platform/secret_store.h"

namespace kelvo::platform {

struct ProxyAnswer {
  ProxyCredentials credentials;
  bool remember = false;
};

// Keyring account of a proxy's remembered credentials ("host:port").
std::string proxy_account(const std::string& proxy);

class ProxySignIn {
 public:
  // nullopt: the person cancelled.
  using Reply = std::function<void(std::optional<ProxyCredentials>)>;
  // Shows the question for `proxy` and calls back once, later or at once.
  using Ask = std::function<void(const std::string& proxy, std::function<void(std::optional<ProxyAnswer>)>)>;

  ProxySignIn(SecretStore& store, std::string service, Ask ask);

  // One 407 from `proxy` ("host:port"); `retrying`: the proxy refused the
  // credentials this request offered before. Single-threaded: call it and
  // expect the reply on the loop that runs `ask`.
  void answer(const std::string& proxy, bool retrying, Reply reply);

  // What would be offered to `proxy` without asking anyone: the credentials
  // of this run or the remembered ones.
  std::optional<ProxyCredentials> known(const std::string& proxy);

  // The proxy refused what known() offered: it is not offered again.
  void refused(const std::string& proxy);

 private:
  struct Known {
    ProxyCredentials credentials;
    bool remembered;
  };
  void settle(const std::string& proxy, std::optional<ProxyAnswer> answer);

  SecretStore& store_;
  std::string service_;
  Ask ask_;
  std::map<std::string, Known> known_;                   // offered this run, by proxy
  std::map<std::string, std::vector<Reply>> waiting_;   // asking now, by proxy
};

}  // namespace kelvo::platform
