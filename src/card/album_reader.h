// Reading an album file into values.
#ifndef KORVEL_SRC_CARD_ALBUM_READER_H_
#define KORVEL_SRC_CARD_ALBUM_READER_H_

#include <korvel/card_values.h>
#include <korvel/korvel.h>

#include <filesystem>

#include "text_encoding.h"

namespace korvel {
namespace card {

// The header and every list of an open album (in the caller's TextScope).
AlbumInfo ReadAlbumInfo(IKorvelAlbumFile2* album, const Encoding& encoding);
// The same of the album at `path`, opened for reading and closed again.
AlbumInfo ReadAlbumFile(const std::filesystem::path& path, const Encoding& encoding);

}  // namespace card
}  // namespace korvel

#endif  // KORVEL_SRC_CARD_ALBUM_READER_H_
