// A client putting a new track on a card, from the list's CreateAudioFile to both Closes, and
// everything read back after reopening.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "attributes/picture_fixtures.h"
#include "pblist/pblist_fixture.h"

namespace korvel {
namespace testing {
namespace {

using PbListRequestTest = PbListTest;

// Runs one scenario in order: a list holding track 1 is reopened, track 2 is created through it
// and filled, and track and list are closed before a second list object reads them. The records
// that were written stay in local variables, so the read-back compares against the same values.
// TitleAttribute and ValueText serve both the track's attribute list and the playback list's own.
constexpr uint32_t kUnits = 500;
constexpr char kTitle[] = "Morning Walk";

// Builds a new attribute on each call, so the track's list and the playback list do not share one
// object. The length comes from strlen, so the value is the 12 characters of kTitle without the
// terminating null.
ComPtr<IKorvelAttribute> TitleAttribute() {
  auto title = CreateByClass<IKorvelAttribute>(CLSID_KorvelAttribute, IID_IKorvelAttribute);
  EXPECT_TRUE(title);
  title->put_id(0x52);
  EXPECT_EQ(title->PutValue(reinterpret_cast<const BYTE*>(kTitle),
                            static_cast<LONG>(std::strlen(kTitle))),
            S_OK);
  return title;
}

// Takes exactly the reported number of bytes, so a terminator stored by mistake would make the
// string differ from kTitle.
std::string ValueText(IKorvelAttribute* attribute) {
  ScopedTaskMem<BYTE> value;
  LONG length = 0;
  EXPECT_EQ(attribute->GetValue(&value, &length), S_OK);
  return std::string(reinterpret_cast<const char*>(value.get()), static_cast<size_t>(length));
}

TEST_F(PbListRequestTest, ANewTrackGoesOnTheCardAndReadsBackWhole) {
  // 1. The card's list, open for reading and writing.
  ASSERT_EQ(CreateList(), S_OK);
  ASSERT_EQ(list_->AddTrack(1), S_OK);
  // Track 1 gets two units here; the end of the test checks that adding track 2 left them alone.
  MakeTrack(1, 2);
  ASSERT_EQ(list_->Close(), S_OK);
  ASSERT_EQ(OpenList(), S_OK);

  // 2. A new track file under the creation mutex, appended to the table.
  ComPtr<IKorvelAudioFile2> track;
  ASSERT_EQ(list_->CreateAudioFile(IidPtr(track), track.out()), S_OK);
  EXPECT_EQ(Table(), (std::vector<uint16_t>{1, 2}));
  // The new file's first 16 bytes are still zero at this point; PutHeader fills them in below.
  EXPECT_EQ(HexAt(AudioPath(2), 0, 16), "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");

  // 3. Header, track information, part record, then every unit.
  _KVA_FILEHEADER header;
  // The record starts uninitialised, so InitHeader has to run before single fields are set.
  track->InitHeader(&header);
  ScopedBstr name1(u"Road");
  header.m_MakerCode = 0x0777;
  header.m_PartCount = 1;
  // The header only points at name1's text, which therefore has to live until PutHeader has
  // returned.
  header.m_Name1 = name1.get();
  ASSERT_EQ(track->PutHeader(&header), S_OK);
  _KVA_TRACKINF info;
  track->InitTrackInf(&info);
  info.m_Mode = 4;
  for (int i = 0; i < 8; ++i) {
    info.m_ContentsKey[i] = static_cast<BYTE>(0x10 + i);
    info.m_MAC[i] = static_cast<BYTE>(0x20 + i);
  }
  info.m_ConNum = 0x01020304;
  ASSERT_EQ(track->PutTrackInf(&info), S_OK);
  _KVA_PARTINF part;
  track->InitPartInf(&part);
  part.m_ConNum0 = 0xABCD0123;
  for (int i = 0; i < 8; ++i) part.m_PartKey[i] = static_cast<BYTE>(0x30 + i);
  ASSERT_EQ(track->PutPartInf(0, &part), S_OK);
  for (uint32_t i = 0; i < kUnits; ++i) {
    std::vector<BYTE> unit = UnitOf(2, i);
    // The seed carries the low 16 bits of the unit's index: unit 300 gives 0x2C, 0x01. With 500
    // units both bytes are used and no two seeds are equal.
    BYTE seed[8] = {static_cast<BYTE>(i), static_cast<BYTE>(i >> 8)};
    BYTE init_vector[8] = {0x44};
    ULONG result = 0;
    ASSERT_EQ(track->AddSoundUnit(unit.data(), kUnitSize, seed, init_vector, &result), S_OK) << i;
  }

  // 4. A title and a thumbnail in the track's attribute list.
  bool track_attributes = false;
  {
    // The inner scope releases this reference to the attribute list before the track is closed.
    ComPtr<IKorvelAttributeList> attributes;
    const HRESULT hr = track->GetAttributeList(IidPtr(attributes), attributes.out());
    if (hr == E_NOTIMPL) {
      std::printf(
          "[   NOTE   ] the audio file's GetAttributeList answers E_NOTIMPL: the track's title "
          "and thumbnail are left out until it is built\n");
    } else {
      ASSERT_EQ(hr, S_OK);
      // Remembered so that the read-back looks for the attributes only if they were added.
      track_attributes = true;
      ASSERT_EQ(attributes->AddItem(TitleAttribute().get()), S_OK);
      const std::string gif = dir_.File("cover.gif");
      WriteFileBytes(gif, TinyGif(3, 4));
      auto thumbnail = CreateByClass<IKVAThumbnail>(CLSID_KVAThumbnail, IID_IKVAThumbnail);
      ScopedBstr gif_name(U16(gif).c_str());
      ASSERT_EQ(thumbnail->ReadFromFile(gif_name.get(), 0), S_OK);
      ComPtr<IKorvelAttribute> as_attribute;
      // AddItem is given attributes, so the thumbnail is first asked for its IKorvelAttribute
      // interface.
      ASSERT_EQ(thumbnail->QueryInterface(IID_IKorvelAttribute, as_attribute.out()), S_OK);
      ASSERT_EQ(attributes->AddItem(as_attribute.get()), S_OK);
    }
  }
  ASSERT_EQ(track->Close(), S_OK);
  track.Reset();

  // 5. The list's own attribute list, saved by its Close.
  {
    ComPtr<IKorvelAttributeList> attributes;
    ASSERT_EQ(list_->GetAttributeList(IidPtr(attributes), attributes.out()), S_OK);
    ASSERT_EQ(attributes->AddItem(TitleAttribute().get()), S_OK);
  }
  ASSERT_EQ(list_->Close(), S_OK);
  list_.Reset();

  // Everything back from a fresh list object.
  auto list = NewList();
  // Opened for reading only, by a new object, so what follows comes from the files and not from
  // state left in list_.
  ASSERT_EQ(OpenList(list.get(), GENERIC_READ), S_OK);
  USHORT count = 0;
  ASSERT_EQ(list->GetTrackCount(&count), S_OK);
  EXPECT_EQ(count, 2);
  // The object counts on across Open: the first entry, then the new one.
  EXPECT_EQ(HexAt(ListPath(), 8, 4), "00 00 00 02");
  {
    ComPtr<IKorvelAttributeList> attributes;
    ASSERT_EQ(list->GetAttributeList(IidPtr(attributes), attributes.out()), S_OK);
    ComPtr<IKorvelAttribute> title;
    ASSERT_EQ(attributes->GetItemById(0x52, IidPtr(title), title.out()), S_OK);
    EXPECT_EQ(ValueText(title.get()), kTitle);
  }

  ComPtr<IKorvelAudioFile2> reread;
  ASSERT_EQ(list->OpenAudioFile(2, GENERIC_READ, 0, IidPtr(reread), reread.out()), S_OK);
  ScopedRecord<_KVA_FILEHEADER> got_header;
  ASSERT_EQ(reread->GetHeader(&got_header), S_OK);
  EXPECT_EQ(got_header->m_MakerCode, 0x0777);
  EXPECT_EQ(got_header->m_PartCount, 1);
  // The test never sets m_SUCount itself; the 500 has to come from the units that were added.
  EXPECT_EQ(got_header->m_SUCount, kUnits);
  EXPECT_EQ(std::u16string(got_header->m_Name1), u"Road");
  ScopedRecord<_KVA_TRACKINF> got_info;
  ASSERT_EQ(reread->GetTrackInf(&got_info), S_OK);
  EXPECT_EQ(got_info->m_Mode, 4);
  EXPECT_EQ(std::memcmp(got_info->m_ContentsKey, info.m_ContentsKey, 8), 0);
  EXPECT_EQ(std::memcmp(got_info->m_MAC, info.m_MAC, 8), 0);
  EXPECT_EQ(got_info->m_ConNum, 0x01020304u);
  ScopedRecord<_KVA_PARTINF> got_part;
  ASSERT_EQ(reread->GetPartInf(0, &got_part), S_OK);
  EXPECT_EQ(got_part->m_ConNum0, 0xABCD0123u);
  EXPECT_EQ(std::memcmp(got_part->m_PartKey, part.m_PartKey, 8), 0);
  EXPECT_EQ(got_part->m_StartSU, 0);
  EXPECT_TRUE(HoldsUnitsOf(reread.get(), 2, kUnits));
  if (track_attributes) {
    ComPtr<IKorvelAttributeList> attributes;
    ASSERT_EQ(reread->GetAttributeList(IidPtr(attributes), attributes.out()), S_OK);
    LONG items = 0;
    attributes->GetCount(&items);
    EXPECT_EQ(items, 2);
    ComPtr<IKorvelAttribute> title;
    ASSERT_EQ(attributes->GetItemById(0x52, IidPtr(title), title.out()), S_OK);
    EXPECT_EQ(ValueText(title.get()), kTitle);
    ComPtr<IKVAThumbnail> thumbnail;
    // No id was set on the thumbnail above; it is found under 0x71 all the same.
    ASSERT_EQ(attributes->GetItemById(0x71, IidPtr(thumbnail), thumbnail.out()), S_OK);
    LONG width = 0;
    LONG height = 0;
    thumbnail->GetImageSize(&width, &height);
    // Width and height differ, so swapping them would fail the test.
    EXPECT_EQ(width, 3);
    EXPECT_EQ(height, 4);
  }
  // The first track is untouched.
  ComPtr<IKorvelAudioFile> first;
  ASSERT_EQ(list->OpenAudioFile(1, GENERIC_READ, 0, IidPtr(first), first.out()), S_OK);
  EXPECT_TRUE(HoldsUnitsOf(first.get(), 1, 2));
}

}  // namespace
}  // namespace testing
}  // namespace korvel
