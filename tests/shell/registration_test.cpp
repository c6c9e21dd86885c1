/*
 * Checks that DllRegisterServer and DllUnregisterServer write and remove the right keys in the
 * registry store, and that failures on the way leave a usable store behind. The fixture points
 * KORVEL_REGISTRY at a file in a temporary directory, the entry points work on that file, and the
 * tests load it again to compare it with the entries computed from kClassTable. Injected faults
 * are kept in small scopes so that they are gone before the result is read back. Further tests use
 * RegistryStore directly for its rules on names, values and the path of its file.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "korvel/korvel.h"
#include "korvel/platform.h"
#include "korvel/platform_registry.h"
#include "shell/class_table.h"
#include "support/test_support.h"

namespace korvel {
namespace {

using platform::RegistryStore;
using platform::faults::Op;
using testing::FailNth;
using testing::ScopedFault;
using testing::ShortenNth;

const char kAnchor = 0;  // this program holds the library's objects

std::string GuidText(REFGUID guid) {
  // The text form has 38 characters with its braces, and the 39th place takes the closing zero.
  // All of them are ASCII, so copying each wide character into a char loses nothing.
  OLECHAR wide[39];
  StringFromGUID2(guid, wide, 39);
  return std::string(wide, wide + 38);
}

// One expected value. An empty name means the default value of the key.
struct Entry {
  std::string key, name, value;
};

// Lists the eleven values one class must have, spread over ten keys because InprocServer32 holds
// two. The tests use the list both to find what must exist and to check what must be gone.
std::vector<Entry> ClassEntries(const ClassEntry& c, const std::string& library) {
  const std::string clsid = GuidText(*c.clsid);
  const std::string key = "CLSID\\" + clsid;
  const std::string vi = c.version_independent;
  return {
      {c.prog_id, "", c.description},
      {std::string(c.prog_id) + "\\CLSID", "", clsid},
      {vi, "", c.description},
      {vi + "\\CLSID", "", clsid},
      {vi + "\\CurVer", "", c.prog_id},
      {key, "", c.description},
      {key + "\\ProgID", "", c.prog_id},
      {key + "\\VersionIndependentProgID", "", vi},
      {key + "\\InprocServer32", "", library},
      {key + "\\InprocServer32", "ThreadingModel", "Both"},
      {key + "\\TypeLib", "", GuidText(LIBID_KORVELLib)},
  };
}

// Points the store at a temporary file for the test and restores the environment after it.
class RegistrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied at once, because setenv may invalidate the pointer that getenv returned.
    if (const char* old = std::getenv("KORVEL_REGISTRY")) saved_ = old;
    // The directories nested and dir do not exist yet, so a successful registration also shows
    // that they get created.
    path_ = dir_.File("nested/dir/registry");
    ::setenv("KORVEL_REGISTRY", path_.c_str(), 1);
    // Looks up the module by an address inside it, which gives the path expected under
    // InprocServer32.
    library_ = platform::ModuleFileName(&kAnchor);
    ASSERT_FALSE(library_.empty());
  }
  void TearDown() override {
    if (saved_.empty()) {
      ::unsetenv("KORVEL_REGISTRY");
    } else {
      ::setenv("KORVEL_REGISTRY", saved_.c_str(), 1);
    }
  }

  // Loads the file anew on each call, so a test sees what was really committed. The check is an
  // EXPECT because ASSERT cannot be used in a function that returns a value.
  RegistryStore Store() {
    RegistryStore store;
    EXPECT_EQ(store.Load(), S_OK);
    return store;
  }
  // How many classes, from the top of the table, are fully registered; -1 when a later one is.
  int RegisteredPrefix() {
    RegistryStore store = Store();
    int prefix = 0;
    bool gap = false;
    for (size_t i = 0; i < kClassCount; ++i) {
      // The two flags differ in strictness: all needs every value to match exactly, while any is
      // set as soon as one of the keys exists, whatever it holds.
      bool all = true, any = false;
      for (const Entry& e : ClassEntries(kClassTable[i], library_)) {
        std::string value;
        const bool has = store.GetValue(e.key, e.name, &value) && value == e.value;
        all = all && has;
        any = any || store.KeyExists(e.key);
      }
      if (all && !gap) {
        ++prefix;
      } else {
        // A class that is not complete must have left no key at all. With classes 0 and 1 complete
        // and the rest absent the result is 2; one stray key of class 2 or later turns it into -1.
        if (any) return -1;
        gap = true;
      }
    }
    return prefix;
  }

  testing::TempDir dir_;
  std::string saved_;
  std::string path_;
  std::string library_;
};

TEST_F(RegistrationTest, WritesEveryKeyOfEveryClassAndTheTypeLibrary) {
  ASSERT_EQ(DllRegisterServer(), S_OK);
  EXPECT_TRUE(std::filesystem::path(library_).is_absolute());
  EXPECT_TRUE(std::filesystem::exists(library_));
  RegistryStore store = Store();
  for (size_t i = 0; i < kClassCount; ++i) {
    for (const Entry& e : ClassEntries(kClassTable[i], library_)) {
      std::string value;
      ASSERT_TRUE(store.GetValue(e.key, e.name, &value)) << e.key << " " << e.name;
      EXPECT_EQ(value, e.value) << e.key;
    }
  }
  // The exact number shows that no class beyond the table was written.
  EXPECT_EQ(store.SubKeys("CLSID").size(), kClassCount);
  std::string value;
  ASSERT_TRUE(store.GetValue("KVInfo.KorvelNameFile\\CurVer", "", &value));
  EXPECT_EQ(value, "KVInfo.KorvelNameFile.1");

  const std::string lib = "TypeLib\\" + GuidText(LIBID_KORVELLib) + "\\3.0";
  ASSERT_TRUE(store.GetValue(lib, "", &value));
  EXPECT_EQ(value, "Korvel 3.0 Type Library");
  ASSERT_TRUE(store.GetValue(lib + "\\409\\linux", "", &value));
  EXPECT_EQ(value, library_);
  ASSERT_TRUE(store.GetValue(lib + "\\FLAGS", "", &value));
  EXPECT_EQ(value, "0");
  const std::string name_file = "Interface\\" + GuidText(IID_IKorvelNameFile);
  ASSERT_TRUE(store.GetValue(name_file, "", &value));
  EXPECT_EQ(value, "IKorvelNameFile");
  ASSERT_TRUE(store.GetValue(name_file + "\\TypeLib", "Version", &value));
  EXPECT_EQ(value, "3.0");
  // Not described by the type library.
  EXPECT_FALSE(store.KeyExists("Interface\\" + GuidText(IID_IKorvelAudioPbList3)));
  EXPECT_EQ(store.SubKeys("Interface").size(), 17u);
}

TEST_F(RegistrationTest, RegisteringAgainReplacesTheClassKeyAsAWhole) {
  {
    RegistryStore store = Store();
    const std::string key = "CLSID\\" + GuidText(CLSID_KorvelAudioFile);
    // A leftover below the class's own key, which must vanish when the class is registered. The
    // next line adds a class that is not the library's, which must stay.
    ASSERT_EQ(store.SetValue(key + "\\LocalServer32", "", "/old/server"), S_OK);
    ASSERT_EQ(store.SetValue("CLSID\\{00000000-0000-0000-0000-000000000001}", "", "other"), S_OK);
    ASSERT_EQ(store.Commit(), S_OK);
  }
  ASSERT_EQ(DllRegisterServer(), S_OK);
  // The second call runs over the library's own output and must end in the same state.
  ASSERT_EQ(DllRegisterServer(), S_OK);
  RegistryStore store = Store();
  EXPECT_FALSE(store.KeyExists("CLSID\\" + GuidText(CLSID_KorvelAudioFile) + "\\LocalServer32"));
  EXPECT_TRUE(store.KeyExists("CLSID\\{00000000-0000-0000-0000-000000000001}"));
  EXPECT_EQ(RegisteredPrefix(), static_cast<int>(kClassCount));
}

TEST_F(RegistrationTest, UnregisteringRemovesTheKeysButNotTheirRoots) {
  {
    RegistryStore store = Store();
    ASSERT_EQ(store.SetValue("CLSID\\{00000000-0000-0000-0000-000000000001}", "", "other"), S_OK);
    ASSERT_EQ(store.SetValue("Other.Program.1", "", "kept"), S_OK);
    ASSERT_EQ(store.Commit(), S_OK);
  }
  ASSERT_EQ(DllRegisterServer(), S_OK);
  ASSERT_EQ(DllUnregisterServer(), S_OK);
  RegistryStore store = Store();
  for (size_t i = 0; i < kClassCount; ++i) {
    for (const Entry& e : ClassEntries(kClassTable[i], library_)) {
      EXPECT_FALSE(store.KeyExists(e.key)) << e.key;
    }
  }
  EXPECT_TRUE(store.KeyExists("CLSID"));
  // Only the foreign class remains, so removal went by the library's own ids and did not clear the
  // shared root.
  EXPECT_EQ(store.SubKeys("CLSID"),
            std::vector<std::string>{"{00000000-0000-0000-0000-000000000001}"});
  EXPECT_TRUE(store.KeyExists("Other.Program.1"));
  EXPECT_FALSE(store.KeyExists("TypeLib\\" + GuidText(LIBID_KORVELLib)));
  EXPECT_TRUE(store.SubKeys("Interface").empty());
  EXPECT_EQ(DllUnregisterServer(), S_OK);  // nothing left to remove
}

TEST_F(RegistrationTest, UnregisteringWithoutAStoreWritesNothing) {
  EXPECT_EQ(DllUnregisterServer(), S_OK);
  // With nothing to remove, the call must not even create an empty store.
  EXPECT_FALSE(std::filesystem::exists(path_));
}

TEST_F(RegistrationTest, AFailingWriteStopsRegistrationInTableOrder) {
  // Registration makes one write for each class and one more for the type library. Failing write
  // nth therefore leaves nth - 1 classes: none for 1, and all 13 for 14.
  for (uint64_t nth = 1; nth <= kClassCount + 1; ++nth) {
    // Removes the store of the round before, whose classes would otherwise be counted again.
    std::filesystem::remove(path_);
    {
      // Ends before RegisteredPrefix loads the store, so only the registration meets the fault.
      ScopedFault fault(FailNth(Op::kWrite, nth));
      EXPECT_EQ(DllRegisterServer(), HRESULT_FROM_WIN32(platform::kErrorWriteFault)) << nth;
      EXPECT_EQ(fault.fired(), 1u);
    }
    EXPECT_EQ(RegisteredPrefix(), static_cast<int>(nth - 1)) << nth;
  }
  // The type library is the last step.
  RegistryStore store = Store();
  // Looks at the store of the last round, where all classes are present and only the type
  // library's write failed.
  EXPECT_FALSE(store.KeyExists("TypeLib\\" + GuidText(LIBID_KORVELLib)));
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.File("nested/dir"))) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"registry"});  // no temporary file stays
}

TEST_F(RegistrationTest, OtherFailuresOfTheStoreReturnTheirCodes) {
  {
    // A write that takes only part of the data must be reported just like one that fails outright.
    ScopedFault fault(ShortenNth(Op::kWrite, 1));
    EXPECT_EQ(DllRegisterServer(), HRESULT_FROM_WIN32(platform::kErrorWriteFault));
  }
  {
    ScopedFault fault(FailNth(Op::kFlush, 1));
    EXPECT_EQ(DllRegisterServer(), HRESULT_FROM_WIN32(platform::kErrorWriteFault));
  }
  {
    ScopedFault fault(FailNth(Op::kOpen, 2));  // the first open of the store reads it
    EXPECT_EQ(DllRegisterServer(), HRESULT_FROM_WIN32(platform::kErrorAccessDenied));
  }
  // None of the three failures may leave a partly written file under the final name.
  EXPECT_FALSE(std::filesystem::exists(path_));
  ASSERT_EQ(DllRegisterServer(), S_OK);
  {
    ScopedFault fault(FailNth(Op::kWrite, 1));
    EXPECT_EQ(DllUnregisterServer(), HRESULT_FROM_WIN32(platform::kErrorWriteFault));
  }
  EXPECT_EQ(RegisteredPrefix(), static_cast<int>(kClassCount));  // the old store stays whole
}

TEST_F(RegistrationTest, ADamagedStoreIsNotOverwritten) {
  std::filesystem::create_directories(dir_.File("nested/dir"));
  testing::WriteFileBytes(path_, {'j', 'u', 'n', 'k', '\n'});
  EXPECT_EQ(DllRegisterServer(), HRESULT_FROM_WIN32(1009));
  EXPECT_EQ(DllUnregisterServer(), HRESULT_FROM_WIN32(1009));
  // The five bytes are still there: both calls gave up after reading and wrote nothing.
  EXPECT_EQ(testing::ReadFileBytes(path_).size(), 5u);
}

TEST_F(RegistrationTest, StoreKeepsValuesExactlyAndComparesNamesWithoutCase) {
  // Quotes, a backslash, both kinds of line break and brackets must survive the trip through the
  // file unchanged.
  const std::string odd = "a \"quoted\" back\\slash\nnew line\r and = [brackets]";
  {
    RegistryStore store = Store();
    ASSERT_EQ(store.SetValue("Root\\Sub\\Leaf", "", "default"), S_OK);
    ASSERT_EQ(store.SetValue("Root\\Sub\\Leaf", "Named \"one\"", odd), S_OK);
    ASSERT_EQ(store.SetValue("Root\\Other", "", ""), S_OK);
    EXPECT_EQ(store.SetValue("", "", "x"), E_INVALIDARG);
    // An empty part between two backslashes is refused, as are an empty key and line breaks in
    // keys or names; line breaks are accepted only in values, as the string above shows.
    EXPECT_EQ(store.SetValue("Root\\\\Empty", "", "x"), E_INVALIDARG);
    EXPECT_EQ(store.SetValue("Bad\nKey", "", "x"), E_INVALIDARG);
    EXPECT_EQ(store.SetValue("Root", "bad\nname", "x"), E_INVALIDARG);
    ASSERT_EQ(store.Commit(), S_OK);
  }
  RegistryStore store = Store();
  std::string value;
  ASSERT_TRUE(store.GetValue("ROOT\\sub\\LEAF", "named \"ONE\"", &value));
  EXPECT_EQ(value, odd);
  // An empty value is still a value: the lookup succeeds and returns "", unlike one for a missing
  // name.
  ASSERT_TRUE(store.GetValue("Root\\Other", "", &value));
  EXPECT_EQ(value, "");
  // Lists direct children only, so Leaf is missing. The names keep the spelling they were stored
  // with, although the key was asked for in another case.
  EXPECT_EQ(store.SubKeys("root"), (std::vector<std::string>{"Other", "Sub"}));
  EXPECT_TRUE(store.KeyExists("Root\\Sub"));  // parents are keys of their own
  // A key must match by whole parts: "Root\\Su" is only the beginning of a name, so nothing is
  // deleted.
  EXPECT_FALSE(store.DeleteTree("Root\\Su"));
  EXPECT_TRUE(store.DeleteTree("root\\SUB"));
  EXPECT_FALSE(store.KeyExists("Root\\Sub\\Leaf"));
  EXPECT_TRUE(store.KeyExists("Root\\Other"));
  // The empty key does not stand for the whole store; asking to delete it does nothing.
  EXPECT_FALSE(store.DeleteTree(""));
}

TEST_F(RegistrationTest, StorePathComesFromTheEnvironment) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  // Copies the text, since the calls to setenv below may invalidate the pointers. The pointers
  // themselves are used later only to tell whether the variable was set.
  const std::string saved_xdg = xdg != nullptr ? xdg : "";
  const std::string saved_home = home != nullptr ? home : "";

  // The variables are then taken away one by one to show their order: KORVEL_REGISTRY wins, then
  // XDG_DATA_HOME, then HOME with .local/share added.
  EXPECT_EQ(platform::RegistryPath(), path_);
  ::unsetenv("KORVEL_REGISTRY");
  ::setenv("XDG_DATA_HOME", "/data/home", 1);
  ::setenv("HOME", "/home/user", 1);
  EXPECT_EQ(platform::RegistryPath(), "/data/home/korvel/registry");
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(platform::RegistryPath(), "/home/user/.local/share/korvel/registry");
  ::unsetenv("HOME");
  // With none of the three set there is no path, and registration reports this as a path that was
  // not found.
  EXPECT_EQ(platform::RegistryPath(), "");
  EXPECT_EQ(DllRegisterServer(), HRESULT_FROM_WIN32(platform::kErrorPathNotFound));

  // A variable that was not set before is already unset at this point, so only the others need
  // restoring. KORVEL_REGISTRY is left to TearDown.
  if (xdg != nullptr) ::setenv("XDG_DATA_HOME", saved_xdg.c_str(), 1);
  if (home != nullptr) ::setenv("HOME", saved_home.c_str(), 1);
}

}  // namespace
}  // namespace korvel
