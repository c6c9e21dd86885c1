// Runs every record decoder of the formats on arbitrary bytes, without files: a decoder must
// read nothing outside its record, and a record decoded, encoded and decoded again must give
// the same record (the encoders write every field the decoders read).
#include <cstdint>
#include <cstring>
#include <vector>

#include "album/album_records.h"
#include "audiofile/audio_records.h"
#include "common/memory.h"
#include "fuzz_support.h"
#include "korvel/comptr.h"
#include "namefile/name_file_records.h"
#include "pblist/pblist_records.h"

namespace {

using korvel::ScopedRecord;
using korvel::fuzzing::Check;

// The input as the bytes of one record of `size` bytes: cut or padded with zeros.
std::vector<uint8_t> RecordBytes(const uint8_t* data, size_t size, size_t record_size) {
  std::vector<uint8_t> bytes(record_size, 0);
  // The smaller length is copied: 3 input bytes for a 16-byte record fill bytes 0 to 2 and leave
  // 13 zeros, while 40 input bytes give only their first 16. The vector is exactly one record
  // long, so a decoder that reads further leaves the allocation.
  std::memcpy(bytes.data(), data, size < record_size ? size : record_size);
  return bytes;
}

// Compares the object bytes, padding included, and a pointer member by its address. Callers
// therefore start both records from `{}` in the same way.
template <class Record>
bool Same(const Record& a, const Record& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Each section cuts its own record from the start of the same input. Track info and sound header
// are compared as whole records, a part only by its units, and the file header is just decoded.
void AudioRecords(const uint8_t* data, size_t size) {
  using namespace korvel::audio_layout;
  namespace records = korvel::audio_records;
  const auto area = RecordBytes(data, size, kTrackInfSize);
  _KVA_TRACKINF info{};
  records::DecodeTrackInf(area.data(), &info);
  // The buffer starts zeroed, so a field the encoder left out would decode as 0 and differ from
  // any nonzero first value.
  std::vector<uint8_t> again(kTrackInfSize);
  records::EncodeTrackInf(info, again.data());
  _KVA_TRACKINF info_again{};
  records::DecodeTrackInf(again.data(), &info_again);
  Check(Same(info, info_again));

  const auto record = RecordBytes(data, size, kPartRecordSize);
  _KVA_PARTINF part{};
  records::DecodePart(record.data(), &part);
  const records::PartUnits units = records::PartUnitsOf(part);
  records::SetPartUnits(units, &part);
  Check(records::PartUnitsOf(part).start == units.start &&
        records::PartUnitsOf(part).end == units.end);

  const auto block = RecordBytes(data, size, kBlockHeaderSize);
  _KVA_SOUNDHEADER sound{};
  records::DecodeSoundHeader(block.data(), &sound);
  // The round trip goes through BlockFields but the comparison through _KVA_SOUNDHEADER, so what
  // one decoder reads must survive the other's fields.
  records::BlockFields fields = records::DecodeBlockHeader(block.data());
  std::vector<uint8_t> header(kBlockHeaderSize);
  records::EncodeBlockHeader(fields, header.data());
  _KVA_SOUNDHEADER sound_again{};
  records::DecodeSoundHeader(header.data(), &sound_again);
  Check(Same(sound, sound_again));

  const auto image = RecordBytes(data, size, kFileHeaderSize);
  ScopedRecord<_KVA_FILEHEADER> file_header;
  // A failed allocation skips the decode and does not count as a finding.
  if (korvel::NewRecord(&file_header) == S_OK) {
    records::DecodeFileHeader(image.data(), file_header.get());
  }
}

void ListRecords(const uint8_t* data, size_t size) {
  const auto image = RecordBytes(data, size, korvel::pblist_layout::kHeaderSize);
  ScopedRecord<_KVA_PBLISTHEADER> header;
  if (korvel::NewRecord(&header) == S_OK) {
    korvel::pblist_records::DecodeHeader(image.data(), header.get());
  }
}

void NameFileRecord(const uint8_t* data, size_t size) {
  const auto image = RecordBytes(data, size, korvel::name_file::kFileSize);
  ScopedRecord<_KVN_FILEHEADER> header;
  if (korvel::NewRecord(&header) == S_OK) {
    korvel::name_file_records::DecodeHeader(image.data(), header.get());
  }
}

void AlbumRecords(const uint8_t* data, size_t size) {
  using namespace korvel::album_layout;
  const auto bytes = RecordBytes(data, size, kHeaderSize);
  _KVAL_FILEHEADER header{};
  korvel::album_records::DecodeHeader(bytes.data(), &header);
  std::vector<uint8_t> again(kHeaderSize);
  korvel::album_records::EncodeHeader(header, again.data());
  _KVAL_FILEHEADER header_again{};
  korvel::album_records::DecodeHeader(again.data(), &header_again);
  Check(Same(header, header_again));
  // The entry is taken from the first kEntrySize bytes of the header buffer, which needs
  // kEntrySize to be no larger than kHeaderSize.
  const korvel::DirectoryEntry entry = korvel::album_records::DecodeEntry(bytes.data());
  uint8_t entry_again[kEntrySize];
  korvel::album_records::EncodeEntry(entry, entry_again);
  // Stricter than the header check: the input bytes themselves must come back, so DecodeEntry may
  // not drop or normalise a single bit.
  Check(std::memcmp(entry_again, bytes.data(), kEntrySize) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  AudioRecords(data, size);
  ListRecords(data, size);
  NameFileRecord(data, size);
  AlbumRecords(data, size);
  return 0;
}
