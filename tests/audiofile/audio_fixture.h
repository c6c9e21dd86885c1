// What the audio file tests share: an object on a temporary directory and units with a
// recognisable pattern.
#ifndef KORVEL_TESTS_AUDIOFILE_AUDIO_FIXTURE_H_
#define KORVEL_TESTS_AUDIOFILE_AUDIO_FIXTURE_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audiofile/korvel_audio_file.h"
#include "korvel/comptr.h"
#include "korvel/korvel.h"
#include "shell/class_creators.h"
#include "support/test_support.h"

namespace korvel {

namespace testing {

constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;
constexpr uint32_t kUnit = 16384;

inline ComPtr<IKorvelAudioFile2> NewAudioFile() {
  ComPtr<IKorvelAudioFile2> file;
  EXPECT_EQ(CreateKorvelAudioFile(nullptr, IID_IKorvelAudioFile2, file.out()), S_OK);
  return file;
}

// Unit `index` of `size` bytes: every byte tells which unit and which byte it is.
inline std::vector<uint8_t> UnitBytes(uint32_t index, uint32_t size) {
  std::vector<uint8_t> unit(size);
  for (uint32_t j = 0; j < size; ++j) unit[j] = static_cast<uint8_t>(index * 7 + j);
  return unit;
}

// A new attribute of kind `id` holding `value`.
inline ComPtr<IKorvelAttribute> NewAttribute(BYTE id, const std::vector<uint8_t>& value) {
  ComPtr<IKorvelAttribute> attribute;
  EXPECT_EQ(CreateKorvelAttribute(nullptr, IID_IKorvelAttribute, attribute.out()), S_OK);
  if (!attribute) return attribute;
  EXPECT_EQ(attribute->put_id(id), S_OK);
  EXPECT_EQ(attribute->PutValue(value.data(), static_cast<LONG>(value.size())), S_OK);
  return attribute;
}

// The attribute list of `file`.
inline ComPtr<IKorvelAttributeList2> ListOf(IKorvelAudioFile* file, HRESULT expected = S_OK) {
  ComPtr<IKorvelAttributeList2> list;
  EXPECT_EQ(file->GetAttributeList(IidPtr(list), list.out()), expected);
  return list;
}

// A seed and initialisation vector that differ per unit.
struct BlockKeys {
  explicit BlockKeys(uint32_t index) {
    for (int i = 0; i < 8; ++i) {
      seed[i] = static_cast<BYTE>(0xA0 + i + index);
      init_vector[i] = static_cast<BYTE>(0x10 + i);
    }
  }
  BYTE seed[8];
  BYTE init_vector[8];
};

class AudioFileTest : public ::testing::Test {
 protected:
  explicit AudioFileTest(Storage storage = Storage::kDisk) : dir_(storage) {}
  void SetUp() override {
    file_ = NewAudioFile();
    ASSERT_TRUE(file_);
  }
  void TearDown() override { platform::faults::Disarm(); }

  std::string Path(const std::string& leaf = "QPD00001.KVA") const { return dir_.File(leaf); }

  HRESULT Create(IKorvelAudioFile* file, const std::string& leaf = "QPD00001.KVA") {
    ScopedBstr name(U16(Path(leaf)).c_str());
    return file->Create(name.get(), kReadWrite, 0);
  }
  HRESULT Create(const std::string& leaf = "QPD00001.KVA") { return Create(file_.get(), leaf); }
  HRESULT Open(IKorvelAudioFile* file, const std::string& leaf = "QPD00001.KVA",
               DWORD access = kReadWrite) {
    ScopedBstr name(U16(Path(leaf)).c_str());
    return file->Open(name.get(), access, 0);
  }
  HRESULT Open(const std::string& leaf = "QPD00001.KVA") { return Open(file_.get(), leaf); }

  // Track information with only a mode (and the flags given).
  HRESULT PutMode(IKorvelAudioFile* file, BYTE mode, BYTE skip = 0) {
    _KVA_TRACKINF info;
    file->InitTrackInf(&info);
    info.m_Mode = mode;
    info.m_Skip = skip;
    return file->PutTrackInf(&info);
  }

  // Adds `count` units of `size` bytes numbered from `first`; the step results are appended.
  void AddUnits(IKorvelAudioFile* file, uint32_t first, uint32_t count, uint32_t size,
                std::vector<ULONG>* results = nullptr) {
    for (uint32_t i = first; i < first + count; ++i) {
      std::vector<uint8_t> unit = UnitBytes(i, size);
      BlockKeys keys(i);
      ULONG result = 99;
      ASSERT_EQ(file->AddSoundUnit(unit.data(), static_cast<LONG>(size), keys.seed,
                                   keys.init_vector, &result),
                S_OK)
          << "unit " << i + 1;
      if (results != nullptr) results->push_back(result);
    }
  }

  // Gives a new file its header (maker code 0x1234, one part), mode 4 and part 0's record as
  // `fill_part` fills it in.
  template <typename File, typename FillPart>
  void PutMode4Start(File* file, FillPart fill_part) {
    _KVA_FILEHEADER header;
    file->InitHeader(&header);
    header.m_MakerCode = 0x1234;
    header.m_PartCount = 1;
    ASSERT_EQ(file->PutHeader(&header), S_OK);
    ASSERT_EQ(PutMode(file, 4), S_OK);
    _KVA_PARTINF part;
    file->InitPartInf(&part);
    fill_part(&part);
    ASSERT_EQ(file->PutPartInf(0, &part), S_OK);
  }

  // A mode 4 file of `units` units numbered from `first`, closed, with the header's maker code
  // and part 0's number.
  void WriteMode4File(uint32_t units, const std::string& leaf = "QPD00001.KVA",
                      uint32_t first = 0) {
    auto file = NewAudioFile();
    ASSERT_EQ(Create(file.get(), leaf), S_OK);
    PutMode4Start(file.get(), [](_KVA_PARTINF* part) { part->m_ConNum0 = 0xCAFEF00D; });
    AddUnits(file.get(), first, units, 304);
    ASSERT_EQ(file->Close(), S_OK);
  }

  TempDir dir_;
  ComPtr<IKorvelAudioFile2> file_;
};

}  // namespace testing
}  // namespace korvel

#endif  // KORVEL_TESTS_AUDIOFILE_AUDIO_FIXTURE_H_
