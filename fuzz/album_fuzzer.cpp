// Opens arbitrary bytes as an album, reads the header and every track (walking the timed
// structure of each), then compacts a copy: the library must neither crash nor read outside
// the file, and a compacted album must hold the same tracks.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

using namespace korvel::fuzzing;
using korvel::ComPtr;
using korvel::ScopedTaskMem;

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
  ReadEveryProperty(album);
  USHORT count = 0;
  if (SUCCEEDED(album->GetTrackCount(&count))) {
    // The walk also ends after a run of tracks that cannot be read (a count may say far more
    // tracks than the album holds); the failures it saw stay in `tracks` for compaction's check.
    constexpr unsigned kFailedRun = 8;
    unsigned failed_in_a_row = 0;
    for (const unsigned n : EndsOfTable(count < 401u ? count : 401u, 16)) {
      if (failed_in_a_row == kFailedRun) break;
      ComPtr<IKorvelAttributeList2> list;
      std::string records;
      if (SUCCEEDED(album->GetTrack(static_cast<USHORT>(n), IidPtr(list), list.out()))) {
        WalkAttributes(list.get());
        ScopedTaskMem<BYTE> data;
        LONG size = 0;
        if (SUCCEEDED(list->GetListData(&size, &data))) {
          records.assign(reinterpret_cast<const char*>(data.get()), static_cast<size_t>(size));
          records += '.';  // tells an empty list from a failed one
        }
      }
      failed_in_a_row = records.empty() ? failed_in_a_row + 1 : 0;
      tracks.push_back(records);
    }
  }
  album->Close();
  return tracks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = ScratchFile("album.kvl");
  const std::string copy = ScratchFile("copy.kvl");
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
