// Every list operation in memory mode, each checked for where it worked: the image, the file,
// or (for the queries) which of the two it read. The image and the file are made to differ
// first, so that an operation reaching the wrong one shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "pblist/pblist_image_fixture.h"

namespace korvel {
namespace testing {
namespace {

using Entries = std::vector<uint16_t>;

// Where a row's operation may leave a difference. The test compares file and image separately, so
// kImage also demands an untouched file, kFile an image unchanged apart from its stamp, and
// kNothing both.
enum class Changes { kNothing, kImage, kFile };

// One operation and the traces it must leave. The test runs action on a freshly prepared card,
// compares the bytes of file and image with changes and image_stamps, and calls check last.
struct ModeRow {
  const char* what;
  // Must return exactly S_OK. Queries compare their answer inside the action and turn a wrong one
  // into E_FAIL, so reading from the wrong place fails the same way as a failed call.
  std::function<HRESULT(IKorvelAudioPbList3*)> action;
  Changes changes;
  uint32_t image_stamps;  // the stamp writes into the image, whatever else the operation does
  // Extra checks of what a query answered or which card files changed; may be empty.
  std::function<void(IKorvelAudioPbList3*, const std::string& dir)> check;
};

// The image outside the revision stamp's bytes.
Bytes WithoutStamp(Bytes bytes) {
  // Image() is empty when nobody holds the image; such bytes come back as they are, since the
  // fills below need the full list size.
  if (bytes.size() < kListBytes) return bytes;
  // Each range ends before its upper bound and covers six bytes: the four-byte counter at 8 or
  // 16376 and the two bytes in front of it. The track count at 22 and the entries from 848 on stay
  // comparable.
  std::fill(bytes.begin() + 6, bytes.begin() + 12, 0);
  std::fill(bytes.begin() + 16374, bytes.begin() + 16380, 0);
  return bytes;
}

bool CardFileExists(const std::string& dir, const std::string& leaf) {
  return platform::FileExists((dir + "/" + leaf).c_str());
}

// A failed call is recorded as a test failure and gives 0, which matches none of the counts the
// rows expect.
USHORT Count(IKorvelAudioPbList3* l) {
  USHORT count = 0;
  EXPECT_EQ(l->GetTrackCount(&count), S_OK);
  return count;
}

// The setters take the address of a BSTR, hence the local copy of the pointer. The string belongs
// to the ScopedBstr and is released on return, after the call has finished with it.
HRESULT PutName(IKorvelAudioPbList3* l, const char16_t* text, bool second) {
  ScopedBstr name(text);
  BSTR bstr = name.get();
  return second ? l->PutName2(&bstr) : l->PutName1(&bstr);
}

// The header borrows the string from name, so the caller must keep name alive until the header has
// been used. It is taken by reference for that reason; a copy local to this function would leave
// m_Name1 dangling. Fields not set here are zero.
_KVA_PBLISTHEADER HeaderWithName(ScopedBstr& name) {
  _KVA_PBLISTHEADER header = {};
  header.m_CharCode1 = 1;
  header.m_Name1 = name.get();
  return header;
}

// The file holds 3, 4, 5 with name 1 "FILE" and one attribute; the image (loaded from it)
// holds 3, 4, 5, 6 with name 1 "IMAGE" and an information size of 0.
const ModeRow kRows[] = {
    // Queries of the image.
    {"GetTrackCount", [](auto* l) { return Count(l) == 4 ? S_OK : E_FAIL; }, Changes::kNothing, 0,
     nullptr},
    {"GetTrackFileNumber",
     [](auto* l) {
       // Track 4 exists in the image alone, because the file has three entries; 6 can therefore
       // come from nowhere else.
       USHORT n = 0;
       const HRESULT hr = l->GetTrackFileNumber(4, &n);
       return FAILED(hr) ? hr : (n == 6 ? S_OK : E_FAIL);
     },
     Changes::kNothing, 0, nullptr},
    {"GetTrackFileName",
     [](auto* l) {
       ScopedBstr name;
       const HRESULT hr = l->GetTrackFileName(4, &name);
       if (FAILED(hr)) return hr;
       const std::string text = ToMultiByte(name.get());
       // The leaf name is 12 characters long. Asking for more than 12 makes sure that something
       // precedes it and keeps the subtraction in substr from wrapping.
       return text.size() > 12 && text.substr(text.size() - 12) == "QPD00006.KVA" ? S_OK : E_FAIL;
     },
     Changes::kNothing, 0, nullptr},
    {"FindTrack",
     [](auto* l) {
       ScopedBstr name(u"QPD00006.KVA");
       USHORT track = 0;
       const HRESULT hr = l->FindTrack(name.get(), &track);
       // Other success codes count as not found here, so hr is compared with S_OK instead of
       // tested with FAILED.
       return hr == S_OK && track == 4 ? S_OK : E_FAIL;
     },
     Changes::kNothing, 0, nullptr},
    {"GetGroupFileName",
     [](auto* l) {
       ScopedBstr name;
       const HRESULT hr = l->GetGroupFileName(4, &name);
       if (FAILED(hr)) return hr;
       const std::string text = ToMultiByte(name.get());
       // The same entry number 6 gives a group file name here and an audio file name in
       // GetTrackFileName. This leaf has 11 characters.
       return text.size() > 11 && text.substr(text.size() - 11) == "GP00006.KVF" ? S_OK : E_FAIL;
     },
     Changes::kNothing, 0, nullptr},
    {"GetHeader",
     [](auto* l) {
       ScopedRecord<_KVA_PBLISTHEADER> header;
       HRESULT hr = l->GetHeader(&header);
       if (SUCCEEDED(hr) &&
           (header->m_TrackCount != 4 || std::u16string(header->m_Name1) != u"IMAGE")) {
         hr = E_FAIL;
       }
       return hr;
     },
     Changes::kNothing, 0, nullptr},
    {"GetName1",
     [](auto* l) {
       ScopedBstr name;
       const HRESULT hr = l->GetName1(&name);
       return FAILED(hr) ? hr : (std::u16string(name.get()) == u"IMAGE" ? S_OK : E_FAIL);
     },
     Changes::kNothing, 0, nullptr},
    {"GetName2",
     [](auto* l) {
       ScopedBstr name;
       const HRESULT hr = l->GetName2(&name);
       return FAILED(hr) ? hr : (std::u16string(name.get()) == u"TWO" ? S_OK : E_FAIL);
     },
     Changes::kNothing, 0, nullptr},
    {"GetRawData",
     [](auto* l) {
       BYTE count[2] = {};
       LONG actual = 0;
       const HRESULT hr = l->GetRawData(22, 2, &actual, count);
       // The count is stored high byte first, so count[1] is the low byte: 4 from the image, where
       // the file would give 3.
       return FAILED(hr) ? hr : (actual == 2 && count[1] == 4 ? S_OK : E_FAIL);
     },
     Changes::kNothing, 0, nullptr},
    {"OpenAudioFile of an entry only the image holds",
     [](auto* l) {
       ComPtr<IKorvelAudioFile> file;
       return l->OpenAudioFile(4, GENERIC_READ, 0, IidPtr(file), file.out());
     },
     Changes::kNothing, 0, nullptr},
    {"Flush", [](auto* l) { return l->Flush(); }, Changes::kNothing, 0, nullptr},

    // Queries of the file.
    {"GetEndFileNumber",
     [](auto* l) {
       USHORT n = 0;
       const HRESULT hr = l->GetEndFileNumber(0x114, &n);
       // 5 is the file's last entry; the image would answer 6.
       return FAILED(hr) ? hr : (n == 5 ? S_OK : E_FAIL);
     },
     Changes::kNothing, 0, nullptr},
    {"GetProperty",
     [](auto* l) {
       USHORT count = 0;  // native order
       USHORT type = 0;
       USHORT length = sizeof count;
       const HRESULT hr = l->GetProperty(0x30, 0, &type, reinterpret_cast<BYTE*>(&count), &length);
       // The file's three entries give 3, while a count taken from the image would be 4.
       return FAILED(hr) ? hr : (count == 3 ? S_OK : E_FAIL);
     },
     Changes::kNothing, 0, nullptr},
    {"GetAttributeList",
     [](auto* l) {
       ComPtr<IKorvelAttributeList> list;
       HRESULT hr = l->GetAttributeList(IidPtr(list), list.out());
       LONG count = 0;
       if (SUCCEEDED(hr)) hr = list->GetCount(&count);
       // PrepareCard gives the file one attribute and then sets the information size in the image
       // to 0, so finding one attribute points to the file.
       return FAILED(hr) ? hr : (count == 1 ? S_OK : E_FAIL);
     },
     Changes::kNothing, 0, nullptr},

    // Changes of the image; the files they name are on the card.
    {"AddTrack", [](auto* l) { return l->AddTrack(7); }, Changes::kImage, 1, nullptr},
    {"InsertTrack", [](auto* l) { return l->InsertTrack(1, 7); }, Changes::kImage, 1, nullptr},
    {"RemoveTrack", [](auto* l) { return l->RemoveTrack(4); }, Changes::kImage, 1, nullptr},
    {"DeleteTrack", [](auto* l) { return l->DeleteTrack(4); }, Changes::kImage, 2,
     [](auto*, const std::string& dir) { EXPECT_FALSE(CardFileExists(dir, "QPD00006.KVA")); }},
    {"Move", [](auto* l) { return l->Move(1, 4); }, Changes::kImage, 3, nullptr},
    {"MoveTracks",
     [](auto* l) {
       // Position 5 is one past the image's four tracks.
       USHORT src[] = {1};
       USHORT inserted = 0;
       return l->MoveTracks(1, src, 5, &inserted);
     },
     Changes::kImage, 3, nullptr},
    {"DeleteGroup", [](auto* l) { return l->DeleteGroup(4); }, Changes::kImage, 2,
     [](auto*, const std::string& dir) { EXPECT_FALSE(CardFileExists(dir, "GP00006.KVF")); }},
    {"CreateAudioFile",
     [](auto* l) {
       ComPtr<IKorvelAudioFile> file;
       return l->CreateAudioFile(IidPtr(file), file.out());
     },
     Changes::kImage, 1,
     [](auto* l, const std::string& dir) {
       EXPECT_TRUE(CardFileExists(dir, "QPD00007.KVA"));  // one above the image's largest
       // The four prepared entries and the new one; Count reads the image.
       EXPECT_EQ(Count(l), 5);
     }},
    {"CreateGroupFile",
     [](auto* l) {
       ComPtr<IKorvelAudioPbList3> group;
       return l->CreateGroupFile(IidPtr(group), group.out());
     },
     Changes::kImage, 1,
     [](auto*, const std::string& dir) { EXPECT_TRUE(CardFileExists(dir, "GP00007.KVF")); }},
    {"PutName1", [](auto* l) { return PutName(l, u"NEW", false); }, Changes::kImage, 0, nullptr},
    {"PutName2", [](auto* l) { return PutName(l, u"NEW", true); }, Changes::kImage, 0, nullptr},
    {"PutHeaderEx",
     [](auto* l) {
       ScopedBstr name(u"HEAD");
       _KVA_PBLISTHEADER header = HeaderWithName(name);
       return l->PutHeaderEx(&header, 0x12345678);
     },
     Changes::kImage, 1, nullptr},
    {"PutRawData",
     [](auto* l) {
       // Offset 848 is the first table entry, stored high byte first, so the image's entry 3
       // becomes 9.
       BYTE entry[] = {0x00, 0x09};
       LONG actual = 2;
       return l->PutRawData(848, 2, &actual, entry);
     },
     Changes::kImage, 1, nullptr},

    // Always on the file; the stamp still goes to the image.
    {"PutHeader",
     [](auto* l) {
       ScopedBstr name(u"HEAD");
       _KVA_PBLISTHEADER header = HeaderWithName(name);
       return l->PutHeader(&header);
     },
     Changes::kFile, 1, nullptr},
    {"PutProperty",
     [](auto* l) {
       USHORT version = 2;  // native order
       return l->PutProperty(0x31, 0, 2, reinterpret_cast<BYTE*>(&version), sizeof version);
     },
     Changes::kFile, 1, nullptr},
    {"DeleteTrackList",
     [](auto* l) {
       // Track 1 is entry 3 in both lists, so the card file that disappears is QPD00003.KVA; the
       // byte comparison is what shows which list lost the entry.
       USHORT tracks[] = {1};
       return l->DeleteTrackList(1, tracks);
     },
     Changes::kFile, 1,
     [](auto*, const std::string& dir) { EXPECT_FALSE(CardFileExists(dir, "QPD00003.KVA")); }},
    {"DeleteGroupList",
     [](auto* l) {
       USHORT tracks[] = {1};
       return l->DeleteGroupList(1, tracks);
     },
     Changes::kFile, 1,
     [](auto*, const std::string& dir) { EXPECT_FALSE(CardFileExists(dir, "GP00003.KVF")); }},
    {"AddTrackList",
     [](auto* l) {
       USHORT numbers[] = {7};
       return l->AddTrackList(1, numbers);
     },
     Changes::kFile, 1, nullptr},
    {"InsertTrackList",
     [](auto* l) {
       USHORT numbers[] = {7};
       return l->InsertTrackList(1, 1, numbers);
     },
     Changes::kFile, 1, nullptr},
    {"RemoveTrackList",
     [](auto* l) {
       USHORT tracks[] = {1};
       return l->RemoveTrackList(1, tracks);
     },
     Changes::kFile, 1, nullptr},
    {"PutEndFileNumber",
     [](auto* l) {
       // Unlike the other rows that change the file, this one leaves the image's stamp alone, so
       // its image_stamps is 0.
       USHORT nine = 9;
       return l->PutEndFileNumber(0x113, &nine);
     },
     Changes::kFile, 0, nullptr},
};

// Builds the differing file and image that the rows rely on. PrepareCard has to run before every
// row, because many actions alter the lists or delete card files.
class PbListMemoryModesTest : public PbListImageTest {
 protected:
  // A fresh card: the file, the image loaded from it and then changed, the card's files.
  void PrepareCard() {
    // Removes what the previous row left behind, such as a created QPD00007.KVA, so that numbers
    // and existence checks start from the same card.
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
      std::filesystem::remove_all(entry.path());
    }
    // From here to Close the edits go to the list file, since a new object starts outside memory
    // mode.
    list_ = NewList();
    MakeList({3, 4, 5});
    ASSERT_EQ(PutName(list_.get(), u"FILE", false), S_OK);
    ASSERT_EQ(PutName(list_.get(), u"TWO", true), S_OK);
    // 0x0010 is 16, the number of bytes the next call writes at 1648. The two calls must agree.
    ASSERT_EQ(PutRawBytes(20, FromHex("00 10")), S_OK);
    ASSERT_EQ(PutRawBytes(1648, FromHex("69 00 52 00 00 10 00 00 00 00 00 00 41 42 43 00")), S_OK);
    ASSERT_EQ(list_->Close(), S_OK);
    for (uint32_t n = 3; n <= 5; ++n) PlaceAudioFile(n);
    MakeTrack(6, 1);
    // Entry numbers name group files as well as audio files. DeleteGroup needs number 6 on the
    // card and DeleteGroupList needs number 3, otherwise their checks for a missing file would
    // prove nothing.
    for (uint32_t n = 3; n <= 6; ++n) {
      WriteFileBytes(dir_.path() + "/" + GroupFileLeafName(n), Bytes(16, 0x47));
    }

    ASSERT_EQ(OpenList(), S_OK);
    // LoadToMemory copies the open file, so OpenList comes first. The three edits after it reach
    // the image alone and make the two differ: four tracks against three, IMAGE against FILE, size
    // 0 against 16. Moving one of them above this line would put the change in both.
    ASSERT_EQ(LoadToMemory(), S_OK);
    ASSERT_EQ(list_->AddTrack(6), S_OK);
    ASSERT_EQ(PutName(list_.get(), u"IMAGE", false), S_OK);
    ASSERT_EQ(PutRawBytes(20, FromHex("00 00")), S_OK);
  }
};

// Each row gets its own card, a snapshot of file and image on both sides of the action, and a
// trace with its name, so one failing operation does not disturb the next.
TEST_F(PbListMemoryModesTest, EachOperationWorksWhereItsModeSays) {
  for (const ModeRow& row : kRows) {
    SCOPED_TRACE(row.what);
    PrepareCard();
    // A failed ASSERT inside PrepareCard returns from that helper only, so the test has to stop
    // here itself.
    if (HasFatalFailure()) return;
    const Bytes file_before = ReadFileBytes(ListPath());
    const Bytes image_before = Image();
    ASSERT_EQ(EntriesOf(image_before), (Entries{3, 4, 5, 6}));

    EXPECT_EQ(row.action(list_.get()), S_OK);

    const Bytes file_after = ReadFileBytes(ListPath());
    const Bytes image_after = Image();
    // The file is compared whole, stamp bytes included, so a stamp that reached the file in a
    // kImage or kNothing row fails as well.
    EXPECT_EQ(file_after != file_before, row.changes == Changes::kFile) << "the file";
    // The stamp is masked because rows such as PutProperty change the file and still stamp the
    // image; without the mask they would look like image changes.
    EXPECT_EQ(WithoutStamp(image_after) != WithoutStamp(image_before),
              row.changes == Changes::kImage)
        << "the image";
    // The counter rises by one for each stamp, so the difference is the number of stamp writes: 3
    // for Move, 0 for PutName1.
    EXPECT_EQ(Be32At(image_after, 8) - Be32At(image_before, 8), row.image_stamps);
    // The counter is kept at both ends of the image, and the two copies must agree after every
    // operation.
    EXPECT_EQ(Be32At(image_after, 8), Be32At(image_after, 16376));
    // Runs after both snapshots are taken, so calls it makes on the list cannot affect the
    // comparisons above.
    if (row.check) row.check(list_.get(), dir_.path());
    // Lets go of the image and the file before the next PrepareCard empties the directory. This
    // object is the image's last holder, so the image ends here and nothing carries over to the
    // next row.
    list_.Reset();
  }
}

}  // namespace
}  // namespace testing
}  // namespace korvel
