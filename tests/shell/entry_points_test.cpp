/*
 * Checks the library's entry points: DllGetClassObject hands out one shared factory for a class
 * and refuses bad requests, while DllCanUnloadNow reports whether anything is still held.
 * Factories, objects and server locks all count towards that answer. The state belongs to the
 * whole process, so a test has to give back everything it took, or a later one that expects S_OK
 * fails.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "korvel/comptr.h"
#include "korvel/korvel.h"

namespace korvel {
namespace {

constexpr BOOL kLock = 1;
constexpr BOOL kUnlock = 0;

TEST(EntryPointsTest, OneFactoryPerClassIsKept) {
  for (const CLSID* clsid : {&CLSID_KorvelNameFile, &CLSID_KorvelAudioFile}) {
    ComPtr<IClassFactory> first, second;
    ASSERT_EQ(DllGetClassObject(*clsid, IID_IClassFactory, first.out()), S_OK);
    // Both pointers are held while they are compared, so equal addresses cannot come from a freed
    // factory whose memory was used again.
    ASSERT_EQ(DllGetClassObject(*clsid, IID_IClassFactory, second.out()), S_OK);
    EXPECT_EQ(first.get(), second.get());
  }
  ComPtr<IClassFactory> name_file, audio_file;
  ASSERT_EQ(DllGetClassObject(CLSID_KorvelNameFile, IID_IClassFactory, name_file.out()), S_OK);
  ASSERT_EQ(DllGetClassObject(CLSID_KorvelAudioFile, IID_IClassFactory, audio_file.out()), S_OK);
  EXPECT_NE(name_file.get(), audio_file.get());
}

TEST(EntryPointsTest, ThreadsAskingAtOnceGetTheSameFactory) {
  constexpr int kThreads = 8;
  // Sized before the threads start, so the vector never moves and each thread writes only its own
  // slot; the slots are read after the joins.
  std::vector<IClassFactory*> seen(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Takes t by value, because the loop changes it while the thread may still be starting.
    threads.emplace_back([&seen, t] {
      DllGetClassObject(CLSID_KVALTempo, IID_IClassFactory, reinterpret_cast<void**>(&seen[t]));
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (IClassFactory* factory : seen) {
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory, seen[0]);
  }
  // Each of the eight calls returned its own reference to the shared factory, so eight releases
  // are needed before the library can unload.
  for (IClassFactory* factory : seen) factory->Release();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

TEST(EntryPointsTest, BadRequestsAreRefused) {
  const CLSID unknown = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(DllGetClassObject(unknown, IID_IClassFactory, &out), static_cast<HRESULT>(0x80040111));
  EXPECT_EQ(out, nullptr);
  // A valid id of the library, but of its type library and not of a class, so it is refused like
  // an unknown one.
  EXPECT_EQ(DllGetClassObject(LIBID_KORVELLib, IID_IClassFactory, &out),
            static_cast<HRESULT>(0x80040111));
  EXPECT_EQ(DllGetClassObject(CLSID_KorvelNameFile, IID_IClassFactory, nullptr), E_POINTER);
  out = reinterpret_cast<void*>(0x1);
  // The class is known, but its factory does not offer the interfaces of the objects it makes,
  // hence a different code.
  EXPECT_EQ(DllGetClassObject(CLSID_KorvelNameFile, IID_IKorvelNameFile, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(DllCanUnloadNow(), S_OK);  // a refused request holds nothing
}

TEST(EntryPointsTest, CanUnloadOnlyWhenNothingLives) {
  ASSERT_EQ(DllCanUnloadNow(), S_OK) << "something of the library is still alive";
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(DllGetClassObject(CLSID_KorvelNameFile, IID_IClassFactory, factory.out()), S_OK);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // a held factory counts

  ComPtr<IKorvelNameFile> first, second;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IKorvelNameFile, first.out()), S_OK);
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IKorvelNameFile, second.out()), S_OK);
  // The lock is counted apart from references, so it survives the release of the factory pointer
  // below.
  ASSERT_EQ(factory->LockServer(kLock), S_OK);
  factory.Reset();
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  first.Reset();
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  second.Reset();
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);  // the server lock still holds

  // The lock belongs to the library and not to one pointer: a factory fetched later can undo it.
  // That factory counts too, so unloading is possible only after its Reset.
  ASSERT_EQ(DllGetClassObject(CLSID_KorvelNameFile, IID_IClassFactory, factory.out()), S_OK);
  ASSERT_EQ(factory->LockServer(kUnlock), S_OK);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  factory.Reset();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);

  // An object made through the runtime counts the same way.
  ComPtr<IKorvelNameFile> made;
  ASSERT_EQ(CoCreateInstance(CLSID_KorvelNameFile, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IKorvelNameFile, made.out()),
            S_OK);
  EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
  made.Reset();
  EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

}  // namespace
}  // namespace korvel
