// CKorvelAudioFile: single fields by property id, bytes of the file by address, and the bytes
// that the track's integrity-check value covers.
#include "audiofile/audio_layout.h"
#include "audiofile/korvel_audio_file.h"
#include "common/memory.h"
#include "common/out_param.h"
#include "common/positioned_io.h"
#include "common/property_engine.h"
#include "common/raw_access.h"

namespace korvel {

using namespace audio_layout;

namespace {

constexpr uint32_t kTrackInf = kTrackInfOffset;
constexpr uint32_t kPart0 = kPartTableOffset;
constexpr uint32_t kBlock0 = kFirstBlockOffset;

// The audio file's fields by id. Ids 0x2B to 0x36 are the playback list's: the two classes
// share one id space. The names are multi-byte text whatever their character codes say.
constexpr PropertyRow kAudioFileProperties[] = {
    WordProperty(0x01, kMakerCodeOffset),
    DwordProperty(0x02, kBlockSerialOffset),
    WordProperty(0x03, kCharCode1Offset),
    WordProperty(0x04, kCharCode2Offset),
    WordProperty(0x05, kInfSizeOffset),
    WordProperty(0x06, kPartCountOffset),
    DwordProperty(0x07, kSuCountOffset),
    WordProperty(0x08, kIndexPositionOffset),
    WordProperty(0x09, kIndexDurationOffset),
    TextProperty(0x0A, kName1Offset, kName1Size),
    TextProperty(0x0B, kName2Offset, kName2Size),
    RawProperty(0x0C, kTrackInf + kTiContentsKey, kKeySize),
    RawProperty(0x0D, kTrackInf + kTiMac, kKeySize),
    BitsProperty(0x0E, kModeByteOffset, kJointBits.lo, kJointBits.hi),
    BitsProperty(0x0F, kModeByteOffset, kModeBits.lo, kModeBits.hi),
    BitsProperty(0x10, kModeByteOffset, kDataKindBits.lo, kDataKindBits.hi),
    BitsProperty(0x11, kModeByteOffset, kSkipBits.lo, kSkipBits.hi),
    BitsProperty(0x12, kModeByteOffset, kEmphasisBits.lo, kEmphasisBits.hi),
    BitsProperty(0x13, kTrackInf + kTiSecurityByte, kPlayRestrictionBits.lo,
                 kPlayRestrictionBits.hi),
    BitsProperty(0x14, kTrackInf + kTiSecurityByte, kNotPlayableBits.lo, kNotPlayableBits.hi),
    BitsProperty(0x15, kTrackInf + kTiSecurityByte, kSecurityVersionBits.lo,
                 kSecurityVersionBits.hi),
    WordProperty(0x16, kTrackInf + kTiSqn),
    RawProperty(0x17, kTrackInf + kTiRvid, kRvidSize),
    DwordProperty(0x18, kTrackInf + kTiConNum),
    DwordProperty(0x19, kTrackInf + kTiDateBegin),
    DwordProperty(0x1A, kTrackInf + kTiDateEnd),
    ByteProperty(0x1B, kTrackInf + kTiMaxPlayCount),
    ByteProperty(0x1C, kTrackInf + kTiPlayCount),
    BitsProperty(0x1D, kTrackInf + kTiCopyControlByte, kScmsBits.lo, kScmsBits.hi),
    BitsProperty(0x1E, kTrackInf + kTiCopyControlByte, kHcmsBits.lo, kHcmsBits.hi),
    BitsProperty(0x1F, kTrackInf + kTiCopyControlByte, kRvLevelBits.lo, kRvLevelBits.hi),
    ByteProperty(0x20, kTrackInf + kTiCopyCount),
    WordProperty(0x21, kPart0 + kPrClusterCount),
    ByteProperty(0x22, kPart0 + kPrStartSu),
    ByteProperty(0x23, kPart0 + kPrEndSu),
    RawProperty(0x24, kPart0 + kPrPartKey, kKeySize),
    WordProperty(0x38, kPart0 + kPrExtStartSu),
    WordProperty(0x39, kPart0 + kPrExtEndSu),
    DwordProperty(0x25, kPart0 + kPrConNum0),
    WordProperty(0x26, kBlock0 + kBhMakerCode),
    DwordProperty(0x27, kBlock0 + kBhConNum0),
    DwordProperty(0x28, kBlock0 + kBhSerial),
    RawProperty(0x29, kBlock0 + kBhSeed, kKeySize),
    RawProperty(0x2A, kBlock0 + kBhInitVector, kKeySize),
    kPropertyTableEnd,
};

}  // namespace

// Without a file the handle is 0, so every access fails with the engine's read or write code.
HRESULT CKorvelAudioFile::GetProperty(USHORT PropId, USHORT, USHORT* pType, BYTE* pData,
                                      USHORT* pcbLength) try {
  return ReadProperty(file(), kAudioFileProperties, PropId, pType, pData, pcbLength);
} catch (...) {
  return CaughtResult();
}

HRESULT CKorvelAudioFile::PutProperty(USHORT PropId, USHORT, USHORT, BYTE* pData,
                                      USHORT cbLength) try {
  return WriteProperty(file(), kAudioFileProperties, PropId, pData, cbLength);
} catch (...) {
  return CaughtResult();
}

// A negative address is refused as the platform refuses a move before the start; a negative
// count as an invalid argument. Reading stops at the end of the file and reports the count.
HRESULT CKorvelAudioFile::GetRawData(LONG Address, LONG cMax, LONG* pcActual, BYTE* pData) {
  if (pData == nullptr || pcActual == nullptr) return E_POINTER;
  if (cMax < 0) return E_INVALIDARG;
  return ReadRawAt(file(), Address, cMax, pcActual, pData);
}

HRESULT CKorvelAudioFile::PutRawData(LONG Address, LONG cMax, LONG* pcActual, BYTE* pData) {
  if (pData == nullptr || pcActual == nullptr) return E_POINTER;
  if (cMax < *pcActual || *pcActual < 0) return E_INVALIDARG;
  return WriteRawAt(file(), Address, pcActual, pData);
}

HRESULT CKorvelAudioFile::GetTrackInfMacTargetSize(LONG* pSize) {
  return HandOut<LONG>(static_cast<LONG>(kMacTargetSize), pSize);
}

// A failed read is passed on: the caller must not take unread bytes for the covered ones.
HRESULT CKorvelAudioFile::GetTrackInfMacTargetData(LONG cMax, LONG* pcActual, BYTE* pData) {
  if (cMax < static_cast<LONG>(kMacTargetSize)) return E_INVALIDARG;
  return GetRawData(kMacTargetOffset, kMacTargetSize, pcActual, pData);
}

}  // namespace korvel
