// What the playback list tests share: a list file on a temporary card directory, its table and
// revision read straight from the file's bytes, and audio files with recognisable units.
#ifndef KORVEL_TESTS_PBLIST_PBLIST_FIXTURE_H_
#define KORVEL_TESTS_PBLIST_PBLIST_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audiofile/audio_file_names.h"
#include "common/byte_codec.h"
#include "common/text_fields.h"
#include "korvel/comptr.h"
#include "korvel/korvel.h"
#include "korvel/platform.h"
#include "support/test_support.h"

namespace korvel {
namespace testing {

constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
constexpr uint32_t kListBytes = 16384;
constexpr LONG kUnitSize = 304;  // a mode 4 sound unit

template <class T>
ComPtr<T> CreateByClass(REFCLSID clsid, REFIID iid) {
  ComPtr<T> object;
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, object.out()), S_OK);
  return object;
}

inline ComPtr<IKorvelAudioPbList3> NewList() {
  return CreateByClass<IKorvelAudioPbList3>(CLSID_KorvelAudioPbList, IID_IKorvelAudioPbList3);
}

inline ComPtr<IKorvelAudioFile2> NewAudio() {
  return CreateByClass<IKorvelAudioFile2>(CLSID_KorvelAudioFile, IID_IKorvelAudioFile2);
}

inline uint32_t Be16At(const Bytes& bytes, size_t offset) { return Get16(bytes.data() + offset); }
inline uint32_t Be32At(const Bytes& bytes, size_t offset) { return Get32(bytes.data() + offset); }

// Entries 1 to the stored count.
inline std::vector<uint16_t> TableOf(const std::string& path) {
  const Bytes bytes = ReadFileBytes(path);
  std::vector<uint16_t> table;
  if (bytes.size() < kListBytes) return table;
  const uint32_t count = Be16At(bytes, 22);
  for (uint32_t n = 1; n <= count && n <= 400; ++n) {
    table.push_back(static_cast<uint16_t>(Be16At(bytes, 846 + 2 * n)));
  }
  return table;
}

// Unit `index` of track `track`: every byte tells whose unit it is and which byte.
inline std::vector<BYTE> UnitOf(uint32_t track, uint32_t index) {
  std::vector<BYTE> unit(static_cast<size_t>(kUnitSize));
  for (size_t j = 0; j < unit.size(); ++j) {
    unit[j] = static_cast<BYTE>(track * 31 + index * 7 + j);
  }
  unit[0] = static_cast<BYTE>(track);
  unit[1] = static_cast<BYTE>(track >> 8);
  unit[2] = static_cast<BYTE>(index);
  unit[3] = static_cast<BYTE>(index >> 8);
  return unit;
}

// Writes a mode 4 track of `units` units of track `track` into an audio file open for
// writing; returns the first failure.
inline HRESULT WriteTrack(IKorvelAudioFile* file, uint32_t track, uint32_t units) {
  _KVA_FILEHEADER header;
  file->InitHeader(&header);
  header.m_MakerCode = static_cast<USHORT>(track);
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
  part.m_ConNum0 = 0xC0DE0000u + track;
  hr = file->PutPartInf(0, &part);
  if (FAILED(hr)) return hr;
  for (uint32_t i = 0; i < units; ++i) {
    std::vector<BYTE> unit = UnitOf(track, i);
    BYTE seed[8] = {static_cast<BYTE>(i)};
    BYTE init_vector[8] = {static_cast<BYTE>(track)};
    ULONG result = 0;
    hr = file->AddSoundUnit(unit.data(), kUnitSize, seed, init_vector, &result);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// Reads every unit of an open audio file; false on the first unit that is not `track`'s.
inline ::testing::AssertionResult HoldsUnitsOf(IKorvelAudioFile* file, uint32_t track,
                                               uint32_t units) {
  for (uint32_t i = 0;; ++i) {
    std::vector<BYTE> unit(2048);
    LONG length = 0;
    ULONG result = 0;
    const HRESULT hr = file->GetNextSoundUnit(unit.data(), &length, &result);
    if (hr == S_FALSE) {
      if (i == units) return ::testing::AssertionSuccess();
      return ::testing::AssertionFailure() << i << " units, expected " << units;
    }
    if (hr != S_OK) return ::testing::AssertionFailure() << "unit " << i << ": hr " << hr;
    unit.resize(static_cast<size_t>(length));
    if (i >= units || unit != UnitOf(track, i)) {
      return ::testing::AssertionFailure()
             << "unit " << i << " is not unit " << i << " of track " << track << " (first bytes "
             << ToHex(unit.data(), 4) << ")";
    }
  }
}

class PbListTest : public ::testing::Test {
 protected:
  explicit PbListTest(Storage storage = Storage::kDisk) : dir_(storage) {}
  void SetUp() override {
    list_ = NewList();
    ASSERT_TRUE(list_);
  }
  void TearDown() override { platform::faults::Disarm(); }

  std::string ListPath() const { return dir_.File("PB.DAT"); }
  std::string AudioPath(uint32_t number) const {
    return dir_.path() + "/" + AudioFileLeafName(number);
  }

  HRESULT CreateList(IKorvelAudioPbList* list = nullptr) {
    ScopedBstr name(U16(ListPath()).c_str());
    return (list != nullptr ? list : list_.get())->Create(name.get(), kReadWrite, 0);
  }
  HRESULT OpenList(IKorvelAudioPbList* list = nullptr, DWORD access = kReadWrite) {
    ScopedBstr name(U16(ListPath()).c_str());
    return (list != nullptr ? list : list_.get())->Open(name.get(), access, 0);
  }
  // A new list holding `numbers`, open in list_.
  void MakeList(const std::vector<uint16_t>& numbers) {
    ASSERT_EQ(CreateList(), S_OK);
    for (uint16_t n : numbers) ASSERT_EQ(list_->AddTrack(n), S_OK);
  }
  std::vector<uint16_t> Table() const { return TableOf(ListPath()); }
  // Bytes put into the list through PutRawData (which stamps the revision).
  HRESULT PutRawBytes(LONG address, const Bytes& bytes, IKorvelAudioPbList* list = nullptr) {
    Bytes data = bytes;
    LONG actual = static_cast<LONG>(data.size());
    return (list != nullptr ? list : list_.get())
        ->PutRawData(address, actual, &actual, data.data());
  }

  // The revision in the header; the trailer must agree.
  uint32_t Revision() const {
    const Bytes bytes = ReadFileBytes(ListPath());
    EXPECT_EQ(Be32At(bytes, 8), Be32At(bytes, 16376)) << "header and trailer revisions differ";
    return Be32At(bytes, 8);
  }

  // A small stand-in audio file (not a valid track) for the deleting operations.
  void PlaceAudioFile(uint32_t number) { WriteFileBytes(AudioPath(number), Bytes(16, 0xAA)); }
  bool AudioFileExists(uint32_t number) const {
    return platform::FileExists(AudioPath(number).c_str());
  }
  // A real mode 4 track of `units` units.
  void MakeTrack(uint32_t number, uint32_t units) {
    auto file = NewAudio();
    ScopedBstr name(U16(AudioPath(number)).c_str());
    ASSERT_EQ(file->Create(name.get(), kReadWrite, 0), S_OK);
    ASSERT_EQ(WriteTrack(file.get(), number, units), S_OK);
    ASSERT_EQ(file->Close(), S_OK);
  }

  TempDir dir_;
  ComPtr<IKorvelAudioPbList3> list_;
};

}  // namespace testing
}  // namespace korvel

#endif  // KORVEL_TESTS_PBLIST_PBLIST_FIXTURE_H_
