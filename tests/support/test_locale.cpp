#include "support/test_locale.h"

#include <cstdlib>
#include <filesystem>

namespace korvel {
namespace testing {
namespace {

// Opens `name` with LOCPATH set to `directory` for the call only, so that other locales of the
// process keep coming from the system.
locale_t OpenLocaleIn(const std::string& directory, const std::string& name) {
  const char* saved = std::getenv("LOCPATH");
  const std::string previous = saved != nullptr ? saved : "";
  ::setenv("LOCPATH", directory.c_str(), 1);
  locale_t locale = ::newlocale(LC_ALL_MASK, name.c_str(), nullptr);
  if (saved != nullptr) {
    ::setenv("LOCPATH", previous.c_str(), 1);
  } else {
    ::unsetenv("LOCPATH");
  }
  return locale;
}

}  // namespace

ThreadLocale::ThreadLocale(locale_t locale)
    : previous_(::uselocale(locale != nullptr ? locale : LC_GLOBAL_LOCALE)), ok_(true) {}

ThreadLocale::ThreadLocale(const char* name) : owned_(::newlocale(LC_ALL_MASK, name, nullptr)) {
  previous_ = ::uselocale(owned_ != nullptr ? owned_ : LC_GLOBAL_LOCALE);
  ok_ = owned_ != nullptr;
}

ThreadLocale::~ThreadLocale() {
  ::uselocale(previous_);
  if (owned_ != nullptr) ::freelocale(owned_);
}

GeneratedLocale::GeneratedLocale(const std::string& source, const std::string& charmap)
    : name_(source + "." + charmap) {
  locale_ = ::newlocale(LC_ALL_MASK, name_.c_str(), nullptr);
  if (locale_ != nullptr) return;
  dir_ = std::make_unique<TempDir>();
  directory_ = dir_->path();
  // localedef exits with 1 for mere warnings (a map that is not ASCII-compatible, as Shift-JIS
  // is), so the made locale is judged by opening it.
  const std::string command = "localedef --no-warnings=ascii -i '" + source + "' -f '" + charmap +
                              "' '" + directory_ + "/" + name_ + "' >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  locale_ = OpenLocaleIn(directory_, name_);
  if (locale_ == nullptr) {
    error_ = "locale " + name_ + " is not installed and localedef could not make it (status " +
             std::to_string(status) + "; the locales package provides its sources)";
  }
}

GeneratedLocale::~GeneratedLocale() {
  if (locale_ != nullptr) ::freelocale(locale_);
}

}  // namespace testing
}  // namespace korvel
