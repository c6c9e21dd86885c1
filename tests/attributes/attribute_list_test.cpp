// The attribute list: items and cursor, the saved region with its fill and length word, and
// loading regions up to a bound, a fill or an end record.
#include <string>

#include "attributes/attribute_fixtures.h"
#include "attributes/attribute_list_internal.h"
#include "attributes/korvel_attribute_list.h"

namespace korvel {
namespace testing {
namespace {

using platform::faults::Op;

// Drives an attribute list against scratch files and checks return codes, stored bytes and handle
// positions together. Helpers build attributes from hex and read items back by index, while three
// record constants supply the regions that are saved, loaded and compared. Where a platform
// failure is injected, it is armed after the objects, the file and the seek are ready, so counting
// starts inside the call under test. Objects sit in local smart pointers, so they are released
// before the base fixture's teardown compares the module lock count.
class AttributeListTest : public AttributeTest {};

// Returns an attribute with the given kind. Without value bytes PutBytes is skipped, which leaves
// the attribute holding no value at all; a PutValue of zero bytes would store an empty value
// instead, and GetValue tells the two apart.
ComPtr<IKorvelAttribute2> AttributeOfKind(BYTE id, const std::string& value_hex = "") {
  ComPtr<IKorvelAttribute2> attribute = NewAttribute();
  attribute->put_id(id);
  if (!value_hex.empty()) PutBytes(attribute.get(), value_hex);
  return attribute;
}

// Reads the kind through a fresh reference that is dropped on return. A failed lookup is recorded
// as a test failure and yields 0, so the null check keeps the helper from calling through an empty
// pointer.
BYTE KindOf(IKorvelAttributeList* list, LONG index) {
  ComPtr<IKorvelAttribute> item;
  EXPECT_EQ(list->GetItemByIndex(index, IidPtr(item), item.out()), S_OK);
  BYTE id = 0;
  if (item) item->get_id(&id);
  return id;
}

// The count starts at -1, which no list reports, so a GetCount that succeeds without writing its
// output still shows up in the caller's comparison.
LONG CountOf(IKorvelAttributeList* list) {
  LONG count = -1;
  EXPECT_EQ(list->GetCount(&count), S_OK);
  return count;
}

// The class itself, for the two operations no interface of the type library declares.
CKorvelAttributeList* ClassOf(const ComPtr<IKorvelAttributeList2>& list) {
  // The downcast is unchecked, so it holds only for lists made by this class, as those from
  // NewList are. The pointer takes no reference and must not outlive the list passed in.
  return static_cast<CKorvelAttributeList*>(list.get());
}

// Bytes 4 and 5 of a record are its whole length, high byte first: 0x0010 is 16, made of 12 header
// bytes and a 4-byte value. In kRecord53 the length is 0x0014, or 20, because the five value bytes
// are padded with zeros to eight. Offsets in the tests below follow from these sizes.
constexpr char kRecord52[] = "69 00 52 00 00 10 00 00 00 00 00 00 41 42 43 44";
constexpr char kRecord53[] = "69 00 53 00 00 14 00 00 00 00 00 00 01 02 03 04 05 00 00 00";
constexpr char kEnd82[] = "69 00 82 00 00 10 00 00 00 00 00 00 00 00 00 00";

// One attribute without a value makes a 16-byte record, so starting at 1648 it ends at 1664. A
// record may end at the bound itself, while the fill includes the byte at the bound: with 1679 it
// covers 1664 through 1679 and the file grows to 1680.
TEST_F(AttributeListTest, SaveWritesRecordsFillThroughTheBoundAndTheLengthWord) {
  struct Case {
    DWORD bound;
    HRESULT result;
    size_t file_size;
  } const cases[] = {
      {1664, S_OK, 1664},        // ends exactly at the bound: no fill
      {1679, S_OK, 1680},        // 16 zero bytes, 1664 through 1679
      {1663, E_FAIL, 1648},      // the record does not fit: nothing written
      {0xFFFFFFFF, S_OK, 1664},  // no bound, no fill
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bound);
    ComPtr<IKorvelAttributeList2> list = NewList();
    // The temporary attribute is released at the end of this statement. The list keeps it alive
    // through the reference AddItem takes.
    ASSERT_EQ(list->AddItem(NewAttribute().get()), S_OK);
    ScratchFile file(Bytes(1648, 0xEE));
    file.Seek(1648);
    EXPECT_EQ(list->Save(file.handle(), c.bound), c.result);
    const Bytes contents = file.Contents();
    ASSERT_EQ(contents.size(), c.file_size);
    if (c.result != S_OK) {
      EXPECT_EQ(file.Hex(20, 2), "EE EE");  // no length word either
      continue;
    }
    EXPECT_EQ(file.Hex(1648, 16), "69 00 00 00 00 10 00 00 00 00 00 00 00 00 00 00");
    for (size_t i = 1664; i < contents.size(); ++i) EXPECT_EQ(contents[i], 0) << i;
    // The length word at offset 20 counts record bytes only, so it is 0x0010 for each bound that
    // succeeds, with or without fill.
    EXPECT_EQ(file.Hex(20, 2), "00 10");
    // Save leaves the handle right behind the last record, not behind the fill, so whatever is
    // written next replaces the fill.
    EXPECT_EQ(file.Position(), 1664u);
  }
}

// With no records the fill starts where the handle stands: bytes 90 through 100, which is 11 bytes
// and a file of 101. The length word is still written, as zero, and the handle returns to 90.
TEST_F(AttributeListTest, AnEmptyListSavesAsFillAloneAndALengthOfZero) {
  ComPtr<IKorvelAttributeList2> list = NewList();
  ScratchFile file(Bytes(90, 0xEE));
  file.Seek(90);
  ASSERT_EQ(list->Save(file.handle(), 100), S_OK);
  EXPECT_EQ(file.Contents().size(), 101u);
  EXPECT_EQ(file.Hex(90, 11), "00 00 00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(file.Hex(20, 2), "00 00");
  EXPECT_EQ(file.Position(), 90u);
}

// The record goes to 64 through 79 and the handle ends at 80, as with Save, but the two bytes at
// offset 20 keep their 0xEE. The function accepts any IUnknown and asks it for the list, so an
// attribute gives E_NOINTERFACE.
TEST_F(AttributeListTest, SavingWithoutTheLengthWordLeavesOffset20Alone) {
  ComPtr<IKorvelAttributeList2> list = NewList();
  ASSERT_EQ(list->AddItem(AttributeOfKind(0x52, "41 42 43 44").get()), S_OK);
  ScratchFile file(Bytes(64, 0xEE));
  file.Seek(64);
  // Through the list's own IUnknown, as an aggregating object holds it.
  auto unknown = As<IUnknown>(list, IID_IUnknown);
  ASSERT_EQ(SaveListWithoutLengthWord(unknown.get(), file.handle(), 0xFFFFFFFF), S_OK);
  EXPECT_EQ(file.Hex(64, 16), kRecord52);
  EXPECT_EQ(file.Hex(20, 2), "EE EE");
  EXPECT_EQ(file.Position(), 80u);

  ComPtr<IKorvelAttribute2> not_a_list = NewAttribute();
  EXPECT_EQ(SaveListWithoutLengthWord(not_a_list.get(), file.handle(), 0xFFFFFFFF), E_NOINTERFACE);
}

// Save is not undone on failure. Records written before the failing one stay in the file, and the
// length word is left as it was because it is written last.
TEST_F(AttributeListTest, SaveStopsAtTheFirstFailingItem) {
  ComPtr<IKorvelAttributeList2> list = NewList();
  ASSERT_EQ(list->AddItem(AttributeOfKind(0x52, "41 42 43 44").get()), S_OK);
  ASSERT_EQ(list->AddItem(AttributeOfKind(0x53, "01 02 03 04 05").get()), S_OK);
  {
    // Room for the first record only.
    ScratchFile file(Bytes(32, 0xEE));
    file.Seek(32);
    // The first record covers 32 through 47. The second would end at 68, past the bound of 60, so
    // it is refused before any of its bytes are written and the file stops at 48.
    EXPECT_EQ(list->Save(file.handle(), 60), E_FAIL);
    EXPECT_EQ(file.Contents().size(), 48u);
    EXPECT_EQ(file.Hex(32, 16), kRecord52);
    EXPECT_EQ(file.Hex(20, 2), "EE EE");
  }
  // The write numbers follow from the values. The 4-byte value needs two writes, header and value;
  // the 5-byte value needs three, with its padding. The fourth write is therefore the second
  // record's value, the sixth is the fill and the seventh is the length word.
  struct Case {
    const char* name;
    platform::faults::Fault fault;
    HRESULT result;
  } const cases[] = {
      {"a record write fails", FailNth(Op::kWrite, 4), KV_E_WRITE},
      {"the fill write fails", FailNth(Op::kWrite, 6), KV_E_WRITE},
      {"the length word write fails", FailNth(Op::kWrite, 7), KV_E_WRITE},
      {"the move to offset 20 fails", FailNth(Op::kMove, 5), KV_E_SEEK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFile file(Bytes(32, 0xEE));
    file.Seek(32);
    // Armed after the file is filled and positioned, so that neither the fixture's own writes nor
    // its seek are counted.
    ScopedFault fault(c.fault);
    EXPECT_EQ(list->Save(file.handle(), 100), c.result);
    EXPECT_EQ(fault.fired(), 1u);
  }
}

// The result is the records back to back, 16 + 20 = 36 bytes here, in a buffer the caller frees.
// An empty list still returns a buffer, so a null pointer means failure and not emptiness.
TEST_F(AttributeListTest, GetListDataConcatenatesTheRecordsWithoutFill) {
  ComPtr<IKorvelAttributeList2> list = NewList();
  {
    ScopedTaskMem<BYTE> data;
    LONG size = -1;
    ASSERT_EQ(list->GetListData(&size, &data), S_OK);
    EXPECT_EQ(size, 0);
    EXPECT_NE(data.get(), nullptr);  // an empty buffer, still the caller's to free
  }
  ASSERT_EQ(list->AddItem(AttributeOfKind(0x52, "41 42 43 44").get()), S_OK);
  {
    // One record is the whole buffer; a record that cannot be made leaves the outputs unset.
    ScopedTaskMem<BYTE> one;
    LONG one_size = -1;
    ASSERT_EQ(list->GetListData(&one_size, &one), S_OK);
    EXPECT_EQ(ToHex(one.get(), static_cast<size_t>(one_size)), kRecord52);
    ScopedTaskMem<BYTE> none;
    LONG none_size = -1;
    ScopedFault fault(FailNth(Op::kAlloc, 1));
    EXPECT_EQ(list->GetListData(&none_size, &none), E_OUTOFMEMORY);
    EXPECT_EQ(none.get(), nullptr);
    // The size went in as -1 and comes back as 0, so the failure path does write both outputs: a
    // null buffer and a zero size.
    EXPECT_EQ(none_size, 0);
  }
  ASSERT_EQ(list->AddItem(AttributeOfKind(0x53, "01 02 03 04 05").get()), S_OK);
  ScopedTaskMem<BYTE> data;
  LONG size = -1;
  ASSERT_EQ(list->GetListData(&size, &data), S_OK);
  EXPECT_EQ(ToHex(data.get(), static_cast<size_t>(size)), std::string(kRecord52) + " " + kRecord53);

  // Two records and the joined buffer make three allocations. Failing each in turn covers the
  // exits where one or both record buffers already exist and have to be freed.
  for (uint64_t nth = 1; nth <= 3; ++nth) {  // each record, then the buffer
    SCOPED_TRACE(nth);
    ScopedTaskMem<BYTE> none;
    LONG none_size = -1;
    ScopedFault fault(FailNth(Op::kAlloc, nth));
    EXPECT_EQ(list->GetListData(&none_size, &none), E_OUTOFMEMORY);
    EXPECT_EQ(none.get(), nullptr);
    EXPECT_EQ(none_size, 0);
  }
  BYTE* raw = nullptr;
  EXPECT_EQ(list->GetListData(nullptr, &raw), E_POINTER);
}

// The region starts at 40 and its records take 16 + 20 bytes, so the fill begins at 76. The handle
// must end on the first zero byte, although Load has to read it to recognise the fill. The bound
// of 16384 lies far past the end of the file and plays no part.
TEST_F(AttributeListTest, LoadStopsAtAZeroFillAndLeavesTheHandleOnIt) {
  const Bytes region =
      FromHex(std::string(kRecord52) + " " + kRecord53 + " 00 00 00 00 00 00 00 00");
  Bytes bytes(40, 0xEE);
  bytes.insert(bytes.end(), region.begin(), region.end());
  ScratchFile file(bytes);
  file.Seek(40);
  ComPtr<IKorvelAttributeList2> list = NewList();
  ASSERT_EQ(list->Load(file.handle(), 16384, 0), S_OK);
  EXPECT_EQ(CountOf(list.get()), 2);
  EXPECT_EQ(KindOf(list.get(), 0), 0x52);
  EXPECT_EQ(KindOf(list.get(), 1), 0x53);
  EXPECT_EQ(file.Position(), 40u + 36u);

  // Saved again, the records come back byte for byte.
  ScopedTaskMem<BYTE> data;
  LONG size = 0;
  ASSERT_EQ(list->GetListData(&size, &data), S_OK);
  EXPECT_EQ(ToHex(data.get(), static_cast<size_t>(size)),
            ToHex(Bytes(region.begin(), region.end() - 8)));
}

// The end record is consumed but not added: the count stays 2 and the handle stops at 16 + 20 + 16
// = 52. The record behind it stays unread, even though no bound is set.
TEST_F(AttributeListTest, LoadStopsBehindAnEndRecordOfTheTerminatorKind) {
  const std::string after = "69 00 52 00 00 10 00 00 00 00 00 00 00 00 00 00";
  ScratchFile file(FromHex(std::string(kRecord52) + " " + kRecord53 + " " + kEnd82 + " " + after));
  ComPtr<IKorvelAttributeList2> list = NewList();
  ASSERT_EQ(list->Load(file.handle(), 0xFFFFFFFF, 0x82), S_OK);
  EXPECT_EQ(CountOf(list.get()), 2);
  EXPECT_EQ(file.Position(), 52u);
}

// The bound is a file offset, not a byte count. A record that would start at it is not read, so a
// bound of 16 ends the load after the first record with success.
TEST_F(AttributeListTest, LoadStopsAtTheBoundAndAppendsWhenCalledAgain) {
  ScratchFile file(FromHex(std::string(kRecord52) + " " + kRecord53));
  ComPtr<IKorvelAttributeList2> list = NewList();
  ASSERT_EQ(list->Load(file.handle(), 16, 0), S_OK);  // the second record starts at the bound
  EXPECT_EQ(CountOf(list.get()), 1);
  EXPECT_EQ(file.Position(), 16u);

  ComPtr<IKorvelAttributeList2> twice = NewList();
  // The seek is needed on each pass, since Load starts wherever the handle stands and the first
  // pass leaves it at 36.
  for (int load = 0; load < 2; ++load) {
    file.Seek(0);
    ASSERT_EQ(twice->Load(file.handle(), 36, 0), S_OK);
  }
  ASSERT_EQ(CountOf(twice.get()), 4);  // never emptied first: the items double
  EXPECT_EQ(KindOf(twice.get(), 2), 0x52);
  EXPECT_EQ(KindOf(twice.get(), 3), 0x53);

  file.Seek(36);  // already at the bound: nothing to load, and success
  EXPECT_EQ(twice->Load(file.handle(), 36, 0), S_OK);
  EXPECT_EQ(CountOf(twice.get()), 4);
}

// Each region starts with one sound record, and that item must survive the error. A caller that
// sees KV_E_READ therefore still holds a partly filled list.
TEST_F(AttributeListTest, LoadOfADamagedRegionKeepsTheItemsBeforeTheDamage) {
  struct Case {
    const char* name;
    std::string region;
    // A length of 0x0B is 11, less than the 12 header bytes. With a bound of 30 the second record
    // would cover 16 through 35. In the last row the file simply ends before the bound, which is a
    // read error too: only the bound, a fill or an end record stops a load with success.
    DWORD bound;
  } const cases[] = {
      {"length below 12", std::string(kRecord52) + " 69 00 53 00 00 0B 00 00 00 00 00 00", 16384},
      {"record runs past the bound", std::string(kRecord52) + " " + kRecord53, 30},
      {"record runs past the end of the file", std::string(kRecord52) + " 69 00 53 00 00 40 00 00",
       16384},
      {"file ends inside a record's first bytes", std::string(kRecord52) + " 69 00", 16384},
      {"file ends before the bound", std::string(kRecord52), 16384},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFile file(FromHex(c.region));
    ComPtr<IKorvelAttributeList2> list = NewList();
    EXPECT_EQ(list->Load(file.handle(), c.bound, 0), KV_E_READ);
    EXPECT_EQ(CountOf(list.get()), 1);
    EXPECT_EQ(KindOf(list.get(), 0), 0x52);
  }
}

TEST_F(AttributeListTest, LoadPassesOnTheFailuresOfTheFileAndTheFactory) {
  struct Case {
    const char* name;
    platform::faults::Fault fault;
    HRESULT result;
  } const cases[] = {
      {"first byte", FailNth(Op::kRead, 1), KV_E_READ},
      {"kind byte", ShortenNth(Op::kRead, 2), KV_E_READ},
      {"terminator length", FailNth(Op::kRead, 7), KV_E_READ},
      {"position", FailNth(Op::kMove, 1), KV_E_SEEK},
      {"factory or attribute allocation", FailNth(Op::kAlloc, 1), E_OUTOFMEMORY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFile file(FromHex(std::string(kRecord52) + " 00 00 00 00 00 00"));
    ComPtr<IKorvelAttributeList2> list = NewList();
    // Armed once the list and the file exist, so the first counted allocation belongs to Load and
    // not to creating the list.
    ScopedFault fault(c.fault);
    EXPECT_EQ(list->Load(file.handle(), 16384, 0), c.result);
    EXPECT_EQ(fault.fired(), 1u);
  }
}

// The factory lives on the stack and its Release never deletes, so its count can be read after the
// list is gone. It starts at 1 for the test itself.
TEST_F(AttributeListTest, LoadUsesTheFactoryItWasGiven) {
  // A factory that makes every kind a thumbnail shows that Load goes through it.
  struct ThumbnailFactory final : public IKorvelAttributeFactory {
    ULONG refs = 1;
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
      *ppv = nullptr;
      // Both accepted interfaces share one pointer, since the factory interface is the only base.
      // The output is cleared first so that a refused query returns null.
      if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IKorvelAttributeFactory)) {
        return E_NOINTERFACE;
      }
      *ppv = this;
      AddRef();
      return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    // Ignores the kind it is asked for. That makes the result recognisable, because a plain
    // attribute does not answer to the thumbnail interface.
    HRESULT CreateAttribute(BYTE, const GUID* riid, void** ppAttribute) override {
      return CoCreateInstance(CLSID_KVAThumbnail, nullptr, CLSCTX_INPROC_SERVER, *riid,
                              ppAttribute);
    }
    HRESULT LoadAttribute(LONG hFile, BYTE id, const GUID* riid, void** ppAttribute) override {
      ComPtr<IKorvelAttribute> attribute;
      HRESULT hr = CreateAttribute(id, IidPtr(attribute), attribute.out());
      if (SUCCEEDED(hr)) hr = attribute->Load(hFile, id);
      // The query adds the caller's reference and the local pointer drops its own on return,
      // leaving the caller as the sole owner. Loading comes first, so a failed load hands out
      // nothing.
      if (SUCCEEDED(hr)) hr = attribute->QueryInterface(*riid, ppAttribute);
      return hr;
    }
  } factory;
  {
    // This scope ends before the last count check, because the list gives up its reference to the
    // factory only when it is destroyed.
    ComPtr<IKorvelAttributeList2> list = NewList();
    EXPECT_EQ(list->SetAttributeFactory(&factory), S_OK);
    EXPECT_EQ(list->SetAttributeFactory(nullptr), S_OK);  // changes nothing
    EXPECT_EQ(factory.refs, 2u);
    ScratchFile file(FromHex(kRecord52));
    ASSERT_EQ(list->Load(file.handle(), 16, 0), S_OK);
    ComPtr<IKVAThumbnail> thumbnail;
    EXPECT_EQ(list->GetItemByIndex(0, IidPtr(thumbnail), thumbnail.out()), S_OK);
  }
  EXPECT_EQ(factory.refs, 1u);  // the list let go of it
}

// Looking up a kind finds the first match in list order, at index 1 here, and not the later item
// of the same kind.
TEST_F(AttributeListTest, ItemsAreReachedByIndexAndByKind) {
  ComPtr<IKorvelAttributeList2> list = NewList();
  ComPtr<IKorvelAttribute2> first = AttributeOfKind(0x52, "01");
  ASSERT_EQ(list->AddItem(AttributeOfKind(0x10).get()), S_OK);
  ASSERT_EQ(list->AddItem(first.get()), S_OK);
  ASSERT_EQ(list->AddItem(AttributeOfKind(0x52, "02").get()), S_OK);

  ComPtr<IKorvelAttribute> found;
  ASSERT_EQ(list->GetItemById(0x52, IidPtr(found), found.out()), S_OK);
  EXPECT_EQ(ValueOf(found.get()).hex, "01");  // the first of the two

  // The kind is compared as a full LONG: 0x152 must not match 0x52 through its low byte. A miss
  // gives S_FALSE, which SUCCEEDED accepts, so callers have to check the pointer; the 0x1 placed
  // there beforehand shows that it is cleared.
  for (LONG id : {0x53, -1, 0x152}) {
    IKorvelAttribute* none = reinterpret_cast<IKorvelAttribute*>(0x1);
    EXPECT_EQ(list->GetItemById(id, &IID_IKorvelAttribute, reinterpret_cast<void**>(&none)),
              S_FALSE);
    EXPECT_EQ(none, nullptr);
  }
  ComPtr<IKVAThumbnail> wrong;
  EXPECT_EQ(list->GetItemByIndex(0, IidPtr(wrong), wrong.out()), E_NOINTERFACE);
  for (LONG index : {-1, 3}) {
    ComPtr<IKorvelAttribute> out_of_range;
    EXPECT_EQ(list->GetItemByIndex(index, IidPtr(out_of_range), out_of_range.out()), E_INVALIDARG);
  }
}

// An insert accepts 0 through the count and a delete 0 through the count minus one. With three
// items, index 3 would therefore append but cannot be deleted, and 4 is refused for both.
TEST_F(AttributeListTest, InsertAndDeleteKeepTheOrderAndCheckTheirIndexes) {
  ComPtr<IKorvelAttributeList2> list = NewList();
  ASSERT_EQ(list->InsertItem(0, AttributeOfKind(0x02).get()), S_OK);
  ASSERT_EQ(list->InsertItem(0, AttributeOfKind(0x01).get()), S_OK);
  ASSERT_EQ(list->InsertItem(2, AttributeOfKind(0x03).get()), S_OK);  // at the count: appends
  EXPECT_EQ(list->InsertItem(4, AttributeOfKind(0x04).get()), E_INVALIDARG);
  EXPECT_EQ(list->InsertItem(-1, AttributeOfKind(0x04).get()), E_INVALIDARG);
  EXPECT_EQ(list->InsertItem(0, nullptr), E_POINTER);
  EXPECT_EQ(list->AddItem(nullptr), E_POINTER);
  ASSERT_EQ(CountOf(list.get()), 3);
  EXPECT_EQ(KindOf(list.get(), 0), 0x01);
  EXPECT_EQ(KindOf(list.get(), 1), 0x02);
  EXPECT_EQ(KindOf(list.get(), 2), 0x03);

  EXPECT_EQ(list->DeleteItem(3), E_INVALIDARG);
  EXPECT_EQ(list->DeleteItem(-1), E_INVALIDARG);
  ASSERT_EQ(list->DeleteItem(1), S_OK);
  EXPECT_EQ(KindOf(list.get(), 1), 0x03);
  ASSERT_EQ(list->DeleteAllItems(), S_OK);
  EXPECT_EQ(CountOf(list.get()), 0);
}

// AddRef's return value serves as a probe: the test's own reference, two list entries and the
// probe make 4. After Unload only the test's reference and the probe remain. Each probe is paired
// with a Release, or the attribute would outlive the test and fail the teardown check.
TEST_F(AttributeListTest, TheListHoldsOneReferencePerEntry) {
  ComPtr<IKorvelAttribute2> shared = NewAttribute();
  ComPtr<IKorvelAttributeList2> list = NewList();
  ASSERT_EQ(list->AddItem(shared.get()), S_OK);
  ASSERT_EQ(list->AddItem(shared.get()), S_OK);  // the same attribute twice
  EXPECT_EQ(shared->AddRef(), 4u);
  shared->Release();
  ASSERT_EQ(list->Unload(), S_OK);
  EXPECT_EQ(shared->AddRef(), 2u);
  shared->Release();
}

// A failed growth must leave the list as it was. The probe returns 2, the test's own reference
// plus itself, so the item was not retained for an entry that never came to exist.
TEST_F(AttributeListTest, GrowingTheItemsCanRunOutOfMemory) {
  ComPtr<IKorvelAttributeList2> list = NewList();
  ComPtr<IKorvelAttribute2> attribute = NewAttribute();
  {
    ScopedFault fault(FailNth(Op::kAlloc, 1));
    EXPECT_EQ(list->AddItem(attribute.get()), E_OUTOFMEMORY);
  }
  EXPECT_EQ(CountOf(list.get()), 0);
  EXPECT_EQ(attribute->AddRef(), 2u);  // no reference taken
  attribute->Release();
}

// An unset cursor gives E_FAIL, and resetting on an empty list succeeds but leaves it unset. Load
// puts it on the first item. Reading it does not advance it, so two calls in a row return the same
// kind.
TEST_F(AttributeListTest, TheCursorIsSetByLoadAndResetOnly) {
  ComPtr<IKorvelAttributeList2> list = NewList();
  CKorvelAttributeList* self = ClassOf(list);
  ComPtr<IKorvelAttribute> item;
  EXPECT_EQ(self->GetCurrentItem(IidPtr(item), item.out()), E_FAIL);  // unset
  EXPECT_EQ(self->ResetCurrentItem(), S_OK);
  EXPECT_EQ(self->GetCurrentItem(IidPtr(item), item.out()), E_FAIL);  // set on empty

  ScratchFile file(FromHex(std::string(kRecord52) + " " + kRecord53));
  ASSERT_EQ(list->Load(file.handle(), 36, 0), S_OK);
  for (int call = 0; call < 2; ++call) {
    ComPtr<IKorvelAttribute> current;
    ASSERT_EQ(self->GetCurrentItem(IidPtr(current), current.out()), S_OK);
    BYTE id = 0;
    current->get_id(&id);
    EXPECT_EQ(id, 0x52);
  }
  ASSERT_EQ(list->DeleteAllItems(), S_OK);
  IKorvelAttribute* none = reinterpret_cast<IKorvelAttribute*>(0x1);
  // Emptying the list does not unset the cursor. It was set by Load and now has no item to stand
  // on, which is S_FALSE with a null output rather than E_FAIL.
  EXPECT_EQ(self->GetCurrentItem(&IID_IKorvelAttribute, reinterpret_cast<void**>(&none)), S_FALSE);
  EXPECT_EQ(none, nullptr);

  // The same through the internal interface that aggregating objects use.
  auto internal = As<IKorvelAttributeListInternal>(list, IID_IKorvelAttributeListInternal);
  // Resetting the emptied list turns that S_FALSE back into the E_FAIL of an unset cursor.
  EXPECT_EQ(internal->ResetCurrentItem(), S_OK);
  EXPECT_EQ(internal->GetCurrentItem(IidPtr(item), item.out()), E_FAIL);
}

}  // namespace
}  // namespace testing
}  // namespace korvel
