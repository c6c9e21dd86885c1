#include "text_encoding.h"

#include <iconv.h>
#include <langinfo.h>

#include <cctype>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace korvel {
namespace card {
namespace {

// The host order of char16_t, for iconv.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr char kUtf16[] = "UTF-16LE";
#else
constexpr char kUtf16[] = "UTF-16BE";
#endif

// "EUC-JP", "eucJP" and "euc_jp" name the same codeset.
std::string Normalised(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (c == '-' || c == '_') continue;
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

bool IsUtf8(const std::string& name) { return Normalised(name) == "UTF8"; }

class Iconv {
 public:
  Iconv(const std::string& from, const std::string& to)
      : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Converts `size` bytes; an input character that is malformed or does not convert becomes
// `replacement` (and is skipped: one byte, or the rest of a UTF-8 sequence, or a UTF-16 unit).
std::string Convert(const char* data, size_t size, const std::string& from, const std::string& to,
                    const std::string& replacement) {
  Iconv cd(from, to);
  if (!cd.ok()) throw Error(E_INVALIDARG, "converting text from " + from + " to " + to);
  const size_t step = Normalised(from).rfind("UTF16", 0) == 0 ? 2 : 1;
  const bool utf8_input = IsUtf8(from);
  std::string out;
  char buffer[256];
  char* in = const_cast<char*>(data);
  size_t left = size;
  while (left > 0) {
    char* put = buffer;
    size_t room = sizeof buffer;
    const size_t done = iconv(cd.get(), &in, &left, &put, &room);
    out.append(buffer, static_cast<size_t>(put - buffer));
    if (done != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL (a cut sequence at the end): replace one character and go on.
    out += replacement;
    size_t skip = step < left ? step : left;
    if (utf8_input) {
      while (skip < left && (static_cast<unsigned char>(in[skip]) & 0xC0) == 0x80) ++skip;
    }
    in += skip;
    left -= skip;
    iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
  }
  char* put = buffer;
  size_t room = sizeof buffer;
  iconv(cd.get(), nullptr, nullptr, &put, &room);
  out.append(buffer, static_cast<size_t>(put - buffer));
  return out;
}

std::u16string ToUtf16(const std::string& bytes, const std::string& from);

// `size` bytes converted whole, or nothing when a character is malformed or has no form in `to`.
std::optional<std::string> ConvertExactly(const std::string& text, const std::string& from,
                                          const std::string& to) {
  Iconv cd(from, to);
  if (!cd.ok()) throw Error(E_INVALIDARG, "converting text from " + from + " to " + to);
  std::string out;
  char buffer[256];
  char* in = const_cast<char*>(text.data());
  size_t left = text.size();
  for (;;) {
    char* put = buffer;
    size_t room = sizeof buffer;
    const size_t done = left > 0 ? iconv(cd.get(), &in, &left, &put, &room)
                                 : iconv(cd.get(), nullptr, nullptr, &put, &room);
    out.append(buffer, static_cast<size_t>(put - buffer));
    if (done == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      return std::nullopt;
    }
    // glibc counts characters it could only approximate; the field would not hold them as given.
    if (done != 0) return std::nullopt;
    if (left == 0 && put == buffer) return out;
  }
}

// The first character of `text` that does not convert to `to`, as U+XXXX, for a message.
std::string FirstUnconvertible(const std::string& text, const std::string& to) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = at + 1;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    const std::string one = text.substr(at, end - at);
    if (!ConvertExactly(one, "UTF-8", to)) {
      const std::u16string units = ToUtf16(one, "UTF-8");
      char32_t code = units.empty() ? 0xFFFD : units[0];
      if (units.size() == 2) code = 0x10000 + ((units[0] - 0xD800) << 10) + (units[1] - 0xDC00);
      char name[16];
      std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code));
      return name;
    }
    at = end;
  }
  return "a character";
}

std::string Utf16Replacement() {
  const char16_t question = u'?';
  return std::string(reinterpret_cast<const char*>(&question), sizeof question);
}

// `bytes` in `from` as host-order UTF-16 units.
std::u16string ToUtf16(const std::string& bytes, const std::string& from) {
  const std::string wide = Convert(bytes.data(), bytes.size(), from, kUtf16, Utf16Replacement());
  std::u16string units(wide.size() / 2, u'\0');
  if (!units.empty()) std::memcpy(&units[0], wide.data(), units.size() * 2);
  return units;
}

// The locale of `name` (LC_CTYPE only), or none. Each name is looked up once per process and
// its locale kept for the process's life: objects come and go far more often than locales, and
// glibc's lookup allocates on every call when LOCPATH is set.
locale_t CachedLocale(const std::string& name) {
  static std::mutex mutex;
  static std::map<std::string, locale_t>* const cache = new std::map<std::string, locale_t>;
  std::lock_guard<std::mutex> hold(mutex);
  const auto found = cache->find(name);
  if (found != cache->end()) return found->second;
  locale_t locale = newlocale(LC_CTYPE_MASK, name.c_str(), static_cast<locale_t>(0));
  cache->emplace(name, locale);
  return locale;
}

std::string CodesetOf(locale_t locale) { return nl_langinfo_l(CODESET, locale); }

// A locale whose codeset is `encoding`: C.UTF-8 for UTF-8, the process's own when it fits,
// else one of the usual names.
locale_t LocaleFor(const std::string& encoding) {
  if (IsUtf8(encoding)) return CachedLocale("C.UTF-8");
  const std::string wanted = Normalised(encoding);
  std::vector<std::string> names;
  if (const char* own = std::setlocale(LC_CTYPE, nullptr)) names.push_back(own);
  if (wanted == "ANSIX3.41968" || wanted == "ASCII" || wanted == "USASCII") names.push_back("C");
  static const char* const kRegions[] = {"ja_JP", "ko_KR", "zh_CN", "zh_TW", "zh_HK", "en_US",
                                         "en_GB", "de_DE", "fr_FR", "ru_RU", "pl_PL", "el_GR"};
  std::string lower;
  for (char c : encoding) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* region : kRegions) {
    names.push_back(std::string(region) + "." + encoding);
    names.push_back(std::string(region) + "." + lower);
    names.push_back(std::string(region) + "." + wanted);
  }
  for (const std::string& name : names) {
    locale_t locale = CachedLocale(name);
    if (locale != static_cast<locale_t>(0) && Normalised(CodesetOf(locale)) == wanted)
      return locale;
  }
  return static_cast<locale_t>(0);
}

}  // namespace

std::shared_ptr<const Encoding> Encoding::For(const TextOptions& options) {
  if (!options.locale.empty()) {
    locale_t locale = CachedLocale(options.locale);
    if (locale == static_cast<locale_t>(0)) {
      throw Error(E_INVALIDARG, "no locale " + options.locale + " is installed");
    }
    return std::shared_ptr<const Encoding>(new Encoding(CodesetOf(locale), locale));
  }
  if (!Iconv(options.encoding, "UTF-8").ok()) {
    throw Error(E_INVALIDARG, "no text encoding " + options.encoding);
  }
  locale_t locale = LocaleFor(options.encoding);
  if (locale == static_cast<locale_t>(0)) {
    throw Error(E_INVALIDARG, "no installed locale has the codeset " + options.encoding);
  }
  return std::shared_ptr<const Encoding>(new Encoding(options.encoding, locale));
}

std::string Encoding::ToUtf8(const std::string& bytes) const {
  return Convert(bytes.data(), bytes.size(), name_, "UTF-8", "?");
}

std::string Encoding::FromUtf8(const std::string& text) const {
  return Convert(text.data(), text.size(), "UTF-8", name_, "?");
}

void Encoding::CheckMultiByteField(const std::string& text, const std::string& what,
                                   size_t max_bytes) const {
  const std::optional<std::string> bytes = ConvertExactly(text, "UTF-8", name_);
  if (!bytes) {
    throw Error(E_INVALIDARG, what + ": " + FirstUnconvertible(text, name_) +
                                  " has no form in the card encoding " + name_);
  }
  if (bytes->size() > max_bytes) {
    throw Error(E_INVALIDARG, what + " holds at most " + std::to_string(max_bytes) +
                                  " bytes; the text takes " + std::to_string(bytes->size()) +
                                  " in " + name_);
  }
}

ScopedBstr Encoding::PathBstr(const std::filesystem::path& path) const {
  return ScopedBstr(ToUtf16(path.native(), name_).c_str());
}

std::u16string Utf8ToUtf16(const std::string& text) { return ToUtf16(text, "UTF-8"); }

std::string Utf16ToUtf8(const OLECHAR* text) {
  if (text == nullptr) return std::string();
  size_t length = 0;
  while (text[length] != 0) ++length;
  return Convert(reinterpret_cast<const char*>(text), length * 2, kUtf16, "UTF-8", "?");
}

ScopedBstr Utf8Bstr(const std::string& text) { return ScopedBstr(Utf8ToUtf16(text).c_str()); }

std::vector<BYTE> Utf8ToUtf16BigEndian(const std::string& text) {
  std::vector<BYTE> bytes;
  for (char16_t unit : Utf8ToUtf16(text)) {
    bytes.push_back(static_cast<BYTE>(unit >> 8));
    bytes.push_back(static_cast<BYTE>(unit & 0xFF));
  }
  return bytes;
}

void CheckWideField(const std::string& text, const std::string& what, size_t max_units) {
  const size_t units = Utf8ToUtf16(text).size();
  if (units > max_units) {
    throw Error(E_INVALIDARG, what + " holds at most " + std::to_string(max_units) +
                                  " UTF-16 units; the text takes " + std::to_string(units));
  }
}

}  // namespace card

std::string Recode(const std::string& text, const std::string& from, const std::string& to) {
  return card::Convert(text.data(), text.size(), from, to, "?");
}

}  // namespace korvel
