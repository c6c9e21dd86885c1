#include <gtest/gtest.h>

#include <locale.h>

#include "common/text_fields.h"
#include "korvel/platform.h"
#include "support/test_support.h"

namespace korvel {
namespace {

using platform::CodePage;

// Puts the calling thread in a locale for the scope.
class ThreadLocale {
 public:
  explicit ThreadLocale(const char* name) : locale_(::newlocale(LC_ALL_MASK, name, nullptr)) {
    previous_ = ::uselocale(locale_ != nullptr ? locale_ : LC_GLOBAL_LOCALE);
  }
  ~ThreadLocale() {
    ::uselocale(previous_);
    if (locale_ != nullptr) ::freelocale(locale_);
  }
  bool ok() const { return locale_ != nullptr; }

 private:
  locale_t locale_;
  locale_t previous_;
};

TEST(Text, RoundTripInUtf8Locale) {
  ThreadLocale utf8("C.UTF-8");
  ASSERT_TRUE(utf8.ok());
  EXPECT_EQ(platform::CodesetName(CodePage::kThread), "UTF-8");
  const std::u16string name = u"Caf\u00e9 \u6771\u4eac \U0001F3B5";
  const std::string bytes = platform::WideToMultiByte(name.data(), name.size(), CodePage::kThread);
  EXPECT_EQ(bytes, "Caf\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC \xF0\x9F\x8E\xB5");
  EXPECT_EQ(platform::MultiByteToWide(bytes.data(), bytes.size(), CodePage::kThread), name);
}

TEST(Text, CLocaleTurnsWhatDoesNotConvertIntoQuestionMarks) {
  ThreadLocale c("C");
  ASSERT_TRUE(c.ok());
  const std::u16string name = u"A\u00e9B\U0001F3B5C";
  EXPECT_EQ(platform::WideToMultiByte(name.data(), name.size(), CodePage::kThread), "A?B?C");
  EXPECT_EQ(platform::MultiByteToWide("A\xE9"
                                      "B",
                                      3, CodePage::kThread),
            u"A?B");
}

TEST(Text, CutsNeverSplitACharacter) {
  ThreadLocale utf8("C.UTF-8");
  ASSERT_TRUE(utf8.ok());
  const std::string text = "ab\xE6\x9D\xB1";  // two bytes, then one three-byte character
  for (size_t max = 0; max <= 6; ++max) {
    const size_t cut =
        platform::MultiByteCutLength(text.data(), text.size(), max, CodePage::kThread);
    EXPECT_EQ(cut, max < 2 ? max : (max < 5 ? 2 : 5)) << "max " << max;
  }
  EXPECT_EQ(CutMultiByte(std::string(300, 'x'), 255).size(), 255u);
}

TEST(Text, FieldsByCharacterCode) {
  ThreadLocale utf8("C.UTF-8");
  uint8_t field[8];
  EncodeTextField(u"AB", 0x8400, 0, 3, field, sizeof field);
  EXPECT_EQ(testing::ToHex(field, 8), "00 41 00 42 00 00 00 00");
  EncodeTextField(u"ABCDE", 0x8401, 0, 255, field, sizeof field);  // three units and a zero fit
  EXPECT_EQ(testing::ToHex(field, 8), "00 41 00 42 00 43 00 00");
  EncodeTextField(u"AB", 0x0001, 255, 0, field, sizeof field);
  EXPECT_EQ(testing::ToHex(field, 8), "41 42 00 00 00 00 00 00");
  EncodeTextField(u"\u6771\u4eac", 0, 5, 0, field, sizeof field);  // 6 bytes cut to 5: one char
  EXPECT_EQ(testing::ToHex(field, 8), "E6 9D B1 00 00 00 00 00");
  EncodeTextField(nullptr, 0, 255, 255, field, sizeof field);
  EXPECT_EQ(testing::ToHex(field, 8), "00 00 00 00 00 00 00 00");

  BSTR text = nullptr;
  const uint8_t wide[] = {0x00, 0x41, 0x00, 0x42, 0x00, 0x00, 0x00, 0x43};
  ASSERT_EQ(DecodeTextField(wide, sizeof wide, 0x8455, 255, &text), S_OK);
  EXPECT_EQ(std::u16string(text), u"AB");  // low byte of the code not interpreted
  SysFreeString(text);
  const uint8_t full[] = {'A', 'B', 'C', 'D'};  // no terminator: stops at the field's end
  ASSERT_EQ(DecodeTextField(full, sizeof full, 0, 255, &text), S_OK);
  EXPECT_EQ(std::u16string(text), u"ABCD");
  SysFreeString(text);
  ASSERT_EQ(DecodeTextField(wide, sizeof wide, 0x8400, 1, &text), S_OK);  // unit limit
  EXPECT_EQ(std::u16string(text), u"A");
  SysFreeString(text);
}

TEST(Text, PathsFromNames) {
  std::string path;
  EXPECT_EQ(PathFromBstr(nullptr, &path), E_INVALIDARG);
  EXPECT_EQ(PathFromBstr(testing::U16(std::string(259, 'a')).c_str(), &path), S_OK);
  EXPECT_EQ(PathFromBstr(testing::U16(std::string(260, 'a')).c_str(), &path), E_INVALIDARG);
}

}  // namespace
}  // namespace korvel
