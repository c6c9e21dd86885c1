// What every command of the tool shares: failures carried as exceptions to one place that
// prints them, text between the user's locale and the interfaces, owners of the records the
// library hands out, and the exit codes.
#ifndef KORVEL_TOOLS_KORVEL_TOOL_SUPPORT_H_
#define KORVEL_TOOLS_KORVEL_TOOL_SUPPORT_H_

#include <korvel/comptr.h>
#include <korvel/korvel.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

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
// A path or text as a new BSTR for an interface call.
korvel::ScopedBstr Bstr(const std::string& text);

// Creates an object of the library and asks it for `riid`.
template <class T>
korvel::ComPtr<T> Create(REFCLSID clsid, REFIID riid, const char* what) {
  korvel::ComPtr<T> object;
  Check(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, riid, object.out()), what);
  return object;
}

// Asks `object` for `riid`; null when it does not answer it.
template <class T, class U>
korvel::ComPtr<T> Query(const korvel::ComPtr<U>& object, REFIID riid) {
  korvel::ComPtr<T> other;
  if (FAILED(object.As(other, riid))) other.Reset();
  return other;
}

// The BSTR fields a record carries, freed before the record itself.
inline void FreeFields(_KVA_FILEHEADER* r) {
  SysFreeString(r->m_Name1);
  SysFreeString(r->m_Name2);
}
inline void FreeFields(_KVA_PBLISTHEADER* r) {
  SysFreeString(r->m_Name1);
  SysFreeString(r->m_Name2);
}
inline void FreeFields(_KVN_FILEHEADER* r) {
  SysFreeString(r->m_Name1);
  SysFreeString(r->m_Name2);
}
inline void FreeFields(_KVAL_MEDIAOBJECT* r) { SysFreeString(r->m_URI); }
inline void FreeFields(void*) {}

// Owns a record from a Get… call (handed out even when the read fails) and its strings.
template <class R>
class Record {
 public:
  Record() = default;
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;
  ~Record() {
    if (ptr_ == nullptr) return;
    FreeFields(ptr_);
    CoTaskMemFree(ptr_);
  }
  R** out() { return &ptr_; }
  R* get() const { return ptr_; }
  R* operator->() const { return ptr_; }
  R& operator*() const { return *ptr_; }

 private:
  R* ptr_ = nullptr;
};

// "1 track", "3 tracks".
std::string Count(size_t n, const char* what);

// Prints JSON on standard output (text that is not UTF-8 is replaced, never refused).
void PrintJson(const nlohmann::json& value);

// Whole files through the platform's file calls. ReadWholeFile reads at most `limit` bytes.
std::vector<BYTE> ReadWholeFile(const std::string& path, size_t limit = 64u << 20);
void WriteWholeFile(const std::string& path, const std::vector<BYTE>& bytes);
// Up to `count` bytes at `offset` (fewer at the end of the file; none when it cannot be read).
std::vector<BYTE> ReadBytesAt(const std::string& path, DWORD offset, DWORD count);
// The file's size, or -1 when it cannot be opened.
long long FileSizeOf(const std::string& path);

}  // namespace korvel_tool

#endif  // KORVEL_TOOLS_KORVEL_TOOL_SUPPORT_H_
