// CKorvelAudioFile: one audio track file. Member definitions are spread by concern:
// audio_file.cpp (open, create, close, file header), audio_record_access.cpp (track, part and sound
// headers), audio_stream.cpp (the sound unit stream), audio_numbering.cpp (new file numbers),
// audio_properties.cpp (properties, raw data, integrity-check target), audio_attributes.cpp
// (the attribute list and region, codec parameters), audio_divide.cpp (dividing and
// combining), korvel_audio_file.cpp (object and interfaces).
#ifndef KORVEL_SRC_AUDIOFILE_KORVEL_AUDIO_FILE_H_
#define KORVEL_SRC_AUDIOFILE_KORVEL_AUDIO_FILE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audiofile/audio_file_creation.h"
#include "common/cx_critical_section.h"
#include "common/file_slot.h"
#include "korvel/comptr.h"
#include "korvel/korvel.h"
#include "shell/com_object.h"

namespace korvel {

// Unit size and units per block of a codec and mode; both -1 when unknown.
struct UnitGeometry {
  int32_t unit_size = -1;
  int32_t units_per_block = -1;
  bool known() const { return unit_size >= 0 && units_per_block >= 0; }
};
// Codec 1 sizes come from fixed tables (modes 0 to 15); any other codec, or a mode outside
// the tables, is unknown here.
UnitGeometry SoundUnitGeometry(int32_t codec, int32_t mode);
// The sizes of `mode` as the codec information component gives them, asked afresh each time;
// unknown when the component cannot be created or does not answer.
UnitGeometry CodecComponentGeometry(int32_t mode);

// Where the sound unit stream stands. Reading walks parts and blocks of an opened file;
// writing fills blocks of a new file. Kept as one structure so that every operation that
// repositions the stream (seek, divide, combine) works on the same state.
struct AudioStream {
  int32_t part_count = 0;    // P
  int32_t part = 0;          // p, the current part
  int32_t block_count = 0;   // B, blocks of the current part (reading)
  int32_t block = 0;         // k, block within the part; the block being filled when writing
  int32_t abs_block = 0;     // a, data block in the file (reading)
  int32_t start_unit = 0;    // S of the current part
  int32_t end_unit = 0;      // E of the current part (reading)
  int32_t unit = 0;          // u; when writing, the units already in the current block
  uint32_t units_added = 0;  // N, units added since creation
  uint32_t byte_offset = 0;  // o, next free byte of the current block (writing)
  bool restart = true;       // the next step stays on the current unit
  bool at_end = false;       // a step ran past the last part; cleared by rewinding
};

// Whether what an object read from its file still holds: while the open denies write sharing
// no writer but this object can exist, so it holds as long as no write went through the
// handle it was read through.
struct ReadStamp {
  bool valid = false;
  platform::FileHandle handle = platform::kNoFile;
  uint64_t writes = 0;
  // Marks what was just read through `file` as holding.
  void Take(platform::FileHandle file, uint64_t write_count) {
    valid = true;
    handle = file;
    writes = write_count;
  }
  // True while it holds for `file` with `write_count` writes; once it does not, never again
  // until the next Take.
  bool Holds(platform::FileHandle file, uint64_t write_count) {
    valid = valid && handle == file && writes == write_count;
    return valid;
  }
};

// What rewinding the stream reads (the part count, part 0's bounds, the codec), kept from the
// last rewind while its stamp holds.
struct RewindSnapshot {
  ReadStamp stamp;
  int32_t part_count = 0;
  int32_t block_count = 0;
  int32_t start_unit = 0;
  int32_t end_unit = 0;
  int32_t codec = 0;
};

// The rest of a block's sound area read in one transfer, from the unit that asked for it on,
// kept while its stamp holds; `length` is what the read brought, fewer than `requested` only
// when it stopped short.
struct BlockReadCache {
  ReadStamp stamp;
  uint64_t start = 0;
  uint32_t length = 0;
  uint32_t requested = 0;
  std::unique_ptr<uint8_t[]> bytes;
};

// The header region of a file this object created, as the file holds it: kept while the open
// denies write sharing and every write through the handle since creation went through
// WriteKeepingHeader, so that Close can write its fields into it and the region back in one
// transfer.
struct HeaderImage {
  ReadStamp stamp;
  uint8_t* bytes = nullptr;  // the region's bytes, behind the write buffer's blocks
};

// Four data blocks on their way to the file; one write per full buffer.
struct WriteBuffer {
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t current = 0;  // buffer block being filled
  uint32_t flushed = 0;  // F, full buffers already written
};

class CKorvelAudioFile : public ComObject<IKorvelAudioFile2, IKorvelAudioFileCreation> {
 public:
  explicit CKorvelAudioFile(IUnknown* outer);
  ~CKorvelAudioFile() override;

  // IKorvelAudioFile: file and header.
  HRESULT Open(BSTR strFileName, ULONG dwDesiredAccess, ULONG dwShareMode) override;
  HRESULT Create(BSTR strFileName, ULONG dwDesiredAccess, ULONG dwShareMode) override;
  HRESULT Close() override;
  HRESULT Flush() override;
  HRESULT GetHeader(_KVA_FILEHEADER** ppData) override;
  HRESULT InitHeader(_KVA_FILEHEADER* pData) override;
  HRESULT PutHeader(_KVA_FILEHEADER* pData) override;
  HRESULT get_FileName(BSTR* pVal) override;
  HRESULT get_Handle(LONG* pVal) override;
  HRESULT put_Handle(LONG newVal) override;

  // Records.
  HRESULT GetTrackInf(_KVA_TRACKINF** ppData) override;
  HRESULT InitTrackInf(_KVA_TRACKINF* pData) override;
  HRESULT PutTrackInf(_KVA_TRACKINF* pData) override;
  HRESULT GetPartInf(LONG i, _KVA_PARTINF** ppData) override;
  HRESULT InitPartInf(_KVA_PARTINF* pData) override;
  HRESULT PutPartInf(LONG i, _KVA_PARTINF* pData) override;
  HRESULT GetSoundHeader(LONG i, _KVA_SOUNDHEADER** ppData) override;
  HRESULT InitSoundHeader(_KVA_SOUNDHEADER* pData) override;
  HRESULT PutSoundHeader(LONG i, _KVA_SOUNDHEADER* pData) override;

  // Sound unit stream.
  HRESULT AddSoundUnit(BYTE* pData, LONG cbLength, BYTE pBlockSeed[8], BYTE pInitVector[8],
                       ULONG* pdwResult) override;
  HRESULT GetNextSoundUnit(BYTE* pData, LONG* pcbLength, ULONG* pdwResult) override;
  HRESULT Seek(LONG dwOffset) override;
  HRESULT get_CurrentBlock(LONG* pVal) override;
  HRESULT get_CurrentPart(LONG* pVal) override;
  HRESULT get_SoundUnitSize(LONG* pVal) override;

  // Dividing and combining.
  HRESULT Divide(LONG iSU, BSTR strNewFileName) override;
  HRESULT Combine(BSTR strFileName) override;

  // Properties, raw data, attribute list, integrity-check target.
  HRESULT GetProperty(USHORT PropId, USHORT Index, USHORT* pType, BYTE* pData,
                      USHORT* pcbLength) override;
  HRESULT PutProperty(USHORT PropId, USHORT Index, USHORT Type, BYTE* pData,
                      USHORT cbLength) override;
  HRESULT GetRawData(LONG Address, LONG cMax, LONG* pcActual, BYTE* pData) override;
  HRESULT PutRawData(LONG Address, LONG cMax, LONG* pcActual, BYTE* pData) override;
  HRESULT GetAttributeList(const GUID* riid, void** ppList) override;
  HRESULT GetAttributeListData(BYTE** ppData, LONG* pcbLength) override;
  HRESULT PutAttributeListData(BYTE* pData, LONG cbLength) override;
  HRESULT GetTrackInfMacTargetSize(LONG* pSize) override;
  HRESULT GetTrackInfMacTargetData(LONG cMax, LONG* pcActual, BYTE* pData) override;

  // Numbering.
  HRESULT SetDirectory(BSTR strDirectory, LONG InitFileNumber) override;
  HRESULT CreateNew(BSTR* pstrFileName, ULONG dwDesiredAccess, ULONG dwShareMode) override;

  // IKorvelAudioFile2.
  HRESULT PutMode(LONG Mode) override;
  HRESULT PutCodec(LONG Codec) override;
  HRESULT GetCodecInfo(LONG* pSoundUnitSize, LONG* pSamplingRate) override;

  // IKorvelAudioFileCreation.
  HRESULT CreateExclusive(BSTR strFileName, ULONG dwDesiredAccess, ULONG dwShareMode) override;

 protected:
  void* FindInterface(REFIID riid) override;

 private:
  platform::FileHandle file() const { return slot_.handle(); }

  // Opening and creating (audio_file.cpp).
  // Opens or creates `path` through the slot with the shared error mapping.
  HRESULT OpenSlot(const std::string& path, ULONG access, ULONG share, FileIntent intent);
  // Create's steps with the intent of the open: kCreate replaces, kCreateNew does not.
  HRESULT CreateWithIntent(BSTR name, ULONG access, ULONG share, FileIntent intent);
  HRESULT AllocateWriteBuffer();
  // Resets the stream for writing and reserves the header region with zero bytes.
  HRESULT InitialiseNewFile();
  // Close's write-back: the buffered blocks, the part record and the unit count. When the
  // attribute list held is written back and the header image holds, the fields and the list go
  // into one write of the header region: the list is then released and `*list_result` gets
  // what writing it back gave.
  HRESULT WriteStreamBack(HRESULT* list_result);
  // WriteAt, the header image taking the bytes when it held before the write.
  HRESULT WriteKeepingHeader(uint32_t at, const void* data, uint32_t size,
                             HRESULT move_error = KV_E_SEEK);
  bool HeaderKept();
  // The attribute list's region and length put into the header image, widening the range to
  // write [*begin, *end): S_OK, or why the list cannot be written (the image then unchanged).
  HRESULT PutListIntoHeader(uint32_t* begin, uint32_t* end);
  HRESULT WriteHeaderTrailer(uint16_t maker_code);

  // Attribute list and region (audio_attributes.cpp).
  // The codec parameters stored as an attribute of a codec 3 track: S_OK with the value (at
  // least kCodecValueMinSize bytes), S_FALSE when the file has none or too short a one.
  HRESULT LookupCodecAttribute(std::vector<uint8_t>* value);
  // Close's write-back of the list held, when the file was opened for writing; the list is
  // released either way.
  HRESULT WriteAttributeListBack();
  HRESULT ReadPartCount(uint32_t* part_count);

  // The stream (audio_stream.cpp). Codec 1 sizes come from tables, others from the codec
  // information component, asked once per operation.
  UnitGeometry Geometry();
  HRESULT RewindStream();
  // Puts the stream back at part 0's first unit from the snapshot; false when it is stale.
  bool RewindFromSnapshot();
  // Reads `size` bytes of the sound area at `at` from the block read cache, filling it with
  // one read through the end of the block's sound area when it does not hold them; answers as
  // ReadAt would for the unit alone. False (nothing done) when the cache may not be used.
  bool ReadUnitFromBlock(uint64_t at, uint32_t size, uint64_t area_end, void* data,
                         HRESULT* result);
  HRESULT ReadPartBounds(int32_t part, int32_t* blocks, int32_t* start, int32_t* end);
  HRESULT NextPart();
  // One step of the reading stream; the unit size is asked for once per operation.
  HRESULT Step(int32_t units_per_block, ULONG* result);
  // `count` steps of the reading stream, as Step would take them one by one; units inside a
  // part are skipped by arithmetic, so only part changes touch the file.
  HRESULT SkipUnits(LONG count, int32_t units_per_block);
  HRESULT StartBlock(const uint8_t seed[8], const uint8_t init_vector[8]);
  // Clears the current buffer block behind its last unit; a block's units are written over
  // whatever the buffer held, so only the slack needs zeros.
  void ZeroBlockSlack();
  // The tag of data block 0 as the file holds it, the file position kept: S_FALSE (and a zero
  // tag) when the file ends before it, a failure code when a move or the read fails.
  HRESULT ReadFirstBlockTag(uint8_t tag[4]);
  // Whether the mode byte names a codec 3 track (see audio_record_access.cpp); fails when the block
  // tag that decides it cannot be read.
  HRESULT IsCodec3Track(uint8_t mode_byte, bool* codec3);

  FileSlot slot_;
  std::string file_name_;  // last name given to Open or Create, or chosen by CreateNew
  ULONG access_ = 0;       // of the last successful Open, Create or CreateNew
  bool new_file_ = false;  // Close writes the stream back
  int32_t mode_ = -1;
  int32_t codec_ = -1;
  uint16_t maker_code_ = 0;  // from the last PutHeader; goes into new block headers
  AudioStream stream_;
  bool denies_write_sharing_ = false;  // the last Open kept other writers out
  RewindSnapshot rewind_;
  BlockReadCache read_cache_;
  bool read_ahead_ = false;  // the last read was not the first after a seek
  WriteBuffer buffer_;
  HeaderImage header_;
  // Loaded on first demand and kept until Close, which writes it back.
  ComPtr<IKorvelAttributeList2> attribute_list_;

  // Numbering (audio_numbering.cpp).
  std::string directory_;
  bool directory_set_ = false;
  uint32_t next_file_number_ = 0;
  std::string creation_mutex_name_;
  CXCriticalSection lock_;
};

}  // namespace korvel

#endif  // KORVEL_SRC_AUDIOFILE_KORVEL_AUDIO_FILE_H_
