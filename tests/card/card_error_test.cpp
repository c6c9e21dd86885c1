// Every failure of the card API is a korvel::Error with its code, its name and its context.
#include <functional>
#include <limits>
#include <optional>

#include "card/card_test_fixture.h"

namespace korvel {
namespace testing {
namespace {

// Each case runs one call that must throw, and the loop compares the error's code, name, context
// and full text. All cases share one card, so the last check also shows that the failed calls left
// its list alone.
TEST_F(CardTest, EveryErrorCarriesItsCodeNameAndContext) {
  {
    // The inner block ends the first writer before the card is opened for writing again, since a
    // card takes one writer at a time.
    Card card = Card::Create(card_dir(), "KORVEL");
    Add(card, 4, 10, "A");
    Add(card, 4, 10, "B");
  }
  Card card = Card::Open(card_dir(), Access::kReadWrite);
  const std::string nowhere = dir_.File("nowhere");
  struct Case {
    const char* what;
    std::function<void()> call;
    HRESULT code;
    const char* name;
    std::string context;  // a part of the context
  };
  // The expected texts depend on the two tracks of 10 units made above: position 3 is past a list
  // of 2, and a division at 10 is refused because unit 9 is the last allowed. Changing the set-up
  // means changing these strings.
  const Case cases[] = {
      {"a card that is not there", [&] { Card::Open(nowhere); }, static_cast<HRESULT>(0x80070002),
       "ERROR_FILE_NOT_FOUND", "no playback list at " + nowhere + "/PBLIST.KVL"},
      {"a position past the list", [&] { card.track(3); }, E_INVALIDARG, "E_INVALIDARG",
       "no track 3 (the list holds 2)"},
      {"position 0", [&] { card.Move(0, 1); }, E_INVALIDARG, "E_INVALIDARG", "no track 0"},
      {"a mode codec 1 does not have",
       [&] {
         // AddTrack itself throws for a bad mode; no unit has been written and no Commit is needed
         // to see the error.
         card.AddTrack({8, "", {}});
       },
       E_INVALIDARG, "E_INVALIDARG", "no coding mode 8"},
      {"a thumbnail that is not there",
       [&] {
         // The third field is the picture's path. A missing picture is already reported by
         // AddTrack, before the caller writes a unit.
         card.AddTrack({4, "", nowhere + ".gif"});
       },
       static_cast<HRESULT>(0x80070002), "ERROR_FILE_NOT_FOUND",
       "no picture at " + nowhere + ".gif"},
      {"a track combined with itself", [&] { card.Combine(1, 1); }, E_INVALIDARG, "E_INVALIDARG",
       "a track cannot be combined with itself"},
      {"a division at the end", [&] { card.Divide(1, 10); }, E_INVALIDARG, "E_INVALIDARG",
       "track 1 holds 10 units; it divides at unit 1 to 9"},
      {"a thumbnail a track lacks", [&] { card.GetThumbnail(1); }, KV_E_NO_VALUE, "KV_E_NO_VALUE",
       "track 1 has no thumbnail"},
      {"a file that is no picture",
       [&] {
         // The name ends in .png but the content is 64 equal bytes, so the refusal has to come
         // from the content and not from the extension.
         WriteFileBytes(dir_.File("x.png"), Bytes(64, 0x11));
         card.SetThumbnail(1, dir_.File("x.png"));
       },
       E_INVALIDARG, "E_INVALIDARG",
       "track 1: not a picture: a thumbnail is made from a JPEG, PNG or GIF file (a thumbnail "
       "here holds at most 15432 bytes and 255x255 pixels)"},
      {"an encoding iconv does not know",
       [&] {
         // The encoding is checked while the card is being opened, so even a read-only open fails.
         TextOptions text;
         text.encoding = "NO-SUCH-CODESET";
         Card::Open(card_dir(), Access::kRead, text);
       },
       E_INVALIDARG, "E_INVALIDARG", "no text encoding NO-SUCH-CODESET"},
      {"an album that is not there", [&] { Album::Open(nowhere); },
       static_cast<HRESULT>(0x80070002), "ERROR_FILE_NOT_FOUND", "no album at " + nowhere},
      {"a name file that is not there", [&] { NameFile::Open(nowhere); },
       static_cast<HRESULT>(0x80070002), "ERROR_FILE_NOT_FOUND",
       "no name file at " + nowhere + "/NAME.KVN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.call();
      // ADD_FAILURE records the miss and lets the loop go on to the remaining cases, where FAIL
      // would leave the test.
      ADD_FAILURE() << "no error";
    } catch (const Error& error) {
      EXPECT_EQ(error.code(), c.code) << error.what();
      EXPECT_STREQ(error.name(), c.name);
      // The table holds just a part of the context, so this is a search and not an equality.
      EXPECT_NE(error.context().find(c.context), std::string::npos) << error.context();
      char value[16];
      // The longest result is "0x" plus eight digits and the terminator, 11 bytes of the 16. For
      // E_INVALIDARG the whole text ends in ": E_INVALIDARG (0x80070057)".
      std::snprintf(value, sizeof value, "0x%08X", static_cast<unsigned>(c.code));
      EXPECT_EQ(std::string(error.what()), error.context() + ": " + c.name + " (" + value + ")");
    }
  }
  // None of them changed the card.
  EXPECT_EQ(FileNumbers(card), (std::vector<uint16_t>{1, 2}));
}

TEST_F(CardTest, AReaderCannotEdit) {
  Card::Create(card_dir(), "KORVEL").Close();
  // Open without an access argument gives a reader, which is what makes the AddTrack below fail.
  Card card = Card::Open(card_dir());
  const auto before = Snapshot();
  try {
    card.AddTrack({4, "", {}});
    FAIL() << "a reader added a track";
  } catch (const Error& error) {
    // 0x80070005 is the Win32 access-denied error wrapped as an HRESULT. It comes from AddTrack,
    // and the snapshot then shows that no file was touched.
    EXPECT_EQ(error.code(), static_cast<HRESULT>(0x80070005));
    EXPECT_NE(error.context().find("open for reading only"), std::string::npos);
  }
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(CardTest, ResultNamesCoverTheLibrarysCodes) {
  EXPECT_STREQ(ResultName(KV_E_WRITE), "KV_E_WRITE");
  EXPECT_STREQ(ResultName(KV_E_LIST_FULL), "KV_E_LIST_FULL");
  // The low word 0x20 is Win32 error 32. A code without a known name, as in the next check, falls
  // back to the plain text "HRESULT" and not to null.
  EXPECT_STREQ(ResultName(static_cast<HRESULT>(0x80070020)), "ERROR_SHARING_VIOLATION");
  EXPECT_STREQ(ResultName(static_cast<HRESULT>(0x80049999)), "HRESULT");
  EXPECT_EQ(DescribeResult(KV_E_READ), "KV_E_READ (0x80041005)");
}

// Dates are read in one form, YYYY-MM-DD with years 0001 to 9999, and written back in it.
TEST(CardDates, DatesAreCheckedAndRoundTrip) {
  // Day 0 is 1899-12-30, so 1900-01-01 is day 2. Text of the wrong shape gives kForm, and so does
  // year 0000; text of the right shape naming a day the calendar lacks gives kNoSuchDay, such as
  // 1900-02-29, as 1900 was no leap year.
  const struct {
    const char* text;
    DateProblem problem;
    double day;
  } cases[] = {
      {"1899-12-30", DateProblem::kNone, 0},       {"1900-01-01", DateProblem::kNone, 2},
      {"1970-01-01", DateProblem::kNone, 25569},   {"2000-01-01", DateProblem::kNone, 36526},
      {"2024-02-29", DateProblem::kNone, 45351},   {"0001-01-01", DateProblem::kNone, -693593},
      {"9999-12-31", DateProblem::kNone, 2958465}, {"2023-02-29", DateProblem::kNoSuchDay, 0},
      {"1900-02-29", DateProblem::kNoSuchDay, 0},  {"2023-04-31", DateProblem::kNoSuchDay, 0},
      {"2023-13-01", DateProblem::kNoSuchDay, 0},  {"2023-00-10", DateProblem::kNoSuchDay, 0},
      {"0000-01-01", DateProblem::kForm, 0},       {"24-1-1", DateProblem::kForm, 0},
      {"2024-1-01", DateProblem::kForm, 0},        {"2024-1-1x", DateProblem::kForm, 0},
      {" 2024-01-01", DateProblem::kForm, 0},      {"2024-01-01x", DateProblem::kForm, 0},
      {"+024-01-01", DateProblem::kForm, 0},       {"2024/01/01", DateProblem::kForm, 0},
      {"yesterday", DateProblem::kForm, 0},        {"", DateProblem::kForm, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    DateProblem problem = DateProblem::kNone;
    const std::optional<double> date = ParseDate(c.text, &problem);
    EXPECT_EQ(problem, c.problem);
    EXPECT_EQ(date.has_value(), c.problem == DateProblem::kNone);
    // The problem pointer is optional, and leaving it out must not change which texts are
    // accepted.
    EXPECT_EQ(ParseDate(c.text).has_value(), date.has_value());
    // Rejected rows carry 0 as a filler day, which must not be compared.
    if (!date) continue;
    // Exact comparison of doubles is fine here, because whole day numbers of this size are
    // represented exactly.
    EXPECT_EQ(*date, c.day);
    EXPECT_EQ(FormatDate(*date), c.text);
  }
  EXPECT_EQ(FormatDate(45000), "2023-03-15");
  EXPECT_EQ(FormatDate(45351.75), "2024-02-29");  // the time of day is not part of the date
  // Fractions round down, not towards zero: -0.25 belongs to day -1, which is 1899-12-29.
  // Truncation would give 1899-12-30.
  EXPECT_EQ(FormatDate(-0.25), "1899-12-29");
}

// A date value a card holds outside the years of four digits, or not a number at all, is
// written as its day number.
TEST(CardDates, DaysWithoutAFourDigitYearAreWrittenAsDayNumbers) {
  // The first two rows lie one day outside the range the previous test accepts, -693593 to
  // 2958465. The null text marks the row whose full digits are too long to spell out.
  const struct {
    double date;
    const char* text;
  } cases[] = {
      {-693594, "day -693594"},  // before year 1
      {2958466, "day 2958466"},  // after 9999
      {4294967295.0, "day 4294967295"},
      {1e300, nullptr},
      {std::numeric_limits<double>::infinity(), "day inf"},
      {-std::numeric_limits<double>::infinity(), "day -inf"},
      {std::numeric_limits<double>::quiet_NaN(), "day nan"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    const std::string text = FormatDate(c.date);
    if (c.text != nullptr) {
      EXPECT_EQ(text, c.text);
    } else {
      // A search with rfind from position 0 can match just at the start, so this is a prefix test:
      // 1e300 must be written out in digits, not in exponent form.
      EXPECT_EQ(text.rfind("day 1000000", 0), 0u) << text;
    }
  }
}

}  // namespace
}  // namespace testing
}  // namespace korvel
