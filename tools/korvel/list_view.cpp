#include "list_view.h"

#include <korvel/comptr.h>

#include <cstdio>

#include "result_names.h"
#include "tool_support.h"

namespace korvel_tool {

using korvel::ComPtr;

namespace {

// Directory entry n of an album lies at 44 + 4n: start and length in 4-byte units, bit 15 of
// the length word marking a released entry.
constexpr LONG kAlbumDirectory = 44;
constexpr unsigned kRegionUnit = 4;
constexpr unsigned kLengthMask = 0x7FFF;
constexpr unsigned kMaxAlbumTracks = 400;

}  // namespace

ListView ReadList(IKorvelAudioPbList* list) {
  ListView view;
  Record<_KVA_PBLISTHEADER> header;
  Check(list->GetHeader(header.out()), "reading the list header");
  view.maker = header->m_MakerCode;
  view.revision = header->m_Revision;
  view.char_code1 = header->m_CharCode1;
  view.char_code2 = header->m_CharCode2;
  view.name1 = ToLocale(header->m_Name1);
  view.name2 = ToLocale(header->m_Name2);
  view.inf_size = header->m_InfSize;
  view.track_count = header->m_TrackCount;
  view.version = header->m_Version;
  view.update_date = header->m_UpdateDate;
  USHORT count = 0;
  Check(list->GetTrackCount(&count), "reading the track count");
  for (USHORT track = 1; track <= count; ++track) {
    USHORT number = 0;
    Check(list->GetTrackFileNumber(track, &number), "reading entry " + std::to_string(track));
    view.entries.push_back(number);
  }
  ComPtr<IKorvelAttributeList> attributes;
  if (SUCCEEDED(list->GetAttributeList(&IID_IKorvelAttributeList, attributes.out())) &&
      attributes) {
    view.attributes_read = true;
    view.attributes = DescribeAttributes(attributes.get());
  }
  return view;
}

nlohmann::json ListJson(const ListView& list) {
  return {{"maker", list.maker},
          {"revision", list.revision},
          {"name1", {{"code", list.char_code1}, {"text", list.name1}}},
          {"name2", {{"code", list.char_code2}, {"text", list.name2}}},
          {"inf_size", list.inf_size},
          {"track_count", list.track_count},
          {"version", list.version},
          {"update_date", list.update_date},
          {"entries", list.entries},
          {"attributes", list.attributes_read ? AttributesJson(list.attributes) : nullptr}};
}

void PrintList(const ListView& list) {
  std::printf("  maker 0x%04X  revision %lu  version %u  update date %lu\n", list.maker,
              list.revision, list.version, list.update_date);
  std::printf("  name 1 \"%s\" (code 0x%04X)  name 2 \"%s\" (code 0x%04X)\n", list.name1.c_str(),
              list.char_code1, list.name2.c_str(), list.char_code2);
  std::printf("  %u tracks:", list.track_count);
  for (unsigned number : list.entries) std::printf(" %05X", number);
  std::printf("\n  attributes (%u bytes):%s\n", list.inf_size,
              list.attributes_read ? (list.attributes.empty() ? " none" : "") : " unreadable");
  PrintAttributes(list.attributes, 4);
}

AlbumView ReadAlbum(IKorvelAlbumFile2* album) {
  AlbumView view;
  Record<_KVAL_FILEHEADER> header;
  Check(album->GetHeader(header.out()), "reading the album header");
  view.track_count = header->m_TrackCount;
  view.maker = header->m_MakerCode;
  view.update_date = header->m_UpdateDate;
  view.data_origin = header->m_Offset;
  view.album_number = header->m_AlbumNum;
  char hex[4];
  for (BYTE b : header->m_RVID) {
    std::snprintf(hex, sizeof hex, "%02X", b);
    view.rvid += hex;
  }
  const unsigned count = view.track_count < kMaxAlbumTracks ? view.track_count : kMaxAlbumTracks;
  for (unsigned n = 0; n <= count; ++n) {
    AlbumTrackView track;
    track.number = n;
    BYTE entry[4] = {};
    LONG got = 0;
    if (SUCCEEDED(album->GetRawData(kAlbumDirectory + static_cast<LONG>(kRegionUnit * n), 4, &got,
                                    entry)) &&
        got == 4) {
      track.start = ((entry[0] << 8u) | entry[1]) * kRegionUnit;
      track.length = (((entry[2] << 8u) | entry[3]) & kLengthMask) * kRegionUnit;
    }
    ComPtr<IKorvelAttributeList> list;
    const HRESULT hr =
        album->GetTrack(static_cast<USHORT>(n), &IID_IKorvelAttributeList, list.out());
    if (FAILED(hr) || !list) {
      track.problem = "its list does not parse: " + DescribeResult(hr);
    } else {
      track.attributes = DescribeAttributes(list.get());
    }
    view.tracks.push_back(std::move(track));
  }
  return view;
}

nlohmann::json AlbumJson(const AlbumView& album) {
  nlohmann::json tracks = nlohmann::json::array();
  for (const AlbumTrackView& track : album.tracks) {
    nlohmann::json j = {{"track", track.number},
                        {"start", track.start},
                        {"length", track.length},
                        {"attributes", AttributesJson(track.attributes)}};
    if (!track.problem.empty()) j["problem"] = track.problem;
    tracks.push_back(std::move(j));
  }
  return {{"track_count", album.track_count},
          {"maker", album.maker},
          {"update_date", album.update_date},
          {"data_origin", album.data_origin},
          {"rvid", album.rvid},
          {"album_number", album.album_number},
          {"tracks", tracks}};
}

void PrintAlbum(const AlbumView& album) {
  std::printf("  %u tracks  maker 0x%04X  album number %lu  update date %lu  data origin %lu\n",
              album.track_count, album.maker, album.album_number, album.update_date,
              album.data_origin);
  std::printf("  rvid %s\n", album.rvid.c_str());
  for (const AlbumTrackView& track : album.tracks) {
    if (track.number == 0) {
      std::printf("  album list: %lu bytes at +%lu\n", track.length, track.start);
    } else {
      std::printf("  track %u: %lu bytes at +%lu\n", track.number, track.length, track.start);
    }
    if (!track.problem.empty()) std::printf("    problem: %s\n", track.problem.c_str());
    PrintAttributes(track.attributes, 4);
  }
}

}  // namespace korvel_tool
