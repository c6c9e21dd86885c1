/*
 * Opens or creates a name file through the component and moves its header record to and from a
 * Names value. The State object keeps the component object, the path and the encoding together,
 * and its base closes the file when the last owner goes. Each call into the component runs inside
 * a TextScope, because the component reads paths and text in the thread's locale. Create writes
 * the header through the same Write that callers use later, so a file it returns already has its
 * names.
 */
#include "card_files.h"
#include "card_layout.h"
#include "component.h"
#include "korvel/card.h"
#include "open_file.h"

namespace korvel {

using namespace card;

struct NameFile::State : OpenFile<IKorvelNameFile> {
  State() : OpenFile("name file") {}
  static std::unique_ptr<State> New(const std::filesystem::path& path, const TextOptions& text) {
    auto state = std::make_unique<State>();
    // The encoding is set before the object because the base's destructor uses it whenever an
    // object is present. If creation throws, the object is still null and the destructor does
    // nothing.
    state->encoding = Encoding::For(text);
    state->path = path;
    // Qualified because plain Create would find NameFile::Create in the enclosing class first.
    state->object = card::Create<IKorvelNameFile>(CLSID_KorvelNameFile, IID_IKorvelNameFile,
                                                  "creating a name file object");
    return state;
  }
};

NameFile::NameFile(std::unique_ptr<State> state) : state_(std::move(state)) {}
NameFile::NameFile(NameFile&&) noexcept = default;
// Assigning over an open NameFile destroys its old State, which closes that file without reporting
// a failure; call Close first where that matters.
NameFile& NameFile::operator=(NameFile&&) noexcept = default;
NameFile::~NameFile() = default;

NameFile NameFile::Open(const std::filesystem::path& path, Access access, const TextOptions& text) {
  auto state = State::New(CardFile(path, kNameFile), text);
  // A negative size means there is no such file, which is reported here before the component is
  // asked to open it.
  if (FileSizeOf(state->path) < 0) {
    throw Error(HRESULT_FROM_WIN32(2), "no name file at " + state->path.string());
  }
  TextScope scope(*state->encoding);
  const DWORD rights = RightsFor(access);
  ThrowIfFailed(
      state->object->Open(state->encoding->PathBstr(state->path).get(), rights, ShareFor(rights)),
      "opening " + state->path.string());
  return NameFile(std::move(state));
}

NameFile NameFile::Create(const std::filesystem::path& path, const Names& names,
                          const TextOptions& text) {
  // The path is used as given, whereas Open passes it through CardFile first.
  auto state = State::New(path, text);
  {
    TextScope scope(*state->encoding);
    ThrowIfFailed(state->object->Create(state->encoding->PathBstr(path).get(),
                                        GENERIC_READ | GENERIC_WRITE, 0),
                  "creating " + path.string());
  }
  NameFile file(std::move(state));
  file.Write(names);
  return file;
}

const std::filesystem::path& NameFile::path() const { return state_->path; }

Names NameFile::Read() const {
  TextScope scope(*state_->encoding);
  ScopedRecord<_KVN_FILEHEADER> header;
  ThrowIfFailed(state_->get()->GetHeader(&header),
                "reading the header of " + state_->path.string());
  Names names;
  ReadHeaderNames(*header, &names);
  names.date = header->m_UpdateDate;
  return names;
}

// Checks both names before touching the header, so text that does not fit throws with nothing
// written. Name 1 is always measured in bytes of the card encoding; name 2 is measured in UTF-16
// units when char_code2 marks it as wide.
void NameFile::Write(const Names& names) {
  state_->encoding->CheckMultiByteField(names.name1, "the name file's name 1", kName1MaxBytes);
  if ((names.char_code2 & kWideTextMask) == kWideText) {
    CheckWideField(names.name2, "the name file's name 2", kName2MaxUnits);
  } else {
    state_->encoding->CheckMultiByteField(names.name2, "the name file's name 2", kName2MaxBytes);
  }
  TextScope scope(*state_->encoding);
  // The header holds bare pointers to these strings, so they must live until PutHeader returns.
  ScopedBstr name1 = Utf8Bstr(names.name1);
  ScopedBstr name2 = Utf8Bstr(names.name2);
  _KVN_FILEHEADER header;
  state_->get()->InitHeader(&header);
  header.m_MakerCode = names.maker;
  header.m_UpdateDate = names.date;
  header.m_CharCode1 = names.char_code1;
  header.m_CharCode2 = names.char_code2;
  header.m_Name1 = name1.get();
  header.m_Name2 = name2.get();
  ThrowIfFailed(state_->get()->PutHeader(&header),
                "writing the header of " + state_->path.string());
}

// The object is given up even if closing fails, so a second Close does nothing and Read or Write
// then throws KV_E_NO_FILE_OPEN.
void NameFile::Close() { state_->Close(); }

}  // namespace korvel
