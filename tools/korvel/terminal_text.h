// Text between the card's UTF-8 and a person's terminal, and the checked readers of the values
// people type: text for the terminal in its locale with nothing that could drive the terminal,
// the columns text takes, arguments from the locale to UTF-8, calendar dates and ranged numbers.
#ifndef KORVEL_TOOLS_KORVEL_TERMINAL_TEXT_H_
#define KORVEL_TOOLS_KORVEL_TERMINAL_TEXT_H_

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

namespace korvel_tool {

// A value read from text, or why it could not be read (a sentence for a person).
template <class T>
struct Parsed {
  bool ok = false;
  T value{};
  std::string error;
};

// ---- Output -------------------------------------------------------------------------------
// All three take UTF-8 and use the conversion codeset of the calling thread's locale (the C
// locale's ASCII counting as UTF-8, as everywhere in the library).

// UTF-8 text made safe and readable for the terminal, in the locale's codeset:
// - control characters are written as escapes: \a \b \t \n \v \f \r \e, other C0 codes and DEL
//   as \xHH, C1 codes and the bidirectional controls that reorder a line as \u{XXXX};
// - bytes that are no UTF-8 as \xHH; a backslash as \\, so that every escape reads back one way;
// - characters the locale's codeset cannot hold as \u{XXXX}.
std::string TerminalText(std::string_view utf8);

// The columns TerminalText(utf8) takes on the terminal: two for East Asian wide characters,
// none for combining marks, one for other characters and for each character of an escape.
size_t TerminalWidth(std::string_view utf8);

// TerminalText(utf8) followed by spaces up to `columns` columns (none when it is wider).
std::string PadToWidth(std::string_view utf8, size_t columns);

// ---- Input --------------------------------------------------------------------------------

// An argument typed in the locale's codeset, as UTF-8; text that is not valid in that codeset is
// refused rather than changed.
Parsed<std::string> Utf8FromTerminal(std::string_view text);

// ---- Values -------------------------------------------------------------------------------

// A whole number for the field `field` (named in errors), decimal or 0x-prefixed hexadecimal,
// from `min` to `max`; anything else, "-5" for an unsigned field or a value that would wrap,
// is refused with the range in the error.
Parsed<int64_t> ParseInteger(std::string_view text, std::string_view field, int64_t min,
                             int64_t max);

template <class T>
Parsed<T> ParseField(std::string_view text, std::string_view field,
                     T min = std::numeric_limits<T>::min(), T max = std::numeric_limits<T>::max()) {
  static_assert(std::is_integral_v<T> && sizeof(T) <= 4, "fields are at most 32 bits wide");
  const Parsed<int64_t> wide = ParseInteger(text, field, min, max);
  Parsed<T> out;
  out.ok = wide.ok;
  out.value = static_cast<T>(wide.value);
  out.error = wide.error;
  return out;
}

}  // namespace korvel_tool

#endif  // KORVEL_TOOLS_KORVEL_TERMINAL_TEXT_H_
