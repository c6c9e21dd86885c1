// FindTrack's reading of a file name: arbitrary UTF-16 text (any length, unpaired surrogates,
// separators and dots anywhere) looked up in a list of a few entries. The answer is S_OK with
// a track whose entry holds the number, or S_FALSE; never a crash or a read outside the text.
#include <cstdint>
#include <string>

#include "fuzz_support.h"

namespace {

using namespace korvel::fuzzing;
using korvel::ComPtr;
using korvel::ScopedBstr;

constexpr USHORT kEntries[] = {1, 0x10, 0xABC, 0xFFFF, 0, 0x1234, 0x10};

ComPtr<IKorvelAudioPbList3> OpenList() {
  auto list = Create<IKorvelAudioPbList3>(CLSID_KorvelAudioPbList, IID_IKorvelAudioPbList3);
  ScopedBstr name = Bstr(ScratchFile("PB.DAT"));
  Check(list->Create(name.get(), GENERIC_READ | GENERIC_WRITE, 0) == S_OK);
  for (USHORT number : kEntries) Check(list->AddTrack(number) == S_OK);
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ComPtr<IKorvelAudioPbList3> list = OpenList();
  std::u16string text(size / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  // A BSTR carries its length: the text may hold zero units too.
  ScopedBstr name;
  name.Reset(SysAllocStringLen(text.data(), static_cast<ULONG>(text.size())));
  Check(name.get() != nullptr);
  USHORT track = 0;
  const HRESULT hr = list->FindTrack(name.get(), &track);
  Check(hr == S_OK || hr == S_FALSE);
  if (hr == S_OK) {
    Check(track >= 1 && track <= sizeof kEntries / sizeof kEntries[0]);
    // The first entry of that number.
    USHORT number = 0;
    Check(list->GetTrackFileNumber(track, &number) == S_OK);
    for (USHORT t = 1; t < track; ++t) Check(kEntries[t - 1] != number);
  }
  return 0;
}
