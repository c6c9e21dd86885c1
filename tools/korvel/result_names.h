// Names of the result codes, for messages.
#ifndef KORVEL_TOOLS_KORVEL_RESULT_NAMES_H_
#define KORVEL_TOOLS_KORVEL_RESULT_NAMES_H_

#include <korvel/com.h>

#include <string>

namespace korvel_tool {

// "KV_E_READ", "E_INVALIDARG", ... or "HRESULT" for a code without a name.
const char* ResultName(HRESULT hr);
// "KV_E_READ (0x80041005)".
std::string DescribeResult(HRESULT hr);

}  // namespace korvel_tool

#endif  // KORVEL_TOOLS_KORVEL_RESULT_NAMES_H_
