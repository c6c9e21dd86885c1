// The consistency check of a whole card.
#ifndef KORVEL_SRC_CARD_CARD_CHECK_H_
#define KORVEL_SRC_CARD_CARD_CHECK_H_

#include <korvel/card.h>
#include <korvel/korvel.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "text_encoding.h"

namespace korvel {
namespace card {

// Checks the card in `directory` with its list at `list_path`, read through `open_list` when
// the caller holds it open (else opened here for reading). Runs in the caller's TextScope.
CheckReport RunCheck(const std::filesystem::path& directory, const std::filesystem::path& list_path,
                     IKorvelAudioPbList* open_list, const Encoding& encoding);

// What the check finds wrong with one file (the list with its entries, one audio file, one
// album), for the checks an edit makes before it writes.
std::vector<Problem> ListFileProblems(const std::filesystem::path& directory,
                                      const std::filesystem::path& list_path,
                                      const Encoding& encoding);
std::vector<Problem> AudioFileProblems(const std::filesystem::path& directory, uint16_t number,
                                       const Encoding& encoding);
// The audio file at `path`, whatever its name (a staged copy's).
std::vector<Problem> AudioFileProblemsAt(const std::filesystem::path& path,
                                         const Encoding& encoding);
std::vector<Problem> AlbumFileProblems(const std::filesystem::path& path, const Encoding& encoding);

}  // namespace card
}  // namespace korvel

#endif  // KORVEL_SRC_CARD_CARD_CHECK_H_
