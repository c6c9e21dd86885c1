// The one positioned-access helper of the file classes: an absolute move, one read or write,
// and the count compared with the size, answering the library's codes.
#ifndef KORVEL_SRC_COMMON_POSITIONED_IO_H_
#define KORVEL_SRC_COMMON_POSITIONED_IO_H_

#include "korvel/platform.h"
#include "korvel/result_codes.h"

namespace korvel {

// Moves to `offset` from the start of the file. KV_E_SEEK when the move fails.
HRESULT MoveTo(platform::FileHandle file, DWORD offset);
// The current position, or platform::kInvalidPosition.
DWORD CurrentPosition(platform::FileHandle file);

// One read of exactly `size` bytes at the current position: KV_E_READ when the platform
// fails or gives fewer bytes. `*done` (when given) gets the count either way.
HRESULT ReadHere(platform::FileHandle file, void* data, DWORD size, DWORD* done = nullptr);
// One write of exactly `size` bytes at the current position: KV_E_WRITE otherwise.
HRESULT WriteHere(platform::FileHandle file, const void* data, DWORD size);

// For the operations that check only the platform's answer, not the count: KV_E_READ /
// KV_E_WRITE only when the platform reports a failure; `*done` (when given) gets the count,
// which may be short.
HRESULT ReadSomeHere(platform::FileHandle file, void* data, DWORD size, DWORD* done = nullptr);
HRESULT WriteSomeHere(platform::FileHandle file, const void* data, DWORD size,
                      DWORD* done = nullptr);

// MoveTo then ReadHere / WriteHere. A failed move answers `move_error` (KV_E_SEEK, or the
// read or write code where a format only checks the transfer).
HRESULT ReadAt(platform::FileHandle file, DWORD offset, void* data, DWORD size,
               HRESULT move_error = KV_E_SEEK);
HRESULT WriteAt(platform::FileHandle file, DWORD offset, const void* data, DWORD size,
                HRESULT move_error = KV_E_SEEK);

}  // namespace korvel

#endif  // KORVEL_SRC_COMMON_POSITIONED_IO_H_
