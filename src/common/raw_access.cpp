/*
 * Performs one read at a given address as a detour from the handle's own position.
 */
#include "common/raw_access.h"

namespace korvel {

HRESULT ReadRawAt(platform::FileHandle file, LONG address, LONG count, LONG* pcActual, BYTE* data) {
  // Must be taken before the move, which replaces it.
  const DWORD position = CurrentPosition(file);
  if (address < 0 || FAILED(MoveTo(file, static_cast<DWORD>(address)))) return KV_E_SEEK;
  DWORD done = 0;
  const HRESULT hr = ReadSomeHere(file, data, static_cast<DWORD>(count), &done);
  *pcActual = static_cast<LONG>(done);
  if (FAILED(hr)) return hr;
  // An unknown starting position cannot be restored, so the handle then stays behind the bytes
  // read.
  if (position != platform::kInvalidPosition) MoveTo(file, position);
  return S_OK;
}

}  // namespace korvel
