// Date values of the format (days since 1899-12-30) as calendar dates.
#include <korvel/card_values.h>

#include <cmath>
#include <cstdio>
#include <ctime>

namespace korvel {
namespace {

constexpr long kDateEpochFromUnix = 25569;  // 1899-12-30 to 1970-01-01
constexpr long kSecondsPerDay = 86400;

// Days from 1970-01-01 to a civil date and back (proleptic Gregorian).
long DaysFromCivil(long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long>(doe) - 719468;
}

void CivilFromDays(long z, long* y, unsigned* m, unsigned* d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<long>(yoe) + era * 400 + (*m <= 2);
}

bool IsLeap(long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(long y, unsigned m) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

}  // namespace

double Today() {
  const std::time_t now = std::time(nullptr);
  return static_cast<double>(static_cast<long>(now / kSecondsPerDay) + kDateEpochFromUnix);
}

std::string FormatDate(double date) {
  long y;
  unsigned m, d;
  CivilFromDays(static_cast<long>(std::floor(date)) - kDateEpochFromUnix, &y, &m, &d);
  char text[32];
  std::snprintf(text, sizeof text, "%04ld-%02u-%02u", y, m, d);
  return text;
}

std::optional<double> ParseDate(const std::string& text) {
  long y;
  unsigned m, d;
  char extra;
  if (std::sscanf(text.c_str(), "%ld-%u-%u%c", &y, &m, &d, &extra) != 3) return std::nullopt;
  if (m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return std::nullopt;
  return static_cast<double>(DaysFromCivil(y, m, d) + kDateEpochFromUnix);
}

}  // namespace korvel
