// A proxy asking for a sign-in (HTTP 407): from the web views, and from
// requests made off the loop (the updater, the connection check).
#include <future>
#include <memory>

#include "platform/linux/gtk_app.h"

namespace kelvo::platform::linux_backend {

// Claims a proxy's sign-in request by returning true, while authenticate or cancel may follow
// later, when proxy_sign_in_ delivers credentials or nullopt. False means the request is not a
// proxy's and was left untouched, so the caller decides what becomes of it.
bool GtkApp::handle_authentication(WebKitAuthenticationRequest* request) {
  if (!webkit_authentication_request_is_for_proxy(request)) return false;  // the engine's own handling
  // Names the proxy by host and port: host gw with port 3128 gives "gw:3128".
  const std::string proxy =
      std::string(webkit_authentication_request_get_host(request)) + ":" +
      std::to_string(webkit_authentication_request_get_port(request));
  // The answer may come after the signal that brought the request has returned, so the request is
  // kept alive until the callback has settled it.
  g_object_ref(request);
  proxy_sign_in_->answer(proxy, webkit_authentication_request_is_retry(request) != FALSE,
                         [request](std::optional<ProxyCredentials> credentials) {
                           if (credentials) {
                             WebKitCredential* credential =
                                 webkit_credential_new(credentials->user.c_str(), credentials->password.c_str(),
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

// Loads url in a web view that sits in no window, so that a proxy on the way raises the view's
// authenticate signal. Must run on the main loop; the loading itself starts in the lookup's
// callback.
void GtkApp::navigate_for_proxy_sign_in(const std::string& url) {
  if (!web_context_) return;
  GObjectPtr<GProxyResolver> resolver(G_PROXY_RESOLVER(g_object_ref(g_proxy_resolver_get_default())));
  // Direct connections need no sign-in: nothing is loaded then. The lookup
  // may fetch a PAC file, so it does not block the loop.
  auto* job = new std::pair<GtkApp*, std::string>(this, url);
  g_proxy_resolver_lookup_async(
      resolver.get(), url.c_str(), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::pair<GtkApp*, std::string>> job(static_cast<std::pair<GtkApp*, std::string>*>(data));
        gchar** proxies = g_proxy_resolver_lookup_finish(G_PROXY_RESOLVER(source), result, nullptr);
        const bool direct = !proxies || !proxies[0] || std::string_view(proxies[0]) == "direct://";
        g_strfreev(proxies);
        GtkApp* app = job->first;
        if (direct) return;
        if (app->proxy_view_) {
          // One view: a load still waiting (on a name lookup, say) gives way to this one.
          webkit_web_view_load_uri(WEBKIT_WEB_VIEW(app->proxy_view_), job->second.c_str());
          return;
        }
        // No container takes the view's floating reference, so it is sunk and owned here until the
        // idle callback below unrefs it.
        app->proxy_view_ = GTK_WIDGET(g_object_ref_sink(webkit_web_view_new_with_context(app->web_context_)));
        g_signal_connect(app->proxy_view_, "authenticate",
                         G_CALLBACK(+[](WebKitWebView*, WebKitAuthenticationRequest* request, gpointer self) -> gboolean {
                           if (static_cast<GtkApp*>(self)->handle_authentication(request)) return TRUE;
                           webkit_authentication_request_cancel(request);  // the API asks for none
                           return TRUE;
                         }),
                         app);
        // What the API answers is never shown or run: the answer's arrival ends the load.
        g_signal_connect(app->proxy_view_, "decide-policy",
                         G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer) -> gboolean {
                           // FALSE leaves other decisions, such as the navigation itself, to
                           // WebKit's default, so the request still goes out.
                           if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                           webkit_policy_decision_ignore(decision);
                           return TRUE;
                         }),
                         nullptr);
        g_signal_connect(app->proxy_view_, "load-changed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                           if (event != WEBKIT_LOAD_FINISHED) return;
                           // Deferred because the view is still emitting load-changed here. Before
                           // the callback runs, another sign-in may have started a new load in
                           // this view, or an earlier callback may have cleared proxy_view_; its
                           // check covers both.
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
                         app);
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(app->proxy_view_), job->second.c_str());
      },
      job);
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
