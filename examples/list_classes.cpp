// A first client: looks up every class of the library by name, creates an object of each
// through the component runtime and says what happened.
#include <korvel/comptr.h>
#include <korvel/korvel.h>

#include <cstdio>
#include <string>

namespace {

const char* const kClassNames[] = {
    "Korvel.KorvelAudioFile",
    "Korvel.KorvelAudioPbList",
    "Korvel.KorvelAttributeList",
    "Korvel.KorvelAttribute",
    "Korvel.KorvelAttributeFactory",
    "KVInfo.KorvelAlbumFile",
    "KVInfo.KVALSeq",
    "KVInfo.KVALPar",
    "KVInfo.KVALMediaObject",
    "KVInfo.KVALTempo",
    "KVInfo.KVALFactory",
    "KVInfo.KorvelNameFile",
    "Korvel.KVAThumbnail",
};

// Widens one character at a time, which is enough for the ASCII names in the table.
std::u16string Wide(const char* text) {
  std::u16string out;
  for (; *text != '\0'; ++text) out += static_cast<char16_t>(*text);
  return out;
}

std::string GuidText(const GUID& guid) {
  OLECHAR buffer[40];
  const int n = StringFromGUID2(guid, buffer, 40);
  // The count returned includes the terminating null: a GUID in braces gives 39, of which 38
  // characters are kept. A return of 0 gives an empty string.
  return std::string(buffer, buffer + (n > 0 ? n - 1 : 0));
}

}  // namespace

int main() {
  CoInitialize(nullptr);
  int created = 0;
  for (const char* name : kClassNames) {
    CLSID clsid;
    HRESULT hr = CLSIDFromProgID(Wide(name).c_str(), &clsid);
    if (FAILED(hr)) {
      std::printf("%-30s not found (0x%08X)\n", name, static_cast<unsigned>(hr));
      continue;
    }
    // Scoped to one pass of the loop, so each object is released before CoUninitialize runs.
    korvel::ComPtr<IUnknown> object;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.out());
    if (SUCCEEDED(hr)) ++created;
    std::printf("%-30s %s  %s\n", name, GuidText(clsid).c_str(),
                SUCCEEDED(hr) ? "created" : "not available yet");
  }
  // The total comes from the table itself, so names that were not found count in it too, and a new
  // entry needs no change here.
  std::printf("%d of %zu classes created\n", created, sizeof kClassNames / sizeof kClassNames[0]);
  CoUninitialize();
  return 0;
}
