// Timed structures through an album: saved as a track, read back by GetTrack as the same tree
// and saved again to the same bytes; nesting beyond any real structure fails cleanly.
#include <string>

#include "album/album_fixtures.h"
#include "album/album_layout.h"

namespace korvel {
namespace testing {
namespace {

// The returned ComPtr owns the reference that QueryInterface added. A refusal is recorded as a
// test failure but does not stop the test.
template <class T>
ComPtr<T> Query(IUnknown* object, const IID& iid) {
  ComPtr<T> result;
  EXPECT_EQ(object->QueryInterface(iid, result.out()), S_OK);
  return result;
}

// The temporary pointer lives to the end of the full expression, so the object is still held while
// put_id runs.
void SetKind(IUnknown* object, BYTE id) {
  Query<IKorvelAttribute>(object, IID_IKorvelAttribute)->put_id(id);
}

// An index outside the list is recorded as a failure, so callers check the count with ASSERT_EQ
// first.
ComPtr<IKorvelAttribute> ItemOf(IKorvelAttributeList* list, LONG index) {
  ComPtr<IKorvelAttribute> item;
  EXPECT_EQ(list->GetItemByIndex(index, IidPtr(item), item.out()), S_OK);
  return item;
}

TEST_F(AlbumTest, SequenceOfMediaObjectAndParallelTempoRoundTrips) {
  auto seq = NewObjectOf<IKVALSeq>(CLSID_KVALSeq, IID_IKVALSeq);
  // The kind is set by hand on every object. It becomes the record's third byte, from which the
  // loader chooses the object to build.
  SetKind(seq.get(), 0x81);
  _KVAL_SEQ seq_record = {1, 0, 1000};
  seq->PutSeq(&seq_record);
  auto media = NewObjectOf<IKVALMediaObject>(CLSID_KVALMediaObject, IID_IKVALMediaObject);
  SetKind(media.get(), 0x85);
  // The media record only points at this string, so `uri` has to outlive the PutMediaObject call.
  ScopedBstr uri(u"QPD00001.KVA");
  _KVAL_MEDIAOBJECT media_record = {1, 0, 0, 500, 0, 500, uri.get()};
  media->PutMediaObject(&media_record);
  auto par = NewObjectOf<IKVALPar>(CLSID_KVALPar, IID_IKVALPar);
  SetKind(par.get(), 0x83);
  _KVAL_PAR par_record = {1, 3, 500, 1000};
  par->PutPar(&par_record);
  auto tempo = NewObjectOf<IKVALTempo>(CLSID_KVALTempo, IID_IKVALTempo);
  SetKind(tempo.get(), 0x86);
  _KVAL_TEMPO tempo_record = {480, 500000};
  tempo->PutTempo(&tempo_record);

  // The tree is put together from the inside out: tempo into the parallel, media and parallel into
  // the sequence, the sequence into the track. Groups take their children through the same list
  // interface as a track.
  auto par_children = Query<IKorvelAttributeList>(par.get(), IID_IKorvelAttributeList);
  par_children->AddItem(Query<IKorvelAttribute>(tempo.get(), IID_IKorvelAttribute).get());
  auto seq_children = Query<IKorvelAttributeList>(seq.get(), IID_IKorvelAttributeList);
  seq_children->AddItem(Query<IKorvelAttribute>(media.get(), IID_IKorvelAttribute).get());
  seq_children->AddItem(Query<IKorvelAttribute>(par.get(), IID_IKorvelAttribute).get());
  auto track = NewList();
  track->AddItem(Query<IKorvelAttribute>(seq.get(), IID_IKorvelAttribute).get());
  // These bytes are the reference for every later comparison, taken before the album is involved.
  const std::string saved = ListHex(track.get());
  // seq 24 + media 44 + par 24 + tempo 24 + par end 16 + seq end 16.
  EXPECT_EQ(FromHex(saved).size(), 148u);

  CreateAlbum();
  ASSERT_EQ(album_->AddTrack(nullptr, track.get()), S_OK);
  EXPECT_EQ(HexAt(path_, 1664, 148), saved);
  // Reopening makes GetTrack work from the file through a newly opened handle.
  Reopen();
  ComPtr<IKorvelAttributeList> loaded;
  ASSERT_EQ(album_->GetTrack(1, IidPtr(loaded), loaded.out()), S_OK);
  // The sequence's children and end records must not appear beside it, so the top level holds one
  // item.
  ASSERT_EQ(CountOf(loaded.get()), 1);
  auto loaded_seq = ItemOf(loaded.get(), 0);
  auto loaded_seq_children =
      Query<IKorvelAttributeList>(loaded_seq.get(), IID_IKorvelAttributeList);
  ASSERT_EQ(CountOf(loaded_seq_children.get()), 2);
  auto loaded_media =
      Query<IKVALMediaObject>(ItemOf(loaded_seq_children.get(), 0).get(), IID_IKVALMediaObject);
  ScopedRecord<_KVAL_MEDIAOBJECT> media_back;
  ASSERT_EQ(loaded_media->GetMediaObject(&media_back), S_OK);
  EXPECT_EQ(std::u16string(media_back->m_URI), u"QPD00001.KVA");
  auto loaded_par = ItemOf(loaded_seq_children.get(), 1);
  // The result is dropped on purpose; the check inside Query is what proves that the second child
  // was loaded as a parallel.
  Query<IKVALPar>(loaded_par.get(), IID_IKVALPar);
  auto loaded_par_children =
      Query<IKorvelAttributeList>(loaded_par.get(), IID_IKorvelAttributeList);
  ASSERT_EQ(CountOf(loaded_par_children.get()), 1);
  auto loaded_tempo = Query<IKVALTempo>(ItemOf(loaded_par_children.get(), 0).get(), IID_IKVALTempo);
  ScopedTaskMem<_KVAL_TEMPO> tempo_back;
  ASSERT_EQ(loaded_tempo->GetTempo(&tempo_back), S_OK);
  EXPECT_EQ(tempo_back->m_Tempo, 500000u);

  // Saved again, through the album and alone: the same bytes.
  EXPECT_EQ(ListHex(loaded.get()), saved);
  // Replacing appends the new records behind the old ones instead of overwriting them. 148 bytes
  // are 37 units (0x25), so the new region starts at unit 37 and is 37 units long.
  ASSERT_EQ(album_->PutTrack(1, nullptr, loaded.get()), S_OK);
  EXPECT_EQ(Entry(1), "00 25 00 25");
  EXPECT_EQ(HexAt(path_, 1664 + 148, 148), saved);
}

// A group whose end record is missing reads on to the end of the file and fails.
TEST_F(AlbumTest, GroupWithoutEndRecordFailsToLoad) {
  CreateAlbum();
  Bytes bytes = ReadFileBytes(path_);
  const Bytes seq =
      FromHex("69 00 81 00 00 18 00 00 00 00 00 00 00 01 00 00 00 00 00 10 00 00 00 20");
  // CreateAlbum leaves a file of 1664 bytes, so the sequence lands exactly at the data origin.
  bytes.insert(bytes.end(), seq.begin(), seq.end());
  bytes[48 + 3] = 6;  // entry 1: 00 00 00 06
  // This is the low byte of the big-endian track count, which becomes 1.
  bytes[5] = 1;
  // The object has to let go of the file before the test rewrites it.
  album_->Close();
  WriteFileBytes(path_, bytes);
  ASSERT_EQ(album_->Open(Name(), GENERIC_READ, 0), S_OK);
  void* out = reinterpret_cast<void*>(1);
  // The entry covers just the 24 bytes of the sequence, but the search for its end record goes on
  // behind the region and meets the end of the file, hence a read error.
  EXPECT_EQ(album_->GetTrack(1, &IID_IKorvelAttributeList, &out), KV_E_READ);
  EXPECT_EQ(out, nullptr);
}

// A crafted album of 100,000 nested sequences: refused at the nesting bound, not by the stack.
TEST_F(AlbumTest, EndlesslyNestedGroupsFailCleanly) {
  const Bytes seq =
      FromHex("69 00 81 00 00 18 00 00 00 00 00 00 00 01 00 00 00 00 00 10 00 00 00 20");
  const Bytes end = FromHex("69 00 82 00 00 10 00 00 00 00 00 00 00 00 00 00");
  // Builds a complete file image: all opening records first, then as many end records, so every
  // group is properly closed and depth is the only thing that can be wrong with it.
  auto album_of_depth = [&](size_t depth) {
    Bytes bytes(1664, 0);
    bytes[5] = 1;
    // Together with the zeros before them, these bytes give 00 00 06 80, a data origin of 1664.
    bytes[14] = 0x06;
    bytes[15] = 0x80;
    for (size_t i = 0; i < depth; ++i) bytes.insert(bytes.end(), seq.begin(), seq.end());
    for (size_t i = 0; i < depth; ++i) bytes.insert(bytes.end(), end.begin(), end.end());
    // An entry has 15 bits for the length, as the top bit means released. At depth 100000 the
    // records take 100000 * 40 / 4 = 1000000 units, so the length is capped at 32767, which still
    // spans thousands of opening records.
    const size_t units = std::min<size_t>((bytes.size() - 1664) / 4, 0x7FFF);
    bytes[48 + 2] = static_cast<uint8_t>(units >> 8);
    bytes[48 + 3] = static_cast<uint8_t>(units);
    return bytes;
  };
  WriteFileBytes(path_, album_of_depth(100000));
  ASSERT_EQ(album_->Open(Name(), GENERIC_READ, 0), S_OK);
  void* out = reinterpret_cast<void*>(1);
  // The code differs from the KV_E_READ of a missing end record, which shows that the bound
  // stopped the load and not the end of the file.
  EXPECT_EQ(album_->GetTrack(1, &IID_IKorvelAttributeList, &out), KV_E_NOT_VALID_FILE);
  EXPECT_EQ(out, nullptr);
  album_->Close();

  // The deepest structure that loads, and one level more.
  for (size_t depth :
       {size_t{album_layout::kMaxNestingDepth}, album_layout::kMaxNestingDepth + size_t{1}}) {
    SCOPED_TRACE(depth);
    WriteFileBytes(path_, album_of_depth(depth));
    ASSERT_EQ(album_->Open(Name(), GENERIC_READ, 0), S_OK);
    ComPtr<IKorvelAttributeList> list;
    const HRESULT hr = album_->GetTrack(1, IidPtr(list), list.out());
    // The bound is inclusive: kMaxNestingDepth itself still loads.
    EXPECT_EQ(hr, depth <= album_layout::kMaxNestingDepth ? S_OK : KV_E_NOT_VALID_FILE);
    album_->Close();
  }
}

}  // namespace
}  // namespace testing
}  // namespace korvel
