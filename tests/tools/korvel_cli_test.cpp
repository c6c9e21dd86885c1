// The korvel tool, run as a program on temporary cards: what it prints, what it leaves in the
// files and how it exits.
#include "tools/tool_test_fixture.h"

namespace korvel {
namespace testing {
namespace {

// Covers the three ways init can go: a fresh card, a refusal with exit status 1 when one is there,
// and replacement with --force. File offsets are checked directly, so the layout is tested without
// relying on the tool's own reader.
TEST_F(KorvelToolTest, InitMakesAnEmptyListAndANameFileAndKeepsAnExistingCard) {
  Init();
  EXPECT_EQ(ReadFileBytes(CardFile("PBLIST.KVL")).size(), 16384u);
  EXPECT_EQ(HexAt(CardFile("PBLIST.KVL"), 0, 4), "54 4C 2D 30");            // "TL-0"
  EXPECT_EQ(HexAt(CardFile("PBLIST.KVL"), 22, 2), "00 00");                 // no tracks
  EXPECT_EQ(HexAt(CardFile("PBLIST.KVL"), 32, 7), "4B 4F 52 56 45 4C 00");  // "KORVEL"
  EXPECT_EQ(ReadFileBytes(CardFile("NAME.KVN")).size(), 816u);
  EXPECT_EQ(HexAt(CardFile("NAME.KVN"), 0, 4), "4E 4D 2D 30");  // "NM-0"

  const Outcome again = Expect(1, {"init", card()});
  EXPECT_NE(again.err.find("exists already"), std::string::npos) << again.err;
  Expect(0, {"init", "--force", "--name", "SECOND", card()});
  // Seven bytes for a six-letter name: the last one proves that the terminating zero is written
  // too.
  EXPECT_EQ(HexAt(CardFile("PBLIST.KVL"), 32, 7), "53 45 43 4F 4E 44 00");
}

// Adds one track in mode 4 and one in mode 2, then checks them twice: through the JSON listing and
// through the raw bytes of the track file and the playback list. A reader and writer that shared
// the same mistake would pass the first check but not the second.
TEST_F(KorvelToolTest, AddPutsTracksOnTheCardAndLsJsonListsThem) {
  Init();
  AddMode4(60, "Morning Walk");
  const std::string units = Units("mode2", 100, kMode2Unit, 9);
  Expect(0, {"add", card(), "--units", units, "--mode", "2"});

  const json listing = ExpectJson({"ls", "--json", card()});
  ASSERT_EQ(listing["tracks"].size(), 2u);
  const json& first = listing["tracks"][0];
  // Positions count from 1 and follow the list, whereas the file number is what names the file: 1
  // gives QPD00001.KVA.
  EXPECT_EQ(first["position"], 1);
  EXPECT_EQ(first["file_number"], 1);
  EXPECT_EQ(first["file"], "QPD00001.KVA");
  EXPECT_EQ(first["units"], 60);
  EXPECT_EQ(first["mode"], 4);
  EXPECT_EQ(first["codec"], 1);
  EXPECT_EQ(first["name1"]["text"], "Morning Walk");
  EXPECT_EQ(first["title"], "Morning Walk");
  const json& second = listing["tracks"][1];
  EXPECT_EQ(second["file_number"], 2);
  EXPECT_EQ(second["units"], 100);
  EXPECT_EQ(second["mode"], 2);
  EXPECT_TRUE(listing["problems"].empty());

  // 60 units of mode 4 (53 a block): two blocks, the last ending with unit 6.
  const std::string track = CardFile("QPD00001.KVA");
  // One header block and the two data blocks: 3 * 16384 = 49152 bytes.
  EXPECT_EQ(ReadFileBytes(track).size(), 3u * 16384);
  EXPECT_EQ(HexAt(track, 0, 4), "48 44 2D 30");      // "HD-0"
  EXPECT_EQ(HexAt(track, 24, 4), "00 00 00 3C");     // 60 units
  EXPECT_EQ(HexAt(track, 844, 1), "40");             // mode 4
  EXPECT_EQ(HexAt(track, 880, 4), "00 02 00 06");    // 2 blocks, units 0 to 6
  EXPECT_EQ(HexAt(track, 16384, 4), "51 50 44 20");  // "QPD "
  // The units, byte for byte, behind block 0's header.
  const Bytes written = ReadFileBytes(dir_.File("units0"));
  EXPECT_EQ(HexAt(track, 16384 + 32, 8), ToHex(written.data(), 8));
  // The track count is a big-endian 16-bit value at offset 22; it was 00 00 on the empty list and
  // is 2 after two adds.
  EXPECT_EQ(HexAt(CardFile("PBLIST.KVL"), 22, 6), "00 02 00 00 00 00");
  // The entries start at offset 848 as big-endian 16-bit file numbers in playing order, here 1 and
  // then 2.
  EXPECT_EQ(HexAt(CardFile("PBLIST.KVL"), 848, 4), "00 01 00 02");

  // The title attribute depends on the build, so these checks are conditional, while the ones
  // above hold with or without the extras.
  if (AudioExtrasBuilt()) {
    EXPECT_EQ(first["attributes"], 1);  // the title
    EXPECT_EQ(second["attributes"], 0);
    // The title attribute: kind 0x10, big-endian UTF-16 (character code 0x8400).
    EXPECT_EQ(HexAt(track, 880 + 24, 12), "69 00 10 00 00 24 00 00 84 00 00 00");
    EXPECT_EQ(HexAt(track, 880 + 24 + 12, 4), "00 4D 00 6F");  // "Mo"
  }
}

// A refused add must leave neither a list entry nor a track file behind. The two inputs fail for
// different reasons but share one message.
TEST_F(KorvelToolTest, AddRefusesInputThatIsNotWholeUnitsAndLeavesTheCardAsItWas) {
  Init();
  struct Case {
    const char* what;
    size_t bytes;
  };
  // Three units and 5 bytes leave a remainder. An empty file leaves none, since 0 is a multiple of
  // 304, so it covers a case that a remainder test alone would let through.
  for (const Case& c : {Case{"a part of a unit", kMode4Unit * 3 + 5}, Case{"no unit", 0}}) {
    SCOPED_TRACE(c.what);
    const std::string units = dir_.File("bad");
    WriteFileBytes(units, Bytes(c.bytes, 0x55));
    const Outcome outcome = Expect(1, {"add", card(), "--units", units, "--mode", "4"});
    EXPECT_NE(outcome.err.find("not a whole number of 304-byte units"), std::string::npos)
        << outcome.err;
  }
  EXPECT_TRUE(FileNumbers().empty());
  EXPECT_FALSE(platform::FileExists(CardFile("QPD00001.KVA").c_str()));

  // The units are valid here, so the failure comes from the directory, which is recognised as a
  // card by its playback list.
  const Outcome no_card =
      Expect(1, {"add", dir_.File("nowhere"), "--units", Units("u", 1, kMode4Unit), "--mode", "4"});
  EXPECT_NE(no_card.err.find("no playback list"), std::string::npos) << no_card.err;
}

// Follows one accented letter in both directions: the UTF-8 bytes C3 A9 on the command line become
// 00 E9 in the file, and ls turns them back into C3 A9. LC_ALL is given to both runs, so the
// result does not hang on the locale of whoever runs the tests.
TEST_F(KorvelToolTest, AddTakesTextInTheUsersLocale) {
  SKIP_WITHOUT_AUDIO_EXTRAS();
  Init();
  const std::string units = Units("u", 5, kMode4Unit);
  Expect(0, {"add", card(), "--units", units, "--mode", "4", "--title", "Caf\xC3\xA9"},
         {"LC_ALL=C.UTF-8"});
  // Stored as the UTF-16 unit U+00E9 in the title attribute.
  EXPECT_EQ(HexAt(CardFile("QPD00001.KVA"), 880 + 24 + 12, 8), "00 43 00 61 00 66 00 E9");
  const Outcome listing = Expect(0, {"ls", "--json", card()}, {"LC_ALL=C.UTF-8"});
  EXPECT_EQ(json::parse(listing.out)["tracks"][0]["title"], "Caf\xC3\xA9");
}

// The commands take list positions, while FileNumbers shows which file sits at each one, so an
// edit appears as a change in the order of the numbers. The tracks have 10, 20 and 30 units, which
// lets UnitCounts tell them apart as well.
TEST_F(KorvelToolTest, MvDivideAndCombineEditTheListByPosition) {
  Init();
  AddMode4(10, "A", 1);
  AddMode4(20, "B", 2);
  AddMode4(30, "C", 3);
  // The target is the position the track has afterwards: 1, 2, 3 becomes 2, 3, 1, and moving
  // position 3 to 1 restores the order.
  Expect(0, {"mv", card(), "1", "3"});
  EXPECT_EQ(FileNumbers(), (std::vector<unsigned>{2, 3, 1}));
  Expect(0, {"mv", card(), "3", "1"});
  EXPECT_EQ(FileNumbers(), (std::vector<unsigned>{1, 2, 3}));

  // The skip stands after the moves, so those are still tested in a build without the extras.
  SKIP_WITHOUT_AUDIO_EXTRAS();
  // Divide track 2 (20 units) before unit 5: the second half comes right behind it.
  const Outcome divided = Expect(0, {"divide", card(), "2", "5"});
  EXPECT_NE(divided.out.find("QPD00004.KVA"), std::string::npos) << divided.out;
  // The new half takes the next free file number, 4, but stands at position 3, behind the track it
  // came from.
  EXPECT_EQ(FileNumbers(), (std::vector<unsigned>{1, 2, 4, 3}));
  EXPECT_EQ(UnitCounts(), (std::vector<unsigned long>{10, 5, 15, 30}));
  // Track 2 now has 5 units, so 20 lies beyond its end, and dividing before unit 0 would leave an
  // empty first half. Exit status 1, not 2, shows that -1 is also taken as a number and refused as
  // a value.
  for (const char* unit : {"0", "20", "-1"}) {
    SCOPED_TRACE(unit);
    Expect(1, {"divide", card(), "2", unit});
  }

  // Undoes the division: 5 + 15 gives 20 units again, file 2 survives and file 4 is deleted.
  Expect(0, {"combine", card(), "2", "3"});
  EXPECT_EQ(FileNumbers(), (std::vector<unsigned>{1, 2, 3}));
  EXPECT_EQ(UnitCounts(), (std::vector<unsigned long>{10, 20, 30}));
  EXPECT_FALSE(platform::FileExists(CardFile("QPD00004.KVA").c_str()));
  // The halves stay separate parts within the one file, so combining does not restore the single
  // part the track began with. The check that follows must accept such a file.
  EXPECT_EQ(HexAt(CardFile("QPD00002.KVA"), 22, 2), "00 02");  // two parts now
  Expect(0, {"check", card()});

  const Outcome self = Expect(1, {"combine", card(), "1", "1"});
  EXPECT_NE(self.err.find("E_INVALIDARG (0x80070057)"), std::string::npos) << self.err;
}

// Tells apart deleting a track with its file and dropping just its entry, which leaves a file that
// check then reports.
TEST_F(KorvelToolTest, RmDeletesTracksOrOnlyTheirEntries) {
  Init();
  AddMode4(3, "A", 1);
  AddMode4(3, "B", 2);
  AddMode4(3, "C", 3);
  // The higher position comes first, so removing it does not shift the other one.
  Expect(0, {"rm", card(), "3", "1"});
  EXPECT_EQ(FileNumbers(), (std::vector<unsigned>{2}));
  EXPECT_FALSE(platform::FileExists(CardFile("QPD00001.KVA").c_str()));
  EXPECT_FALSE(platform::FileExists(CardFile("QPD00003.KVA").c_str()));

  // Position 1 is now file 2, the last one left; the file must outlive its entry.
  Expect(0, {"rm", "--keep-file", card(), "1"});
  EXPECT_TRUE(FileNumbers().empty());
  EXPECT_TRUE(platform::FileExists(CardFile("QPD00002.KVA").c_str()));
  const json check = ExpectJson({"check", "--json", card()}, 1);
  ASSERT_EQ(check["problems"].size(), 1u);
  EXPECT_EQ(check["problems"][0], "QPD00002.KVA: not in the playback list");

  // The list is empty by now, so even position 1 is out of range, and the message gives both the
  // position and the count.
  const Outcome outside = Expect(1, {"rm", card(), "1"});
  EXPECT_NE(outside.err.find("no track 1 (the list holds 0): E_INVALIDARG (0x80070057)"),
            std::string::npos)
      << outside.err;
}

// Builds an album with one track that has media and one that has just a title, then checks that
// compacting changes neither the content nor the size.
TEST_F(KorvelToolTest, AlbumCommandsMakeExtendListAndCompactAnAlbum) {
  const std::string album = dir_.File("ALBUM1.KAL");
  Expect(0, {"album", "new", album, "--title", "Best Of", "--number", "7"});
  EXPECT_EQ(HexAt(album, 0, 4), "41 4C 2D 30");   // "AL-0"
  EXPECT_EQ(HexAt(album, 12, 4), "00 00 06 80");  // data origin 1664
  EXPECT_EQ(HexAt(album, 32, 4), "00 00 00 07");
  Expect(0, {"album", "add", album, "--title", "Opening", "--media", "QPD00001.KVA", "--media",
             "QPD00002.KVA", "--duration", "500", "--tempo", "120"});
  Expect(0, {"album", "add", album, "--title", "Plain"});

  // Runs before and after compacting, so both states are held to the same expectations.
  const auto check_content = [&] {
    const json listing = ExpectJson({"album", "ls", "--json", album});
    EXPECT_EQ(listing["track_count"], 2);
    EXPECT_EQ(listing["album_number"], 7);
    const json& tracks = listing["tracks"];
    // One more than track_count, because entry 0 carries the album's own title and the two added
    // tracks follow it.
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[0]["attributes"][0]["text"], "Best Of");
    EXPECT_EQ(tracks[1]["attributes"][0]["text"], "Opening");
    const json& sequence = tracks[1]["attributes"][1];
    EXPECT_EQ(sequence["role"], "sequence");
    // Two media of 500 each play one after the other, so the sequence ends at 1000.
    EXPECT_EQ(sequence["fields"], json::parse(R"({"repeat":1,"begin":0,"end":1000})"));
    ASSERT_EQ(sequence["children"].size(), 3u);
    EXPECT_EQ(sequence["children"][0]["role"], "tempo");
    EXPECT_EQ(sequence["children"][0]["fields"], json::parse(R"({"resolution":480,"tempo":120})"));
    EXPECT_EQ(sequence["children"][2]["role"], "media");
    EXPECT_EQ(sequence["children"][2]["text"], "QPD00002.KVA");
    // The second medium begins where the first ends, at 500, while its clip times count from its
    // own start, 0 to 500.
    EXPECT_EQ(sequence["children"][2]["fields"],
              json::parse(R"({"type":0,"fill":0,"begin":500,"end":1000,"clip-begin":0,)"
                          R"("clip-end":500})"));
    EXPECT_EQ(tracks[2]["attributes"].size(), 1u);
  };
  check_content();
  const size_t size = ReadFileBytes(album).size();
  Expect(0, {"album", "compact", album});
  EXPECT_EQ(ReadFileBytes(album).size(), size);  // nothing dead to drop
  check_content();

  Expect(1, {"album", "ls", dir_.File("none.KAL")});
  Expect(1, {"album", "add", dir_.File("none.KAL")});
}

// Sets the fields in one call and reads them back with another, checking the bytes of the second
// name in between. --wide stores that name as big-endian UTF-16, with the code 0x8400 at offset
// 288 and the text at 304.
TEST_F(KorvelToolTest, NameSetThenGetRoundTripsEveryField) {
  Init();
  // The maker is given in hexadecimal, and 29 February is a date that exists in leap years alone.
  Expect(0, {"name", "set", card(), "--name1", "Travel", "--name2", "Ab", "--wide", "--maker",
             "0x77", "--date", "2024-02-29"});
  EXPECT_EQ(HexAt(CardFile("NAME.KVN"), 288, 2), "84 00");
  EXPECT_EQ(HexAt(CardFile("NAME.KVN"), 304, 6), "00 41 00 62 00 00");
  const json names = ExpectJson({"name", "get", "--json", card()});
  EXPECT_EQ(names["name1"]["text"], "Travel");
  EXPECT_EQ(names["name2"]["text"], "Ab");
  EXPECT_EQ(names["name2"]["code"], 0x8400);
  EXPECT_EQ(names["maker"], 0x77);
  EXPECT_EQ(names["date"], "2024-02-29");

  // Month 13 is a usage error and exits with 2; a card that is not there is a failed operation and
  // exits with 1.
  Expect(2, {"name", "set", card(), "--date", "2024-13-01"});
  Expect(1, {"name", "get", dir_.File("nowhere")});
}

// The clean run comes first as a baseline, so the problems found later can be put down to the
// damage done here. Each track has 60 units because that takes two data blocks, which leaves a
// second one to cut.
TEST_F(KorvelToolTest, CheckPassesACleanCardAndNamesEveryProblemOfABrokenOne) {
  Init();
  AddMode4(60, "A", 1);
  AddMode4(60, "B", 2);
  AddMode4(60, "C", 3);
  Expect(0, {"album", "new", CardFile("ALBUM1.KAL"), "--title", "X"});
  const json clean = ExpectJson({"check", "--json", card()});
  EXPECT_EQ(clean["ok"], true);
  EXPECT_EQ(clean["tracks"], 3);
  EXPECT_EQ(clean["audio_files"], 3);
  EXPECT_EQ(clean["albums"], 1);
  EXPECT_TRUE(clean["problems"].empty());

  ASSERT_TRUE(platform::DeleteFile(CardFile("QPD00002.KVA").c_str()));
  Bytes truncated = ReadFileBytes(CardFile("QPD00003.KVA"));
  // 2 * 16384 + 1000 = 33768 bytes: the header block, one whole data block and a fragment. This
  // gives two problems, a size that is no multiple of 16384 and a part table that claims 2 blocks
  // where 1 is whole.
  truncated.resize(2 * 16384 + 1000);  // the second data block cut short
  WriteFileBytes(CardFile("QPD00003.KVA"), truncated);

  const Outcome text = Expect(1, {"check", card()});
  EXPECT_NE(text.out.find("problem: track 2: QPD00002.KVA is missing"), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("problem: QPD00003.KVA: truncated"), std::string::npos) << text.out;
  const json broken = ExpectJson({"check", "--json", card()}, 1);
  EXPECT_EQ(broken["ok"], false);
  // The comparison covers the full array, so an extra problem or a different order fails as well.
  EXPECT_EQ(broken["problems"],
            json({"track 2: QPD00002.KVA is missing",
                  "QPD00003.KVA: truncated: 33768 bytes, not a whole number of 16384-byte blocks",
                  "QPD00003.KVA: the part table spans 2 blocks, the file holds 1"}));

  // ls names the missing file too, and fails.
  const json listing = ExpectJson({"ls", "--json", card()}, 1);
  // The truncated track is not among the problems of ls, unlike in the output of check.
  EXPECT_EQ(listing["problems"], json({"track 2: QPD00002.KVA is missing"}));
}

// Several files go into one call, and the results come back in the order of the arguments. The
// text file is kept for a call of its own, as it makes the command fail.
TEST_F(KorvelToolTest, InfoRecognisesEveryFileKindByContent) {
  Init();
  AddMode4(5, "A");
  Expect(0, {"album", "new", CardFile("ALBUM1.KAL")});
  WriteFileBytes(CardFile("notes.txt"), Bytes{'h', 'e', 'l', 'l', 'o'});
  const json info = ExpectJson({"info", "--json", CardFile("QPD00001.KVA"), CardFile("PBLIST.KVL"),
                                CardFile("ALBUM1.KAL"), CardFile("NAME.KVN")});
  ASSERT_EQ(info.size(), 4u);
  EXPECT_EQ(info[0]["kind"], "audio track");
  EXPECT_EQ(info[0]["units"], 5);
  // Unit numbers count from 0 and the end is inclusive, so 5 units run from 0 to 4.
  EXPECT_EQ(info[0]["parts"],
            json::parse(R"([{"blocks":1,"units":5,"start":0,"end":4,"connum0":0}])"));
  EXPECT_EQ(info[1]["kind"], "playback list");
  EXPECT_EQ(info[1]["entries"], json({1}));
  EXPECT_EQ(info[2]["kind"], "album");
  EXPECT_EQ(info[2]["data_origin"], 1664);
  EXPECT_EQ(info[3]["kind"], "name file");
  EXPECT_EQ(info[3]["name1"]["text"], "KORVEL");

  // The unknown file comes first on purpose: the name file after it must still be described
  // although the exit status is 1.
  const Outcome unknown = Expect(1, {"info", CardFile("notes.txt"), CardFile("NAME.KVN")});
  EXPECT_NE(unknown.err.find("not a file of a Korvel card"), std::string::npos) << unknown.err;
  EXPECT_NE(unknown.out.find("name file"), std::string::npos) << unknown.out;  // the rest goes on
}

// Separates a wrong command line, status 2, from an operation that failed, status 1. "card" is not
// a card the test makes, so status 2 also shows that the arguments are judged before the card is
// opened.
TEST_F(KorvelToolTest, UsageErrorsExitWithTwoAndHelpWithZero) {
  const std::string units = Units("u", 1, kMode4Unit);
  const std::vector<std::vector<std::string>> usage = {
      {},
      {"bogus"},
      {"ls"},
      {"add", "card", "--units", units},
      {"add", "card", "--units", units, "--mode", "8"},
      {"mv", "card", "1"},
      {"mv", "card", "one", "2"},
      {"thumb"},
      {"thumb", "get", "card", "1"},
      {"album"},
      {"name", "set", "card", "--maker", "70000"},
      {"info", "--bogus", "x"},
  };
  for (const auto& args : usage) Expect(2, args);
  // "ls" alone is a usage error above, yet "ls --help" succeeds, so help must be handled before
  // missing arguments are.
  for (const char* command : {"info", "ls", "init", "add", "rm", "mv", "divide", "combine", "thumb",
                              "album", "name", "check", "demo", "title", "group"}) {
    const Outcome help = Expect(0, {command, "--help"});
    EXPECT_NE(help.out.find("Usage"), std::string::npos) << command;
  }
}

// demo runs without Init because it makes the card itself. The separate check at the end confirms
// the result by exit status, apart from what demo prints about it.
TEST_F(KorvelToolTest, DemoMakesACardThatPassesItsOwnCheck) {
  const Outcome demo = Expect(0, {"demo", card()});
  EXPECT_NE(demo.out.find("Morning Walk"), std::string::npos) << demo.out;
  EXPECT_NE(demo.out.find("0 problems"), std::string::npos) << demo.out;
  EXPECT_EQ(FileNumbers(), (std::vector<unsigned>{1, 2, 3}));
  Expect(0, {"check", card()});
}

}  // namespace
}  // namespace testing
}  // namespace korvel
