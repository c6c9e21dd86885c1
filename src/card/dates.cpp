// Date values of the format (days since 1899-12-30) as calendar dates: the one codec of the card
// API, the tool and the bindings.
#include <korvel/card_values.h>

#include <date/date.h>

#include <cmath>
#include <cstdio>
#include <ctime>

namespace korvel {
namespace {

constexpr long kDateEpochFromUnix = 25569;  // 1899-12-30 to 1970-01-01
constexpr long kSecondsPerDay = 86400;
// Day 0 of the format, so 1900-01-01 is day 2 and dates before 1899-12-30 are negative.
constexpr date::sys_days kDayZero = date::sys_days{date::year{1899} / 12 / 30};
// The years a date is written in: four digits, from 0001.
constexpr int kFirstYear = 1;
constexpr int kLastYear = 9999;
constexpr double kFirstDay = (date::sys_days{date::year{kFirstYear} / 1 / 1} - kDayZero).count();
constexpr double kLastDay = (date::sys_days{date::year{kLastYear} / 12 / 31} - kDayZero).count();

// Does not check the length of `text`; ParseDate tests for size 10 first, and the order of its &&
// chain keeps the indexes in range.
bool AllDigits(const std::string& text, size_t from, size_t count) {
  for (size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

unsigned Number(const std::string& text, size_t from, size_t count) {
  unsigned value = 0;
  for (size_t i = from; i < from + count; ++i)
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  return value;
}

}  // namespace

// Whole days since 1970 plus the epoch offset, so the day changes at midnight UTC, not local time:
// 86400 seconds give 1 + 25569 = 25570, which is 1970-01-02.
double Today() {
  const std::time_t now = std::time(nullptr);
  return static_cast<double>(static_cast<long>(now / kSecondsPerDay) + kDateEpochFromUnix);
}

// Rounds down rather than towards zero, so a time of day stays within its date on both sides of
// day 0: 1.75 gives 1899-12-31 and -0.5 gives 1899-12-29. The range check must precede the cast to
// int, which is undefined for a value that does not fit.
std::string FormatDate(double date) {
  const double day = std::floor(date);
  if (!(day >= kFirstDay && day <= kLastDay)) {  // also NaN: no year of four digits
    // The largest double has 309 digits before the point, which fit here with the sign and the
    // word.
    char text[400];
    std::snprintf(text, sizeof text, "day %.0f", day);
    return text;
  }
  const date::year_month_day ymd{kDayZero + date::days{static_cast<int>(day)}};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return text;
}

std::optional<double> ParseDate(const std::string& text, DateProblem* problem) {
  DateProblem found = DateProblem::kForm;
  std::optional<double> value;
  if (text.size() == 10 && text[4] == '-' && text[7] == '-' && AllDigits(text, 0, 4) &&
      AllDigits(text, 5, 2) && AllDigits(text, 8, 2) &&
      static_cast<int>(Number(text, 0, 4)) >= kFirstYear) {
    const date::year_month_day ymd{date::year{static_cast<int>(Number(text, 0, 4))},
                                   date::month{Number(text, 5, 2)}, date::day{Number(text, 8, 2)}};
    // Well-formed digits may still name no day: 2023-02-30 gives kNoSuchDay, while 2023-2-3 or
    // year 0000 never gets here and stays kForm.
    found = ymd.ok() ? DateProblem::kNone : DateProblem::kNoSuchDay;
    if (ymd.ok()) value = static_cast<double>((date::sys_days{ymd} - kDayZero).count());
  }
  if (problem != nullptr) *problem = found;
  return value;
}

}  // namespace korvel
