/*
 * Checks how card text is made fit for a terminal, how arguments are turned into UTF-8, how wide
 * text is in columns and how numbers are parsed for a field. The results of the text functions
 * depend on the thread's locale, so those tests set one first and keep it in scope while they
 * compare. Tables pair each input with its exact result, error messages included. The Japanese
 * cases share a fixture that skips them where its locale cannot be had.
 */
#include "terminal_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/test_locale.h"
#include "support/test_support.h"

namespace korvel_tool {
namespace {

using korvel::testing::GeneratedLocale;
using korvel::testing::ThreadLocale;

// Also used in failure messages, so that a failing case does not send its raw control bytes to the
// terminal running the tests.
std::string Hex(const std::string& bytes) {
  return korvel::testing::ToHex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The text every locale shows the same way: what could drive the terminal comes out escaped.
TEST(TerminalTextTest, ControlCharactersNeverReachTheTerminal) {
  // Some literals are split because a hex escape takes in every hex digit after it: `\x9B`
  // followed directly by `2J` would be read as `\x9B2`. The backslash is doubled in the output so
  // that a literal `\e` in a title cannot pass for an escaped control character.
  const struct {
    const char* card;
    const char* shown;
  } cases[] = {
      {"\x1B]0;OWNED\x07\x1B[2J", "\\e]0;OWNED\\a\\e[2J"},
      {"a\rb\nc\td\b\v\f", "a\\rb\\nc\\td\\b\\v\\f"},
      {"x\x01y\x7F", "x\\x01y\\x7F"},
      {"\xC2\x9B"
       "2J\xC2\x85",
       "\\u{009B}2J\\u{0085}"},  // C1: CSI and NEL
      {"abc\xE2\x80\xAE"
       "fdp.exe",
       "abc\\u{202E}fdp.exe"},  // right-to-left override
      {"C:\\new", "C:\\\\new"},
      {"\xFF\xC3(", "\\xFF\\xC3("},  // no UTF-8
      {"", ""},
  };
  for (const char* locale : {"C", "C.UTF-8"}) {
    ThreadLocale scope(locale);
    ASSERT_TRUE(scope.ok()) << locale;
    for (const auto& c : cases) {
      EXPECT_EQ(TerminalText(c.card), c.shown) << locale << ": " << Hex(c.card);
    }
  }
}

// The C and POSIX locales count as UTF-8 here, so accented letters, kanji and emoji come out
// unescaped under them too.
TEST(TerminalTextTest, Utf8LocalesShowEveryCharacter) {
  const std::string text = "Caf\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x8E\xB5";
  for (const char* locale : {"C", "POSIX", "C.UTF-8"}) {
    ThreadLocale scope(locale);
    ASSERT_TRUE(scope.ok()) << locale;
    EXPECT_EQ(TerminalText(text), text) << locale;
  }
}

// Runs its tests under a generated EUC-JP locale. `scope_` uses the locale that `euc_` owns, so
// TearDown ends the scope first, and the member order keeps that true on destruction.
class JapaneseLocaleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping leaves SetUp at once with `scope_` still null; the test body does not run, and the
    // reset in TearDown does nothing.
    if (euc_.get() == nullptr) GTEST_SKIP() << euc_.error();
    scope_ = std::make_unique<ThreadLocale>(euc_.get());
  }
  void TearDown() override { scope_.reset(); }

  GeneratedLocale euc_{"ja_JP", "EUC-JP"};
  std::unique_ptr<ThreadLocale> scope_;
};

TEST_F(JapaneseLocaleTest, OutputIsInTheLocaleWithWhatItLacksEscaped) {
  EXPECT_EQ(Hex(TerminalText("\xE6\x9D\xB1\xE4\xBA\xAC")), "C5 EC B5 FE");  // 東京
  // Hangul and an emoji are not in EUC-JP; escapes and controls stay plain ASCII.
  EXPECT_EQ(TerminalText("A\xED\x95\x9C"
                         "B\xF0\x9F\x8E\xB5"),
            "A\\u{D55C}B\\u{1F3B5}");
  EXPECT_EQ(Hex(TerminalText("\xE6\x9D\xB1\x1B")), "C5 EC 5C 65");
  EXPECT_EQ(TerminalWidth("\xE6\x9D\xB1\xED\x95\x9C"), 2u + 8u);
}

TEST_F(JapaneseLocaleTest, ArgumentsAreReadFromTheLocale) {
  const Parsed<std::string> tokyo = Utf8FromTerminal("\xC5\xEC\xB5\xFE");
  ASSERT_TRUE(tokyo.ok) << tokyo.error;
  EXPECT_EQ(tokyo.value, "\xE6\x9D\xB1\xE4\xBA\xAC");
  // 0xC5 opens a two-byte character whose second byte is absent. The message counts bytes from 1,
  // so after `a` and `b` it is byte 3.
  const Parsed<std::string> broken = Utf8FromTerminal("ab\xC5");
  EXPECT_FALSE(broken.ok);
  EXPECT_EQ(broken.error, "the argument is not valid EUC-JP text (at byte 3)");
}

TEST(TerminalTextTest, ArgumentsUnderTheCLocaleAreUtf8) {
  ThreadLocale scope("C");
  ASSERT_TRUE(scope.ok());
  const Parsed<std::string> name = Utf8FromTerminal("\xE3\x82\xAB\xE3\x83\xBC\xE3\x83\x89");
  ASSERT_TRUE(name.ok) << name.error;
  EXPECT_EQ(name.value, "\xE3\x82\xAB\xE3\x83\xBC\xE3\x83\x89");
  const Parsed<std::string> latin1 = Utf8FromTerminal("caf\xE9");
  EXPECT_FALSE(latin1.ok);
  EXPECT_EQ(latin1.error, "the argument is not valid UTF-8 text (at byte 4)");
}

TEST(TerminalTextTest, WidthsInColumns) {
  ThreadLocale scope("C.UTF-8");
  ASSERT_TRUE(scope.ok());
  const struct {
    const char* text;
    size_t columns;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"\xE6\x9D\xB1\xE4\xBA\xAC", 4},  // wide
      {"\xEF\xBD\xB1", 1},              // halfwidth katakana
      {"e\xCC\x81", 1},                 // e + combining acute
      {"\xF0\x9F\x8E\xB5", 2},          // emoji
      {"\xEA\xB0\x80", 2},              // Hangul syllable
      {"a\x1B"
       "b",
       4},          // a\eb
      {"\xFF", 4},  // \xFF
  };
  for (const auto& c : cases) EXPECT_EQ(TerminalWidth(c.text), c.columns) << Hex(c.text);
  // The two kanji are 6 bytes but 4 columns, so 2 spaces are added; padding by bytes would add
  // none. Text wider than the field, as in the last case, is returned whole and not cut.
  EXPECT_EQ(PadToWidth("\xE6\x9D\xB1\xE4\xBA\xAC", 6), "\xE6\x9D\xB1\xE4\xBA\xAC  ");
  EXPECT_EQ(PadToWidth("abc", 6), "abc   ");
  EXPECT_EQ(PadToWidth("abcdefg", 6), "abcdefg");
}

// Two refusals are kept apart: a well-formed whole number outside the field is out of range, even
// with 30 digits, while `+5` or a leading space makes the text no number at all.
TEST(ValueTest, NumbersAreCheckedAgainstTheirField) {
  const struct {
    const char* text;
    bool ok;
    uint32_t value;
    const char* error;
  } cases[] = {
      {"0", true, 0, ""},
      {"4294967295", true, 4294967295u, ""},
      {"0x1F", true, 31, ""},
      {"007", true, 7, ""},
      {"99999999999", false, 0, "duration 99999999999 is out of range: 0 to 4294967295"},
      {"4294967296", false, 0, "duration 4294967296 is out of range: 0 to 4294967295"},
      {"-5", false, 0, "duration -5 is out of range: 0 to 4294967295"},
      {"123456789012345678901234567890", false, 0,
       "duration 123456789012345678901234567890 is out of range: 0 to 4294967295"},
      {"", false, 0, "duration \"\" is not a whole number (0 to 4294967295)"},
      {"12s", false, 0, "duration \"12s\" is not a whole number (0 to 4294967295)"},
      {"+5", false, 0, "duration \"+5\" is not a whole number (0 to 4294967295)"},
      {"1.5", false, 0, "duration \"1.5\" is not a whole number (0 to 4294967295)"},
      {" 5", false, 0, "duration \" 5\" is not a whole number (0 to 4294967295)"},
      {"0x-5", false, 0, "duration \"0x-5\" is not a whole number (0 to 4294967295)"},
  };
  for (const auto& c : cases) {
    const Parsed<uint32_t> number = ParseField<uint32_t>(c.text, "duration");
    EXPECT_EQ(number.ok, c.ok) << c.text;
    // On failure the value is 0, and on success the error is empty, so all three members are
    // compared in every case.
    EXPECT_EQ(number.value, c.value) << c.text;
    EXPECT_EQ(number.error, c.error) << c.text;
  }
  // Where zero means nothing, the field starts at 1.
  EXPECT_EQ(ParseField<uint16_t>("0", "tempo", 1).error, "tempo 0 is out of range: 1 to 65535");
  EXPECT_EQ(ParseField<uint16_t>("65535", "tempo", 1).value, 65535);
  // The range follows the field's type, so the -5 refused above for an unsigned field is valid
  // here.
  const Parsed<int32_t> offset = ParseField<int32_t>("-5", "offset");
  EXPECT_TRUE(offset.ok);
  EXPECT_EQ(offset.value, -5);
  EXPECT_EQ(ParseField<int32_t>("2147483648", "offset").error,
            "offset 2147483648 is out of range: -2147483648 to 2147483647");
}

}  // namespace
}  // namespace korvel_tool
