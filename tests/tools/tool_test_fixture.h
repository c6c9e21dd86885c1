// Running the korvel tool as a program on temporary cards, for the tests of the tool.
#ifndef KORVEL_TESTS_TOOLS_TOOL_TEST_FIXTURE_H_
#define KORVEL_TESTS_TOOLS_TOOL_TEST_FIXTURE_H_

#include <fcntl.h>
#include <gtest/gtest.h>
#include <korvel/comptr.h>
#include <korvel/korvel.h>
#include <korvel/platform.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tool_runner.h"

namespace korvel {
namespace testing {

using json = nlohmann::json;

constexpr size_t kMode2Unit = 192;

inline std::string Slurp(const std::string& path) {
  const Bytes bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Whether the library's audio file extras (attribute list, divide, combine) are built; until
// they are, they answer E_NOTIMPL.
inline bool AudioExtrasBuilt() {
  ComPtr<IKorvelAudioFile2> probe;
  if (FAILED(CoCreateInstance(CLSID_KorvelAudioFile, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IKorvelAudioFile2, probe.out()))) {
    return false;
  }
  return probe->PutCodec(1) != E_NOTIMPL;
}

#define SKIP_WITHOUT_AUDIO_EXTRAS()                                                 \
  if (!AudioExtrasBuilt())                                                          \
  GTEST_SKIP() << "the audio file extras (attribute list, divide, combine) answer " \
                  "E_NOTIMPL in this build; this test runs once they are merged"

class KorvelToolTest : public ::testing::Test {
 protected:
  std::string card() const { return dir_.File("card"); }
  std::string CardFile(const std::string& leaf) const { return card() + "/" + leaf; }

  // Runs the tool with `args` (and `env` entries such as "LC_ALL=C.UTF-8"), its standard
  // input from the file `input` when given.
  Outcome Run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
              const std::string& input = {}) {
    const ToolStreams streams{dir_.File("stdout"), dir_.File("stderr"), input};
    return FinishTool(StartTool(args, streams, env), streams);
  }

  // Runs and expects exit code `code`, saying what the tool printed otherwise.
  Outcome Expect(int code, const std::vector<std::string>& args,
                 const std::vector<std::string>& env = {}, const std::string& input = {}) {
    Outcome outcome = Run(args, env, input);
    EXPECT_EQ(outcome.code, code) << DescribeRun(args, outcome);
    return outcome;
  }

  json ExpectJson(const std::vector<std::string>& args, int code = 0,
                  const std::vector<std::string>& env = {}) {
    const Outcome outcome = Expect(code, args, env);
    json parsed = json::parse(outcome.out, nullptr, false);
    EXPECT_FALSE(parsed.is_discarded()) << outcome.out;
    return parsed;
  }

  void Init() { Expect(0, {"init", card()}); }

  // A file of `count` units of `unit_size` bytes, each unit's bytes distinct.
  std::string Units(const std::string& leaf, size_t count, size_t unit_size, uint8_t seed = 0) {
    Bytes bytes(count * unit_size);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(seed + i * 13 / 7);
    const std::string path = dir_.File(leaf);
    WriteFileBytes(path, bytes);
    return path;
  }

  void AddMode4(size_t count, const std::string& title, uint8_t seed = 0) {
    const std::string units = Units("units" + std::to_string(seed), count, kMode4Unit, seed);
    Expect(0, {"add", card(), "--units", units, "--mode", "4", "--title", title});
  }

  std::vector<unsigned> FileNumbers() {
    std::vector<unsigned> numbers;
    const json listing = ExpectJson({"ls", "--json", card()});
    for (const json& track : listing["tracks"]) {
      numbers.push_back(track["file_number"].get<unsigned>());
    }
    return numbers;
  }

  std::vector<unsigned long> UnitCounts() {
    std::vector<unsigned long> counts;
    const json listing = ExpectJson({"ls", "--json", card()});
    for (const json& track : listing["tracks"]) {
      counts.push_back(track["units"].get<unsigned long>());
    }
    return counts;
  }

  TempDir dir_;
};

}  // namespace testing
}  // namespace korvel

#endif  // KORVEL_TESTS_TOOLS_TOOL_TEST_FIXTURE_H_
