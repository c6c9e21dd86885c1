// Turns any text into one safe path component: letters, digits, '-' and '_' stay, every other
// byte becomes %hh. No name can then hold a separator or a dot and reach outside its place.
#ifndef KORVEL_SRC_PLATFORM_NAME_ESCAPE_H_
#define KORVEL_SRC_PLATFORM_NAME_ESCAPE_H_

#include <string>

namespace korvel {
namespace platform {

inline std::string EscapeName(const std::string& name) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : name) {
    const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                       c == '-' || c == '_';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace platform
}  // namespace korvel

#endif  // KORVEL_SRC_PLATFORM_NAME_ESCAPE_H_
