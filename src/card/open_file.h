// A component file object held open by a card API object, with the encoding its calls run in.
#ifndef KORVEL_SRC_CARD_OPEN_FILE_H_
#define KORVEL_SRC_CARD_OPEN_FILE_H_

#include <korvel/card_error.h>
#include <korvel/comptr.h>

#include <filesystem>
#include <memory>
#include <string>

#include "component.h"
#include "text_encoding.h"

namespace korvel {
namespace card {

// Closes the file when destroyed (what that fails on is lost; Close() reports it).
template <class T>
struct OpenFile {
  explicit OpenFile(const char* kind) : what(kind) {}
  ~OpenFile() {
    if (!object) return;
    TextScope scope(*encoding);
    object->Close();
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  // The open object; KV_E_NO_FILE_OPEN once closed.
  T* get() const {
    if (!object)
      throw Error(KV_E_NO_FILE_OPEN,
                  std::string("the ") + what + " " + path.string() + " is closed");
    return object.get();
  }
  void Close() {
    if (!object) return;
    TextScope scope(*encoding);
    ComPtr<T> closing = std::move(object);
    ThrowIfFailed(closing->Close(), "closing " + path.string());
  }

  const char* what;
  std::shared_ptr<const Encoding> encoding;
  std::filesystem::path path;
  ComPtr<T> object;
};

}  // namespace card
}  // namespace korvel

#endif  // KORVEL_SRC_CARD_OPEN_FILE_H_
