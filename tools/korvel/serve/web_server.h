// The HTTP side of `korvel serve`: the page and the JSON API of CardService on a loopback
// port, with the rules every local server that writes files keeps: it listens on 127.0.0.1
// only, answers only requests whose Host names that address (no DNS rebinding), takes changes
// only with the session token (no cross-site request can edit the card) and bounds every
// request body.
#ifndef KORVEL_TOOLS_KORVEL_SERVE_WEB_SERVER_H_
#define KORVEL_TOOLS_KORVEL_SERVE_WEB_SERVER_H_

#include <cstddef>
#include <memory>
#include <string>

#include "card_service.h"

namespace korvel_tool {

// Body bounds: a JSON edit, a dropped picture (scaled down to a thumbnail on the way) and a
// units file.
constexpr size_t kJsonBodyLimit = 64 * 1024;
constexpr size_t kPictureBodyLimit = 16 * 1024 * 1024;
constexpr size_t kUnitsBodyLimit = 256 * 1024 * 1024;

// 32 hexadecimal digits from the system's random source.
std::string NewSessionToken();

class WebServer {
 public:
  WebServer(CardService& service, std::string token);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Binds 127.0.0.1:`port` (0: any free port) and returns the port; throws when it cannot.
  int Bind(int port);
  // Serves until Stop() (from another thread).
  void Run();
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvel_tool

#endif  // KORVEL_TOOLS_KORVEL_SERVE_WEB_SERVER_H_
