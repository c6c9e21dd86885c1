// A card's files made only where the card is: no link planted at the next number is followed,
// the memory image belongs to one list file whatever its spelling, and a long block copy keeps
// no other creator waiting.
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "common/creation_mutex.h"
#include "pblist/pblist_image_fixture.h"
#include "platform/forwarding_env.h"

namespace korvel {
namespace testing {
namespace {

class PbListHardeningTest : public PbListTest {
 protected:
  // A link at the audio file name of `number` to a file (not made yet) outside the card.
  std::string PlantLink(uint32_t number) {
    const std::string target = outside_.File("x" + std::to_string(number));
    EXPECT_EQ(::symlink(target.c_str(), AudioPath(number).c_str()), 0);
    return target;
  }
  bool IsLink(uint32_t number) const {
    struct stat st;
    return ::lstat(AudioPath(number).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }
  TempDir outside_;
};

TEST_F(PbListHardeningTest, ALinkAtTheNextNumberIsPassedByNotFollowed) {
  MakeList({1});
  MakeTrack(1, 60);
  const std::string created_target = PlantLink(2);
  {
    ComPtr<IKorvelAudioFile> file;
    ASSERT_EQ(list_->CreateAudioFile(IidPtr(file), file.out()), S_OK);
    ASSERT_EQ(WriteTrack(file.get(), 3, 30), S_OK);
    ASSERT_EQ(file->Close(), S_OK);
  }
  EXPECT_EQ(Table(), (std::vector<uint16_t>{1, 3}));
  const std::string divided_target = PlantLink(4);
  ASSERT_EQ(list_->Divide(1, 20), S_OK);
  EXPECT_TRUE(platform::FileExists(AudioPath(5).c_str()));  // the second half, past the link
  EXPECT_TRUE(IsLink(2));
  EXPECT_TRUE(IsLink(4));
  EXPECT_NE(::access(created_target.c_str(), F_OK), 0);
  EXPECT_NE(::access(divided_target.c_str(), F_OK), 0);
}

TEST_F(PbListHardeningTest, CreateNewPassesALinkByToo) {
  MakeTrack(1, 10);
  const std::string target = PlantLink(2);
  auto file = NewAudio();
  ScopedBstr dir(U16(dir_.path()).c_str());
  ASSERT_EQ(file->SetDirectory(dir.get(), 0), S_OK);
  ScopedBstr created;
  ASSERT_EQ(file->CreateNew(&created, kReadWrite, 0), S_OK);
  EXPECT_EQ(ToMultiByte(created.get()), AudioPath(3));
  ASSERT_EQ(file->Close(), S_OK);
  EXPECT_NE(::access(target.c_str(), F_OK), 0);
}

// Runs `hook` once, on the first write to `path`.
class FirstWriteHookEnv : public platform::ForwardingEnv {
 public:
  FirstWriteHookEnv(std::string path, std::function<void()> hook)
      : ForwardingEnv(&platform::CurrentEnv()), path_(std::move(path)), hook_(std::move(hook)) {}
  File* Open(const char* path, DWORD access, DWORD share, platform::Disposition d) override {
    File* file = ForwardingEnv::Open(path, access, share, d);
    if (file != nullptr && path_ == path) watched_ = file;
    return file;
  }
  bool Write(File& file, uint64_t offset, const void* buffer, DWORD count, DWORD* done) override {
    if (&file == watched_ && hook_) {
      auto hook = std::move(hook_);
      hook_ = nullptr;
      hook();
    }
    return ForwardingEnv::Write(file, offset, buffer, count, done);
  }

 private:
  std::string path_;
  std::function<void()> hook_;
  File* watched_ = nullptr;
};

// While Divide copies blocks into the second half's file, the creation mutex is free.
TEST_F(PbListHardeningTest, DivideCopiesOutsideTheCreationMutex) {
  MakeList({1});
  MakeTrack(1, 60);
  bool other_creator_got_it = false;
  // Never destroyed: the files it opens may reach it after the test.
  static auto* hook = new FirstWriteHookEnv(AudioPath(2), [&] {
    std::thread other([&] {
      // A creation in another process (other tests run beside this one) may hold it for a
      // moment; Divide holding it through its copy would make this wait run out, since the
      // copy waits for this thread.
      auto mutex = platform::NamedMutex::Create(BuildCreationMutexName(), true);
      other_creator_got_it = mutex && (mutex->owned() || mutex->WaitFor(5000));
      if (other_creator_got_it) mutex->Release();
    });
    other.join();
  });
  {
    platform::ScopedEnv scoped(hook);
    ASSERT_EQ(list_->Divide(1, 20), S_OK);
  }
  EXPECT_TRUE(other_creator_got_it);
}

TEST_F(PbListHardeningTest, ImagesOfTwoCardsStayApartAndSpellingsOfOneFileMeet) {
  TempDir card_a, card_b;
  ASSERT_EQ(::mkdir(card_a.File("x").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(card_b.File("x").c_str(), 0700), 0);
  const std::string a = card_a.File("x/PBLIST.KVL");
  const std::string b = card_b.File("x/PBLIST.KVL");
  EXPECT_NE(ImageNameOf(a), ImageNameOf(b));
  EXPECT_EQ(ImageNameOf(a), ImageNameOf(card_a.File("x/./PBLIST.KVL")));
  EXPECT_EQ(ImageNameOf(a), ImageNameOf(card_a.File("x/../x/PBLIST.KVL")));
  ASSERT_EQ(::symlink(card_a.File("x").c_str(), card_a.File("y").c_str()), 0);
  EXPECT_EQ(ImageNameOf(a), ImageNameOf(card_a.File("y/PBLIST.KVL")));

  // One card's edits never show in the other's image.
  auto first = NewList();
  auto second = NewList();
  ScopedBstr name_a(U16(a).c_str()), name_b(U16(b).c_str());
  ASSERT_EQ(first->CreateInMemory(name_a.get(), kPageReadWrite), S_OK);
  ASSERT_EQ(second->CreateInMemory(name_b.get(), kPageReadWrite), S_OK);
  ASSERT_EQ(first->AddTrack(7), S_OK);
  USHORT count = 99;
  ASSERT_EQ(second->GetTrackCount(&count), S_OK);
  EXPECT_EQ(count, 0);
  auto again = NewList();
  ScopedBstr spelled(U16(card_a.File("y/./PBLIST.KVL")).c_str());
  ASSERT_EQ(again->Open(spelled.get(), kReadWrite, 0), S_OK);  // no file: attaches the image
  ASSERT_EQ(again->GetTrackCount(&count), S_OK);
  EXPECT_EQ(count, 1);
}

}  // namespace
}  // namespace testing
}  // namespace korvel
