// What the fuzz targets share: a private scratch folder per process (in memory for the targets),
// writing an input out as a file, checks that stop the run, and walks over every record an object
// hands out.
#ifndef KORVEL_FUZZ_FUZZ_SUPPORT_H_
#define KORVEL_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "korvel/comptr.h"
#include "korvel/korvel.h"
#include "korvel/platform.h"
#include "platform/mem_env.h"

namespace korvel {
namespace fuzzing {

// A fault the library must never show: stops the run as a crash, so libFuzzer keeps the input.
inline void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// A folder of this process's own, made on first use and kept for the whole run: in memory
// when the memory environment is in use (as in every fuzz target), else on the disk, removed
// with what it holds when the process exits.
inline const std::string& ScratchDir() {
  static const std::string path = [] {
    if (platform::MemEnv::InUse()) {
      const std::string folder = "/korvel-fuzz";
      if (!platform::MemEnv::Process().CreateDirectories(folder)) std::abort();
      return folder;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/korvel-fuzz-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) std::abort();
    const std::string folder(buffer.data());
    static const std::string removed = folder;
    if (std::atexit([] {
          std::error_code ignored;
          std::filesystem::remove_all(removed, ignored);
        }) != 0) {
      std::abort();
    }
    return folder;
  }();
  return path;
}

inline std::string ScratchFile(const char* leaf) { return ScratchDir() + "/" + leaf; }

// Replaces `path` with exactly `size` bytes.
inline void WriteBytes(const std::string& path, const uint8_t* data, size_t size) {
  const platform::FileHandle file = platform::OpenFile(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                                       0, platform::Disposition::kCreateAlways);
  Check(file != platform::kNoFile);
  DWORD done = 0;
  Check(platform::WriteFile(file, data, static_cast<DWORD>(size), &done) && done == size);
  platform::CloseFile(file);
}

// Deletes every file of the scratch folder matching `pattern`, so that no run sees another's.
inline void RemoveFiles(const char* pattern) {
  std::vector<std::string> names;
  if (!platform::FindFiles(ScratchDir().c_str(), pattern, &names)) return;
  for (const std::string& leaf : names) platform::DeleteFile((ScratchDir() + "/" + leaf).c_str());
}

inline std::u16string Wide(const std::string& text) {
  return std::u16string(text.begin(), text.end());
}

// A BSTR holding `text`, freed at the end of the scope.
inline ScopedBstr Bstr(const std::string& text) {
  const std::u16string wide = Wide(text);
  return ScopedBstr(wide.c_str());
}

template <class T>
ComPtr<T> Create(REFCLSID clsid, REFIID iid) {
  ComPtr<T> object;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, object.out()))) {
    std::abort();
  }
  return object;
}

// Reads every property id of a file class into a buffer that holds the longest field.
template <class File>
void ReadEveryProperty(File* file) {
  std::vector<BYTE> value(2048);
  for (USHORT id = 0; id <= 0x48; ++id) {
    USHORT type = 0;
    USHORT length = 0;
    if (SUCCEEDED(file->GetProperty(id, 0, &type, value.data(), &length))) {
      Check(length <= 1024);
    }
  }
}

// Every typed view of every item, down the nested lists; each record is freed again.
inline void WalkAttributes(IKorvelAttributeList* list, int depth = 0) {
  LONG count = 0;
  Check(SUCCEEDED(list->GetCount(&count)));
  Check(count >= 0);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IUnknown> item;
    Check(SUCCEEDED(list->GetItemByIndex(i, IidPtr(item), item.out())));
    ComPtr<IKorvelAttribute> attribute;
    if (SUCCEEDED(item.As(attribute))) {
      BYTE id = 0;
      USHORT size = 0;
      attribute->get_id(&id);
      attribute->get_Size(&size);
      ScopedTaskMem<BYTE> value;
      LONG length = 0;
      if (SUCCEEDED(attribute->GetValue(&value, &length))) Check(length >= 0);
    }
    ComPtr<IKVAThumbnail> thumbnail;
    if (SUCCEEDED(item.As(thumbnail))) {
      LONG form = 0, width = 0, height = 0;
      thumbnail->GetDataForm(&form);
      thumbnail->GetImageSize(&width, &height);
      ScopedTaskMem<BYTE> data;
      LONG size = 0;
      // Raw data has one zero byte behind it; converted text counts its terminator.
      USHORT char_code = 0;
      if (attribute) attribute->get_Char(&char_code);
      const bool text = (char_code >> 8) == 0x84;
      if (SUCCEEDED(thumbnail->GetData(&size, &data))) {
        Check(size >= (text ? 1 : 0));
        Check(data.get()[text ? size - 1 : size] == 0);
      }
    }
    ComPtr<IKVALSeq> seq;
    ComPtr<IKVALPar> par;
    ComPtr<IKVALMediaObject> media;
    ComPtr<IKVALTempo> tempo;
    if (SUCCEEDED(item.As(seq))) {
      ScopedTaskMem<_KVAL_SEQ> record;
      seq->GetSeq(&record);
    } else if (SUCCEEDED(item.As(par))) {
      ScopedTaskMem<_KVAL_PAR> record;
      par->GetPar(&record);
    } else if (SUCCEEDED(item.As(media))) {
      ScopedRecord<_KVAL_MEDIAOBJECT> record;
      media->GetMediaObject(&record);
    } else if (SUCCEEDED(item.As(tempo))) {
      ScopedTaskMem<_KVAL_TEMPO> record;
      tempo->GetTempo(&record);
    }
    ComPtr<IKorvelAttributeList> children;
    if (SUCCEEDED(item.As(children))) {
      Check(depth < 64);
      WalkAttributes(children.get(), depth + 1);
    }
  }
}

// The records of the list, or false when an item cannot render itself.
inline bool ListData(IKorvelAttributeList2* list, std::vector<uint8_t>* bytes) {
  ScopedTaskMem<BYTE> data;
  LONG size = 0;
  if (FAILED(list->GetListData(&size, &data))) return false;
  Check(size >= 0 && (size == 0 || data.get() != nullptr));
  bytes->assign(data.get(), data.get() + size);
  return true;
}

// Writes a mode 4 track of `units` recognisable units into an audio file open for writing.
inline HRESULT WriteTrack(IKorvelAudioFile* file, USHORT maker, uint32_t units) {
  _KVA_FILEHEADER header;
  file->InitHeader(&header);
  header.m_MakerCode = maker;
  header.m_PartCount = 1;
  HRESULT hr = file->PutHeader(&header);
  if (FAILED(hr)) return hr;
  _KVA_TRACKINF info;
  file->InitTrackInf(&info);
  info.m_Mode = 4;
  hr = file->PutTrackInf(&info);
  if (FAILED(hr)) return hr;
  _KVA_PARTINF part;
  file->InitPartInf(&part);
  hr = file->PutPartInf(0, &part);
  if (FAILED(hr)) return hr;
  LONG unit_size = 0;
  hr = file->get_SoundUnitSize(&unit_size);
  if (FAILED(hr)) return hr;
  for (uint32_t i = 0; i < units && SUCCEEDED(hr); ++i) {
    std::vector<BYTE> unit(static_cast<size_t>(unit_size), static_cast<BYTE>(maker + i));
    BYTE seed[8] = {static_cast<BYTE>(i)};
    BYTE init_vector[8] = {static_cast<BYTE>(maker)};
    ULONG result = 0;
    hr = file->AddSoundUnit(unit.data(), unit_size, seed, init_vector, &result);
  }
  return hr;
}

// Creates `path` holding a track of `units` units; false when the library refuses.
inline bool MakeTrackFile(const std::string& path, USHORT maker, uint32_t units) {
  auto file = Create<IKorvelAudioFile2>(CLSID_KorvelAudioFile, IID_IKorvelAudioFile2);
  ScopedBstr name = Bstr(path);
  if (FAILED(file->Create(name.get(), GENERIC_READ | GENERIC_WRITE, 0))) return false;
  const HRESULT hr = WriteTrack(file.get(), maker, units);
  return file->Close() == S_OK && SUCCEEDED(hr);
}

// The positions 0..last a read-through visits: all of them when there are few, else the first
// and the last `ends` (the table's ends, where off-by-one faults live). A stored count may say
// anything up to 65535, so most inputs reach the 400-entry cap; the positions between take the
// same paths, and walking them all would be most of a target's time.
inline std::vector<unsigned> EndsOfTable(unsigned last, unsigned ends) {
  std::vector<unsigned> positions;
  for (unsigned n = 0; n <= last; ++n) {
    if (n == ends && last - n > ends) n = last - ends + 1;
    positions.push_back(n);
  }
  return positions;
}

// Reads a little-endian number out of the input, 0 once it is used up.
class InputReader {
 public:
  InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t Word() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
  bool empty() const { return at_ >= size_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace fuzzing
}  // namespace korvel

#endif  // KORVEL_FUZZ_FUZZ_SUPPORT_H_
