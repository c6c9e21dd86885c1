#include "track_view.h"

#include <korvel/comptr.h>

#include "tool_support.h"

namespace korvel_tool {

using korvel::ComPtr;

namespace {

// The format counts units per block as whole units in 16296 bytes (the library does not say
// how many a block holds; for the modes a file can store this is its rule).
constexpr long kBlockPayload = 16296;
constexpr unsigned kWideStartEnd = 0xFF;
// Part records fit between offset 880 and the header trailer at 16368.
constexpr unsigned kMaxParts = (16368 - 880) / 24;

}  // namespace

long UnitsPerBlock(long unit_size) { return unit_size > 0 ? kBlockPayload / unit_size : 0; }

long long UnitsInParts(const std::vector<PartView>& parts, long units_per_block) {
  long long total = 0;
  for (const PartView& part : parts) {
    if (part.blocks == 0 || static_cast<long>(part.start) >= units_per_block ||
        static_cast<long>(part.end) >= units_per_block) {
      return -1;
    }
    if (part.blocks == 1) {
      if (part.end < part.start) return -1;
      total += part.end - part.start + 1;
    } else {
      total += (units_per_block - part.start) +
               static_cast<long long>(part.blocks - 2) * units_per_block + part.end + 1;
    }
  }
  return total;
}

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

TrackView ReadTrack(IKorvelAudioFile2* file) {
  TrackView track;
  Record<_KVA_FILEHEADER> header;
  Check(file->GetHeader(header.out()), "reading the track header");
  track.maker = header->m_MakerCode;
  track.char_code1 = header->m_CharCode1;
  track.char_code2 = header->m_CharCode2;
  track.name1 = ToLocale(header->m_Name1);
  track.name2 = ToLocale(header->m_Name2);
  track.inf_size = header->m_InfSize;
  track.part_count = header->m_PartCount;
  track.unit_count = header->m_SUCount;
  track.index_position = header->m_IndexPosition;
  track.index_duration = header->m_IndexDuration;

  Record<_KVA_TRACKINF> info;
  Check(file->GetTrackInf(info.out()), "reading the track information");
  track.mode = info->m_Mode;
  track.codec = info->m_Codec;
  track.joint = info->m_Joint;
  LONG unit_size = -1;
  file->get_SoundUnitSize(&unit_size);
  track.unit_size = unit_size;

  // The part table lies below the attribute region; a count past what fits is not read.
  const unsigned readable = track.part_count < kMaxParts ? track.part_count : kMaxParts;
  for (unsigned i = 0; i < readable; ++i) {
    Record<_KVA_PARTINF> part;
    Check(file->GetPartInf(static_cast<LONG>(i), part.out()), "reading part " + std::to_string(i));
    PartView view;
    view.blocks = part->m_ClusterCount;
    const bool wide = part->m_StartSU == kWideStartEnd && part->m_EndSU == kWideStartEnd;
    view.start = wide ? part->m_ExtStartSU : part->m_StartSU;
    view.end = wide ? part->m_ExtEndSU : part->m_EndSU;
    view.con_num0 = part->m_ConNum0;
    track.parts.push_back(view);
  }

  ComPtr<IKorvelAttributeList> attributes;
  const HRESULT hr = file->GetAttributeList(&IID_IKorvelAttributeList, attributes.out());
  if (SUCCEEDED(hr) && attributes) {
    track.attributes_read = true;
    track.attributes = DescribeAttributes(attributes.get());
  } else {
    track.attribute_problem =
        hr == E_NOTIMPL ? "not available in this build of the library" : "cannot be read";
  }
  return track;
}

nlohmann::json TrackJson(const TrackView& track) {
  nlohmann::json parts = nlohmann::json::array();
  for (const PartView& part : track.parts) {
    parts.push_back({{"blocks", part.blocks},
                     {"start", part.start},
                     {"end", part.end},
                     {"connum0", part.con_num0}});
  }
  nlohmann::json out = {
      {"maker", track.maker},
      {"name1", {{"code", track.char_code1}, {"text", track.name1}}},
      {"name2", {{"code", track.char_code2}, {"text", track.name2}}},
      {"inf_size", track.inf_size},
      {"part_count", track.part_count},
      {"units", track.unit_count},
      {"index_position", track.index_position},
      {"index_duration", track.index_duration},
      {"mode", track.mode},
      {"codec", track.codec},
      {"joint", track.joint},
      {"unit_size", track.unit_size},
      {"parts", parts},
  };
  if (track.attributes_read) {
    out["attributes"] = AttributesJson(track.attributes);
  } else {
    out["attributes"] = nullptr;
    out["attribute_problem"] = track.attribute_problem;
  }
  return out;
}

}  // namespace korvel_tool
