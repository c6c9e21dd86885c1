// What every command of the tool shares: failures carried as exceptions to one place that
// prints them, text between the user's locale and the interfaces, and the exit codes.
#ifndef KORVEL_TOOLS_KORVEL_TOOL_SUPPORT_H_
#define KORVEL_TOOLS_KORVEL_TOOL_SUPPORT_H_

#include <korvel/comptr.h>
#include <korvel/korvel.h>

#include <stdexcept>
#include <string>

namespace korvel_tool {

enum ExitCode { kExitOk = 0, kExitFailure = 1, kExitUsage = 2 };

// A failed library call: what the tool was doing and the code it got.
class ToolError : public std::runtime_error {
 public:
  ToolError(const std::string& what, HRESULT hr) : std::runtime_error(what), hr_(hr) {}
  HRESULT result() const { return hr_; }

 private:
  HRESULT hr_;
};

// Throws ToolError when `hr` is a failure; passes S_OK and S_FALSE back.
HRESULT Check(HRESULT hr, const std::string& what);

// Text in the user's locale to UTF-16 and back, as the library converts names.
std::u16string FromLocale(const std::string& text);
std::string ToLocale(const OLECHAR* text);
std::string ToLocale(const korvel::ScopedBstr& text);

// Creates an object of the library and asks it for `riid`.
template <class T>
korvel::ComPtr<T> Create(REFCLSID clsid, REFIID riid, const char* what) {
  korvel::ComPtr<T> object;
  Check(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, riid, object.out()), what);
  return object;
}

}  // namespace korvel_tool

#endif  // KORVEL_TOOLS_KORVEL_TOOL_SUPPORT_H_
