#include "card_files.h"
#include "card_layout.h"
#include "component.h"
#include "korvel/card.h"

namespace korvel {

using namespace card;

struct NameFile::State {
  std::shared_ptr<const Encoding> encoding;
  std::filesystem::path path;
  ComPtr<IKorvelNameFile> file;
  ~State() {
    if (!file) return;
    TextScope scope(*encoding);
    file->Close();
  }
  static std::unique_ptr<State> New(const std::filesystem::path& path, const TextOptions& text) {
    auto state = std::make_unique<State>();
    state->encoding = Encoding::For(text);
    state->path = path;
    state->file = card::Create<IKorvelNameFile>(CLSID_KorvelNameFile, IID_IKorvelNameFile,
                                                "creating a name file object");
    return state;
  }
  IKorvelNameFile* Open() const {
    if (!file) throw Error(KV_E_NO_FILE_OPEN, "the name file " + path.string() + " is closed");
    return file.get();
  }
};

NameFile::NameFile(std::unique_ptr<State> state) : state_(std::move(state)) {}
NameFile::NameFile(NameFile&&) noexcept = default;
NameFile& NameFile::operator=(NameFile&&) noexcept = default;
NameFile::~NameFile() = default;

NameFile NameFile::Open(const std::filesystem::path& path, Access access, const TextOptions& text) {
  auto state = State::New(CardFile(path, kNameFile), text);
  if (FileSizeOf(state->path) < 0) {
    throw Error(HRESULT_FROM_WIN32(2), "no name file at " + state->path.string());
  }
  TextScope scope(*state->encoding);
  const DWORD rights = access == Access::kReadWrite ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  ThrowIfFailed(
      state->file->Open(state->encoding->PathBstr(state->path).get(), rights, ShareFor(rights)),
      "opening " + state->path.string());
  return NameFile(std::move(state));
}

NameFile NameFile::Create(const std::filesystem::path& path, const Names& names,
                          const TextOptions& text) {
  auto state = State::New(path, text);
  {
    TextScope scope(*state->encoding);
    ThrowIfFailed(
        state->file->Create(state->encoding->PathBstr(path).get(), GENERIC_READ | GENERIC_WRITE, 0),
        "creating " + path.string());
  }
  NameFile file(std::move(state));
  file.Write(names);
  return file;
}

const std::filesystem::path& NameFile::path() const { return state_->path; }

Names NameFile::Read() const {
  TextScope scope(*state_->encoding);
  Record<_KVN_FILEHEADER> header;
  ThrowIfFailed(state_->Open()->GetHeader(header.out()),
                "reading the header of " + state_->path.string());
  Names names;
  names.maker = header->m_MakerCode;
  names.date = header->m_UpdateDate;
  names.char_code1 = header->m_CharCode1;
  names.char_code2 = header->m_CharCode2;
  names.name1 = Utf16ToUtf8(header->m_Name1);
  names.name2 = Utf16ToUtf8(header->m_Name2);
  return names;
}

void NameFile::Write(const Names& names) {
  TextScope scope(*state_->encoding);
  ScopedBstr name1 = Utf8Bstr(names.name1);
  ScopedBstr name2 = Utf8Bstr(names.name2);
  _KVN_FILEHEADER header;
  state_->Open()->InitHeader(&header);
  header.m_MakerCode = names.maker;
  header.m_UpdateDate = names.date;
  header.m_CharCode1 = names.char_code1;
  header.m_CharCode2 = names.char_code2;
  header.m_Name1 = name1.get();
  header.m_Name2 = name2.get();
  ThrowIfFailed(state_->Open()->PutHeader(&header),
                "writing the header of " + state_->path.string());
}

void NameFile::Close() {
  if (!state_->file) return;
  TextScope scope(*state_->encoding);
  ComPtr<IKorvelNameFile> file = std::move(state_->file);
  ThrowIfFailed(file->Close(), "closing " + state_->path.string());
}

}  // namespace korvel
