// Albums and their timed structures as plain values, written and read back.
#include "card/card_test_fixture.h"

namespace korvel {
namespace testing {
namespace {

// The tree is built from plain structs, written, and read back through a second Album object, so
// the final comparisons test what the file holds and not what the first object remembers.
TEST_F(CardTest, TimedStructuresRoundTripAsValues) {
  const std::string path = dir_.File("ALBUM1.KAL");
  Sequence sequence{2, 10, 4000};
  Parallel parallel{1, 3, 0, 2500};
  Tempo tempo{480, 120};
  MediaObject a{1, 2, 0, 2500, 100, 2600, "QPD00001.KVA"};
  MediaObject b{0, 0, 2500, 4000, 0, 1500, "QPD00002.KVA"};
  // The second attribute nests two levels deep: the sequence has three children (tempo, parallel,
  // b), and a sits inside the parallel. The checks further down walk the same shape by index, so a
  // reordering here must be repeated there.
  const std::vector<Attribute> list = {
      Attribute::Title("Opening"),
      Attribute::Of(sequence, {Attribute::Of(tempo), Attribute::Of(parallel, {Attribute::Of(a)}),
                               Attribute::Of(b)})};
  {
    Album album = Album::Create(path, 7, "Best Of");
    EXPECT_EQ(album.AddTrack(list), 1u);
    EXPECT_EQ(album.AddTrack({Attribute::Title("Plain")}), 2u);
    album.Close();
  }
  EXPECT_EQ(HexAt(path, 0, 4), "41 4C 2D 30");   // "AL-0"
  // Header numbers are big-endian: 0x0680 is 1664, and the 7 passed to Create ends the four bytes
  // at offset 32.
  EXPECT_EQ(HexAt(path, 12, 4), "00 00 06 80");  // data origin 1664
  EXPECT_EQ(HexAt(path, 32, 4), "00 00 00 07");

  Album album = Album::Open(path);
  const AlbumInfo info = album.Read();
  EXPECT_EQ(info.track_count, 2u);
  EXPECT_EQ(info.album_number, 7u);
  // Two tracks give three lists, because list 0 holds the album's own title and tracks count from
  // 1. That is why List(1) below is the first AddTrack.
  ASSERT_EQ(info.lists.size(), 3u);
  EXPECT_EQ(TitleOf(info.lists[0].attributes), "Best Of");
  const std::vector<Attribute> back = album.List(1);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(*back[0].text, "Opening");
  const Attribute& seq = back[1];
  EXPECT_EQ(seq.role(), "sequence");
  EXPECT_EQ(std::get<Sequence>(seq.content), sequence);
  ASSERT_EQ(seq.children.size(), 3u);
  EXPECT_EQ(std::get<Tempo>(seq.children[0].content), tempo);
  EXPECT_EQ(std::get<Parallel>(seq.children[1].content), parallel);
  ASSERT_EQ(seq.children[1].children.size(), 1u);
  EXPECT_EQ(std::get<MediaObject>(seq.children[1].children[0].content), a);
  EXPECT_EQ(std::get<MediaObject>(seq.children[2].content), b);
  EXPECT_EQ(seq.children[2].kind, 0x85);
}

TEST_F(CardTest, AlbumListsAreReplacedAndDeletedAndCompactionKeepsThem) {
  const std::string path = dir_.File("ALBUM1.KAL");
  {
    Album album = Album::Create(path, 1);
    album.AddTrack({Attribute::Title("One")});
    album.AddTrack({Attribute::Title("Two")});
    album.PutTrack(1, {Attribute::Title("First")});
    album.DeleteTrack(2);
    EXPECT_EQ(album.track_count(), 1u);
  }
  // The size is taken after the block has ended and the writing Album is gone. Track 1 was
  // replaced and track 2 deleted, so Compact has space to reclaim.
  const size_t before = ReadFileBytes(path).size();
  Album::Compact(path);
  EXPECT_LT(ReadFileBytes(path).size(), before);  // the replaced and deleted regions are gone
  EXPECT_EQ(TitleOf(Album::Open(path).List(1)), "First");
}

}  // namespace
}  // namespace testing
}  // namespace korvel
