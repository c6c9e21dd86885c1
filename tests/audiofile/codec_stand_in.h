// A stand-in for the codec information component, registered for the scope of a test: it
// answers one descriptor (or one failure) for every mode and counts what is asked of it.
#ifndef KORVEL_TESTS_AUDIOFILE_CODEC_STAND_IN_H_
#define KORVEL_TESTS_AUDIOFILE_CODEC_STAND_IN_H_

#include <gtest/gtest.h>

#include <atomic>

#include "korvel/korvel.h"

namespace korvel {
namespace testing {

// Shared by the factory and each object it makes through a raw pointer, so it must outlive them
// all. `created` only grows, while `live` falls again on destruction: two objects made and one
// released give 2 and 1. `last_mode` stays -100 until the first query.
struct CodecStandInState {
  ULONG descriptor = 0;
  HRESULT answer = S_OK;
  int created = 0;
  int live = 0;
  int queries = 0;
  LONG last_mode = -100;
};

class StandInCodecInfo final : public IKorvelCodecInfo {
 public:
  explicit StandInCodecInfo(CodecStandInState* state) : state_(state) {
    ++state_->created;
    ++state_->live;
  }
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IKorvelCodecInfo)) {
      *ppv = static_cast<IKorvelCodecInfo*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  // The count left is copied to a local because `refs_` no longer exists after `delete this`.
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) {
      --state_->live;
      delete this;
    }
    return left;
  }
  HRESULT GetUnitDescriptor(LONG Mode, ULONG* pDescriptor) override {
    // Counted before the checks, so calls with a null pointer or a failing `answer` show up too.
    ++state_->queries;
    state_->last_mode = Mode;
    if (pDescriptor == nullptr) return E_POINTER;
    // A failing `answer` leaves the caller's descriptor untouched; any success code in it comes
    // back as S_OK.
    if (FAILED(state_->answer)) return state_->answer;
    *pDescriptor = state_->descriptor;
    return S_OK;
  }

 private:
  // Private, so an object can only end through Release, which keeps `live` right.
  ~StandInCodecInfo() = default;
  CodecStandInState* state_;
  std::atomic<ULONG> refs_{0};
};

class StandInCodecFactory final : public IClassFactory {
 public:
  explicit StandInCodecFactory(CodecStandInState* state) : state_(state) {}
  virtual ~StandInCodecFactory() = default;
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Lives on the test's stack; the runtime's references only need to balance.
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override { return --refs_; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* object = new StandInCodecInfo(state_);
    // A new object starts at zero references, so this one holds it during the query. On success
    // the count goes 1, 2, 1 and the caller owns the last; on an unknown interface it goes 1, 0
    // and Release deletes the object.
    object->AddRef();
    const HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }
  ULONG refs() const { return refs_; }

 private:
  CodecStandInState* state_;
  std::atomic<ULONG> refs_{0};
};

// Registers the stand-in under CLSID_KorvelCodecInfo until the end of the scope.
class ScopedCodecComponent {
 public:
  explicit ScopedCodecComponent(ULONG descriptor) : factory_(&state) {
    state.descriptor = descriptor;
    EXPECT_EQ(CoRegisterClassObject(CLSID_KorvelCodecInfo, &factory_, CLSCTX_INPROC_SERVER,
                                    REGCLS_MULTIPLEUSE, &cookie_),
              S_OK);
  }
  ~ScopedCodecComponent() {
    // Revoking comes first because the registration itself holds references to the factory, which
    // would spoil the zero check below.
    EXPECT_EQ(CoRevokeClassObject(cookie_), S_OK);
    EXPECT_EQ(factory_.refs(), 0u);
    EXPECT_EQ(state.live, 0) << "a codec information object was not released";
  }
  // A copy would revoke the same cookie twice, and its factory would still point at the first
  // object's state.
  ScopedCodecComponent(const ScopedCodecComponent&) = delete;
  ScopedCodecComponent& operator=(const ScopedCodecComponent&) = delete;

  // Public so that a test can change the answer or read the counters while registered.
  CodecStandInState state;

 private:
  StandInCodecFactory factory_;
  DWORD cookie_ = 0;
};

}  // namespace testing
}  // namespace korvel

#endif  // KORVEL_TESTS_AUDIOFILE_CODEC_STAND_IN_H_
