// The audio track file: interfaces and records.
//
// Records come in native byte order; the file holds them big-endian, field by field.
// Records handed out through `**ppData` come from CoTaskMemAlloc (free with CoTaskMemFree,
// after SysFreeString of their BSTR fields).
#ifndef KORVEL_AUDIOFILE_H_
#define KORVEL_AUDIOFILE_H_

#include "korvel/com.h"
#include "korvel/export.h"

extern "C" {

// The file header (bytes 0 to 799 of the file).
struct _KVA_FILEHEADER {
  USHORT m_MakerCode;
  ULONG m_BlockSerial;  // 0 in every file; never written
  USHORT m_CharCode1;
  USHORT m_CharCode2;  // high byte 0x84: m_Name2 is stored as big-endian UTF-16
  USHORT m_InfSize;    // attribute region length in 16-byte units
  USHORT m_PartCount;
  ULONG m_SUCount;  // sound units in the file
  USHORT m_IndexPosition;
  USHORT m_IndexDuration;
  BSTR m_Name1;
  BSTR m_Name2;
};

// The track information (80 bytes at offset 800).
struct _KVA_TRACKINF {
  BYTE m_ContentsKey[8];
  BYTE m_MAC[8];
  BYTE m_Joint;
  BYTE m_Mode;  // 0 to 7 for codec 1; 8 for codec 3
  BYTE m_DataKind;
  BYTE m_Skip;
  BYTE m_Emphasis;
  BYTE m_PlayRestriction;
  BYTE m_NotPlayable;
  BYTE m_SecurityVersion;
  USHORT m_Sqn;
  BYTE m_RVID[16];
  ULONG m_ConNum;
  ULONG m_DateBegin;
  ULONG m_DateEnd;
  BYTE m_MaxPlayCount;
  BYTE m_PlayCount;
  BYTE m_SCMS;
  BYTE m_HCMS;
  BYTE m_RVLevel;
  BYTE m_CopyCount;
  BYTE m_Codec;  // 1 or 3 after GetTrackInf; not read by PutTrackInf
};

// One part record (24 bytes at offset 880 + 24 × part).
struct _KVA_PARTINF {
  USHORT m_ClusterCount;  // data blocks of the part
  BYTE m_StartSU;         // 0xFF in both bytes: the 16-bit fields below hold start and end
  BYTE m_EndSU;
  BYTE m_PartKey[8];
  USHORT m_ExtStartSU;
  USHORT m_ExtEndSU;
  ULONG m_ConNum0;
};

// The header (and its copy, the trailer) of one data block.
struct _KVA_SOUNDHEADER {
  USHORT m_MakerCode;
  ULONG m_ConNum0;
  ULONG m_BlockSerial;  // read back as block index + 1; ignored when written
  BYTE m_BlockSeed[8];
  BYTE m_InitVector[8];
};

}  // extern "C"

// One track file `QPD%05X.KVA`. One object serves one thread at a time; a file written with
// Create or CreateNew is complete only after Close.
struct IKorvelAudioFile : public IUnknown {
  // File, header, name and handle.
  virtual HRESULT Open(BSTR strFileName, ULONG dwDesiredAccess, ULONG dwShareMode) = 0;
  virtual HRESULT Create(BSTR strFileName, ULONG dwDesiredAccess, ULONG dwShareMode) = 0;
  virtual HRESULT Close() = 0;
  virtual HRESULT Flush() = 0;
  virtual HRESULT GetHeader(_KVA_FILEHEADER** ppData) = 0;
  virtual HRESULT InitHeader(_KVA_FILEHEADER* pData) = 0;
  virtual HRESULT PutHeader(_KVA_FILEHEADER* pData) = 0;
  virtual HRESULT get_FileName(BSTR* pVal) = 0;
  virtual HRESULT get_Handle(LONG* pVal) = 0;
  virtual HRESULT put_Handle(LONG newVal) = 0;

  // Track, part and sound headers.
  virtual HRESULT GetTrackInf(_KVA_TRACKINF** ppData) = 0;
  virtual HRESULT InitTrackInf(_KVA_TRACKINF* pData) = 0;
  virtual HRESULT PutTrackInf(_KVA_TRACKINF* pData) = 0;
  virtual HRESULT GetPartInf(LONG i, _KVA_PARTINF** ppData) = 0;
  virtual HRESULT InitPartInf(_KVA_PARTINF* pData) = 0;
  virtual HRESULT PutPartInf(LONG i, _KVA_PARTINF* pData) = 0;
  virtual HRESULT GetSoundHeader(LONG i, _KVA_SOUNDHEADER** ppData) = 0;
  virtual HRESULT InitSoundHeader(_KVA_SOUNDHEADER* pData) = 0;
  virtual HRESULT PutSoundHeader(LONG i, _KVA_SOUNDHEADER* pData) = 0;

  // The sound unit stream.
  virtual HRESULT AddSoundUnit(BYTE* pData, LONG cbLength, BYTE pBlockSeed[8], BYTE pInitVector[8],
                               ULONG* pdwResult) = 0;
  virtual HRESULT GetNextSoundUnit(BYTE* pData, LONG* pcbLength, ULONG* pdwResult) = 0;
  virtual HRESULT Seek(LONG dwOffset) = 0;
  virtual HRESULT get_CurrentBlock(LONG* pVal) = 0;
  virtual HRESULT get_CurrentPart(LONG* pVal) = 0;
  virtual HRESULT get_SoundUnitSize(LONG* pVal) = 0;

  // Dividing and combining tracks; this object's file must be open for reading and writing.
  // Divide moves units iSU onwards to a new file (replaced if it exists), which is written
  // whole before this file is cut; a unit at or beyond the end is refused (E_INVALIDARG)
  // before anything is created. Combine appends the other file's track and deletes that
  // file (0x8004100C for tracks of different modes, E_FAIL when the part records would not
  // fit, both before anything is written).
  virtual HRESULT Divide(LONG iSU, BSTR strNewFileName) = 0;
  virtual HRESULT Combine(BSTR strFileName) = 0;

  // Properties, raw data, the attribute list and the integrity-check target. The list is
  // loaded on first demand, kept until Close and written back there when the file was opened
  // for writing; a list that would not leave a zero byte before the header trailer is not
  // written (the region stays as it was) and Close answers E_FAIL.
  virtual HRESULT GetProperty(USHORT PropId, USHORT Index, USHORT* pType, BYTE* pData,
                              USHORT* pcbLength) = 0;
  virtual HRESULT PutProperty(USHORT PropId, USHORT Index, USHORT Type, BYTE* pData,
                              USHORT cbLength) = 0;
  virtual HRESULT GetRawData(LONG Address, LONG cMax, LONG* pcActual, BYTE* pData) = 0;
  virtual HRESULT PutRawData(LONG Address, LONG cMax, LONG* pcActual, BYTE* pData) = 0;
  virtual HRESULT GetAttributeList(const GUID* riid, void** ppList) = 0;
  virtual HRESULT GetAttributeListData(BYTE** ppData, LONG* pcbLength) = 0;
  virtual HRESULT PutAttributeListData(BYTE* pData, LONG cbLength) = 0;
  virtual HRESULT GetTrackInfMacTargetSize(LONG* pSize) = 0;
  virtual HRESULT GetTrackInfMacTargetData(LONG cMax, LONG* pcActual, BYTE* pData) = 0;

  // Numbering of new files in a directory.
  virtual HRESULT SetDirectory(BSTR strDirectory, LONG InitFileNumber) = 0;
  virtual HRESULT CreateNew(BSTR* pstrFileName, ULONG dwDesiredAccess, ULONG dwShareMode) = 0;

 protected:
  ~IKorvelAudioFile() = default;
};

struct IKorvelAudioFile2 : public IKorvelAudioFile {
  virtual HRESULT PutMode(LONG Mode) = 0;
  virtual HRESULT PutCodec(LONG Codec) = 0;
  virtual HRESULT GetCodecInfo(LONG* pSoundUnitSize, LONG* pSamplingRate) = 0;

 protected:
  ~IKorvelAudioFile2() = default;
};

// The codec information component: an outside component that gives the sound unit size of
// tracks whose codec is not 1. The audio file creates it in-process for each size query with
// these identifiers (CoCreateInstance), asks its fourth method and releases it; a system that
// offers the component registers a class under CLSID_KorvelCodecInfo.
extern "C" {
KORVEL_API extern const CLSID CLSID_KorvelCodecInfo;
KORVEL_API extern const IID IID_IKorvelCodecInfo;
}

struct IKorvelCodecInfo : public IUnknown {
  // The unit descriptor of coding mode `Mode`: the unit size is (descriptor AND 0x1FF) × 8 + 8
  // bytes; a block holds 16296 / unit size units.
  virtual HRESULT GetUnitDescriptor(LONG Mode, ULONG* pDescriptor) = 0;

 protected:
  ~IKorvelCodecInfo() = default;
};

#endif  // KORVEL_AUDIOFILE_H_
