/*
 * Presents an attribute as a picture by aggregating a plain attribute and storing everything in
 * it. The picture bytes are the inner value, the data form sits in some bits of Char, and width
 * and height share ReservedA, so saving is simply passed to the inner object. FinalConstruct must
 * have created that object before the other methods can work; until then they return E_UNEXPECTED.
 * ReadFromFile sets all three parts from a picture file, and WriteToFile puts the bytes back into
 * one.
 */
#include "attributes/kva_thumbnail.h"

#include <string>

#include "attributes/attribute_layout.h"
#include "common/file_slot.h"
#include "common/memory.h"
#include "common/positioned_io.h"
#include "shell/class_creators.h"

namespace korvel {

using namespace attribute_layout;

namespace {

// Changes A to Z only, so the comparison does not depend on the locale.
char16_t LowerAscii(char16_t c) {
  return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// `expected` must be lower case already, since only the file's extension is folded. Both strings
// have to end together: ".jpe" does not match ".jpeg".
bool SameExtension(const std::u16string& extension, const char16_t* expected) {
  size_t i = 0;
  for (; i < extension.size() && expected[i] != 0; ++i) {
    if (LowerAscii(extension[i]) != expected[i]) return false;
  }
  return i == extension.size() && expected[i] == 0;
}

// The extension of the name's last path component, from its last dot on ("" when none).
std::u16string ExtensionOf(const OLECHAR* name) {
  const std::u16string path(name);
  const size_t slash = path.find_last_of(u'/');
  const size_t base = slash == std::u16string::npos ? 0 : slash + 1;
  const size_t dot = path.find_last_of(u'.');
  // A dot in a directory name is not an extension: in "a.b/pic" the dot is at 1 and the last
  // component starts at 4, so the result is empty.
  if (dot == std::u16string::npos || dot < base) return std::u16string();
  return path.substr(dot);
}

// The data form a file name stands for: by extension, or by `file_type` when there is none.
HRESULT DataFormFromName(const OLECHAR* name, LONG file_type, LONG* form) {
  const std::u16string extension = ExtensionOf(name);
  if (SameExtension(extension, u".gif")) {
    *form = kDataFormGif;
  } else if (SameExtension(extension, u".jpg") || SameExtension(extension, u".jpeg")) {
    *form = kDataFormJpeg;
  } else if (extension.empty() && (file_type == kDataFormJpeg || file_type == kDataFormGif)) {
    *form = file_type;
  } else {
    return E_INVALIDARG;
  }
  return S_OK;
}

}  // namespace

int32_t PixelsFromHimetric(int32_t himetric, int32_t pixels_per_inch) {
  // The product is formed in 64 bits to avoid overflow, and the division drops the fraction: with
  // 2540 himetric to the inch, 1000 himetric at 96 pixels per inch is 37.8 and gives 37.
  return static_cast<int32_t>(int64_t{pixels_per_inch} * himetric / kHimetricPerInch);
}

// Passing the controlling unknown makes the plain attribute part of this object, so clients see a
// single identity. The kind has to be set here because creation alone leaves it 0.
HRESULT CKVAThumbnail::FinalConstruct() try {
  HRESULT hr = CreateInstance(CLSID_KorvelAttribute, inner_, ControllingUnknown());
  if (FAILED(hr)) return hr;
  ComPtr<IKorvelAttribute> attribute;
  hr = inner_.As(attribute);
  if (SUCCEEDED(hr)) hr = attribute->put_id(kThumbnailKind);
  if (SUCCEEDED(hr)) hr = attribute->put_Char(0);
  return hr;
} catch (...) {
  return CaughtResult();
}

void* CKVAThumbnail::FindInterface(REFIID riid) {
  if (IsEqualIID(riid, IID_IKVAThumbnail)) return static_cast<IKVAThumbnail*>(this);
  if (IsEqualIID(riid, IID_IKorvelAttributeRenderer) ||
      IsEqualIID(riid, IID_IKorvelAttributeRenderer2)) {
    return static_cast<IKorvelAttributeRenderer2*>(this);
  }
  return nullptr;
}

// Lets clients reach the inner header fields and value directly. The renderer interfaces are left
// out because FindInterface answers them with this object's own methods.
HRESULT CKVAThumbnail::QueryInnerInterface(REFIID riid, void** ppv) {
  *ppv = nullptr;
  if (inner_ &&
      (IsEqualIID(riid, IID_IKorvelAttribute) || IsEqualIID(riid, IID_IKorvelAttribute2))) {
    return inner_->QueryInterface(riid, ppv);
  }
  return E_NOINTERFACE;
}

// On success the caller owns the reference returned.
HRESULT CKVAThumbnail::Inner(IKorvelAttribute2** attribute) {
  if (!inner_) return E_UNEXPECTED;
  return inner_->QueryInterface(IID_IKorvelAttribute2, reinterpret_cast<void**>(attribute));
}

// Reads one 16-bit property through a member pointer. The interface comes back as well, so that a
// caller such as PutDataForm can write through it.
HRESULT CKVAThumbnail::InnerWord(HRESULT (IKorvelAttribute2::*get)(USHORT*),
                                 ComPtr<IKorvelAttribute2>& attribute, USHORT* word) {
  const HRESULT hr = Inner(&attribute);
  if (FAILED(hr)) return hr;
  return (attribute.get()->*get)(word);
}

HRESULT CKVAThumbnail::GetDataForm(LONG* pDataForm) {
  if (pDataForm == nullptr) return E_POINTER;
  ComPtr<IKorvelAttribute2> attribute;
  USHORT char_code = 0;
  const HRESULT hr = InnerWord(&IKorvelAttribute2::get_Char, attribute, &char_code);
  if (FAILED(hr)) return hr;
  *pDataForm = char_code & kDataFormMask;
  return S_OK;
}

HRESULT CKVAThumbnail::PutDataForm(LONG DataForm) {
  ComPtr<IKorvelAttribute2> attribute;
  USHORT char_code = 0;
  const HRESULT hr = InnerWord(&IKorvelAttribute2::get_Char, attribute, &char_code);
  if (FAILED(hr)) return hr;
  const unsigned form = static_cast<unsigned>(DataForm) & kDataFormMask;
  // Only the bits under kDataFormMask are replaced; the rest of Char is kept.
  return attribute->put_Char(static_cast<USHORT>((char_code & ~kDataFormMask) | form));
}

HRESULT CKVAThumbnail::GetImageSize(LONG* pWidth, LONG* pHeight) {
  if (pWidth == nullptr || pHeight == nullptr) return E_POINTER;
  ComPtr<IKorvelAttribute2> attribute;
  USHORT packed = 0;
  const HRESULT hr = InnerWord(&IKorvelAttribute2::get_ReservedA, attribute, &packed);
  if (FAILED(hr)) return hr;
  *pWidth = static_cast<LONG>(packed >> kImageWidthShift);
  *pHeight = static_cast<LONG>(packed & kImageSideMask);
  return S_OK;
}

HRESULT CKVAThumbnail::PutImageSize(LONG Width, LONG Height) {
  ComPtr<IKorvelAttribute2> attribute;
  const HRESULT hr = Inner(&attribute);
  if (FAILED(hr)) return hr;
  // Each side is cut to the bits of kImageSideMask, so that neither a large nor a negative number
  // can spill into the other's half.
  const unsigned width = static_cast<unsigned>(Width) & kImageSideMask;
  const unsigned height = static_cast<unsigned>(Height) & kImageSideMask;
  return attribute->put_ReservedA(static_cast<USHORT>((width << kImageWidthShift) | height));
}

HRESULT CKVAThumbnail::GetData(LONG* pSize, BYTE** ppData) try {
  ComPtr<IKorvelAttribute2> attribute;
  const HRESULT hr = Inner(&attribute);
  if (FAILED(hr)) return hr;
  // The two interfaces order their arguments differently. GetValue also does the null checks and
  // allocates the buffer the caller must free.
  return attribute->GetValue(ppData, pSize);
} catch (...) {
  return CaughtResult();
}

HRESULT CKVAThumbnail::PutData(LONG Size, const BYTE* pData) {
  ComPtr<IKorvelAttribute2> attribute;
  const HRESULT hr = Inner(&attribute);
  if (FAILED(hr)) return hr;
  return attribute->PutValue(pData, Size);
}

HRESULT CKVAThumbnail::WriteToFile(BSTR FileName) try {
  if (FileName == nullptr) return E_INVALIDARG;
  ComPtr<IKorvelAttribute2> attribute;
  HRESULT hr = Inner(&attribute);
  if (FAILED(hr)) return hr;
  ScopedTaskMem<BYTE> data;
  LONG size = 0;
  // Fetched before the file is opened, so a thumbnail without data fails without creating a file.
  hr = attribute->GetValue(&data, &size);
  if (FAILED(hr)) return hr;

  FileSlot file;
  if (FAILED(file.Open(FileName, GENERIC_WRITE, FILE_SHARE_READ, FileIntent::kCreate))) {
    return KV_E_WRITE;
  }
  hr = WriteHere(file.handle(), data.get(), static_cast<DWORD>(size));
  // A file the platform could not close may not hold what was written.
  if (FAILED(file.Close()) && SUCCEEDED(hr)) hr = KV_E_WRITE;
  return hr;
} catch (...) {
  return CaughtResult();
}

// Stores the bytes, then the data form, then the image size. Earlier steps are not undone, so a
// failure after PutValue leaves the new bytes in place.
HRESULT CKVAThumbnail::ReadFromFile(BSTR FileName, LONG lFileType) try {
  if (FileName == nullptr) return E_INVALIDARG;
  ComPtr<IKorvelAttribute2> attribute;
  HRESULT hr = Inner(&attribute);
  if (FAILED(hr)) return hr;

  FileSlot file;
  if (FAILED(file.Open(FileName, GENERIC_READ, FILE_SHARE_READ, FileIntent::kOpenExisting))) {
    return KV_E_OPEN_FAILED;
  }
  const DWORD length = platform::GetFileSize(file.handle());
  if (length == platform::kInvalidPosition) return KV_E_READ;
  // The data could not be held by the attribute, so it is not read at all.
  if (length > kMaxValueSize) return E_INVALIDARG;
  ScopedTaskMem<BYTE> data(static_cast<BYTE*>(CoTaskMemAlloc(length)));
  if (data.get() == nullptr) return E_OUTOFMEMORY;
  hr = ReadHere(file.handle(), data.get(), length);
  if (FAILED(hr)) return hr;
  // Closed before the picture is measured through its path below; the slot has to keep that path
  // after closing.
  file.Close();

  hr = attribute->PutValue(data.get(), static_cast<LONG>(length));
  if (FAILED(hr)) return hr;
  // PutValue made its own copy, so this one can go before the picture is opened again.
  data.Reset();

  LONG form = 0;
  hr = DataFormFromName(FileName, lFileType, &form);
  if (SUCCEEDED(hr)) hr = PutDataForm(form);
  if (FAILED(hr)) return hr;

  platform::PictureSize picture{};
  if (!platform::GetPictureSize(file.path().c_str(), &picture)) {
    return HRESULT_FROM_WIN32(platform::GetLastError());
  }
  return PutImageSize(PixelsFromHimetric(picture.width_himetric, platform::kScreenPixelsPerInch),
                      PixelsFromHimetric(picture.height_himetric, platform::kScreenPixelsPerInch));
} catch (...) {
  return CaughtResult();
}

HRESULT CKVAThumbnail::SaveAttribute(LONG hFile, ULONG dwEnd) try {
  if (!inner_) return E_UNEXPECTED;
  ComPtr<IKorvelAttributeRenderer> renderer;
  // inner_ must be the inner object's own unknown. A query through one of its other interfaces
  // would be answered by this object and lead straight back into this method.
  const HRESULT hr = inner_.As(renderer);
  if (FAILED(hr)) return hr;
  return renderer->SaveAttribute(hFile, dwEnd);
} catch (...) {
  return CaughtResult();
}

// Forwarded in the same way as SaveAttribute, so the buffer is the one the inner attribute
// allocated.
HRESULT CKVAThumbnail::GetAttributeData(LONG* pSize, BYTE** ppData) try {
  if (!inner_) return E_UNEXPECTED;
  ComPtr<IKorvelAttributeRenderer2> renderer;
  const HRESULT hr = inner_.As(renderer);
  if (FAILED(hr)) return hr;
  return renderer->GetAttributeData(pSize, ppData);
} catch (...) {
  return CaughtResult();
}

HRESULT CreateKVAThumbnail(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateComObject<CKVAThumbnail>(outer, riid, ppv);
}

}  // namespace korvel
