// A small client: puts a track on a card. It opens (or makes) the card's playback list, has
// the list create a new audio file, writes the header, track information and part record,
// adds generated sound units and a title attribute, and closes both files.
//
//   korvel_example CARD_DIR [TITLE]
#include <korvel/comptr.h>
#include <korvel/korvel.h>
#include <korvel/platform.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Prints what failed with its result code; true when `hr` is a success.
bool Ok(HRESULT hr, const char* what) {
  if (SUCCEEDED(hr)) return true;
  std::fprintf(stderr, "%s failed: 0x%08X\n", what, static_cast<unsigned>(hr));
  return false;
}

std::u16string Wide(const std::string& text) {
  return korvel::platform::MultiByteToWide(text.data(), text.size(),
                                           korvel::platform::CodePage::kThread);
}

constexpr BYTE kMode = 4;          // 304-byte units, 53 to a data block
constexpr LONG kUnitCount = 200;   // about 4 data blocks
constexpr BYTE kTitleKind = 0x10;  // the kind the korvel tool uses for titles
constexpr USHORT kWideText = 0x8400;

int PutTrack(const std::string& card, const std::string& title) {
  // 1. The card's playback list, open for reading and writing (made when missing).
  korvel::ComPtr<IKorvelAudioPbList> list;
  if (!Ok(CoCreateInstance(CLSID_KorvelAudioPbList, nullptr, CLSCTX_INPROC_SERVER,
                           IID_IKorvelAudioPbList, list.out()),
          "creating the playback list object")) {
    return 1;
  }
  const std::string list_path = card + "/PBLIST.KVL";
  korvel::ScopedBstr list_name(Wide(list_path).c_str());
  if (korvel::platform::FileExists(list_path.c_str())) {
    if (!Ok(list->Open(list_name.get(), GENERIC_READ | GENERIC_WRITE, 0), "Open")) return 1;
  } else {
    if (!Ok(list->Create(list_name.get(), GENERIC_READ | GENERIC_WRITE, 0), "Create")) return 1;
    _KVA_PBLISTHEADER header;
    list->InitHeader(&header);
    if (!Ok(list->PutHeader(&header), "PutHeader of the list")) return 1;
  }

  // 2. A new audio file, numbered and entered by the list.
  korvel::ComPtr<IKorvelAudioFile> track;
  if (!Ok(list->CreateAudioFile(&IID_IKorvelAudioFile, track.out()), "CreateAudioFile")) return 1;

  // 3. Header, track information and part record, then every unit.
  korvel::ScopedBstr name(Wide(title).c_str());
  _KVA_FILEHEADER header;
  track->InitHeader(&header);
  header.m_PartCount = 1;
  header.m_CharCode1 = 1;
  header.m_Name1 = name.get();
  _KVA_TRACKINF info;
  track->InitTrackInf(&info);
  info.m_Mode = kMode;
  _KVA_PARTINF part;
  track->InitPartInf(&part);
  if (!Ok(track->PutHeader(&header), "PutHeader") ||
      !Ok(track->PutTrackInf(&info), "PutTrackInf") ||
      !Ok(track->PutPartInf(0, &part), "PutPartInf")) {
    return 1;
  }
  LONG unit_size = 0;
  track->get_SoundUnitSize(&unit_size);
  std::vector<BYTE> unit(static_cast<size_t>(unit_size));
  BYTE seed[8] = {}, init_vector[8] = {};
  for (LONG i = 0; i < kUnitCount; ++i) {
    for (size_t j = 0; j < unit.size(); ++j) unit[j] = static_cast<BYTE>(i + j);
    ULONG step = 0;
    if (!Ok(track->AddSoundUnit(unit.data(), unit_size, seed, init_vector, &step),
            "AddSoundUnit")) {
      return 1;
    }
  }

  // 4. A title in the track's attribute list, as big-endian UTF-16.
  korvel::ComPtr<IKorvelAttributeList> attributes;
  HRESULT hr = track->GetAttributeList(&IID_IKorvelAttributeList, attributes.out());
  if (SUCCEEDED(hr)) {
    korvel::ComPtr<IKorvelAttribute> attribute;
    if (!Ok(CoCreateInstance(CLSID_KorvelAttribute, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IKorvelAttribute, attribute.out()),
            "creating an attribute")) {
      return 1;
    }
    std::vector<BYTE> value;
    for (char16_t c : Wide(title)) {
      value.push_back(static_cast<BYTE>(c >> 8));
      value.push_back(static_cast<BYTE>(c & 0xFF));
    }
    attribute->put_id(kTitleKind);
    attribute->put_Char(kWideText);
    attribute->PutValue(value.data(), static_cast<LONG>(value.size()));
    if (!Ok(attributes->AddItem(attribute.get()), "AddItem")) return 1;
    attributes.Reset();
  } else if (hr != E_NOTIMPL) {
    Ok(hr, "GetAttributeList");
    return 1;
  }

  // 5. Close writes the rest of the units, the part record and the attributes; then the list.
  if (!Ok(track->Close(), "Close of the track") || !Ok(list->Close(), "Close of the list")) {
    return 1;
  }
  USHORT count = 0;
  list->Open(list_name.get(), GENERIC_READ, FILE_SHARE_READ);
  list->GetTrackCount(&count);
  list->Close();
  std::printf("put \"%s\" (%ld units) on %s as track %u\n", title.c_str(),
              static_cast<long>(kUnitCount), card.c_str(), count);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CARD_DIR [TITLE]\n", argv[0]);
    return 2;
  }
  std::setlocale(LC_ALL, "");  // names in the user's locale
  CoInitialize(nullptr);
  const int code = PutTrack(argv[1], argc > 2 ? argv[2] : "Example Track");
  CoUninitialize();
  return code;
}
