#include "tool_support.h"

#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace korvel_tool {
namespace {

std::string TerminalCodeset() { return nl_langinfo(CODESET); }

std::string SystemMessage(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

std::string FromTerminal(const std::string& text) {
  return korvel::Recode(text, TerminalCodeset(), "UTF-8");
}

std::string ToTerminal(const std::string& text) {
  return korvel::Recode(text, "UTF-8", TerminalCodeset());
}

korvel::TextOptions CardText() {
  korvel::TextOptions text;
  text.locale = std::setlocale(LC_CTYPE, nullptr);
  return text;
}

namespace {
double wait_seconds = -1;  // not given
}  // namespace

void AddWaitOption(CLI::App* command) {
  command
      ->add_option("--wait", wait_seconds,
                   "Seconds to wait for another process that is editing the card (default 5)")
      ->check(CLI::Range(0.0, 86400.0));
}

std::chrono::milliseconds LockWait() {
  if (wait_seconds < 0) return korvel::kDefaultLockWait;
  return std::chrono::milliseconds(static_cast<long long>(wait_seconds * 1000));
}

std::string Count(size_t n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

void PrintJson(const nlohmann::json& value) {
  std::printf("%s\n", value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(SystemMessage("cannot open", path));
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error(SystemMessage("cannot read", path));
  return bytes;
}

void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error(SystemMessage("cannot create", path));
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error(SystemMessage("cannot write", path));
}

}  // namespace korvel_tool
