// The library's own result codes (facility "interface", 0x1001 to 0x1013).
#ifndef KORVEL_RESULT_CODES_H_
#define KORVEL_RESULT_CODES_H_

#include "korvel/com.h"

constexpr HRESULT KV_E_OPEN_FAILED = static_cast<HRESULT>(0x80041001u);  // file could not be opened
constexpr HRESULT KV_E_NOT_VALID_FILE = static_cast<HRESULT>(0x80041002u);  // not a valid file
constexpr HRESULT KV_E_CLOSE_FAILED = static_cast<HRESULT>(0x80041003u);    // could not be closed
constexpr HRESULT KV_E_READ = static_cast<HRESULT>(0x80041005u);            // read error
constexpr HRESULT KV_E_NO_FILE_OPEN = static_cast<HRESULT>(0x80041006u);    // no file open
constexpr HRESULT KV_E_SEEK = static_cast<HRESULT>(0x80041007u);            // seek error
constexpr HRESULT KV_E_WRITE = static_cast<HRESULT>(0x80041008u);           // write error
constexpr HRESULT KV_E_CREATE_FAILED = static_cast<HRESULT>(0x8004100Bu);   // could not be created
constexpr HRESULT KV_E_TRACKS_DO_NOT_MATCH = static_cast<HRESULT>(0x8004100Cu);
constexpr HRESULT KV_E_DELETE_FAILED = static_cast<HRESULT>(0x8004100Du);  // could not be deleted
constexpr HRESULT KV_E_LIST_FULL = static_cast<HRESULT>(0x8004100Eu);
constexpr HRESULT KV_E_UNKNOWN_PROPERTY = static_cast<HRESULT>(0x8004100Fu);
constexpr HRESULT KV_E_BAD_PROPERTY_TYPE = static_cast<HRESULT>(0x80041010u);
constexpr HRESULT KV_E_NOT_A_TRACK = static_cast<HRESULT>(0x80041011u);
constexpr HRESULT KV_E_NO_VALUE = static_cast<HRESULT>(0x80041012u);  // attribute has no value
constexpr HRESULT KV_E_WRITE_PROTECTED =
    static_cast<HRESULT>(0x80041013u);  // medium write protected

#endif  // KORVEL_RESULT_CODES_H_
