// Routes, safety checks and answers of `korvel serve`, on cpp-httplib.
#include "web_server.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <regex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "page_assets.h"

namespace korvel_tool {
namespace {

using nlohmann::json;

// The listening socket, the Host check and the Origin check share this one address, so they cannot
// drift apart.
constexpr char kLoopback[] = "127.0.0.1";
constexpr char kTokenHeader[] = "X-Korvel-Token";

// Goes by the method alone: whatever is not GET or HEAD, OPTIONS included, must pass the origin,
// token and length checks in Screen. A route that edits the card must therefore never be
// registered as a GET.
bool ChangesCard(const httplib::Request& request) {
  return request.method != "GET" && request.method != "HEAD";
}

// Compares in time independent of where the texts first differ.
bool SameSecret(const std::string& given, const std::string& secret) {
  // A wrong length already counts as a difference, so a longer text that merely begins with the
  // secret still fails. The loop runs over the secret's length and reads a short text as if padded
  // with zero bytes.
  unsigned difference = given.size() == secret.size() ? 0 : 1;
  for (size_t i = 0; i < secret.size(); ++i) {
    difference |= static_cast<unsigned char>(i < given.size() ? given[i] : 0) ^
                  static_cast<unsigned char>(secret[i]);
  }
  return difference == 0;
}

void Answer(httplib::Response& response, int status, const json& body) {
  response.status = status;
  // The replace handler puts U+FFFD where a string is not valid UTF-8. The default handler would
  // throw here, and Respond also calls Answer from its catch blocks, where nothing would catch it.
  response.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace),
                       "application/json; charset=utf-8");
}

void Refuse(httplib::Response& response, int status, const std::string& code,
            const std::string& message) {
  Answer(response, status, {{"error", code}, {"message", message}});
}

// Runs a handler and answers what it returns, or the error it throws.
template <typename Work>
void Respond(httplib::Response& response, Work&& work) {
  try {
    Answer(response, 200, work());
  } catch (const json::exception& error) {
    Refuse(response, 400, "request", std::string("the request is malformed: ") + error.what());
  } catch (const std::exception& error) {
    const ErrorAnswer answer = AnswerFor(error);
    Answer(response, answer.status, answer.body);
  }
}

// The checks run left to right, so std::stoul sees only one to ten digits, which a 64-bit unsigned
// long holds. Signs and spaces, which std::stoul would accept, are refused: with limit 7, "7" and
// "07" give 7, while "8", "+3" and "" throw a 400.
unsigned long ParseNumber(const std::string& text, unsigned long limit, const char* what) {
  if (text.empty() || text.size() > 10 ||
      text.find_first_not_of("0123456789") != std::string::npos || std::stoul(text) > limit) {
    throw ApiError(
        400, "request",
        std::string("the request's ") + what + " is not a number up to " + std::to_string(limit));
  }
  return std::stoul(text);
}

// The routes capture any text without a slash, so "/api/tracks/abc" reaches this function and is
// answered with a 400 rather than a 404. It throws, so call it inside Respond or a try block.
unsigned PositionOf(const httplib::Request& request) {
  return static_cast<unsigned>(ParseNumber(request.matches[1], 100000, "track position"));
}

// Used where the body is not JSON: the condition then travels in the query string. A missing
// parameter comes back as an empty string, not as an error.
TrackCondition ConditionParams(const httplib::Request& request) {
  return {request.get_param_value("version"), request.get_param_value("stamp")};
}

json BodyOf(const httplib::Request& request) { return json::parse(request.body); }

}  // namespace

// Each 32-bit word gives eight digits, lowest nibble first: 0x1234ABCD becomes "dcba4321". Four
// words make the 32 digits.
std::string NewSessionToken() {
  std::random_device source;  // the kernel's random source on this platform
  std::string token;
  static const char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < 4; ++i) {
    const unsigned word = source();
    for (int nibble = 0; nibble < 8; ++nibble) token += kDigits[(word >> (nibble * 4)) & 0xF];
  }
  return token;
}

// The handlers capture this object's address, so it must stay where it was allocated, and the
// service it refers to must outlive it. Routes are set up in the constructor, the port in Bind,
// and requests are answered only during Run.
struct WebServer::Impl {
  CardService& service;
  std::string token;
  // Bind sets it before Run starts answering. Request threads then only read it, so it needs no
  // lock.
  int port = 0;
  httplib::Server server;
  std::atomic<bool> finished{false};  // Run has returned

  Impl(CardService& card_service, std::string session_token)
      : service(card_service), token(std::move(session_token)) {}

  bool HostAllowed(const httplib::Request& request) const {
    const std::string host = request.get_header_value("Host");
    const std::string suffix = ":" + std::to_string(port);
    return host == kLoopback + suffix || host == "localhost" + suffix;
  }

  bool OriginAllowed(const httplib::Request& request) const {
    // Browsers send this header themselves. When it is absent the value is empty and the decision
    // falls to Origin.
    if (request.get_header_value("Sec-Fetch-Site") == "cross-site") return false;
    // Clients other than browsers usually send no Origin. They pass here, but Screen still asks
    // them for the token.
    if (!request.has_header("Origin")) return true;
    const std::string origin = request.get_header_value("Origin");
    const std::string suffix = ":" + std::to_string(port);
    return origin == std::string("http://") + kLoopback + suffix ||
           origin == "http://localhost" + suffix;
  }

  // "/thumbnail" has 10 characters, and the size test keeps size() - 10 from wrapping below zero.
  // PUT /api/tracks/3/thumbnail gets the picture bound, while PUT /api/tracks/3/title falls
  // through to the JSON bound. A new route with a large body needs its own case here.
  static size_t BodyLimit(const httplib::Request& request) {
    if (request.method == "POST" && request.path == "/api/tracks") return kUnitsBodyLimit;
    if (request.method == "PUT" && request.path.size() > 10 &&
        request.path.compare(request.path.size() - 10, 10, "/thumbnail") == 0) {
      return kPictureBodyLimit;
    }
    return kJsonBodyLimit;
  }

  // Every request passes here before its body is read.
  httplib::Server::HandlerResponse Screen(const httplib::Request& request,
                                          httplib::Response& response) const {
    using Handled = httplib::Server::HandlerResponse;
    if (!HostAllowed(request)) {
      Refuse(response, 403, "host",
             "this server answers only requests for 127.0.0.1:" + std::to_string(port));
      return Handled::Handled;
    }
    // Reads stop here: they need the right Host but no token.
    if (!ChangesCard(request)) return Handled::Unhandled;
    if (!OriginAllowed(request)) {
      Refuse(response, 403, "origin", "changes are taken only from this server's own page");
      return Handled::Handled;
    }
    if (!SameSecret(request.get_header_value(kTokenHeader), token)) {
      Refuse(response, 403, "token",
             "this change needs the session token: open the address korvel serve printed");
      return Handled::Handled;
    }
    const size_t limit = BodyLimit(request);
    if (request.has_header("Content-Length")) {
      const std::string length = request.get_header_value("Content-Length");
      // The cap of 12 characters comes before std::stoull, so a huge number is refused instead of
      // overflowing. A length that is not all digits gets the same 413.
      if (length.size() > 12 || length.find_first_not_of("0123456789") != std::string::npos ||
          std::stoull(length) > limit) {
        // The body has not been read, so the connection cannot be reused: its bytes would be taken
        // for the next request.
        response.set_header("Connection", "close");
        Refuse(response, 413, "too_large",
               "the request's body is larger than " + std::to_string(limit) + " bytes");
        return Handled::Handled;
      }
    } else if (request.has_header("Transfer-Encoding") && limit != kUnitsBodyLimit) {
      // Without a length the smaller bounds cannot be checked up front. Only the units upload may
      // come that way, because its bound equals the server-wide payload maximum.
      response.set_header("Connection", "close");
      Refuse(response, 411, "length", "this request must say its body's length");
      return Handled::Handled;
    }
    return Handled::Unhandled;
  }

  void ServePage(const httplib::Request& request, httplib::Response& response) const {
    const PageAsset* asset = FindPageAsset(request.path == "/" ? "/index.html" : request.path);
    if (asset == nullptr) {
      Refuse(response, 404, "not_found", "nothing is served at " + request.path);
      return;
    }
    response.set_content(reinterpret_cast<const char*>(asset->data), asset->size,
                         asset->content_type);
  }

  void Route() {
    server.set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) {
          return Screen(request, response);
        });
    // With no-store the browser asks again for the tracks instead of reusing an old list, whose
    // version an edit would be refused for. The policy's blob: source lets the page show pictures
    // it holds in memory.
    server.set_default_headers({
        {"X-Content-Type-Options", "nosniff"},
        {"Cache-Control", "no-store"},
        {"Referrer-Policy", "no-referrer"},
        {"X-Frame-Options", "DENY"},
        {"Content-Security-Policy",
         "default-src 'self'; img-src 'self' blob:; object-src 'none'; base-uri 'none'; "
         "frame-ancestors 'none'; form-action 'none'"},
    });
    // This one maximum applies to every route, so it has to be the largest bound. Screen enforces
    // the smaller ones.
    server.set_payload_max_length(kUnitsBodyLimit);
    server.set_error_handler([](const httplib::Request& request, httplib::Response& response) {
      // The library calls this for error statuses, including those Refuse and Respond have already
      // answered. Their bodies must stay as they are.
      if (!response.body.empty()) return;
      const char* code = response.status == 413   ? "too_large"
                         : response.status == 404 ? "not_found"
                                                  : "http";
      Refuse(response, response.status, code,
             response.status == 404
                 ? "nothing is served at " + request.path
                 : "the request was refused (HTTP " + std::to_string(response.status) + ")");
    });

    const auto page = [this](const httplib::Request& request, httplib::Response& response) {
      ServePage(request, response);
    };
    server.Get("/", page);
    // A name outside this pattern ends in the error handler, and one that matches but is not built
    // in ends in ServePage; both give a 404 of the same form.
    server.Get(R"(/[a-z_]+\.(html|css|js))", page);

    server.Get("/api/card", [this](const httplib::Request&, httplib::Response& response) {
      Respond(response, [&] { return service.Card(); });
    });
    server.Get("/api/tracks", [this](const httplib::Request&, httplib::Response& response) {
      Respond(response, [&] { return service.Tracks(); });
    });
    server.Get(R"(/api/tracks/([^/]+)/thumbnail)", [this](const httplib::Request& request,
                                                          httplib::Response& response) {
      // A success here is an image and not JSON, so Respond does not fit, and the handler turns
      // exceptions into answers itself.
      try {
        const korvel::Thumbnail picture = service.Thumbnail(PositionOf(request));
        response.set_content(
            reinterpret_cast<const char*>(picture.picture.data()), picture.picture.size(),
            picture.form == korvel::PictureForm::kGif ? "image/gif" : "image/jpeg");
      } catch (const std::exception& error) {
        const ErrorAnswer answer = AnswerFor(error);
        Answer(response, answer.status, answer.body);
      }
    });
    server.Get("/api/names", [this](const httplib::Request&, httplib::Response& response) {
      Respond(response, [&] { return service.Names(); });
    });
    server.Get("/api/check", [this](const httplib::Request&, httplib::Response& response) {
      Respond(response, [&] { return service.Check(); });
    });
    server.Get("/api/albums", [this](const httplib::Request&, httplib::Response& response) {
      Respond(response, [&] { return service.Albums(); });
    });
    server.Get(R"(/api/albums/([^/]+))",
               [this](const httplib::Request& request, httplib::Response& response) {
                 Respond(response, [&] { return service.Album(request.matches[1]); });
               });

    server.Post(
        "/api/tracks/move", [this](const httplib::Request& request, httplib::Response& response) {
          Respond(response, [&] {
            const json body = BodyOf(request);
            // A move is checked against the list's version alone and carries no track stamp.
            return service.Move(body.at("version").get<std::string>(),
                                body.at("from").get<unsigned>(), body.at("to").get<unsigned>());
          });
        });
    server.Put(R"(/api/tracks/([^/]+)/title)", [this](const httplib::Request& request,
                                                      httplib::Response& response) {
      Respond(response, [&] {
        const json body = BodyOf(request);
        const TrackCondition seen{body.at("version").get<std::string>(),
                                  body.at("stamp").get<std::string>()};
        return service.SetTitle(PositionOf(request), seen, body.at("title").get<std::string>());
      });
    });
    server.Delete(R"(/api/tracks/([^/]+))",
                  [this](const httplib::Request& request, httplib::Response& response) {
                    Respond(response, [&] {
                      return service.Remove(PositionOf(request), ConditionParams(request));
                    });
                  });
    server.Put(R"(/api/tracks/([^/]+)/thumbnail)", [this](const httplib::Request& request,
                                                          httplib::Response& response) {
      Respond(response, [&] {
        const std::vector<uint8_t> picture(request.body.begin(), request.body.end());
        return service.SetThumbnail(PositionOf(request), ConditionParams(request), picture);
      });
    });
    // The ContentReader form leaves the body unread until the handler asks for it, so a units file
    // is not first gathered in request.body. Mode and title come from the query because the body
    // is the units themselves.
    server.Post("/api/tracks", [this](const httplib::Request& request, httplib::Response& response,
                                      const httplib::ContentReader& content) {
      Respond(response, [&] {
        const int mode = static_cast<int>(ParseNumber(request.get_param_value("mode"), 7, "mode"));
        return service.AddTrack(
            mode, request.get_param_value("title"), [&](const CardService::UnitSink& sink) {
              // When the sink returns false the reader stops and returns false as well, which
              // AddTrack sees as an upload that broke off.
              return content([&](const char* data, size_t size) { return sink(data, size); });
            });
      });
    });
  }
};

WebServer::WebServer(CardService& service, std::string token)
    : impl_(std::make_unique<Impl>(service, std::move(token))) {
  impl_->Route();
}

// Defined here because unique_ptr can destroy Impl only where the type is complete.
WebServer::~WebServer() = default;

// Call it before Run: the Host and Origin checks compare against the port stored here. With port 0
// the system's choice is stored, not the 0.
int WebServer::Bind(int port) {
  if (port == 0) {
    impl_->port = impl_->server.bind_to_any_port(kLoopback);
    if (impl_->port <= 0) throw std::runtime_error("cannot listen on any port of 127.0.0.1");
  } else {
    if (!impl_->server.bind_to_port(kLoopback, port)) {
      throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) +
                               " (in use? --port 0 picks a free port)");
    }
    impl_->port = port;
  }
  return impl_->port;
}

void WebServer::Run() {
  impl_->server.listen_after_bind();
  // Releases a Stop that is still waiting if listening ended, or failed, before Stop saw the
  // server running.
  impl_->finished = true;
}

// Call it from another thread than Run, and only if Run has been or will be called; otherwise the
// wait has no end.
void WebServer::Stop() {
  // The server's stop does nothing until it is listening: a stop asked for just before Run
  // waits for it, so that it is never lost.
  while (!impl_->server.is_running() && !impl_->finished) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  impl_->server.stop();
}

}  // namespace korvel_tool
