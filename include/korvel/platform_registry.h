// The registry store: where the library's registration writes its keys. A small text file of
// keys ("CLSID\{...}\InprocServer32") with a default value and named string values. Key and
// value names compare without regard to ASCII case. Provided by libkorvel_platform.
#ifndef KORVEL_PLATFORM_REGISTRY_H_
#define KORVEL_PLATFORM_REGISTRY_H_

#include <map>
#include <string>
#include <vector>

#include "korvel/com.h"

namespace korvel {
namespace platform {

// The store's file: $KORVEL_REGISTRY, else $XDG_DATA_HOME/korvel/registry, else
// $HOME/.local/share/korvel/registry; empty when none of them is set.
KORVEL_PLATFORM_API std::string RegistryPath();

// The absolute path of the loaded file (library or program) that holds `address`; empty when
// it cannot be found.
KORVEL_PLATFORM_API std::string ModuleFileName(const void* address);

class KORVEL_PLATFORM_API RegistryStore {
 public:
  // Reads the store at RegistryPath() or at `path`. A missing file is an empty store; an
  // unreadable one answers its platform code, a damaged one 0x800703F1 (bad database).
  HRESULT Load();
  HRESULT Load(const std::string& path);
  // Writes the whole store to the file it was loaded from: a temporary file beside it,
  // flushed, then renamed over it, so a crash leaves the old or the new store, never half of
  // one. Missing directories are made. Every failure answers its platform code and leaves the
  // file as it was.
  HRESULT Commit() const;

  // Sets a string value, creating the key and its parents. `name` "" is the default value.
  // E_INVALIDARG for an empty key, an empty part of a key or a control character in a name.
  HRESULT SetValue(const std::string& key, const std::string& name, const std::string& value);
  // False when the key or the value is missing.
  bool GetValue(const std::string& key, const std::string& name, std::string* value) const;
  bool KeyExists(const std::string& key) const;
  // The names of a key's values ("" for the default), in name order.
  std::vector<std::string> ValueNames(const std::string& key) const;
  // The names (last part only) of a key's direct subkeys, in name order.
  std::vector<std::string> SubKeys(const std::string& key) const;
  // Removes the key with its values and every subkey. False when there was none.
  bool DeleteTree(const std::string& key);

  const std::string& path() const { return path_; }

 private:
  struct NoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  using Values = std::map<std::string, std::string, NoCaseLess>;

  std::string path_;
  std::map<std::string, Values, NoCaseLess> keys_;
};

}  // namespace platform
}  // namespace korvel

#endif  // KORVEL_PLATFORM_REGISTRY_H_
