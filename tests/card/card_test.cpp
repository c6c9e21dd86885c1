// A card built, listed, edited and checked through the card API.
#include "card/card_test_fixture.h"

#include "attributes/picture_fixtures.h"

namespace korvel {
namespace testing {
namespace {

// Create writes the list and the name file with the same name, and refuses a directory that
// already has a list unless its third argument is true.
TEST_F(CardTest, CreateMakesAnEmptyListAndANameFileAndRefusesToReplaceThem) {
  {
    Card card = Card::Create(card_dir(), "KORVEL");
    EXPECT_EQ(card.track_count(), 0u);
    EXPECT_EQ(card.list().name1, "KORVEL");
    card.Close();
  }
  EXPECT_EQ(HexAt(CardFile("PBLIST.KVL"), 0, 4), "54 4C 2D 30");            // "TL-0"
  EXPECT_EQ(HexAt(CardFile("PBLIST.KVL"), 32, 7), "4B 4F 52 56 45 4C 00");  // "KORVEL"
  EXPECT_EQ(ReadFileBytes(CardFile("NAME.KVN")).size(), 816u);
  EXPECT_EQ(NameFile::Open(card_dir()).Read().name1, "KORVEL");

  try {
    Card::Create(card_dir(), "AGAIN");
    FAIL() << "an existing list was replaced";
  } catch (const Error& error) {
    // 0x800700B7 is Win32 error 183, "already exists", wrapped as an HRESULT.
    EXPECT_EQ(error.code(), static_cast<HRESULT>(0x800700B7));
    EXPECT_NE(error.context().find("PBLIST.KVL exists already"), std::string::npos);
  }
  // With the third argument true the old list is replaced. The name at offset 32 then reads
  // "SECOND", which proves that a new header was written.
  Card::Create(card_dir(), "SECOND", true).Close();
  EXPECT_EQ(HexAt(CardFile("PBLIST.KVL"), 32, 7), "53 45 43 4F 4E 44 00");
}

TEST_F(CardTest, TracksComeBackInPlaybackOrderWithWhatTheirFilesHold) {
  Card card = Card::Create(card_dir(), "KORVEL");
  EXPECT_EQ(Add(card, 4, 60, "Morning Walk"), 1u);
  // An empty title stores no title attribute, which the check on the second track's attributes
  // relies on.
  EXPECT_EQ(Add(card, 2, 100, "", 9), 2u);

  const std::vector<Track> tracks = card.tracks();
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(tracks[0].position, 1u);
  EXPECT_EQ(tracks[0].file_number, 1);
  EXPECT_EQ(tracks[0].file_name, "QPD00001.KVA");
  ASSERT_TRUE(tracks[0].info.has_value());
  const TrackInfo& first = *tracks[0].info;
  EXPECT_EQ(first.title(), "Morning Walk");
  EXPECT_EQ(first.name1, "Morning Walk");
  EXPECT_EQ(first.mode, 4);
  EXPECT_EQ(first.codec, 1);
  EXPECT_EQ(first.unit_size, 304);
  EXPECT_EQ(first.unit_count, 60u);
  ASSERT_EQ(first.parts.size(), 1u);
  // 60 units fill one block of 53 and leave 7 in the second. last_unit is the zero-based index
  // within the last block, hence 6 and not 7.
  EXPECT_EQ(first.parts[0].blocks, 2u);  // 53 units a block
  EXPECT_EQ(first.parts[0].last_unit, 6u);
  ASSERT_EQ(first.attributes.size(), 1u);
  EXPECT_EQ(first.attributes[0].role(), "title");
  EXPECT_EQ(first.attributes[0].char_code, kWideText);
  EXPECT_EQ(tracks[1].info->mode, 2);
  EXPECT_TRUE(tracks[1].info->attributes.empty());
  EXPECT_TRUE(tracks[1].problem.empty());

  // The entries, the units behind block 0's header, the title as big-endian UTF-16.
  EXPECT_EQ(HexAt(CardFile("PBLIST.KVL"), 22, 2), "00 02");
  // The entries are big-endian 16-bit file numbers, here 1 and 2 in playback order.
  EXPECT_EQ(HexAt(CardFile("PBLIST.KVL"), 848, 4), "00 01 00 02");
  const std::string track = CardFile("QPD00001.KVA");
  // Three blocks of 16384 bytes: one ahead of the sound for the track's own data, then the two
  // that hold the 60 units.
  EXPECT_EQ(ReadFileBytes(track).size(), 3u * 16384);
  // Skipping the first block and the 32-byte header of the next one lands on the first unit.
  EXPECT_EQ(HexAt(track, 16384 + 32, 8), ToHex(Units(4, 1).data(), 8));
  // The last four bytes, 00 4D 00 6F, are "Mo", the start of "Morning Walk".
  EXPECT_EQ(HexAt(track, 880 + 24, 16), "69 00 10 00 00 24 00 00 84 00 00 00 00 4D 00 6F");
}

TEST_F(CardTest, EditsMoveRemoveDivideCombineAndRetitleByPosition) {
  Card card = Card::Create(card_dir(), "KORVEL");
  Add(card, 4, 10, "A", 1);
  Add(card, 4, 20, "B", 2);
  Add(card, 4, 30, "C", 3);
  // Moving position 1 to 3 shifts the other two up, giving files 2, 3, 1. The reverse move
  // restores 1, 2, 3 for the steps that follow.
  card.Move(1, 3);
  EXPECT_EQ(FileNumbers(card), (std::vector<uint16_t>{2, 3, 1}));
  card.Move(3, 1);

  // Divide takes a position but returns a file number. File 2 keeps its first 5 units and the
  // other 15 go to new file 4, which is listed directly behind it.
  EXPECT_EQ(card.Divide(2, 5), 4);
  EXPECT_EQ(FileNumbers(card), (std::vector<uint16_t>{1, 2, 4, 3}));
  EXPECT_EQ(card.track(2).unit_count, 5u);
  EXPECT_EQ(card.track(3).unit_count, 15u);
  // Combine joins position 3 onto position 2: 5 + 15 units make 20 again, but they stay as two
  // parts. The emptied entry and its file 4 are both removed.
  card.Combine(2, 3);
  EXPECT_EQ(FileNumbers(card), (std::vector<uint16_t>{1, 2, 3}));
  EXPECT_EQ(card.track(2).unit_count, 20u);
  EXPECT_EQ(card.track(2).part_count, 2u);
  EXPECT_FALSE(std::filesystem::exists(CardFile("QPD00004.KVA")));

  card.SetTitle(3, "Night Train");
  EXPECT_EQ(card.track(3).title(), "Night Train");
  EXPECT_EQ(card.track(3).name1, "Night Train");
  EXPECT_EQ(card.track(3).attributes.size(), 1u);  // replaced, not added

  card.Remove({3, 1});
  EXPECT_EQ(FileNumbers(card), (std::vector<uint16_t>{2}));
  EXPECT_FALSE(std::filesystem::exists(CardFile("QPD00001.KVA")));
  // File 2 has moved up to position 1 by now. The second argument true drops the list entry but
  // keeps the sound file, whereas the call before it deleted the file as well.
  card.Remove({1}, true);
  EXPECT_EQ(card.track_count(), 0u);
  EXPECT_TRUE(std::filesystem::exists(CardFile("QPD00002.KVA")));
}

// What SetThumbnail made is what the track keeps, byte for byte, whatever the record's padding.
TEST_F(CardTest, ThumbnailsGoInAndComeBackByteForByte) {
  Card card = Card::Create(card_dir(), "KORVEL");
  Add(card, 4, 10, "One");
  WriteFileBytes(dir_.File("cover.gif"), TinyGif(20, 10));
  WriteFileBytes(dir_.File("cover.jpg"), TinyJpeg(30, 40));

  // The comparison uses the picture SetThumbnail returns and not the source file, since the stored
  // picture may differ from the one handed in.
  const Thumbnail set = card.SetThumbnail(1, dir_.File("cover.gif"));
  EXPECT_EQ(set.form, PictureForm::kGif);
  EXPECT_EQ(ToHex(card.GetThumbnail(1).picture), ToHex(set.picture));
  const Thumbnail jpeg = card.SetThumbnail(1, dir_.File("cover.jpg"));
  const Thumbnail back = card.GetThumbnail(1);
  EXPECT_EQ(back.form, PictureForm::kJpeg);
  // 30x40 is within the 255x255 limit, so the size comes back unscaled.
  EXPECT_EQ(back.width, 30);
  EXPECT_EQ(back.height, 40);
  EXPECT_EQ(ToHex(back.picture), ToHex(jpeg.picture));
  EXPECT_EQ(card.track(1).attributes.size(), 2u);  // the title and one thumbnail
  // The title "One" takes a 20-byte record of the region's 15463 bytes.
  EXPECT_EQ(card.ThumbnailByteLimit(1), 15428u);
}

TEST_F(CardTest, GroupListsHoldFileNumbersAndAreEnteredInTheList) {
  Card card = Card::Create(card_dir(), "KORVEL");
  Add(card, 4, 5, "A");
  Add(card, 4, 5, "B");
  const uint16_t group = card.CreateGroup({2, 1});
  EXPECT_EQ(card.track_count(), 3u);
  // Group is asked by list position, not by the number CreateGroup returned. The group was entered
  // behind the two tracks, so it is at 3 and counts in track_count. Its entries keep the order
  // given, 2 before 1.
  const ListInfo info = card.Group(3);
  EXPECT_EQ(info.entries, (std::vector<uint16_t>{2, 1}));
  char leaf[16];
  // The returned number names the group's file, in hex padded to five digits. A 16-bit number
  // needs at most four, so the name is 11 characters and fits the buffer.
  std::snprintf(leaf, sizeof leaf, "GP%05X.KVF", group);
  EXPECT_EQ(HexAt(CardFile(leaf), 0, 4), "54 4C 2D 30");
  EXPECT_EQ(RecogniseFile(CardFile("PBLIST.KVL")), FileKind::kPlaybackList);
}

TEST_F(CardTest, CheckPassesACleanCardAndNamesEachProblemWithItsKindFileAndPosition) {
  {
    Card card = Card::Create(card_dir(), "KORVEL");
    for (uint8_t i = 1; i <= 3; ++i) Add(card, 4, 60, "T", i);
    Album::Create(CardFile("ALBUM1.KAL"), 1, "X").Close();
    const CheckReport clean = card.Check();  // through the writer's own open list
    EXPECT_TRUE(clean.ok());
    EXPECT_EQ(clean.tracks, 3u);
    EXPECT_EQ(clean.audio_files, 3u);
    EXPECT_EQ(clean.albums, 1u);
    // Removing the entry but keeping the file leaves QPD00001.KVA unlisted, and moves file 2 to
    // position 1 and file 3 to position 2.
    card.Remove({1}, true);
  }
  ASSERT_TRUE(std::filesystem::remove(CardFile("QPD00002.KVA")));
  Bytes truncated = ReadFileBytes(CardFile("QPD00003.KVA"));
  // The file had three blocks. What remains is the first block, one whole block of units and 1000
  // stray bytes, 33768 in all. That yields two problems: an uneven size, and a part table that
  // expects 2 blocks where 1 is left.
  truncated.resize(2 * 16384 + 1000);
  WriteFileBytes(CardFile("QPD00003.KVA"), truncated);

  const CheckReport report = CheckCard(card_dir());
  struct Expected {
    ProblemKind kind;
    const char* file;
    unsigned position;
    const char* message;
  };
  // The order of the rows is part of the test. Position 0 marks a problem tied to a file and not
  // to an entry, so QPD00003.KVA shows 0 although it is listed at 2.
  const Expected expected[] = {
      {ProblemKind::kEntry, "QPD00002.KVA", 1, "track 1: QPD00002.KVA is missing"},
      {ProblemKind::kUnlistedFile, "QPD00001.KVA", 0, "QPD00001.KVA: not in the playback list"},
      {ProblemKind::kAudioFile, "QPD00003.KVA", 0,
       "QPD00003.KVA: truncated: 33768 bytes, not a whole number of 16384-byte blocks"},
      {ProblemKind::kAudioFile, "QPD00003.KVA", 0,
       "QPD00003.KVA: the part table spans 2 blocks, the file holds 1"},
  };
  // ASSERT stops here on a wrong count, as the loop would otherwise index past the end of the
  // problems.
  ASSERT_EQ(report.problems.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].message);
    EXPECT_EQ(report.problems[i].kind, expected[i].kind);
    EXPECT_EQ(report.problems[i].file, expected[i].file);
    EXPECT_EQ(report.problems[i].position, expected[i].position);
    EXPECT_EQ(report.problems[i].message, expected[i].message);
  }
  EXPECT_FALSE(report.ok());
}

TEST_F(CardTest, ACardHasOneWriterAtATimeAndReadersAreNeverBlocked) {
  Card writer = Card::Create(card_dir(), "KORVEL");
  Add(writer, 4, 5, "T");
  try {
    // A wait of zero milliseconds makes the refusal immediate. The holder is an object in this
    // same process, so the lock works between objects as well as between processes.
    Card::Open(card_dir(), Access::kReadWrite, {}, std::chrono::milliseconds(0));
    FAIL() << "a second object opened a card that has a writer";
  } catch (const Error& error) {
    EXPECT_EQ(error.code(), HRESULT_FROM_WIN32(32)) << error.what();
    EXPECT_NE(error.context().find("in use by another process"), std::string::npos);
  }
  // Readers see the list as the writer's last change left it, while the writer holds the card.
  Card reader = Card::Open(card_dir());
  EXPECT_EQ(reader.track_count(), 1u);
  EXPECT_TRUE(CheckCard(card_dir()).ok());
  Add(writer, 4, 5, "U");
  // A newly opened reader sees the track just added although the writer has not been closed, so an
  // edit reaches the files when it is made and not at Close.
  EXPECT_EQ(Card::Open(card_dir()).track_count(), 2u);
  writer.Close();
  // Opening a writer with no wait succeeds just because Close above has released the card.
  Card next = Card::Open(card_dir(), Access::kReadWrite, {}, std::chrono::milliseconds(0));
  // Open also accepts the path of the list file itself, and directory() then gives the folder that
  // holds it. This reader opens while next has the card for writing.
  Card other_reader = Card::Open(card_dir() + "/PBLIST.KVL");
  EXPECT_EQ(other_reader.directory(), card_dir());
}

}  // namespace
}  // namespace testing
}  // namespace korvel
