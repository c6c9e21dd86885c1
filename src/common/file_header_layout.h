// The fields that the audio file's header and the playback list's header keep at the same
// offsets: the maker code, the character codes of the two names, the attribute region's length
// word and the two names with their cut rules. Both layouts take them from here with
// `using namespace file_header_layout;`, so that `audio_layout::kName1Offset` and
// `pblist_layout::kName1Offset` are one value.
#ifndef KORVEL_SRC_COMMON_FILE_HEADER_LAYOUT_H_
#define KORVEL_SRC_COMMON_FILE_HEADER_LAYOUT_H_

#include <cstdint>

#include "attributes/attribute_layout.h"
#include "common/header_names.h"

namespace korvel {
namespace file_header_layout {

constexpr uint32_t kMakerCodeOffset = 6;  // 2 bytes
constexpr uint32_t kCharCode1Offset = 16;
constexpr uint32_t kCharCode2Offset = 18;
// The attribute region's length word, where the attribute list's Save writes it.
constexpr uint32_t kInfSizeOffset = attribute_layout::kLengthWordOffset;
constexpr uint32_t kName1Offset = 32;
constexpr uint32_t kName1Size = 256;
constexpr uint32_t kName2Offset = 288;
constexpr uint32_t kName2Size = 512;

// Cut rules of the names.
constexpr uint32_t kName1MaxBytes = 255;
constexpr uint32_t kName2MaxBytes = 510;
constexpr uint32_t kName2MaxUnits = 255;

constexpr HeaderNamesLayout kHeaderNames{kCharCode1Offset, kName1Offset, kName1Size,
                                         kCharCode2Offset, kName2Offset, kName2Size};

}  // namespace file_header_layout
}  // namespace korvel

#endif  // KORVEL_SRC_COMMON_FILE_HEADER_LAYOUT_H_
