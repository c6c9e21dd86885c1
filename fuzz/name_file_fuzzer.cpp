// Opens arbitrary bytes as a name file, reads the header and every property, then writes the
// header read back: the library must neither crash nor read outside the file, and a header
// written and read again must read the same once more (names, maker code and date).
#include <cstdint>
#include <string>

#include "fuzz_support.h"

namespace {

using namespace korvel::fuzzing;
using korvel::ScopedBstr;

using Header = korvel::ScopedRecord<_KVN_FILEHEADER>;

std::u16string Text(BSTR text) {
  return text == nullptr ? std::u16string() : std::u16string(text, SysStringLen(text));
}

bool SameNamesAndNumbers(const _KVN_FILEHEADER& a, const _KVN_FILEHEADER& b) {
  return a.m_MakerCode == b.m_MakerCode && a.m_UpdateDate == b.m_UpdateDate &&
         Text(a.m_Name1) == Text(b.m_Name1) && Text(a.m_Name2) == Text(b.m_Name2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = ScratchFile("NAME.DAT");
  WriteBytes(path, data, size);
  auto file = Create<IKorvelNameFile>(CLSID_KorvelNameFile, IID_IKorvelNameFile);
  ScopedBstr name = Bstr(path);
  if (FAILED(file->Open(name.get(), GENERIC_READ | GENERIC_WRITE, 0))) return 0;
  ReadEveryProperty(file.get());
  Header first;
  if (file->GetHeader(&first) == S_OK) {
    Check(file->PutHeader(first.get()) == S_OK);
    Header second;
    Check(file->GetHeader(&second) == S_OK);
    Check(file->PutHeader(second.get()) == S_OK);
    Header third;
    Check(file->GetHeader(&third) == S_OK);
    Check(SameNamesAndNumbers(*second, *third));
  }
  Check(file->Close() == S_OK);
  return 0;
}
