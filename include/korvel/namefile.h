// The name file: interfaces and records.
#ifndef KORVEL_NAMEFILE_H_
#define KORVEL_NAMEFILE_H_

#include "korvel/com.h"

// The name file's header as callers exchange it. Numbers are native; the texts are BSTRs that
// the caller frees (SysFreeString) before freeing a record from GetHeader (CoTaskMemFree).
struct _KVN_FILEHEADER {
  USHORT m_MakerCode;
  DATE m_UpdateDate;  // days since 30 December 1899; the file keeps whole days
  USHORT m_CharCode1;
  BSTR m_Name1;  // always multi-byte text in the file
  USHORT m_CharCode2;
  BSTR m_Name2;  // big-endian UTF-16 in the file when (m_CharCode2 & 0xFF00) == 0x8400
};

// The card's name file: 816 bytes holding two names, a maker code and an update date.
struct IKorvelNameFile : public IUnknown {
  virtual HRESULT Open(BSTR strFileName, ULONG dwDesiredAccess, ULONG dwShareMode) = 0;
  // Creates or replaces the file and writes 816 zero bytes.
  virtual HRESULT Create(BSTR strFileName, ULONG dwDesiredAccess, ULONG dwShareMode) = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT Flush() = 0;
  virtual HRESULT GetProperty(USHORT PropId, USHORT Index, USHORT* pType, BYTE* pData,
                              USHORT* pcbLength) = 0;
  virtual HRESULT PutProperty(USHORT PropId, USHORT Index, USHORT Type, BYTE* pData,
                              USHORT cbLength) = 0;
  virtual HRESULT GetHeader(_KVN_FILEHEADER** ppData) = 0;
  virtual HRESULT InitHeader(_KVN_FILEHEADER* pData) = 0;
  // Writes the whole file; a name the record leaves empty keeps the stored one, unless both
  // are empty, which clears both.
  virtual HRESULT PutHeader(_KVN_FILEHEADER* pData) = 0;
  virtual HRESULT get_Handle(LONG* pVal) = 0;
  virtual HRESULT put_Handle(LONG newVal) = 0;

 protected:
  ~IKorvelNameFile() = default;
};

#endif  // KORVEL_NAMEFILE_H_
