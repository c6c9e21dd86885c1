/*
 * Holds one attribute in memory, header fields plus a value in task memory, and converts it to and
 * from its record form. Load fills it from a handle standing just past the record's kind byte,
 * while PutValue replaces the value from a caller's buffer. SaveAttribute and GetAttributeData
 * take their length from SavedLength and their header from EncodeHeader, so a file and a buffer
 * receive the same bytes. Between calls size_ never exceeds value_length_, which lets GetValue and
 * both savers copy size_ bytes without a check of their own.
 */
#include "attributes/korvel_attribute.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "attributes/attribute_layout.h"
#include "common/byte_codec.h"
#include "common/cx_lock.h"
#include "common/memory.h"
#include "common/out_param.h"
#include "common/positioned_io.h"
#include "common/text_fields.h"
#include "shell/class_creators.h"

namespace korvel {

using namespace attribute_layout;

namespace {

constexpr BYTE kZeroPadding[kValueAlignment] = {};

platform::FileHandle HandleOf(LONG hFile) { return static_cast<platform::FileHandle>(hFile); }

}  // namespace

CKorvelAttribute::~CKorvelAttribute() { CoTaskMemFree(value_); }

// The result travels as a void*, so each cast must pick the exact base the caller will use. The
// older interface of each pair is answered with the newer one, which extends it.
void* CKorvelAttribute::FindInterface(REFIID riid) {
  if (IsEqualIID(riid, IID_IKorvelAttribute) || IsEqualIID(riid, IID_IKorvelAttribute2)) {
    return static_cast<IKorvelAttribute2*>(this);
  }
  if (IsEqualIID(riid, IID_IKorvelAttributeRenderer) ||
      IsEqualIID(riid, IID_IKorvelAttributeRenderer2)) {
    return static_cast<IKorvelAttributeRenderer2*>(this);
  }
  return nullptr;
}

HRESULT CKorvelAttribute::get_id(BYTE* pVal) { return HandOut<BYTE>(id_, pVal); }

HRESULT CKorvelAttribute::put_id(BYTE newVal) { return TakeIn<BYTE>(newVal, &id_); }

HRESULT CKorvelAttribute::get_Size(USHORT* pVal) { return HandOut<USHORT>(size_, pVal); }

// Shrinking frees nothing and leaves value_length_ alone, so the size can grow back later. After a
// 10-byte PutValue, put_Size(4) and then put_Size(10) both succeed, while put_Size(11) is refused.
HRESULT CKorvelAttribute::put_Size(USHORT newVal) {
  CXLock hold(&lock_);
  // Saving and GetValue must never read beyond the value held.
  if (newVal > value_length_) return E_INVALIDARG;
  size_ = newVal;
  return S_OK;
}

HRESULT CKorvelAttribute::get_Maker(USHORT* pVal) { return HandOut<USHORT>(maker_, pVal); }

HRESULT CKorvelAttribute::put_Maker(USHORT newVal) { return TakeIn<USHORT>(newVal, &maker_); }

HRESULT CKorvelAttribute::get_Char(USHORT* pVal) { return HandOut<USHORT>(char_, pVal); }

HRESULT CKorvelAttribute::put_Char(USHORT newVal) { return TakeIn<USHORT>(newVal, &char_); }

// Takes no lock itself; PutValue and Load call it with the lock held.
void CKorvelAttribute::ReleaseValue() {
  CoTaskMemFree(value_);
  value_ = nullptr;
  value_length_ = 0;
  size_ = 0;
}

HRESULT CKorvelAttribute::PutValue(const BYTE* newVal, LONG cbLength) {
  // A longer value could not be saved: its record length would not fit 16 bits.
  if (cbLength < 0 || static_cast<size_t>(cbLength) > kMaxValueSize) return E_INVALIDARG;
  if (newVal == nullptr && cbLength > 0) return E_POINTER;
  CXLock hold(&lock_);
  // The old value goes before the new one is allocated, so E_OUTOFMEMORY leaves the attribute with
  // no value and Size 0.
  ReleaseValue();
  const size_t length = static_cast<size_t>(cbLength);
  // Done for length 0 too: a non-null value_ is what tells an empty value from none, for which
  // GetValue returns KV_E_NO_VALUE.
  value_ = static_cast<BYTE*>(CoTaskMemAlloc(length));
  if (value_ == nullptr) return E_OUTOFMEMORY;
  if (length > 0) std::memcpy(value_, newVal, length);
  value_length_ = length;
  size_ = static_cast<USHORT>(length);
  return S_OK;
}

// Char selects the form of the result. Other codes give the raw bytes, with a zero after them that
// *pcbLength does not count; wide-character codes give text in the thread's code page, and there
// the count includes the closing zero. The caller owns the buffer.
HRESULT CKorvelAttribute::GetValue(BYTE** ppVal, LONG* pcbLength) try {
  if (ppVal == nullptr || pcbLength == nullptr) return E_POINTER;
  *ppVal = nullptr;
  *pcbLength = 0;
  CXLock hold(&lock_);
  if (value_ == nullptr) return KV_E_NO_VALUE;

  if (!IsWideCharCode(char_)) {
    auto* out = static_cast<BYTE*>(CoTaskMemAlloc(size_t{size_} + 1));
    if (out == nullptr) return E_OUTOFMEMORY;
    std::memcpy(out, value_, size_);
    out[size_] = 0;
    *ppVal = out;
    *pcbLength = size_;
    return S_OK;
  }

  std::u16string units;
  // Halving drops an odd last byte, and the loop ends at the first zero unit. Six bytes holding
  // 'H', 'i', 0 give a text of 2, a 7-byte buffer and a reported length of 3.
  const size_t available = std::min<size_t>(size_ / 2, kMaxTextUnits);
  for (size_t i = 0; i < available; ++i) {
    const char16_t unit = static_cast<char16_t>(Get16(value_ + 2 * i));
    if (unit == 0) break;
    units += unit;
  }
  const std::string text =
      platform::WideToMultiByte(units.data(), units.size(), platform::CodePage::kThread);
  // A conversion longer than the value (three bytes for one unit, say) gets a buffer of its
  // own length rather than being cut.
  const size_t buffer_size = std::max(size_t{size_}, text.size()) + 1;
  auto* out = static_cast<BYTE*>(CoTaskMemAlloc(buffer_size));
  if (out == nullptr) return E_OUTOFMEMORY;
  // Supplies the terminator as well as clearing whatever the text does not reach.
  std::memset(out, 0, buffer_size);
  std::memcpy(out, text.data(), text.size());
  *ppVal = out;
  *pcbLength = static_cast<LONG>(text.size() + 1);
  return S_OK;
} catch (...) {
  return CaughtResult();
}

// The handle must stand at offset 3 of the record, with tag, filler and kind already consumed; the
// kind comes in as `id`.
HRESULT CKorvelAttribute::Load(LONG hFile, BYTE id) {
  CXLock hold(&lock_);
  id_ = id;
  // Offsets 3 to 11: Reserved3, the record length, Maker, Char, ReservedA, in one read. A
  // short read still sets the fields it brought in full, as reading them one by one would;
  // Size only changes with the value it describes, so that it never exceeds the value held.
  BYTE header[kLoadedHeaderSize];
  DWORD done = 0;
  const HRESULT read = ReadHere(HandleOf(hFile), header, sizeof header, &done);
  // True when the field was read in full. With 7 bytes done, offsets 3 to 9 are there, so Char at
  // 8 passes (8 - 3 + 2 = 7) and ReservedA at 10 does not.
  const auto got = [done](size_t record_offset, size_t size) {
    return record_offset - kReserved3Offset + size <= done;
  };
  const auto field = [&header](size_t record_offset) {
    return header + (record_offset - kReserved3Offset);
  };
  if (got(kReserved3Offset, 1)) reserved3_ = *field(kReserved3Offset);
  if (!got(kLengthOffset, 2)) return KV_E_READ;
  const USHORT length = Get16(field(kLengthOffset));
  // Keeps the subtraction below from wrapping. A length equal to the header size is valid and
  // means an empty value.
  if (length < kHeaderSize) return KV_E_READ;
  if (got(kMakerOffset, 2)) maker_ = Get16(field(kMakerOffset));
  if (got(kCharOffset, 2)) char_ = Get16(field(kCharOffset));
  if (got(kReservedAOffset, 2)) reserved_a_ = Get16(field(kReservedAOffset));
  if (FAILED(read)) return read;
  // The saved length covers the padding, so Size after loading counts any padding bytes as part of
  // the value.
  size_ = static_cast<USHORT>(length - kHeaderSize);

  // ReleaseValue zeroes size_, so the new size has to survive in a local.
  const USHORT size = size_;
  ReleaseValue();
  value_ = static_cast<BYTE*>(CoTaskMemAlloc(size));
  if (value_ == nullptr) return E_OUTOFMEMORY;
  // If the read below comes up short, the rest of the value is zeros rather than leftover memory,
  // and size_ still matches the buffer.
  std::memset(value_, 0, size);
  value_length_ = size;
  size_ = size;
  if (size == 0) return S_OK;
  return ReadHere(HandleOf(hFile), value_, size);
}

HRESULT CKorvelAttribute::get_Reserved3(BYTE* pVal) { return HandOut<BYTE>(reserved3_, pVal); }

HRESULT CKorvelAttribute::put_Reserved3(BYTE newVal) { return TakeIn<BYTE>(newVal, &reserved3_); }

HRESULT CKorvelAttribute::get_ReservedA(USHORT* pVal) { return HandOut<USHORT>(reserved_a_, pVal); }

HRESULT CKorvelAttribute::put_ReservedA(USHORT newVal) {
  return TakeIn<USHORT>(newVal, &reserved_a_);
}

// Callers hold the lock. Zero can serve as the refusal because a real record is never shorter than
// its header.
size_t CKorvelAttribute::SavedLength() const {
  if (size_ > kMaxValueSize) return 0;
  return RecordSize(size_);
}

void CKorvelAttribute::EncodeHeader(size_t length, BYTE* header) const {
  header[kTagOffset] = kRecordTag;
  header[kFillerOffset] = kRecordFiller;
  header[kKindOffset] = id_;
  header[kReserved3Offset] = reserved3_;
  // The cast loses nothing, since SavedLength has already refused any size above kMaxValueSize.
  Put16(header + kLengthOffset, static_cast<uint16_t>(length));
  Put16(header + kMakerOffset, maker_);
  Put16(header + kCharOffset, char_);
  Put16(header + kReservedAOffset, reserved_a_);
}

HRESULT CKorvelAttribute::SaveAttribute(LONG hFile, ULONG dwEnd) try {
  // Locked like PutValue and Load: the value must not be replaced while it is being written.
  CXLock hold(&lock_);
  const size_t length = SavedLength();
  if (length == 0) return E_FAIL;
  const platform::FileHandle file = HandleOf(hFile);
  const DWORD position = CurrentPosition(file);
  if (position == platform::kInvalidPosition) return KV_E_SEEK;
  // The sum is made in 64 bits so that it cannot wrap, and the test comes before the first write.
  // At position 100 a 24-byte record fits a dwEnd of 124 but not 123, and a refusal leaves the
  // file untouched.
  if (uint64_t{position} + length > dwEnd) return E_FAIL;

  BYTE header[kHeaderSize];
  EncodeHeader(length, header);
  HRESULT hr = WriteHere(file, header, sizeof header);
  if (SUCCEEDED(hr) && size_ > 0) hr = WriteHere(file, value_, size_);
  // The header's length includes this padding, so it has to be written for the next record to
  // start where a reader expects it.
  const size_t padding = length - kHeaderSize - size_;
  if (SUCCEEDED(hr) && padding > 0) {
    hr = WriteHere(file, kZeroPadding, static_cast<DWORD>(padding));
  }
  return hr;
} catch (...) {
  return CaughtResult();
}

HRESULT CKorvelAttribute::GetAttributeData(LONG* pSize, BYTE** ppData) try {
  if (pSize == nullptr || ppData == nullptr) return E_POINTER;
  *pSize = 0;
  *ppData = nullptr;
  CXLock hold(&lock_);
  const size_t length = SavedLength();
  if (length == 0) return E_FAIL;
  auto* record = static_cast<BYTE*>(CoTaskMemAlloc(length));
  if (record == nullptr) return E_OUTOFMEMORY;
  // Provides the zero padding after the value, which SaveAttribute writes separately.
  std::memset(record, 0, length);
  EncodeHeader(length, record);
  if (size_ > 0) std::memcpy(record + kHeaderSize, value_, size_);
  *pSize = static_cast<LONG>(length);
  *ppData = record;
  return S_OK;
} catch (...) {
  return CaughtResult();
}

HRESULT CreateKorvelAttribute(IUnknown* outer, REFIID riid, void** ppv) {
  return CreateComObject<CKorvelAttribute>(outer, riid, ppv);
}

}  // namespace korvel
