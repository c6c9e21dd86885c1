/*
 * Turns a result code into text for messages. ResultName looks the code up in a fixed table, and
 * DescribeResult adds the number in hexadecimal, so a code outside the table can still be
 * identified.
 */
#include "result_names.h"

#include <korvel/korvel.h>

#include <cstdio>

namespace korvel_tool {

const char* ResultName(HRESULT hr) {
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
      {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
      {E_INVALIDARG, "E_INVALIDARG"},
      {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION"},
      {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE"},
      {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG"},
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
  // A plain search in table order. The pointer returned is to a string literal, so it stays valid
  // and must not be freed.
  for (const Entry& entry : kNames) {
    if (entry.code == hr) return entry.name;
  }
  return "HRESULT";
}

std::string DescribeResult(HRESULT hr) {
  // Room enough for "0x", eight digits and the closing zero, 11 characters.
  char value[16];
  // HRESULT is signed and failures are negative, while %X wants an unsigned value: E_FAIL comes
  // out as 0x80004005.
  std::snprintf(value, sizeof value, "0x%08X", static_cast<unsigned>(hr));
  return std::string(ResultName(hr)) + " (" + value + ")";
}

}  // namespace korvel_tool
