// File name patterns of FindFiles: '?' matches any one character, '*' any run, and letters
// match case-insensitively (cards are FAT). Shared by every environment that lists files.
#ifndef KORVEL_SRC_PLATFORM_NAME_PATTERN_H_
#define KORVEL_SRC_PLATFORM_NAME_PATTERN_H_

namespace korvel {
namespace platform {

bool MatchPattern(const char* pattern, const char* name);

}  // namespace platform
}  // namespace korvel

#endif  // KORVEL_SRC_PLATFORM_NAME_PATTERN_H_
