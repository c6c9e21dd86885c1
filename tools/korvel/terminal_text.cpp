/*
 * Turns UTF-8 into text fit for the terminal, with its width in columns, and turns terminal
 * arguments back into UTF-8 or integers. Output goes through Render, which decodes one character
 * at a time and writes it as itself, converted to the locale's codeset, or as a visible escape.
 * Both directions borrow iconv converters from a per-thread cache, which replaces one when the
 * codeset changes. A converter may carry shift state, so it is reset when borrowed and finished
 * after the last piece. The parsing functions report failure in their result, with a message.
 */
#include "terminal_text.h"

#include <iconv.h>
#include <korvel/platform.h>
#include <utf8proc.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <memory>

namespace korvel_tool {
namespace {

constexpr char kUtf8[] = "UTF-8";

// An iconv descriptor for one direction, kept per thread while the codeset stays the same.
class Converter {
 public:
  // iconv_open takes the target codeset first. For an unknown codeset it returns -1 as a
  // descriptor, so check ok() before converting.
  Converter(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) ::iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  void Reset() { ::iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

  // Converts all of `in` onto `out`; false (with `out` as it was, and the state restored) when
  // some of it does not convert. `*failed_at` gets the offset of the first byte that did not.
  bool Append(std::string_view in, std::string* out, size_t* failed_at = nullptr) {
    // Output is appended piece by piece, so this size is what a failure cuts back to.
    const size_t kept = out->size();
    char* in_ptr = const_cast<char*>(in.data());
    size_t in_left = in.size();
    char buffer[256];
    while (in_left > 0) {
      char* out_ptr = buffer;
      size_t out_left = sizeof buffer;
      const size_t rc = ::iconv(cd_, &in_ptr, &in_left, &out_ptr, &out_left);
      out->append(buffer, sizeof buffer - out_left);
      // E2BIG only means the 256-byte buffer is full: iconv has moved in_ptr on, and the loop
      // continues with an empty buffer. Other errors mean an invalid, unconvertible or cut-off
      // sequence. For "ab" followed by a bad byte, in_left is 1 of 3, so the offset is 2.
      if (rc == static_cast<size_t>(-1) && errno != E2BIG) {
        if (failed_at != nullptr) *failed_at = in.size() - in_left;
        out->resize(kept);
        return false;
      }
    }
    return true;
  }

  // Ends the output in the initial shift state (for stateful codesets such as ISO-2022-JP).
  void Finish(std::string* out) {
    char buffer[16];
    char* out_ptr = buffer;
    size_t out_left = sizeof buffer;
    ::iconv(cd_, nullptr, nullptr, &out_ptr, &out_left);
    out->append(buffer, sizeof buffer - out_left);
  }

 private:
  iconv_t cd_;
};

std::string TerminalCodeset() {
  return korvel::platform::CodesetName(korvel::platform::CodePage::kThread);
}

// The thread's converter between UTF-8 and the terminal's codeset, in one direction.
Converter& ConverterFor(const std::string& codeset, bool to_terminal) {
  struct Cached {
    std::string codeset;
    std::unique_ptr<Converter> converter;
  };
  // Slot 1 converts to the terminal and slot 0 from it. A descriptor holds state and cannot be
  // shared by threads at work. The returned reference lasts until this thread asks for the same
  // direction with another codeset.
  thread_local Cached cached[2];
  Cached& entry = cached[to_terminal ? 1 : 0];
  if (!entry.converter || entry.codeset != codeset) {
    entry.codeset = codeset;
    entry.converter = to_terminal ? std::make_unique<Converter>(codeset.c_str(), kUtf8)
                                  : std::make_unique<Converter>(kUtf8, codeset.c_str());
  }
  entry.converter->Reset();
  return *entry.converter;
}

std::string HexEscape(unsigned byte) {
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02X", byte & 0xFFu);
  return text;
}

std::string CodePointEscape(utf8proc_int32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "\\u{%04X}", static_cast<unsigned>(code));
  return text;
}

// The escape for a character that must not reach the terminal as itself; empty for the others.
std::string ControlEscape(utf8proc_int32_t code) {
  switch (code) {
    // Doubling the backslash keeps escapes unambiguous: a typed backslash and n come out as \\n, a
    // real newline as \n.
    case '\\':
      return "\\\\";
    case 0x07:
      return "\\a";
    case 0x08:
      return "\\b";
    case 0x09:
      return "\\t";
    case 0x0A:
      return "\\n";
    case 0x0B:
      return "\\v";
    case 0x0C:
      return "\\f";
    case 0x0D:
      return "\\r";
    case 0x1B:
      return "\\e";
    default:
      break;
  }
  if (code < 0x20 || code == 0x7F) return HexEscape(static_cast<unsigned>(code));
  // C1 controls take two bytes in UTF-8, so they get the code point form; \x85 would read like a
  // stray byte.
  const bool c1 = code >= 0x80 && code < 0xA0;
  // These bidirectional embeddings, overrides and isolates could make the text display in another
  // order than it is stored.
  const bool reordering = (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
  if (c1 || reordering) return CodePointEscape(code);
  return {};
}

// Walks `utf8` as the terminal gets it: each character as itself or as its escape, with the
// columns it takes. `out` may be null when only the width is wanted.
size_t Render(std::string_view utf8, std::string* out) {
  const std::string codeset = TerminalCodeset();
  const bool unicode = codeset == kUtf8;
  Converter* converter = unicode ? nullptr : &ConverterFor(codeset, true);
  // A null converter now has two meanings: the terminal takes UTF-8 directly, or its codeset is
  // unknown. In the second case only ASCII is written as itself.
  if (converter != nullptr && !converter->ok()) converter = nullptr;
  // The width depends on which characters convert, so the text is built even when the caller wants
  // only the width.
  std::string scratch;
  std::string& text = out != nullptr ? *out : scratch;
  // Escapes are ASCII; through the converter they also leave any shift state behind.
  const auto put = [&](std::string_view piece) {
    if (converter == nullptr || !converter->Append(piece, &text)) text.append(piece);
  };
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(utf8.data());
  size_t width = 0;
  size_t at = 0;
  while (at < utf8.size()) {
    utf8proc_int32_t code = 0;
    const utf8proc_ssize_t n =
        utf8proc_iterate(bytes + at, static_cast<utf8proc_ssize_t>(utf8.size() - at), &code);
    // Escapes one byte that does not decode and tries again at the next, so the rest of the text
    // survives: "a", byte 0xFF, "b" gives a\xFFb, 6 columns wide.
    if (n <= 0) {
      const std::string escape = HexEscape(bytes[at]);
      put(escape);
      width += escape.size();
      ++at;
      continue;
    }
    const std::string_view character = utf8.substr(at, static_cast<size_t>(n));
    at += static_cast<size_t>(n);
    std::string escape = ControlEscape(code);
    if (escape.empty()) {
      bool shown = true;
      if (unicode || (converter == nullptr && code < 0x80)) {
        text.append(character);
      } else {
        shown = converter != nullptr && converter->Append(character, &text);
      }
      if (shown) {
        // Columns come from the character, not its bytes: a combining mark adds 0 and a wide
        // character 2.
        width += static_cast<size_t>(utf8proc_charwidth(code));
        continue;
      }
      escape = CodePointEscape(code);
    }
    put(escape);
    width += escape.size();
  }
  if (converter != nullptr) converter->Finish(&text);
  return width;
}

}  // namespace

std::string TerminalText(std::string_view utf8) {
  std::string out;
  Render(utf8, &out);
  return out;
}

size_t TerminalWidth(std::string_view utf8) { return Render(utf8, nullptr); }

std::string PadToWidth(std::string_view utf8, size_t columns) {
  std::string out;
  const size_t width = Render(utf8, &out);
  // Text already as wide as the column is returned whole, never cut. Render has ended any shift
  // state, so the spaces can be appended directly.
  if (width < columns) out.append(columns - width, ' ');
  return out;
}

Parsed<std::string> Utf8FromTerminal(std::string_view text) {
  Parsed<std::string> result;
  const std::string codeset = TerminalCodeset();
  // A UTF-8 terminal goes through iconv too, which is what checks that the argument is valid.
  Converter& converter = ConverterFor(codeset, false);
  size_t failed_at = 0;
  if (!converter.ok()) {
    result.error = "the locale's character set " + codeset + " is not known to the system";
  } else if (!converter.Append(text, &result.value, &failed_at)) {
    result.value.clear();
    // The offset counts from 0 and the message from 1.
    result.error = "the argument is not valid " + codeset + " text (at byte " +
                   std::to_string(failed_at + 1) + ")";
  } else {
    converter.Finish(&result.value);
    result.ok = true;
  }
  return result;
}

Parsed<int64_t> ParseInteger(std::string_view text, std::string_view field, int64_t min,
                             int64_t max) {
  Parsed<int64_t> result;
  const std::string range = std::to_string(min) + " to " + std::to_string(max);
  // A bare "0x" is too short to count as hexadecimal; it is read as decimal, stops at the x and is
  // refused.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string_view digits = hex ? text.substr(2) : text;
  int64_t value = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
  // from_chars stops at the first character it cannot use, so the end must be reached: "12k"
  // fails. It would take a minus after the prefix, so "0x-5" is excluded here.
  const bool whole =
      !digits.empty() && end == digits.data() + digits.size() && !(hex && digits[0] == '-');
  // A number too big for int64_t still has all its digits consumed, so it passes as whole and is
  // reported as out of range, not as malformed.
  if (!whole || (error != std::errc() && error != std::errc::result_out_of_range)) {
    result.error =
        std::string(field) + " \"" + std::string(text) + "\" is not a whole number (" + range + ")";
  } else if (error == std::errc::result_out_of_range || value < min || value > max) {
    result.error = std::string(field) + " " + std::string(text) + " is out of range: " + range;
  } else {
    result.value = value;
    result.ok = true;
  }
  return result;
}

}  // namespace korvel_tool
