// A proxy asking for a sign-in (HTTP 407): from the web views, and from
// requests made off the loop (the updater, the connection check).
#include <future>
#include <string_view>
#include <memory>

#include "platform/linux/gtk_app.h"
#include "shell/glib_ptr.h"

namespace kelvo::platform::linux_backend {

namespace {

// A name that never resolves (RFC 6761). A proxy asked to tunnel to it asks
// for the sign-in first and then finds no way on: the engine learns the
// sign-in from the proxy's 407 without a request of its own reaching anyone
// through a tunnel. The engine writes the proxy's credentials on every
// request it may authenticate, also inside the tunnel, where the destination
// reads them; the page's own requests it may not (they carry none).
constexpr const char* kNowhereThroughTheProxy = "https://proxy-sign-in.invalid/";

struct Lookup {
  GtkApp* app;
  std::string url;
  std::string proxy;  // the first proxy the resolver gave for `url`, as a URI
};

// The first proxy of a resolver's answer; empty when direct or on failure.
std::string first_proxy(GObject* resolver, GAsyncResult* result) {
  gchar** proxies = g_proxy_resolver_lookup_finish(G_PROXY_RESOLVER(resolver), result, nullptr);
  std::string first = proxies && proxies[0] && std::string_view(proxies[0]) != "direct://" ? proxies[0] : "";
  g_strfreev(proxies);
  return first;
}

// "host:port" of a proxy URI, as the engine and libsoup name the proxy.
std::string authority_of(const std::string& proxy_uri) {
  GUriPtr uri(g_uri_parse(proxy_uri.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!uri || !g_uri_get_host(uri.get())) return "";
  const int port = g_uri_get_port(uri.get());
  return std::string(g_uri_get_host(uri.get())) + ":" + std::to_string(port > 0 ? port : 8080);
}

}  // namespace

bool GtkApp::handle_authentication(WebKitAuthenticationRequest* request) {
  if (!webkit_authentication_request_is_for_proxy(request)) return false;  // the engine's own handling
  const std::string proxy =
      std::string(webkit_authentication_request_get_host(request)) + ":" +
      std::to_string(webkit_authentication_request_get_port(request));
  bool retrying = webkit_authentication_request_is_retry(request) != FALSE;
  // The engine may hold an older sign-in than the one known here (asked for
  // by the check or the updater since): its refusal says nothing of the new one.
  if (retrying) {
    const auto known = proxy_sign_in_->known(proxy);
    const auto given = engine_sign_in_.find(proxy);
    if (known && (given == engine_sign_in_.end() || given->second != *known)) retrying = false;
  }
  g_object_ref(request);
  proxy_sign_in_->answer(proxy, retrying, [this, proxy, request](std::optional<ProxyCredentials> credentials) {
    if (credentials) {
      engine_sign_in_[proxy] = *credentials;
      WebKitCredential* credential = webkit_credential_new(credentials->user.c_str(), credentials->password.c_str(),
                                                           WEBKIT_CREDENTIAL_PERSISTENCE_NONE);
      webkit_authentication_request_authenticate(request, credential);
      webkit_credential_free(credential);
    } else {
      webkit_authentication_request_cancel(request);
    }
    g_object_unref(request);
  });
  return true;
}

// For threads off the loop: the work moves to the default main context, where the GTK and WebKit
// calls belong. Call holds its own copy of the url, as the caller's string may be gone when the
// loop gets to it.
void GtkApp::sign_in_to_proxy(const std::string& url) {
  struct Call {
    GtkApp* app;
    std::string url;
  };
  g_main_context_invoke(
      nullptr,
      [](gpointer data) -> gboolean {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        call->app->navigate_for_proxy_sign_in(call->url);
        return G_SOURCE_REMOVE;
      },
      new Call{this, url});
}

// The lookups may fetch a PAC file, so they do not block the loop.
void GtkApp::navigate_for_proxy_sign_in(const std::string& url) {
  if (!web_context_) return;
  GProxyResolver* resolver = g_proxy_resolver_get_default();
  g_proxy_resolver_lookup_async(
      resolver, url.c_str(), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Lookup> job(static_cast<Lookup*>(data));
        job->proxy = first_proxy(source, result);
        if (job->proxy.empty()) return;  // direct: nothing to sign in to
        g_proxy_resolver_lookup_async(
            G_PROXY_RESOLVER(source), kNowhereThroughTheProxy, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
              std::unique_ptr<Lookup> job(static_cast<Lookup*>(data));
              // Where the settings send that name elsewhere (a PAC file may),
              // only the address itself brings the same proxy's question.
              const bool same_proxy = first_proxy(source, result) == job->proxy;
              job->app->sign_in_then_load(authority_of(job->proxy), same_proxy ? kNowhereThroughTheProxy : job->url);
            },
            job.release());
      },
      new Lookup{this, url, {}});
}

// The person is asked first (or the remembered sign-in taken): "Cancel"
// leaves the engine untouched, so the next check or navigation asks again.
void GtkApp::sign_in_then_load(const std::string& proxy, const std::string& target) {
  proxy_sign_in_->answer(proxy, false, [this, target](std::optional<ProxyCredentials> credentials) {
    if (credentials) load_in_proxy_view(target);
  });
}

void GtkApp::load_in_proxy_view(const std::string& target) {
  if (proxy_view_) {
    // One view: a load still waiting (on a name lookup, say) gives way to this one.
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(proxy_view_), target.c_str());
    return;
  }
  proxy_view_ = GTK_WIDGET(g_object_ref_sink(webkit_web_view_new_with_context(web_context_)));
  g_signal_connect(proxy_view_, "authenticate",
                   G_CALLBACK(+[](WebKitWebView*, WebKitAuthenticationRequest* request, gpointer self) -> gboolean {
                     if (static_cast<GtkApp*>(self)->handle_authentication(request)) return TRUE;
                     webkit_authentication_request_cancel(request);  // the API asks for none
                     return TRUE;
                   }),
                   this);
  // Whatever answers is never shown or run: the answer's arrival ends the load.
  g_signal_connect(proxy_view_, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                  gpointer) -> gboolean {
                     if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                     webkit_policy_decision_ignore(decision);
                     return TRUE;
                   }),
                   nullptr);
  g_signal_connect(proxy_view_, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     if (event != WEBKIT_LOAD_FINISHED) return;
                     g_idle_add(
                         [](gpointer d) -> gboolean {
                           auto* a = static_cast<GtkApp*>(d);
                           if (a->proxy_view_ && !webkit_web_view_is_loading(WEBKIT_WEB_VIEW(a->proxy_view_))) {
                             gtk_widget_destroy(a->proxy_view_);
                             g_object_unref(a->proxy_view_);
                             a->proxy_view_ = nullptr;
                           }
                           return G_SOURCE_REMOVE;
                         },
                         self);
                   }),
                   this);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(proxy_view_), target.c_str());
}

// Blocks the calling thread until the main loop has answered. With may_ask the answer may come
// later than the invoked function returns, so a call from the loop's own thread could block the
// loop that has to deliver it.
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
        // Without asking, a retry marks the proxy's credentials as refused and yields nullopt; a
        // first try yields what known() returns.
        if (!c->may_ask) {
          if (c->retrying) c->app->proxy_sign_in_->refused(c->proxy);
          c->result.set_value(c->retrying ? std::nullopt : c->app->proxy_sign_in_->known(c->proxy));
          return G_SOURCE_REMOVE;
        }
        c->app->proxy_sign_in_->answer(c->proxy, c->retrying, [c](std::optional<ProxyCredentials> credentials) {
          // This wakes the waiting thread, which owns the Call and destroys it on return, so c
          // must not be used afterwards.
          c->result.set_value(std::move(credentials));
        });
        return G_SOURCE_REMOVE;
      },
      call.get());
  auto credentials = answer.get();
  return credentials;
}

}  // namespace kelvo::platform::linux_backend
