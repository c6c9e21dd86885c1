// The states a crash or a power loss during one operation can leave on a card, rebuilt from
// the files before it and the changes a CrashRecorderEnv logged: after every prefix of the
// changes, the state a killed process leaves (every change so far done), and for a power
// loss the states in which writes since their file's last flush are lost or torn sector by
// sector (512 bytes): all of them lost, and a bounded random sample of torn mixes.
#ifndef KORVEL_TESTS_SUPPORT_CRASH_STATES_H_
#define KORVEL_TESTS_SUPPORT_CRASH_STATES_H_

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/crash_recorder_env.h"

namespace korvel {
namespace testing {

// Files of one directory by full path.
using CardFiles = std::map<std::string, std::vector<uint8_t>>;

CardFiles SnapshotDirectory(const std::string& directory);
// Makes the directory hold exactly `files`.
void RestoreDirectory(const std::string& directory, const CardFiles& files);

// Every state to try; `torn_samples` random torn mixes per prefix that has unflushed writes.
std::vector<CardFiles> CrashStatesOf(const CardFiles& before,
                                     const std::vector<platform::CrashRecorderEnv::Change>& changes,
                                     int torn_samples, uint32_t seed);

struct CrashFigures {
  uint64_t changes = 0;             // changes the operation made
  uint64_t states = 0;              // states tried, kills and power losses
  uint64_t kills = 0;               // real processes killed part way
  std::vector<std::string> losses;  // what each state that lost data lost
};

// Records `operation` run on the files of `directory` as `before` (its result is not
// judged), checks every power-loss state, then kills a real process running it before each of
// its changes in turn and checks what it left. `check` answers "" for a sound state, or what
// was lost.
CrashFigures ExploreCrashes(const std::string& directory, const CardFiles& before,
                            const std::function<void()>& operation,
                            const std::function<std::string()>& check, int torn_samples = 6);

}  // namespace testing
}  // namespace korvel

#endif  // KORVEL_TESTS_SUPPORT_CRASH_STATES_H_
