/*
 * Turns a path the user gave into the card's directory or one of its files, builds and reads audio
 * file names, and converts between calendar dates and the card's date values. The two civil-date
 * helpers count days from 1970, and a fixed offset shifts that count to the 1899 epoch, so
 * formatting, parsing and today's date agree. Nothing is kept between calls.
 */
#include "card_layout.h"

#include <korvel/platform.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace korvel_tool {
namespace {

// Days from 1970-01-01 to a civil date and back (proleptic Gregorian).
long DaysFromCivil(long y, unsigned m, unsigned d) {
  // Years are counted from March, so a leap day falls at the end of its year: 1970-01-01 belongs
  // to year 1969.
  y -= m <= 2;
  // Division in C++ truncates toward zero; subtracting 399 first rounds negative years down, which
  // keeps yoe within 0 to 399.
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01, era is 4 and doe is 135080, so 584388 + 135080 - 719468 gives 0.
  return era * 146097 + static_cast<long>(doe) - 719468;
}

void CivilFromDays(long z, long* y, unsigned* m, unsigned* d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, so 10 and 11 are January and February of the next civil year.
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<long>(yoe) + era * 400 + (*m <= 2);
}

constexpr long kDateEpochFromUnix = 25569;  // 1899-12-30 to 1970-01-01

}  // namespace

std::string CardFile(const std::string& path, const char* file) {
  // A path that names no existing file is taken as a directory, even when nothing is there yet.
  if (korvel::platform::FileExists(path.c_str())) return path;
  return path + "/" + file;
}

std::string CardDirectory(const std::string& path) {
  if (!korvel::platform::FileExists(path.c_str())) return path;
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // "/NAME.KVN" gives "/" rather than an empty string.
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string AudioFileLeaf(unsigned number) {
  char leaf[16];
  std::snprintf(leaf, sizeof leaf, "QPD%05X.KVA", number & 0xFFFFFu);
  return leaf;
}

std::string AudioFilePath(const std::string& directory, unsigned number) {
  return directory + "/" + AudioFileLeaf(number);
}

std::vector<std::string> FilesIn(const std::string& directory) {
  std::vector<std::string> names;
  korvel::platform::FindFiles(directory.c_str(), "*", &names);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<unsigned> AudioFileNumbers(const std::string& directory) {
  std::vector<std::string> names;
  korvel::platform::FindFiles(directory.c_str(), "QPD?????.KVA", &names);
  std::vector<unsigned> numbers;
  for (const std::string& name : names) {
    char* end = nullptr;
    const std::string digits = name.substr(3, 5);
    const unsigned long number = std::strtoul(digits.c_str(), &end, 16);
    // The pattern accepts any five characters, so names with non-hex digits are dropped here, as
    // are numbers above 16 bits such as 10000.
    if (end != nullptr && *end == '\0' && number <= 0xFFFF) {
      numbers.push_back(static_cast<unsigned>(number));
    }
  }
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

double Today() {
  const std::time_t now = std::time(nullptr);
  return static_cast<double>(static_cast<long>(now / 86400) + kDateEpochFromUnix);
}

std::string FormatDate(double date) {
  long y;
  unsigned m, d;
  CivilFromDays(static_cast<long>(std::floor(date)) - kDateEpochFromUnix, &y, &m, &d);
  char text[32];
  std::snprintf(text, sizeof text, "%04ld-%02u-%02u", y, m, d);
  return text;
}

bool ParseDate(const std::string& text, double* date) {
  long y;
  unsigned m, d;
  char extra;
  // The trailing %c catches leftover text: "2026-12-22x" converts four fields and is refused.
  if (std::sscanf(text.c_str(), "%ld-%u-%u%c", &y, &m, &d, &extra) != 3) return false;
  if (m < 1 || m > 12 || d < 1 || d > 31) return false;
  *date = static_cast<double>(DaysFromCivil(y, m, d) + kDateEpochFromUnix);
  return true;
}

}  // namespace korvel_tool
