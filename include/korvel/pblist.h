// The playback list and group files: interfaces and records.
//
// A list file is 16384 bytes: a header, a table of up to 400 audio file numbers in playback
// order, an attribute region and a trailer. Track numbers count from 1. Records handed out
// through `**ppData` come from CoTaskMemAlloc (free with CoTaskMemFree, after SysFreeString of
// their BSTR fields); BSTRs handed out are freed with SysFreeString; interface pointers handed
// out carry one reference for the caller.
#ifndef KORVEL_PBLIST_H_
#define KORVEL_PBLIST_H_

#include "korvel/com.h"

extern "C" {

// The list header (bytes 0 to 847 of the file), native byte order.
struct _KVA_PBLISTHEADER {
  USHORT m_MakerCode;
  ULONG m_Revision;
  USHORT m_CharCode1;
  USHORT m_CharCode2;  // high byte 0x84: m_Name2 is stored as big-endian UTF-16
  USHORT m_InfSize;    // byte length of the attribute records last saved
  USHORT m_TrackCount;
  USHORT m_Version;
  BSTR m_Name1;
  BSTR m_Name2;
  BYTE m_ContentsKey[8];
  BYTE m_MAC[8];
  ULONG m_UpdateDate;
};

}  // extern "C"

// The card's playback list (or a group file of the same format). Every change reaches the
// file at once and stamps the revision in the header and the trailer.
struct IKorvelAudioPbList : public IUnknown {
  virtual HRESULT Open(BSTR strFileName, ULONG dwDesiredAccess, ULONG dwShareMode) = 0;
  // Creates or truncates the file and fills it with 16384 zero bytes.
  virtual HRESULT Create(BSTR strFileName, ULONG dwDesiredAccess, ULONG dwShareMode) = 0;
  // Saves a loaded attribute list (with write access), flushes and closes; S_FALSE when
  // nothing is open.
  virtual HRESULT Close() = 0;
  virtual HRESULT Flush() = 0;
  // A new audio file numbered one above the largest entry (past numbers whose file exists),
  // created in the list's directory, open for writing, and appended to the list.
  virtual HRESULT CreateAudioFile(const GUID* riid, void** ppFile) = 0;
  virtual HRESULT GetProperty(USHORT PropId, USHORT Index, USHORT* pType, BYTE* pData,
                              USHORT* pcbLength) = 0;
  virtual HRESULT PutProperty(USHORT PropId, USHORT Index, USHORT Type, BYTE* pData,
                              USHORT cbLength) = 0;
  virtual HRESULT GetHeader(_KVA_PBLISTHEADER** ppData) = 0;
  virtual HRESULT InitHeader(_KVA_PBLISTHEADER* pData) = 0;
  virtual HRESULT PutHeader(_KVA_PBLISTHEADER* pData) = 0;
  virtual HRESULT GetTrackCount(USHORT* pCount) = 0;
  virtual HRESULT GetTrackFileName(USHORT Track, BSTR* ppstrFileName) = 0;
  // The list's own attribute list, loaded on first use; saved by Close.
  virtual HRESULT GetAttributeList(const GUID* riid, void** ppList) = 0;
  // Splits the audio file of entry `Track` at unit `iSU`; the new file is not entered.
  virtual HRESULT Divide(USHORT Track, LONG iSU) = 0;
  // Appends the audio file of `Track2` to that of `Track1` and removes entry `Track2`.
  virtual HRESULT Combine(USHORT Track1, USHORT Track2) = 0;
  // Moves one entry so that it stands at `TrackDest` afterwards (count + 1: last).
  virtual HRESULT Move(USHORT TrackSrc, USHORT TrackDest) = 0;
  virtual HRESULT get_Handle(LONG* pVal) = 0;
  virtual HRESULT put_Handle(LONG newVal) = 0;  // E_NOTIMPL
  // Deletes the audio file of entry `Track` (a missing file is accepted) and the entry.
  virtual HRESULT DeleteTrack(USHORT Track) = 0;
  virtual HRESULT OpenAudioFile(USHORT Track, ULONG dwDesiredAccess, ULONG dwShareMode,
                                const GUID* riid, void** ppFile) = 0;
  // The first entry holding the number of an audio file name; S_FALSE when none does.
  virtual HRESULT FindTrack(BSTR strFileName, USHORT* pTrack) = 0;
  // Moves the entries at the ascending positions `pTrackSrc` in front of the entry at
  // `TrackDest` (count + 1: to the end); `*pTrackInserted` is where the first of them lands.
  virtual HRESULT MoveTracks(LONG cTracks, USHORT* pTrackSrc, USHORT TrackDest,
                             USHORT* pTrackInserted) = 0;
  // Raw bytes of the list; the file position is restored.
  virtual HRESULT GetRawData(LONG Address, LONG cMax, LONG* pcActual, BYTE* pData) = 0;
  virtual HRESULT PutRawData(LONG Address, LONG cMax, LONG* pcActual, BYTE* pData) = 0;
  virtual HRESULT AddTrack(USHORT FileNumber) = 0;
  // Inserts before position `Track` (1 to count + 1).
  virtual HRESULT InsertTrack(USHORT Track, USHORT FileNumber) = 0;
  // Removes entry `Track`; its audio file stays.
  virtual HRESULT RemoveTrack(USHORT Track) = 0;
  virtual HRESULT GetTrackFileNumber(USHORT Track, USHORT* pFileNumber) = 0;
  // Deletes the audio files of the entries at `pTrack` (positions before the call, any order)
  // and removes those entries in one rewrite of the table.
  virtual HRESULT DeleteTrackList(LONG cTracks, USHORT* pTrack) = 0;

 protected:
  ~IKorvelAudioPbList() = default;
};

struct IKorvelAudioPbList2 : public IKorvelAudioPbList {
  // The maker code that the next revision stamp writes (default 3).
  virtual HRESULT PutMakerCode(USHORT MakerCode) = 0;

 protected:
  ~IKorvelAudioPbList2() = default;
};

// Memory mode: a list can keep its 16384 bytes in a named block of shared memory (the memory
// image) instead of its file. Every object, in any process, that names the same list file
// reaches the same image; the image is named by the file name from its ninth character on, so
// the name must be longer than eight characters (else E_INVALIDARG). The image ends when its
// last holder lets go; only SaveToFile puts it on the card. In memory mode the queries and
// edits of the track table, the names, the raw data, GetHeader and PutHeaderEx work on the
// image; PutHeader, the properties, the attribute list, DeleteTrackList, DeleteGroupList, the
// batch edits and the end entries always work on the file; the revision stamp goes to the
// image. Close detaches the image (kept for the next Open, which attaches it again whatever
// the name); while detached the image cannot be read or written (KV_E_NO_FILE_OPEN).
struct IKorvelAudioPbList3 : public IKorvelAudioPbList2 {
  // Direct access to the two name fields, as multi-byte text (GetName2 follows character code
  // 2). The writers keep at most 223 and 510 bytes, change no character code and do not stamp.
  virtual HRESULT GetName1(BSTR* pstrName) = 0;
  virtual HRESULT GetName2(BSTR* pstrName) = 0;
  virtual HRESULT PutName1(BSTR* pstrName) = 0;
  virtual HRESULT PutName2(BSTR* pstrName) = 0;
  // The first (0x113) or last (0x114) entry of the table; E_INVALIDARG for another selector or
  // an empty list. No stamp.
  virtual HRESULT GetEndFileNumber(LONG End, USHORT* pFileNumber) = 0;
  virtual HRESULT PutEndFileNumber(LONG End, USHORT* pFileNumber) = 0;
  // Group files `GP%05X.KVF`, lists whose numbers are entries of this list.
  virtual HRESULT GetGroupFileName(USHORT Track, BSTR* pstrFileName) = 0;
  // A new group file (16384 zero bytes) open for reading and writing, shared with no one, its
  // number appended. The number: in file mode the smallest from 1 to 400 that no entry holds,
  // in memory mode one above the largest entry; never one whose group file exists.
  virtual HRESULT CreateGroupFile(const GUID* riid, void** ppList) = 0;
  // Deletes the group file of entry `Track` (a missing file is accepted) and the entry.
  virtual HRESULT DeleteGroup(USHORT Track) = 0;
  // Batch editing of the table, one stamp for the whole edit. Appends until the table is full
  // (KV_E_LIST_FULL, the numbers added so far stay).
  virtual HRESULT AddTrackList(USHORT cFileNumbers, USHORT* pFileNumber) = 0;
  // Inserts the numbers in order in front of the entry at `Track` (1 to the count); a position
  // beyond the count, or a full table, gives KV_E_LIST_FULL.
  virtual HRESULT InsertTrackList(USHORT Track, USHORT cFileNumbers, USHORT* pFileNumber) = 0;
  // Removes the entries at the positions (in the list before the call, any order, a repeat
  // counts once); their audio files stay.
  virtual HRESULT RemoveTrackList(USHORT cTracks, USHORT* pTrack) = 0;
  // PutHeader with a chosen file identifier (big-endian) instead of "TL-0".
  virtual HRESULT PutHeaderEx(_KVA_PBLISTHEADER* pData, LONG dwFileId) = 0;
  // DeleteTrackList for group files.
  virtual HRESULT DeleteGroupList(LONG cTracks, USHORT* pTrack) = 0;
  // Attaches the image of `strFileName` and empties it (also for the others that use it); the
  // file name is kept for SaveToFile. `dwProtect` must allow a writable view (4: read and
  // write). An image held before is let go.
  virtual HRESULT CreateInMemory(BSTR strFileName, LONG dwProtect) = 0;
  // A new group list kept as the image of its group file name, its number appended to this
  // list and kept as the group number of both objects.
  virtual HRESULT CreateGroupInMemory(const GUID* riid, void** ppList) = 0;
  virtual HRESULT GetGroupNumber(USHORT* pNumber) = 0;
  virtual HRESULT PutGroupNumber(USHORT Number) = 0;
  // Creates the kept file name (replacing the file, and closing the file the object holds
  // first), writes the image there and returns to file mode with that file open.
  virtual HRESULT SaveToFile() = 0;
  // Copies the open list file into the image of `strFileName`; the file stays open.
  virtual HRESULT LoadToMemory(BSTR strFileName, LONG lReserved) = 0;

 protected:
  ~IKorvelAudioPbList3() = default;
};

#endif  // KORVEL_PBLIST_H_
