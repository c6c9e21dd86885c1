// Album files and the timed-structure attributes: interfaces and records.
//
// An album file holds a header, a directory of 401 entries and an append-only data region of
// attribute regions: entry 0 locates the album list (the attributes of the album itself),
// entries 1 to 400 the track lists. A track list may describe how the track is played as a
// timed structure of sequences, parallel groups, media objects and tempo settings.
//
// Records handed out come from CoTaskMemAlloc and are freed by the caller with CoTaskMemFree
// (a media object's m_URI first, with SysFreeString); interface pointers handed out carry one
// reference for the caller. Records are native in memory and big-endian in the file.
#ifndef KORVEL_ALBUM_H_
#define KORVEL_ALBUM_H_

#include "korvel/attributes.h"
#include "korvel/com.h"

// The album header (file bytes 4 to 35).
struct _KVAL_FILEHEADER {
  USHORT m_TrackCount;  // 0 to 400
  USHORT m_MakerCode;
  ULONG m_UpdateDate;
  ULONG m_Offset;  // the data origin: the file position the directory's offsets count from
  BYTE m_RVID[16];
  ULONG m_AlbumNum;
};

// A sequence: its children play one after the other.
struct _KVAL_SEQ {
  USHORT m_Repeat;
  ULONG m_Begin;
  ULONG m_End;
};

// A parallel group: its children play together.
struct _KVAL_PAR {
  USHORT m_Repeat;
  USHORT m_EndSync;
  ULONG m_Begin;
  ULONG m_End;
};

// A piece of media named by URI, with begin, end and clip times.
struct _KVAL_MEDIAOBJECT {
  USHORT m_Type;
  USHORT m_Fill;
  ULONG m_Begin;
  ULONG m_End;
  ULONG m_ClipBegin;
  ULONG m_ClipEnd;
  BSTR m_URI;
};

struct _KVAL_TEMPO {
  USHORT m_Resolution;
  ULONG m_Tempo;
};

// The typed operations of the timed-structure attributes. Each object also answers
// IKorvelAttribute (kind, header fields and raw value) and IKorvelAttributeRenderer2; a sequence
// and a parallel group answer IKorvelAttributeList for their children as well.
//
// Get… decodes the attribute's value into a new record: 0x80041012 when it holds no value,
// 0x80041005 when the value is shorter than the record's layout (the zeroed record stays the
// caller's in both cases). Put… makes the encoded record the attribute's value.
struct IKVALSeq : public IUnknown {
  virtual HRESULT GetSeq(_KVAL_SEQ** ppData) = 0;
  virtual HRESULT PutSeq(_KVAL_SEQ* pData) = 0;

 protected:
  ~IKVALSeq() = default;
};

struct IKVALPar : public IUnknown {
  virtual HRESULT GetPar(_KVAL_PAR** ppData) = 0;
  virtual HRESULT PutPar(_KVAL_PAR* pData) = 0;

 protected:
  ~IKVALPar() = default;
};

struct IKVALMediaObject : public IUnknown {
  virtual HRESULT GetMediaObject(_KVAL_MEDIAOBJECT** ppData) = 0;
  // E_INVALIDARG for a null record or a null m_URI.
  virtual HRESULT PutMediaObject(_KVAL_MEDIAOBJECT* pData) = 0;

 protected:
  ~IKVALMediaObject() = default;
};

struct IKVALTempo : public IUnknown {
  virtual HRESULT GetTempo(_KVAL_TEMPO** ppData) = 0;
  virtual HRESULT PutTempo(_KVAL_TEMPO* pData) = 0;

 protected:
  ~IKVALTempo() = default;
};

// One album file. Every operation reads what it needs from the file; nothing but the data
// origin is kept in the object.
struct IKorvelAlbumFile : public IUnknown {
  // Opens an existing album and takes the data origin from its header (offset 12).
  virtual HRESULT Open(BSTR strFileName, ULONG dwDesiredAccess, ULONG dwShareMode) = 0;
  // Creates or truncates the file and writes the 1664-byte zero skeleton.
  virtual HRESULT Create(BSTR strFileName, ULONG dwDesiredAccess, ULONG dwShareMode) = 0;
  // Flushes and closes; S_FALSE when no file is open.
  virtual HRESULT Close() = 0;
  virtual HRESULT Flush() = 0;
  // Header fields by number: 1 track count, 2 maker code, 3 update date, 4 data origin,
  // 5 RVID (16 bytes), 6 album number. `Index` is not used.
  virtual HRESULT GetProperty(USHORT PropId, USHORT Index, USHORT* pType, BYTE* pData,
                              USHORT* pcbLength) = 0;
  virtual HRESULT PutProperty(USHORT PropId, USHORT Index, USHORT Type, BYTE* pData,
                              USHORT cbLength) = 0;
  // A new record; on a failed read it is still handed out, zeroed, and the caller frees it.
  virtual HRESULT GetHeader(_KVAL_FILEHEADER** ppData) = 0;
  virtual HRESULT InitHeader(_KVAL_FILEHEADER* pData) = 0;
  // Writes "AL-0" and the record. The object's data origin does not follow m_Offset.
  virtual HRESULT PutHeader(_KVAL_FILEHEADER* pData) = 0;
  // The list of entry `Track` (0: the album list; 1 to 400: tracks) read into a new attribute
  // list, answered as `riid`. 0x80041011 for a released entry.
  virtual HRESULT GetTrack(USHORT Track, const GUID* riid, void** ppTrack) = 0;
  virtual HRESULT get_Handle(LONG* pVal) = 0;
  virtual HRESULT put_Handle(LONG newVal) = 0;  // E_NOTIMPL

 protected:
  ~IKorvelAlbumFile() = default;
};

// Editing the directory and the data region. A list written into the album is appended at the
// end of the file; the region it replaces stays until CompactFile. On a failure part-way the
// directory is put back as it was. The lists stay the caller's.
struct IKorvelAlbumFile2 : public IKorvelAlbumFile {
  virtual HRESULT GetTrackCount(USHORT* pCount) = 0;
  // Reads up to `cMax` bytes at absolute offset `Address`; the file position is kept.
  virtual HRESULT GetRawData(LONG Address, LONG cMax, LONG* pcActual, BYTE* pData) = 0;
  // Writes `*pcActual` bytes (at most `cMax`) at `Address`; the file position is kept.
  virtual HRESULT PutRawData(LONG Address, LONG cMax, LONG* pcActual, BYTE* pData) = 0;
  // `pAttributeList` must answer IKorvelAttributeList2; `riid` is not used.
  virtual HRESULT AddTrack(const GUID* riid, IUnknown* pAttributeList) = 0;
  // Track 0 to the count (at most 399); 0 replaces the album list.
  virtual HRESULT PutTrack(USHORT Track, const GUID* riid, IUnknown* pAttributeList) = 0;
  // Track 1 to the count; the tracks from `Track` on move up by one.
  virtual HRESULT InsertTrack(USHORT Track, const GUID* riid, IUnknown* pAttributeList) = 0;
  virtual HRESULT DeleteTrack(USHORT Track) = 0;
  // Distinct track numbers of existing tracks; E_INVALIDARG otherwise, and nothing changes.
  virtual HRESULT DeleteTrackList(LONG cTracks, USHORT* pTrack) = 0;
  virtual HRESULT MoveTrack(USHORT TrackSrc, USHORT TrackDest) = 0;
  // Moves the listed tracks, in the order listed, in front of the track that stood at
  // `TrackDest`; `*pTrackInserted` gets the 0-based position of the first moved track.
  virtual HRESULT MoveTrackList(LONG cTracks, USHORT* pTrackSrc, USHORT TrackDest,
                                USHORT* pTrackInserted) = 0;
  // Rewrites the named album without dead regions. The new file is written beside the old one
  // and replaces it only when complete. The object is left without a file.
  virtual HRESULT CompactFile(BSTR strFileName) = 0;

 protected:
  ~IKorvelAlbumFile2() = default;
};

#endif  // KORVEL_ALBUM_H_
