// Every operation of the name file run with each platform call and allocation failing in turn
// (once, from then on, and reads and writes coming back short): a failure is never reported as
// success, and the object still closes, reopens and reads its header afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "korvel/comptr.h"
#include "korvel/korvel.h"
#include "support/fault_sweep.h"
#include "support/test_support.h"

namespace korvel {
namespace testing {
namespace {

using platform::faults::Fault;
using platform::faults::Op;

constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;

// Open and Create close the file held first, and try the platform's close again when the
// first try fails: a close that fails once is absorbed.
bool ClosedOnSecondTry(const Fault& fault) { return fault.op == Op::kClose && !fault.from_then_on; }
constexpr const char* kClosedOnSecondTry = "a close that fails once is tried again";

class NameFileSweepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("NAME.KVN");
    name_ = U16(path_);
    other_ = U16(dir_.File("OTHER.KVN"));
    // A stored file with both names, the second in UTF-16.
    Bytes image(816, 0);
    std::memcpy(image.data(), "NM-0", 4);
    image[7] = 0x05;
    image[17] = 0x01;
    image[32] = 'A';
    image[288] = 0x84;
    image[305] = 'B';
    stored_ = image;
  }

  BSTR Name() { return const_cast<BSTR>(name_.c_str()); }
  BSTR Other() { return const_cast<BSTR>(other_.c_str()); }

  SweepTable Table() {
    SweepTable table;
    table.title = "name file";
    table.setup = [this] {
      WriteFileBytes(path_, stored_);
      ASSERT_EQ(CoCreateInstance(CLSID_KorvelNameFile, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_IKorvelNameFile, file_.out()),
                S_OK);
      ASSERT_EQ(file_->Open(Name(), kReadWrite, 0), S_OK);
    };
    table.still_answers = [this](HRESULT, bool, const Fault& fault) {
      HRESULT closed = file_->Close();
      if (closed == KV_E_CLOSE_FAILED) closed = file_->Close();
      ASSERT_TRUE(SUCCEEDED(closed)) << Describe(fault);
      ASSERT_EQ(file_->Open(Name(), kReadWrite, 0), S_OK) << Describe(fault);
      ScopedRecord<_KVN_FILEHEADER> header;
      EXPECT_EQ(file_->GetHeader(&header), S_OK) << Describe(fault);
    };
    table.teardown = [this] {
      if (file_) file_->Close();
      file_.Reset();
    };
    // Flush answers S_OK whatever the platform says, and Close flushes the same way: the
    // platform's flush gives no result the caller could act on.
    TolerateFlushes(&table);
    return table;
  }

  LONG Handle() {
    LONG handle = -1;
    EXPECT_EQ(file_->get_Handle(&handle), S_OK);
    return handle;
  }

  // A failed open leaves no file, except when the file held before could not be closed: then
  // that file is kept (and still answers).
  void ExpectOpenFailureState(HRESULT hr, const Fault& fault) {
    if (hr == KV_E_CLOSE_FAILED) {
      EXPECT_NE(Handle(), 0) << Describe(fault);
    } else if (FAILED(hr)) {
      EXPECT_EQ(Handle(), 0) << Describe(fault);
    }
  }

  TempDir dir_{Storage::kMemory};
  std::string path_;
  std::u16string name_;
  std::u16string other_;
  Bytes stored_;
  ScopedBstr card_{u"Card"};
  ComPtr<IKorvelNameFile> file_;
};

TEST_F(NameFileSweepTest, EveryOperationReportsEveryFault) {
  std::vector<SweepRow> rows;
  {
    SweepRow row;
    row.name = "Open (another file, closing the open one)";
    row.prepare = [this] { WriteFileBytes(dir_.File("OTHER.KVN"), stored_); };
    row.call = [this] { return file_->Open(Other(), kReadWrite, 0); };
    row.tolerated = ClosedOnSecondTry;
    row.tolerated_why = kClosedOnSecondTry;
    row.check = [this](HRESULT hr, bool, const Fault& fault) { ExpectOpenFailureState(hr, fault); };
    rows.push_back(row);
  }
  {
    SweepRow row;
    row.name = "Create";
    row.call = [this] { return file_->Create(Other(), kReadWrite, 0); };
    row.tolerated = ClosedOnSecondTry;
    row.tolerated_why = kClosedOnSecondTry;
    row.check = [this](HRESULT hr, bool, const Fault& fault) {
      if (hr == KV_E_WRITE || hr == KV_E_SEEK) {
        EXPECT_NE(Handle(), 0) << "a failed zero write leaves the file open, " << Describe(fault);
      } else {
        ExpectOpenFailureState(hr, fault);
      }
    };
    rows.push_back(row);
  }
  {
    SweepRow row;
    row.name = "Close";
    row.call = [this] { return file_->Close(); };
    row.check = [this](HRESULT hr, bool, const Fault& fault) {
      if (hr == KV_E_CLOSE_FAILED) {
        EXPECT_NE(Handle(), 0) << "a failed close keeps the handle, " << Describe(fault);
      }
    };
    rows.push_back(row);
  }
  {
    SweepRow row;
    row.name = "Flush";
    row.call = [this] { return file_->Flush(); };
    rows.push_back(row);
  }
  {
    SweepRow row;
    row.name = "GetProperty (text)";
    row.call = [this] {
      USHORT type = 0xEEEE;
      USHORT length = 0xEEEE;
      OLECHAR text[512];
      const HRESULT hr = file_->GetProperty(4, 0, &type, reinterpret_cast<BYTE*>(text), &length);
      if (FAILED(hr) && (type != 0xEEEE || length != 0xEEEE)) return E_UNEXPECTED;
      return hr;
    };
    // The engine checks the platform's answer, not the count: a field cut by the end of the
    // file reads as zeros.
    TolerateShortTransfers(&row, "a short read gives the field's missing bytes as zeros");
    rows.push_back(row);
  }
  {
    SweepRow row;
    row.name = "PutProperty (text)";
    row.call = [this] {
      const std::u16string text = U16("New name");
      return file_->PutProperty(4, 0, 4,
                                reinterpret_cast<BYTE*>(const_cast<char16_t*>(text.c_str())),
                                static_cast<USHORT>(text.size() + 1));
    };
    TolerateShortTransfers(&row);
    rows.push_back(row);
  }
  {
    SweepRow row;
    row.name = "PutProperty (word)";
    row.call = [this] {
      USHORT maker = 0x0102;
      return file_->PutProperty(1, 0, 2, reinterpret_cast<BYTE*>(&maker), 2);
    };
    TolerateShortTransfers(&row);
    rows.push_back(row);
  }
  {
    SweepRow row;
    row.name = "GetHeader";
    row.call = [this] {
      ScopedRecord<_KVN_FILEHEADER> header;
      const HRESULT hr = file_->GetHeader(&header);
      const bool named = header && header->m_Name1 != nullptr && header->m_Name2 != nullptr &&
                         std::u16string(header->m_Name1) == u"A" &&
                         std::u16string(header->m_Name2) == u"B";
      return SUCCEEDED(hr) && !named ? E_UNEXPECTED : hr;
    };
    rows.push_back(row);
  }
  {
    SweepRow row;
    row.name = "PutHeader (name 1 given, name 2 kept)";
    row.call = [this] {
      _KVN_FILEHEADER header;
      file_->InitHeader(&header);
      header.m_MakerCode = 7;
      header.m_CharCode1 = 1;
      header.m_Name1 = card_.get();  // allocated before the fault is armed
      return file_->PutHeader(&header);
    };
    row.check = [this](HRESULT hr, bool, const Fault& fault) {
      if (SUCCEEDED(hr)) {
        EXPECT_EQ(HexAt(path_, 288, 2), "84 00") << Describe(fault);
        EXPECT_EQ(HexAt(path_, 304, 2), "00 42") << Describe(fault);
      } else if (fault.op != Op::kWrite) {
        // Nothing is written before the stored names are read.
        EXPECT_EQ(ReadFileBytes(path_), stored_) << Describe(fault);
      }
    };
    rows.push_back(row);
  }
  SweepRows(Table(), rows);
}

}  // namespace
}  // namespace testing
}  // namespace korvel
