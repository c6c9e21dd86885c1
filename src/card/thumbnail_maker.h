// Pictures made into thumbnails that fit a track: the room its attribute region has left, and
// the picture scaled and encoded within it.
#ifndef KORVEL_SRC_CARD_THUMBNAIL_MAKER_H_
#define KORVEL_SRC_CARD_THUMBNAIL_MAKER_H_

#include <korvel/card.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace korvel {
namespace card {

// The most picture bytes a thumbnail record may hold in the attribute region of a track with
// `part_count` parts beside `others` (the attributes that stay; a thumbnail among them counts
// as free, since the new one replaces it).
size_t ThumbnailByteLimit(unsigned part_count, const std::vector<Attribute>& others);

// A file's bytes; Error naming the file when it cannot be read.
std::vector<uint8_t> ReadPictureFile(const std::filesystem::path& path);

// `picture` as a thumbnail of at most `byte_limit` bytes; Error E_INVALIDARG (or E_FAIL when
// the encoder itself fails) whose context starts with `source` and names the limits.
Thumbnail MakeThumbnail(const std::vector<uint8_t>& picture, size_t byte_limit,
                        const ThumbnailOptions& options, const std::string& source);

}  // namespace card
}  // namespace korvel

#endif  // KORVEL_SRC_CARD_THUMBNAIL_MAKER_H_
