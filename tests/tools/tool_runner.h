// Running the built korvel tool as a child process, for every test of the tool: started with
// its output in files, waited for, its exit code and output read back.
#ifndef KORVEL_TESTS_TOOLS_TOOL_RUNNER_H_
#define KORVEL_TESTS_TOOLS_TOOL_RUNNER_H_

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace korvel {
namespace testing {

constexpr unsigned kChildSeconds = 120;  // a hung tool is killed, the test fails
constexpr size_t kMode4Unit = 304;       // bytes of a mode 4 sound unit

struct Outcome {
  int code = -1;  // the exit code; -1 when the tool did not exit (killed, say)
  std::string out, err;
};

// Where a run's standard streams go: output and error to files, input from a file or
// /dev/null.
struct ToolStreams {
  std::string out_path, err_path;
  std::string input;
};

// Starts the tool with `args` and the `env` entries ("LC_ALL=C.UTF-8") added; the child's pid.
inline pid_t StartTool(const std::vector<std::string>& args, const ToolStreams& streams,
                       const std::vector<std::string>& env = {}) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  const int out = open(streams.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err = open(streams.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int in = open(streams.input.empty() ? "/dev/null" : streams.input.c_str(), O_RDONLY);
  if (out < 0 || err < 0 || in < 0) _exit(126);
  dup2(in, STDIN_FILENO);
  dup2(out, STDOUT_FILENO);
  dup2(err, STDERR_FILENO);
  // The system libraries' known leaks (glibc's LOCPATH) are no failure of the tool.
  static char suppressions[] = "LSAN_OPTIONS=suppressions=" KORVEL_TOOL_LEAK_SUPPRESSIONS;
  putenv(suppressions);
  for (const std::string& entry : env) putenv(const_cast<char*>(entry.c_str()));
  std::vector<std::string> words = {KORVEL_TOOL_PATH};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  alarm(kChildSeconds);
  execv(argv[0], argv.data());
  _exit(127);
}

// Waits for the tool started as `pid` and reads what it wrote.
inline Outcome FinishTool(pid_t pid, const ToolStreams& streams) {
  Outcome outcome;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    outcome.code = WEXITSTATUS(status);
  }
  const Bytes out = ReadFileBytes(streams.out_path), err = ReadFileBytes(streams.err_path);
  outcome.out.assign(out.begin(), out.end());
  outcome.err.assign(err.begin(), err.end());
  return outcome;
}

// The command line and what the tool printed, for a failed expectation.
inline std::string DescribeRun(const std::vector<std::string>& args, const Outcome& outcome) {
  std::string line = "korvel";
  for (const std::string& arg : args) line += " " + arg;
  return line + "\nstdout:\n" + outcome.out + "stderr:\n" + outcome.err;
}

}  // namespace testing
}  // namespace korvel

#endif  // KORVEL_TESTS_TOOLS_TOOL_RUNNER_H_
