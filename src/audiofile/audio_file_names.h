// Names of the numbered files of a card: audio track files `QPD` + five upper-case hex digits of
// the file number + `.KVA`, and group lists `GP` + five hex digits + `.KVF`, in a card
// directory. The one place that knows the patterns.
#ifndef KORVEL_SRC_AUDIOFILE_AUDIO_FILE_NAMES_H_
#define KORVEL_SRC_AUDIOFILE_AUDIO_FILE_NAMES_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace korvel {

constexpr char kPathSeparator = '/';
// Enumeration pattern: '?' matches one character.
constexpr char kAudioFilePattern[] = "QPD?????.KVA";
constexpr size_t kAudioFileNumberAt = 3;  // after "QPD"
constexpr size_t kAudioFileNumberDigits = 5;

// A file name (no directory): prefix, the number as at least five upper-case hex digits,
// extension.
inline std::string NumberedLeafName(const char* prefix, uint32_t number, const char* extension) {
  char digits[9];
  std::snprintf(digits, sizeof digits, "%05X", static_cast<unsigned>(number));
  return prefix + std::string(digits) + extension;
}

// The file name (no directory) of file number `number`.
inline std::string AudioFileLeafName(uint32_t number) {
  return NumberedLeafName("QPD", number, ".KVA");
}

// The file name (no directory) of the group list numbered `number`.
inline std::string GroupFileLeafName(uint32_t number) {
  return NumberedLeafName("GP", number, ".KVF");
}

// The full name of file number `number` in `directory`.
inline std::string AudioFileName(const std::string& directory, uint32_t number) {
  return directory + kPathSeparator + AudioFileLeafName(number);
}

// The value of the `count` hexadecimal digits (either case) at `digits`, kept to its low 32
// bits; false when any of them is not a hex digit.
inline bool ParseHexDigits(const char* digits, size_t count, uint32_t* value) {
  uint32_t result = 0;
  for (size_t i = 0; i < count; ++i) {
    const char c = digits[i];
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else {
      return false;
    }
    result = result * 16 + digit;
  }
  *value = result;
  return true;
}

// The number in a name that matched kAudioFilePattern; false unless all five characters are
// hex digits.
inline bool ParseAudioFileNumber(std::string_view leaf, uint32_t* number) {
  if (leaf.size() < kAudioFileNumberAt + kAudioFileNumberDigits) return false;
  return ParseHexDigits(leaf.data() + kAudioFileNumberAt, kAudioFileNumberDigits, number);
}

}  // namespace korvel

#endif  // KORVEL_SRC_AUDIOFILE_AUDIO_FILE_NAMES_H_
