// CKorvelAudioPbList: GetRawData and PutRawData, on the store the list uses.
#include <cstdint>

#include "common/cx_lock.h"
#include "pblist/korvel_audio_pb_list.h"
#include "pblist/pblist_layout.h"

namespace korvel {

using namespace pblist_layout;

namespace {

// A range of the list's 16384 bytes.
bool WithinList(LONG address, LONG length) {
  return address >= 0 && length >= 0 &&
         static_cast<int64_t>(address) + length <= static_cast<int64_t>(kListSize);
}

}  // namespace

HRESULT CKorvelAudioPbList::GetRawData(LONG Address, LONG cMax, LONG* pcActual, BYTE* pData) {
  CXLock hold(&lock_);
  if (pData == nullptr || pcActual == nullptr) return E_POINTER;
  if (!WithinList(Address, cMax)) return E_INVALIDARG;
  return store().ReadRaw(Address, cMax, pcActual, pData);
}

// The revision is stamped after a successful write.
HRESULT CKorvelAudioPbList::PutRawData(LONG Address, LONG cMax, LONG* pcActual, BYTE* pData) {
  CXLock hold(&lock_);
  if (pData == nullptr || pcActual == nullptr) return E_POINTER;
  if (cMax < *pcActual) return E_INVALIDARG;
  if (!WithinList(Address, *pcActual)) return E_INVALIDARG;
  return store().WriteRaw(Address, pcActual, pData, [this] { StampRevision(); });
}

}  // namespace korvel
