// kelvo-devserver: local stand-in for the ERP API and the hosted-auth service.
#include "crypto.h"
#include "options.h"
#include "server.h"

#include <csignal>
#include <cstdio>
#include <iostream>

using namespace kelvo::devserver;

int main(int argc, char** argv) {
  auto options = parse_options(argc, argv);
  if (!options) {
    std::cerr << "kelvo-devserver: " << options.error() << "\n" << usage_text;
    return 2;
  }
  if (options->help) {
    std::cout << usage_text;
    return 0;
  }
  // Dropped connections must not kill the process on the next write.
  std::signal(SIGPIPE, SIG_IGN);
  if (auto ok = crypto::init(); !ok) {
    std::cerr << "kelvo-devserver: " << ok.error() << "\n";
    return 1;
  }
  auto store = Store::open(options->db_path);
  if (!store) {
    std::cerr << "kelvo-devserver: " << store.error() << "\n";
    return 1;
  }
  ControlState control;
  Context ctx{*options, **store, control};
  httplib::Server server;
  configure_server(server, ctx);
  if (auto bound = bind_server(server, ctx); !bound) {
    std::cerr << "kelvo-devserver: " << bound.error() << "\n";
    return 1;
  }
  std::cout << "listening on 127.0.0.1:" << ctx.port << std::endl;
  return server.listen_after_bind() ? 0 : 1;
}
