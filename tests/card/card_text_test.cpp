// Text in and out of a card is UTF-8, stored in the card's encoding, whatever the process
// locale.
#include <clocale>

#include "card/card_test_fixture.h"

// glibc's newlocale drops the search path it builds from LOCPATH, which these tests set to find
// the locale they make (the card library looks each locale up once per process).
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:__argz_add_sep\n";
}

namespace korvel {
namespace testing {
namespace {

const char kJapanese[] = "\xE6\x97\xA5\xE6\x9C\xAC";  // 日本
const char kCafe[] = "Caf\xC3\xA9";                   // Café

// Sets the process locale for the scope.
class ProcessLocale {
 public:
  explicit ProcessLocale(const char* name) : previous_(std::setlocale(LC_ALL, nullptr)) {
    ok_ = std::setlocale(LC_ALL, name) != nullptr;
  }
  ~ProcessLocale() { std::setlocale(LC_ALL, previous_.c_str()); }
  bool ok() const { return ok_; }

 private:
  std::string previous_;
  bool ok_ = false;
};

// The non-UTF-8 locale the test script makes (see tests/card/CMakeLists.txt).
std::string EucLocale() { return "ja_JP.EUC-JP"; }

class CardTextTest : public CardTest, public ::testing::WithParamInterface<const char*> {};

// Under the C locale and under EUC-JP the card keeps UTF-8 on the card and UTF-8 in the API.
TEST_P(CardTextTest, Utf8TextRoundTripsWhateverTheProcessLocale) {
  const std::string locale = GetParam()[0] == '\0' ? EucLocale() : GetParam();
  ProcessLocale process(locale.c_str());
  ASSERT_TRUE(process.ok()) << "locale " << locale << " is not available";
  const std::string title = std::string(kCafe) + " " + kJapanese;
  {
    Card card = Card::Create(card_dir(), kJapanese);
    Add(card, 4, 5, title);
    Album album = Album::Create(CardFile("ALBUM1.KAL"), 1, title);
    MediaObject media;
    media.uri = std::string(kJapanese) + ".KVA";
    album.AddTrack({Attribute::Of(Sequence{}, {Attribute::Of(media)})});
    album.Close();
    NameFile names = NameFile::Open(card_dir(), Access::kReadWrite);
    Names n = names.Read();
    n.name2 = kCafe;
    n.char_code2 = kWideText;
    names.Write(n);
  }
  // Multi-byte fields hold UTF-8 bytes, wide ones UTF-16.
  EXPECT_EQ(HexAt(CardFile("PBLIST.KVL"), 32, 7), "E6 97 A5 E6 9C AC 00");
  EXPECT_EQ(HexAt(CardFile("QPD00001.KVA"), 32, 6), "43 61 66 C3 A9 20");
  EXPECT_EQ(HexAt(CardFile("NAME.KVN"), 304, 10), "00 43 00 61 00 66 00 E9 00 00");

  Card card = Card::Open(card_dir());
  EXPECT_EQ(card.list().name1, kJapanese);
  const TrackInfo track = card.track(1);
  EXPECT_EQ(track.name1, title);
  EXPECT_EQ(track.title(), title);
  EXPECT_EQ(TitleOf(track.attributes), title);
  const Names names = NameFile::Open(card_dir()).Read();
  EXPECT_EQ(names.name1, kJapanese);
  EXPECT_EQ(names.name2, kCafe);
  const AlbumInfo album = Album::Open(CardFile("ALBUM1.KAL")).Read();
  EXPECT_EQ(TitleOf(album.lists[0].attributes), title);
  ASSERT_EQ(album.lists[1].attributes.at(0).children.size(), 1u);
  EXPECT_EQ(std::get<MediaObject>(album.lists[1].attributes[0].children[0].content).uri,
            std::string(kJapanese) + ".KVA");
}

INSTANTIATE_TEST_SUITE_P(ProcessLocales, CardTextTest,
                         ::testing::Values("C", ""),  // "": the EUC-JP locale
                         [](const auto& param_info) {
                           return std::string(param_info.param[0] == '\0' ? "EucJp" : "C");
                         });

TEST_F(CardTest, ACardEncodingOtherThanUtf8IsWhatTheFilesHold) {
  ProcessLocale process("C");
  TextOptions euc;
  euc.encoding = "EUC-JP";
  {
    Card card = Card::Create(card_dir(), kJapanese, false, euc);
    EXPECT_EQ(card.encoding(), "EUC-JP");
    Add(card, 4, 5, kJapanese);
  }
  EXPECT_EQ(HexAt(CardFile("PBLIST.KVL"), 32, 5), "C6 FC CB DC 00");
  EXPECT_EQ(HexAt(CardFile("QPD00001.KVA"), 32, 5), "C6 FC CB DC 00");
  EXPECT_EQ(Card::Open(card_dir(), Access::kRead, euc).track(1).name1, kJapanese);
  // Read as UTF-8, the bytes are not text of that encoding: each bad one becomes '?'.
  EXPECT_EQ(Card::Open(card_dir()).list().name1, "????");
}

TEST_F(CardTest, RecodeReplacesWhatDoesNotConvert) {
  EXPECT_EQ(Recode(kCafe, "UTF-8", "ISO-8859-1"), "Caf\xE9");
  EXPECT_EQ(Recode(kJapanese, "UTF-8", "ASCII"), "??");
  EXPECT_EQ(Recode("a\xFF"
                   "b",
                   "UTF-8", "UTF-8"),
            "a?b");
}

}  // namespace
}  // namespace testing
}  // namespace korvel
