// The tool as a new user meets it, under the C locale, C.UTF-8 and a Japanese locale in EUC-JP:
// text that reads the same everywhere, checked numbers and dates, the commands people reach
// for, all on real temporary cards.
#include <iconv.h>

#include <filesystem>

#include "support/test_locale.h"
#include "tools/tool_test_fixture.h"

namespace korvel {
namespace testing {
namespace {

const char kJapanese[] = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // 日本語
const char kCardDir[] = "\xE3\x82\xAB\xE3\x83\xBC\xE3\x83\x89";   // カード

// `utf8` in the codeset `to`, as a person in that locale types it.
std::string Recoded(const std::string& utf8, const char* to) {
  iconv_t cd = iconv_open(to, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string out(utf8.size() * 4 + 8, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t left = utf8.size();
  char* put = &out[0];
  size_t room = out.size();
  const size_t done = iconv(cd, &in, &left, &put, &room);
  iconv_close(cd);
  if (done == static_cast<size_t>(-1)) return {};
  out.resize(out.size() - room);
  return out;
}

// The locales the tool runs under: their environment and their codeset.
struct Locale {
  std::string name;
  const char* codeset;
};

class ToolLocaleTest : public KorvelToolTest, public ::testing::WithParamInterface<Locale> {
 protected:
  static void SetUpTestSuite() {
    euc_ = new GeneratedLocale("ja_JP", "EUC-JP");
    sjis_ = new GeneratedLocale("ja_JP", "SHIFT_JIS");
  }
  static void TearDownTestSuite() {
    delete euc_;
    delete sjis_;
  }
  void SetUp() override {
    if (euc_->get() == nullptr) GTEST_SKIP() << euc_->error();
  }

  // The environment of a run in `locale` (all categories), finding the generated locales.
  static std::vector<std::string> In(const std::string& locale) {
    std::string path = euc_->directory();
    if (!sjis_->directory().empty()) path += (path.empty() ? "" : ":") + sjis_->directory();
    return {"LANG=" + locale, "LC_ALL=" + locale, "LOCPATH=" + path};
  }
  std::vector<std::string> Env() const { return In(GetParam().name); }
  // UTF-8 text as typed in this test's locale.
  std::string Typed(const std::string& utf8) const { return Recoded(utf8, GetParam().codeset); }

  static GeneratedLocale* euc_;
  static GeneratedLocale* sjis_;
};

GeneratedLocale* ToolLocaleTest::euc_ = nullptr;
GeneratedLocale* ToolLocaleTest::sjis_ = nullptr;

// A card in a directory with a Japanese name (its bytes UTF-8 on disk, as the card encoding's)
// lists and checks clean.
TEST_P(ToolLocaleTest, ACardUnderANonAsciiPathListsAndChecksClean) {
  const std::string typed_dir = dir_.File(kCardDir);
  Expect(0, {"init", typed_dir}, Env());
  const std::string units = Units("u", 5, kMode4Unit);
  Expect(0, {"add", typed_dir, "--units", units, "--mode", "4", "--title", "A"}, Env());
  EXPECT_TRUE(std::filesystem::exists(typed_dir + "/PBLIST.KVL"));
  Expect(0, {"ls", typed_dir}, Env());
  const Outcome check = Expect(0, {"check", typed_dir}, Env());
  EXPECT_NE(check.out.find("1 track, 1 audio file, 0 albums: 0 problems"), std::string::npos)
      << check.out;
}

// A title typed in any locale is stored as UTF-8 (header name 1) and UTF-16 (the attribute),
// and comes back in the locale's own codeset; --json is UTF-8 whatever the locale.
TEST_P(ToolLocaleTest, TitlesAreStoredInTheCardEncodingAndShownInTheLocale) {
  SKIP_WITHOUT_AUDIO_EXTRAS();
  Init();
  const std::string units = Units("u", 5, kMode4Unit);
  Expect(0, {"add", card(), "--units", units, "--mode", "4", "--title", Typed(kJapanese)}, Env());
  EXPECT_EQ(HexAt(CardFile("QPD00001.KVA"), 32, 10), "E6 97 A5 E6 9C AC E8 AA 9E 00");
  EXPECT_EQ(HexAt(CardFile("QPD00001.KVA"), 904 + 12, 6), "65 E5 67 2C 8A 9E");  // UTF-16BE
  const Outcome listing = Expect(0, {"ls", card()}, Env());
  EXPECT_NE(listing.out.find(Typed(kJapanese)), std::string::npos) << listing.out;
  const json parsed = ExpectJson({"ls", "--json", card()}, 0, Env());
  EXPECT_EQ(parsed["tracks"][0]["title"], kJapanese);
  EXPECT_EQ(parsed["tracks"][0]["name1"]["text"], kJapanese);
  EXPECT_EQ(parsed["json_version"], 1);
}

// A card written with --card-charset SHIFT_JIS under this locale reads back byte for byte under
// another locale with the same option.
TEST_P(ToolLocaleTest, ACardCharsetCarriesNamesAcrossLocales) {
  if (sjis_->get() == nullptr) GTEST_SKIP() << sjis_->error();
  SKIP_WITHOUT_AUDIO_EXTRAS();
  const std::vector<std::string> sjis = {"--card-charset", "SHIFT_JIS"};
  auto with = [&](std::vector<std::string> args) {
    args.insert(args.begin(), sjis.begin(), sjis.end());
    return args;
  };
  Expect(0, with({"init", card(), "--name", Typed(kJapanese)}), Env());
  const std::string units = Units("u", 5, kMode4Unit);
  Expect(0, with({"add", card(), "--units", units, "--mode", "4", "--title", Typed(kJapanese)}),
         Env());
  const std::string stored = "93 FA 96 7B 8C EA 00";  // 日本語 in Shift-JIS
  EXPECT_EQ(HexAt(CardFile("PBLIST.KVL"), 32, 7), stored);
  EXPECT_EQ(HexAt(CardFile("QPD00001.KVA"), 32, 7), stored);
  for (const char* other : {"C", "C.UTF-8", "ja_JP.EUC-JP"}) {
    SCOPED_TRACE(other);
    const json listing = ExpectJson(with({"ls", "--json", card()}), 0, In(other));
    EXPECT_EQ(listing["name1"]["text"], kJapanese);
    EXPECT_EQ(listing["tracks"][0]["name1"]["text"], kJapanese);
    // Renaming under the other locale stores the same bytes again.
    Expect(0,
           with({"title", "set", card(), "1",
                 Recoded(kJapanese, other[0] == 'j' ? "EUC-JP" : "UTF-8")}),
           In(other));
    EXPECT_EQ(HexAt(CardFile("QPD00001.KVA"), 32, 7), stored);
  }
}

// Text the card encoding cannot hold, or a name longer than its field, is refused and the
// card is left as it was; what the terminal cannot show, and controls, are escaped visibly.
TEST_P(ToolLocaleTest, TextThatDoesNotFitIsRefusedAndControlsAreEscaped) {
  SKIP_WITHOUT_AUDIO_EXTRAS();
  Init();
  const std::string units = Units("u", 5, kMode4Unit);
  std::string long_title;
  for (int i = 0; i < 200; ++i) long_title += "\xE3\x81\x82";  // あ, 600 bytes in UTF-8
  const Outcome cut = Expect(
      1, {"add", card(), "--units", units, "--mode", "4", "--title", Typed(long_title)}, Env());
  EXPECT_NE(cut.err.find("holds at most 255 bytes; the text takes 600 in UTF-8"), std::string::npos)
      << cut.err;
  if (sjis_->get() != nullptr) {
    const Outcome missing =
        Expect(1,
               {"--card-charset", "SHIFT_JIS", "add", card(), "--units", units, "--mode", "4",
                "--title", Typed("\xC3\xA9")},  // é: in EUC-JP, not in Shift-JIS
               Env());
    EXPECT_NE(missing.err.find("U+00E9 has no form in the card encoding SHIFT_JIS"),
              std::string::npos)
        << missing.err;
  }
  EXPECT_EQ(ExpectJson({"ls", "--json", card()})["tracks"].size(), 0u);

  // A list and a title that would drive the terminal reach it as visible escapes.
  const std::string hostile = "\x1B]0;OWNED\x07\x1B[2J";
  Expect(0, {"init", "--force", "--name", hostile, card()}, Env());
  Expect(0, {"add", card(), "--units", units, "--mode", "4", "--title", "ok\xF0\x9F\x98\x80"},
         In("C.UTF-8"));
  const Outcome listing = Expect(0, {"ls", card()}, Env());
  EXPECT_EQ(listing.out.find('\x1B'), std::string::npos);
  EXPECT_NE(listing.out.find("\"\\e]0;OWNED\\a\\e[2J\""), std::string::npos) << listing.out;
  const bool unicode = std::string(GetParam().codeset) == "UTF-8";
  EXPECT_NE(listing.out.find(unicode ? "ok\xF0\x9F\x98\x80" : "ok\\u{1F600}"), std::string::npos)
      << listing.out;
  const json parsed = ExpectJson({"ls", "--json", card()}, 0, Env());
  EXPECT_EQ(parsed["name1"]["text"], hostile);
  EXPECT_NE(Run({"ls", "--json", card()}, Env()).out.find("\\u001b]0;OWNED\\u0007"),
            std::string::npos);
}

// ls pads its columns by the columns text takes on the terminal, not by bytes.
TEST_P(ToolLocaleTest, LsAlignsColumnsByDisplayWidth) {
  SKIP_WITHOUT_AUDIO_EXTRAS();
  Init();
  AddMode4(3, "ab", 1);
  const std::string units = Units("u", 3, kMode4Unit, 2);
  Expect(0, {"add", card(), "--units", units, "--mode", "4", "--title", Typed(kJapanese)}, Env());
  const Outcome listing = Expect(0, {"ls", card()}, Env());
  // Both rows put "mode" at the same column: 2 + 6 columns of title, each padded to 24.
  const std::string ascii_row = "ab" + std::string(22, ' ') + "  mode 4";
  const std::string wide_row = Typed(kJapanese) + std::string(18, ' ') + "  mode 4";
  EXPECT_NE(listing.out.find(ascii_row), std::string::npos) << listing.out;
  EXPECT_NE(listing.out.find(wide_row), std::string::npos) << listing.out;
}

INSTANTIATE_TEST_SUITE_P(Locales, ToolLocaleTest,
                         ::testing::Values(Locale{"C", "UTF-8"}, Locale{"C.UTF-8", "UTF-8"},
                                           Locale{"ja_JP.EUC-JP", "EUC-JP"}),
                         [](const ::testing::TestParamInfo<Locale>& param) {
                           return param.index == 0   ? std::string("C")
                                  : param.index == 1 ? std::string("CUtf8")
                                                     : std::string("JapaneseEucJp");
                         });

// Numbers are checked against their fields and dates against the calendar; nothing is written.
TEST_F(KorvelToolTest, NumbersAndDatesOutOfTheirFieldAreRefused) {
  Init();
  const std::string album = dir_.File("ALBUM1.KAL");
  Expect(0, {"album", "new", album});
  const Bytes before = ReadFileBytes(album);
  const Bytes names = ReadFileBytes(CardFile("NAME.KVN"));
  struct Case {
    std::vector<std::string> args;
    const char* says;
  };
  const std::vector<Case> cases = {
      {{"album", "add", album, "--media", "A", "--duration", "99999999999"}, "--duration"},
      {{"album", "add", album, "--media", "A", "--duration", "-5"}, "--duration"},
      {{"album", "add", album, "--media", "A", "--duration", "0"}, "--duration"},
      {{"album", "add", album, "--media", "A", "--tempo", "0"}, "--tempo"},
      {{"album", "add", album, "--media", "A", "--media", "B", "--duration", "3000000000"},
       "--duration"},
      {{"album", "new", dir_.File("ALBUM2.KAL"), "--number", "4294967296"}, "--number"},
      {{"name", "set", card(), "--date", "2023-02-29"}, "--date"},
      {{"name", "set", card(), "--date", "24-1-1"}, "--date"},
      {{"name", "set", card(), "--maker", "-1"}, "--maker"},
      {{"add", card(), "--units", "x", "--mode", "4", "--thumb-size", "256"}, "--thumb-size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[c.args.size() - 1]);
    const Outcome outcome = Expect(2, c.args);
    EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
  }
  EXPECT_EQ(ToHex(ReadFileBytes(album)), ToHex(before));
  EXPECT_EQ(ToHex(ReadFileBytes(CardFile("NAME.KVN"))), ToHex(names));
  EXPECT_FALSE(std::filesystem::exists(dir_.File("ALBUM2.KAL")));
  // A date is refused for its form, or for a day the calendar does not have.
  EXPECT_EQ(Expect(2, {"name", "set", card(), "--date", "2023-02-29"}).err,
            "korvel: --date: \"2023-02-29\" is not a calendar date in the form YYYY-MM-DD (that "
            "day does not exist)\n");
  EXPECT_EQ(Expect(2, {"name", "set", card(), "--date", "2024-1-01"}).err,
            "korvel: --date: \"2024-1-01\" is not a calendar date in the form YYYY-MM-DD\n");

  // A leap day is a date; it is printed back the same way.
  Expect(0, {"name", "set", card(), "--date", "2024-02-29"});
  EXPECT_NE(Run({"name", "get", card()}).out.find("2024-02-29"), std::string::npos);
}

// The small things: --version, an unknown command named as such, "-" for the standard
// streams, errors in words, plurals, paths, part ranges and dates printed right.
TEST_F(KorvelToolTest, TheInterfaceSpeaksPlainly) {
  const Outcome version = Expect(0, {"--version"});
  EXPECT_EQ(version.out.rfind("korvel ", 0), 0u) << version.out;
  const Outcome unknown = Expect(2, {"frobnicate"});
  EXPECT_NE(unknown.err.find("no command 'frobnicate'"), std::string::npos) << unknown.err;

  Init();
  const std::string units = Units("u", 1000, kMode4Unit);
  const Outcome added = Expect(0, {"add", card() + "/", "--units", "-", "--mode", "4"}, {}, units);
  EXPECT_NE(added.out.find("added track 1: 1000 units of mode 4"), std::string::npos) << added.out;
  const Outcome quiet =
      Expect(0, {"-q", "add", card(), "--units", "-", "--mode", "4"}, {}, Units("v", 1, 304));
  EXPECT_EQ(quiet.out, "");
  const Outcome listing = Expect(0, {"ls", card() + "/"});
  EXPECT_NE(listing.out.find(card() + "/PBLIST.KVL: \"KORVEL\", 2 entries"), std::string::npos)
      << listing.out;
  const Outcome check = Expect(0, {"check", card() + "//"});
  EXPECT_NE(check.out.find(card() + ": 2 tracks, 2 audio files, 0 albums: 0 problems"),
            std::string::npos)
      << check.out;
  // 1000 units of mode 4 (53 a block): 19 blocks, the last ending at unit 46.
  const Outcome info = Expect(0, {"info", CardFile("QPD00001.KVA")});
  EXPECT_NE(info.out.find("part 0: 19 blocks, 1000 units (0 to 999)"), std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("1000 units  1 part "), std::string::npos) << info.out;

  Expect(0, {"album", "new", CardFile("ALBUM1.KAL")});
  const Outcome album = Expect(0, {"album", "ls", CardFile("ALBUM1.KAL")});
  EXPECT_NE(album.out.find("0 tracks"), std::string::npos) << album.out;
  const size_t updated = album.out.find("updated ");
  ASSERT_NE(updated, std::string::npos) << album.out;
  const std::string date = album.out.substr(updated + 8, 10);
  EXPECT_TRUE(date[4] == '-' && date[7] == '-' &&
              date.find_first_not_of("0123456789-") == std::string::npos)
      << date;

  const Outcome nowhere = Expect(1, {"ls", dir_.File("nowhere") + "/deeper"});
  EXPECT_NE(nowhere.err.find("PBLIST.KVL: file not found"), std::string::npos) << nowhere.err;
  const Outcome no_dir =
      Expect(1, {"thumb", "get", card(), "1", dir_.File("no-such-dir") + "/x.jpg"});
  EXPECT_EQ(no_dir.err.find("platform error"), std::string::npos) << no_dir.err;
}

// title set, add --from-dir, group ls|new|add|rm and album rm|mv.
TEST_F(KorvelToolTest, TheEverydayCommandsEditTitlesGroupsAndAlbums) {
  SKIP_WITHOUT_AUDIO_EXTRAS();
  Init();
  const std::string folder = dir_.File("recordings");
  std::filesystem::create_directory(folder);
  WriteFileBytes(folder + "/02 Evening.units", Bytes(3 * kMode4Unit, 0x22));
  WriteFileBytes(folder + "/01 Morning.units", Bytes(2 * kMode4Unit, 0x11));
  const Outcome batch = Expect(0, {"add", card(), "--from-dir", folder, "--mode", "4"});
  EXPECT_NE(batch.out.find("added track 2: 3 units of mode 4, \"02 Evening\""), std::string::npos)
      << batch.out;
  EXPECT_EQ(UnitCounts(), (std::vector<unsigned long>{2, 3}));
  WriteFileBytes(folder + "/03 Broken.units", Bytes(kMode4Unit + 1, 0x33));
  Expect(1, {"add", card(), "--from-dir", folder, "--mode", "4"});
  EXPECT_EQ(UnitCounts(), (std::vector<unsigned long>{2, 3}));  // nothing of the batch went in

  Expect(0, {"title", "set", card(), "2", "Night"});
  const json listing = ExpectJson({"ls", "--json", card()});
  EXPECT_EQ(listing["tracks"][1]["title"], "Night");
  EXPECT_EQ(HexAt(CardFile("QPD00002.KVA"), 32, 6), "4E 69 67 68 74 00");
  Expect(1, {"title", "set", card(), "3", "None"});

  Expect(0, {"group", "new", card(), "2"});
  Expect(0, {"group", "add", card(), "3", "1"});
  const json groups = ExpectJson({"group", "ls", "--json", card()});
  ASSERT_EQ(groups["groups"].size(), 1u);
  EXPECT_EQ(groups["groups"][0]["position"], 3);
  EXPECT_EQ(groups["groups"][0]["entries"], json({2, 1}));
  Expect(0, {"check", card()});
  Expect(1, {"group", "add", card(), "1", "2"});  // a track is no group
  Expect(0, {"group", "rm", card(), "3"});
  EXPECT_TRUE(ExpectJson({"group", "ls", "--json", card()})["groups"].empty());
  EXPECT_EQ(FileNumbers(), (std::vector<unsigned>{1, 2}));

  const std::string album = CardFile("ALBUM1.KAL");
  Expect(0, {"album", "new", album});
  for (const char* title : {"One", "Two", "Three"}) {
    Expect(0, {"album", "add", album, "--title", title});
  }
  Expect(0, {"album", "mv", album, "1", "3"});
  Expect(0, {"album", "rm", album, "1"});
  const json tracks = ExpectJson({"album", "ls", "--json", album})["tracks"];
  ASSERT_EQ(tracks.size(), 3u);  // the album list and two tracks
  EXPECT_EQ(tracks[1]["attributes"][0]["text"], "Three");
  EXPECT_EQ(tracks[2]["attributes"][0]["text"], "One");
  Expect(1, {"album", "rm", album, "3"});
}

}  // namespace
}  // namespace testing
}  // namespace korvel
