// A proxy asking for a sign-in (HTTP 407): from the web views, and from
// requests made off the loop (the updater, the connection check).
#include <future>
#include <memory>

#include "platform/linux/gtk_app.h"

namespace kelvo::platform::linux_backend {

bool GtkApp::handle_authentication(WebKitAuthenticationRequest* request) {
  if (!webkit_authentication_request_is_for_proxy(request)) return false;  // the engine's own handling
  const std::string proxy =
      std::string(webkit_authentication_request_get_host(request)) + ":" +
      std::to_string(webkit_authentication_request_get_port(request));
  g_object_ref(request);
  proxy_sign_in_->answer(proxy, webkit_authentication_request_is_retry(request) != FALSE,
                         [request](std::optional<ProxyCredentials> credentials) {
                           if (credentials) {
                             WebKitCredential* credential =
                                 webkit_credential_new(credentials->user.c_str(), credentials->password.c_str(),
                                                       WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
                             webkit_authentication_request_authenticate(request, credential);
                             webkit_credential_free(credential);
                           } else {
                             webkit_authentication_request_cancel(request);
                           }
                           g_object_unref(request);
                         });
  return true;
}

std::optional<ProxyCredentials> GtkApp::proxy_credentials(const std::string& proxy, bool retrying, bool may_ask) {
  struct Call {
    GtkApp* app;
    std::string proxy;
    bool retrying;
    bool may_ask;
    std::promise<std::optional<ProxyCredentials>> result;
  };
  auto call = std::make_unique<Call>(Call{this, proxy, retrying, may_ask, {}});
  auto answer = call->result.get_future();
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        auto* c = static_cast<Call*>(data);
        if (!c->may_ask) {
          c->result.set_value(c->retrying ? std::nullopt : c->app->proxy_sign_in_->known(c->proxy));
          return G_SOURCE_REMOVE;
        }
        c->app->proxy_sign_in_->answer(c->proxy, c->retrying, [c](std::optional<ProxyCredentials> credentials) {
          c->result.set_value(std::move(credentials));
        });
        return G_SOURCE_REMOVE;
      },
      call.get());
  auto credentials = answer.get();
  return credentials;
}

}  // namespace kelvo::platform::linux_backend
