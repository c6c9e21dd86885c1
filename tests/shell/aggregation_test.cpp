// The object model through two small test classes: an inner one that can be aggregated and an
// outer one that aggregates it, as the typed attributes do.
#include <gtest/gtest.h>

#include "korvel/comptr.h"
#include "korvel/korvel.h"
#include "shell/class_table.h"
#include "shell/com_object.h"
#include "shell/module.h"
#include "support/test_support.h"

namespace korvel {
namespace {

// The three ids differ in their first number only, which is enough because the comparison covers
// the whole id.
const IID IID_ITestInner = {0x7E570001, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
const IID IID_ITestOuter = {0x7E570002, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
const CLSID CLSID_TestInner = {0x7E570003, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};

// The destructor is protected and not virtual, so deleting through the interface does not compile;
// an object can only be let go with Release.
struct ITestInner : public IUnknown {
  virtual int Answer() = 0;

 protected:
  ~ITestInner() = default;
};

struct ITestOuter : public IUnknown {
  virtual ULONG Count() = 0;

 protected:
  ~ITestOuter() = default;
};

// Number of TestInner objects alive, kept by its constructor and destructor, so that tests can see
// when the inner object really goes away.
int g_inner_alive = 0;

// The part that gets aggregated. It hands the outer unknown to ComObject, which then forwards the
// reference counting and queries made through ITestInner; the class itself only names its own
// interface.
class TestInner : public ComObject<ITestInner> {
 public:
  explicit TestInner(IUnknown* outer) : ComObject(outer) { ++g_inner_alive; }
  ~TestInner() override { --g_inner_alive; }
  int Answer() override { return 42; }

 protected:
  void* FindInterface(REFIID riid) override {
    // The result travels as void*, so the cast to the interface must come first: the caller will
    // use the address as an ITestInner pointer without any further adjustment.
    return IsEqualIID(riid, IID_ITestInner) ? static_cast<ITestInner*>(this) : nullptr;
  }
};

// Counts its own references so the test can see where the inner object forwards them.
class TestOuter : public ComObject<ITestOuter> {
 public:
  explicit TestOuter(IUnknown* outer) : ComObject(outer) {}
  ~TestOuter() override {
    // Null when FinalConstruct never ran or failed. Otherwise this gives back the reference
    // CoCreateInstance handed out, and because inner_ is the non-delegating unknown, it lowers the
    // inner object's own count and not that of the object being destroyed.
    if (inner_ != nullptr) inner_->Release();
  }
  HRESULT FinalConstruct() override {
    // Passes the controlling unknown and not this, so that the inner object would still forward to
    // the outermost object if TestOuter were aggregated itself. The request has to be for
    // IID_IUnknown, the one interface an aggregated creation may ask for. A failure code returned
    // here makes CreateComObject fail with the same code.
    return CoCreateInstance(CLSID_TestInner, ControllingUnknown(), CLSCTX_INPROC_SERVER,
                            IID_IUnknown, reinterpret_cast<void**>(&inner_));
  }
  ULONG Count() override {
    // Reads the count without changing it, since Release returns what is left. With one reference
    // held, AddRef makes it 2 and Release returns 1.
    AddRef();
    return Release();
  }
  IUnknown* inner() const { return inner_; }

 protected:
  void* FindInterface(REFIID riid) override {
    return IsEqualIID(riid, IID_ITestOuter) ? static_cast<ITestOuter*>(this) : nullptr;
  }
  HRESULT QueryInnerInterface(REFIID riid, void** ppv) override {
    // Goes to the inner object's own unknown, which finds ITestInner there. The pointer it returns
    // counts on the outer object, so a client's reference to the inner interface keeps the whole
    // aggregate alive.
    if (IsEqualIID(riid, IID_ITestInner)) return inner_->QueryInterface(riid, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
  }

 private:
  IUnknown* inner_ = nullptr;  // the inner object's non-delegating unknown
};

// Lives inside the test fixture, so its lifetime does not depend on references: AddRef and Release
// return fixed numbers, and Release never reports zero.
class InnerFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *ppv = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    // Passes outer on to the constructor of TestInner; this is how the inner object learns whom to
    // forward to.
    return CreateComObject<TestInner>(outer, riid, ppv);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
};

// Registers the inner class for each test, because TestOuter creates its inner object by class id
// through the runtime. TearDown revokes it before factory_ is destroyed, so the runtime is not
// left with a pointer to a dead factory.
class AggregationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CoRegisterClassObject(CLSID_TestInner, &factory_, CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &cookie_),
              S_OK);
  }
  void TearDown() override { CoRevokeClassObject(cookie_); }
  InnerFactory factory_;
  DWORD cookie_ = 0;
};

TEST_F(AggregationTest, InnerInterfaceForwardsToOuter) {
  ComPtr<ITestOuter> outer;
  ASSERT_EQ(CreateComObject<TestOuter>(nullptr, IID_ITestOuter, outer.out()), S_OK);
  EXPECT_EQ(outer->Count(), 1u);

  ComPtr<ITestInner> inner;
  ASSERT_EQ(outer->QueryInterface(IID_ITestInner, inner.out()), S_OK);
  EXPECT_EQ(inner->Answer(), 42);
  EXPECT_EQ(outer->Count(), 2u);  // the inner interface's reference counts on the outer object

  // An explicit AddRef on the inner interface must move the outer count from 2 to 3, and the
  // Release take it back, which shows that both calls are forwarded.
  inner->AddRef();
  EXPECT_EQ(outer->Count(), 3u);
  inner->Release();
  EXPECT_EQ(outer->Count(), 2u);

  // A query through the inner interface reaches the outer object's own interfaces.
  ComPtr<ITestOuter> again;
  ASSERT_EQ(inner->QueryInterface(IID_ITestOuter, again.out()), S_OK);
  EXPECT_EQ(again.get(), outer.get());
  // COM decides whether two pointers belong to one object by comparing their IUnknown, so both
  // routes have to end at the same address.
  ComPtr<IUnknown> identity_outer, identity_inner;
  outer->QueryInterface(IID_IUnknown, identity_outer.out());
  inner->QueryInterface(IID_IUnknown, identity_inner.out());
  EXPECT_EQ(identity_outer.get(), identity_inner.get());  // one identity for the aggregate
}

TEST_F(AggregationTest, NonDelegatingUnknownKeepsItsOwnCount) {
  ComPtr<ITestOuter> outer;
  ASSERT_EQ(CreateComObject<TestOuter>(nullptr, IID_ITestOuter, outer.out()), S_OK);
  // The cast down is valid because CreateComObject made exactly this class.
  auto* object = static_cast<TestOuter*>(outer.get());
  IUnknown* own = object->inner();
  // The count starts at 1, the reference held in inner_. Going to 2 and back to 1 leaves that
  // reference in place for the destructor of TestOuter.
  EXPECT_EQ(own->AddRef(), 2u);  // the inner's own count, not the outer's
  EXPECT_EQ(own->Release(), 1u);
  EXPECT_EQ(outer->Count(), 1u);
  // Declared after outer and therefore released before it, while the inner object still exists.
  ComPtr<IUnknown> self;
  ASSERT_EQ(own->QueryInterface(IID_IUnknown, self.out()), S_OK);
  EXPECT_EQ(self.get(), own);  // IUnknown of the inner part is its non-delegating one
}

TEST_F(AggregationTest, InnerLivesAsLongAsOuter) {
  EXPECT_EQ(g_inner_alive, 0);
  // Later counts are compared with this value, so locks held elsewhere in the program do not
  // disturb the test.
  const LONG locks_before = ModuleLockCount();
  {
    ComPtr<ITestOuter> outer;
    ASSERT_EQ(CreateComObject<TestOuter>(nullptr, IID_ITestOuter, outer.out()), S_OK);
    EXPECT_EQ(g_inner_alive, 1);
    EXPECT_EQ(ModuleLockCount(), locks_before + 2);  // outer and inner both count
  }
  EXPECT_EQ(g_inner_alive, 0);
  EXPECT_EQ(ModuleLockCount(), locks_before);
}

TEST_F(AggregationTest, AggregatedCreationOnlyForIUnknown) {
  ComPtr<ITestOuter> outer;
  ASSERT_EQ(CreateComObject<TestOuter>(nullptr, IID_ITestOuter, outer.out()), S_OK);
  // Starts as a non-null value, so the check for nullptr below proves that the failing call
  // cleared it. Other tests here use the same trick.
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(
      CoCreateInstance(CLSID_TestInner, outer.get(), CLSCTX_INPROC_SERVER, IID_ITestInner, &object),
      static_cast<HRESULT>(0x80040110));
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(g_inner_alive, 1);  // only the outer's own inner object
}

TEST_F(AggregationTest, NullOutPointerAndUnknownInterface) {
  ComPtr<ITestOuter> outer;
  ASSERT_EQ(CreateComObject<TestOuter>(nullptr, IID_ITestOuter, outer.out()), S_OK);
  EXPECT_EQ(outer->QueryInterface(IID_ITestInner, nullptr), E_POINTER);
  EXPECT_EQ(CreateComObject<TestOuter>(nullptr, IID_ITestOuter, nullptr), E_POINTER);
  const IID other = {0x7E57FFFF, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
  void* p = reinterpret_cast<void*>(1);
  EXPECT_EQ(outer->QueryInterface(other, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
}

TEST_F(AggregationTest, FailedConstructionStepCreatesNothing) {
  CoRevokeClassObject(cookie_);  // the inner class is gone: the outer's step fails
  void* object = reinterpret_cast<void*>(1);
  const LONG locks_before = ModuleLockCount();
  // The outer object is already constructed when its FinalConstruct fails. The code of that step
  // must come back unchanged, and the half-made object must be destroyed, which the unchanged lock
  // count shows.
  EXPECT_EQ(CreateComObject<TestOuter>(nullptr, IID_ITestOuter, &object),
            static_cast<HRESULT>(0x80040154));
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(ModuleLockCount(), locks_before);
  // Registers the class again so that TearDown has a valid cookie to revoke.
  ASSERT_EQ(CoRegisterClassObject(CLSID_TestInner, &factory_, CLSCTX_INPROC_SERVER,
                                  REGCLS_MULTIPLEUSE, &cookie_),
            S_OK);
}

TEST_F(AggregationTest, OutOfMemoryWhileCreating) {
  // Makes the first allocation from here on fail; the fault ends with the scope.
  testing::ScopedFault fault(testing::FailNth(platform::faults::Op::kAlloc, 1));
  void* object = reinterpret_cast<void*>(1);
  EXPECT_EQ(CreateComObject<TestOuter>(nullptr, IID_ITestOuter, &object), E_OUTOFMEMORY);
  EXPECT_EQ(object, nullptr);
}

TEST(ClassTable, NamesResolveInTableOrder) {
  // Row i here, entry i of kClasses and entry i of kClassTable describe the same class, so a new
  // class has to be added at the same position in all three.
  const char* const kExpected[][2] = {
      {"Korvel.KorvelAudioFile.1", "Korvel.KorvelAudioFile"},
      {"Korvel.KorvelAudioPbList.1", "Korvel.KorvelAudioPbList"},
      {"Korvel.KorvelAttributeList.1", "Korvel.KorvelAttributeList"},
      {"Korvel.KorvelAttribute.1", "Korvel.KorvelAttribute"},
      {"Korvel.KorvelAttributeFactory.1", "Korvel.KorvelAttributeFactory"},
      {"KVInfo.KorvelAlbumFile.1", "KVInfo.KorvelAlbumFile"},
      {"KVInfo.KVALSeq.1", "KVInfo.KVALSeq"},
      {"KVInfo.KVALPar.1", "KVInfo.KVALPar"},
      {"KVInfo.KVALMediaObject.1", "KVInfo.KVALMediaObject"},
      {"KVInfo.KVALTempo.1", "KVInfo.KVALTempo"},
      {"KVInfo.KVALFactory.1", "KVInfo.KVALFactory"},
      {"KVInfo.KorvelNameFile.1", "KVInfo.KorvelNameFile"},
      {"Korvel.KVAThumbnail.1", "Korvel.KVAThumbnail"},
  };
  const CLSID* const kClasses[] = {
      &CLSID_KorvelAudioFile,
      &CLSID_KorvelAudioPbList,
      &CLSID_KorvelAttributeList,
      &CLSID_KorvelAttribute,
      &CLSID_KorvelAttributeFactory,
      &CLSID_KorvelAlbumFile,
      &CLSID_KVALSeq,
      &CLSID_KVALPar,
      &CLSID_KVALMediaObject,
      &CLSID_KVALTempo,
      &CLSID_KVALFactory,
      &CLSID_KorvelNameFile,
      &CLSID_KVAThumbnail,
  };
  // Must stop the test when it fails: the loop below indexes both local arrays up to kClassCount.
  ASSERT_EQ(kClassCount, 13u);
  for (size_t i = 0; i < kClassCount; ++i) {
    SCOPED_TRACE(kExpected[i][0]);
    EXPECT_STREQ(kClassTable[i].prog_id, kExpected[i][0]);
    EXPECT_STREQ(kClassTable[i].version_independent, kExpected[i][1]);
    EXPECT_EQ(std::string(kClassTable[i].description),
              std::string(kClassTable[i].type_name) + " Class");
    // The versioned and the version-independent name must both lead to the same class id.
    for (const char* name : kExpected[i]) {
      CLSID found;
      ASSERT_EQ(CLSIDFromProgID(testing::U16(name).c_str(), &found), S_OK);
      EXPECT_TRUE(IsEqualCLSID(found, *kClasses[i]));
    }
  }
  CLSID none;
  EXPECT_EQ(CLSIDFromProgID(u"Korvel.Nothing", &none), CO_E_CLASSSTRING);
  ASSERT_EQ(CLSIDFromProgID(u"korvel.korvelaudiofile", &none), S_OK);  // as registry keys
  EXPECT_TRUE(IsEqualCLSID(none, CLSID_KorvelAudioFile));
  // Another version number is not matched to the existing class, although the part in front of it
  // is known.
  EXPECT_EQ(CLSIDFromProgID(u"Korvel.KorvelAudioFile.2", &none), CO_E_CLASSSTRING);
  EXPECT_EQ(CLSIDFromProgID(nullptr, &none), E_INVALIDARG);
}

}  // namespace
}  // namespace korvel
