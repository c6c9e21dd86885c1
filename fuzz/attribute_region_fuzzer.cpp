// Loads arbitrary bytes as an attribute region through the default factory, saves what was
// loaded and loads that again: the library must neither crash nor read outside the file, and
// a saved region must load back to the same records.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "korvel/comptr.h"
#include "korvel/korvel.h"
#include "korvel/platform.h"

namespace {

using korvel::ComPtr;
using korvel::ScopedTaskMem;
namespace platform = korvel::platform;

const std::string& ScratchPath() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/korvel-fuzz-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) std::abort();
    return std::string(buffer.data()) + "/region.bin";
  }();
  return path;
}

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// The records of the list, or nothing when an item cannot render itself.
bool ListData(IKorvelAttributeList2* list, std::vector<uint8_t>* bytes) {
  ScopedTaskMem<BYTE> data;
  LONG size = 0;
  if (FAILED(list->GetListData(&size, &data))) return false;
  Check(size >= 0 && data.get() != nullptr);
  bytes->assign(data.get(), data.get() + size);
  return true;
}

ComPtr<IKorvelAttributeList2> NewList() {
  ComPtr<IKorvelAttributeList2> list;
  if (FAILED(CoCreateInstance(CLSID_KorvelAttributeList, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IKorvelAttributeList2, list.out()))) {
    std::abort();
  }
  return list;
}

// Every typed view of every item answers without touching memory it does not own.
void TouchItems(IKorvelAttributeList2* list) {
  LONG count = 0;
  Check(SUCCEEDED(list->GetCount(&count)));
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IKVAThumbnail> thumbnail;
    if (FAILED(list->GetItemByIndex(i, &IID_IKVAThumbnail, thumbnail.out()))) continue;
    LONG form = 0, width = 0, height = 0;
    thumbnail->GetDataForm(&form);
    thumbnail->GetImageSize(&width, &height);
    ScopedTaskMem<BYTE> data;
    LONG size = 0;
    if (SUCCEEDED(thumbnail->GetData(&size, &data))) Check(data.get()[size] == 0);
  }
}

}  // namespace

// The first byte picks the terminator kind; the second bit of the second byte whether the
// region is bounded by the file's length or not at all. The rest is the region.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const BYTE terminator = data[0];
  const bool unbounded = (data[1] & 2) != 0;
  data += 2;
  size -= 2;

  const std::string& path = ScratchPath();
  const platform::FileHandle file = platform::OpenFile(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                                       0, platform::Disposition::kCreateAlways);
  Check(file != platform::kNoFile);
  DWORD done = 0;
  Check(platform::WriteFile(file, data, static_cast<DWORD>(size), &done) && done == size);
  Check(platform::SetFilePointer(file, 0, platform::MoveMethod::kBegin) == 0);
  const LONG handle = static_cast<LONG>(file);

  {
    ComPtr<IKorvelAttributeList2> list = NewList();
    list->Load(handle, unbounded ? 0xFFFFFFFFu : static_cast<ULONG>(size), terminator);
    TouchItems(list.get());

    std::vector<uint8_t> records;
    if (ListData(list.get(), &records)) {
      // Saved behind the input (and behind the length word at offset 20) and loaded back,
      // the records come out the same.
      const DWORD start = static_cast<DWORD>(size < 32 ? 32 : size);
      Check(platform::SetFilePointer(file, start, platform::MoveMethod::kBegin) == start);
      if (SUCCEEDED(list->Save(handle, 0xFFFFFFFFu))) {
        Check(platform::SetFilePointer(file, start, platform::MoveMethod::kBegin) == start);
        ComPtr<IKorvelAttributeList2> again = NewList();
        Check(again->Load(handle, start + static_cast<ULONG>(records.size()), terminator) == S_OK);
        std::vector<uint8_t> reloaded;
        Check(ListData(again.get(), &reloaded));
        Check(reloaded == records);
      }
    }
  }
  platform::CloseFile(file);
  return 0;
}
