#include "updater/http_fetch.h"

#include <fcntl.h>
#include <malloc.h>
#include <gio/gio.h>
#include <libsoup/soup.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>

#include "network/proxy_hop.h"
#include "shell/deadline.h"
#include "shell/glib_ptr.h"
#include "updater/release_url.h"

namespace kelvo::updater {
namespace {

constexpr int kMaxRedirects = 5;
constexpr guint kStallSeconds = 60;  // no byte for this long ends the transfer
constexpr auto kConnectLimit = std::chrono::seconds(20);

template <typename T>
using GPtr = platform::GObjectPtr<T>;
using UriPtr = platform::GUriPtr;
using ErrorPtr = platform::GErrorPtr;
using platform::Deadline;

// The session belongs to this thread alone: a private main context, pushed
// for as long as the session lives, keeps its sources off the UI loop.
class ThreadContext {
 public:
  ThreadContext() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
  ~ThreadContext() {
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  ThreadContext(const ThreadContext&) = delete;
  ThreadContext& operator=(const ThreadContext&) = delete;

 private:
  GMainContext* context_;
};

void on_network_event(SoupMessage*, GSocketClientEvent event, GIOStream*, gpointer connect_deadline) {
  if (event == G_SOCKET_CLIENT_COMPLETE) static_cast<Deadline*>(connect_deadline)->stop();
}

gboolean on_authenticate(SoupMessage*, SoupAuth* auth, gboolean retrying, gpointer sign_in) {
  const auto& answer = *static_cast<const platform::ProxyCredentialsFor*>(sign_in);
  if (!soup_auth_is_for_proxy(auth) || !answer) return FALSE;
  auto credentials = answer(soup_auth_get_authority(auth), retrying != FALSE);
  if (!credentials) return FALSE;
  soup_auth_authenticate(auth, credentials->user.c_str(), credentials->password.c_str());
  return TRUE;
}

gboolean on_bad_certificate(SoupMessage*, GTlsCertificate*, GTlsCertificateFlags errors, gpointer seen) {
  *static_cast<GTlsCertificateFlags*>(seen) = errors;
  return FALSE;  // never accept a certificate the TLS database refused
}

std::string certificate_problem(GTlsCertificateFlags errors) {
  if (errors & G_TLS_CERTIFICATE_UNKNOWN_CA) return "the server certificate is not signed by a trusted authority";
  if (errors & G_TLS_CERTIFICATE_BAD_IDENTITY) return "the server certificate was issued for another host";
  if (errors & G_TLS_CERTIFICATE_EXPIRED) return "the server certificate has expired";
  if (errors & G_TLS_CERTIFICATE_NOT_ACTIVATED) return "the server certificate is not valid yet";
  if (errors & G_TLS_CERTIFICATE_REVOKED) return "the server certificate has been revoked";
  if (errors & G_TLS_CERTIFICATE_INSECURE) return "the server certificate uses an insecure algorithm";
  return "the server certificate is not valid";
}

// The system's CA bundle, read for this transfer alone: GLib's default
// database would stay parsed (about 4 MB) for the rest of the process.
GTlsDatabase* system_database(GError** error) {
  for (const char* bundle : {"/etc/ssl/certs/ca-certificates.crt", "/etc/pki/tls/certs/ca-bundle.crt",
                             "/etc/ssl/ca-bundle.pem", "/etc/ssl/cert.pem"})
    if (g_file_test(bundle, G_FILE_TEST_IS_REGULAR)) return g_tls_file_database_new(bundle, error);
  return g_tls_backend_get_default_database(g_tls_backend_get_default());
}

// A transfer may take five minutes (connecting, up to six requests) plus
// the whole size limit at 64 KiB/s, a slow but working line: 316 s for a
// manifest, 2 h 22 min for the largest archive. Only a server that holds the
// transfer open on purpose meets it.
std::chrono::seconds time_limit_for(std::size_t max_bytes) {
  constexpr std::size_t kSlowBytesPerSecond = 64 * 1024;
  return std::chrono::minutes(5) + std::chrono::seconds(max_bytes / kSlowBytesPerSecond);
}

using Done = std::expected<void, std::string>;
using Write = std::function<Done(const char*, std::size_t)>;

class Transfer {
 public:
  Transfer(const std::string& url, const FetchOptions& options)
      : url_(url), options_(options), time_limit_(options.time_limit.value_or(time_limit_for(options.max_bytes))) {}
  ~Transfer() {
    session_.reset();
    if (database_) g_tls_backend_set_default_database(g_tls_backend_get_default(), nullptr);
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  std::expected<void, std::string> run(const Write& write) {
    if (auto ok = check_url(url_, options_.allow_loopback_http); !ok) return fail(ok.error());
    // The system's proxy settings (environment, desktop, PAC) through GLib's
    // default resolver, as the web view follows them.
    session_.reset(soup_session_new_with_options("timeout", kStallSeconds, "user-agent", "kelvo-time/" KELVO_VERSION,
                                                 "proxy-resolver", g_proxy_resolver_get_default(), nullptr));
    // The bytes as published: an archive must reach the signature check untouched.
    soup_session_remove_feature_by_type(session_.get(), SOUP_TYPE_CONTENT_DECODER);
    GError* error = nullptr;
    database_.reset(options_.ca_file.empty() ? system_database(&error)
                                             : g_tls_file_database_new(options_.ca_file.c_str(), &error));
    if (!database_) return fail(error ? take(error) : "no TLS support");
    soup_session_set_tls_database(session_.get(), database_.get());
    // GnuTLS connections ask for the default database while they are built,
    // before libsoup hands them this one; left alone, GLib would parse the
    // system store for that and keep it. The updater is the only TLS user
    // of this process, one transfer at a time.
    g_tls_backend_set_default_database(g_tls_backend_get_default(), database_.get());
    std::string address = url_;
    for (int redirects = 0;; ++redirects) {
      auto message = request(address);
      if (!message) return std::unexpected(message.error());
      auto body = send(message->get());
      if (!body) return std::unexpected(body.error());
      if (auto trusted = check_peer(message->get()); !trusted) return trusted;
      const guint status = soup_message_get_status(message->get());
      const char* location =
          soup_message_headers_get_one(soup_message_get_response_headers(message->get()), "Location");
      if (SOUP_STATUS_IS_REDIRECTION(status) && location) {
        g_input_stream_close(body->get(), nullptr, nullptr);
        if (redirects == kMaxRedirects)
          return fail("more than " + std::to_string(kMaxRedirects) + " redirects");
        auto next = redirect_target(address, location);
        if (!next) return fail(next.error());
        address = std::move(*next);
        continue;
      }
      if (status == SOUP_STATUS_PROXY_AUTHENTICATION_REQUIRED)
      return fail("the network's proxy asks for a sign-in that was not given");
    if (status != SOUP_STATUS_OK) return fail("HTTP status " + std::to_string(status));
      return read(message->get(), body->get(), write);
    }
  }

 private:
  std::unexpected<std::string> fail(const std::string& reason) const {
    return std::unexpected("download of " + url_ + " failed: " + reason);
  }
  static std::string take(GError* error) {
    ErrorPtr owned(error);
    return error ? error->message : "unknown error";
  }
  std::unexpected<std::string> too_large() const {
    return fail("larger than " + std::to_string(options_.max_bytes) + " bytes");
  }
  std::unexpected<std::string> out_of_time() const {
    const auto n = time_limit_.count();
    return fail("not finished within " + std::to_string(n) + (n == 1 ? " second" : " seconds"));
  }

  // `address` passed check_url; should libsoup still refuse it, the
  // download fails rather than go on without a request.
  std::expected<GPtr<SoupMessage>, std::string> request(const std::string& address) const {
    UriPtr uri(g_uri_parse(address.c_str(), G_URI_FLAGS_ENCODED, nullptr));
    GPtr<SoupMessage> message(uri ? soup_message_new_from_uri(SOUP_METHOD_GET, uri.get()) : nullptr);
    if (!message) return fail("no request can be made for \"" + address + "\"");
    // Redirects are followed in run(), where each target is checked.
    soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
    network::keep_proxy_credentials_on_the_proxy_hop(message.get());
    return message;
  }

  std::expected<GPtr<GInputStream>, std::string> send(SoupMessage* message) {
    GTlsCertificateFlags certificate_errors{};
    g_signal_connect(message, "accept-certificate", G_CALLBACK(on_bad_certificate), &certificate_errors);
    g_signal_connect(message, "authenticate", G_CALLBACK(on_authenticate),
                     const_cast<platform::ProxyCredentialsFor*>(&options_.proxy_sign_in));
    Deadline connect_deadline(cancellable_.get(), kConnectLimit);
    const gulong watch =
        g_signal_connect(message, "network-event", G_CALLBACK(on_network_event), &connect_deadline);
    GError* error = nullptr;
    GPtr<GInputStream> body(soup_session_send(session_.get(), message, cancellable_.get(), &error));
    const std::string reason = body ? std::string() : take(error);
    g_signal_handler_disconnect(message, watch);
    g_signal_handlers_disconnect_by_data(message, &certificate_errors);
    g_signal_handlers_disconnect_by_func(message, reinterpret_cast<gpointer>(on_authenticate),
                                         const_cast<platform::ProxyCredentialsFor*>(&options_.proxy_sign_in));
    // Either limit may have cancelled the shared cancellable just as the
    // answer came: the transfer ends here, with the limit's reason.
    connect_deadline.stop();
    if (deadline_.expired()) return out_of_time();
    if (connect_deadline.expired())
      return fail("no connection within " + std::to_string(kConnectLimit.count()) + " seconds");
    if (body) return body;
    if (certificate_errors) return fail(certificate_problem(certificate_errors));
    return fail(reason);
  }

  // GnuTLS resumes a session to the same host and port without checking the
  // certificate again, even from another session with other trust: check the
  // chain against this transfer's database after every request.
  std::expected<void, std::string> check_peer(SoupMessage* message) const {
    GUri* uri = soup_message_get_uri(message);
    if (std::string_view(g_uri_get_scheme(uri)) != "https") return {};
    GTlsCertificate* certificate = soup_message_get_tls_peer_certificate(message);
    if (!certificate) return fail("the server sent no certificate");
    const int port = g_uri_get_port(uri);
    GPtr<GSocketConnectable> identity(g_network_address_new(g_uri_get_host(uri), port > 0 ? port : 443));
    GError* error = nullptr;
    const GTlsCertificateFlags errors =
        g_tls_database_verify_chain(database_.get(), certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER,
                                    identity.get(), nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, &error);
    if (error) return fail(take(error));
    if (errors) return fail(certificate_problem(errors));
    return {};
  }

  std::expected<void, std::string> read(SoupMessage* message, GInputStream* body, const Write& write) const {
    SoupMessageHeaders* headers = soup_message_get_response_headers(message);
    if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH &&
        static_cast<std::uint64_t>(soup_message_headers_get_content_length(headers)) > options_.max_bytes)
      return too_large();
    std::array<char, 16384> buffer;
    std::size_t received = 0;
    for (;;) {
      GError* error = nullptr;
      const gssize n = g_input_stream_read(body, buffer.data(), buffer.size(), cancellable_.get(), &error);
      if (n < 0) {
        const std::string reason = take(error);
        return deadline_.expired() ? out_of_time() : fail(reason);
      }
      if (n == 0) break;
      if (received + static_cast<std::size_t>(n) > options_.max_bytes) return too_large();
      if (auto ok = write(buffer.data(), static_cast<std::size_t>(n)); !ok) return fail(ok.error());
      received += static_cast<std::size_t>(n);
    }
    g_input_stream_close(body, nullptr, nullptr);
    return {};
  }

  const std::string& url_;
  const FetchOptions& options_;
  const std::chrono::seconds time_limit_;
  GPtr<GCancellable> cancellable_{g_cancellable_new()};
  Deadline deadline_{cancellable_.get(), time_limit_};  // runs from here, over every request and read
  ThreadContext context_;  // declared before the session: outlives it
  GPtr<GTlsDatabase> database_;
  GPtr<SoupSession> session_;
};

// The parsed certificates and TLS state were freed on this worker thread;
// hand their pages back rather than keep them in its arena.
void release_freed_pages() { malloc_trim(0); }

}  // namespace

std::expected<std::string, std::string> http_get(const std::string& url, const FetchOptions& options) {
  std::string body;
  auto done = Transfer(url, options).run([&body](const char* data, std::size_t n) -> Done {
    body.append(data, n);
    return {};
  });
  release_freed_pages();
  if (!done) return std::unexpected(done.error());
  return body;
}

std::expected<void, std::string> http_download(const std::string& url, const FetchOptions& options,
                                               const std::filesystem::path& dest) {
  const int fd = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected("could not create " + dest.string() + ": " + std::strerror(errno));
  auto done = Transfer(url, options).run([fd, &dest](const char* data, std::size_t n) -> Done {
    while (n > 0) {
      const ssize_t w = ::write(fd, data, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return std::unexpected("could not write " + dest.string() + ": " + std::strerror(errno));
      data += w, n -= static_cast<std::size_t>(w);
    }
    return {};
  });
  if (::close(fd) != 0 && done) return std::unexpected("could not write " + dest.string() + ": " + std::strerror(errno));
  release_freed_pages();
  return done;
}

}  // namespace kelvo::updater
