// Opens arbitrary bytes as an album, reads the header and every track (walking the timed
// structure of each), then compacts a copy: the library must neither crash nor read outside
// the file, and a compacted album must hold the same tracks.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "korvel/comptr.h"
#include "korvel/korvel.h"
#include "korvel/platform.h"

namespace {

using korvel::ComPtr;
using korvel::ScopedTaskMem;
namespace platform = korvel::platform;

const std::string& ScratchDir() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/korvel-fuzz-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) std::abort();
    return std::string(buffer.data());
  }();
  return path;
}

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
  const platform::FileHandle file = platform::OpenFile(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                                       0, platform::Disposition::kCreateAlways);
  Check(file != platform::kNoFile);
  DWORD done = 0;
  Check(platform::WriteFile(file, data, static_cast<DWORD>(size), &done) && done == size);
  platform::CloseFile(file);
}

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Every typed view of every item, down the nested lists.
void Walk(IKorvelAttributeList* list) {
  LONG count = 0;
  Check(SUCCEEDED(list->GetCount(&count)));
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IUnknown> item;
    Check(SUCCEEDED(list->GetItemByIndex(i, &IID_IUnknown, item.out())));
    ComPtr<IKVALSeq> seq;
    ComPtr<IKVALPar> par;
    ComPtr<IKVALMediaObject> media;
    ComPtr<IKVALTempo> tempo;
    if (SUCCEEDED(item->QueryInterface(IID_IKVALSeq, seq.out()))) {
      ScopedTaskMem<_KVAL_SEQ> record;
      seq->GetSeq(&record);
    } else if (SUCCEEDED(item->QueryInterface(IID_IKVALPar, par.out()))) {
      ScopedTaskMem<_KVAL_PAR> record;
      par->GetPar(&record);
    } else if (SUCCEEDED(item->QueryInterface(IID_IKVALMediaObject, media.out()))) {
      _KVAL_MEDIAOBJECT* record = nullptr;
      media->GetMediaObject(&record);
      if (record != nullptr) SysFreeString(record->m_URI);
      CoTaskMemFree(record);
    } else if (SUCCEEDED(item->QueryInterface(IID_IKVALTempo, tempo.out()))) {
      ScopedTaskMem<_KVAL_TEMPO> record;
      tempo->GetTempo(&record);
    }
    ComPtr<IKorvelAttributeList> children;
    if (SUCCEEDED(item->QueryInterface(IID_IKorvelAttributeList, children.out()))) {
      Walk(children.get());
    }
  }
}

// The records of every track that loads, by track number; an empty string for one that
// does not (or cannot render itself).
std::vector<std::string> ReadAlbum(IKorvelAlbumFile2* album, const std::u16string& name) {
  std::vector<std::string> tracks;
  if (FAILED(album->Open(const_cast<BSTR>(name.c_str()), GENERIC_READ, 0))) {
    album->Close();
    return tracks;
  }
  ScopedTaskMem<_KVAL_FILEHEADER> header;
  album->GetHeader(&header);
  USHORT count = 0;
  if (SUCCEEDED(album->GetTrackCount(&count))) {
    for (unsigned n = 0; n <= count && n <= 401; ++n) {
      ComPtr<IKorvelAttributeList2> list;
      std::string records;
      if (SUCCEEDED(
              album->GetTrack(static_cast<USHORT>(n), &IID_IKorvelAttributeList2, list.out()))) {
        Walk(list.get());
        ScopedTaskMem<BYTE> data;
        LONG size = 0;
        if (SUCCEEDED(list->GetListData(&size, &data))) {
          records.assign(reinterpret_cast<const char*>(data.get()), static_cast<size_t>(size));
          records += '.';  // tells an empty list from a failed one
        }
      }
      tracks.push_back(records);
    }
  }
  album->Close();
  return tracks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = ScratchDir() + "/album.kvl";
  const std::string copy = ScratchDir() + "/copy.kvl";
  WriteBytes(path, data, size);
  WriteBytes(copy, data, size);

  ComPtr<IKorvelAlbumFile2> album;
  Check(SUCCEEDED(CoCreateInstance(CLSID_KorvelAlbumFile, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IKorvelAlbumFile2, album.out())));
  const std::vector<std::string> tracks = ReadAlbum(album.get(), Wide(path));

  const std::u16string copy_name = Wide(copy);
  if (SUCCEEDED(album->CompactFile(const_cast<BSTR>(copy_name.c_str())))) {
    // Every track read before compaction, and the compacted album holds them all unchanged.
    for (const std::string& track : tracks) Check(!track.empty());
    Check(ReadAlbum(album.get(), copy_name) == tracks);
  }
  return 0;
}
