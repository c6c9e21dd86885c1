// A class a client registers with CoRegisterClassObject replaces the library's own wherever
// the library creates an object of that class: the files' attribute lists, the lists'
// factories and the attributes the factories make.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "korvel/comptr.h"
#include "korvel/korvel.h"
#include "support/test_support.h"

namespace korvel {
namespace testing {
namespace {

// Registered for `clsid` for the scope of a test: counts the objects asked of it and makes
// each with the library's own factory of the class.
class CountingClass final : public IClassFactory {
 public:
  explicit CountingClass(const CLSID& clsid) {
    EXPECT_EQ(
        CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, original_.out()),
        S_OK);
    EXPECT_EQ(
        CoRegisterClassObject(clsid, this, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_),
        S_OK);
  }
  virtual ~CountingClass() {
    EXPECT_EQ(CoRevokeClassObject(cookie_), S_OK);
    EXPECT_EQ(refs_, 0u);
  }
  CountingClass(const CountingClass&) = delete;
  CountingClass& operator=(const CountingClass&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) {
      return E_NOINTERFACE;
    }
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  // Lives on the test's stack; the runtime's references only need to balance.
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override { return --refs_; }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    ++created;
    return original_->CreateInstance(outer, riid, ppv);
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

  int created = 0;

 private:
  ComPtr<IClassFactory> original_;
  DWORD cookie_ = 0;
  std::atomic<ULONG> refs_{0};
};

struct Path {
  const char* name;
  const CLSID* replaced;
  // Reaches the creation; `file` is a path in a fresh temporary directory.
  std::function<HRESULT(const std::string& file)> run;
};

// Creates a new file of class `clsid` at `path` and asks it for an attribute list with `ask`.
template <class File>
HRESULT AskNewFile(const CLSID& clsid, const std::string& path,
                   const std::function<HRESULT(File*, IKorvelAttributeList**)>& ask) {
  ComPtr<File> file;
  HRESULT hr = CreateInstance(clsid, file);
  if (FAILED(hr)) return hr;
  const std::u16string name = U16(path);
  hr = file->Create(const_cast<BSTR>(name.c_str()), GENERIC_READ | GENERIC_WRITE, 0);
  if (FAILED(hr)) return hr;
  ComPtr<IKorvelAttributeList> list;
  hr = ask(file.get(), &list);
  file->Close();
  return hr;
}

// The attribute list of a new audio file or playback list.
template <class File>
HRESULT AttributeListOfNewFile(const CLSID& clsid, const std::string& path) {
  return AskNewFile<File>(clsid, path, [](File* file, IKorvelAttributeList** list) {
    return file->GetAttributeList(&IID_IKorvelAttributeList, reinterpret_cast<void**>(list));
  });
}

// The album list of a new album.
HRESULT AlbumListOfNewAlbum(const std::string& path) {
  return AskNewFile<IKorvelAlbumFile>(
      CLSID_KorvelAlbumFile, path, [](IKorvelAlbumFile* album, IKorvelAttributeList** list) {
        return album->GetTrack(0, &IID_IKorvelAttributeList, reinterpret_cast<void**>(list));
      });
}

// An attribute of kind `id` from the factory of class `factory_class`.
HRESULT AttributeFromFactory(const CLSID& factory_class, BYTE id) {
  ComPtr<IKorvelAttributeFactory> factory;
  HRESULT hr = CreateInstance(factory_class, factory);
  if (FAILED(hr)) return hr;
  ComPtr<IKorvelAttribute> attribute;
  return factory->CreateAttribute(id, IidPtr(attribute), attribute.out());
}

TEST(ClassReplacementTest, EveryCreationOfTheClassReachesTheRegisteredOne) {
  const std::vector<Path> paths = {
      {"audio file's attribute list", &CLSID_KorvelAttributeList,
       [](const std::string& file) {
         return AttributeListOfNewFile<IKorvelAudioFile>(CLSID_KorvelAudioFile, file);
       }},
      {"playback list's attribute list", &CLSID_KorvelAttributeList,
       [](const std::string& file) {
         return AttributeListOfNewFile<IKorvelAudioPbList>(CLSID_KorvelAudioPbList, file);
       }},
      {"album's track list", &CLSID_KorvelAttributeList, AlbumListOfNewAlbum},
      {"album list's factory", &CLSID_KorvelAttributeFactory, AlbumListOfNewAlbum},
      {"attribute factory's attribute", &CLSID_KorvelAttribute,
       [](const std::string&) { return AttributeFromFactory(CLSID_KorvelAttributeFactory, 0x52); }},
      {"attribute factory's thumbnail", &CLSID_KVAThumbnail,
       [](const std::string&) { return AttributeFromFactory(CLSID_KorvelAttributeFactory, 0x71); }},
      {"album factory's sequence", &CLSID_KVALSeq,
       [](const std::string&) { return AttributeFromFactory(CLSID_KVALFactory, 0x81); }},
      {"album factory's media object", &CLSID_KVALMediaObject,
       [](const std::string&) { return AttributeFromFactory(CLSID_KVALFactory, 0x85); }},
  };
  for (const Path& path : paths) {
    SCOPED_TRACE(path.name);
    TempDir dir;
    CountingClass replacement(*path.replaced);
    EXPECT_EQ(path.run(dir.File("FILE")), S_OK);
    EXPECT_EQ(replacement.created, 1);
  }
}

}  // namespace
}  // namespace testing
}  // namespace korvel
