// Every operation of the attribute, the attribute list, the factory and the thumbnail that
// reads, writes or allocates, run with each such call failing in turn (once, from then on, and
// reads and writes coming back short): a failure is never reported as success, nothing is
// left alive, and the object still answers afterwards.
#include <memory>
#include <string>
#include <vector>

#include "attributes/attribute_fixtures.h"
#include "attributes/picture_fixtures.h"
#include "support/fault_sweep.h"

namespace korvel {
namespace testing {
namespace {

using platform::faults::Fault;
using platform::faults::Op;

// A plain attribute, a thumbnail and the fill.
Bytes SampleRegion() {
  // The rows depend on these offsets: the plain record covers 0 through 19, the thumbnail record
  // 20 through 35, and 16 zero bytes follow. Changing a record's size means changing the seeks and
  // the expected sizes below.
  Bytes region = FromHex("69 00 52 00 00 14 00 00 00 00 00 00 01 02 03 04 05 00 00 00");
  Append(&region, FromHex("69 00 71 00 00 10 00 00 00 01 03 04 47 49 46 38"));
  region.resize(region.size() + 16, 0);
  return region;
}

// Holds the objects the sweep works on, so that the table's callbacks and the rows' calls reach
// the same ones through the fixture pointer. They are members and not locals because setup, call,
// check and teardown are separate functions.
class AttributeSweepTest : public AttributeTest {
 protected:
  SweepTable Table() {
    SweepTable table;
    table.title = "attributes";
    table.setup = [this] {
      file_ = std::make_unique<ScratchFile>(SampleRegion());
      target_ = std::make_unique<ScratchFile>(Bytes(64, 0xEE));
      // Saving starts behind the 64 existing bytes, so offset 20, where the list puts its length
      // word, already exists in the file.
      target_->Seek(64);
      attribute_ = NewAttribute();
      attribute_->put_id(0x52);
      BYTE value[5] = {1, 2, 3, 4, 5};
      ASSERT_EQ(attribute_->PutValue(value, 5), S_OK);
      list_ = NewList();
      ASSERT_EQ(list_->Load(file_->handle(), 0xFFFFFFFF, 0), S_OK);
      // Loading the list moved the handle to the fill. The row that loads the list again expects
      // to start at the first record.
      file_->Seek(0);
      thumbnail_ = NewThumbnail();
      ASSERT_EQ(CoCreateInstance(CLSID_KorvelAttributeFactory, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_IKorvelAttributeFactory, factory_.out()),
                S_OK);
      const Bytes gif = TinyGif(3, 4);
      ASSERT_EQ(thumbnail_->PutData(static_cast<LONG>(gif.size()), gif.data()), S_OK);
    };
    // Each object still answers a query after the fault.
    table.still_answers = [this](HRESULT, bool, const Fault& fault) {
      LONG count = -1;
      EXPECT_EQ(list_->GetCount(&count), S_OK) << Describe(fault);
      USHORT size = 0;
      EXPECT_EQ(attribute_->get_Size(&size), S_OK) << Describe(fault);
      LONG form = -1;
      EXPECT_EQ(thumbnail_->GetDataForm(&form), S_OK) << Describe(fault);
    };
    // Members live until the fixture is destroyed, which comes after TearDown. Without these
    // resets the module lock count would still include the objects and the leak check would fail.
    table.teardown = [this] {
      attribute_.Reset();
      list_.Reset();
      thumbnail_.Reset();
      factory_.Reset();
      file_.reset();
      target_.reset();
    };
    table.kinds = {Op::kOpen, Op::kRead, Op::kWrite, Op::kMove, Op::kClose, Op::kAlloc};
    return table;
  }

  // Fills in only the name and the call. Rows that need a starting position or tolerate a failure
  // set those fields on the returned row.
  static SweepRow Row(const std::string& name, std::function<HRESULT()> call) {
    SweepRow row;
    row.name = name;
    row.call = std::move(call);
    return row;
  }

  std::unique_ptr<ScratchFile> file_;
  std::unique_ptr<ScratchFile> target_;
  ComPtr<IKorvelAttribute2> attribute_;
  ComPtr<IKorvelAttributeList2> list_;
  ComPtr<IKVAThumbnail> thumbnail_;
  ComPtr<IKorvelAttributeFactory> factory_;
  TempDir dir_{Storage::kMemory};
  int run_ = 0;
};

TEST_F(AttributeSweepTest, EveryOperationReportsEveryFault) {
  const std::string jpeg = dir_.File("in.jpg");
  WriteFileBytes(jpeg, TinyJpeg(300, 20));
  const std::u16string jpeg_name = U16(jpeg);
  std::vector<std::u16string> out_names;
  // The names are built before the sweep and outlive it, as the rows keep references to these
  // locals and pass pointers into their text.
  for (int n = 0; n < 64; ++n) out_names.push_back(U16(dir_.File("out" + std::to_string(n))));

  std::vector<SweepRow> rows;
  rows.push_back(Row("Attribute PutValue", [this] {
    BYTE value[3] = {7, 8, 9};
    return attribute_->PutValue(value, 3);
  }));
  rows.push_back(Row("Attribute GetValue", [this] {
    ScopedTaskMem<BYTE> value;
    LONG length = 0;
    HRESULT hr = attribute_->GetValue(&value, &length);
    // A success with missing or wrong outputs is turned into a failure code, so the sweep does not
    // take it for a proper success. The length of 5 is that of the value stored in setup.
    if (SUCCEEDED(hr) && (value.get() == nullptr || length != 5)) hr = E_UNEXPECTED;
    return hr;
  }));
  {
    SweepRow row =
        Row("Attribute Load", [this] { return attribute_->Load(file_->handle(), 0x52); });
    // Attribute loading starts at the fourth byte of a record; the first three belong to whoever
    // reads the list.
    row.prepare = [this] { file_->Seek(3); };
    rows.push_back(row);
  }
  rows.push_back(Row("Attribute SaveAttribute", [this] {
    ComPtr<IKorvelAttributeRenderer> renderer;
    HRESULT hr = attribute_->QueryInterface(IID_IKorvelAttributeRenderer, renderer.out());
    if (SUCCEEDED(hr)) hr = renderer->SaveAttribute(target_->handle(), 0xFFFFFFFF);
    return hr;
  }));
  rows.push_back(Row("Attribute GetAttributeData", [this] {
    ComPtr<IKorvelAttributeRenderer2> renderer;
    HRESULT hr = attribute_->QueryInterface(IID_IKorvelAttributeRenderer2, renderer.out());
    ScopedTaskMem<BYTE> data;
    LONG size = 0;
    if (SUCCEEDED(hr)) hr = renderer->GetAttributeData(&size, &data);
    // Twelve header bytes, five value bytes and three of padding make 20.
    if (SUCCEEDED(hr) && (data.get() == nullptr || size != 20)) hr = E_UNEXPECTED;
    return hr;
  }));
  {
    SweepRow row = Row("List Load", [this] { return list_->Load(file_->handle(), 16384, 0); });
    // Load appends, so the two items from setup are removed first and the row starts from an empty
    // list.
    row.prepare = [this] { ASSERT_EQ(list_->DeleteAllItems(), S_OK); };
    rows.push_back(row);
  }
  rows.push_back(Row("List Save", [this] { return list_->Save(target_->handle(), 200); }));
  rows.push_back(Row("List GetListData", [this] {
    ScopedTaskMem<BYTE> data;
    LONG size = 0;
    HRESULT hr = list_->GetListData(&size, &data);
    // The two sample records are 20 and 16 bytes, and the fill is not part of the data.
    if (SUCCEEDED(hr) && (data.get() == nullptr || size != 36)) hr = E_UNEXPECTED;
    return hr;
  }));
  rows.push_back(Row("List GetItemById", [this] {
    ComPtr<IKorvelAttribute> item;
    HRESULT hr = list_->GetItemById(0x71, IidPtr(item), item.out());
    return hr == S_OK && !item ? E_UNEXPECTED : hr;
  }));
  {
    SweepRow row = Row("Factory LoadAttribute", [this] {
      // Starts as a non-null marker so that a failure which leaves the output untouched is caught.
      // On success the object belongs to the row, which releases it at once to keep the leak check
      // balanced.
      void* loaded = reinterpret_cast<void*>(1);
      const HRESULT hr =
          factory_->LoadAttribute(file_->handle(), 0x71, &IID_IKVAThumbnail, &loaded);
      if (FAILED(hr) && loaded != nullptr) return E_UNEXPECTED;
      if (SUCCEEDED(hr)) static_cast<IKVAThumbnail*>(loaded)->Release();
      return hr;
    });
    row.prepare = [this] { file_->Seek(23); };  // the thumbnail record's fourth byte
    rows.push_back(row);
  }
  rows.push_back(Row("Thumbnail GetData", [this] {
    ScopedTaskMem<BYTE> data;
    LONG size = 0;
    HRESULT hr = thumbnail_->GetData(&size, &data);
    if (SUCCEEDED(hr) && data.get() == nullptr) hr = E_UNEXPECTED;
    return hr;
  }));
  rows.push_back(Row("Thumbnail PutData", [this] {
    BYTE data[4] = {0x47, 0x49, 0x46, 0x38};
    return thumbnail_->PutData(4, data);
  }));
  {
    SweepRow row = Row("Thumbnail ReadFromFile", [&] {
      return thumbnail_->ReadFromFile(const_cast<BSTR>(jpeg_name.c_str()), 0);
    });
    // A picture file that was only read may fail to close unnoticed: nothing is lost.
    row.tolerated = [](const Fault& fault) { return fault.op == Op::kClose; };
    row.tolerated_why = "the close of a file that was only read";
    rows.push_back(row);
  }
  rows.push_back(Row("Thumbnail WriteToFile", [&] {
    // A file whose close failed stays open in the platform, so every run writes its own.
    return thumbnail_->WriteToFile(
        const_cast<BSTR>(out_names[static_cast<size_t>(++run_ % 64)].c_str()));
  }));
  SweepRows(Table(), rows);
}

}  // namespace
}  // namespace testing
}  // namespace korvel
