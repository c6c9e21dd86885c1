/*
 * Turns result codes and the platform's last error into readable text and exceptions. Error joins
 * a caller's context with the description of an HRESULT and keeps both apart as well, so handlers
 * can test them. For writes, ClearLastError comes before the operation, and RequireWritten
 * afterwards throws if the checks of the written copy found problems, adding a cause from
 * FailureWords when the last error has a known one.
 */
#include "korvel/card_error.h"

#include "component.h"

#include <korvel/platform.h>
#include <korvel/result_codes.h>

#include <cstdio>

namespace korvel {

Error::Error(HRESULT code, const std::string& context)
    : std::runtime_error(context + ": " + DescribeResult(code)), code_(code), context_(context) {}

const char* Error::name() const noexcept { return ResultName(code_); }

// Does not return null: a code outside the table gives the generic "HRESULT". The pointers are to
// string literals, so callers may keep them.
const char* ResultName(HRESULT code) noexcept {
  struct Entry {
    HRESULT code;
    const char* name;
  };
  static const Entry kNames[] = {
      {S_OK, "S_OK"},
      {S_FALSE, "S_FALSE"},
      {E_NOTIMPL, "E_NOTIMPL"},
      {E_NOINTERFACE, "E_NOINTERFACE"},
      {E_POINTER, "E_POINTER"},
      {E_FAIL, "E_FAIL"},
      {E_UNEXPECTED, "E_UNEXPECTED"},
      {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
      {E_INVALIDARG, "E_INVALIDARG"},
      {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION"},
      {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE"},
      {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
      {HRESULT_FROM_WIN32(2), "ERROR_FILE_NOT_FOUND"},
      {HRESULT_FROM_WIN32(3), "ERROR_PATH_NOT_FOUND"},
      {HRESULT_FROM_WIN32(5), "E_ACCESSDENIED"},
      {HRESULT_FROM_WIN32(32), "ERROR_SHARING_VIOLATION"},
      {HRESULT_FROM_WIN32(80), "ERROR_FILE_EXISTS"},
      {HRESULT_FROM_WIN32(183), "ERROR_ALREADY_EXISTS"},
      {KV_E_OPEN_FAILED, "KV_E_OPEN_FAILED"},
      {KV_E_NOT_VALID_FILE, "KV_E_NOT_VALID_FILE"},
      {KV_E_CLOSE_FAILED, "KV_E_CLOSE_FAILED"},
      {KV_E_READ, "KV_E_READ"},
      {KV_E_NO_FILE_OPEN, "KV_E_NO_FILE_OPEN"},
      {KV_E_SEEK, "KV_E_SEEK"},
      {KV_E_WRITE, "KV_E_WRITE"},
      {KV_E_CREATE_FAILED, "KV_E_CREATE_FAILED"},
      {KV_E_TRACKS_DO_NOT_MATCH, "KV_E_TRACKS_DO_NOT_MATCH"},
      {KV_E_DELETE_FAILED, "KV_E_DELETE_FAILED"},
      {KV_E_LIST_FULL, "KV_E_LIST_FULL"},
      {KV_E_UNKNOWN_PROPERTY, "KV_E_UNKNOWN_PROPERTY"},
      {KV_E_BAD_PROPERTY_TYPE, "KV_E_BAD_PROPERTY_TYPE"},
      {KV_E_NOT_A_TRACK, "KV_E_NOT_A_TRACK"},
      {KV_E_NO_VALUE, "KV_E_NO_VALUE"},
      {KV_E_WRITE_PROTECTED, "KV_E_WRITE_PROTECTED"},
  };
  for (const Entry& entry : kNames) {
    if (entry.code == code) return entry.name;
  }
  return "HRESULT";
}

// E_FAIL becomes "E_FAIL (0x80004005)". The number stays useful when the name is just the generic
// one. Its ten characters and terminator fit the buffer.
std::string DescribeResult(HRESULT code) {
  char value[16];
  std::snprintf(value, sizeof value, "0x%08X", static_cast<unsigned>(code));
  return std::string(ResultName(code)) + " (" + value + ")";
}

}  // namespace korvel

namespace korvel {
namespace card {

// A successful call need not reset the last error, so without this FailureWords could blame an
// older failure.
void ClearLastError() { platform::SetLastError(platform::kErrorSuccess); }

void RequireWritten(const std::vector<Problem>& problems, const std::string& what) {
  if (problems.empty()) return;
  // Fetched before the message is built, so that nothing done for the message can change the last
  // error first. Only the first problem is quoted.
  const std::string words = FailureWords();
  throw Error(KV_E_WRITE, what + ": the written copy does not check (" + problems.front().message +
                              ")" + (words.empty() ? "" : ": " + words));
}

// Gives an empty string for codes without wording here, success included, and RequireWritten then
// leaves the cause out.
std::string FailureWords() {
  switch (platform::GetLastError()) {
    case platform::kErrorDiskFull:
      return "disk full";
    case platform::kErrorSharingViolation:
      return "busy: another process has the file open";
    case platform::kErrorAccessDenied:
    case platform::kErrorWriteProtect:
      return "permission denied";
    case platform::kErrorFileNotFound:
    case platform::kErrorPathNotFound:
      return "not found";
    default:
      return "";
  }
}

}  // namespace card
}  // namespace korvel
