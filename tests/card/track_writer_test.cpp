// Adding a track: nothing of a track that is not committed stays on the card.
#include "card/card_test_fixture.h"

namespace korvel {
namespace testing {
namespace {

using platform::faults::Op;

TEST_F(CardTest, AWriterDestroyedWithoutCommitLeavesTheCardByteForByte) {
  Card card = Card::Create(card_dir(), "KORVEL");
  Add(card, 4, 30, "Kept");
  const auto before = Snapshot();
  {
    TrackWriter writer = card.AddTrack({4, "Dropped", {}});
    EXPECT_EQ(writer.file_name(), "QPD00002.KVA");
    const Bytes units = Units(4, 120);  // more than two data blocks reach the file
    writer.WriteUnits(units.data(), units.size());
    EXPECT_EQ(writer.units_written(), 120u);
    EXPECT_TRUE(std::filesystem::exists(CardFile("QPD00002.KVA")));
  }
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(card.track_count(), 1u);
  // The number is free again.
  EXPECT_EQ(Add(card, 4, 3, "Next"), 2u);
  EXPECT_EQ(FileNumbers(card), (std::vector<uint16_t>{1, 2}));
}

TEST_F(CardTest, AFailedStepRollsTheTrackBackAndTheWriterRefusesMore) {
  Card card = Card::Create(card_dir(), "KORVEL");
  Add(card, 4, 30, "Kept");
  const auto before = Snapshot();
  TrackWriter writer = card.AddTrack({4, "Nothing", {}});
  try {
    writer.Commit();  // a track without units
    FAIL() << "an empty track was committed";
  } catch (const Error& error) {
    EXPECT_EQ(error.code(), E_INVALIDARG);
  }
  EXPECT_EQ(Snapshot(), before);
  const Bytes unit = Units(4, 1);
  try {
    writer.WriteUnit(unit.data(), unit.size());
    FAIL() << "a rolled-back writer took a unit";
  } catch (const Error& error) {
    EXPECT_EQ(error.code(), E_UNEXPECTED);
  }

  TrackWriter wrong_size = card.AddTrack({4, "", {}});
  EXPECT_THROW(wrong_size.WriteUnit(unit.data(), unit.size() - 1), Error);
  EXPECT_THROW(wrong_size.WriteUnits(unit.data(), unit.size() + 1), Error);
}

// A write or the close of the new file that fails: the file and the entry are gone and the
// list is as it was, whichever step met the failure.
TEST_F(CardTest, AWriterWhoseFileFailsLeavesNoFileAndNoEntry) {
  struct Case {
    const char* what;
    platform::faults::Fault fault;
    bool in_commit;  // the fault meets Commit rather than the units
  };
  const Case cases[] = {
      {"the first block write fails", FailNth(Op::kWrite, 1), false},
      {"the third block write comes back short", ShortenNth(Op::kWrite, 3), false},
      {"a write of the closing steps fails", FailNth(Op::kWrite, 1), true},
      {"the close of the new file fails", FailNth(Op::kClose, 1), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(card_dir());
    Card card = Card::Create(card_dir(), "KORVEL");
    Add(card, 4, 30, "Kept");
    const auto before = Snapshot();
    TrackWriter writer = card.AddTrack({4, "Lost", {}});
    const Bytes units = Units(4, 200);  // four blocks' worth
    HRESULT code = S_OK;
    std::string context;
    try {
      if (c.in_commit) writer.WriteUnits(units.data(), units.size());
      ScopedFault fault(c.fault);
      if (!c.in_commit) writer.WriteUnits(units.data(), units.size());
      writer.Commit();
    } catch (const Error& error) {
      code = error.code();
      context = error.context();
    }
    EXPECT_TRUE(FAILED(code)) << "the track was committed";
    EXPECT_NE(context.find("QPD00002.KVA"), std::string::npos) << context;
    EXPECT_FALSE(std::filesystem::exists(CardFile("QPD00002.KVA")));
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(FileNumbers(card), (std::vector<uint16_t>{1}));
  }
}

}  // namespace
}  // namespace testing
}  // namespace korvel
