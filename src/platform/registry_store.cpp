/*
 * Holds registry keys with their named string values in memory and keeps them on disk as one text
 * file. Load empties keys_, remembers the path and parses the file line by line. Lookups and edits
 * then work on keys_ alone, so a change reaches the disk only through Commit, which writes the
 * whole store again. Commit uses the path that Load stored. The parser and the writer share one
 * format, so ValidKey, Quoted and Unquote have to change together.
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "korvel/platform.h"
#include "korvel/platform_registry.h"
#include "platform/errno_map.h"

namespace korvel {
namespace platform {
namespace {

// Load compares the first line with this text exactly, so changing it makes existing files
// unreadable.
constexpr char kHeader[] = "KORVEL-REGISTRY 1";
constexpr uint32_t kErrorBadDatabase = 1009;
constexpr char kSeparator = '\\';

HRESULT LastErrorCode() {
  const uint32_t error = GetLastError();
  // An error of 0 would turn into S_OK, so a failure that left no code is reported as a general
  // one.
  return HRESULT_FROM_WIN32(error != 0 ? error : kErrorGenFailure);
}

HRESULT ErrnoCode(int error_number) { return HRESULT_FROM_WIN32(ErrorFromErrno(error_number)); }

// Folds ASCII letters only, whatever the locale; bytes of multi-byte characters pass through
// unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool NoCaseEqualPrefix(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(text[i]) != Lower(prefix[i])) return false;
  }
  return true;
}

// `key` lies inside `parent` (at any depth).
bool IsBelow(const std::string& key, const std::string& parent) {
  // The empty key stands for the root, which holds every key.
  if (parent.empty()) return true;
  // At least one character must follow the separator. With parent "A\B" (3 characters), "A\B\C"
  // passes: 5 > 4 and key[3] is the separator. "A\BCD" fails, because key[3] is 'C'. The size test
  // comes first and keeps the index in range.
  return key.size() > parent.size() + 1 && key[parent.size()] == kSeparator &&
         NoCaseEqualPrefix(key, parent);
}

bool HasControl(const std::string& text) {
  // Unsigned, so that bytes from 0x80 up do not look negative and count as control characters.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// Commit writes keys between brackets without escapes, so a line break inside one would split its
// line. Empty path parts are refused at the start, in the middle and at the end.
bool ValidKey(const std::string& key) {
  if (key.empty() || HasControl(key) || key.front() == kSeparator || key.back() == kSeparator) {
    return false;
  }
  return key.find("\\\\") == std::string::npos;
}

// Escapes whatever would end the string or the line early: the value C:\x is stored as "C:\\x".
// Each escape written here needs its case in Unquote.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out + "\"";
}

// Reads a quoted string from `line` at `*at`; false when it is malformed.
bool Unquote(const std::string& line, size_t* at, std::string* text) {
  // `*at` moves only on success, to the character just after the closing quote, where the caller
  // goes on parsing.
  if (*at >= line.size() || line[*at] != '"') return false;
  text->clear();
  for (size_t i = *at + 1; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      *at = i + 1;
      return true;
    }
    if (c != '\\') {
      *text += c;
      continue;
    }
    // A backslash that ends the line has nothing to escape.
    if (++i == line.size()) return false;
    switch (line[i]) {
      case '\\':
        *text += '\\';
        break;
      case '"':
        *text += '"';
        break;
      case 'n':
        *text += '\n';
        break;
      case 'r':
        *text += '\r';
        break;
      default:
        return false;
    }
  }
  // The line ended before a closing quote.
  return false;
}

HRESULT ReadWholeFile(const std::string& path, std::string* text, bool* missing) {
  *missing = false;
  const FileHandle file = OpenFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   Disposition::kOpenExisting);
  if (file == kNoFile) {
    // A file that does not exist is no failure: the caller gets S_OK with `missing` set and can
    // start with an empty store.
    const uint32_t error = GetLastError();
    if (error == kErrorFileNotFound || error == kErrorPathNotFound) {
      *missing = true;
      return S_OK;
    }
    return HRESULT_FROM_WIN32(error);
  }
  HRESULT hr = S_OK;
  char buffer[4096];
  for (;;) {
    DWORD done = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &done)) {
      hr = LastErrorCode();
      break;
    }
    // A successful read of zero bytes marks the end of the file.
    if (done == 0) break;
    text->append(buffer, done);
  }
  CloseFile(file);
  return hr;
}

// Makes every missing directory above `path`.
HRESULT MakeParents(const std::string& path) {
  // The search starts at 1 to pass over a leading slash. "/a/b/reg" makes "/a" and then "/a/b";
  // the last part is the file and is never made as a directory.
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string dir = path.substr(0, slash);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return ErrnoCode(errno);
  }
  return S_OK;
}

// Writes `text` to `path` through a temporary file renamed over it. The temporary file is
// made exclusively under an unpredictable name, so nobody can plant a file or link there.
HRESULT ReplaceFile(const std::string& path, const std::string& text) {
  HRESULT hr = MakeParents(path);
  if (FAILED(hr)) return hr;
  std::string temporary;
  const FileHandle file = CreateFileBeside(path.c_str(), GENERIC_WRITE, 0, &temporary);
  if (file == kNoFile) return LastErrorCode();
  DWORD done = 0;
  // The data is flushed before the rename, so the final name is not given to contents still
  // waiting to be written. A short write counts as a failure too.
  if (!WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &done)) {
    hr = LastErrorCode();
  } else if (done != text.size()) {
    hr = HRESULT_FROM_WIN32(kErrorWriteFault);
  } else if (!FlushFileBuffers(file)) {
    hr = LastErrorCode();
  }
  // The file is closed on every path, and a close error is reported only when nothing failed
  // earlier.
  if (!CloseFile(file) && SUCCEEDED(hr)) hr = LastErrorCode();
  if (SUCCEEDED(hr) && !RenameFile(temporary.c_str(), path.c_str())) hr = LastErrorCode();
  if (FAILED(hr)) {
    DeleteFile(temporary.c_str());
    return hr;
  }
  // Make the rename itself durable.
  const size_t slash = path.find_last_of('/');
  // Keeping the slash makes "/reg" yield "/" instead of an empty name.
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The new file is already in place, so failing to open the directory does not fail the call.
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return S_OK;
}

}  // namespace

// The first usable variable wins. XDG_DATA_HOME counts only as an absolute path. An empty result
// means that no location is known, which Load reports as a path not found.
std::string RegistryPath() {
  if (const char* path = std::getenv("KORVEL_REGISTRY"); path != nullptr && *path != '\0') {
    return path;
  }
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') {
    return std::string(data) + "/korvel/registry";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return std::string(home) + "/.local/share/korvel/registry";
  }
  return std::string();
}

std::string ModuleFileName(const void* address) {
  Dl_info info;
  if (::dladdr(address, &info) == 0) return std::string();
  // When the loader gives no name for the object, the running executable stands in for it.
  const char* name =
      info.dli_fname != nullptr && info.dli_fname[0] != '\0' ? info.dli_fname : "/proc/self/exe";
  char resolved[PATH_MAX];
  if (::realpath(name, resolved) == nullptr) return std::string();
  return resolved;
}

// Orders by folded bytes, taken as unsigned, and puts the shorter string first when one is a
// prefix of the other. Two strings of which neither is less are equal but for case, which
// DeleteTree relies on.
bool RegistryStore::NoCaseLess::operator()(const std::string& a, const std::string& b) const {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char x = Lower(a[i]);
    const char y = Lower(b[i]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  return a.size() < b.size();
}

HRESULT RegistryStore::Load() {
  const std::string path = RegistryPath();
  if (path.empty()) return HRESULT_FROM_WIN32(kErrorPathNotFound);
  return Load(path);
}

HRESULT RegistryStore::Load(const std::string& path) {
  // Set before reading, so that old keys do not survive a failed load and Commit can create a file
  // that is missing.
  keys_.clear();
  path_ = path;
  std::string text;
  bool missing = false;
  HRESULT hr = ReadWholeFile(path, &text, &missing);
  // A missing or empty file gives S_OK and an empty store; the header is required only once there
  // is text.
  if (FAILED(hr) || missing || text.empty()) return hr;

  const HRESULT bad = HRESULT_FROM_WIN32(kErrorBadDatabase);
  // The values of the section being read; null until the first section line, so a value before it
  // is an error.
  Values* current = nullptr;
  size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (first) {
      if (line != kHeader) return bad;
      first = false;
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // A lone "[" fails here, and "[]" fails in ValidKey as an empty key.
      if (line.back() != ']') return bad;
      const std::string key = line.substr(1, line.size() - 2);
      if (!ValidKey(key)) return bad;
      // Creates the key even if no values follow; a repeated section adds to the same key.
      current = &keys_[key];
      continue;
    }
    if (current == nullptr) return bad;
    std::string name;
    size_t at = 0;
    // '@' stands for the value with the empty name, as Commit writes it.
    if (line[0] == '@') {
      at = 1;
    } else if (!Unquote(line, &at, &name) || HasControl(name)) {
      return bad;
    }
    std::string value;
    // For "a"="b", Unquote leaves `at` at 3, on the equals sign. The value then starts at 4 and
    // ends at 7, the line's size; anything after it makes the line bad.
    if (at >= line.size() || line[at] != '=') return bad;
    ++at;
    if (!Unquote(line, &at, &value) || at != line.size()) return bad;
    (*current)[name] = value;
  }
  return S_OK;
}

HRESULT RegistryStore::Commit() const {
  if (path_.empty()) return HRESULT_FROM_WIN32(kErrorPathNotFound);
  std::string text = std::string(kHeader) + "\n";
  for (const auto& [key, values] : keys_) {
    text += "\n[" + key + "]\n";
    for (const auto& [name, value] : values) {
      text += (name.empty() ? std::string("@") : Quoted(name)) + "=" + Quoted(value) + "\n";
    }
  }
  return ReplaceFile(path_, text);
}

HRESULT RegistryStore::SetValue(const std::string& key, const std::string& name,
                                const std::string& value) {
  // The value needs no check, because Quoted escapes its line breaks.
  if (!ValidKey(key) || HasControl(name)) return E_INVALIDARG;
  // For "A\B\C" this makes "A" and "A\B". SubKeys lists only keys with an entry of their own, so
  // without these a level would be missing from it.
  for (size_t at = key.find(kSeparator); at != std::string::npos;
       at = key.find(kSeparator, at + 1)) {
    keys_[key.substr(0, at)];  // the parents exist as keys of their own
  }
  keys_[key][name] = value;
  return S_OK;
}

bool RegistryStore::GetValue(const std::string& key, const std::string& name,
                             std::string* value) const {
  const auto found = keys_.find(key);
  if (found == keys_.end()) return false;
  const auto entry = found->second.find(name);
  if (entry == found->second.end()) return false;
  // A null `value` only asks whether the entry exists.
  if (value != nullptr) *value = entry->second;
  return true;
}

bool RegistryStore::KeyExists(const std::string& key) const { return keys_.count(key) != 0; }

std::vector<std::string> RegistryStore::ValueNames(const std::string& key) const {
  std::vector<std::string> names;
  const auto found = keys_.find(key);
  if (found != keys_.end()) {
    for (const auto& entry : found->second) names.push_back(entry.first);
  }
  return names;
}

std::vector<std::string> RegistryStore::SubKeys(const std::string& key) const {
  std::vector<std::string> names;
  // Skips the parent and its separator. Under "A" the skip is 2: "A\B" gives "B", while "A\B\C"
  // has another separator at 3 and is left out as a deeper key.
  const size_t skip = key.empty() ? 0 : key.size() + 1;
  for (const auto& entry : keys_) {
    const std::string& name = entry.first;
    if (!IsBelow(name, key)) continue;
    if (name.find(kSeparator, skip) == std::string::npos) names.push_back(name.substr(skip));
  }
  return names;
}

bool RegistryStore::DeleteTree(const std::string& key) {
  if (key.empty()) return false;  // the whole store is never one tree to remove
  const NoCaseLess less;
  bool removed = false;
  for (auto it = keys_.begin(); it != keys_.end();) {
    const bool same = !less(it->first, key) && !less(key, it->first);
    // All keys are visited, because under NoCaseLess a sibling such as "A B" sorts between "A" and
    // "A\C"; stopping at the first key outside the tree could miss some.
    if (same || IsBelow(it->first, key)) {
      it = keys_.erase(it);
      removed = true;
    } else {
      ++it;
    }
  }
  return removed;
}

}  // namespace platform
}  // namespace korvel
