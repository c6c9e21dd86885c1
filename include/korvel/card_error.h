// The card API's one error type: a failed step with its result code and what was being done.
#ifndef KORVEL_CARD_ERROR_H_
#define KORVEL_CARD_ERROR_H_

#include <stdexcept>
#include <string>

#include "korvel/card_export.h"
#include "korvel/com.h"
#include "korvel/result_codes.h"

namespace korvel {

// Thrown by every operation of the card API that fails. `code()` is the component's result
// code (or the one that describes the failure best: E_INVALIDARG for a bad argument, the
// platform's file error for a missing file); `context()` says which step failed on which file.
// what() is "context: NAME (0x........)".
class KORVEL_CARD_API Error : public std::runtime_error {
 public:
  Error(HRESULT code, const std::string& context);
  HRESULT code() const noexcept { return code_; }
  // "KV_E_READ", "E_INVALIDARG", ... or "HRESULT" for a code without a name.
  const char* name() const noexcept;
  const std::string& context() const noexcept { return context_; }

 private:
  HRESULT code_;
  std::string context_;
};

// The symbolic name of a result code ("HRESULT" for one without a name).
KORVEL_CARD_API const char* ResultName(HRESULT code) noexcept;
// "KV_E_READ (0x80041005)".
KORVEL_CARD_API std::string DescribeResult(HRESULT code);

}  // namespace korvel

#endif  // KORVEL_CARD_ERROR_H_
