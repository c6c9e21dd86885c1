// The timed-structure attributes: value layouts, the saved form of groups with their end
// record, aggregation, and the album factory's kinds and nested loading.
#include <string>

#include "album/album_fixtures.h"
#include "korvel/platform.h"

namespace korvel {
namespace testing {
namespace {

// Checks the timed attributes byte by byte: typed records are stored through the put calls, then
// the value or the whole saved form is read back as hex and compared with literal text. The
// helpers query the interface they need from whatever object they are given, so the same checks
// serve sequences, parallel groups, media objects and tempos. Other tests go the opposite way,
// feeding raw bytes in and reading typed records out, or loading a saved record through the
// factory. The rest cover reference counts, nesting limits and the interfaces that each kind
// answers.
template <class T>
ComPtr<T> Query(IUnknown* object, const IID& iid) {
  ComPtr<T> result;
  EXPECT_EQ(object->QueryInterface(iid, result.out()), S_OK);
  return result;
}

// Returns the complete saved form, with the 12-byte header, any padding and, for a group, the end
// record.
std::string SavedHex(IUnknown* object) {
  auto renderer = Query<IKorvelAttributeRenderer2>(object, IID_IKorvelAttributeRenderer2);
  LONG size = 0;
  ScopedTaskMem<BYTE> data;
  EXPECT_EQ(renderer->GetAttributeData(&size, &data), S_OK);
  return ToHex(data.get(), static_cast<size_t>(size));
}

// Returns the value bytes alone, without header or padding, so layouts can be compared apart from
// the saved form.
std::string ValueHex(IUnknown* object) {
  auto attribute = Query<IKorvelAttribute>(object, IID_IKorvelAttribute);
  LONG size = 0;
  ScopedTaskMem<BYTE> data;
  EXPECT_EQ(attribute->GetValue(&data, &size), S_OK);
  return ToHex(data.get(), static_cast<size_t>(size));
}

// A new object starts with id 0, so the id has to be set before the saved bytes can match an
// opening record.
ComPtr<IKVALSeq> NewSeq(BYTE id = 0x81) {
  auto seq = NewObjectOf<IKVALSeq>(CLSID_KVALSeq, IID_IKVALSeq);
  Query<IKorvelAttribute>(seq.get(), IID_IKorvelAttribute)->put_id(id);
  return seq;
}

// Bytes 4 and 5 hold the record size, high byte first: 0x18 is 24, the 12 header bytes plus the 12
// value bytes.
constexpr char kSeqOpening[] = "69 00 81 00 00 18 00 00 00 00 00 00";
// The repeat count 1 takes two bytes and is followed by two zero bytes; begin 0x10 and end 0x20
// take four bytes each.
constexpr char kSeqValue[] = "00 01 00 00 00 00 00 10 00 00 00 20";
// The end record has id 0x82 and size 0x10, which is 16: the 12-byte header and four zero bytes.
constexpr char kSeqEnd[] = "69 00 82 00 00 10 00 00 00 00 00 00 00 00 00 00";

TEST(TimedAttributes, NewSequenceSavesOpeningValueAndEndRecord) {
  auto seq = NewObjectOf<IKVALSeq>(CLSID_KVALSeq, IID_IKVALSeq);
  auto attribute = Query<IKorvelAttribute>(seq.get(), IID_IKorvelAttribute);
  BYTE id = 0xFF;
  attribute->get_id(&id);
  EXPECT_EQ(id, 0);
  attribute->put_id(0x81);
  _KVAL_SEQ record = {1, 0x10, 0x20};
  ASSERT_EQ(seq->PutSeq(&record), S_OK);
  EXPECT_EQ(SavedHex(seq.get()), std::string(kSeqOpening) + " " + kSeqValue + " " + kSeqEnd);

  // Maker, Reserved3, Char and ReservedA appear in both records.
  auto attribute2 = Query<IKorvelAttribute2>(seq.get(), IID_IKorvelAttribute2);
  // Each number is different so that its place can be seen: Reserved3 lands in byte 3, Maker in
  // bytes 6 and 7, Char in 8 and 9, ReservedA in 10 and 11. The end record repeats them but keeps
  // its own id and size.
  attribute2->put_Maker(0x0005);
  attribute2->put_Reserved3(0x07);
  attribute2->put_Char(0x1234);
  attribute2->put_ReservedA(0xABCD);
  EXPECT_EQ(SavedHex(seq.get()), "69 00 81 07 00 18 00 05 12 34 AB CD " + std::string(kSeqValue) +
                                     " 69 00 82 07 00 10 00 05 12 34 AB CD 00 00 00 00");
}

// A group that holds itself, or groups nested deeper than an album may load, are refused when
// saved instead of recursing without end.
TEST(TimedAttributes, GroupsTooDeepOrHoldingThemselvesAreNotSaved) {
  auto seq = NewSeq();
  auto children = Query<IKorvelAttributeList>(seq.get(), IID_IKorvelAttributeList);
  auto self = Query<IKorvelAttribute>(seq.get(), IID_IKorvelAttribute);
  // Adding a group to itself succeeds; the refusal comes only when it is saved. Until the item is
  // deleted, the group's own list holds a reference to it.
  ASSERT_EQ(children->AddItem(self.get()), S_OK);
  auto renderer = Query<IKorvelAttributeRenderer2>(seq.get(), IID_IKorvelAttributeRenderer2);
  LONG size = -1;
  BYTE* data = nullptr;
  EXPECT_EQ(renderer->GetAttributeData(&size, &data), E_FAIL);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(children->DeleteItem(0), S_OK);  // breaks the cycle, so nothing leaks

  // 128 nested groups save; one more does not.
  auto outer = NewSeq();
  ComPtr<IKVALSeq> inner = outer;
  // The outer group is level 1 and the loop adds 127 more, each inside the one before, which makes
  // 128. Afterwards inner points at the deepest group.
  for (int level = 1; level < 128; ++level) {
    auto next = NewSeq();
    auto list = Query<IKorvelAttributeList>(inner.get(), IID_IKorvelAttributeList);
    ASSERT_EQ(list->AddItem(Query<IKorvelAttribute>(next.get(), IID_IKorvelAttribute).get()), S_OK);
    inner = next;
  }
  auto outer_renderer =
      Query<IKorvelAttributeRenderer2>(outer.get(), IID_IKorvelAttributeRenderer2);
  ScopedTaskMem<BYTE> saved;
  ASSERT_EQ(outer_renderer->GetAttributeData(&size, &saved), S_OK);
  auto deepest = Query<IKorvelAttributeList>(inner.get(), IID_IKorvelAttributeList);
  // Adds level 129 at the bottom, so the same outer group that has just been saved must now be
  // refused.
  ASSERT_EQ(deepest->AddItem(Query<IKorvelAttribute>(NewSeq().get(), IID_IKorvelAttribute).get()),
            S_OK);
  BYTE* refused = nullptr;
  EXPECT_EQ(outer_renderer->GetAttributeData(&size, &refused), E_FAIL);
  EXPECT_EQ(refused, nullptr);
}

TEST(TimedAttributes, ValueLayoutsOfTheFourRecords) {
  auto seq = NewSeq();
  // Every byte of begin and end differs, so a swapped or dropped byte would show in the hex text.
  _KVAL_SEQ seq_record = {0xFFFF, 0x01020304, 0x05060708};
  ASSERT_EQ(seq->PutSeq(&seq_record), S_OK);
  EXPECT_EQ(ValueHex(seq.get()), "FF FF 00 00 01 02 03 04 05 06 07 08");

  auto par = NewObjectOf<IKVALPar>(CLSID_KVALPar, IID_IKVALPar);
  // Bytes 2 and 3 carry m_EndSync here, where a sequence stores zeros.
  _KVAL_PAR par_record = {2, 3, 0x10, 0x20};
  ASSERT_EQ(par->PutPar(&par_record), S_OK);
  EXPECT_EQ(ValueHex(par.get()), "00 02 00 03 00 00 00 10 00 00 00 20");
  ScopedTaskMem<_KVAL_PAR> par_back;
  ASSERT_EQ(par->GetPar(&par_back), S_OK);
  EXPECT_EQ(par_back->m_Repeat, 2);
  EXPECT_EQ(par_back->m_EndSync, 3);
  EXPECT_EQ(par_back->m_Begin, 0x10u);
  EXPECT_EQ(par_back->m_End, 0x20u);

  auto tempo = NewObjectOf<IKVALTempo>(CLSID_KVALTempo, IID_IKVALTempo);
  // 480 is 0x01E0 and 500000 is 0x07A120. Two zero bytes follow the resolution and four follow the
  // tempo, which brings the value to 12 bytes.
  _KVAL_TEMPO tempo_record = {480, 500000};
  ASSERT_EQ(tempo->PutTempo(&tempo_record), S_OK);
  EXPECT_EQ(ValueHex(tempo.get()), "01 E0 00 00 00 07 A1 20 00 00 00 00");
  ScopedTaskMem<_KVAL_TEMPO> tempo_back;
  ASSERT_EQ(tempo->GetTempo(&tempo_back), S_OK);
  EXPECT_EQ(tempo_back->m_Resolution, 480);
  EXPECT_EQ(tempo_back->m_Tempo, 500000u);
  // A media object and tempo save as their inner attribute's record alone.
  EXPECT_EQ(SavedHex(tempo.get()), "69 00 00 00 00 18 00 00 00 00 00 00 " + ValueHex(tempo.get()));
}

TEST(TimedAttributes, SequenceValueIgnoresBytesTwoAndThreeWhenRead) {
  auto seq = NewSeq();
  auto attribute = Query<IKorvelAttribute>(seq.get(), IID_IKorvelAttribute);
  // AA BB sits where a sequence writes zeros. The repeat count must still come out as 7, taken
  // from the first two bytes alone.
  const Bytes value = FromHex("00 07 AA BB 00 00 00 01 00 00 00 02");
  attribute->PutValue(value.data(), static_cast<LONG>(value.size()));
  ScopedTaskMem<_KVAL_SEQ> back;
  ASSERT_EQ(seq->GetSeq(&back), S_OK);
  EXPECT_EQ(back->m_Repeat, 7);
  EXPECT_EQ(back->m_Begin, 1u);
  EXPECT_EQ(back->m_End, 2u);
}

TEST(TimedAttributes, GetOnMissingOrShortValueHandsOutAZeroedRecord) {
  auto seq = NewSeq();
  ScopedRecord<_KVAL_SEQ> record;
  // The call fails and still hands out a record, so a caller has to free it after an error too.
  EXPECT_EQ(seq->GetSeq(&record), static_cast<HRESULT>(0x80041012));
  ASSERT_NE(record.get(), nullptr);
  EXPECT_EQ(record->m_Repeat, 0);
  EXPECT_EQ(seq->GetSeq(nullptr), E_POINTER);
  EXPECT_EQ(seq->PutSeq(nullptr), E_POINTER);

  // Values shorter than the layout: never read beyond them.
  struct Case {
    size_t size;
    HRESULT seq, tempo, media;
  } const cases[] = {
      {4, KV_E_READ, KV_E_READ, KV_E_READ},
      {8, KV_E_READ, S_OK, KV_E_READ},
      {12, S_OK, S_OK, KV_E_READ},
      {20, S_OK, S_OK, S_OK},
  };
  auto tempo = NewObjectOf<IKVALTempo>(CLSID_KVALTempo, IID_IKVALTempo);
  auto media = NewObjectOf<IKVALMediaObject>(CLSID_KVALMediaObject, IID_IKVALMediaObject);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const Bytes value(c.size, 0x11);
    for (IUnknown* object : {static_cast<IUnknown*>(seq.get()), static_cast<IUnknown*>(tempo.get()),
                             static_cast<IUnknown*>(media.get())}) {
      Query<IKorvelAttribute>(object, IID_IKorvelAttribute)
          ->PutValue(value.data(), static_cast<LONG>(value.size()));
    }
    ScopedTaskMem<_KVAL_SEQ> s;
    EXPECT_EQ(seq->GetSeq(&s), c.seq);
    ScopedTaskMem<_KVAL_TEMPO> t;
    EXPECT_EQ(tempo->GetTempo(&t), c.tempo);
    ScopedRecord<_KVAL_MEDIAOBJECT> m;
    EXPECT_EQ(media->GetMediaObject(&m), c.media);
    // Checked for every size, including those where the media object reports KV_E_READ.
    ASSERT_NE(m.get(), nullptr);
  }
}

TEST(TimedAttributes, MediaObjectKeepsItsUriAcrossSaveAndLoad) {
  auto media = NewObjectOf<IKVALMediaObject>(CLSID_KVALMediaObject, IID_IKVALMediaObject);
  // A null record gives E_INVALIDARG here, whereas PutSeq answers E_POINTER. A record without a
  // URI is refused in the same way.
  EXPECT_EQ(media->PutMediaObject(nullptr), E_INVALIDARG);
  _KVAL_MEDIAOBJECT record = {1, 2, 3, 4, 5, 6, nullptr};
  EXPECT_EQ(media->PutMediaObject(&record), E_INVALIDARG);
  ScopedBstr uri(u"a.kva");
  record.m_URI = uri.get();
  ASSERT_EQ(media->PutMediaObject(&record), S_OK);
  auto attribute = Query<IKorvelAttribute>(media.get(), IID_IKorvelAttribute);
  attribute->put_id(0x85);
  USHORT size = 0;
  attribute->get_Size(&size);
  // Two 2-byte fields and four 4-byte fields make 20, and "a.kva" adds one byte per character with
  // no terminator: 25.
  EXPECT_EQ(size, 25);
  const std::string saved = SavedHex(media.get());
  // The header and value make 12 + 25 = 37 bytes, padded with three zeros to 40, which is the 0x28
  // in the size field. The padding counts there but not in get_Size.
  EXPECT_EQ(saved,
            "69 00 85 00 00 28 00 00 00 00 00 00 00 01 00 02 00 00 00 03 00 00 00 04 00 00 00 05 "
            "00 00 00 06 61 2E 6B 76 61 00 00 00");

  // Loaded back through the album factory: the padding is not part of the URI.
  TempDir dir;
  const std::string path = dir.File("record");
  WriteFileBytes(path, FromHex(saved));
  platform::FileHandle file =
      platform::OpenFile(path.c_str(), GENERIC_READ, 0, platform::Disposition::kOpenExisting);
  ASSERT_NE(file, platform::kNoFile);
  // Skips 69 00 and the id 85, since the id is passed to LoadAttribute as an argument.
  platform::SetFilePointer(file, 3, platform::MoveMethod::kBegin);
  auto factory =
      NewObjectOf<IKorvelAttributeFactory>(CLSID_KVALFactory, IID_IKorvelAttributeFactory);
  ComPtr<IKVALMediaObject> loaded;
  ASSERT_EQ(factory->LoadAttribute(static_cast<LONG>(file), 0x85, IidPtr(loaded), loaded.out()),
            S_OK);
  // Closed before the value is read, so the loaded object has to answer without the file.
  platform::CloseFile(file);
  ScopedRecord<_KVAL_MEDIAOBJECT> back;
  ASSERT_EQ(loaded->GetMediaObject(&back), S_OK);
  EXPECT_EQ(std::u16string(back->m_URI), u"a.kva");
  // The six numbers were stored as 1 to 6, so two fields exchanged on the way would be noticed.
  EXPECT_EQ(back->m_Type, 1);
  EXPECT_EQ(back->m_Fill, 2);
  EXPECT_EQ(back->m_Begin, 3u);
  EXPECT_EQ(back->m_End, 4u);
  EXPECT_EQ(back->m_ClipBegin, 5u);
  EXPECT_EQ(back->m_ClipEnd, 6u);
}

TEST(TimedAttributes, GroupsAnswerTheirChildrenListAndForwardReferences) {
  auto seq = NewSeq();
  auto list = Query<IKorvelAttributeList>(seq.get(), IID_IKorvelAttributeList);
  // The list's references are the sequence's: releasing the sequence's own pointer leaves the
  // object alive through the list interface.
  IKVALSeq* raw = seq.Detach();
  EXPECT_EQ(raw->Release(), 1u);
  EXPECT_EQ(CountOf(list.get()), 0);

  // Media objects and tempo have no list.
  auto tempo = NewObjectOf<IKVALTempo>(CLSID_KVALTempo, IID_IKVALTempo);
  ComPtr<IKorvelAttributeList> none;
  EXPECT_EQ(tempo->QueryInterface(IID_IKorvelAttributeList, none.out()), E_NOINTERFACE);
  EXPECT_EQ(none.get(), nullptr);
  ComPtr<IKVALSeq> not_seq;
  EXPECT_EQ(tempo->QueryInterface(IID_IKVALSeq, not_seq.out()), E_NOINTERFACE);
}

TEST(TimedAttributes, FactoryKindTable) {
  auto factory =
      NewObjectOf<IKorvelAttributeFactory>(CLSID_KVALFactory, IID_IKorvelAttributeFactory);
  // Ids with a null entry must answer none of the four typed interfaces. That includes 0x82, the
  // id a sequence writes in its end record.
  struct Case {
    BYTE id;
    const IID* typed;  // null: a plain attribute
  } const cases[] = {
      {0x81, &IID_IKVALSeq},   {0x83, &IID_IKVALPar}, {0x85, &IID_IKVALMediaObject},
      {0x86, &IID_IKVALTempo}, {0x82, nullptr},       {0x84, nullptr},
      {0x52, nullptr},         {0x71, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    ComPtr<IKorvelAttribute> attribute;
    ASSERT_EQ(factory->CreateAttribute(c.id, IidPtr(attribute), attribute.out()), S_OK);
    BYTE id = 0xFF;
    attribute->get_id(&id);
    EXPECT_EQ(id, 0);  // the factory does not set the kind
    ComPtr<IUnknown> typed;
    for (const IID* iid : {&IID_IKVALSeq, &IID_IKVALPar, &IID_IKVALMediaObject, &IID_IKVALTempo}) {
      typed.Reset();
      const HRESULT hr = attribute->QueryInterface(*iid, typed.out());
      // Compares addresses, not contents, which works because the table and the loop both point at
      // the same IID constants.
      EXPECT_EQ(hr, iid == c.typed ? S_OK : E_NOINTERFACE);
    }
  }
  // The non-null start value proves that CreateAttribute clears the pointer when the interface is
  // not supported.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(factory->CreateAttribute(0x81, &IID_IKorvelAlbumFile, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
}  // namespace testing
}  // namespace korvel
