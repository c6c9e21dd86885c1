/*
 * Wraps the platform's seek, read and write so that the success flag and the transferred count
 * become one result code. The exact variants turn a short count into an error, while the Some
 * variants leave the count to the caller. The At variants move first, and a failed move ends them
 * before any transfer. The handle's file position is the state the calls share, so their order
 * matters.
 */
#include "common/positioned_io.h"

namespace korvel {

HRESULT MoveTo(platform::FileHandle file, DWORD offset) {
  const DWORD at = platform::SetFilePointer(file, offset, platform::MoveMethod::kBegin);
  return at == platform::kInvalidPosition ? KV_E_SEEK : S_OK;
}

DWORD CurrentPosition(platform::FileHandle file) {
  // A move by 0 bytes from the current place only reports where the handle stands.
  return platform::SetFilePointer(file, 0, platform::MoveMethod::kCurrent);
}

HRESULT ReadHere(platform::FileHandle file, void* data, DWORD size, DWORD* done) {
  DWORD count = 0;
  const bool ok = platform::ReadFile(file, data, size, &count);
  // Stored before the result is judged: 3 bytes of 8 give a count of 3 and KV_E_READ.
  if (done != nullptr) *done = count;
  return ok && count == size ? S_OK : KV_E_READ;
}

HRESULT WriteHere(platform::FileHandle file, const void* data, DWORD size) {
  DWORD count = 0;
  const bool ok = platform::WriteFile(file, data, size, &count);
  return ok && count == size ? S_OK : KV_E_WRITE;
}

HRESULT ReadSomeHere(platform::FileHandle file, void* data, DWORD size, DWORD* done) {
  DWORD count = 0;
  const bool ok = platform::ReadFile(file, data, size, &count);
  if (done != nullptr) *done = count;
  return ok ? S_OK : KV_E_READ;
}

HRESULT WriteSomeHere(platform::FileHandle file, const void* data, DWORD size, DWORD* done) {
  DWORD count = 0;
  const bool ok = platform::WriteFile(file, data, size, &count);
  if (done != nullptr) *done = count;
  return ok ? S_OK : KV_E_WRITE;
}

HRESULT ReadAt(platform::FileHandle file, DWORD offset, void* data, DWORD size,
               HRESULT move_error) {
  if (FAILED(MoveTo(file, offset))) return move_error;
  return ReadHere(file, data, size);
}

HRESULT WriteAt(platform::FileHandle file, DWORD offset, const void* data, DWORD size,
                HRESULT move_error) {
  if (FAILED(MoveTo(file, offset))) return move_error;
  return WriteHere(file, data, size);
}

}  // namespace korvel
