// The track the read and write measurements share: mode 4 units written with AddSoundUnit.
#ifndef KORVEL_BENCH_TRACK_WRITER_H_
#define KORVEL_BENCH_TRACK_WRITER_H_

#include <cstdint>
#include <string>

#include "korvel/comptr.h"
#include "korvel/korvel.h"

namespace bench {

constexpr uint32_t kTrackUnits = 100000;
constexpr uint32_t kModeFourUnitSize = 304;

korvel::ScopedBstr WideName(const std::string& text);
// Writes `units` mode 4 units (the first byte of each its number) and closes; false on any
// failure.
bool WriteModeFourTrack(const std::string& path, uint32_t units = kTrackUnits);

// A card track as a client puts it through the list: CreateAudioFile, the header (title
// "Track n"), track and part records, kCardTrackUnits mode 4 units of the byte n, a title in
// the attribute list, Close.
constexpr uint32_t kCardTrackUnits = 200;  // about four blocks: one 64 KB write and the rest
HRESULT PutCardTrack(IKorvelAudioPbList* list, uint16_t n);

}  // namespace bench

#endif  // KORVEL_BENCH_TRACK_WRITER_H_
