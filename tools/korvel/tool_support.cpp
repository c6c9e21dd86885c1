#include "tool_support.h"

#include <korvel/platform.h>

#include <cstdio>

namespace korvel_tool {

namespace platform = korvel::platform;

namespace {

// Closes a platform file when it goes out of scope.
struct FileCloser {
  platform::FileHandle handle;
  ~FileCloser() {
    if (handle != platform::kNoFile) platform::CloseFile(handle);
  }
};

std::string PlatformMessage(const std::string& what, const std::string& path) {
  return what + " " + path + " (platform error " + std::to_string(platform::GetLastError()) + ")";
}

}  // namespace

HRESULT Check(HRESULT hr, const std::string& what) {
  if (FAILED(hr)) throw ToolError(what, hr);
  return hr;
}

std::u16string FromLocale(const std::string& text) {
  return platform::MultiByteToWide(text.data(), text.size(), platform::CodePage::kThread);
}

std::string ToLocale(const OLECHAR* text) {
  if (text == nullptr) return std::string();
  size_t length = 0;
  while (text[length] != 0) ++length;
  return platform::WideToMultiByte(text, length, platform::CodePage::kThread);
}

std::string ToLocale(const korvel::ScopedBstr& text) { return ToLocale(text.get()); }

korvel::ScopedBstr Bstr(const std::string& text) {
  return korvel::ScopedBstr(FromLocale(text).c_str());
}

std::string Count(size_t n, const char* what) {
  return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

void PrintJson(const nlohmann::json& value) {
  std::printf("%s\n", value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

std::vector<BYTE> ReadWholeFile(const std::string& path, size_t limit) {
  FileCloser file{platform::OpenFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                     platform::Disposition::kOpenExisting)};
  if (file.handle == platform::kNoFile)
    throw std::runtime_error(PlatformMessage("cannot open", path));
  const DWORD size = platform::GetFileSize(file.handle);
  if (size == platform::kInvalidPosition || size > limit) {
    throw std::runtime_error(PlatformMessage("cannot read the whole of", path));
  }
  std::vector<BYTE> bytes(size);
  DWORD done = 0;
  if (size > 0 && (!platform::ReadFile(file.handle, bytes.data(), size, &done) || done != size)) {
    throw std::runtime_error(PlatformMessage("cannot read", path));
  }
  return bytes;
}

void WriteWholeFile(const std::string& path, const std::vector<BYTE>& bytes) {
  FileCloser file{
      platform::OpenFile(path.c_str(), GENERIC_WRITE, 0, platform::Disposition::kCreateAlways)};
  if (file.handle == platform::kNoFile)
    throw std::runtime_error(PlatformMessage("cannot create", path));
  DWORD done = 0;
  const DWORD size = static_cast<DWORD>(bytes.size());
  if (size > 0 && (!platform::WriteFile(file.handle, bytes.data(), size, &done) || done != size)) {
    throw std::runtime_error(PlatformMessage("cannot write", path));
  }
  if (!platform::CloseFile(file.handle)) {
    file.handle = platform::kNoFile;
    throw std::runtime_error(PlatformMessage("cannot close", path));
  }
  file.handle = platform::kNoFile;
}

std::vector<BYTE> ReadBytesAt(const std::string& path, DWORD offset, DWORD count) {
  FileCloser file{platform::OpenFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     platform::Disposition::kOpenExisting)};
  std::vector<BYTE> bytes;
  if (file.handle == platform::kNoFile) return bytes;
  if (platform::SetFilePointer(file.handle, offset, platform::MoveMethod::kBegin) != offset) {
    return bytes;
  }
  bytes.resize(count);
  DWORD done = 0;
  if (!platform::ReadFile(file.handle, bytes.data(), count, &done)) done = 0;
  bytes.resize(done);
  return bytes;
}

long long FileSizeOf(const std::string& path) {
  FileCloser file{platform::OpenFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     platform::Disposition::kOpenExisting)};
  if (file.handle == platform::kNoFile) return -1;
  const DWORD size = platform::GetFileSize(file.handle);
  return size == platform::kInvalidPosition ? -1 : static_cast<long long>(size);
}

}  // namespace korvel_tool
