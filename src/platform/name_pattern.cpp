/*
 * Matches a whole name by recursion at each star and by character steps elsewhere; both strings
 * must end together.
 */
#include "platform/name_pattern.h"

#include <cctype>

namespace korvel {
namespace platform {

bool MatchPattern(const char* pattern, const char* name) {
  for (; *pattern != '\0'; ++pattern, ++name) {
    if (*pattern == '*') {
      while (pattern[1] == '*') ++pattern;
      // Tries every tail, the empty one included: "a*" matches "a" because the last try starts at
      // the terminator.
      for (const char* rest = name;; ++rest) {
        if (MatchPattern(pattern + 1, rest)) return true;
        if (*rest == '\0') return false;
      }
    }
    if (*name == '\0') return false;
    if (*pattern == '?') continue;
    if (std::tolower(static_cast<unsigned char>(*pattern)) !=
        std::tolower(static_cast<unsigned char>(*name))) {
      return false;
    }
  }
  return *name == '\0';
}

}  // namespace platform
}  // namespace korvel
