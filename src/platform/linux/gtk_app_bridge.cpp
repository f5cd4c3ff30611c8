// The two ways a page reaches the native side: requests to our URI scheme
// (the embedded interface files) and bridge calls.
#include "platform/linux/gtk_app.h"
#include "shell/bridge_protocol.h"
#include "shell/glib_ptr.h"

namespace kelvo::platform::linux_backend {

void GtkApp::on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const std::string prefix = std::string(kOrigin) + "/";
  if (!uri || !std::string_view(uri).starts_with(prefix)) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not an application page"));
    return webkit_uri_scheme_request_finish_error(request, error.get());
  }
  const auto asset = lookup_asset(self->context_.assets, webkit_uri_scheme_request_get_path(request));
  if (!asset) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found"));
    return webkit_uri_scheme_request_finish_error(request, error.get());
  }
  // g_bytes_new copies the asset, so the stream can be read after this function has returned; the
  // stream holds its own reference, hence the unref right after.
  auto* bytes = g_bytes_new(asset->bytes.data(), asset->bytes.size());
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(asset->bytes.size())));
  webkit_uri_scheme_response_set_content_type(response.get(), asset->mime.c_str());
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void GtkApp::handle_bridge_message(WebWindow& window, const std::string& message_json,
                                   std::function<void(const nlohmann::json&)> reply) {
  // Refused before any lookup: pages that are not ours, and calls without this launch's key.
  if (!window.shows_own_page())
    return reply(bridge_reply_error("refused: the calling page is not one of the application's own pages"));
  auto call = parse_bridge_message(message_json, key_);
  if (!call) return reply(bridge_reply_error(call.error()));

  auto send = [reply](CommandReply r) {
    reply(r ? bridge_reply_value(std::move(*r)) : bridge_reply_error(std::move(r.error())));
  };
  if (call->cmd.starts_with("plugin:")) {
    if (auto allowed = context_.permissions.check(window.label(), true, call->cmd); !allowed)
      return send(std::unexpected(allowed.error()));
    const auto parts = split_operation(call->cmd);
    return framework_->call(window.label(), parts->first, parts->second, call->args, send);
  }
  if (hooks_.background_command) {
    if (auto work = hooks_.background_command(*this, window.label(), call->cmd, call->args))
      return run_in_background(std::move(*work), send);
  }
  std::optional<CommandReply> result;
  if (hooks_.command) result = hooks_.command(*this, window.label(), call->cmd, call->args);
  if (!result) return send(std::unexpected("Command " + call->cmd + " not found"));
  send(std::move(*result));
}

void GtkApp::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* self = static_cast<GtkApp*>(data);
  auto* info = webkit_application_info_new();
  webkit_application_info_set_name(info, self->context_.product_name.c_str());
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The session drives the existing view of the window labelled "main" instead of getting a new
  // one; without such a window it receives null.
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer d) -> WebKitWebView* {
                     auto* app = static_cast<GtkApp*>(d);
                     auto* main = dynamic_cast<WebWindow*>(app->find_window("main"));
                     return main ? main->web_view() : nullptr;
                   }),
                   self);
}

}  // namespace kelvo::platform::linux_backend
