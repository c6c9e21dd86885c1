// korvel serve DIR [--port N] [--open]: the card in a browser.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#include "card_service.h"
#include "commands.h"
#include "tool_support.h"
#include "web_server.h"

extern char** environ;

namespace korvel_tool {
namespace {

constexpr int kDefaultPort = 8470;

struct ServeOptions {
  std::string card;
  int port = kDefaultPort;
  bool open = false;
};

// Starts the desktop's browser on `url` and reaps it in the background.
void OpenInBrowser(const std::string& url) {
  char opener[] = "xdg-open";
  std::string address = url;
  char* argv[] = {opener, address.data(), nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, opener, nullptr, nullptr, argv, environ) != 0) {
    std::printf("(could not start xdg-open: open the address yourself)\n");
    return;
  }
  std::thread([child] {
    int status = 0;
    waitpid(child, &status, 0);
  }).detach();
}

int Serve(const ServeOptions& options) {
  // The card must open before anything listens.
  const std::string name = OpenCardToRead(options.card).list().name1;
  CardService service(options.card, CardText());
  const std::string token = NewSessionToken();
  WebServer server(service, token);

  // Ctrl-C and SIGTERM stop the server from a thread of their own, in a signal-safe way: the
  // signals are blocked before the server's threads start, which inherit the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  const int port = server.Bind(options.port);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  std::printf("korvel serve: card %s (\"%s\")\n", options.card.c_str(), ToTerminal(name).c_str());
  const std::string session_url = url + "#token=" + token;
  std::printf("open %s\n", session_url.c_str());
  std::printf(
      "(the address holds this session's key; only this machine can connect. "
      "Ctrl-C stops.)\n");
  std::fflush(stdout);
  if (options.open) OpenInBrowser(session_url);

  std::atomic<bool> signalled{false};
  std::thread stopper([&] {
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    signalled = true;
    server.Stop();
  });
  server.Run();
  // The stopper still waits when the server ended by itself: every thread blocks the signal,
  // so one sent to the process goes to its sigwait.
  if (!signalled) kill(getpid(), SIGTERM);
  stopper.join();
  std::printf("korvel serve: stopped\n");
  return kExitOk;
}

void Define(const CommandDefinition<ServeOptions>& serve, ServeOptions& options) {
  CLI::App* command = serve.command();
  AddCardArgument(command, options.card);
  command->add_option("--port", options.port, "Port on 127.0.0.1 (0: any free port)")
      ->check(CLI::Range(0, 65535))
      ->capture_default_str();
  command->add_flag("--open", options.open, "Open the page in the desktop's browser");
  serve.Runs(Serve);
}

}  // namespace

const CommandAdder kAddServe = AddDefined<ServeOptions, Define>;

}  // namespace korvel_tool
