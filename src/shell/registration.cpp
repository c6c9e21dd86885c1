// Registration of the classes and the type library in the registry store.
#include <string>

#include "common/memory.h"
#include "korvel/korvel.h"
#include "korvel/platform_registry.h"
#include "shell/class_table.h"

namespace korvel {
namespace {

// The type library the library carries: its identity and the interfaces it describes, with
// the library file itself as the type library's file.
constexpr char kTypeLibraryName[] = "Korvel 3.0 Type Library";
constexpr char kTypeLibraryVersion[] = "3.0";
constexpr char kTypeLibraryLocale[] = "409";  // 1033, in the registry's hexadecimal form
constexpr char kTypeLibraryPlatform[] = "linux";
constexpr char kThreadingModel[] = "Both";

struct DescribedInterface {
  const IID* iid;
  const char* name;
};

const DescribedInterface kDescribedInterfaces[] = {
    {&IID_IKorvelAudioFile, "IKorvelAudioFile"},
    {&IID_IKorvelAudioPbList, "IKorvelAudioPbList"},
    {&IID_IKorvelAttributeList, "IKorvelAttributeList"},
    {&IID_IKorvelAttributeList2, "IKorvelAttributeList2"},
    {&IID_IKorvelAttribute, "IKorvelAttribute"},
    {&IID_IKorvelAttribute2, "IKorvelAttribute2"},
    {&IID_IKorvelAttributeRenderer, "IKorvelAttributeRenderer"},
    {&IID_IKorvelAttributeRenderer2, "IKorvelAttributeRenderer2"},
    {&IID_IKorvelAttributeFactory, "IKorvelAttributeFactory"},
    {&IID_IKorvelAlbumFile, "IKorvelAlbumFile"},
    {&IID_IKorvelAlbumFile2, "IKorvelAlbumFile2"},
    {&IID_IKVALSeq, "IKVALSeq"},
    {&IID_IKVALPar, "IKVALPar"},
    {&IID_IKVALMediaObject, "IKVALMediaObject"},
    {&IID_IKVALTempo, "IKVALTempo"},
    {&IID_IKorvelNameFile, "IKorvelNameFile"},
    {&IID_IKVAThumbnail, "IKVAThumbnail"},
};

const char kModuleAnchor = 0;  // an address inside this library

std::string GuidText(REFGUID guid) {
  OLECHAR wide[39];
  StringFromGUID2(guid, wide, 39);
  std::string text;
  for (const OLECHAR* c = wide; *c != 0; ++c) text += static_cast<char>(*c);
  return text;
}

std::string ClassKey(const ClassEntry& entry) { return "CLSID\\" + GuidText(*entry.clsid); }

std::string TypeLibraryKey() {
  return "TypeLib\\" + GuidText(LIBID_KORVELLib) + "\\" + kTypeLibraryVersion;
}

// Runs `step` over the store and writes the store back after it, unless the step answers
// S_FALSE (nothing changed).
template <class Step>
HRESULT Edit(Step step) {
  platform::RegistryStore store;
  HRESULT hr = store.Load();
  if (FAILED(hr)) return hr;
  hr = step(&store);
  if (hr != S_OK) return SUCCEEDED(hr) ? S_OK : hr;
  return store.Commit();
}

HRESULT WriteClass(platform::RegistryStore* store, const ClassEntry& entry,
                   const std::string& library) {
  const std::string clsid = GuidText(*entry.clsid);
  const std::string key = ClassKey(entry);
  store->DeleteTree(key);  // replaced as a whole
  const std::string writes[][3] = {
      {entry.prog_id, "", entry.description},
      {std::string(entry.prog_id) + "\\CLSID", "", clsid},
      {entry.version_independent, "", entry.description},
      {std::string(entry.version_independent) + "\\CLSID", "", clsid},
      {std::string(entry.version_independent) + "\\CurVer", "", entry.prog_id},
      {key, "", entry.description},
      {key + "\\ProgID", "", entry.prog_id},
      {key + "\\VersionIndependentProgID", "", entry.version_independent},
      {key + "\\InprocServer32", "", library},
      {key + "\\InprocServer32", "ThreadingModel", kThreadingModel},
      {key + "\\TypeLib", "", GuidText(LIBID_KORVELLib)},
  };
  for (const auto& write : writes) {
    const HRESULT hr = store->SetValue(write[0], write[1], write[2]);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT WriteTypeLibrary(platform::RegistryStore* store, const std::string& library) {
  const std::string key = TypeLibraryKey();
  const std::string libid = GuidText(LIBID_KORVELLib);
  const size_t slash = library.find_last_of('/');
  const std::string directory = slash == std::string::npos ? "" : library.substr(0, slash);
  store->DeleteTree(key);
  HRESULT hr = store->SetValue(key, "", kTypeLibraryName);
  if (SUCCEEDED(hr)) hr = store->SetValue(key + "\\FLAGS", "", "0");
  if (SUCCEEDED(hr)) {
    hr =
        store->SetValue(key + "\\" + kTypeLibraryLocale + "\\" + kTypeLibraryPlatform, "", library);
  }
  if (SUCCEEDED(hr)) hr = store->SetValue(key + "\\HELPDIR", "", directory);
  for (const DescribedInterface& described : kDescribedInterfaces) {
    if (FAILED(hr)) break;
    const std::string interface_key = "Interface\\" + GuidText(*described.iid);
    store->DeleteTree(interface_key);
    hr = store->SetValue(interface_key, "", described.name);
    if (SUCCEEDED(hr)) hr = store->SetValue(interface_key + "\\TypeLib", "", libid);
    if (SUCCEEDED(hr)) {
      hr = store->SetValue(interface_key + "\\TypeLib", "Version", kTypeLibraryVersion);
    }
  }
  return hr;
}

bool RemoveTypeLibrary(platform::RegistryStore* store) {
  bool removed = store->DeleteTree(TypeLibraryKey());
  const std::string library_key = "TypeLib\\" + GuidText(LIBID_KORVELLib);
  if (store->SubKeys(library_key).empty() && store->ValueNames(library_key).empty()) {
    removed |= store->DeleteTree(library_key);
  }
  for (const DescribedInterface& described : kDescribedInterfaces) {
    removed |= store->DeleteTree("Interface\\" + GuidText(*described.iid));
  }
  return removed;
}

}  // namespace
}  // namespace korvel

using korvel::kClassCount;
using korvel::kClassTable;

// The interfaces are only called in-process, so there are no proxies to register. Each class
// is written as one step, so a failure leaves the classes before it registered and none after.
extern "C" HRESULT DllRegisterServer(void) try {
  const std::string library = korvel::platform::ModuleFileName(&korvel::kModuleAnchor);
  if (library.empty()) return E_FAIL;
  for (size_t i = 0; i < kClassCount; ++i) {
    const HRESULT hr = korvel::Edit([&](korvel::platform::RegistryStore* store) {
      return korvel::WriteClass(store, kClassTable[i], library);
    });
    if (FAILED(hr)) return hr;
  }
  return korvel::Edit([&](korvel::platform::RegistryStore* store) {
    return korvel::WriteTypeLibrary(store, library);
  });
} catch (...) {
  return korvel::CaughtResult();
}

// Removes what registration wrote, class by class and then the type library; the CLSID,
// TypeLib and Interface keys themselves stay.
extern "C" HRESULT DllUnregisterServer(void) try {
  for (size_t i = 0; i < kClassCount; ++i) {
    const korvel::ClassEntry& entry = kClassTable[i];
    const HRESULT hr = korvel::Edit([&](korvel::platform::RegistryStore* store) {
      bool removed = store->DeleteTree(entry.prog_id);
      removed |= store->DeleteTree(entry.version_independent);
      removed |= store->DeleteTree(korvel::ClassKey(entry));
      return removed ? S_OK : S_FALSE;
    });
    if (FAILED(hr)) return hr;
  }
  return korvel::Edit([](korvel::platform::RegistryStore* store) {
    return korvel::RemoveTypeLibrary(store) ? S_OK : S_FALSE;
  });
} catch (...) {
  return korvel::CaughtResult();
}
