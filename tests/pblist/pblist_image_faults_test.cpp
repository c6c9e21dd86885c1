// Failure rows of the memory image and the extensions through the platform's fault seam: each
// named failure with its code and the state it leaves, then every platform call of each
// operation failed in turn, with no image, object or string left behind.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pblist/pblist_image_fixture.h"
#include "support/fault_sweep.h"

namespace korvel {
namespace testing {
namespace {

using Entries = std::vector<uint16_t>;
using platform::SharedMemory;
using platform::faults::Fault;
using platform::faults::Op;
class PbListImageFaultsTest : public PbListImageTest {
 protected:
  PbListImageFaultsTest() : PbListImageTest(Storage::kMemory) {}
};

TEST_F(PbListImageFaultsTest, NoSharedMemoryMeansNoMemoryMode) {
  MakeList({3});
  {
    ScopedFault armed(FailNth(Op::kMap, 1));
    EXPECT_EQ(CreateInMemory(), KV_E_CREATE_FAILED);
  }
  {
    ScopedFault armed(FailNth(Op::kMap, 1));
    EXPECT_EQ(LoadToMemory(), KV_E_CREATE_FAILED);
  }
  ASSERT_EQ(list_->AddTrack(4), S_OK);  // still on the file
  EXPECT_EQ(Table(), (Entries{3, 4}));
  EXPECT_FALSE(SharedMemory::Exists(ImageNameOf(ListPath())));
  ASSERT_EQ(list_->Close(), S_OK);

  // A missing file whose image cannot be had does not open.
  auto other = NewList();
  ScopedBstr missing(U16(dir_.File("MISSING.DAT")).c_str());
  {
    ScopedFault armed(FailNth(Op::kMap, 1));
    EXPECT_EQ(other->Open(missing.get(), kReadWrite, 0), E_INVALIDARG);
  }
  EXPECT_EQ(other->Close(), S_FALSE);

  // An object in memory mode keeps the image it holds when another cannot be had.
  ASSERT_EQ(CreateInMemory(), S_OK);
  ASSERT_EQ(list_->AddTrack(5), S_OK);
  {
    ScopedFault armed(FailNth(Op::kMap, 1, /*from_then_on=*/true));
    EXPECT_EQ(other->CreateInMemory(missing.get(), kPageReadWrite), KV_E_CREATE_FAILED);
    EXPECT_EQ(list_->CreateInMemory(missing.get(), kPageReadWrite), KV_E_CREATE_FAILED);
  }
  EXPECT_EQ(ImageTable(), (Entries{5}));
  USHORT count = 0;
  ASSERT_EQ(list_->GetTrackCount(&count), S_OK);
  EXPECT_EQ(count, 1);
}

TEST_F(PbListImageFaultsTest, AFileThatCannotBeReadLeavesTheImageAsItWas) {
  MakeList({3, 4});
  const Bytes file = ReadFileBytes(ListPath());
  {
    ScopedFault armed(ShortenNth(Op::kRead, 1));
    EXPECT_EQ(LoadToMemory(), KV_E_CREATE_FAILED);
  }
  // Attached, and as empty as it was.
  EXPECT_EQ(Image(), Bytes(kListBytes, 0));
  USHORT count = 9;
  ASSERT_EQ(list_->GetTrackCount(&count), S_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(ReadFileBytes(ListPath()), file);
}

TEST_F(PbListImageFaultsTest, SaveToFileFailures) {
  ASSERT_EQ(CreateInMemory(), S_OK);
  ASSERT_EQ(list_->AddTrack(5), S_OK);
  {
    ScopedFault armed(FailNth(Op::kOpen, 1, false, platform::kErrorAccessDenied));
    EXPECT_EQ(list_->SaveToFile(), KV_E_CREATE_FAILED);
  }
  LONG handle = 1;
  list_->get_Handle(&handle);
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(ImageTable(), (Entries{5}));  // the image stays, in use
  ASSERT_EQ(list_->AddTrack(6), S_OK);
  {
    ScopedFault armed(ShortenNth(Op::kWrite, 1));
    EXPECT_EQ(list_->SaveToFile(), KV_E_CREATE_FAILED);
  }
  list_->get_Handle(&handle);
  EXPECT_NE(handle, 0);  // the new file stays open as the object's file
  EXPECT_EQ(ImageTable(), (Entries{5, 6}));
  ASSERT_EQ(list_->SaveToFile(), S_OK);
  EXPECT_EQ(Table(), (Entries{5, 6}));
  EXPECT_FALSE(SharedMemory::Exists(ImageNameOf(ListPath())));
}

TEST_F(PbListImageFaultsTest, GroupInMemoryFailures) {
  MakeList({1});
  void* group = &group;
  {
    ScopedFault armed(FailNth(Op::kMap, 1));
    EXPECT_EQ(list_->CreateGroupInMemory(&IID_IKorvelAudioPbList3, &group), KV_E_CREATE_FAILED);
  }
  EXPECT_EQ(group, nullptr);
  EXPECT_EQ(Table(), (Entries{1}));
  {
    // The entry cannot be written: the new group image goes with its object.
    ScopedFault armed(FailNth(Op::kWrite, 1));
    EXPECT_EQ(list_->CreateGroupInMemory(&IID_IKorvelAudioPbList3, &group), KV_E_WRITE);
  }
  EXPECT_EQ(group, nullptr);
  EXPECT_EQ(Table(), (Entries{1}));
  EXPECT_FALSE(SharedMemory::Exists(ImageNameOf(GroupPath(2))));
}

// Every platform call of each operation failed in turn (once, from then on, or short): the
// operation answers, the object answers its next call, and no image, file handle, object or
// string is left behind.
TEST_F(PbListImageFaultsTest, EveryPlatformCallOfEachOperationMayFail) {
  struct Scenario {
    const char* what;
    std::function<HRESULT(IKorvelAudioPbList3*)> action;
  };
  const Scenario scenarios[] = {
      {"CreateInMemory, AddTrack, SaveToFile",
       [this](auto* l) {
         HRESULT hr = l->Close();
         if (SUCCEEDED(hr)) hr = CreateInMemory(l);
         if (SUCCEEDED(hr)) hr = l->AddTrack(9);
         if (SUCCEEDED(hr)) hr = l->SaveToFile();
         return hr;
       }},
      {"LoadToMemory, AddTrack, SaveToFile",
       [this](auto* l) {
         HRESULT hr = LoadToMemory(l);
         if (SUCCEEDED(hr)) hr = l->AddTrack(9);
         if (SUCCEEDED(hr)) hr = l->SaveToFile();
         return hr;
       }},
      {"Open of a missing file, AddTrack",
       [this](auto* l) {
         ScopedBstr missing(U16(dir_.File("MISSING.DAT")).c_str());
         HRESULT hr = l->Open(missing.get(), kReadWrite, 0);
         if (SUCCEEDED(hr)) hr = l->AddTrack(9);
         return hr;
       }},
      {"CreateGroupInMemory",
       [](auto* l) {
         ComPtr<IKorvelAudioPbList3> group;
         HRESULT hr = l->CreateGroupInMemory(IidPtr(group), group.out());
         if (SUCCEEDED(hr)) hr = group->AddTrack(7);
         return hr;
       }},
      {"CreateGroupFile",
       [](auto* l) {
         ComPtr<IKorvelAudioPbList3> group;
         HRESULT hr = l->CreateGroupFile(IidPtr(group), group.out());
         if (SUCCEEDED(hr)) hr = group->AddTrack(7);
         return hr;
       }},
      {"DeleteGroup", [](auto* l) { return l->DeleteGroup(2); }},
      {"DeleteGroupList",
       [](auto* l) {
         USHORT tracks[] = {3, 1};
         return l->DeleteGroupList(2, tracks);
       }},
      {"AddTrackList",
       [](auto* l) {
         USHORT numbers[] = {9, 6};
         return l->AddTrackList(2, numbers);
       }},
      {"InsertTrackList",
       [](auto* l) {
         USHORT numbers[] = {9, 6};
         return l->InsertTrackList(2, 2, numbers);
       }},
      {"RemoveTrackList",
       [](auto* l) {
         USHORT tracks[] = {3, 1};
         return l->RemoveTrackList(2, tracks);
       }},
      {"PutHeaderEx",
       [](auto* l) {
         _KVA_PBLISTHEADER header;
         l->InitHeader(&header);
         ScopedBstr name(u"N");
         header.m_Name1 = name.get();
         return l->PutHeaderEx(&header, 0x12345678);
       }},
      {"PutName1, GetName1, GetName2",
       [](auto* l) {
         ScopedBstr name(u"NAME");
         BSTR bstr = name.get();
         HRESULT hr = l->PutName1(&bstr);
         ScopedBstr one;
         ScopedBstr two;
         if (SUCCEEDED(hr)) hr = l->GetName1(&one);
         if (SUCCEEDED(hr)) hr = l->GetName2(&two);
         return hr;
       }},
      {"GetEndFileNumber, PutEndFileNumber",
       [](auto* l) {
         USHORT number = 0;
         HRESULT hr = l->GetEndFileNumber(0x114, &number);
         if (SUCCEEDED(hr)) hr = l->PutEndFileNumber(0x113, &number);
         return hr;
       }},
  };
  // 0: a removal whose new count could not be written leaves its vacated last entry counted.
  const std::vector<uint16_t> known = {0, 1, 2, 3, 4, 5, 6, 9};
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.what);
    SweepScenario sweep;
    sweep.setup = [&] {
      list_ = NewList();
      MakeList({3, 4, 5});
      for (uint32_t n = 3; n <= 5; ++n) {
        WriteFileBytes(GroupPath(n), Bytes(16, 0x47));
      }
    };
    sweep.action = [&] { return s.action(list_.get()); };
    sweep.check = [&](HRESULT hr, bool fired, const Fault& fault) {
      if (!fired) {
        EXPECT_EQ(hr, S_OK) << Describe(fault);
      }
      EXPECT_NE(hr, E_NOTIMPL);
      HRESULT closed = list_->Close();
      if (closed == KV_E_CLOSE_FAILED) closed = list_->Close();
      EXPECT_TRUE(SUCCEEDED(closed)) << Describe(fault);
      list_.Reset();
      // Nothing holds an image any more, so none is left.
      EXPECT_FALSE(SharedMemory::Exists(ImageNameOf(ListPath()))) << Describe(fault);
      for (uint32_t n = 1; n <= 7; ++n) {
        EXPECT_FALSE(SharedMemory::Exists(ImageNameOf(GroupPath(n)))) << Describe(fault);
      }
      if (platform::FileExists(ListPath().c_str())) {
        for (uint16_t n : Table()) {
          EXPECT_NE(std::find(known.begin(), known.end(), n), known.end())
              << n << " after " << Describe(fault);
        }
      }
    };
    sweep.teardown = [&] { dir_.Empty(); };
    const SweepStats stats = SweepFaults(sweep, AllFaultKinds(), 300);
    EXPECT_GT(stats.faults_fired, 0u);
  }
  list_ = NewList();
}

}  // namespace
}  // namespace testing
}  // namespace korvel
