// Fixtures of the album tests: objects created the way a client creates them, lists of known
// record sizes, and an album file in a temporary directory.
#ifndef KORVEL_TESTS_ALBUM_ALBUM_FIXTURES_H_
#define KORVEL_TESTS_ALBUM_ALBUM_FIXTURES_H_

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvel/comptr.h"
#include "korvel/korvel.h"
#include "support/test_support.h"

namespace korvel {
namespace testing {

template <class T>
ComPtr<T> NewObjectOf(const CLSID& clsid, const IID& iid) {
  ComPtr<T> object;
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, object.out()), S_OK);
  return object;
}

inline ComPtr<IKorvelAttributeList2> NewList() {
  return NewObjectOf<IKorvelAttributeList2>(CLSID_KorvelAttributeList, IID_IKorvelAttributeList2);
}

inline ComPtr<IKorvelAttribute2> NewAttribute(BYTE id, const Bytes& value) {
  auto attribute = NewObjectOf<IKorvelAttribute2>(CLSID_KorvelAttribute, IID_IKorvelAttribute2);
  attribute->put_id(id);
  attribute->PutValue(value.data(), static_cast<LONG>(value.size()));
  return attribute;
}

// A list of one plain attribute of kind `id` whose record is `record_size` bytes long (16 or
// more, a multiple of 4); its value bytes are all `fill`.
inline ComPtr<IKorvelAttributeList2> ListOfRecord(size_t record_size, BYTE fill, BYTE id = 0x52) {
  ComPtr<IKorvelAttributeList2> list = NewList();
  list->AddItem(NewAttribute(id, Bytes(record_size - 12, fill)).get());
  return list;
}

// The saved records of a list, in hex.
inline std::string ListHex(IUnknown* list) {
  ComPtr<IKorvelAttributeList2> records;
  if (FAILED(list->QueryInterface(IID_IKorvelAttributeList2, records.out()))) return "<no list>";
  LONG size = 0;
  ScopedTaskMem<BYTE> data;
  if (FAILED(records->GetListData(&size, &data))) return "<no data>";
  return ToHex(data.get(), static_cast<size_t>(size));
}

inline LONG CountOf(IKorvelAttributeList* list) {
  LONG count = -1;
  EXPECT_EQ(list->GetCount(&count), S_OK);
  return count;
}

// An album file in a temporary directory and an object that has it open.
class AlbumTest : public ::testing::Test {
 protected:
  explicit AlbumTest(Storage storage = Storage::kDisk) : dir_(storage) {}
  void SetUp() override {
    path_ = dir_.File("ALBUM.KVL");
    name_ = U16(path_);
    album_ = NewObjectOf<IKorvelAlbumFile2>(CLSID_KorvelAlbumFile, IID_IKorvelAlbumFile2);
  }
  void TearDown() override {
    if (album_) album_->Close();
  }

  BSTR Name() { return const_cast<BSTR>(name_.c_str()); }
  // Creates the skeleton and writes a header whose data origin is 1664.
  void CreateAlbum() {
    ASSERT_EQ(album_->Create(Name(), GENERIC_READ | GENERIC_WRITE, 0), S_OK);
    _KVAL_FILEHEADER header = {};
    header.m_Offset = 1664;
    ASSERT_EQ(album_->PutHeader(&header), S_OK);
  }
  // Puts `bytes` back as the album and opens it for writing: the start of each run of a sweep.
  void RestoreAndOpen(const Bytes& bytes) {
    WriteFileBytes(path_, bytes);
    ASSERT_EQ(album_->Open(Name(), GENERIC_READ | GENERIC_WRITE, 0), S_OK);
  }
  void Reopen() {
    album_->Close();
    ASSERT_EQ(album_->Open(Name(), GENERIC_READ | GENERIC_WRITE, 0), S_OK);
  }
  // Entry n as "SS SS LL LL".
  std::string Entry(unsigned n) { return HexAt(path_, 44 + 4 * n, 4); }
  USHORT TrackCount() {
    USHORT count = 0xFFFF;
    EXPECT_EQ(album_->GetTrackCount(&count), S_OK);
    return count;
  }
  size_t FileSize() { return ReadFileBytes(path_).size(); }

  TempDir dir_;
  std::string path_;
  std::u16string name_;
  ComPtr<IKorvelAlbumFile2> album_;
};

}  // namespace testing
}  // namespace korvel

#endif  // KORVEL_TESTS_ALBUM_ALBUM_FIXTURES_H_
