/*
 * Fetches a URL with libcurl on the calling thread, into a string or into a newly created file.
 * Both entry points fill a Sink with a size limit and a write callback and hand it to transfer,
 * which runs one curl handle per call and turns the outcome into an error text. libcurl delivers
 * the body piece by piece to on_data, which enforces the limit and calls the callback. The Sink
 * also carries back why a transfer was stopped, since curl itself then reports just a general
 * write error.
 */
#include "platform/updater/http_fetch.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

namespace kelvo::updater {
namespace {

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;

// State shared between one transfer and its callback. received never passes max_bytes, and a write
// callback that returns false may leave its reason in write_error first.
struct Sink {
  std::function<bool(const char*, std::size_t)> write;
  std::size_t max_bytes = 0;
  std::size_t received = 0;
  bool too_large = false;
  std::string write_error;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  std::size_t n = size * count;
  // Checked before writing, so no byte beyond the limit reaches the callback: with max_bytes 100
  // and 90 received, a piece of 10 passes and one of 11 stops the transfer.
  if (sink->received + n > sink->max_bytes) {
    sink->too_large = true;
    return 0;  // aborts the transfer
  }
  if (!sink->write(data, n)) return 0;
  sink->received += n;
  return n;
}

// libcurl copies the string options but keeps the pointers to sink and error_buffer, so both must
// stay alive while the transfer runs.
void set_options(CURL* c, const std::string& url, const FetchOptions& options, Sink& sink,
                 char* error_buffer) {
  const char* protocols = options.allow_loopback_http ? "https,http" : "https";
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
  // Holds even when the first URL may be http, so a redirect cannot lead to plain http.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 20L);
  // Give up on a stalled transfer rather than on a slow but moving one.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  // Keeps libcurl from using signals for timeouts, which would affect the whole process when other
  // threads run.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "kelvo-time/" KELVO_VERSION);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
}

std::expected<void, std::string> transfer(const std::string& url, const FetchOptions& options, Sink& sink) {
  // A function-local static runs the global start once, even with concurrent first calls, and
  // later calls reuse its result.
  static const bool global_ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!global_ok) return std::unexpected("download of " + url + " failed: libcurl did not start");
  CurlPtr c(curl_easy_init());
  if (!c) return std::unexpected("download of " + url + " failed: libcurl did not start");
  char error_buffer[CURL_ERROR_SIZE] = {};
  set_options(c.get(), url, options, sink, error_buffer);
  CURLcode rc = curl_easy_perform(c.get());
  // The Sink's reasons come before rc, because both kinds of stop also make rc a write error with
  // a less useful text.
  if (sink.too_large)
    return std::unexpected("download of " + url + " failed: larger than " +
                           std::to_string(options.max_bytes) + " bytes");
  if (!sink.write_error.empty()) return std::unexpected("download of " + url + " failed: " + sink.write_error);
  if (rc != CURLE_OK)
    return std::unexpected("download of " + url + " failed: " +
                           (error_buffer[0] ? error_buffer : curl_easy_strerror(rc)));
  long status = 0;
  curl_easy_getinfo(c.get(), CURLINFO_RESPONSE_CODE, &status);
  // An error page's body has already gone through the sink by now, so callers must go by the
  // returned error and not by what was written.
  if (status != 200)
    return std::unexpected("download of " + url + " failed: HTTP status " + std::to_string(status));
  return {};
}

}  // namespace

std::expected<std::string, std::string> http_get(const std::string& url, const FetchOptions& options) {
  std::string body;
  Sink sink;
  sink.max_bytes = options.max_bytes;
  sink.write = [&body](const char* data, std::size_t n) { return body.append(data, n), true; };
  if (auto ok = transfer(url, options, sink); !ok) return std::unexpected(ok.error());
  return body;
}

std::expected<void, std::string> http_download(const std::string& url, const FetchOptions& options,
                                               const std::filesystem::path& dest) {
  // O_EXCL makes an existing dest an error instead of overwriting it.
  const int fd = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected("could not create " + dest.string() + ": " + std::strerror(errno));
  Sink sink;
  sink.max_bytes = options.max_bytes;
  sink.write = [fd, &sink, &dest](const char* data, std::size_t n) {
    // write may take fewer bytes than asked, so the loop advances by w until the piece is used up;
    // an interrupted call is simply repeated.
    while (n > 0) {
      const ssize_t w = ::write(fd, data, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        sink.write_error = "could not write " + dest.string() + ": " + std::strerror(errno);
        return false;
      }
      data += w, n -= static_cast<std::size_t>(w);
    }
    return true;
  };
  auto done = transfer(url, options, sink);
  // close can report a late write error, which fails a finished transfer; after a failed transfer
  // its own error is kept.
  if (::close(fd) != 0 && done) return std::unexpected("could not write " + dest.string() + ": " + std::strerror(errno));
  return done;
}

}  // namespace kelvo::updater
