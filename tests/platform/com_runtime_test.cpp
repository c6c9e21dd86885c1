/*
 * Exercises the COM-style runtime calls: string and task memory, GUID comparison and text, class
 * objects and apartment setup. Allocation failures are injected by a ScopedFault that acts while
 * it is in scope. The creation tests need a class object, so CountingFactory sits on the test's
 * stack, is registered and revoked there, and shows through its public counters which calls
 * reached it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "korvel/comptr.h"
#include "korvel/korvel.h"
#include "support/test_support.h"

namespace korvel {
namespace {

using platform::faults::Op;
using testing::FailNth;
using testing::ScopedFault;

TEST(StringAllocator, LengthPrefixAndTerminator) {
  BSTR text = SysAllocString(u"Korvel");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 6u);
  EXPECT_EQ(SysStringByteLen(text), 12u);
  ULONG prefix;
  std::memcpy(&prefix, reinterpret_cast<char*>(text) - 4, 4);
  EXPECT_EQ(prefix, 12u);  // byte length before the first unit
  EXPECT_EQ(text[6], 0);
  SysFreeString(text);
}

TEST(StringAllocator, EmbeddedZeroKeepsFullLength) {
  // The braces give three units and no terminator, so the zero found at text[3] has to come from
  // the allocator. A length found by scanning for a zero would stop at 1.
  const OLECHAR units[] = {u'A', 0, u'B'};
  BSTR text = SysAllocStringLen(units, 3);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 3u);
  EXPECT_EQ(text[2], u'B');
  EXPECT_EQ(text[3], 0);
  SysFreeString(text);
}

TEST(StringAllocator, NullInputs) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);  // accepted
  // A null source with a length asks for a zero-filled string. The loop runs to index 4 inclusive
  // to cover the four units and the terminator.
  BSTR blank = SysAllocStringLen(nullptr, 4);
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(SysStringLen(blank), 4u);
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(blank[i], 0);
  SysFreeString(blank);
  // At two bytes a unit this length needs 0x1FFFFFFE0 bytes, more than the 32-bit prefix can
  // express.
  EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFF0u), nullptr);  // too long: refused
}

TEST(StringAllocator, AllocationFaultGivesNull) {
  ScopedFault fault(FailNth(Op::kAlloc, 1));
  EXPECT_EQ(SysAllocString(u"x"), nullptr);
  BSTR second = SysAllocString(u"y");  // only the first call failed
  EXPECT_NE(second, nullptr);
  SysFreeString(second);
}

TEST(TaskAllocator, AllocFreeAndFault) {
  void* block = CoTaskMemAlloc(64);
  ASSERT_NE(block, nullptr);
  std::memset(block, 0xAB, 64);
  CoTaskMemFree(block);
  CoTaskMemFree(nullptr);
  void* empty = CoTaskMemAlloc(0);  // a zero-size request still gives freeable memory
  EXPECT_NE(empty, nullptr);
  CoTaskMemFree(empty);
  // The fault is set up after the earlier requests, so it counts just the two below; with
  // from_then_on both fail and fired() reaches 2.
  ScopedFault fault(FailNth(Op::kAlloc, 1, /*from_then_on=*/true));
  EXPECT_EQ(CoTaskMemAlloc(8), nullptr);
  EXPECT_EQ(CoTaskMemAlloc(8), nullptr);
  EXPECT_EQ(fault.fired(), 2u);
}

TEST(Guid, EqualityAndTextForm) {
  const GUID a = {0x12345678, 0x9ABC, 0xDEF0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
  GUID b = a;
  EXPECT_TRUE(IsEqualGUID(a, b));
  // Turns the last byte from EF into EE, so a comparison that stopped short of the final byte
  // would still call the two equal.
  b.Data4[7] ^= 1;
  EXPECT_FALSE(IsEqualGUID(a, b));
  EXPECT_FALSE(IsEqualIID(IID_IUnknown, IID_IClassFactory));

  // Two braces, 32 hex digits and four hyphens make 38 characters; the terminator makes 39, and
  // the returned count includes it.
  OLECHAR text[39];
  ASSERT_EQ(StringFromGUID2(a, text, 39), 39);
  EXPECT_EQ(std::u16string(text), u"{12345678-9ABC-DEF0-0123-456789ABCDEF}");
  EXPECT_EQ(StringFromGUID2(a, text, 38), 0);  // too small: nothing

  GUID parsed;
  ASSERT_EQ(CLSIDFromString(text, &parsed), S_OK);
  EXPECT_TRUE(IsEqualGUID(parsed, a));
  EXPECT_EQ(CLSIDFromString(u"{1234}", &parsed), CO_E_CLASSSTRING);
}

TEST(Creation, UnknownClassIsNotRegistered) {
  const CLSID unknown = {0xDEADBEEF, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  // Starts non-null so that the later null check proves the failing call cleared the output.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(unknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            static_cast<HRESULT>(0x80040154));
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(CoCreateInstance(unknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr),
            E_POINTER);
}

// A class object registered at run time, counting what it made.
class CountingFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  // Counts without deleting, because the factory belongs to the test's stack frame.
  ULONG Release() override { return --refs; }
  HRESULT CreateInstance(IUnknown*, REFIID riid, void** ppv) override {
    ++made;
    return QueryInterface(riid, ppv);  // hands out itself: enough to see the call arrive
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
  ULONG refs = 0;
  int made = 0;
};

TEST(Creation, RegisteredClassIsCreatedThenRevoked) {
  const CLSID clsid = {0x0BADF00D, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
  CountingFactory factory;
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(clsid, static_cast<IClassFactory*>(&factory),
                                  CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
            S_OK);
  EXPECT_EQ(factory.refs, 1u);  // the registration holds one reference
  IUnknown* object = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&object)),
            S_OK);
  EXPECT_EQ(factory.made, 1);
  // The object is the factory itself, so this gives back the reference QueryInterface took for the
  // caller. The registration's own reference remains, and revoking brings the count to 0.
  object->Release();
  ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
  EXPECT_EQ(factory.refs, 0u);
  // A cookie works once; the second revoke is refused, and the class is unknown again to
  // CoCreateInstance.
  EXPECT_EQ(CoRevokeClassObject(cookie), E_INVALIDARG);
  EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&object)),
            static_cast<HRESULT>(0x80040154));
}

TEST(Apartment, NoOpsSucceed) {
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  CoUninitialize();
}

}  // namespace
}  // namespace korvel
