/*
 * Finds the files of a card from a path and copies what they hold into plain values. The helpers
 * in namespace card work on two levels: names, sizes and raw bytes come straight from the file
 * system, with trouble shown as an empty or -1 result, while headers, parts and entries come
 * through COM objects, where a failed call that is needed throws. ReadAudioFile and ReadListFile
 * join the steps of the second level: make the encoding, enter a TextScope, open the object, copy
 * its records, close it. RecogniseFile needs only the first level, so it can judge a file that no
 * object would open. Nothing is remembered between calls.
 */
#include "card_files.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>

#include "attribute_codec.h"
#include "card_layout.h"
#include "component.h"

namespace korvel {
namespace card {
namespace {

// "QPD?????.KVA" without regard to case: the file number, or -1.
long AudioFileNumberOf(const std::string& name) {
  // Three characters of prefix, five hex digits and four of extension. The fixed length lets the
  // compares and the digit loop below index without further checks. "qpd0001f.kva" gives 0x1F,
  // that is 31.
  if (name.size() != 12) return -1;
  std::string upper;
  for (char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper.compare(0, 3, "QPD") != 0 || upper.compare(8, 4, ".KVA") != 0) return -1;
  long number = 0;
  for (size_t i = 3; i < 8; ++i) {
    // std::stol throws on a character that is no hex digit, so the test comes first and turns such
    // a name into -1.
    if (!std::isxdigit(static_cast<unsigned char>(upper[i]))) return -1;
    number = number * 16 + std::stol(std::string(1, upper[i]), nullptr, 16);
  }
  // Five digits reach 0xFFFFF but a file number has 16 bits: "QPD1000A.KVA" is 65546 and is
  // refused, so the cast in AudioFileNumbers loses nothing.
  return number <= static_cast<long>(kMaxFileNumber) ? number : -1;
}

}  // namespace

fs::path CardFile(const fs::path& path, const char* leaf) {
  std::error_code error;
  // A path that does not exist is taken for a directory, so the leaf is appended to it as well.
  if (fs::is_regular_file(path, error)) return path;
  return path / leaf;
}

fs::path CardDirectory(const fs::path& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return path;
  // A bare file name such as "PBLIST.KVL" has an empty parent; "." stands for the directory it
  // lies in.
  return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

std::vector<std::string> FilesIn(const fs::path& directory) {
  std::vector<std::string> names;
  std::error_code error;
  // A directory that cannot be opened gives no names, and an error midway ends the walk with the
  // names found so far.
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    // A separate code, so that an entry whose type cannot be read is skipped without ending the
    // loop.
    std::error_code type_error;
    if (it->is_regular_file(type_error)) names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string GroupFileName(uint16_t number) {
  char leaf[16];
  std::snprintf(leaf, sizeof leaf, kGroupFilePattern, static_cast<unsigned>(number));
  return leaf;
}

std::vector<uint16_t> AudioFileNumbers(const fs::path& directory) {
  std::vector<uint16_t> numbers;
  for (const std::string& name : FilesIn(directory)) {
    const long number = AudioFileNumberOf(name);
    if (number >= 0) numbers.push_back(static_cast<uint16_t>(number));
  }
  // FilesIn sorts by character code, upper case before lower, so "QPD00002.KVA" comes before
  // "qpd00001.kva". Sorting again puts the numbers themselves in order.
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

std::vector<uint8_t> ReadBytesAt(const fs::path& path, uint64_t offset, size_t count) {
  std::vector<uint8_t> bytes;
  std::ifstream in(path, std::ios::binary);
  if (!in || !in.seekg(static_cast<std::streamoff>(offset))) return bytes;
  bytes.resize(count);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
  // Cuts the buffer to what was really read: 100 bytes asked for at offset 16368 of a 16384-byte
  // file leave 16.
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

long long FileSizeOf(const fs::path& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return error ? -1 : static_cast<long long>(size);
}

void AppendTrackNumbers(IKorvelAudioPbList3* list, const std::vector<uint16_t>& numbers,
                        const std::string& what) {
  if (numbers.empty()) return;
  std::vector<USHORT> entries(numbers.begin(), numbers.end());
  ThrowIfFailed(list->AddTrackList(static_cast<USHORT>(entries.size()), entries.data()), what);
}

TrackInfo ReadTrackInfo(IKorvelAudioFile2* file, const Encoding& encoding) {
  TrackInfo track;
  ScopedRecord<_KVA_FILEHEADER> header;
  ThrowIfFailed(file->GetHeader(&header), "reading the track header");
  ReadHeaderNames(*header, &track);
  track.inf_size = header->m_InfSize;
  track.part_count = header->m_PartCount;
  track.unit_count = header->m_SUCount;
  track.index_position = header->m_IndexPosition;
  track.index_duration = header->m_IndexDuration;

  ScopedRecord<_KVA_TRACKINF> info;
  ThrowIfFailed(file->GetTrackInf(&info), "reading the track information");
  track.mode = info->m_Mode;
  track.codec = info->m_Codec;
  track.joint = info->m_Joint;
  LONG unit_size = -1;
  // The result is not checked: a size the call does not set stays -1, which UnitsPerBlock turns
  // into 0.
  file->get_SoundUnitSize(&unit_size);
  track.unit_size = unit_size;

  // The part table lies below the attribute region; a count past what fits is not read.
  const unsigned readable = std::min(track.part_count, kMaxParts);
  // kMaxParts is (16368 - 880) / 24 = 645. part_count keeps the header's own figure, so it can be
  // larger than parts.size().
  for (unsigned i = 0; i < readable; ++i) {
    ScopedRecord<_KVA_PARTINF> part;
    ThrowIfFailed(file->GetPartInf(static_cast<LONG>(i), &part),
                  "reading part " + std::to_string(i));
    Part view;
    view.blocks = part->m_ClusterCount;
    // Both bytes must be 0xFF to select the wide fields. A part with start 0 and end 0xFF is an
    // ordinary one that ends at unit 255.
    const bool wide = part->m_StartSU == kWideStartEnd && part->m_EndSU == kWideStartEnd;
    view.first_unit = wide ? part->m_ExtStartSU : part->m_StartSU;
    view.last_unit = wide ? part->m_ExtEndSU : part->m_EndSU;
    view.con_num0 = part->m_ConNum0;
    track.parts.push_back(view);
  }

  ComPtr<IKorvelAttributeList> attributes;
  // Attributes are optional: a failure here is recorded in the result instead of thrown, so the
  // header and parts already read still reach the caller.
  const HRESULT hr = file->GetAttributeList(IidPtr(attributes), attributes.out());
  if (SUCCEEDED(hr) && attributes) {
    track.attributes_read = true;
    track.attributes = ReadAttributes(attributes.get(), encoding);
  } else {
    track.attribute_problem =
        hr == E_NOTIMPL ? "not available in this build of the library" : "cannot be read";
  }
  return track;
}

ListInfo ReadListInfo(IKorvelAudioPbList* list, const Encoding& encoding) {
  ListInfo view;
  ScopedRecord<_KVA_PBLISTHEADER> header;
  ThrowIfFailed(list->GetHeader(&header), "reading the list header");
  ReadHeaderNames(*header, &view);
  view.revision = header->m_Revision;
  view.inf_size = header->m_InfSize;
  view.track_count = header->m_TrackCount;
  view.version = header->m_Version;
  view.update_date = header->m_UpdateDate;
  USHORT count = 0;
  ThrowIfFailed(list->GetTrackCount(&count), "reading the track count");
  // The list counts its entries from 1 and the vector from 0: track 1 becomes entries[0].
  for (USHORT track = 1; track <= count; ++track) {
    USHORT number = 0;
    ThrowIfFailed(list->GetTrackFileNumber(track, &number),
                  "reading entry " + std::to_string(track));
    view.entries.push_back(number);
  }
  ComPtr<IKorvelAttributeList> attributes;
  if (SUCCEEDED(list->GetAttributeList(IidPtr(attributes), attributes.out())) && attributes) {
    view.attributes_read = true;
    view.attributes = ReadAttributes(attributes.get(), encoding);
  }
  return view;
}

ComPtr<IKorvelAudioPbList3> OpenList(const fs::path& path, DWORD access, const Encoding& encoding) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) {
    throw Error(HRESULT_FROM_WIN32(2), "no playback list at " + path.string());
  }
  auto list = Create<IKorvelAudioPbList3>(CLSID_KorvelAudioPbList, IID_IKorvelAudioPbList3,
                                          "creating a playback list object");
  ThrowIfFailed(list->Open(encoding.PathBstr(path).get(), access, ShareFor(access)),
                "opening " + path.string());
  return list;
}

}  // namespace card

// ---- Files of a card, by content -------------------------------------------------------------

FileKind RecogniseFile(const std::filesystem::path& path) {
  using namespace card;
  const std::vector<uint8_t> tag = ReadBytesAt(path, 0, kTagSize);
  const auto is = [&tag](const char* text) {
    // The size test comes first because a short or unreadable file yields fewer than four bytes;
    // it then matches no tag and ends as kUnknown.
    return tag.size() == kTagSize && std::equal(tag.begin(), tag.end(), text);
  };
  if (is("HD-0")) return FileKind::kAudioTrack;
  if (is("TL-0")) return FileKind::kPlaybackList;
  if (is("AL-0")) return FileKind::kAlbum;
  if (is("NM-0")) return FileKind::kNames;
  // A group list has no fixed tag to compare with. It is known by its size of 16384 bytes and by
  // its first four bytes appearing again at offset 16368. The fixed tags are tried before this, so
  // a playback list is not taken for a group.
  if (tag.size() == kTagSize && FileSizeOf(path) == kListSize &&
      ReadBytesAt(path, kListTrailer, kTagSize) == tag) {
    return FileKind::kGroupList;
  }
  return FileKind::kUnknown;
}

const char* FileKindName(FileKind kind) {
  switch (kind) {
    case FileKind::kAudioTrack:
      return "audio track";
    case FileKind::kPlaybackList:
      return "playback list";
    case FileKind::kGroupList:
      return "group list";
    case FileKind::kAlbum:
      return "album";
    case FileKind::kNames:
      return "name file";
    // Shares the return below with values outside the enumeration. Without a default label,
    // compilers that check switches can point out a kind added later.
    case FileKind::kUnknown:
      break;
  }
  return "unknown";
}

TrackInfo ReadAudioFile(const std::filesystem::path& path, const TextOptions& text) {
  using namespace card;
  const auto encoding = Encoding::For(text);
  TextScope scope(*encoding);
  auto file = Create<IKorvelAudioFile2>(CLSID_KorvelAudioFile, IID_IKorvelAudioFile2,
                                        "creating an audio file object");
  ThrowIfFailed(file->Open(encoding->PathBstr(path).get(), GENERIC_READ, FILE_SHARE_READ),
                "opening " + path.string());
  TrackInfo track = ReadTrackInfo(file.get(), *encoding);
  file->Close();
  return track;
}

ListInfo ReadListFile(const std::filesystem::path& path, const TextOptions& text) {
  using namespace card;
  const auto encoding = Encoding::For(text);
  // Must be in force before the list is opened and stay so until its texts are converted, so it is
  // declared ahead of the list and lasts to the end of the function.
  TextScope scope(*encoding);
  auto list = OpenList(path, GENERIC_READ, *encoding);
  ListInfo info = ReadListInfo(list.get(), *encoding);
  list->Close();
  return info;
}

std::string TrackInfo::title() const {
  // The title attribute wins over the header's name 1, which may itself be empty.
  const std::string text = TitleOf(attributes);
  return text.empty() ? name1 : text;
}

// A count of 3 in the header means 48 bytes.
unsigned TrackInfo::attribute_bytes() const { return inf_size * card::kAttributeUnit; }

size_t UnitSizeOfMode(int mode) {
  using namespace card;
  if (mode < 0 || mode > kMaxCodec1Mode) {
    throw Error(E_INVALIDARG, "no coding mode " + std::to_string(mode) + " (0 to 7)");
  }
  // The size is asked of an object that has no file open, so the library's own figure is used and
  // no table has to be kept here.
  auto probe = Create<IKorvelAudioFile2>(CLSID_KorvelAudioFile, IID_IKorvelAudioFile2,
                                         "creating an audio file object");
  ThrowIfFailed(probe->PutCodec(1), "choosing codec 1");
  ThrowIfFailed(probe->PutMode(mode), "choosing mode " + std::to_string(mode));
  LONG unit_size = -1;
  probe->get_SoundUnitSize(&unit_size);
  // A size left at -1 or set to 0 becomes an error, so the cast below cannot make a huge size_t of
  // it.
  if (unit_size <= 0) throw Error(E_FAIL, "no unit size for mode " + std::to_string(mode));
  return static_cast<size_t>(unit_size);
}

// Rounds down, since a unit is not split across blocks: units of 424 bytes give 16296 / 424 = 38,
// with 184 bytes left over. An unknown size gives 0 instead of a division by zero.
long UnitsPerBlock(long unit_size) { return unit_size > 0 ? card::kBlockPayload / unit_size : 0; }

const char* CodecName(int codec) {
  switch (codec) {
    case 1:
      return "codec 1";
    case 3:
      return "codec 3";
    default:
      return "codec ?";
  }
}

std::string AudioFileName(uint16_t number) {
  char leaf[16];
  std::snprintf(leaf, sizeof leaf, card::kAudioFilePattern, static_cast<unsigned>(number));
  return leaf;
}

bool AudioExtrasAvailable() {
  ComPtr<IKorvelAudioFile2> probe;
  if (FAILED(CoCreateInstance(CLSID_KorvelAudioFile, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IKorvelAudioFile2, probe.out()))) {
    return false;
  }
  // Only E_NOTIMPL counts as absent; another failure of PutCodec still shows that the function
  // exists.
  return probe->PutCodec(1) != E_NOTIMPL;
}

}  // namespace korvel
