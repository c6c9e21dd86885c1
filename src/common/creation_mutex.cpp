/*
 * Builds the name of a system-wide mutex and runs a caller's step while owning it. The name
 * depends on the system's version code, and the step's result is passed back unchanged after the
 * release.
 */
#include "common/creation_mutex.h"

#include "common/cx_os_version.h"
#include "korvel/platform.h"
#include "korvel/result_codes.h"

namespace korvel {

namespace {
constexpr char kCreationMutexName[] = "KorvelAudioFileCreate";
constexpr char kGlobalNamespace[] = "Global\\";
constexpr int32_t kSharedNamespaceCode = 7;
}  // namespace

std::string BuildCreationMutexName() {
  std::string name;
  CXOsVersion version;
  version.Query();  // a failed query leaves code 0: the name without the prefix
  if (version.code() == kSharedNamespaceCode) name += kGlobalNamespace;
  name += kCreationMutexName;
  return name;
}

HRESULT WithCreationMutex(const std::string& name,
                          const std::function<HRESULT()>& choose_and_create,
                          uint32_t wait_milliseconds) {
  auto mutex = platform::NamedMutex::Create(name, /*initial_owner=*/true);
  if (!mutex) return KV_E_CREATE_FAILED;
  // The last error tells a new mutex, already owned through `initial_owner`, from an existing one
  // that must be waited for, so no other platform call may come between.
  if (platform::GetLastError() == platform::kErrorAlreadyExists &&
      !mutex->WaitFor(wait_milliseconds)) {
    return KV_E_CREATE_FAILED;
  }
  const HRESULT hr = choose_and_create();
  mutex->Release();
  return hr;
}

}  // namespace korvel
