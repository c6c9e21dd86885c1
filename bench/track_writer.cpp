#include "track_writer.h"

#include <vector>

#include "korvel/korvel.h"
#include "shell/class_creators.h"

namespace bench {

korvel::ScopedBstr WideName(const std::string& text) {
  std::u16string wide(text.begin(), text.end());
  return korvel::ScopedBstr(SysAllocStringLen(reinterpret_cast<const OLECHAR*>(wide.data()),
                                              static_cast<ULONG>(wide.size())));
}

bool WriteModeFourTrack(const std::string& path, uint32_t units) {
  korvel::ComPtr<IKorvelAudioFile> file;
  korvel::CreateKorvelAudioFile(nullptr, IID_IKorvelAudioFile, file.out());
  korvel::ScopedBstr name = WideName(path);
  if (!file || file->Create(name.get(), GENERIC_READ | GENERIC_WRITE, 0) != S_OK) return false;
  _KVA_FILEHEADER header;
  file->InitHeader(&header);
  header.m_PartCount = 1;
  _KVA_TRACKINF info;
  file->InitTrackInf(&info);
  info.m_Mode = 4;
  if (file->PutHeader(&header) != S_OK || file->PutTrackInf(&info) != S_OK) return false;
  std::vector<BYTE> unit(kModeFourUnitSize, 0x5A);
  BYTE seed[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ULONG result = 0;
  for (uint32_t i = 0; i < units; ++i) {
    unit[0] = static_cast<BYTE>(i);
    if (file->AddSoundUnit(unit.data(), kModeFourUnitSize, seed, seed, &result) != S_OK) {
      return false;
    }
  }
  return file->Close() == S_OK;
}

}  // namespace bench
