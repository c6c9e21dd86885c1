// A temporary card and what the card tests read back from it.
#ifndef KORVEL_TESTS_CARD_CARD_TEST_FIXTURE_H_
#define KORVEL_TESTS_CARD_CARD_TEST_FIXTURE_H_

#include <gtest/gtest.h>
#include <korvel/card.h>

#include <map>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace korvel {
namespace testing {

class CardTest : public ::testing::Test {
 protected:
  std::string card_dir() const { return dir_.File("card"); }
  std::string CardFile(const std::string& leaf) const { return card_dir() + "/" + leaf; }

  // `count` units of mode `mode`, each byte distinct by unit and position.
  static Bytes Units(int mode, size_t count, uint8_t seed = 0) {
    Bytes bytes(UnitSizeOfMode(mode) * count);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(seed + i * 13 / 7);
    return bytes;
  }

  // Adds a committed track; returns its position.
  static unsigned Add(Card& card, int mode, size_t units, const std::string& title,
                      uint8_t seed = 0) {
    TrackWriter writer = card.AddTrack({mode, title, {}});
    const Bytes data = Units(mode, units, seed);
    writer.WriteUnits(data.data(), data.size());
    return writer.Commit();
  }

  // Every file of the card directory and its bytes.
  std::map<std::string, Bytes> Snapshot() const {
    std::map<std::string, Bytes> files;
    for (const auto& entry : std::filesystem::directory_iterator(card_dir())) {
      files[entry.path().filename().string()] = ReadFileBytes(entry.path().string());
    }
    return files;
  }

  static std::vector<uint16_t> FileNumbers(const Card& card) {
    std::vector<uint16_t> numbers;
    for (const Track& track : card.tracks()) numbers.push_back(track.file_number);
    return numbers;
  }

  TempDir dir_;
};

}  // namespace testing
}  // namespace korvel

#endif  // KORVEL_TESTS_CARD_CARD_TEST_FIXTURE_H_
