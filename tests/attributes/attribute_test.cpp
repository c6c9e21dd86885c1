// The plain attribute: its record bytes, loading, values and text, bounds and failures.
#include <locale.h>

#include <string>
#include <vector>

#include "attributes/attribute_fixtures.h"

namespace korvel {
namespace testing {
namespace {

using platform::faults::Op;

// Checks single attributes as 12 header bytes followed by a zero-padded value, comparing exact
// record bytes with what the getters report. Values go in through PutValue or Load and come out
// through GetValue or one of the two renderer calls, so many tests set state one way and observe
// it another. Loading starts at offset 3 of a record, with the kind passed as an argument, so
// tests that load seek there first. Injected failures are armed just before the call they are
// meant for.
class AttributeRecordTest : public AttributeTest {};

// Even without a value the record has room for four value bytes, so the smallest record saved is
// 16 bytes. Saving to a file and rendering to memory must give the same bytes.
TEST_F(AttributeRecordTest, NewAttributeSavesAnEmptySixteenByteRecord) {
  ComPtr<IKorvelAttribute2> attribute = NewAttribute();
  ScratchFile file;
  auto renderer = As<IKorvelAttributeRenderer>(attribute, IID_IKorvelAttributeRenderer);
  EXPECT_EQ(renderer->SaveAttribute(file.handle(), 0xFFFFFFFF), S_OK);
  EXPECT_EQ(ToHex(file.Contents()), "69 00 00 00 00 10 00 00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(file.Position(), 16u);
  EXPECT_EQ(RecordHex(attribute), "69 00 00 00 00 10 00 00 00 00 00 00 00 00 00 00");
}

// The record does not store the unpadded length. Three bytes are saved as four with a length of
// 16, and loading computes 16 - 12 = 4, so the value comes back with its padding byte. Saving it
// again still gives identical bytes.
TEST_F(AttributeRecordTest, FieldsAndValueSaveBigEndianAndLoadBackPadded) {
  ComPtr<IKorvelAttribute2> attribute = NewAttribute();
  ASSERT_EQ(attribute->put_id(0x52), S_OK);
  ASSERT_EQ(attribute->put_Reserved3(0x01), S_OK);
  ASSERT_EQ(attribute->put_Maker(0x1234), S_OK);
  ASSERT_EQ(attribute->put_Char(0x0000), S_OK);
  ASSERT_EQ(attribute->put_ReservedA(0xABCD), S_OK);
  PutBytes(attribute.get(), "41 42 43");
  const std::string record = "69 00 52 01 00 10 12 34 00 00 AB CD 41 42 43 00";
  EXPECT_EQ(RecordHex(attribute), record);

  ScratchFile file(FromHex(record));
  file.Seek(3);  // the list reader consumes bytes 0 to 2
  ComPtr<IKorvelAttribute2> loaded = NewAttribute();
  ASSERT_EQ(loaded->Load(file.handle(), 0x52), S_OK);
  EXPECT_EQ(file.Position(), 16u);
  BYTE id = 0, reserved3 = 0;
  // The character code starts at 1 because the expected value is 0; a getter that wrote nothing
  // would otherwise pass.
  USHORT size = 0, maker = 0, char_code = 1, reserved_a = 0;
  loaded->get_id(&id);
  loaded->get_Reserved3(&reserved3);
  loaded->get_Size(&size);
  loaded->get_Maker(&maker);
  loaded->get_Char(&char_code);
  loaded->get_ReservedA(&reserved_a);
  EXPECT_EQ(id, 0x52);
  EXPECT_EQ(reserved3, 0x01);
  EXPECT_EQ(size, 4);
  EXPECT_EQ(maker, 0x1234);
  EXPECT_EQ(char_code, 0);
  EXPECT_EQ(reserved_a, 0xABCD);
  const Value value = ValueOf(loaded.get());
  EXPECT_EQ(value.count, 4);
  EXPECT_EQ(value.hex, "41 42 43 00");
  EXPECT_EQ(RecordHex(loaded), record);
}

// The value is rounded up to a multiple of four, with four as the minimum, and the header adds 12.
// Five bytes become 8 + 12 = 20, or 0x0014. The largest value, 65520, gives 65532, or 0xFFFC,
// which still fits the 16-bit length field.
TEST_F(AttributeRecordTest, ValuesArePaddedToFourBytesAndTheLengthFieldCountsThePadding) {
  struct Case {
    size_t value_size;
    size_t record_size;
    const char* length_field;
  } const cases[] = {
      {0, 16, "00 10"}, {1, 16, "00 10"},  {4, 16, "00 10"},        {5, 20, "00 14"},
      {8, 20, "00 14"}, {12, 24, "00 18"}, {65520, 65532, "FF FC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value_size);
    ComPtr<IKorvelAttribute2> attribute = NewAttribute();
    const Bytes value(c.value_size, 0xEE);
    ASSERT_EQ(attribute->PutValue(value.data(), static_cast<LONG>(value.size())), S_OK);
    auto renderer = As<IKorvelAttributeRenderer2>(attribute, IID_IKorvelAttributeRenderer2);
    ScopedTaskMem<BYTE> data;
    LONG size = 0;
    ASSERT_EQ(renderer->GetAttributeData(&size, &data), S_OK);
    ASSERT_EQ(size, static_cast<LONG>(c.record_size));
    EXPECT_EQ(ToHex(data.get() + 4, 2), c.length_field);
    // The value is all 0xEE, so any of its bytes running into the padding would show as a non-zero
    // byte here.
    for (size_t i = 12 + c.value_size; i < c.record_size; ++i) EXPECT_EQ(data.get()[i], 0) << i;
  }
}

// 65521 bytes would pad to 65524 and make a record of 65536, one more than 16 bits can hold.
// Refused arguments are detected before the old value is touched, unlike a failed allocation,
// which loses it.
TEST_F(AttributeRecordTest, PutValueRefusesWhatCouldNotBeSavedAndKeepsTheOldValue) {
  ComPtr<IKorvelAttribute2> attribute = NewAttribute();
  PutBytes(attribute.get(), "01 02");
  const Bytes too_long(65521, 0x11);
  EXPECT_EQ(attribute->PutValue(too_long.data(), 65521), E_INVALIDARG);
  EXPECT_EQ(attribute->PutValue(too_long.data(), -1), E_INVALIDARG);
  EXPECT_EQ(attribute->PutValue(nullptr, 3), E_POINTER);
  EXPECT_EQ(ValueOf(attribute.get()).hex, "01 02");

  ASSERT_EQ(attribute->PutValue(nullptr, 0), S_OK);  // an empty value is a value
  const Value empty = ValueOf(attribute.get());
  EXPECT_EQ(empty.hr, S_OK);
  EXPECT_EQ(empty.count, 0);
  EXPECT_EQ(empty.after, 0);
}

// Shortening changes only the reported size and keeps the bytes held, so raising it again to 5
// brings A3 through A5 back. The upper limit is what is held, and an attribute without a value
// accepts only 0.
TEST_F(AttributeRecordTest, SizePutShortensWhatIsSavedButNeverGrowsBeyondTheValue) {
  ComPtr<IKorvelAttribute2> attribute = NewAttribute();
  PutBytes(attribute.get(), "A1 A2 A3 A4 A5");
  ASSERT_EQ(attribute->put_Size(2), S_OK);
  EXPECT_EQ(RecordHex(attribute), "69 00 00 00 00 10 00 00 00 00 00 00 A1 A2 00 00");
  EXPECT_EQ(ValueOf(attribute.get()).hex, "A1 A2");

  EXPECT_EQ(attribute->put_Size(6), E_INVALIDARG);
  ASSERT_EQ(attribute->put_Size(5), S_OK);  // back up to the value held
  EXPECT_EQ(ValueOf(attribute.get()).hex, "A1 A2 A3 A4 A5");

  ComPtr<IKorvelAttribute2> empty = NewAttribute();
  EXPECT_EQ(empty->put_Size(1), E_INVALIDARG);
  EXPECT_EQ(empty->put_Size(0), S_OK);
}

// An attribute that was never given a value reports an error, not an empty result. The zero behind
// the counted bytes is not included in the count, so raw data can be read as a terminated string.
TEST_F(AttributeRecordTest, GetValueEndsEveryBufferInAZeroAndNeedsAValue) {
  ComPtr<IKorvelAttribute2> attribute = NewAttribute();
  EXPECT_EQ(ValueOf(attribute.get()).hr, KV_E_NO_VALUE);
  PutBytes(attribute.get(), "41 42 43");
  const Value value = ValueOf(attribute.get());
  EXPECT_EQ(value.count, 3);
  EXPECT_EQ(value.hex, "41 42 43");
  EXPECT_EQ(value.after, 0);
}

TEST_F(AttributeRecordTest, WideTextIsConvertedUpToItsFirstZeroUnit) {
  // The high byte 0x84 of the character code selects conversion from big-endian 16-bit units. The
  // units 0041 and 0042 give two characters, and the count of 3 includes the terminator. A zero
  // unit in first place leaves just the terminator, for a count of 1.
  struct Case {
    USHORT char_code;
    const char* value;
    const char* text;
    LONG count;
  } const cases[] = {
      {0x8400, "00 41 00 42 00 00 00 00", "41 42 00", 3},
      {0x8412, "00 41 00 42 00 00 00 00", "41 42 00", 3},  // the low byte is not looked at
      {0x8400, "00 41 00", "41 00", 2},                    // an odd last byte is no unit
      {0x8400, "00 00 00 41", "00", 1},
      {0x0400, "00 41", "00 41", 2},  // not 0x84: raw bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ComPtr<IKorvelAttribute2> attribute = NewAttribute();
    PutBytes(attribute.get(), c.value);
    attribute->put_Char(c.char_code);
    const Value value = ValueOf(attribute.get());
    EXPECT_EQ(value.hex, c.text);
    EXPECT_EQ(value.count, c.count);
    // The byte after the count is checked for raw values only. A text count already includes the
    // terminator, so the buffer may end there and ValueOf does not read past it.
    if (c.char_code >> 8 != 0x84) {
      EXPECT_EQ(value.after, 0);
    }
  }
}

// The value holds 1100 units with no zero among them, so only the limit ends the conversion. 1022
// one-byte characters and the terminator make 1023.
TEST_F(AttributeRecordTest, WideTextStopsAfter1022Units) {
  ComPtr<IKorvelAttribute2> attribute = NewAttribute();
  Bytes value;
  for (int i = 0; i < 1100; ++i) value.insert(value.end(), {0x00, 0x41});
  ASSERT_EQ(attribute->PutValue(value.data(), static_cast<LONG>(value.size())), S_OK);
  attribute->put_Char(0x8400);
  EXPECT_EQ(ValueOf(attribute.get()).count, 1023);
}

// The result needs four bytes, three for the character and one for the terminator, while the value
// is only two bytes long. A buffer sized from the value plus one byte would be too small. The test
// is skipped where the locale does not exist.
TEST_F(AttributeRecordTest, WideTextLongerOnceConvertedGetsABufferOfItsOwnLength) {
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (utf8 == static_cast<locale_t>(nullptr)) GTEST_SKIP() << "no C.UTF-8 locale";
  const locale_t previous = uselocale(utf8);
  ComPtr<IKorvelAttribute2> attribute = NewAttribute();
  PutBytes(attribute.get(), "4E 2D");  // one unit, three bytes in UTF-8
  attribute->put_Char(0x8400);
  const Value value = ValueOf(attribute.get());  // a write past Size + 1 would trip ASan
  // The thread's earlier locale is restored before the new one is freed, since a locale still in
  // use must not be freed, and later tests on this thread must not inherit it.
  uselocale(previous);
  freelocale(utf8);
  EXPECT_EQ(value.hex, "E4 B8 AD 00");
  EXPECT_EQ(value.count, 4);
}

// The rows hold what follows the kind byte. A length of 0x000B is below the 12 header bytes, and
// 0x0014 promises eight value bytes where two are present. All of them give the same read error.
TEST_F(AttributeRecordTest, LoadOfADamagedRecordFailsWithTheReadError) {
  struct Case {
    const char* name;
    const char* bytes_from_offset_3;
  } const cases[] = {
      {"length below 12", "00 00 0B 00 00 00 00 00 00"},
      {"header cut short", "00 00 10 00 00"},
      {"value past the end of the file", "00 00 14 00 00 00 00 00 00 41 42"},
      {"nothing at all", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = FromHex("69 00 52");
    const Bytes rest = FromHex(c.bytes_from_offset_3);
    bytes.insert(bytes.end(), rest.begin(), rest.end());
    ScratchFile file(bytes);
    file.Seek(3);
    ComPtr<IKorvelAttribute2> attribute = NewAttribute();
    EXPECT_EQ(attribute->Load(file.handle(), 0x52), KV_E_READ);
    // Whatever was read, Size never exceeds the value held.
    USHORT size = 0;
    attribute->get_Size(&size);
    const Value value = ValueOf(attribute.get());
    // A failed load may leave the attribute without a value, which is accepted. If one is held,
    // Size must stay within it, because GetValue and saving copy that many bytes.
    if (value.hr == S_OK) {
      EXPECT_LE(static_cast<LONG>(size), value.count);
    }
  }
}

// A length of 12 leaves no value bytes, yet the load stores an empty value, so GetValue succeeds.
// Saving it again writes the 16-byte minimum: the length changes from 0x000C to 0x0010, while the
// other header fields are kept.
TEST_F(AttributeRecordTest, LoadOfTheShortestRecordGivesAnEmptyValue) {
  ScratchFile file(FromHex("69 00 52 07 00 0C 00 01 00 02 00 03"));
  file.Seek(3);
  ComPtr<IKorvelAttribute2> attribute = NewAttribute();
  ASSERT_EQ(attribute->Load(file.handle(), 0x52), S_OK);
  const Value value = ValueOf(attribute.get());
  EXPECT_EQ(value.hr, S_OK);
  EXPECT_EQ(value.count, 0);
  EXPECT_EQ(RecordHex(attribute), "69 00 52 07 00 10 00 01 00 02 00 03 00 00 00 00");
}

// Loading accepts a longer value than PutValue does, so the limit has to be checked again when the
// record is built.
TEST_F(AttributeRecordTest, ARecordLengthTooLargeToSaveAgainIsRefusedOnSave) {
  // 65535 loads as Size 65523, whose padded record would need a length of 65536.
  Bytes bytes = FromHex("69 00 52 00 FF FF 00 00 00 00 00 00");
  bytes.resize(65535, 0x5A);
  ScratchFile file(bytes);
  file.Seek(3);
  ComPtr<IKorvelAttribute2> attribute = NewAttribute();
  ASSERT_EQ(attribute->Load(file.handle(), 0x52), S_OK);
  auto renderer = As<IKorvelAttributeRenderer2>(attribute, IID_IKorvelAttributeRenderer2);
  ScopedTaskMem<BYTE> data;
  LONG size = -1;
  EXPECT_EQ(renderer->GetAttributeData(&size, &data), E_FAIL);
  EXPECT_EQ(data.get(), nullptr);
  file.Seek(0);
  // No bound is set here, so the refusal comes from the record length alone. It happens before the
  // first write, as the unchanged file shows.
  EXPECT_EQ(renderer->SaveAttribute(file.handle(), 0xFFFFFFFF), E_FAIL);
  EXPECT_EQ(file.Contents(), bytes);  // nothing written
  // Shortened to what fits, it saves again.
  ASSERT_EQ(attribute->put_Size(65520), S_OK);
  EXPECT_EQ(renderer->GetAttributeData(&size, &data), S_OK);
  EXPECT_EQ(size, 65532);
}

// Starting at 100, a 16-byte record ends at 116. A bound of 115 is refused without writing or
// moving the handle, while 116 is accepted because the bound is the first offset the record may
// not occupy.
TEST_F(AttributeRecordTest, SaveAttributeWritesOnlyARecordThatEndsAtOrBeforeTheBound) {
  ScratchFile file(Bytes(100, 0));
  ComPtr<IKorvelAttribute2> attribute = NewAttribute();
  auto renderer = As<IKorvelAttributeRenderer>(attribute, IID_IKorvelAttributeRenderer);
  file.Seek(100);
  EXPECT_EQ(renderer->SaveAttribute(file.handle(), 115), E_FAIL);
  EXPECT_EQ(file.Contents().size(), 100u);
  EXPECT_EQ(file.Position(), 100u);
  EXPECT_EQ(renderer->SaveAttribute(file.handle(), 116), S_OK);
  EXPECT_EQ(file.Position(), 116u);
  EXPECT_EQ(file.Hex(100, 16), "69 00 00 00 00 10 00 00 00 00 00 00 00 00 00 00");
}

// The five-byte value makes a save use three separate writes: header, value and three bytes of
// padding. A write that succeeds but comes back short is reported just like one that fails.
TEST_F(AttributeRecordTest, FailedReadsAndWritesGiveTheirCodes) {
  ComPtr<IKorvelAttribute2> attribute = NewAttribute();
  PutBytes(attribute.get(), "41 42 43 44 45");
  auto renderer = As<IKorvelAttributeRenderer>(attribute, IID_IKorvelAttributeRenderer);
  struct Case {
    const char* name;
    platform::faults::Fault fault;
  } const writes[] = {
      {"header write fails", FailNth(Op::kWrite, 1)},
      {"value write short", ShortenNth(Op::kWrite, 2)},
      {"padding write fails", FailNth(Op::kWrite, 3)},
  };
  for (const Case& c : writes) {
    SCOPED_TRACE(c.name);
    ScratchFile file;
    ScopedFault fault(c.fault);
    EXPECT_EQ(renderer->SaveAttribute(file.handle(), 0xFFFFFFFF), KV_E_WRITE);
    EXPECT_EQ(fault.fired(), 1u);
  }
  {
    ScratchFile file;
    // Saving needs the handle's position to compare with the bound, and it asks for it even when
    // no bound is set, so the first move can fail here too.
    ScopedFault fault(FailNth(Op::kMove, 1));
    EXPECT_EQ(renderer->SaveAttribute(file.handle(), 0xFFFFFFFF), KV_E_SEEK);
  }

  const Case reads[] = {
      {"header read short", ShortenNth(Op::kRead, 1)},
      {"value read fails", FailNth(Op::kRead, 2)},
  };
  for (const Case& c : reads) {
    SCOPED_TRACE(c.name);
    ScratchFile file(FromHex("69 00 52 00 00 14 00 00 00 00 00 00 41 42 43 44 45 00 00 00"));
    file.Seek(3);
    ComPtr<IKorvelAttribute2> loaded = NewAttribute();
    // Created after the file is filled and positioned, so read number 1 is the header and number 2
    // the value.
    ScopedFault fault(c.fault);
    EXPECT_EQ(loaded->Load(file.handle(), 0x52), KV_E_READ);
  }
}

// The header comes in one read; one cut short still sets the fields it brought in full.
TEST_F(AttributeRecordTest, AShortHeaderReadKeepsTheFieldsItBrought) {
  ScratchFile file(FromHex("69 00 52 7E 00 14 12 34 56 78 9A BC 41 42 43 44 45 00 00 00"));
  file.Seek(3);
  ComPtr<IKorvelAttribute2> loaded = NewAttribute();
  // A marker value, distinct from the 0x1234 in the file, shows whether the short read touched the
  // field.
  ASSERT_EQ(loaded->put_Maker(0x0001), S_OK);
  {
    ScopedFault fault(ShortenNth(Op::kRead, 1));  // 4 of the 9 bytes: Reserved3 and L
    EXPECT_EQ(loaded->Load(file.handle(), 0x52), KV_E_READ);
  }
  BYTE reserved3 = 0;
  USHORT maker = 0;
  USHORT size = 0;
  ASSERT_EQ(loaded->get_Reserved3(&reserved3), S_OK);
  ASSERT_EQ(loaded->get_Maker(&maker), S_OK);
  ASSERT_EQ(loaded->get_Size(&size), S_OK);
  EXPECT_EQ(reserved3, 0x7E);
  EXPECT_EQ(maker, 0x0001);  // not read in full: as it was
  // The length field arrived in full and promises eight value bytes, but Size describes the value
  // held and not the header, so it stays 0.
  EXPECT_EQ(size, 0);        // no value came with it
}

// Replacing a value drops the old one before the new buffer is allocated, so a failure leaves
// none. Reading and rendering only allocate a copy, and their failure leaves the value in place.
TEST_F(AttributeRecordTest, AllocationFailuresGiveOutOfMemory) {
  ComPtr<IKorvelAttribute2> attribute = NewAttribute();
  PutBytes(attribute.get(), "41 42");
  {
    ScopedFault fault(FailNth(Op::kAlloc, 1));
    EXPECT_EQ(attribute->PutValue(FromHex("01").data(), 1), E_OUTOFMEMORY);
  }
  // The old value is gone and none is held.
  USHORT size = 9;
  attribute->get_Size(&size);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(ValueOf(attribute.get()).hr, KV_E_NO_VALUE);

  PutBytes(attribute.get(), "41 42");
  auto renderer = As<IKorvelAttributeRenderer2>(attribute, IID_IKorvelAttributeRenderer2);
  {
    ScopedFault fault(FailNth(Op::kAlloc, 1));
    EXPECT_EQ(ValueOf(attribute.get()).hr, E_OUTOFMEMORY);
  }
  {
    // Rendering still has a value to work with after the failed GetValue above. Its own failure
    // sets the buffer to null and the length to 0.
    ScopedFault fault(FailNth(Op::kAlloc, 1));
    ScopedTaskMem<BYTE> data;
    LONG length = -1;
    EXPECT_EQ(renderer->GetAttributeData(&length, &data), E_OUTOFMEMORY);
    EXPECT_EQ(data.get(), nullptr);
    EXPECT_EQ(length, 0);
  }
  {
    ScratchFile file(FromHex("69 00 52 00 00 10 00 00 00 00 00 00 41 42 43 44"));
    file.Seek(3);
    ScopedFault fault(FailNth(Op::kAlloc, 1));
    EXPECT_EQ(attribute->Load(file.handle(), 0x52), E_OUTOFMEMORY);
    // Load gives up the old value as well, so after a failed allocation the attribute no longer
    // holds the two bytes stored before.
    EXPECT_EQ(ValueOf(attribute.get()).hr, KV_E_NO_VALUE);
  }
}

// The attribute holds no value, yet GetValue answers E_POINTER and not KV_E_NO_VALUE, so the
// pointers are checked before the state.
TEST_F(AttributeRecordTest, NullOutPointersGiveEPointer) {
  ComPtr<IKorvelAttribute2> attribute = NewAttribute();
  auto renderer = As<IKorvelAttributeRenderer2>(attribute, IID_IKorvelAttributeRenderer2);
  BYTE* data = nullptr;
  LONG count = 0;
  EXPECT_EQ(attribute->get_id(nullptr), E_POINTER);
  EXPECT_EQ(attribute->get_Size(nullptr), E_POINTER);
  EXPECT_EQ(attribute->get_Maker(nullptr), E_POINTER);
  EXPECT_EQ(attribute->get_Char(nullptr), E_POINTER);
  EXPECT_EQ(attribute->get_Reserved3(nullptr), E_POINTER);
  EXPECT_EQ(attribute->get_ReservedA(nullptr), E_POINTER);
  EXPECT_EQ(attribute->GetValue(nullptr, &count), E_POINTER);
  EXPECT_EQ(attribute->GetValue(&data, nullptr), E_POINTER);
  EXPECT_EQ(renderer->GetAttributeData(nullptr, &data), E_POINTER);
  EXPECT_EQ(renderer->GetAttributeData(&count, nullptr), E_POINTER);
}

}  // namespace
}  // namespace testing
}  // namespace korvel
