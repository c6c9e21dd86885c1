// Loads arbitrary bytes as an attribute region, through the default factory or the
// timed-structure factory, saves what was loaded and loads that again: the library must
// neither crash nor read outside the file, and a saved region must load back to the same
// records.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

using namespace korvel::fuzzing;
using korvel::ComPtr;
namespace platform = korvel::platform;

// A new list; with `timed` its items come from the timed-structure factory.
ComPtr<IKorvelAttributeList2> NewList(bool timed) {
  auto list = Create<IKorvelAttributeList2>(CLSID_KorvelAttributeList, IID_IKorvelAttributeList2);
  if (timed) {
    auto factory = Create<IKorvelAttributeFactory>(CLSID_KVALFactory, IID_IKorvelAttributeFactory);
    Check(list->SetAttributeFactory(factory.get()) == S_OK);
  }
  return list;
}

}  // namespace

// The first byte picks the terminator kind; of the second, bit 1 tells whether the region is
// bounded by the file's length or not at all, bit 0 picks the timed-structure factory. The
// rest is the region.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const BYTE terminator = data[0];
  const bool unbounded = (data[1] & 2) != 0;
  const bool timed = (data[1] & 1) != 0;
  data += 2;
  size -= 2;

  const std::string path = ScratchFile("region.bin");
  WriteBytes(path, data, size);
  const platform::FileHandle file = platform::OpenFile(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                                       0, platform::Disposition::kOpenExisting);
  Check(file != platform::kNoFile);
  const LONG handle = static_cast<LONG>(file);

  {
    ComPtr<IKorvelAttributeList2> list = NewList(timed);
    list->Load(handle, unbounded ? 0xFFFFFFFFu : static_cast<ULONG>(size), terminator);
    WalkAttributes(list.get());

    std::vector<uint8_t> records;
    if (ListData(list.get(), &records)) {
      // Saved behind the input (and behind the length word at offset 20) and loaded back,
      // the records come out the same.
      const DWORD start = static_cast<DWORD>(size < 32 ? 32 : size);
      Check(platform::SetFilePointer(file, start, platform::MoveMethod::kBegin) == start);
      if (SUCCEEDED(list->Save(handle, 0xFFFFFFFFu))) {
        Check(platform::SetFilePointer(file, start, platform::MoveMethod::kBegin) == start);
        ComPtr<IKorvelAttributeList2> again = NewList(timed);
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
