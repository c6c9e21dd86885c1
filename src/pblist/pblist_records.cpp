/*
 * Converts the list's header, trailer and revision stamp between their fields and big-endian bytes
 * in buffers the caller supplies. It does no file or image access and keeps no state between
 * calls. Encoding a header builds on the names already in the buffer, whereas the trailer and the
 * stamp are built from their arguments alone.
 */
#include "pblist/pblist_records.h"

#include <cstring>

#include "common/byte_codec.h"

namespace korvel {
namespace pblist_records {

using namespace pblist_layout;  // NOLINT: the layout constants read best unqualified here

void EncodeHeader(const _KVA_PBLISTHEADER& header, uint32_t file_id, uint8_t* image) {
  // Must run before the clearing below, while the stored names are still in the image.
  EncodeHeaderNames(kHeaderNames,
                    {header.m_Name1, header.m_CharCode1, header.m_Name2, header.m_CharCode2},
                    image);
  // Everything else of the header: the bytes around the fields stay zero.
  uint8_t names[kName2Offset + kName2Size - kCharCode1Offset];
  std::memcpy(names, image + kCharCode1Offset, sizeof names);
  std::memset(image, 0, kHeaderSize);
  std::memcpy(image + kCharCode1Offset, names, sizeof names);
  // The saved span also covers the bytes between the attribute length word and name 1, so their
  // old contents came back with it.
  std::memset(image + kInfSizeOffset, 0, kName1Offset - kInfSizeOffset);
  Put32(image + kFileIdOffset, file_id);
  Put16(image + kMakerCodeOffset, header.m_MakerCode);
  Put32(image + kRevisionOffset, header.m_Revision);
  Put16(image + kInfSizeOffset, header.m_InfSize);
  Put16(image + kTrackCountOffset, header.m_TrackCount);
  Put16(image + kVersionOffset, header.m_Version);
  std::memcpy(image + kContentsKeyOffset, header.m_ContentsKey, kKeySize);
  std::memcpy(image + kMacOffset, header.m_MAC, kKeySize);
  Put32(image + kUpdateDateOffset, header.m_UpdateDate);
}

HRESULT DecodeHeader(const uint8_t* image, _KVA_PBLISTHEADER* header) {
  header->m_MakerCode = Get16(image + kMakerCodeOffset);
  header->m_Revision = Get32(image + kRevisionOffset);
  header->m_CharCode1 = Get16(image + kCharCode1Offset);
  header->m_CharCode2 = Get16(image + kCharCode2Offset);
  header->m_InfSize = Get16(image + kInfSizeOffset);
  header->m_TrackCount = Get16(image + kTrackCountOffset);
  header->m_Version = Get16(image + kVersionOffset);
  std::memcpy(header->m_ContentsKey, image + kContentsKeyOffset, kKeySize);
  std::memcpy(header->m_MAC, image + kMacOffset, kKeySize);
  header->m_UpdateDate = Get32(image + kUpdateDateOffset);
  return DecodeHeaderNames(kHeaderNames, image, &header->m_Name1, &header->m_Name2);
}

void EncodeTrailer(uint32_t file_id, uint16_t maker_code, uint32_t revision, uint8_t* trailer) {
  // Bytes 4 to 5 and 12 to 15 belong to no field and stay zero.
  std::memset(trailer, 0, kTrailerSize);
  Put32(trailer, file_id);
  Put16(trailer + kTrailerMakerCodeAt, maker_code);
  Put32(trailer + kTrailerRevisionAt, revision);
}

void EncodeStamp(uint16_t maker_code, uint32_t revision, uint8_t* stamp) {
  Put16(stamp, maker_code);
  // The revision follows at 8 - 6 = 2: maker code 0x0102 with revision 3 gives 01 02 00 00 00 03.
  Put32(stamp + (kRevisionOffset - kMakerCodeOffset), revision);
}

}  // namespace pblist_records
}  // namespace korvel
