// The name file's one record, encoded and decoded field by field: pure functions on the
// kFileSize bytes of the file.
#ifndef KORVEL_SRC_NAMEFILE_NAME_FILE_RECORDS_H_
#define KORVEL_SRC_NAMEFILE_NAME_FILE_RECORDS_H_

#include <cstdint>

#include "common/header_names.h"
#include "korvel/korvel.h"
#include "namefile/name_file_layout.h"

namespace korvel {
namespace name_file_records {

constexpr HeaderNamesLayout kHeaderNames{name_file::kCharCode1Offset, name_file::kName1Offset,
                                         name_file::kName1Size,       name_file::kCharCode2Offset,
                                         name_file::kName2Offset,     name_file::kName2Size};

// The whole days of a date value, truncated toward zero. False for NaN and for dates whose
// day number does not fit the file's signed 32-bit field.
bool DayNumberOf(DATE date, int32_t* day);

// `image` holds the stored names on entry (see EncodeHeaderNames); every other byte is
// written, the date as day number `day`.
void EncodeHeader(const _KVN_FILEHEADER& header, int32_t day, uint8_t* image);
// E_OUTOFMEMORY when a name cannot be allocated; the other fields are set before the names.
HRESULT DecodeHeader(const uint8_t* image, _KVN_FILEHEADER* header);

}  // namespace name_file_records
}  // namespace korvel

#endif  // KORVEL_SRC_NAMEFILE_NAME_FILE_RECORDS_H_
