/*
 * Keeps attributes in order and moves them between memory and an attribute region of a file. Load
 * walks the region record by record, lets the factory build and read each attribute, and appends
 * it; SaveRegion has each attribute write itself, then fills the rest and may store the region's
 * length. GetListData joins the same records in one buffer. Public methods call one another while
 * holding the lock, so the lock must allow the same thread to enter it again.
 */
#include "attributes/korvel_attribute_list.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "attributes/attribute_layout.h"
#include "common/byte_codec.h"
#include "common/cx_lock.h"
#include "common/memory.h"
#include "common/positioned_io.h"
#include "shell/class_creators.h"

namespace korvel {

using namespace attribute_layout;

const IID IID_IKorvelAttributeListInternal = {
    0x4B567F01u, 0x3000, 0x4B52, {0x80, 0x4B, 0x6F, 0x72, 0x76, 0x65, 0x6C, 0x7F}};

namespace {

platform::FileHandle HandleOf(LONG hFile) { return static_cast<platform::FileHandle>(hFile); }

// Moves by `distance` from the current position.
HRESULT MoveBy(platform::FileHandle file, int64_t distance) {
  return platform::SetFilePointer(file, distance, platform::MoveMethod::kCurrent) ==
                 platform::kInvalidPosition
             ? KV_E_SEEK
             : S_OK;
}

// Writes `count` zero bytes at the current position, a block at a time.
HRESULT WriteZeros(platform::FileHandle file, uint64_t count) {
  static constexpr BYTE kZeros[4096] = {};
  while (count > 0) {
    // A count of 10000 goes out as 4096, 4096 and 1808 bytes.
    const DWORD chunk = static_cast<DWORD>(std::min<uint64_t>(count, sizeof kZeros));
    const HRESULT hr = WriteHere(file, kZeros, chunk);
    if (FAILED(hr)) return hr;
    count -= chunk;
  }
  return S_OK;
}

}  // namespace

CKorvelAttributeList::~CKorvelAttributeList() {
  Unload();
  factory_.Reset();
}

void* CKorvelAttributeList::FindInterface(REFIID riid) {
  if (IsEqualIID(riid, IID_IKorvelAttributeList) || IsEqualIID(riid, IID_IKorvelAttributeList2)) {
    return static_cast<IKorvelAttributeList2*>(this);
  }
  if (IsEqualIID(riid, IID_IKorvelAttributeListInternal)) {
    return static_cast<IKorvelAttributeListInternal*>(this);
  }
  return nullptr;
}

HRESULT CKorvelAttributeList::GetCount(LONG* pCount) {
  if (pCount == nullptr) return E_POINTER;
  CXLock hold(&lock_);
  *pCount = static_cast<LONG>(items_.size());
  return S_OK;
}

HRESULT CKorvelAttributeList::GetItemByIndex(LONG i, const GUID* riid, void** ppAttribute) {
  if (ppAttribute == nullptr || riid == nullptr) return E_POINTER;
  *ppAttribute = nullptr;
  CXLock hold(&lock_);
  if (i < 0 || static_cast<size_t>(i) >= items_.size()) return E_INVALIDARG;
  return items_[static_cast<size_t>(i)]->QueryInterface(*riid, ppAttribute);
}

HRESULT CKorvelAttributeList::GetItemById(LONG id, const GUID* riid, void** ppAttribute) {
  if (ppAttribute == nullptr || riid == nullptr) return E_POINTER;
  // Cleared for "not found" too: S_FALSE counts as success, and a caller that then releases
  // the result must not meet a stale pointer.
  *ppAttribute = nullptr;
  CXLock hold(&lock_);
  // Without this test the cast below would fold larger ids onto real kinds: 0x171 would find 0x71.
  if (id < 0 || id > 0xFF) return S_FALSE;
  // The first match in list order wins; later attributes of the same kind can be reached only by
  // index.
  for (const ComPtr<IKorvelAttribute>& item : items_) {
    BYTE kind = 0;
    const HRESULT hr = item->get_id(&kind);
    if (FAILED(hr)) return hr;
    if (kind == static_cast<BYTE>(id)) return item->QueryInterface(*riid, ppAttribute);
  }
  return S_FALSE;
}

// Callers hold the lock and have checked the index. Capacity is reserved beforehand, 8 at first
// and then doubled (16, 32), so the insert itself never has to reallocate.
HRESULT CKorvelAttributeList::InsertAt(size_t index, IKorvelAttribute* attribute) {
  // Growing is the one allocation here; the environment may refuse it.
  if (items_.size() == items_.capacity() &&
      !ReserveThroughSeam(&items_, std::max<size_t>(8, items_.capacity() * 2))) {
    return E_OUTOFMEMORY;
  }
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index),
                ComPtr<IKorvelAttribute>::Copy(attribute));
  return S_OK;
}

HRESULT CKorvelAttributeList::AddItem(IKorvelAttribute* pAttribute) {
  if (pAttribute == nullptr) return E_POINTER;
  CXLock hold(&lock_);
  return InsertAt(items_.size(), pAttribute);
}

HRESULT CKorvelAttributeList::InsertItem(LONG iItem, IKorvelAttribute* pAttribute) {
  if (pAttribute == nullptr) return E_POINTER;
  CXLock hold(&lock_);
  // An index equal to the count is allowed and appends.
  if (iItem < 0 || static_cast<size_t>(iItem) > items_.size()) return E_INVALIDARG;
  return InsertAt(static_cast<size_t>(iItem), pAttribute);
}

HRESULT CKorvelAttributeList::DeleteItem(LONG iItem) {
  CXLock hold(&lock_);
  if (iItem < 0 || static_cast<size_t>(iItem) >= items_.size()) return E_INVALIDARG;
  // Out of the list first, released after, so the list is whole while the item goes.
  ComPtr<IKorvelAttribute> removed = std::move(items_[static_cast<size_t>(iItem)]);
  // The cursor is a plain index and is not adjusted here, which is why GetCurrentItem compares it
  // with the size each time.
  items_.erase(items_.begin() + iItem);
  return S_OK;
}

HRESULT CKorvelAttributeList::DeleteAllItems() try {
  CXLock hold(&lock_);
  std::vector<ComPtr<IKorvelAttribute>> removed;
  // The list is already empty when `removed` releases the attributes. That still happens under the
  // lock, because `removed` is destroyed before `hold`.
  removed.swap(items_);
  return S_OK;
} catch (...) {
  return CaughtResult();
}

HRESULT CKorvelAttributeList::Unload() try { return DeleteAllItems(); } catch (...) {
  return CaughtResult();
}

// Creates the default factory on first need only, so one given to SetAttributeFactory earlier is
// the one used.
HRESULT CKorvelAttributeList::EnsureFactory() {
  if (factory_) return S_OK;
  return CreateInstance(CLSID_KorvelAttributeFactory, factory_);
}

// Reads from the handle's position up to lEnd or the end record. New attributes are added after
// those already held, and on an error the ones read so far stay in the list.
HRESULT CKorvelAttributeList::Load(LONG hFile, ULONG lEnd, BYTE idTerminator) {
  CXLock hold(&lock_);
  const platform::FileHandle file = HandleOf(hFile);
  DWORD position = CurrentPosition(file);
  if (position == platform::kInvalidPosition) return KV_E_SEEK;
  while (position < lEnd) {
    BYTE tag = 0;
    HRESULT hr = ReadHere(file, &tag, 1);
    if (SUCCEEDED(hr)) hr = MoveBy(file, 1);  // the filler byte is not looked at
    BYTE kind = 0;
    if (SUCCEEDED(hr)) hr = ReadHere(file, &kind, 1);
    if (FAILED(hr)) return hr;

    if (kind == idTerminator) {
      // Step over the end record by its own length; a zero fill reads length 0, which leaves
      // the handle on the fill's first byte.
      BYTE length[2];
      // Skips the byte at offset 3, which lies between the kind and the length.
      hr = MoveBy(file, 1);
      if (SUCCEEDED(hr)) hr = ReadHere(file, length, sizeof length);
      if (SUCCEEDED(hr)) {
        // Six bytes of the end record are behind the handle by now, so a length of 12 moves it 6
        // further and a length of 0 moves it back 6.
        hr = MoveBy(file,
                    int64_t{Get16(length)} - static_cast<int64_t>(kLengthOffset + sizeof length));
      }
      if (FAILED(hr)) return hr;
      break;
    }

    hr = EnsureFactory();
    if (FAILED(hr)) return hr;
    ComPtr<IKorvelAttribute> attribute;
    // The handle stands just after the kind byte, where an attribute's Load expects it.
    hr = factory_->LoadAttribute(hFile, kind, IidPtr(attribute), attribute.out());
    if (FAILED(hr)) return hr;
    const DWORD next = CurrentPosition(file);
    if (next == platform::kInvalidPosition) return KV_E_SEEK;
    // A record that runs past the region's end, or a reader that did not move on, means a
    // damaged region: stop with what was read before it.
    if (next <= position || next > lEnd) return KV_E_READ;
    hr = InsertAt(items_.size(), attribute.get());
    if (FAILED(hr)) return hr;
    position = next;
  }
  // Reached only on success; an error return leaves the cursor as it was.
  ResetCurrentItem();
  return S_OK;
}

// Starts at the handle's current position. An attribute that fails to save ends the call, with the
// records before it already written.
HRESULT CKorvelAttributeList::SaveRegion(LONG hFile, ULONG lEnd, bool write_length_word) {
  CXLock hold(&lock_);
  const platform::FileHandle file = HandleOf(hFile);
  const DWORD start = CurrentPosition(file);
  if (start == platform::kInvalidPosition) return KV_E_SEEK;
  for (const ComPtr<IKorvelAttribute>& item : items_) {
    ComPtr<IKorvelAttributeRenderer> renderer;
    HRESULT hr = item.As(renderer);
    if (SUCCEEDED(hr)) hr = renderer->SaveAttribute(hFile, lEnd);
    if (FAILED(hr)) return hr;
  }
  const DWORD end = CurrentPosition(file);
  if (end == platform::kInvalidPosition) return KV_E_SEEK;
  if (lEnd != kNoBound && lEnd > end) {
    // The fill runs through the byte at lEnd itself.
    const HRESULT hr = WriteZeros(file, uint64_t{lEnd} - end + 1);
    if (FAILED(hr)) return hr;
  }
  if (write_length_word) {
    BYTE length[kLengthWordSize];
    // Counts the records only, not the fill. The word goes to a fixed file offset, so the handle
    // has to be put back afterwards.
    Put16(length, static_cast<uint16_t>(end - start));
    const HRESULT hr = WriteAt(file, kLengthWordOffset, length, sizeof length);
    if (FAILED(hr)) return hr;
  }
  // Leaves the handle right after the last record, on the first fill byte if there is a fill,
  // which is also where Load stops when it meets a zero fill.
  return MoveTo(file, end);
}

HRESULT CKorvelAttributeList::Save(LONG hFile, ULONG lEnd) try {
  return SaveRegion(hFile, lEnd, true);
} catch (...) {
  return CaughtResult();
}

HRESULT CKorvelAttributeList::SaveWithoutLengthWord(LONG hFile, ULONG lEnd) try {
  return SaveRegion(hFile, lEnd, false);
} catch (...) {
  return CaughtResult();
}

HRESULT CKorvelAttributeList::SetAttributeFactory(IKorvelAttributeFactory* pFactory) {
  CXLock hold(&lock_);
  // Null is accepted and keeps the current factory.
  if (pFactory == nullptr) return S_OK;
  factory_ = ComPtr<IKorvelAttributeFactory>::Copy(pFactory);
  return S_OK;
}

HRESULT CKorvelAttributeList::GetListData(LONG* pListSize, BYTE** ppListData) try {
  if (pListSize == nullptr || ppListData == nullptr) return E_POINTER;
  *pListSize = 0;
  *ppListData = nullptr;
  CXLock hold(&lock_);
  // The records obtained so far; released on every return path.
  struct Pieces {
    std::vector<std::pair<BYTE*, size_t>> records;
    ~Pieces() {
      for (auto& record : records) CoTaskMemFree(record.first);
    }
  } pieces;
  // Reserving first means emplace_back cannot fail to grow while a freshly obtained record has no
  // owner yet.
  if (!ReserveThroughSeam(&pieces.records, items_.size())) return E_OUTOFMEMORY;
  size_t total = 0;
  for (const ComPtr<IKorvelAttribute>& item : items_) {
    ComPtr<IKorvelAttributeRenderer2> renderer;
    HRESULT hr = item.As(renderer);
    LONG size = 0;
    BYTE* record = nullptr;
    if (SUCCEEDED(hr)) hr = renderer->GetAttributeData(&size, &record);
    if (FAILED(hr)) return hr;
    const size_t length = size > 0 ? static_cast<size_t>(size) : 0;
    pieces.records.emplace_back(record, length);
    total += length;
    if (total > 0x7FFFFFFFu) return E_OUTOFMEMORY;  // the size must fit its signed 32 bits
  }
  // One record is already the whole buffer, in task memory of its exact size.
  if (pieces.records.size() == 1 && total > 0) {
    *pListSize = static_cast<LONG>(total);
    *ppListData = pieces.records.front().first;
    // Gives up ownership of the record being returned; otherwise ~Pieces would free it under the
    // caller.
    pieces.records.clear();
    return S_OK;
  }
  // An empty list also comes here and returns a zero-length allocation with size 0.
  auto* buffer = static_cast<BYTE*>(CoTaskMemAlloc(total));
  if (buffer == nullptr) return E_OUTOFMEMORY;
  size_t at = 0;
  for (const auto& record : pieces.records) {
    if (record.second > 0) std::memcpy(buffer + at, record.first, record.second);
    at += record.second;
  }
  *pListSize = static_cast<LONG>(total);
  *ppListData = buffer;
  return S_OK;
} catch (...) {
  return CaughtResult();
}

HRESULT CKorvelAttributeList::GetCurrentItem(const GUID* riid, void** ppAttribute) {
  if (ppAttribute == nullptr || riid == nullptr) return E_POINTER;
  *ppAttribute = nullptr;
  CXLock hold(&lock_);
  // No cursor gives E_FAIL, one beyond the items S_FALSE. Adding attributes does not set a cursor,
  // so a list built by AddItem answers E_FAIL until ResetCurrentItem is called.
  if (!cursor_) return E_FAIL;
  if (*cursor_ >= items_.size()) return S_FALSE;
  return items_[*cursor_]->QueryInterface(*riid, ppAttribute);
}

HRESULT CKorvelAttributeList::ResetCurrentItem() {
  CXLock hold(&lock_);
  cursor_ = items_.empty() ? std::nullopt : std::optional<size_t>(0);
  return S_OK;
}

// Asks through QueryInterface, so `list` may be any interface of the object; one without the
// internal interface returns that query's error.
HRESULT SaveListWithoutLengthWord(IUnknown* list, LONG hFile, ULONG lEnd) {
  if (list == nullptr) return E_POINTER;
  ComPtr<IKorvelAttributeListInternal> internal;
  const HRESULT hr = QueryTo(list, internal);
  if (FAILED(hr)) return hr;
  return internal->SaveWithoutLengthWord(hFile, lEnd);
}

HRESULT CreateKorvelAttributeList(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateComObject<CKorvelAttributeList>(outer, riid, ppv);
}

}  // namespace korvel
