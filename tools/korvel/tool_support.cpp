#include "tool_support.h"

#include <korvel/platform.h>

namespace korvel_tool {

HRESULT Check(HRESULT hr, const std::string& what) {
  if (FAILED(hr)) throw ToolError(what, hr);
  return hr;
}

std::u16string FromLocale(const std::string& text) {
  return korvel::platform::MultiByteToWide(text.data(), text.size(),
                                           korvel::platform::CodePage::kThread);
}

std::string ToLocale(const OLECHAR* text) {
  if (text == nullptr) return std::string();
  size_t length = 0;
  while (text[length] != 0) ++length;
  return korvel::platform::WideToMultiByte(text, length, korvel::platform::CodePage::kThread);
}

std::string ToLocale(const korvel::ScopedBstr& text) { return ToLocale(text.get()); }

}  // namespace korvel_tool
