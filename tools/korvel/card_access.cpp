/*
 * Opens a card's playback list and the audio files of its tracks through the library's COM
 * interfaces, with the sharing mode following from the access asked for. Results of the calls that
 * matter go through Check together with words that name the step. A track number from the user
 * belongs in CheckedPosition before it reaches OpenTrack, which passes it on as it is.
 */
#include "card_access.h"

#include <korvel/platform.h>

#include <vector>

#include "card_layout.h"
#include "tool_support.h"

namespace korvel_tool {

using korvel::ComPtr;

ComPtr<IKorvelAudioPbList3> OpenPlaybackList(const std::string& path, DWORD access,
                                             std::string* list_path) {
  const std::string file = CardFile(path, kPlaybackListFile);
  if (!korvel::platform::FileExists(file.c_str())) {
    throw std::runtime_error("no playback list at " + file + " (run korvel init first)");
  }
  auto list = Create<IKorvelAudioPbList3>(CLSID_KorvelAudioPbList, IID_IKorvelAudioPbList3,
                                          "creating a playback list object");
  // A writer shares with nobody, while readers let other readers in. OpenTrack follows the same
  // rule.
  const DWORD share = (access & GENERIC_WRITE) != 0 ? 0 : FILE_SHARE_READ;
  Check(list->Open(Bstr(file).get(), access, share), "opening " + file);
  if (list_path != nullptr) *list_path = file;
  return list;
}

ComPtr<IKorvelAudioFile2> OpenTrack(IKorvelAudioPbList* list, USHORT track, DWORD access) {
  ComPtr<IKorvelAudioFile2> file;
  const DWORD share = (access & GENERIC_WRITE) != 0 ? 0 : FILE_SHARE_READ;
  Check(list->OpenAudioFile(track, access, share, &IID_IKorvelAudioFile2, file.out()),
        "opening the audio file of track " + std::to_string(track));
  return file;
}

USHORT TrackCount(IKorvelAudioPbList* list) {
  USHORT count = 0;
  Check(list->GetTrackCount(&count), "reading the track count");
  return count;
}

USHORT CheckedPosition(IKorvelAudioPbList* list, unsigned position) {
  const USHORT count = TrackCount(list);
  // Compared at full width, before the narrowing below: cast to 16 bits first, 65537 would turn
  // into track 1. After the check the value is no larger than a USHORT count, so the cast loses
  // nothing.
  if (position < 1 || position > count) {
    throw ToolError(
        "no track " + std::to_string(position) + " (the list holds " + std::to_string(count) + ")",
        E_INVALIDARG);
  }
  return static_cast<USHORT>(position);
}

bool AudioExtrasAvailable() {
  ComPtr<IKorvelAudioFile2> probe;
  if (FAILED(CoCreateInstance(CLSID_KorvelAudioFile, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IKorvelAudioFile2, probe.out()))) {
    return false;
  }
  // Only E_NOTIMPL means the extras are absent; any other answer, even another failure, shows that
  // the method is there.
  return probe->PutCodec(1) != E_NOTIMPL;
}

ComPtr<IKorvelAttribute> NewTitleAttribute(const std::string& text) {
  auto title = Create<IKorvelAttribute>(CLSID_KorvelAttribute, IID_IKorvelAttribute,
                                        "creating a title attribute");
  const std::u16string wide = FromLocale(text);
  std::vector<BYTE> value;
  // High byte first, whatever the byte order of the machine: "A" is stored as 00 41. A character
  // beyond 16 bits is two units and takes four bytes.
  for (char16_t unit : wide) {
    value.push_back(static_cast<BYTE>(unit >> 8));
    value.push_back(static_cast<BYTE>(unit & 0xFF));
  }
  title->put_id(kTitleAttribute);
  title->put_Char(kWideText);
  Check(title->PutValue(value.data(), static_cast<LONG>(value.size())), "storing the title");
  return title;
}

}  // namespace korvel_tool
