// Small fixtures for the attribute tests: a scratch file behind a platform handle, object
// creation by class, and record bytes in hex.
#ifndef KORVEL_TESTS_ATTRIBUTES_ATTRIBUTE_FIXTURES_H_
#define KORVEL_TESTS_ATTRIBUTES_ATTRIBUTE_FIXTURES_H_

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "korvel/comptr.h"
#include "korvel/korvel.h"
#include "korvel/platform.h"
#include "shell/module.h"
#include "support/test_support.h"

namespace korvel {
namespace testing {

// A file of given bytes, open for reading and writing at position 0.
class ScratchFile {
 public:
  explicit ScratchFile(const Bytes& contents = Bytes()) : path_(dir_.File("region.bin")) {
    WriteFileBytes(path_, contents);
    handle_ = platform::OpenFile(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                 platform::Disposition::kOpenExisting);
    EXPECT_NE(handle_, platform::kNoFile);
  }
  ~ScratchFile() { platform::CloseFile(handle_); }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  LONG handle() const { return static_cast<LONG>(handle_); }
  void Seek(DWORD offset) {
    ASSERT_EQ(platform::SetFilePointer(handle_, offset, platform::MoveMethod::kBegin), offset);
  }
  DWORD Position() const {
    return platform::SetFilePointer(handle_, 0, platform::MoveMethod::kCurrent);
  }
  Bytes Contents() const { return ReadFileBytes(path_); }
  std::string Hex(size_t offset, size_t size) const { return HexAt(path_, offset, size); }
  const std::string& path() const { return path_; }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
  std::string path_;
  platform::FileHandle handle_ = platform::kNoFile;
};

template <class T>
ComPtr<T> Create(REFCLSID clsid, REFIID iid) {
  ComPtr<T> object;
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, object.out()), S_OK);
  return object;
}

inline ComPtr<IKorvelAttribute2> NewAttribute() {
  return Create<IKorvelAttribute2>(CLSID_KorvelAttribute, IID_IKorvelAttribute2);
}
inline ComPtr<IKorvelAttributeList2> NewList() {
  return Create<IKorvelAttributeList2>(CLSID_KorvelAttributeList, IID_IKorvelAttributeList2);
}
inline ComPtr<IKVAThumbnail> NewThumbnail() {
  return Create<IKVAThumbnail>(CLSID_KVAThumbnail, IID_IKVAThumbnail);
}

template <class T, class U>
ComPtr<T> As(const ComPtr<U>& from, REFIID iid) {
  ComPtr<T> to;
  EXPECT_EQ(from.As(std::addressof(to), iid), S_OK);  // operator& is the out-pointer one
  return to;
}

// The record bytes of anything that renders itself, as hex.
template <class U>
std::string RecordHex(const ComPtr<U>& object) {
  ComPtr<IKorvelAttributeRenderer2> renderer =
      As<IKorvelAttributeRenderer2>(object, IID_IKorvelAttributeRenderer2);
  ScopedTaskMem<BYTE> data;
  LONG size = -1;
  EXPECT_EQ(renderer->GetAttributeData(&size, &data), S_OK);
  return ToHex(data.get(), static_cast<size_t>(size));
}

// What GetValue hands out: the counted bytes and, for a raw value, the byte after them (text
// counts its own terminator, so its buffer may end with the count).
struct Value {
  HRESULT hr;
  LONG count;
  std::string hex;
  BYTE after;
};
inline Value ValueOf(IKorvelAttribute* attribute) {
  ScopedTaskMem<BYTE> data;
  LONG count = -1;
  const HRESULT hr = attribute->GetValue(&data, &count);
  if (FAILED(hr)) return {hr, count, "", 0};
  USHORT char_code = 0;
  attribute->get_Char(&char_code);
  const bool text = (char_code & 0xFF00) == 0x8400;
  return {hr, count, ToHex(data.get(), static_cast<size_t>(count)),
          text ? BYTE{0} : data.get()[count]};
}

inline void PutBytes(IKorvelAttribute* attribute, const std::string& hex) {
  const Bytes bytes = FromHex(hex);
  ASSERT_EQ(attribute->PutValue(bytes.data(), static_cast<LONG>(bytes.size())), S_OK);
}

// Every test checks that the objects it made are gone at its end: no reference leaked.
class AttributeTest : public ::testing::Test {
 protected:
  void SetUp() override { live_before_ = ModuleLockCount(); }
  void TearDown() override { EXPECT_EQ(ModuleLockCount(), live_before_) << "objects left alive"; }

 private:
  LONG live_before_ = 0;
};

}  // namespace testing
}  // namespace korvel

#endif  // KORVEL_TESTS_ATTRIBUTES_ATTRIBUTE_FIXTURES_H_
