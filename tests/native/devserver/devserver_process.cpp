#include "devserver_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace kelvo::devserver::testing {

std::string Answer::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

DevServer::DevServer(std::vector<std::string> extra_args, std::filesystem::path db) {
  db_ = db.empty() ? dir_ / "devserver.db" : db;
  std::vector<std::string> args{KELVO_DEVSERVER_PATH, "--port", "0", "--db", db_.string()};
  args.insert(args.end(), extra_args.begin(), extra_args.end());

  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  // The server prints exactly one line once it accepts connections.
  FILE* f = fdopen(out[0], "r");
  char line[128] = {};
  bool got = f && fgets(line, sizeof line, f);
  if (f) fclose(f);
  if (!got || std::sscanf(line, "listening on 127.0.0.1:%d", &port_) != 1) {
    stop();
    throw std::runtime_error("kelvo-devserver did not report its port");
  }
}

DevServer::~DevServer() {
  stop();
}

void DevServer::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

Answer DevServer::send(const std::string& method, const std::string& target,
                       const nlohmann::json& body, httplib::Headers headers) {
  httplib::Client client("127.0.0.1", port_);
  client.set_keep_alive(false);
  httplib::Request req;
  req.method = method;
  req.path = target;
  req.headers = std::move(headers);
  if (!body.is_null()) {
    req.body = body.is_string() ? body.get<std::string>() : body.dump();
    if (!req.has_header("Content-Type")) req.set_header("Content-Type", "application/json");
  } else if (method == "POST" || method == "PUT") {
    req.set_header("Content-Length", "0");
  }
  auto res = client.send(req);
  Answer a;
  if (!res) return a;
  a.status = res->status;
  a.headers = res->headers;
  a.body = nlohmann::json::parse(res->body, nullptr, false);
  if (a.body.is_discarded()) a.body = res->body;
  return a;
}

Answer DevServer::sign_in(const std::string& email, const std::string& password) {
  return post("/auth/v1/token?grant_type=password", {{"email", email}, {"password", password}},
              {{"apikey", anon_key}, {"Authorization", std::string("Bearer ") + anon_key}});
}

std::string DevServer::token_for(const std::string& email, const std::string& password) {
  auto a = sign_in(email, password);
  if (a.status != 200) throw std::runtime_error("sign-in failed for " + email);
  return a.body["access_token"];
}

httplib::Headers DevServer::api_headers(const std::string& token, const std::string& slug,
                                        const std::string& key) {
  httplib::Headers h{{"Authorization", "Bearer " + token},
                     {"x-workspace-slug", slug},
                     {"x-device-id", "device-test-1"}};
  if (!key.empty()) h.emplace("Idempotency-Key", key);
  return h;
}

}  // namespace kelvo::devserver::testing
