// Closing a request's connection without an answer: what the agent sees of a
// server that cannot be reached. cpp-httplib hands handlers no socket, so the
// socket is found among this process's descriptors by its two addresses.
#pragma once

#include <httplib.h>

namespace kelvo::devserver {

// Shuts the connection of `req` (accepted on `local_port`) down in both
// directions; cpp-httplib's later write then fails and it closes the socket.
// Returns false when no matching socket was found.
bool drop_connection(const httplib::Request& req, int local_port);

}  // namespace kelvo::devserver
