// CKorvelAudioPbList: the playback list file and its group files. Member definitions are
// spread by concern: pblist_file.cpp (open, create, close, properties, the header and its names,
// the attribute list, the revision stamp), pblist_table_edits.cpp (queries and edits of the track
// table), pblist_audio_files.cpp (the audio files the entries name: create, open, divide,
// combine, delete), pblist_groups.cpp (group files), pblist_memory_image.cpp (the list kept in
// named shared memory), pblist_raw_access.cpp, korvel_audio_pb_list.cpp (object, interfaces).
// The table itself is a ListTable over a ListStore (list_table.h, list_store.h).
//
// Memory mode: while the object holds an image (image_store_) the list's bytes are read and
// written there instead of in the file (store()), except by the operations that always work on
// the file, which name file_store_. The image is attached (usable) or detached (held, so that
// it lives on, but not usable until the next Open).
#ifndef KORVEL_SRC_PBLIST_KORVEL_AUDIO_PB_LIST_H_
#define KORVEL_SRC_PBLIST_KORVEL_AUDIO_PB_LIST_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/cx_critical_section.h"
#include "common/file_slot.h"
#include "korvel/comptr.h"
#include "korvel/korvel.h"
#include "korvel/platform.h"
#include "pblist/list_store.h"
#include "shell/com_object.h"

namespace korvel {

// Every operation except InitHeader, GetTrackFileName, GetGroupFileName, get_Handle,
// put_Handle, OpenAudioFile, PutMakerCode and the group number's pair holds the object's lock
// throughout; the lock is recursive because operations call one another. Where the creation
// mutex is taken as well, it is taken inside the lock.
class CKorvelAudioPbList : public ComObject<IKorvelAudioPbList3> {
 public:
  explicit CKorvelAudioPbList(IUnknown* outer);
  ~CKorvelAudioPbList() override;

  // IKorvelAudioPbList, in table order.
  HRESULT Open(BSTR strFileName, ULONG dwDesiredAccess, ULONG dwShareMode) override;
  HRESULT Create(BSTR strFileName, ULONG dwDesiredAccess, ULONG dwShareMode) override;
  HRESULT Close() override;
  HRESULT Flush() override;
  HRESULT CreateAudioFile(const GUID* riid, void** ppFile) override;
  HRESULT GetProperty(USHORT PropId, USHORT Index, USHORT* pType, BYTE* pData,
                      USHORT* pcbLength) override;
  HRESULT PutProperty(USHORT PropId, USHORT Index, USHORT Type, BYTE* pData,
                      USHORT cbLength) override;
  HRESULT GetHeader(_KVA_PBLISTHEADER** ppData) override;
  HRESULT InitHeader(_KVA_PBLISTHEADER* pData) override;
  HRESULT PutHeader(_KVA_PBLISTHEADER* pData) override;
  HRESULT GetTrackCount(USHORT* pCount) override;
  HRESULT GetTrackFileName(USHORT Track, BSTR* ppstrFileName) override;
  HRESULT GetAttributeList(const GUID* riid, void** ppList) override;
  HRESULT Divide(USHORT Track, LONG iSU) override;
  HRESULT Combine(USHORT Track1, USHORT Track2) override;
  HRESULT Move(USHORT TrackSrc, USHORT TrackDest) override;
  HRESULT get_Handle(LONG* pVal) override;
  HRESULT put_Handle(LONG newVal) override;
  HRESULT DeleteTrack(USHORT Track) override;
  HRESULT OpenAudioFile(USHORT Track, ULONG dwDesiredAccess, ULONG dwShareMode, const GUID* riid,
                        void** ppFile) override;
  HRESULT FindTrack(BSTR strFileName, USHORT* pTrack) override;
  HRESULT MoveTracks(LONG cTracks, USHORT* pTrackSrc, USHORT TrackDest,
                     USHORT* pTrackInserted) override;
  HRESULT GetRawData(LONG Address, LONG cMax, LONG* pcActual, BYTE* pData) override;
  HRESULT PutRawData(LONG Address, LONG cMax, LONG* pcActual, BYTE* pData) override;
  HRESULT AddTrack(USHORT FileNumber) override;
  HRESULT InsertTrack(USHORT Track, USHORT FileNumber) override;
  HRESULT RemoveTrack(USHORT Track) override;
  HRESULT GetTrackFileNumber(USHORT Track, USHORT* pFileNumber) override;
  HRESULT DeleteTrackList(LONG cTracks, USHORT* pTrack) override;

  // IKorvelAudioPbList2.
  HRESULT PutMakerCode(USHORT MakerCode) override;

  // IKorvelAudioPbList3.
  HRESULT GetName1(BSTR* pstrName) override;
  HRESULT GetName2(BSTR* pstrName) override;
  HRESULT PutName1(BSTR* pstrName) override;
  HRESULT PutName2(BSTR* pstrName) override;
  HRESULT GetEndFileNumber(LONG End, USHORT* pFileNumber) override;
  HRESULT PutEndFileNumber(LONG End, USHORT* pFileNumber) override;
  HRESULT GetGroupFileName(USHORT Track, BSTR* pstrFileName) override;
  HRESULT CreateGroupFile(const GUID* riid, void** ppList) override;
  HRESULT DeleteGroup(USHORT Track) override;
  HRESULT AddTrackList(USHORT cFileNumbers, USHORT* pFileNumber) override;
  HRESULT InsertTrackList(USHORT Track, USHORT cFileNumbers, USHORT* pFileNumber) override;
  HRESULT RemoveTrackList(USHORT cTracks, USHORT* pTrack) override;
  HRESULT PutHeaderEx(_KVA_PBLISTHEADER* pData, LONG dwFileId) override;
  HRESULT DeleteGroupList(LONG cTracks, USHORT* pTrack) override;
  HRESULT CreateInMemory(BSTR strFileName, LONG dwProtect) override;
  HRESULT CreateGroupInMemory(const GUID* riid, void** ppList) override;
  HRESULT GetGroupNumber(USHORT* pNumber) override;
  HRESULT PutGroupNumber(USHORT Number) override;
  HRESULT SaveToFile() override;
  HRESULT LoadToMemory(BSTR strFileName, LONG lReserved) override;

 protected:
  void* FindInterface(REFIID riid) override;

 private:
  platform::FileHandle file() const { return slot_.handle(); }

  // The store an operation uses unless it always works on the file: the image while one is
  // held (memory mode), otherwise the file.
  ListStore& store() {
    return image_store_.held() ? static_cast<ListStore&>(image_store_) : file_store_;
  }

  // The revision stamp: the counter grows by one and goes, with the maker code, to the header
  // and the trailer (of the image in memory mode, whatever else the operation works on). No
  // operation reports its failure.
  void StampRevision();
  // PutHeader with the file identifier `file_id`, to `list`.
  HRESULT WriteHeader(ListStore& list, const _KVA_PBLISTHEADER* pData, uint32_t file_id);
  void SetDirectoryFrom(const std::string& path);

  // The memory image (pblist_memory_image.cpp).
  // Attaches the image for Open: again the one held, or that of `strFileName`.
  HRESULT AttachImage(BSTR strFileName, ULONG dwDesiredAccess);
  // Holds the image named after list file `strFileName`, attached; an image held before is let
  // go. On failure the store stays as it was.
  HRESULT HoldSharedImage(BSTR strFileName);
  // CreateInMemory and LoadToMemory: HoldSharedImage, then the directory and the file that
  // SaveToFile writes from `path` (the name's path).
  HRESULT EnterImage(BSTR strFileName, const std::string& path);

  // The audio files of the entries (pblist_audio_files.cpp).
  // The audio file name, and the group file name, of number `number` in the list's directory.
  std::string AudioFilePath(uint32_t number) const;
  std::string GroupFilePath(uint32_t number) const;
  using FileNamer = std::string (CKorvelAudioPbList::*)(uint32_t) const;
  // Moves `*number` past numbers whose file (named by `namer`) exists; false when no 16-bit
  // number is left. Runs under the creation mutex, so that no creator of this card picks a
  // number whose file another one has just made.
  bool SkipExistingFiles(uint32_t* number,
                         FileNamer namer = &CKorvelAudioPbList::AudioFilePath) const;
  // Under the creation mutex: moves `*number` to the first number from there whose audio file
  // can be made, and makes it empty and exclusively (see ReserveFile), so that no other
  // creator takes the number once the mutex is released.
  HRESULT ReserveAudioFile(uint32_t* number) const;
  // Under the creation mutex: makes the audio file of the first number from `*number` on whose
  // file can be made, open for reading and writing in `file`. The library's own class makes it
  // in one exclusive create; another class gets the name reserved, then creates the file over
  // the empty reservation. A failure closes `file` and removes the empty file it made.
  HRESULT MakeAudioFile(IKorvelAudioFile* file, uint32_t* number) const;
  // A new audio file object, as its IKorvelAudioFile.
  static HRESULT NewAudioFile(ComPtr<IKorvelAudioFile>& file);
  // The audio file of entry `track`, opened with `access` and `share` into `file`.
  HRESULT OpenEntryFile(USHORT track, ULONG access, ULONG share, ComPtr<IKorvelAudioFile>& file);
  // GetTrackFileName and GetGroupFileName: the name `namer` gives entry `track`'s number.
  HRESULT EntryFileName(USHORT track, FileNamer namer, BSTR* name);
  // Deletes a file of the card; one that is already gone counts as deleted.
  static HRESULT DeleteCardFile(const std::string& path);
  // DeleteTrack and DeleteGroup: the file of entry `track`, then the entry.
  HRESULT DeleteEntryAndFile(USHORT track, FileNamer namer);
  // DeleteTrackList and DeleteGroupList, always on the file.
  HRESULT DeleteEntriesAndFiles(LONG cTracks, const USHORT* pTrack, FileNamer namer);

  // Group files (pblist_groups.cpp).
  // The number of a new group: in file mode the smallest from 1 to 400 that no entry holds,
  // otherwise one above the largest entry; past numbers whose group file exists.
  HRESULT ChooseGroupNumber(uint32_t* number);
  // CreateGroupFile and CreateGroupInMemory: a new list object made by `make` for the chosen
  // number under the creation mutex, its number appended to this list, handed out as `riid`.
  HRESULT NewGroup(const GUID* riid, void** ppList,
                   const std::function<HRESULT(IKorvelAudioPbList3* group, uint32_t number)>& make);

  FileSlot slot_;
  FileListStore file_store_{slot_};
  ImageListStore image_store_;  // held: memory mode
  // Of the last Open or Create, or the protection of CreateInMemory; only the write bit is
  // tested.
  ULONG access_ = 0;
  ComPtr<IKorvelAttributeList> attributes_;
  std::string directory_;  // ends with the path separator, or empty
  std::string file_name_;  // the file SaveToFile writes; set by CreateInMemory and LoadToMemory
  std::atomic<uint16_t> group_number_{0};
  uint32_t revision_ = 0;  // what the next stamp writes, less one; not read from the file
  CXCriticalSection lock_;
  std::atomic<uint16_t> maker_code_{3};  // what the stamp writes; set without the lock
  std::string creation_mutex_name_;
};

}  // namespace korvel

#endif  // KORVEL_SRC_PBLIST_KORVEL_AUDIO_PB_LIST_H_
