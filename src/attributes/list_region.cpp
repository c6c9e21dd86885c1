#include "attributes/list_region.h"

#include <algorithm>

#include "attributes/attribute_layout.h"
#include "common/memory.h"
#include "common/positioned_io.h"

namespace korvel {

using namespace attribute_layout;

namespace {

// The tag, filler, kind, Reserved3 and length word of a terminator record.
constexpr DWORD kTerminatorPeek = kLengthOffset + 2;

}  // namespace

DWORD RegionReadSize(DWORD start, ULONG end) {
  if (end <= start) return 0;
  const uint64_t last =
      std::min<uint64_t>(uint64_t{end} + kTerminatorPeek - 1, platform::kInvalidPosition - 1);
  return static_cast<DWORD>(last - start);
}

HRESULT LoadListFromBytes(IKorvelAttributeList* list, const BYTE* bytes, DWORD size, DWORD start,
                          ULONG end, BYTE terminator, DWORD* position) {
  const platform::FileHandle view = platform::OpenByteView(bytes, size, start);
  if (view == platform::kNoFile) return E_OUTOFMEMORY;
  const HRESULT hr = list->Load(static_cast<LONG>(view), end, terminator);
  *position = CurrentPosition(view);
  platform::CloseFile(view);
  return hr;
}

HRESULT ReadRegion(platform::FileHandle file, DWORD start, BYTE* into, DWORD size, DWORD* done) {
  *done = 0;
  if (size == 0) return S_OK;
  HRESULT hr = MoveTo(file, start);
  if (SUCCEEDED(hr)) hr = ReadSomeHere(file, into, size, done);
  if (FAILED(hr)) return hr;
  // A read that stops short of the end of the file failed part way; only the file's end may
  // cut the region, as it would cut the records read one by one.
  if (*done < size) {
    const DWORD length = platform::GetFileSize(file);
    if (length == platform::kInvalidPosition || uint64_t{start} + *done < length) return KV_E_READ;
  }
  return S_OK;
}

HRESULT LoadListFromRegion(IKorvelAttributeList* list, platform::FileHandle file, DWORD start,
                           ULONG end, BYTE terminator) {
  std::vector<BYTE> bytes;
  if (!ResizeThroughSeam(&bytes, RegionReadSize(start, end))) return E_OUTOFMEMORY;
  DWORD done = 0;
  const HRESULT hr = ReadRegion(file, start, bytes.data(), static_cast<DWORD>(bytes.size()), &done);
  if (FAILED(hr)) return hr;
  DWORD position = start;
  return LoadListFromBytes(list, bytes.data(), done, start, end, terminator, &position);
}

}  // namespace korvel
