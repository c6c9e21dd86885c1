// The card encoding: the locale the component's calls run in, and the conversions between
// UTF-8 (the API's text), UTF-16 (the interfaces' BSTRs) and the card's multi-byte text.
#ifndef KORVEL_SRC_CARD_TEXT_ENCODING_H_
#define KORVEL_SRC_CARD_TEXT_ENCODING_H_

#include <korvel/card.h>
#include <korvel/comptr.h>
#include <locale.h>

#include <filesystem>
#include <memory>
#include <string>

namespace korvel {
namespace card {

// One card encoding and a locale of its codeset (kept for the process's life). Immutable once
// made; shared by the objects of one card.
class Encoding {
 public:
  // Finds the locale for `options`; Error E_INVALIDARG when the encoding is unknown or no
  // installed locale has its codeset.
  static std::shared_ptr<const Encoding> For(const TextOptions& options);
  Encoding(const Encoding&) = delete;
  Encoding& operator=(const Encoding&) = delete;

  const std::string& name() const { return name_; }
  locale_t locale() const { return locale_; }

  // Card-encoded bytes to UTF-8 and back.
  std::string ToUtf8(const std::string& bytes) const;
  std::string FromUtf8(const std::string& text) const;
  // Refuses (Error E_INVALIDARG) a text that a multi-byte field cannot hold unchanged: one with
  // a character this encoding has no form for, or longer than `max_bytes` in it. `what` names
  // the field ("the track's header name 1").
  void CheckMultiByteField(const std::string& text, const std::string& what,
                           size_t max_bytes) const;
  // A path as a BSTR that the component, in this encoding's locale, turns back into the
  // path's own bytes.
  ScopedBstr PathBstr(const std::filesystem::path& path) const;

 private:
  Encoding(std::string name, locale_t locale) : name_(std::move(name)), locale_(locale) {}
  std::string name_;
  locale_t locale_;
};

// Clears the platform's last error of the calling thread.
void ClearLastError();

// Runs the calling thread in the encoding's locale for the scope, and clears the platform's
// last error so that a failure's words (FailureWords) are the failure's own.
class TextScope {
 public:
  explicit TextScope(const Encoding& encoding) : previous_(uselocale(encoding.locale())) {
    ClearLastError();
  }
  ~TextScope() { uselocale(previous_); }
  TextScope(const TextScope&) = delete;
  TextScope& operator=(const TextScope&) = delete;

 private:
  locale_t previous_;
};

// UTF-8 to UTF-16 and back; malformed input becomes '?'.
std::u16string Utf8ToUtf16(const std::string& text);
std::string Utf16ToUtf8(const OLECHAR* text);
ScopedBstr Utf8Bstr(const std::string& text);
// Big-endian UTF-16 bytes of a UTF-8 text (the form of wide text in the files).
std::vector<BYTE> Utf8ToUtf16BigEndian(const std::string& text);
// Refuses (Error E_INVALIDARG) a text longer than `max_units` UTF-16 units for the field `what`.
void CheckWideField(const std::string& text, const std::string& what, size_t max_units);

}  // namespace card
}  // namespace korvel

#endif  // KORVEL_SRC_CARD_TEXT_ENCODING_H_
