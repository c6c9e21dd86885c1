// The files of a card directory: their names, numbers and bytes as the check reads them.
#ifndef KORVEL_SRC_CARD_CARD_FILES_H_
#define KORVEL_SRC_CARD_CARD_FILES_H_

#include <korvel/card.h>
#include <korvel/comptr.h>
#include <korvel/korvel.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "text_encoding.h"

namespace korvel {
namespace card {

namespace fs = std::filesystem;

// `path` itself when it names a file, else `leaf` in the directory `path`.
fs::path CardFile(const fs::path& path, const char* leaf);
// The directory of a card: `path`, or the directory of `path` when it names a file.
fs::path CardDirectory(const fs::path& path);

// "GP00001.KVF": the group list file of a number.
std::string GroupFileName(uint16_t number);

// The file numbers of the audio files in `directory`, ascending (names matched as FAT does,
// without regard to case).
std::vector<uint16_t> AudioFileNumbers(const fs::path& directory);
// The names of the regular files in `directory`, sorted.
std::vector<std::string> FilesIn(const fs::path& directory);

// Up to `count` bytes at `offset` (fewer at the end of the file; none when it cannot be read).
std::vector<uint8_t> ReadBytesAt(const fs::path& path, uint64_t offset, size_t count);
// The file's size, or -1 when it is not there.
long long FileSizeOf(const fs::path& path);

// The maker code and the two names of a file header (audio file, list or name file) into the
// value that shows them.
template <class Header, class View>
void ReadHeaderNames(const Header& header, View* view) {
  view->maker = header.m_MakerCode;
  view->char_code1 = header.m_CharCode1;
  view->char_code2 = header.m_CharCode2;
  view->name1 = Utf16ToUtf8(header.m_Name1);
  view->name2 = Utf16ToUtf8(header.m_Name2);
}

// Appends `numbers` to the end of `list` (nothing for none); `what` names the step.
void AppendTrackNumbers(IKorvelAudioPbList3* list, const std::vector<uint16_t>& numbers,
                        const std::string& what);

// Reading the records of open files into values (in the caller's TextScope).
TrackInfo ReadTrackInfo(IKorvelAudioFile2* file, const Encoding& encoding);
ListInfo ReadListInfo(IKorvelAudioPbList* list, const Encoding& encoding);

// A playback or group list object with `path` open; a missing file is refused first, since
// the list object would otherwise attach a memory image of that name.
ComPtr<IKorvelAudioPbList3> OpenList(const fs::path& path, DWORD access, const Encoding& encoding);

}  // namespace card
}  // namespace korvel

#endif  // KORVEL_SRC_CARD_CARD_FILES_H_
