// The directory of an album, held in memory for one editing operation: the header's track
// count and the entry slots up to the end of the skeleton (entries 0 to 400 and the reserved
// bytes behind them), read in one piece. An operation changes the copy and writes it back in
// one write; when that write fails the original bytes are written back, so the file keeps its
// previous directory.
#ifndef KORVEL_SRC_ALBUM_ALBUM_DIRECTORY_H_
#define KORVEL_SRC_ALBUM_ALBUM_DIRECTORY_H_

#include <cstdint>
#include <vector>

#include "album/album_layout.h"
#include "album/album_records.h"
#include "korvel/platform.h"

namespace korvel {

class AlbumDirectory {
 public:
  // KV_E_SEEK or `read_error` when the bytes cannot be read in full.
  HRESULT Read(platform::FileHandle file, HRESULT read_error);
  // Writes the bytes that changed since Read in one write (nothing when none did); when that
  // fails, writes the original bytes back and returns the failure.
  HRESULT Commit(platform::FileHandle file);

  uint16_t track_count() const;
  void set_track_count(uint16_t count);
  // Slot `n` (entry n, 0 to kEntrySlots - 1).
  DirectoryEntry entry(uint32_t n) const;
  void set_entry(uint32_t n, DirectoryEntry entry);

  // Records the region `old` named as a released entry: in the first slot behind track
  // `count` whose released flag is clear, or in the last one examined when all are flagged.
  // The search ends at `limit` (the data origin) and at the skeleton's end. Nothing is recorded
  // when either word of `old` is zero or no slot lies before the limit.
  void ReleaseRegion(DirectoryEntry old, uint32_t count, uint32_t limit);
  // Tracks `n` to `count` move up one entry (overwriting entry count + 1); entry n becomes
  // `entry`. Needs count < kMaxTracks.
  void InsertEntry(uint32_t n, uint32_t count, DirectoryEntry entry);
  // Tracks n + 1 to `count` move down one entry; entry `count` becomes zero.
  void RemoveEntry(uint32_t n, uint32_t count);
  // Keeps the tracks 1 to `count` not in `tracks`, in order, followed by the entries of
  // `tracks` flagged as released, and zeros behind them up to entry 400. Returns the number
  // kept. `tracks` are distinct numbers from 1 to `count` (see CheckTrackNumbers).
  uint32_t RemoveTracks(const std::vector<uint16_t>& tracks, uint32_t count);
  // Puts the entries of `tracks`, in that order, in front of the track that stood at
  // `destination`; returns the number of tracks before them. Entries behind `count` keep their
  // contents. `tracks` as for RemoveTracks.
  uint32_t MoveTracks(const std::vector<uint16_t>& tracks, uint32_t count, uint32_t destination);

 private:
  // Widens the span of bytes a change may have touched, so that Commit compares only those.
  void Touch(uint32_t offset, uint32_t size);

  // Filled by Read, which every operation calls first: not cleared before, which would cost
  // as much as the copy.
  uint8_t original_[album_layout::kSkeletonSize];
  uint8_t current_[album_layout::kSkeletonSize];
  uint32_t touched_begin_ = album_layout::kSkeletonSize;
  uint32_t touched_end_ = 0;
};

// The `cTracks` numbers at `pTrack` as a list: E_INVALIDARG unless they are distinct numbers
// from 1 to `count` (so at most `count` of them); E_POINTER for a null array with a count
// above 0. A count of 0 or below gives an empty list.
HRESULT CheckTrackNumbers(LONG cTracks, const USHORT* pTrack, uint32_t count,
                          std::vector<uint16_t>* tracks);

}  // namespace korvel

#endif  // KORVEL_SRC_ALBUM_ALBUM_DIRECTORY_H_
