/*
 * Checks how text moves between UTF-16 and the bytes of a code page, and the path and field
 * helpers that take such text. Most tests first make a ThreadLocale, since CodePage::kThread takes
 * its codeset from the calling thread's locale; that object has to exist before the first
 * conversion and live until the last. Strings usually go out to bytes, are compared with literal
 * bytes, and come back again, so that an error in one direction cannot hide behind the same error
 * in the other.
 */
#include <gtest/gtest.h>

#include <locale.h>

#include "common/text_fields.h"
#include "korvel/comptr.h"
#include "korvel/platform.h"
#include "support/test_locale.h"
#include "support/test_support.h"

namespace korvel {
namespace {

using platform::CodePage;

using testing::GeneratedLocale;
using testing::ThreadLocale;

TEST(Text, RoundTripInUtf8Locale) {
  ThreadLocale utf8("C.UTF-8");
  ASSERT_TRUE(utf8.ok());
  EXPECT_EQ(platform::CodesetName(CodePage::kThread), "UTF-8");
  // Covers UTF-8 lengths from one to four bytes. The last character is a surrogate pair in UTF-16,
  // so 10 units become 17 bytes: 3 + 2 + 1 + 6 + 1 + 4.
  const std::u16string name = u"Caf\u00e9 \u6771\u4eac \U0001F3B5";
  const std::string bytes = platform::WideToMultiByte(name.data(), name.size(), CodePage::kThread);
  EXPECT_EQ(bytes, "Caf\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x8E\xB5");
  EXPECT_EQ(platform::MultiByteToWide(bytes.data(), bytes.size(), CodePage::kThread), name);
}

// 東京のカード, as UTF-16 and as UTF-8.
const std::u16string kJapanese = u"\u6771\u4eac\u306e\u30ab\u30fc\u30c9";
// Six characters of three bytes each, 18 bytes in all; comparisons with std::string stop at the
// array's closing zero.
const char kJapaneseUtf8[] =
    "\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\xAE\xE3\x82\xAB\xE3\x83\xBC\xE3\x83\x89";

TEST(Text, CAndPosixLocalesConvertAsUtf8) {
  for (const char* name : {"C", "POSIX"}) {
    SCOPED_TRACE(name);
    ThreadLocale c(name);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(platform::CodesetName(CodePage::kThread), "UTF-8");
    const std::string bytes =
        platform::WideToMultiByte(kJapanese.data(), kJapanese.size(), CodePage::kThread);
    EXPECT_EQ(testing::ToHex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
              "E6 9D B1 E4 BA AC E3 81 AE E3 82 AB E3 83 BC E3 83 89");
    EXPECT_EQ(platform::MultiByteToWide(bytes.data(), bytes.size(), CodePage::kThread), kJapanese);
    // A cut keeps whole characters: 7 bytes hold two of the three-byte ones.
    EXPECT_EQ(platform::MultiByteCutLength(bytes.data(), bytes.size(), 7, CodePage::kThread), 6u);
    // Bytes that are no UTF-8 still come out as one '?' each.
    EXPECT_EQ(platform::MultiByteToWide("A\xE9"
                                        "B",
                                        3, CodePage::kThread),
              u"A?B");
  }
}

TEST(Text, JapanesePathUnderTheCLocaleReachesTheFile) {
  ThreadLocale c("C");
  ASSERT_TRUE(c.ok());
  testing::TempDir dir;
  const std::u16string name = kJapanese + u".kva";
  std::string path;
  ASSERT_EQ(PathFromBstr((testing::U16(dir.path() + "/") + name).c_str(), &path), S_OK);
  EXPECT_EQ(path, dir.path() + "/" + kJapaneseUtf8 + ".kva");
  const platform::FileHandle file = platform::OpenFile(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                                       0, platform::Disposition::kCreateAlways);
  ASSERT_NE(file, platform::kNoFile) << platform::GetLastError();
  EXPECT_TRUE(platform::CloseFile(file));
  std::vector<std::string> names;
  // The listing gives the name as stored on disk, without its directory, so decoding it must
  // return the very string the test began with.
  ASSERT_TRUE(platform::FindFiles(dir.path().c_str(), "*.kva", &names));
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(platform::MultiByteToWide(names[0].data(), names[0].size(), CodePage::kThread), name);
}

// Makes no ThreadLocale on purpose, so the result depends on nothing in this program having called
// setlocale before.
TEST(Text, TheProcessLocaleStartsAsCAndConvertsAsUtf8) {
  // A program that never calls setlocale runs in the C locale: the system page is UTF-8 too.
  const std::string bytes =
      platform::WideToMultiByte(kJapanese.data(), kJapanese.size(), CodePage::kSystem);
  EXPECT_EQ(bytes, kJapaneseUtf8);
}

TEST(Text, OtherLocalesKeepTheirCodeset) {
  GeneratedLocale euc("ja_JP", "EUC-JP");
  if (euc.get() == nullptr) GTEST_SKIP() << euc.error();
  // Made from the locale of euc, which is declared first and therefore outlives it.
  ThreadLocale japanese(euc.get());
  EXPECT_EQ(platform::CodesetName(CodePage::kThread), "EUC-JP");
  const std::u16string tokyo = u"\u6771\u4eac";
  const std::string bytes =
      platform::WideToMultiByte(tokyo.data(), tokyo.size(), CodePage::kThread);
  EXPECT_EQ(testing::ToHex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
            "C5 EC B5 FE");
  EXPECT_EQ(platform::MultiByteToWide(bytes.data(), bytes.size(), CodePage::kThread), tokyo);
  // Both characters take two bytes here, so a limit of 3 holds one whole character and the cut
  // falls at 2.
  EXPECT_EQ(platform::MultiByteCutLength(bytes.data(), bytes.size(), 3, CodePage::kThread), 2u);
  // What EUC-JP cannot hold becomes '?', as before.
  const std::u16string note = u"A\U0001F3B5B";
  // The surrogate pair counts as one character: four units become three bytes, with one '?' rather
  // than two.
  EXPECT_EQ(platform::WideToMultiByte(note.data(), note.size(), CodePage::kThread), "A?B");
}

TEST(Text, CutsNeverSplitACharacter) {
  ThreadLocale utf8("C.UTF-8");
  ASSERT_TRUE(utf8.ok());
  const std::string text = "ab\xE6\x9D\xB1";  // two bytes, then one three-byte character
  for (size_t max = 0; max <= 6; ++max) {
    const size_t cut =
        platform::MultiByteCutLength(text.data(), text.size(), max, CodePage::kThread);
    // The text has 5 bytes. Limits 0 to 2 fall on character boundaries and are kept, 3 and 4 would
    // land inside the last character and drop back to 2, and 6 lies past the end and gives the
    // full length 5.
    EXPECT_EQ(cut, max < 2 ? max : (max < 5 ? 2 : 5)) << "max " << max;
  }
  EXPECT_EQ(CutMultiByte(std::string(300, 'x'), 255).size(), 255u);
}

TEST(Text, FieldsByCharacterCode) {
  ThreadLocale utf8("C.UTF-8");
  // Never cleared, neither at the start nor between calls. Since all eight bytes are compared each
  // time, every call must also overwrite the part behind its text with zeros.
  uint8_t field[8];
  // The two numbers after the code are separate limits. With 0x8400 the second one counts, in
  // UTF-16 units written high byte first; the byte limit of 0 has no effect.
  EncodeTextField(u"AB", 0x8400, 0, 3, field, sizeof field);
  EXPECT_EQ(testing::ToHex(field, 8), "00 41 00 42 00 00 00 00");
  EncodeTextField(u"ABCDE", 0x8401, 0, 255, field, sizeof field);  // three units and a zero fit
  EXPECT_EQ(testing::ToHex(field, 8), "00 41 00 42 00 43 00 00");
  // With code 1 the first limit counts, in bytes, and the unit limit of 0 has no effect.
  EncodeTextField(u"AB", 0x0001, 255, 0, field, sizeof field);
  EXPECT_EQ(testing::ToHex(field, 8), "41 42 00 00 00 00 00 00");
  EncodeTextField(u"\u6771\u4eac", 0, 5, 0, field, sizeof field);  // 6 bytes cut to 5: one char
  EXPECT_EQ(testing::ToHex(field, 8), "E6 9D B1 00 00 00 00 00");
  EncodeTextField(nullptr, 0, 255, 255, field, sizeof field);
  EXPECT_EQ(testing::ToHex(field, 8), "00 00 00 00 00 00 00 00");

  ScopedBstr text;
  // The 'C' behind the zero unit must not appear in the result: decoding ends at the first zero
  // even though the field goes on.
  const uint8_t wide[] = {0x00, 0x41, 0x00, 0x42, 0x00, 0x00, 0x00, 0x43};
  ASSERT_EQ(DecodeTextField(wide, sizeof wide, 0x8455, 255, &text), S_OK);
  EXPECT_EQ(std::u16string(text.get()), u"AB");  // low byte of the code not interpreted
  text.Reset();
  const uint8_t full[] = {'A', 'B', 'C', 'D'};  // no terminator: stops at the field's end
  ASSERT_EQ(DecodeTextField(full, sizeof full, 0, 255, &text), S_OK);
  EXPECT_EQ(std::u16string(text.get()), u"ABCD");
  text.Reset();
  ASSERT_EQ(DecodeTextField(wide, sizeof wide, 0x8400, 1, &text), S_OK);  // unit limit
  EXPECT_EQ(std::u16string(text.get()), u"A");
}

TEST(Text, PathsFromNames) {
  std::string path;
  EXPECT_EQ(PathFromBstr(nullptr, &path), E_INVALIDARG);
  // 259 characters are the longest name accepted and 260 is refused, which leaves room for a
  // closing zero in 260.
  EXPECT_EQ(PathFromBstr(testing::U16(std::string(259, 'a')).c_str(), &path), S_OK);
  EXPECT_EQ(PathFromBstr(testing::U16(std::string(260, 'a')).c_str(), &path), E_INVALIDARG);
}

}  // namespace
}  // namespace korvel
