// Byte layout of the name file: 816 bytes, numbers big-endian.
#ifndef KORVEL_SRC_NAMEFILE_NAME_FILE_LAYOUT_H_
#define KORVEL_SRC_NAMEFILE_NAME_FILE_LAYOUT_H_

#include <cstddef>
#include <cstdint>

namespace korvel {
namespace name_file {

constexpr size_t kFileSize = 816;

constexpr size_t kMagicOffset = 0;
constexpr char kMagic[4] = {'N', 'M', '-', '0'};
constexpr size_t kMakerCodeOffset = 6;   // 16-bit
constexpr size_t kUpdateDateOffset = 8;  // signed 32-bit day number

constexpr size_t kCharCode1Offset = 16;  // 16-bit
constexpr size_t kName1Offset = 32;
constexpr size_t kName1Size = 256;
constexpr size_t kName1MaxBytes = 255;  // the field's last byte is always zero

constexpr size_t kCharCode2Offset = 288;  // 16-bit
constexpr size_t kName2Offset = 304;
constexpr size_t kName2Size = 512;
constexpr size_t kName2MaxBytes = 510;  // multi-byte text: the last two bytes are always zero
constexpr size_t kName2MaxUnits = 255;  // UTF-16 text: a zero unit always follows

constexpr size_t kCharCodeSize = 2;

static_assert(kName2Offset + kName2Size == kFileSize, "name 2 ends the file");

}  // namespace name_file
}  // namespace korvel

#endif  // KORVEL_SRC_NAMEFILE_NAME_FILE_LAYOUT_H_
