// The default factory and the thumbnail: kinds, aggregation, data form and image size, and
// the exchange with JPEG and GIF files.
#include <filesystem>
#include <memory>
#include <string>

#include "attributes/attribute_fixtures.h"
#include "attributes/picture_fixtures.h"

namespace korvel {
namespace testing {
namespace {

using platform::faults::Op;

// Drives the attribute factory and the thumbnail through their COM interfaces and compares fields,
// record bytes and files. A thumbnail and its inner attribute act as one object: image size, data
// form and data are stored in the attribute, so tests write through one interface and read back
// through the other. InnerField, PictureOf and DataHex do that reading and report a failed call
// without ending the test. Injected faults are confined to small blocks, so that they hit the call
// under test and are gone before later checks.
class ThumbnailTest : public AttributeTest {};

ComPtr<IKorvelAttributeFactory> NewFactory() {
  return Create<IKorvelAttributeFactory>(CLSID_KorvelAttributeFactory, IID_IKorvelAttributeFactory);
}

// Takes the getter as a pointer to member, so one helper serves Maker, Char and ReservedA, which
// are reached by querying the thumbnail for IKorvelAttribute2.
USHORT InnerField(const ComPtr<IKVAThumbnail>& thumbnail,
                  HRESULT (IKorvelAttribute2::*get)(USHORT*)) {
  auto attribute = As<IKorvelAttribute2>(thumbnail, IID_IKorvelAttribute2);
  USHORT value = 0;
  EXPECT_EQ(((*attribute.get()).*get)(&value), S_OK);
  return value;
}

struct Picture {
  LONG form;
  LONG width;
  LONG height;
};
Picture PictureOf(const ComPtr<IKVAThumbnail>& thumbnail) {
  // No test expects -1, so a getter that succeeds without writing its result is noticed.
  Picture picture{-1, -1, -1};
  EXPECT_EQ(thumbnail->GetDataForm(&picture.form), S_OK);
  EXPECT_EQ(thumbnail->GetImageSize(&picture.width, &picture.height), S_OK);
  return picture;
}

std::string DataHex(const ComPtr<IKVAThumbnail>& thumbnail) {
  // Owns the block that GetData hands to the caller and frees it on return, once ToHex has turned
  // the bytes into text.
  ScopedTaskMem<BYTE> data;
  LONG size = -1;
  EXPECT_EQ(thumbnail->GetData(&size, &data), S_OK);
  return ToHex(data.get(), static_cast<size_t>(size));
}

// The kind chooses the class but is not stored in a plain attribute: asking for 0x52 yields an
// object whose id reads 0, while a thumbnail reports 0x71 by itself.
TEST_F(ThumbnailTest, FactoryMakesThumbnailsForKind71AndPlainAttributesOtherwise) {
  ComPtr<IKorvelAttributeFactory> factory = NewFactory();
  struct Case {
    BYTE kind;
    BYTE id_read;
    bool thumbnail;
  } const cases[] = {{0x71, 0x71, true}, {0x52, 0, false}, {0x00, 0, false}, {0x81, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ComPtr<IKorvelAttribute> attribute;
    ASSERT_EQ(factory->CreateAttribute(c.kind, IidPtr(attribute), attribute.out()), S_OK);
    // Starts at a value no case expects, so a read id of 0 shows that get_id really wrote it.
    BYTE id = 0xEE;
    attribute->get_id(&id);
    EXPECT_EQ(id, c.id_read);
    ComPtr<IKVAThumbnail> thumbnail;
    EXPECT_EQ(attribute.As(thumbnail, IID_IKVAThumbnail), c.thumbnail ? S_OK : E_NOINTERFACE);
  }
  // A non-null start value, not to be dereferenced, proves that a failed call clears the caller's
  // pointer.
  IKVAThumbnail* none = reinterpret_cast<IKVAThumbnail*>(0x1);
  EXPECT_EQ(factory->CreateAttribute(0x52, &IID_IKVAThumbnail, reinterpret_cast<void**>(&none)),
            E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(factory->CreateAttribute(0x52, &IID_IKorvelAttribute, nullptr), E_POINTER);
  EXPECT_EQ(factory->CreateAttribute(0x52, nullptr, reinterpret_cast<void**>(&none)), E_POINTER);
}

TEST_F(ThumbnailTest, FactoryLoadsARecordIntoTheClassOfItsKind) {
  ComPtr<IKorvelAttributeFactory> factory = NewFactory();
  // The length 0x0014 is 20 bytes for the whole record: 12 before the value and 8 of value. The
  // three closing zeros therefore count as data. Maker is 00 09, Char 00 01, and 2C 14 holds width
  // 44 and height 20.
  ScratchFile file(FromHex("69 00 71 05 00 14 00 09 00 01 2C 14 47 49 46 38 39 00 00 00"));
  // The kind at offset 2 is passed as an argument, so loading starts at the byte after it.
  file.Seek(3);
  ComPtr<IKVAThumbnail> thumbnail;
  ASSERT_EQ(factory->LoadAttribute(file.handle(), 0x71, IidPtr(thumbnail), thumbnail.out()), S_OK);
  const Picture picture = PictureOf(thumbnail);
  EXPECT_EQ(picture.form, 1);
  EXPECT_EQ(picture.width, 44);
  EXPECT_EQ(picture.height, 20);
  EXPECT_EQ(DataHex(thumbnail), "47 49 46 38 39 00 00 00");
  EXPECT_EQ(InnerField(thumbnail, &IKorvelAttribute2::get_Maker), 0x0009);

  // The length here is 11, less than the 12 bytes that come before a value, so the record cannot
  // be valid.
  ScratchFile damaged(FromHex("69 00 52 00 00 0B 00 00 00 00 00 00"));
  damaged.Seek(3);
  IKorvelAttribute* none = reinterpret_cast<IKorvelAttribute*>(0x1);
  EXPECT_EQ(factory->LoadAttribute(damaged.handle(), 0x52, &IID_IKorvelAttribute,
                                   reinterpret_cast<void**>(&none)),
            KV_E_READ);
  EXPECT_EQ(none, nullptr);
}

TEST_F(ThumbnailTest, ANewThumbnailIsAnAttributeOfKind71) {
  ComPtr<IKVAThumbnail> thumbnail = NewThumbnail();
  // Without a value the record still carries four zero bytes, hence the length 0x10. GetData
  // nevertheless reports that there is no value.
  EXPECT_EQ(RecordHex(thumbnail), "69 00 71 00 00 10 00 00 00 00 00 00 00 00 00 00");
  auto attribute = As<IKorvelAttribute>(thumbnail, IID_IKorvelAttribute);
  BYTE id = 0;
  attribute->get_id(&id);
  EXPECT_EQ(id, 0x71);
  // One object: the inner attribute's interfaces lead back to the thumbnail.
  auto back = As<IKVAThumbnail>(attribute, IID_IKVAThumbnail);
  EXPECT_EQ(back.get(), thumbnail.get());
  // COM identity is decided by comparing IUnknown pointers, because other interface pointers of
  // one object may differ.
  EXPECT_EQ(As<IUnknown>(attribute, IID_IUnknown).get(),
            As<IUnknown>(thumbnail, IID_IUnknown).get());
  const Picture picture = PictureOf(thumbnail);
  EXPECT_EQ(picture.form, 0);
  EXPECT_EQ(picture.width, 0);
  EXPECT_EQ(picture.height, 0);
  ScopedTaskMem<BYTE> data;
  LONG size = 0;
  EXPECT_EQ(thumbnail->GetData(&size, &data), KV_E_NO_VALUE);
}

TEST_F(ThumbnailTest, ImageSizeAndDataFormLiveInTheInnerFields) {
  ComPtr<IKVAThumbnail> thumbnail = NewThumbnail();
  // Width and height share one 16-bit field, a byte for each: 300 is 0x12C and keeps 0x2C, or 44;
  // 20 is 0x14. Oversized values are cut without an error.
  ASSERT_EQ(thumbnail->PutImageSize(300, 20), S_OK);
  EXPECT_EQ(InnerField(thumbnail, &IKorvelAttribute2::get_ReservedA), 0x2C14);
  const Picture sized = PictureOf(thumbnail);
  EXPECT_EQ(sized.width, 44);
  EXPECT_EQ(sized.height, 20);

  // The form takes just the low byte of Char. Storing 0x101 over 0x1200 gives 0x1201: the upper
  // byte of Char survives and that of the argument is dropped.
  As<IKorvelAttribute>(thumbnail, IID_IKorvelAttribute)->put_Char(0x1200);
  ASSERT_EQ(thumbnail->PutDataForm(0x101), S_OK);
  EXPECT_EQ(InnerField(thumbnail, &IKorvelAttribute2::get_Char), 0x1201);
  EXPECT_EQ(PictureOf(thumbnail).form, 1);

  EXPECT_EQ(thumbnail->GetDataForm(nullptr), E_POINTER);
  LONG width = 0;
  EXPECT_EQ(thumbnail->GetImageSize(&width, nullptr), E_POINTER);
}

TEST_F(ThumbnailTest, DataIsTheInnerValue) {
  ComPtr<IKVAThumbnail> thumbnail = NewThumbnail();
  const Bytes bytes = FromHex("FF D8 FF D9 01");
  ASSERT_EQ(thumbnail->PutData(static_cast<LONG>(bytes.size()), bytes.data()), S_OK);
  ScopedTaskMem<BYTE> data;
  LONG size = 0;
  ASSERT_EQ(thumbnail->GetData(&size, &data), S_OK);
  // Reads one byte beyond the reported size on purpose: the buffer carries a zero after the data
  // that the size leaves out.
  EXPECT_EQ(ToHex(data.get(), static_cast<size_t>(size) + 1), "FF D8 FF D9 01 00");
  // 12 + 5 is 17, padded with zeros to 20. The length field 0x14 includes that padding, so the
  // original size of 5 is not recorded.
  EXPECT_EQ(RecordHex(thumbnail), "69 00 71 00 00 14 00 00 00 00 00 00 FF D8 FF D9 01 00 00 00");
}

// The file type argument counts just when the name has no extension, with 0 for JPEG and 1 for
// GIF. With an extension it is ignored, even when it is 7 or contradicts the name. A bare final
// dot counts as an unknown extension.
TEST_F(ThumbnailTest, ReadFromFileTakesTheFormFromTheExtensionAfterStoringTheData) {
  TempDir dir;
  const Bytes jpeg = TinyJpeg(640, 480);
  const Bytes gif = TinyGif(639, 20);
  struct Case {
    const char* name;
    const Bytes* bytes;
    LONG file_type;
    HRESULT result;
    LONG form;  // -1: left as it was (0)
  } const cases[] = {
      {"pic.JPG", &jpeg, 7, S_OK, 0},
      {"pic.jpeg", &jpeg, 7, S_OK, 0},
      {"pic.gif", &gif, 0, S_OK, 1},
      {"pic.GiF", &gif, 0, S_OK, 1},
      {"pic", &gif, 1, S_OK, 1},
      {"pic", &jpeg, 0, S_OK, 0},
      {"pic", &jpeg, 2, E_INVALIDARG, -1},
      {"pic.png", &jpeg, 0, E_INVALIDARG, -1},
      {"pic.", &jpeg, 0, E_INVALIDARG, -1},
      {"dir.gif/pic", &gif, 1, S_OK, 1},  // a dot in a directory is no extension
      {"pic.gif.jpg", &jpeg, 1, S_OK, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    if (name.find('/') != std::string::npos)
      std::filesystem::create_directories(dir.File("dir.gif"));
    const std::string path = dir.File(name);
    WriteFileBytes(path, *c.bytes);
    // A new object per case, so the data and form checked below cannot be left over from the
    // previous one.
    ComPtr<IKVAThumbnail> thumbnail = NewThumbnail();
    ScopedBstr bstr(U16(path).c_str());
    EXPECT_EQ(thumbnail->ReadFromFile(bstr.get(), c.file_type), c.result);
    // Checked for refused names too: the data is already replaced when the form turns out to be
    // unknown.
    EXPECT_EQ(DataHex(thumbnail), ToHex(*c.bytes));
    const Picture picture = PictureOf(thumbnail);
    EXPECT_EQ(picture.form, c.form < 0 ? 0 : c.form);
    if (c.result == S_OK) {
      // 640 pixels keep their low 8 bits, 128; 639 gives 127; 480 gives 224.
      EXPECT_EQ(picture.width, c.bytes == &jpeg ? 128 : 127);
      EXPECT_EQ(picture.height, c.bytes == &jpeg ? 224 : 20);
    }
  }
}

TEST_F(ThumbnailTest, ReadFromFileFailures) {
  TempDir dir;
  ComPtr<IKVAThumbnail> thumbnail = NewThumbnail();
  // A known old value, used to show which failures leave the stored data alone.
  const Bytes old = FromHex("01 02 03");
  ASSERT_EQ(thumbnail->PutData(3, old.data()), S_OK);

  EXPECT_EQ(thumbnail->ReadFromFile(nullptr, 0), E_INVALIDARG);
  ScopedBstr missing(U16(dir.File("missing.jpg")).c_str());
  EXPECT_EQ(thumbnail->ReadFromFile(missing.get(), 0), KV_E_OPEN_FAILED);
  ScopedBstr empty_name(u"");
  EXPECT_EQ(thumbnail->ReadFromFile(empty_name.get(), 0), KV_E_OPEN_FAILED);

  const std::string big_path = dir.File("big.jpg");
  // Padded to 65524 and with 12 bytes in front, this value would need a length of 65536, one more
  // than the 16-bit length field can express.
  WriteFileBytes(big_path, Bytes(65521, 0xFF));
  ScopedBstr big(U16(big_path).c_str());
  EXPECT_EQ(thumbnail->ReadFromFile(big.get(), 0), E_INVALIDARG);  // more than a value holds
  EXPECT_EQ(DataHex(thumbnail), "01 02 03");

  const std::string picture_path = dir.File("p.jpg");
  WriteFileBytes(picture_path, TinyJpeg(10, 10));
  ScopedBstr picture(U16(picture_path).c_str());
  {
    ScopedFault fault(ShortenNth(Op::kRead, 1));
    EXPECT_EQ(thumbnail->ReadFromFile(picture.get(), 0), KV_E_READ);
  }
  EXPECT_EQ(DataHex(thumbnail), "01 02 03");
  {
    // The path string was built before this block, so the first allocation counted is one made by
    // ReadFromFile.
    ScopedFault fault(FailNth(Op::kAlloc, 1));
    EXPECT_EQ(thumbnail->ReadFromFile(picture.get(), 0), E_OUTOFMEMORY);
  }

  // Not a picture: the data and the form are stored before the picture is looked at.
  const std::string text_path = dir.File("notes.gif");
  WriteFileBytes(text_path, FromHex("68 65 6C 6C 6F"));
  ScopedBstr text(U16(text_path).c_str());
  // The parser's error reaches the caller as an HRESULT. Unlike the failures above, this one comes
  // after the object has changed, so a failed result does not imply that the old data is still
  // there.
  EXPECT_EQ(thumbnail->ReadFromFile(text.get(), 0), HRESULT_FROM_WIN32(platform::kErrorBadFormat));
  EXPECT_EQ(DataHex(thumbnail), "68 65 6C 6C 6F");
  EXPECT_EQ(PictureOf(thumbnail).form, 1);
}

TEST_F(ThumbnailTest, WriteToFileWritesTheDataBackExactly) {
  TempDir dir;
  const Bytes gif = TinyGif(3, 4);
  const std::string source = dir.File("in.gif");
  WriteFileBytes(source, gif);
  ComPtr<IKVAThumbnail> thumbnail = NewThumbnail();
  ScopedBstr in(U16(source).c_str());
  ASSERT_EQ(thumbnail->ReadFromFile(in.get(), 0), S_OK);

  const std::string target = dir.File("out.gif");
  // The GIF is 43 bytes long, so writing over the old file without truncating it would leave 457
  // bytes of 0xEE behind it.
  WriteFileBytes(target, Bytes(500, 0xEE));  // replaced, not overwritten in place
  ScopedBstr out(U16(target).c_str());
  ASSERT_EQ(thumbnail->WriteToFile(out.get()), S_OK);
  EXPECT_EQ(ReadFileBytes(target), gif);

  EXPECT_EQ(thumbnail->WriteToFile(nullptr), E_INVALIDARG);
  ScopedBstr nowhere(U16(dir.File("no/such/dir.gif")).c_str());
  // A target that cannot be opened is reported as a write error, whereas reading has
  // KV_E_OPEN_FAILED for that.
  EXPECT_EQ(thumbnail->WriteToFile(nowhere.get()), KV_E_WRITE);
  {
    ScopedFault fault(ShortenNth(Op::kWrite, 1));
    EXPECT_EQ(thumbnail->WriteToFile(out.get()), KV_E_WRITE);
  }
  ComPtr<IKVAThumbnail> empty = NewThumbnail();
  EXPECT_EQ(empty->WriteToFile(out.get()), KV_E_NO_VALUE);
}

TEST_F(ThumbnailTest, AThumbnailRoundTripsThroughAList) {
  ComPtr<IKVAThumbnail> thumbnail = NewThumbnail();
  const Bytes bytes = FromHex("47 49 46 38 39");
  ASSERT_EQ(thumbnail->PutData(5, bytes.data()), S_OK);
  ASSERT_EQ(thumbnail->PutDataForm(1), S_OK);
  ASSERT_EQ(thumbnail->PutImageSize(44, 20), S_OK);
  As<IKorvelAttribute>(thumbnail, IID_IKorvelAttribute)->put_Maker(0x0102);

  ComPtr<IKorvelAttributeList2> list = NewList();
  ASSERT_EQ(list->AddItem(As<IKorvelAttribute>(thumbnail, IID_IKorvelAttribute).get()), S_OK);
  // Puts the list at offset 32, which shows that saving starts at the handle's current position
  // and not at the start of the file.
  ScratchFile file(Bytes(32, 0));
  file.Seek(32);
  ASSERT_EQ(list->Save(file.handle(), 63), S_OK);
  const std::string record = "69 00 71 00 00 14 01 02 00 01 2C 14 47 49 46 38 39 00 00 00";
  EXPECT_EQ(file.Hex(32, 20), record);

  file.Seek(32);
  ComPtr<IKorvelAttributeList2> loaded = NewList();
  ASSERT_EQ(loaded->Load(file.handle(), 64, 0), S_OK);
  LONG count = 0;
  loaded->GetCount(&count);
  ASSERT_EQ(count, 1);
  ComPtr<IKVAThumbnail> back;
  // Asking for IKVAThumbnail proves that loading the list created a thumbnail for kind 0x71 and
  // not a plain attribute.
  ASSERT_EQ(loaded->GetItemById(0x71, IidPtr(back), back.out()), S_OK);
  const Picture picture = PictureOf(back);
  EXPECT_EQ(picture.form, 1);
  EXPECT_EQ(picture.width, 44);
  EXPECT_EQ(picture.height, 20);
  EXPECT_EQ(DataHex(back), "47 49 46 38 39 00 00 00");  // with its record padding
  // Saving again gives the same bytes: the loaded value is 8 bytes long, already a multiple of
  // four, so no more padding is added.
  EXPECT_EQ(RecordHex(back), record);
}

TEST_F(ThumbnailTest, CreationThatFailsPartWayLeavesNothingAlive) {
  // Fails a different allocation on each pass. Creation may need fewer than nth allocations, in
  // which case the fault does not strike and S_OK is correct.
  for (uint64_t nth = 1; nth <= 4; ++nth) {
    SCOPED_TRACE(nth);
    ComPtr<IKVAThumbnail> thumbnail;
    HRESULT hr;
    {
      ScopedFault fault(FailNth(Op::kAlloc, nth));
      hr = CoCreateInstance(CLSID_KVAThumbnail, nullptr, CLSCTX_INPROC_SERVER, IID_IKVAThumbnail,
                            thumbnail.out());
    }
    EXPECT_TRUE(hr == S_OK || hr == E_OUTOFMEMORY) << std::hex << hr;
    // Success and a non-null pointer must go together, so a half-built object is not handed out.
    EXPECT_EQ(hr == S_OK, thumbnail.get() != nullptr);
  }
  // Only IUnknown may be asked of an aggregated attribute.
  ComPtr<IKVAThumbnail> outer = NewThumbnail();
  ComPtr<IKorvelAttribute> inner;
  // An outer object is passed while a different interface than IUnknown is requested. COM forbids
  // this because the outer object needs the inner one's own IUnknown to control its lifetime.
  EXPECT_EQ(CoCreateInstance(CLSID_KorvelAttribute, As<IUnknown>(outer, IID_IUnknown).get(),
                             CLSCTX_INPROC_SERVER, IID_IKorvelAttribute, inner.out()),
            CLASS_E_NOAGGREGATION);
}

}  // namespace
}  // namespace testing
}  // namespace korvel
