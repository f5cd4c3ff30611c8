/*
 * Sends one GET to the API's base address through the system's proxy settings and records what
 * happened as facts for classify_connection to judge. Signal handlers add to the same facts while
 * the request runs: a refused certificate and its issuer, and the answer to a proxy's sign-in
 * request. The call blocks until an answer, an error or the time limit, on a main context made for
 * it alone.
 */
#include "network/connection_probe.h"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include "network/connection_check.h"
#include "network/proxy_hop.h"
#include "shell/deadline.h"
#include "shell/glib_ptr.h"

namespace kelvo::network {
namespace {

constexpr guint kStallSeconds = 10;  // no byte for this long: no answer

// Handed to both signal handlers as a bare pointer, so it must outlive their connection.
struct Watch {
  ProbeFacts* facts;
  const ProxyCredentialsFor* sign_in;
};

gboolean on_bad_certificate(SoupMessage*, GTlsCertificate* certificate, GTlsCertificateFlags, gpointer data) {
  auto* facts = static_cast<Watch*>(data)->facts;
  facts->certificate_rejected = true;
  if (char* issuer = g_tls_certificate_get_issuer_name(certificate)) {
    facts->issuer = common_name(issuer);
    g_free(issuer);
  }
  return FALSE;  // never accept what the TLS database refused
}

gboolean on_authenticate(SoupMessage*, SoupAuth* auth, gboolean retrying, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  // A sign-in asked for by the API host itself is not answered, so proxy credentials never go to
  // it from here.
  if (!soup_auth_is_for_proxy(auth) || !*watch->sign_in) return FALSE;
  auto credentials = (*watch->sign_in)(soup_auth_get_authority(auth), retrying);
  if (!credentials) return FALSE;
  soup_auth_authenticate(auth, credentials->user.c_str(), credentials->password.c_str());
  return TRUE;
}

}  // namespace

std::string proxy_for(const std::string& url) {
  GError* error = nullptr;
  gchar** proxies = g_proxy_resolver_lookup(g_proxy_resolver_get_default(), url.c_str(), nullptr, &error);
  if (error) g_error_free(error);
  std::string proxy;
  if (proxies && proxies[0] && std::string_view(proxies[0]) != "direct://") proxy = without_credentials(proxies[0]);
  g_strfreev(proxies);
  return proxy;
}

nlohmann::json check_connection(const std::string& api_base, const ProxyCredentialsFor& sign_in,
                                std::chrono::seconds time_limit) {
  ProbeFacts facts;
  facts.url = api_base;
  platform::GUriPtr uri(g_uri_parse(api_base.c_str(), G_URI_FLAGS_ENCODED, nullptr));
  if (!uri || !g_uri_get_host(uri.get())) {
    // Stated as a GLib error so that the usual classification applies: this code falls to its
    // default, the step "other".
    facts.error_domain = G_IO_ERROR;
    facts.error_code = G_IO_ERROR_INVALID_ARGUMENT;
    facts.error_text = "the API base address cannot be read";
    return classify_connection(facts);
  }
  facts.host = g_uri_get_host(uri.get());
  facts.proxy = proxy_for(api_base);

  // A context of its own: the check runs off the loop and leaves it alone.
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  {
    // The inner block releases the session, message and stream while their context is still the
    // thread's default; it is popped only afterwards.
    platform::GObjectPtr<SoupSession> session(soup_session_new_with_options(
        "timeout", kStallSeconds, "user-agent", "kelvo-time/" KELVO_VERSION, nullptr));
    platform::GObjectPtr<SoupMessage> message(soup_message_new_from_uri(SOUP_METHOD_GET, uri.get()));
    // A redirect is already an answer: a 302 is reported as it stands instead of testing another
    // host.
    soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
    keep_proxy_credentials_on_the_proxy_hop(message.get());
    Watch watch{&facts, &sign_in};
    g_signal_connect(message.get(), "accept-certificate", G_CALLBACK(on_bad_certificate), &watch);
    g_signal_connect(message.get(), "authenticate", G_CALLBACK(on_authenticate), &watch);
    platform::GObjectPtr<GCancellable> cancellable(g_cancellable_new());
    platform::Deadline deadline(cancellable.get(), time_limit);
    GError* error = nullptr;
    // The status line and headers tell all the check needs: the body is
    // never read, and the exchange is dropped rather than drained.
    platform::GObjectPtr<GInputStream> body(soup_session_send(session.get(), message.get(), cancellable.get(), &error));
    deadline.stop();
    // The send has returned by now, so this cancel cannot alter the error examined below.
    g_cancellable_cancel(cancellable.get());
    soup_session_abort(session.get());
    // Zero when no HTTP answer came, which the report then leaves out.
    facts.status = soup_message_get_status(message.get());
    // Behind a proxy this separates an answer of the API from the proxy's own refusal to open the
    // tunnel.
    facts.tls_established = soup_message_get_tls_peer_certificate(message.get()) != nullptr;
    if (error) {
      facts.error_domain = error->domain;
      facts.error_code = error->code;
      facts.error_text = error->message;
      // Running out of time cancels the request, and "cancelled" would be classed as "other".
      // Renamed to a timeout, it becomes "timeout" when direct and "proxy_unreachable" behind a
      // proxy.
      if (deadline.expired()) {
        facts.error_code = G_IO_ERROR_TIMED_OUT;
        facts.error_text = "no answer within " + std::to_string(time_limit.count()) + " seconds";
      }
      g_error_free(error);
    }
    // watch is destroyed before message, so the handlers that point to it are removed first.
    g_signal_handlers_disconnect_by_data(message.get(), &watch);
  }
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return classify_connection(facts);
}

}  // namespace kelvo::network
