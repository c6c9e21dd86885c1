// Raw access by address, as the audio file, the playback list and the album file offer it:
// remember the position, move to the address, one transfer whose count goes to the caller,
// then back to the remembered position. After a failed transfer the position stays where the
// transfer left it.
#ifndef KORVEL_SRC_COMMON_RAW_ACCESS_H_
#define KORVEL_SRC_COMMON_RAW_ACCESS_H_

#include "common/positioned_io.h"

namespace korvel {

// Reads up to `count` bytes at `address`: KV_E_SEEK when the address is negative or cannot be
// reached, KV_E_READ when the platform fails the read; `*pcActual` gets the count read, also
// then.
HRESULT ReadRawAt(platform::FileHandle file, LONG address, LONG count, LONG* pcActual, BYTE* data);

// Writes `*pcActual` bytes at `address`: E_FAIL when the address is negative or cannot be
// reached, KV_E_WRITE when the platform fails the write; `*pcActual` gets the count written.
// `after_write()` runs after a successful write, before the position is restored.
template <class AfterWrite>
HRESULT WriteRawAt(platform::FileHandle file, LONG address, LONG* pcActual, const BYTE* data,
                   AfterWrite&& after_write) {
  const DWORD position = CurrentPosition(file);
  if (address < 0 || FAILED(MoveTo(file, static_cast<DWORD>(address)))) return E_FAIL;
  DWORD done = 0;
  const HRESULT hr = WriteSomeHere(file, data, static_cast<DWORD>(*pcActual), &done);
  *pcActual = static_cast<LONG>(done);
  if (FAILED(hr)) return hr;
  after_write();
  if (position != platform::kInvalidPosition) MoveTo(file, position);
  return S_OK;
}

inline HRESULT WriteRawAt(platform::FileHandle file, LONG address, LONG* pcActual,
                          const BYTE* data) {
  return WriteRawAt(file, address, pcActual, data, [] {});
}

}  // namespace korvel

#endif  // KORVEL_SRC_COMMON_RAW_ACCESS_H_
