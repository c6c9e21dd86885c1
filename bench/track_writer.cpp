/*
 * Builds mode 4 tracks through the library's own interfaces, either straight into a named file or
 * into one that a playback list creates. Both ways keep the same order: header, track information,
 * sound units, Close. The list's way also writes a part record before the units and a title
 * attribute after them. The first reports failure as false, the second as the result code of the
 * step that failed.
 */
#include "track_writer.h"

#include <string>
#include <vector>

#include "korvel/korvel.h"
#include "shell/class_creators.h"

namespace bench {

// Widens byte by byte without decoding, so the text has to be plain ASCII.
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
    // Only the low byte of the number fits: unit 255 starts with 255 and unit 256 with 0 again.
    unit[0] = static_cast<BYTE>(i);
    if (file->AddSoundUnit(unit.data(), kModeFourUnitSize, seed, seed, &result) != S_OK) {
      return false;
    }
  }
  return file->Close() == S_OK;
}

HRESULT PutCardTrack(IKorvelAudioPbList* list, uint16_t n) {
  korvel::ComPtr<IKorvelAudioFile2> file;
  HRESULT hr = list->CreateAudioFile(&IID_IKorvelAudioFile2, reinterpret_cast<void**>(file.out()));
  if (FAILED(hr)) return hr;
  _KVA_FILEHEADER header;
  file->InitHeader(&header);
  header.m_PartCount = 1;
  korvel::ScopedBstr title = WideName("Track " + std::to_string(n));
  // The header holds a bare pointer into title, which therefore has to live until PutHeader has
  // run.
  header.m_Name1 = title.get();
  _KVA_TRACKINF info;
  file->InitTrackInf(&info);
  info.m_Mode = 4;
  _KVA_PARTINF part;
  file->InitPartInf(&part);
  // From here hr keeps the first failure, and each later step runs only while it is a success.
  hr = file->PutHeader(&header);
  if (SUCCEEDED(hr)) hr = file->PutTrackInf(&info);
  if (SUCCEEDED(hr)) hr = file->PutPartInf(0, &part);
  std::vector<BYTE> unit(kModeFourUnitSize, static_cast<BYTE>(n));
  BYTE seed[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ULONG result = 0;
  for (uint32_t i = 0; SUCCEEDED(hr) && i < kCardTrackUnits; ++i) {
    hr = file->AddSoundUnit(unit.data(), kModeFourUnitSize, seed, seed, &result);
  }
  korvel::ComPtr<IKorvelAttributeList> attributes;
  if (SUCCEEDED(hr)) {
    hr = file->GetAttributeList(&IID_IKorvelAttributeList,
                                reinterpret_cast<void**>(attributes.out()));
  }
  if (SUCCEEDED(hr)) {
    korvel::ComPtr<IKorvelAttribute> name;
    hr = korvel::CreateKorvelAttribute(nullptr, IID_IKorvelAttribute,
                                       reinterpret_cast<void**>(name.out()));
    const std::string text = "Title of track " + std::to_string(n);
    if (SUCCEEDED(hr)) hr = name->put_id(0x01);
    if (SUCCEEDED(hr)) {
      hr = name->PutValue(reinterpret_cast<const BYTE*>(text.data()),
                          static_cast<LONG>(text.size()));
    }
    if (SUCCEEDED(hr)) hr = attributes->AddItem(name.get());
  }
  attributes = korvel::ComPtr<IKorvelAttributeList>();
  // Close runs even after a failed step, but its own result is returned only when everything
  // before it succeeded, so the earlier error is not hidden.
  const HRESULT closed = file->Close();
  return FAILED(hr) ? hr : closed;
}

}  // namespace bench
