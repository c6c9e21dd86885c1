// Text conversion between UTF-16 and the multi-byte codeset of a locale, through iconv.
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstring>
#include <cwchar>

#include "korvel/platform.h"

namespace korvel {
namespace platform {
namespace {

// Runs `fn` with the global locale in force for the calling thread, for the system page.
template <class Fn>
auto WithPage(CodePage page, Fn fn) {
  locale_t current = ::uselocale(static_cast<locale_t>(nullptr));
  const bool switch_locale = page == CodePage::kSystem && current != LC_GLOBAL_LOCALE;
  if (switch_locale) ::uselocale(LC_GLOBAL_LOCALE);
  auto result = fn();
  if (switch_locale) ::uselocale(current);
  return result;
}

// An iconv descriptor opened for one direction, kept per thread and codeset.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) ::iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }
  void Reset() { ::iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

 private:
  iconv_t cd_;
};

struct ThreadConverters {
  std::string codeset;
  std::unique_ptr<Converter> to_multibyte;
  std::unique_ptr<Converter> to_wide;
};

ThreadConverters& ConvertersFor(const std::string& codeset) {
  thread_local ThreadConverters converters;
  if (converters.codeset != codeset || !converters.to_multibyte) {
    converters.codeset = codeset;
    converters.to_multibyte = std::make_unique<Converter>(codeset.c_str(), "UTF-16LE");
    converters.to_wide = std::make_unique<Converter>("UTF-16LE", codeset.c_str());
  }
  return converters;
}

// Converts, writing '?' (in the target's form) for every input unit that does not convert.
template <class Out>
void Convert(Converter& converter, const char* in, size_t in_bytes, size_t in_unit,
             const char* replacement, size_t replacement_bytes, Out* out) {
  converter.Reset();
  char buffer[1024];
  char* in_ptr = const_cast<char*>(in);
  size_t in_left = in_bytes;
  while (in_left > 0) {
    char* out_ptr = buffer;
    size_t out_left = sizeof buffer;
    const size_t rc = ::iconv(converter.get(), &in_ptr, &in_left, &out_ptr, &out_left);
    out->append(reinterpret_cast<const typename Out::value_type*>(buffer),
                (sizeof buffer - out_left) / sizeof(typename Out::value_type));
    if (rc != static_cast<size_t>(-1) || errno == E2BIG) continue;
    // EILSEQ or EINVAL: replace one input unit (a whole pair for UTF-16 surrogates).
    size_t skip = in_unit;
    if (in_unit == 2 && in_left >= 4) {
      const unsigned lead = static_cast<unsigned char>(in_ptr[0]) |
                            static_cast<unsigned>(static_cast<unsigned char>(in_ptr[1])) << 8;
      const unsigned trail = static_cast<unsigned char>(in_ptr[2]) |
                             static_cast<unsigned>(static_cast<unsigned char>(in_ptr[3])) << 8;
      if (lead >= 0xD800 && lead < 0xDC00 && trail >= 0xDC00 && trail < 0xE000) skip = 4;
    }
    skip = skip < in_left ? skip : in_left;
    in_ptr += skip;
    in_left -= skip;
    out->append(reinterpret_cast<const typename Out::value_type*>(replacement),
                replacement_bytes / sizeof(typename Out::value_type));
    converter.Reset();
  }
}

// The C/POSIX locale's codeset: plain ASCII, under which no name outside ASCII converts.
constexpr char kAsciiCodeset[] = "ANSI_X3.4-1968";
constexpr char kUtf8Codeset[] = "UTF-8";

// The length of the UTF-8 character at the start of `text` (at most `length` bytes), or 0 when
// no valid character starts there.
size_t Utf8CharLength(const unsigned char* text, size_t length) {
  const unsigned char lead = text[0];
  size_t n = 0;
  unsigned min = 0;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead < 0xE0)
    n = 2, min = 0x80;
  else if (lead >= 0xE0 && lead < 0xF0)
    n = 3, min = 0x800;
  else if (lead >= 0xF0 && lead < 0xF5)
    n = 4, min = 0x10000;
  else
    return 0;
  if (length < n) return 0;
  unsigned code = lead & (0x7Fu >> n);
  for (size_t i = 1; i < n; ++i) {
    if ((text[i] & 0xC0) != 0x80) return 0;
    code = code << 6 | (text[i] & 0x3Fu);
  }
  const bool surrogate = code >= 0xD800 && code < 0xE000;
  return code >= min && code <= 0x10FFFF && !surrogate ? n : 0;
}

}  // namespace

// Current systems treat the C locale's ASCII as UTF-8 for names and text, so a program that runs
// under LANG=C (cron, containers, env -i) still reaches every file and keeps every character.
// Every other locale keeps its own codeset.
std::string CodesetName(CodePage page) {
  std::string codeset = WithPage(page, [] { return std::string(::nl_langinfo(CODESET)); });
  return codeset == kAsciiCodeset ? kUtf8Codeset : codeset;
}

std::string WideToMultiByte(const char16_t* text, size_t length, CodePage page) {
  std::string out;
  if (text == nullptr || length == 0) return out;
  ThreadConverters& converters = ConvertersFor(CodesetName(page));
  if (!converters.to_multibyte->ok()) {
    for (size_t i = 0; i < length; ++i) out += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
    return out;
  }
  Convert(*converters.to_multibyte, reinterpret_cast<const char*>(text), length * 2, 2, "?", 1,
          &out);
  return out;
}

std::u16string MultiByteToWide(const char* text, size_t length, CodePage page) {
  std::u16string out;
  if (text == nullptr || length == 0) return out;
  ThreadConverters& converters = ConvertersFor(CodesetName(page));
  if (!converters.to_wide->ok()) {
    for (size_t i = 0; i < length; ++i) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      out += c < 0x80 ? static_cast<char16_t>(c) : u'?';
    }
    return out;
  }
  static const char16_t kQuestion = u'?';
  Convert(*converters.to_wide, text, length, 1, reinterpret_cast<const char*>(&kQuestion), 2, &out);
  return out;
}

size_t MultiByteCutLength(const char* text, size_t length, size_t max_bytes, CodePage page) {
  if (text == nullptr) return 0;
  if (length <= max_bytes) return length;
  if (CodesetName(page) == kUtf8Codeset) {
    // Also right for the C locale, whose own character functions see only single bytes.
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t at = 0;
    while (at < length) {
      const size_t n = Utf8CharLength(bytes + at, length - at);
      const size_t step = n == 0 ? 1 : n;  // a stray byte counts as a character of its own
      if (at + step > max_bytes) break;
      at += step;
    }
    return at;
  }
  return WithPage(page, [&] {
    std::mbstate_t state;
    std::memset(&state, 0, sizeof state);
    size_t at = 0;
    while (at < length) {
      const size_t n = std::mbrlen(text + at, length - at, &state);
      // A byte that starts no valid character counts as a character of its own.
      const size_t step =
          (n == 0 || n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) ? 1 : n;
      if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2)) {
        std::memset(&state, 0, sizeof state);
      }
      if (at + step > max_bytes) break;
      at += step;
    }
    return at;
  });
}

}  // namespace platform
}  // namespace korvel
