/*
 * Converts between the header record and the file's 816-byte image, carrying the date as a whole
 * day number.
 */
#include "namefile/name_file_records.h"

#include <cstring>

#include "common/byte_codec.h"

namespace korvel {
namespace name_file_records {

using namespace name_file;  // NOLINT: the layout constants read best unqualified here

bool DayNumberOf(DATE date, int32_t* day) {
  // The negated range makes NaN fail too; -2147483648.5 passes, because truncation brings it to
  // the lowest 32-bit value.
  if (!(date > -2147483649.0 && date < 2147483648.0)) return false;
  *day = static_cast<int32_t>(date);
  return true;
}

void EncodeHeader(const _KVN_FILEHEADER& header, int32_t day, uint8_t* image) {
  // Runs first because it needs the names already in the image. The clearing that follows covers
  // bytes 0 to 15, 18 to 31 and 290 to 303, so it touches neither a name nor its code.
  EncodeHeaderNames(kHeaderNames,
                    {header.m_Name1, header.m_CharCode1, header.m_Name2, header.m_CharCode2},
                    image);
  // The bytes between the fields stay zero.
  std::memset(image, 0, kCharCode1Offset);
  std::memset(image + kCharCode1Offset + kCharCodeSize, 0,
              kName1Offset - kCharCode1Offset - kCharCodeSize);
  std::memset(image + kCharCode2Offset + kCharCodeSize, 0,
              kName2Offset - kCharCode2Offset - kCharCodeSize);
  std::memcpy(image + kMagicOffset, kMagic, sizeof kMagic);
  Put16(image + kMakerCodeOffset, header.m_MakerCode);
  Put32(image + kUpdateDateOffset, static_cast<uint32_t>(day));
}

HRESULT DecodeHeader(const uint8_t* image, _KVN_FILEHEADER* header) {
  header->m_MakerCode = Get16(image + kMakerCodeOffset);
  // Made signed before it becomes a date: a stored FFFFFFFF reads as -1, not 4294967295.
  header->m_UpdateDate = static_cast<DATE>(static_cast<int32_t>(Get32(image + kUpdateDateOffset)));
  header->m_CharCode1 = Get16(image + kCharCode1Offset);
  header->m_CharCode2 = Get16(image + kCharCode2Offset);
  return DecodeHeaderNames(kHeaderNames, image, &header->m_Name1, &header->m_Name2);
}

}  // namespace name_file_records
}  // namespace korvel
