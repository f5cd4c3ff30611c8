// What every route handler shares: settings, the store and the test controls.
#pragma once

#include "control_state.h"
#include "options.h"
#include "store.h"

#include <httplib.h>

#include <string>

namespace kelvo::devserver {

struct Context {
  Options options;
  Store& store;
  ControlState& control;
  int port = 0;  // the bound port, known once listening

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port); }
};

void register_auth_routes(httplib::Server& server, Context& ctx);
void register_api_routes(httplib::Server& server, Context& ctx);
void register_control_routes(httplib::Server& server, Context& ctx);

}  // namespace kelvo::devserver
