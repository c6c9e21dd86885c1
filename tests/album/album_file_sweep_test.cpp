// Every operation of the album file run with each platform call and allocation failing in turn
// (once, from then on, and reads and writes coming back short): a failure is never reported as
// success, an edit that fails leaves the directory as it was, and the album still opens with
// every track readable afterwards.
#include <cstring>
#include <string>
#include <vector>

#include "album/album_fixtures.h"
#include "support/fault_sweep.h"

namespace korvel {
namespace testing {
namespace {

using platform::faults::Fault;
using platform::faults::Op;

constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
constexpr size_t kSkeletonSize = 1664;

// Raw access reports the count the platform gave, so a short transfer is no failure; and it
// puts the file position back as a courtesy after the transfer it reports was done (every
// album operation moves to absolute offsets), so a failed position query or move back is
// not reported either. A failed move to the address is.
bool ShortOrPositionKept(const Fault& fault) { return fault.shorten || fault.op == Op::kMove; }
constexpr const char* kShortOrPositionKept =
    "a short raw transfer is reported through the count; restoring the position is not checked";

bool ClosedOnSecondTry(const Fault& fault) { return fault.op == Op::kClose && !fault.from_then_on; }

// A track list holding a sequence with one media object inside.
ComPtr<IKorvelAttributeList2> TimedList() {
  auto seq = NewObjectOf<IKVALSeq>(CLSID_KVALSeq, IID_IKVALSeq);
  ComPtr<IKorvelAttribute> seq_attribute;
  seq->QueryInterface(IID_IKorvelAttribute, seq_attribute.out());
  seq_attribute->put_id(0x81);
  _KVAL_SEQ seq_record = {1, 0x10, 0x20};
  seq->PutSeq(&seq_record);
  auto media = NewObjectOf<IKVALMediaObject>(CLSID_KVALMediaObject, IID_IKVALMediaObject);
  ComPtr<IKorvelAttribute> media_attribute;
  media->QueryInterface(IID_IKorvelAttribute, media_attribute.out());
  media_attribute->put_id(0x85);
  ScopedBstr uri(u"track.kva");
  _KVAL_MEDIAOBJECT media_record = {1, 0, 0, 0x100, 0, 0x100, uri.get()};
  media->PutMediaObject(&media_record);
  ComPtr<IKorvelAttributeList> children;
  seq->QueryInterface(IID_IKorvelAttributeList, children.out());
  children->AddItem(media_attribute.get());
  ComPtr<IKorvelAttributeList2> list = NewList();
  list->AddItem(seq_attribute.get());
  return list;
}

class AlbumFileSweepTest : public AlbumTest {
 protected:
  AlbumFileSweepTest() : AlbumTest(Storage::kMemory) {}
  void SetUp() override {
    AlbumTest::SetUp();
    other_ = U16(dir_.File("OTHER.KVL"));
    CreateAlbum();
    ASSERT_EQ(album_->PutTrack(0, &IID_IKorvelAttributeList, ListOfRecord(16, 0xA0).get()), S_OK);
    ASSERT_EQ(album_->AddTrack(&IID_IKorvelAttributeList, ListOfRecord(20, 0xA1).get()), S_OK);
    ASSERT_EQ(album_->AddTrack(&IID_IKorvelAttributeList, TimedList().get()), S_OK);
    ASSERT_EQ(album_->AddTrack(&IID_IKorvelAttributeList, ListOfRecord(24, 0xA3).get()), S_OK);
    ASSERT_EQ(album_->Close(), S_OK);
    stored_ = ReadFileBytes(path_);
    new_list_ = ListOfRecord(28, 0xB0);
  }

  BSTR Other() { return const_cast<BSTR>(other_.c_str()); }

  LONG Handle() {
    LONG handle = -1;
    EXPECT_EQ(album_->get_Handle(&handle), S_OK);
    return handle;
  }

  Bytes Directory() {
    Bytes bytes = ReadFileBytes(path_);
    bytes.resize(kSkeletonSize);
    return bytes;
  }

  SweepTable Table() {
    SweepTable table;
    table.title = "album file";
    table.setup = [this] {
      WriteFileBytes(path_, stored_);
      ASSERT_EQ(album_->Open(Name(), kReadWrite, 0), S_OK);
    };
    table.still_answers = [this](HRESULT, bool, const Fault& fault) {
      HRESULT closed = album_->Close();
      if (closed == KV_E_CLOSE_FAILED) closed = album_->Close();
      ASSERT_TRUE(SUCCEEDED(closed)) << Describe(fault);
      ASSERT_EQ(album_->Open(Name(), kReadWrite, 0), S_OK) << Describe(fault);
      USHORT count = 0;
      ASSERT_EQ(album_->GetTrackCount(&count), S_OK) << Describe(fault);
      for (USHORT n = 0; n <= count; ++n) {
        ComPtr<IKorvelAttributeList> list;
        EXPECT_EQ(album_->GetTrack(n, IidPtr(list), list.out()), S_OK)
            << "track " << n << " after " << Describe(fault);
      }
    };
    table.teardown = [this] { album_->Close(); };
    // Flush answers S_OK whatever the platform says, and the edits flush the same way; only
    // compaction, which must have its new file on the medium, reports a failed flush.
    TolerateFlushes(&table, "flush results are not reported by Flush, Close and the edits");
    return table;
  }

  // A directory edit: on failure the header and directory are as they were.
  SweepRow Edit(const std::string& name, std::function<HRESULT()> call) {
    SweepRow row;
    row.name = name;
    row.call = std::move(call);
    row.check = [this](HRESULT hr, bool, const Fault& fault) {
      if (FAILED(hr)) {
        EXPECT_EQ(ToHex(Directory()),
                  ToHex(Bytes(stored_.begin(), stored_.begin() + kSkeletonSize)))
            << Describe(fault);
      }
    };
    return row;
  }

  SweepRow OpenRow(const std::string& name, std::function<HRESULT()> call) {
    SweepRow row;
    row.name = name;
    row.call = std::move(call);
    row.tolerated = ClosedOnSecondTry;
    row.tolerated_why = "a close that fails once is tried again";
    row.check = [this](HRESULT hr, bool, const Fault& fault) {
      // The file stays open after a failure past the open itself.
      if (hr == KV_E_CLOSE_FAILED || hr == KV_E_READ || hr == KV_E_WRITE || hr == KV_E_SEEK) {
        EXPECT_NE(Handle(), 0) << Describe(fault);
      } else if (FAILED(hr)) {
        EXPECT_EQ(Handle(), 0) << Describe(fault);
      }
    };
    return row;
  }

  std::u16string other_;
  Bytes stored_;
  ComPtr<IKorvelAttributeList2> new_list_;
  LONG raw_count_ = 0;
};

TEST_F(AlbumFileSweepTest, EveryOperationReportsEveryFault) {
  std::vector<SweepRow> rows;
  {
    SweepRow row = OpenRow("Open (another album, closing the open one)",
                           [this] { return album_->Open(Other(), kReadWrite, 0); });
    row.prepare = [this] { WriteFileBytes(dir_.File("OTHER.KVL"), stored_); };
    rows.push_back(row);
  }
  {
    SweepRow row = OpenRow("Create", [this] { return album_->Create(Other(), kReadWrite, 0); });
    row.prepare = [this] { platform::DeleteFile(dir_.File("OTHER.KVL").c_str()); };
    row.check = [this](HRESULT hr, bool, const Fault& fault) {
      // A failed creation leaves neither an open file nor a partial album behind; a failed
      // close of the one open before leaves that one open.
      if (hr == KV_E_CLOSE_FAILED) {
        EXPECT_NE(Handle(), 0) << Describe(fault);
      } else if (FAILED(hr)) {
        EXPECT_EQ(Handle(), 0) << Describe(fault);
        if (fault.op != Op::kDelete) {
          EXPECT_FALSE(platform::FileExists(dir_.File("OTHER.KVL").c_str())) << Describe(fault);
        }
      }
    };
    rows.push_back(row);
  }
  {
    SweepRow row;
    row.name = "Close";
    row.call = [this] { return album_->Close(); };
    row.check = [this](HRESULT hr, bool, const Fault& fault) {
      if (hr == KV_E_CLOSE_FAILED) {
        EXPECT_NE(Handle(), 0) << Describe(fault);
      }
    };
    rows.push_back(row);
  }
  {
    SweepRow row;
    row.name = "Flush";
    row.call = [this] { return album_->Flush(); };
    rows.push_back(row);
  }
  {
    SweepRow row;
    row.name = "GetProperty (RVID)";
    row.call = [this] {
      USHORT type = 0xEEEE;
      USHORT length = 0xEEEE;
      BYTE rvid[16];
      const HRESULT hr = album_->GetProperty(5, 0, &type, rvid, &length);
      if (FAILED(hr) && (type != 0xEEEE || length != 0xEEEE)) return E_UNEXPECTED;
      return hr;
    };
    TolerateShortTransfers(&row);
    rows.push_back(row);
  }
  {
    SweepRow row;
    row.name = "PutProperty (maker code)";
    row.call = [this] {
      USHORT maker = 0x0102;
      return album_->PutProperty(2, 0, 2, reinterpret_cast<BYTE*>(&maker), 2);
    };
    TolerateShortTransfers(&row);
    rows.push_back(row);
  }
  {
    SweepRow row;
    row.name = "GetHeader";
    row.call = [this] {
      ScopedRecord<_KVAL_FILEHEADER> header;
      HRESULT hr = album_->GetHeader(&header);
      if (SUCCEEDED(hr) && (!header || header->m_TrackCount != 3)) hr = E_UNEXPECTED;
      return hr;
    };
    rows.push_back(row);
  }
  {
    SweepRow row;
    row.name = "PutHeader";
    row.call = [this] {
      _KVAL_FILEHEADER header = {};
      header.m_TrackCount = 3;
      header.m_Offset = 1664;
      header.m_AlbumNum = 9;
      return album_->PutHeader(&header);
    };
    rows.push_back(row);
  }
  for (USHORT track : {USHORT{0}, USHORT{2}}) {
    SweepRow row;
    row.name = "GetTrack " + std::to_string(track);
    row.call = [this, track] {
      void* list = reinterpret_cast<void*>(1);
      const HRESULT hr = album_->GetTrack(track, &IID_IKorvelAttributeList, &list);
      if (FAILED(hr)) return list == nullptr ? hr : E_UNEXPECTED;
      LONG count = 0;
      static_cast<IKorvelAttributeList*>(list)->GetCount(&count);
      static_cast<IKorvelAttributeList*>(list)->Release();
      return count == 1 ? hr : E_UNEXPECTED;
    };
    rows.push_back(row);
  }
  {
    SweepRow row;
    row.name = "GetTrackCount";
    row.call = [this] {
      USHORT count = 0;
      const HRESULT hr = album_->GetTrackCount(&count);
      return SUCCEEDED(hr) && count != 3 ? E_UNEXPECTED : hr;
    };
    rows.push_back(row);
  }
  {
    SweepRow row;
    row.name = "GetRawData";
    row.call = [this] {
      BYTE bytes[8];
      raw_count_ = 0;
      return album_->GetRawData(0, 8, &raw_count_, bytes);
    };
    // Raw access reports the count the platform gave; a short read is not a failure.
    row.tolerated = ShortOrPositionKept;
    row.tolerated_why = kShortOrPositionKept;
    row.check = [this](HRESULT hr, bool fired, const Fault& fault) {
      if (SUCCEEDED(hr) && fired && fault.shorten) {
        EXPECT_LT(raw_count_, 8) << Describe(fault);
      }
    };
    rows.push_back(row);
  }
  {
    SweepRow row;
    row.name = "PutRawData";
    row.call = [this] {
      BYTE bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
      raw_count_ = 8;
      return album_->PutRawData(2000, 8, &raw_count_, bytes);
    };
    row.tolerated = ShortOrPositionKept;
    row.tolerated_why = kShortOrPositionKept;
    row.check = [this](HRESULT hr, bool fired, const Fault& fault) {
      if (SUCCEEDED(hr) && fired && fault.shorten) {
        EXPECT_LT(raw_count_, 8) << Describe(fault);
      }
    };
    rows.push_back(row);
  }
  rows.push_back(Edit(
      "AddTrack", [this] { return album_->AddTrack(&IID_IKorvelAttributeList, new_list_.get()); }));
  rows.push_back(Edit("PutTrack 0", [this] {
    return album_->PutTrack(0, &IID_IKorvelAttributeList, new_list_.get());
  }));
  rows.push_back(Edit("PutTrack 2", [this] {
    return album_->PutTrack(2, &IID_IKorvelAttributeList, new_list_.get());
  }));
  rows.push_back(Edit("InsertTrack 1", [this] {
    return album_->InsertTrack(1, &IID_IKorvelAttributeList, new_list_.get());
  }));
  rows.push_back(Edit("DeleteTrack 1", [this] { return album_->DeleteTrack(1); }));
  rows.push_back(Edit("DeleteTrackList", [this] {
    USHORT tracks[] = {3, 1};
    return album_->DeleteTrackList(2, tracks);
  }));
  rows.push_back(Edit("MoveTrack", [this] { return album_->MoveTrack(1, 3); }));
  rows.push_back(Edit("MoveTrackList", [this] {
    USHORT tracks[] = {3, 1};
    USHORT inserted = 0;
    return album_->MoveTrackList(2, tracks, 2, &inserted);
  }));
  {
    SweepRow row;
    row.name = "CompactFile";
    row.call = [this] { return album_->CompactFile(Name()); };
    row.tolerated = ClosedOnSecondTry;
    row.tolerated_why = "the album held open is closed on the second try";
    row.check = [this](HRESULT hr, bool, const Fault& fault) {
      album_->Close();
      if (FAILED(hr)) {
        EXPECT_EQ(ReadFileBytes(path_), stored_) << Describe(fault);
      }
    };
    rows.push_back(row);
  }
  SweepRows(Table(), rows);
}

}  // namespace
}  // namespace testing
}  // namespace korvel
