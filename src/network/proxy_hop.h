// Proxy credentials go to the proxy alone. Once a proxy's sign-in is
// answered, libsoup's auth manager writes Proxy-Authorization on every later
// message of the session, also on the requests inside a CONNECT tunnel,
// where only the destination reads them. A request to an https address
// therefore takes nothing from that cache: the CONNECT before it, a message
// of libsoup's own, still does, and a 407 to it is answered as before.
// A plain-http request goes to the proxy whole and keeps the credentials.
#pragma once

#include <libsoup/soup.h>

#include <string_view>

namespace kelvo::network {

inline void keep_proxy_credentials_on_the_proxy_hop(SoupMessage* message) {
  const char* scheme = g_uri_get_scheme(soup_message_get_uri(message));
  if (scheme && std::string_view(scheme) == "https") soup_message_add_flags(message, SOUP_MESSAGE_DO_NOT_USE_AUTH_CACHE);
}

}  // namespace kelvo::network
