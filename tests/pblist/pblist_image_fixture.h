// What the memory image tests share: the image name of a list file, the image's bytes read
// beside the list objects, and lists entering memory mode.
#ifndef KORVEL_TESTS_PBLIST_PBLIST_IMAGE_FIXTURE_H_
#define KORVEL_TESTS_PBLIST_PBLIST_IMAGE_FIXTURE_H_

#include <string>

#include "pblist/image_name.h"
#include "pblist/pblist_fixture.h"

namespace korvel {
namespace testing {

constexpr LONG kPageReadWrite = 4;

// The image name the library gives the list file `list_path`.
inline std::string ImageNameOf(const std::string& list_path) {
  std::string name;
  EXPECT_EQ(korvel::ImageNameOf(U16(list_path).c_str(), &name), S_OK);
  return name;
}

// The image's bytes, read as one more holder (which lets go again at once). Empty when nobody
// holds the image.
inline Bytes ImageBytesOf(const std::string& list_path) {
  const std::string name = ImageNameOf(list_path);
  if (!platform::SharedMemory::Exists(name)) return {};
  bool created = false;
  auto image = platform::SharedMemory::Attach(name, kListBytes, &created);
  if (!image) return {};
  return Bytes(image->data(), image->data() + kListBytes);
}

inline std::vector<uint16_t> EntriesOf(const Bytes& bytes) {
  std::vector<uint16_t> entries;
  if (bytes.size() < kListBytes) return entries;
  const uint32_t count = Be16At(bytes, 22);
  for (uint32_t n = 1; n <= count && n <= 400; ++n) {
    entries.push_back(static_cast<uint16_t>(Be16At(bytes, 846 + 2 * n)));
  }
  return entries;
}

class PbListImageTest : public PbListTest {
 protected:
  explicit PbListImageTest(Storage storage = Storage::kDisk) : PbListTest(storage) {}
  void TearDown() override {
    PbListTest::TearDown();
    list_.Reset();
    // Every image a test made is gone with its last holder.
    EXPECT_FALSE(platform::SharedMemory::Exists(ImageNameOf(ListPath())));
  }

  HRESULT CreateInMemory(IKorvelAudioPbList3* list = nullptr, LONG protect = kPageReadWrite) {
    ScopedBstr name(U16(ListPath()).c_str());
    return (list != nullptr ? list : list_.get())->CreateInMemory(name.get(), protect);
  }
  HRESULT LoadToMemory(IKorvelAudioPbList3* list = nullptr) {
    ScopedBstr name(U16(ListPath()).c_str());
    return (list != nullptr ? list : list_.get())->LoadToMemory(name.get(), 0);
  }
  Bytes Image() const { return ImageBytesOf(ListPath()); }
  std::vector<uint16_t> ImageTable() const { return EntriesOf(Image()); }
  bool ListFileExists() const { return platform::FileExists(ListPath().c_str()); }
  std::string GroupPath(uint32_t number) const {
    return dir_.path() + "/" + GroupFileLeafName(number);
  }
};

}  // namespace testing
}  // namespace korvel

#endif  // KORVEL_TESTS_PBLIST_PBLIST_IMAGE_FIXTURE_H_
