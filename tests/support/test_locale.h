// Locales for tests: the calling thread in a locale for a scope, and locales that the machine
// may lack (a Japanese locale in EUC-JP, say), generated for the test with localedef.
#ifndef KORVEL_TESTS_SUPPORT_TEST_LOCALE_H_
#define KORVEL_TESTS_SUPPORT_TEST_LOCALE_H_

#include <locale.h>

#include <memory>
#include <string>

#include "support/test_support.h"

namespace korvel {
namespace testing {

// Puts the calling thread in a locale for the scope (the global one when `locale` is null).
class ThreadLocale {
 public:
  explicit ThreadLocale(locale_t locale);
  // Opens the locale by name; ok() tells whether it exists.
  explicit ThreadLocale(const char* name);
  ~ThreadLocale();
  ThreadLocale(const ThreadLocale&) = delete;
  ThreadLocale& operator=(const ThreadLocale&) = delete;
  bool ok() const { return ok_; }

 private:
  locale_t owned_ = nullptr;
  locale_t previous_;
  bool ok_;
};

// A locale made from a locale source and a character map (`ja_JP`, `EUC-JP`): the installed one
// when the system has it, otherwise one that localedef writes into a directory of its own.
class GeneratedLocale {
 public:
  GeneratedLocale(const std::string& source, const std::string& charmap);
  ~GeneratedLocale();
  GeneratedLocale(const GeneratedLocale&) = delete;
  GeneratedLocale& operator=(const GeneratedLocale&) = delete;
  // Null when the locale could not be made; error() then says why.
  locale_t get() const { return locale_; }
  const std::string& error() const { return error_; }
  // The directory the locale was generated in, for LOCPATH of a child process; empty when the
  // system's own locale was found.
  const std::string& directory() const { return directory_; }
  const std::string& name() const { return name_; }

 private:
  std::unique_ptr<TempDir> dir_;
  std::string name_;
  std::string directory_;
  std::string error_;
  locale_t locale_ = nullptr;
};

}  // namespace testing
}  // namespace korvel

#endif  // KORVEL_TESTS_SUPPORT_TEST_LOCALE_H_
