// Attributes, attribute lists, factories and thumbnails: interfaces and records.
//
// An attribute is one tagged record of an attribute region: a kind (`id`), five small header
// fields and a value of up to 65520 bytes. A list moves a sequence of attributes between
// memory and a region of a file; a factory turns a record's kind into an object of the right
// class. Buffers handed out come from CoTaskMemAlloc and are freed by the caller with
// CoTaskMemFree; interface pointers handed out carry one reference for the caller.
#ifndef KORVEL_ATTRIBUTES_H_
#define KORVEL_ATTRIBUTES_H_

#include "korvel/com.h"

// One attribute: its header fields and its value.
struct IKorvelAttribute : public IUnknown {
  virtual HRESULT get_id(BYTE* pVal) = 0;
  virtual HRESULT put_id(BYTE newVal) = 0;
  // The count of value bytes that are saved and returned. A put never grows it beyond the
  // value held (E_INVALIDARG).
  virtual HRESULT get_Size(USHORT* pVal) = 0;
  virtual HRESULT put_Size(USHORT newVal) = 0;
  virtual HRESULT get_Maker(USHORT* pVal) = 0;
  virtual HRESULT put_Maker(USHORT newVal) = 0;
  // Character code of the value: high byte 0x84 means big-endian UTF-16 text.
  virtual HRESULT get_Char(USHORT* pVal) = 0;
  virtual HRESULT put_Char(USHORT newVal) = 0;
  // Replaces the value by a copy of `cbLength` bytes (0 to 65520) and sets `Size`.
  virtual HRESULT PutValue(const BYTE* newVal, LONG cbLength) = 0;
  // A new copy of the value (or its text conversion), always followed by one zero byte.
  virtual HRESULT GetValue(BYTE** ppVal, LONG* pcbLength) = 0;
  // Reads the rest of a record whose first three bytes were consumed at `hFile`'s position.
  virtual HRESULT Load(LONG hFile, BYTE id) = 0;

 protected:
  ~IKorvelAttribute() = default;
};

struct IKorvelAttribute2 : public IKorvelAttribute {
  virtual HRESULT get_Reserved3(BYTE* pVal) = 0;
  virtual HRESULT put_Reserved3(BYTE newVal) = 0;
  virtual HRESULT get_ReservedA(USHORT* pVal) = 0;
  virtual HRESULT put_ReservedA(USHORT newVal) = 0;

 protected:
  ~IKorvelAttribute2() = default;
};

// The saved form of an attribute.
struct IKorvelAttributeRenderer : public IUnknown {
  // Writes the record at `hFile`'s position when it ends at or before `dwEnd`
  // (0xFFFFFFFF: no bound); E_FAIL and nothing written otherwise.
  virtual HRESULT SaveAttribute(LONG hFile, ULONG dwEnd) = 0;

 protected:
  ~IKorvelAttributeRenderer() = default;
};

struct IKorvelAttributeRenderer2 : public IKorvelAttributeRenderer {
  // The record exactly as SaveAttribute writes it, in a new buffer.
  virtual HRESULT GetAttributeData(LONG* pSize, BYTE** ppData) = 0;

 protected:
  ~IKorvelAttributeRenderer2() = default;
};

// Turns a record's kind into an object of the right class.
struct IKorvelAttributeFactory : public IUnknown {
  virtual HRESULT CreateAttribute(BYTE id, const GUID* riid, void** ppAttribute) = 0;
  // `hFile` stands on offset 3 of a record; the new object reads the rest of it.
  virtual HRESULT LoadAttribute(LONG hFile, BYTE id, const GUID* riid, void** ppAttribute) = 0;

 protected:
  ~IKorvelAttributeFactory() = default;
};

// An ordered list of attributes and the attribute region it is saved as.
struct IKorvelAttributeList : public IUnknown {
  virtual HRESULT GetCount(LONG* pCount) = 0;
  virtual HRESULT GetItemByIndex(LONG i, const GUID* riid, void** ppAttribute) = 0;
  // The first item of kind `id`; S_FALSE (and a null result) when none is.
  virtual HRESULT GetItemById(LONG id, const GUID* riid, void** ppAttribute) = 0;
  virtual HRESULT AddItem(IKorvelAttribute* pAttribute) = 0;
  // Inserts before `iItem` (0 to the count; at the count it appends).
  virtual HRESULT InsertItem(LONG iItem, IKorvelAttribute* pAttribute) = 0;
  virtual HRESULT DeleteItem(LONG iItem) = 0;
  virtual HRESULT DeleteAllItems() = 0;
  // Appends the attributes of the region at `hFile`'s position, up to `lEnd` (0xFFFFFFFF: no
  // bound) or a record of kind `idTerminator`, whichever comes first.
  virtual HRESULT Load(LONG hFile, ULONG lEnd, BYTE idTerminator) = 0;
  virtual HRESULT Unload() = 0;
  // Writes the records at `hFile`'s position, zero fill through `lEnd` (the region's last
  // byte; 0xFFFFFFFF: no bound and no fill), and the records' length at file offset 20.
  virtual HRESULT Save(LONG hFile, ULONG lEnd) = 0;
  virtual HRESULT SetAttributeFactory(IKorvelAttributeFactory* pFactory) = 0;

 protected:
  ~IKorvelAttributeList() = default;
};

struct IKorvelAttributeList2 : public IKorvelAttributeList {
  // The records of all items, concatenated, in a new buffer (size 0 for an empty list).
  virtual HRESULT GetListData(LONG* pListSize, BYTE** ppListData) = 0;

 protected:
  ~IKorvelAttributeList2() = default;
};

// A thumbnail picture (JPEG or GIF bytes) kept in an attribute of kind 0x71.
struct IKVAThumbnail : public IUnknown {
  // 0 = JPEG, 1 = GIF.
  virtual HRESULT GetDataForm(LONG* pDataForm) = 0;
  virtual HRESULT PutDataForm(LONG DataForm) = 0;
  // Pixels, 0 to 255 each (only the low 8 bits are kept).
  virtual HRESULT GetImageSize(LONG* pWidth, LONG* pHeight) = 0;
  virtual HRESULT PutImageSize(LONG Width, LONG Height) = 0;
  virtual HRESULT GetData(LONG* pSize, BYTE** ppData) = 0;
  virtual HRESULT PutData(LONG Size, const BYTE* pData) = 0;
  virtual HRESULT WriteToFile(BSTR FileName) = 0;
  // Takes the data, the data form (from the extension, or `lFileType` 0 or 1 when there is
  // none) and the image size from a JPEG or GIF file.
  virtual HRESULT ReadFromFile(BSTR FileName, LONG lFileType) = 0;

 protected:
  ~IKVAThumbnail() = default;
};

#endif  // KORVEL_ATTRIBUTES_H_
