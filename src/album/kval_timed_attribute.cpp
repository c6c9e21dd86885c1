/*
 * Builds, queries, reads and saves the inner objects behind a timed-structure attribute. Create
 * must succeed first, since the other operations reach the inner attribute, and for a group the
 * inner list, through the pointers it fills. Saving a plain attribute is passed straight to the
 * inner one, while a group is assembled in memory by GroupData as opening record, children and end
 * record. Nested groups re-enter that path, which a per-thread depth count limits.
 */
#include "album/kval_timed_attribute.h"

#include <cstdint>

#include "album/album_layout.h"
#include "attributes/attribute_layout.h"
#include "common/byte_codec.h"
#include "common/positioned_io.h"

namespace korvel {

using namespace attribute_layout;

// Both inner objects are aggregated under the controlling unknown. Only their own unknowns are
// kept as members: other interfaces of an aggregated object count references on the outer object,
// so storing one would keep the outer alive forever.
HRESULT TimedAttributeParts::Create(IUnknown* controlling) {
  const HRESULT hr = CreateInstance(CLSID_KorvelAttribute, attribute_, controlling);
  if (FAILED(hr) || !is_group()) return hr;
  return CreateInstance(CLSID_KorvelAttributeList, list_, controlling);
}

HRESULT TimedAttributeParts::QueryInner(REFIID riid, void** ppv) {
  *ppv = nullptr;
  if (IsEqualIID(riid, IID_IKorvelAttribute) || IsEqualIID(riid, IID_IKorvelAttribute2)) {
    return attribute_ ? attribute_->QueryInterface(riid, ppv) : E_NOINTERFACE;
  }
  if (IsEqualIID(riid, IID_IKorvelAttributeList) || IsEqualIID(riid, IID_IKorvelAttributeList2)) {
    return list_ ? list_->QueryInterface(riid, ppv) : E_NOINTERFACE;
  }
  return E_NOINTERFACE;
}

HRESULT TimedAttributeParts::ReadValue(size_t needed, BYTE** value, size_t* length) {
  ComPtr<IKorvelAttribute> attribute;
  HRESULT hr = QueryInner(attribute);
  if (FAILED(hr)) return hr;
  LONG count = 0;
  hr = attribute->GetValue(value, &count);
  if (FAILED(hr)) return hr;
  // The sign is tested first, as a negative count would turn into a huge size_t and pass. Extra
  // bytes are accepted.
  if (count < 0 || static_cast<size_t>(count) < needed) return KV_E_READ;
  *length = static_cast<size_t>(count);
  return S_OK;
}

HRESULT TimedAttributeParts::WriteValue(const BYTE* value, size_t length) {
  ComPtr<IKorvelAttribute> attribute;
  const HRESULT hr = QueryInner(attribute);
  if (FAILED(hr)) return hr;
  if (length > kMaxValueSize) return E_INVALIDARG;
  return attribute->PutValue(value, static_cast<LONG>(length));
}

HRESULT TimedAttributeParts::GetAttributeData(LONG* pSize, BYTE** ppData) {
  if (pSize == nullptr || ppData == nullptr) return E_POINTER;
  *pSize = 0;
  *ppData = nullptr;
  if (is_group()) return GroupData(pSize, ppData);
  ComPtr<IKorvelAttributeRenderer2> renderer;
  // Asked of the inner object's own unknown. The outer object answers this interface itself, so
  // going through it would lead back here.
  const HRESULT hr = attribute_ ? attribute_.As(renderer) : E_NOINTERFACE;
  if (FAILED(hr)) return hr;
  return renderer->GetAttributeData(pSize, ppData);
}

namespace {

// Groups save through the groups inside them. A group that holds itself, or groups nested deeper
// than an album may load, would recurse without end: the depth is counted per thread.
thread_local unsigned t_group_depth = 0;

class GroupDepth {
 public:
  GroupDepth() { ++t_group_depth; }
  ~GroupDepth() { --t_group_depth; }
  GroupDepth(const GroupDepth&) = delete;
  GroupDepth& operator=(const GroupDepth&) = delete;
  // The count includes the current group, so kMaxNestingDepth nested groups still save, matching
  // what loading accepts.
  bool too_deep() const { return t_group_depth > album_layout::kMaxNestingDepth; }
};

}  // namespace

HRESULT TimedAttributeParts::GroupData(LONG* pSize, BYTE** ppData) {
  const GroupDepth depth;
  if (depth.too_deep()) return E_FAIL;
  ComPtr<IKorvelAttributeRenderer2> renderer;
  HRESULT hr = attribute_ ? attribute_.As(renderer) : E_NOINTERFACE;
  ScopedTaskMem<BYTE> opening;
  LONG opening_size = 0;
  if (SUCCEEDED(hr)) hr = renderer->GetAttributeData(&opening_size, &opening);
  if (FAILED(hr)) return hr;
  // The end record copies header bytes from the opening record, so a shorter one must not get past
  // here.
  if (opening_size < static_cast<LONG>(kMinRecordSize)) return E_FAIL;

  ComPtr<IKorvelAttributeList2> list;
  hr = QueryInner(list);
  ScopedTaskMem<BYTE> children;
  LONG children_size = 0;
  if (SUCCEEDED(hr)) hr = list->GetListData(&children_size, &children);
  if (FAILED(hr)) return hr;
  if (children_size < 0) return E_FAIL;

  // Added in 64 bits so the sum cannot wrap. For example, a 24-byte opening, 40 bytes of children
  // and the 16-byte end record make 80.
  const uint64_t total = uint64_t{static_cast<uint32_t>(opening_size)} +
                         static_cast<uint32_t>(children_size) + album_layout::kEndRecordSize;
  if (total > 0x7FFFFFFFu) return E_OUTOFMEMORY;  // the size must fit its signed 32 bits
  auto* data = static_cast<BYTE*>(CoTaskMemAlloc(static_cast<size_t>(total)));
  if (data == nullptr) return E_OUTOFMEMORY;
  BYTE* at = data;
  std::memcpy(at, opening.get(), static_cast<size_t>(opening_size));
  at += opening_size;
  if (children_size > 0) std::memcpy(at, children.get(), static_cast<size_t>(children_size));
  at += children_size;

  // The end record repeats the opening record's Reserved3, Maker, Char and ReservedA.
  const BYTE* head = opening.get();
  // Clearing the record first leaves its last four bytes, the padding of an empty value, at zero.
  std::memset(at, 0, album_layout::kEndRecordSize);
  at[kTagOffset] = kRecordTag;
  at[kFillerOffset] = kRecordFiller;
  at[kKindOffset] = end_kind_;
  at[kReserved3Offset] = head[kReserved3Offset];
  Put16(at + kLengthOffset, static_cast<uint16_t>(album_layout::kEndRecordSize));
  // Copies six bytes, offsets 6 to 11: Maker, Char and ReservedA lie side by side up to the end of
  // the header.
  std::memcpy(at + kMakerOffset, head + kMakerOffset, kHeaderSize - kMakerOffset);

  *pSize = static_cast<LONG>(total);
  *ppData = data;
  return S_OK;
}

HRESULT TimedAttributeParts::SaveAttribute(LONG hFile, ULONG dwEnd) {
  if (!is_group()) {
    ComPtr<IKorvelAttributeRenderer> renderer;
    const HRESULT hr = attribute_ ? attribute_.As(renderer) : E_NOINTERFACE;
    if (FAILED(hr)) return hr;
    return renderer->SaveAttribute(hFile, dwEnd);
  }
  // The group is written in one piece once the whole of it is known to fit: the opening
  // record, the children and the end record, the same bytes as GetAttributeData.
  ScopedTaskMem<BYTE> data;
  LONG size = 0;
  HRESULT hr = GroupData(&size, &data);
  if (FAILED(hr)) return hr;
  const platform::FileHandle file = static_cast<platform::FileHandle>(hFile);
  const DWORD position = CurrentPosition(file);
  if (position == platform::kInvalidPosition) return KV_E_SEEK;
  // Widened so a position near 4 GB cannot wrap. With 80 bytes at position 100, a dwEnd of 180 is
  // accepted and 179 is refused.
  if (uint64_t{position} + static_cast<uint32_t>(size) > dwEnd) return E_FAIL;
  return WriteHere(file, data.get(), static_cast<DWORD>(size));
}

}  // namespace korvel
