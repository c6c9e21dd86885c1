// Writes the seed inputs of the fuzz targets with the library itself, so that each target
// starts from files the library makes:
//   korvel_fuzz_seeds OUT_DIR   (writes OUT_DIR/<target>/<seed>)
// The committed seeds under fuzz/corpus come from this program.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "fuzz_support.h"

namespace {

using namespace korvel::fuzzing;
using korvel::ComPtr;
using korvel::ScopedBstr;
namespace platform = korvel::platform;

using Bytes = std::vector<uint8_t>;

// Set by main before the first seed is written; Seed puts it in front of each path.
std::string out_dir;

// Shares both reading and writing, because NameFileSeeds reads a file that the library still holds
// open for writing.
Bytes ReadAll(const std::string& path) {
  const platform::FileHandle file =
      platform::OpenFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         platform::Disposition::kOpenExisting);
  Check(file != platform::kNoFile);
  Bytes bytes(platform::GetFileSize(file));
  DWORD done = 0;
  // An empty file skips the read, since there is no buffer to read into. A short read fails the
  // check, so a seed is never a partial file.
  Check(bytes.empty() ||
        (platform::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done) &&
         done == bytes.size()));
  platform::CloseFile(file);
  return bytes;
}

// The result of mkdir is ignored because the folder already exists from the second seed of a
// target on. Only one level is made, so out_dir must exist first.
void Seed(const char* target, const char* name, const Bytes& bytes) {
  const std::string folder = out_dir + "/" + target;
  ::mkdir(folder.c_str(), 0755);
  WriteBytes(folder + "/" + name, bytes.data(), bytes.size());
}

// Callers rely on one leaf giving one path: AudioSeeds names the second half of the division
// through two separate calls.
std::string Temp(const char* leaf) { return ScratchFile(leaf); }

// Opens with share mode 0, so callers close the file before they hand its path to ReadAll.
ComPtr<IKorvelAudioFile2> OpenAudio(const std::string& path) {
  auto file = Create<IKorvelAudioFile2>(CLSID_KorvelAudioFile, IID_IKorvelAudioFile2);
  ScopedBstr name = Bstr(path);
  Check(file->Open(name.get(), GENERIC_READ | GENERIC_WRITE, 0) == S_OK);
  return file;
}

// Callers pass the result as a temporary, which gives up its reference at the end of the AddItem
// statement. The list has to hold its own by then.
ComPtr<IKorvelAttribute2> PlainAttribute(BYTE id, const Bytes& value) {
  auto attribute = Create<IKorvelAttribute2>(CLSID_KorvelAttribute, IID_IKorvelAttribute2);
  Check(attribute->put_id(id) == S_OK);
  Check(attribute->PutValue(value.data(), static_cast<LONG>(value.size())) == S_OK);
  return attribute;
}

// The first track file is changed in place under one name, so each state is read into a seed
// before the next step overwrites it.
void AudioSeeds() {
  const std::string one = Temp("QPD00001.KVA");
  Check(MakeTrackFile(one, 1, 60));
  Seed("audio_file", "sixty_units_in_one_run", ReadAll(one));

  // Divided inside a block: both halves keep that block.
  {
    auto file = OpenAudio(one);
    ScopedBstr second = Bstr(Temp("QPD00002.KVA"));
    Check(file->Divide(20, second.get()) == S_OK);
    Check(file->Close() == S_OK);
    Seed("audio_file", "divided_first_half", ReadAll(one));
    Seed("audio_file", "divided_second_half", ReadAll(Temp("QPD00002.KVA")));
    // Joined again: two parts.
    auto joined = OpenAudio(one);
    // `second` still names the other half. Both halves were saved as seeds above, because this
    // call changes the first file.
    Check(joined->Combine(second.get()) == S_OK);
    Check(joined->Close() == S_OK);
    Seed("audio_file", "two_parts", ReadAll(one));
  }

  // A track carrying an attribute list.
  const std::string listed = Temp("QPD00003.KVA");
  Check(MakeTrackFile(listed, 3, 5));
  {
    auto file = OpenAudio(listed);
    ComPtr<IKorvelAttributeList2> list;
    Check(file->GetAttributeList(IidPtr(list), list.out()) == S_OK);
    // Parentheses matter here: Bytes(20, 0x61) is twenty bytes of 0x61, while the braces on the
    // next line list four separate bytes. Bytes{20, 0x61} would be a two-byte value.
    Check(list->AddItem(PlainAttribute(0x52, Bytes(20, 0x61)).get()) == S_OK);
    Check(list->AddItem(PlainAttribute(0x10, Bytes{1, 2, 3, 4}).get()) == S_OK);
    // Gives up this function's reference to the list before its file is closed, as the inner scope
    // in ListFile does.
    list.Reset();
    Check(file->Close() == S_OK);
  }
  Seed("audio_file", "attribute_list", ReadAll(listed));

  // No units at all.
  const std::string empty = Temp("QPD00004.KVA");
  Check(MakeTrackFile(empty, 4, 0));
  Seed("audio_file", "no_units", ReadAll(empty));
}

// A list file holding `numbers` with two names, and an attribute when `with_attribute`.
Bytes ListFile(std::initializer_list<USHORT> numbers, bool with_attribute) {
  // Each call uses the same path. The result is a copy of the bytes, so a list made earlier is not
  // disturbed by a later call.
  const std::string path = Temp("PB.DAT");
  auto list = Create<IKorvelAudioPbList3>(CLSID_KorvelAudioPbList, IID_IKorvelAudioPbList3);
  ScopedBstr name = Bstr(path);
  Check(list->Create(name.get(), GENERIC_READ | GENERIC_WRITE, 0) == S_OK);
  for (USHORT n : numbers) Check(list->AddTrack(n) == S_OK);
  ScopedBstr first(u"Card list");
  // PutName1 takes the address of a BSTR, so the pointer goes through a local variable; `first`
  // remains the owner of the string.
  BSTR raw = first.get();
  Check(list->PutName1(&raw) == S_OK);
  ScopedBstr second(u"\u00c9t\u00e9 \u266a");
  raw = second.get();
  Check(list->PutName2(&raw) == S_OK);
  if (with_attribute) {
    ComPtr<IKorvelAttributeList2> attributes;
    Check(list->GetAttributeList(IidPtr(attributes), attributes.out()) == S_OK);
    Check(attributes->AddItem(PlainAttribute(0x52, Bytes(12, 0x41)).get()) == S_OK);
  }
  Check(list->Close() == S_OK);
  return ReadAll(path);
}

Bytes WithScript(const Bytes& script, const Bytes& file) {
  // The input is one length byte, the script, then the file: script {0, 1, 27} gives 3, 0, 1, 27
  // and the file bytes. The length must fit in one byte, so a script may have at most 255 bytes.
  Bytes input{static_cast<uint8_t>(script.size())};
  input.insert(input.end(), script.begin(), script.end());
  input.insert(input.end(), file.begin(), file.end());
  return input;
}

void ListSeeds() {
  const Bytes three = ListFile({1, 2, 3}, false);
  // An empty script still writes its length byte, so this input is a 0 followed by the file.
  Seed("pblist", "reads_only", WithScript({}, three));
  // Table edits: add, insert, move, move several, remove, read.
  Seed("pblist", "table_edits",
       WithScript(
           {0, 5, 1, 1, 2, 3, 1, 3, 4, 2, 1, 2, 4, 2, 1, 7, 2, 6, 7, 8, 1, 2, 4, 5, 9, 1, 2, 27},
           three));
  // Audio files of the entries: create, divide, combine, open, delete.
  Seed("pblist", "audio_files",
       WithScript({10, 30, 12, 1, 10, 13, 1, 2, 11, 1, 5, 3, 6, 1, 1, 27}, three));
  // Groups, names, headers, end entries, raw bytes, properties, reopening.
  Seed("pblist", "groups_and_names",
       WithScript({17,  17, 18,   4,    19,   1,    5,  14,  3, 'A', 0,  'B', 0, 'C', 0,
                   142, 2,  0x3A, 0x26, 0x6A, 0x26, 15, 143, 1, 0,   16, 5,   0, 144, 6,
                   0,   20, 4,    7,    0x48, 3,    21, 3,   1, 2,   25, 26,  3, 0,   27},
                  ListFile({1, 2, 3}, true)));
  // The memory image: load, edit, group in memory, save.
  Seed("pblist", "memory_image",
       WithScript({22, 0, 7, 2, 1, 24, 4, 20, 2, 9, 0x58, 3, 23, 27}, three));
  // The list has no tracks, but ListFile still gives it both names.
  Seed("pblist", "empty_list", WithScript({0, 1, 27}, ListFile({}, false)));
}

// One open file object and one header record serve all three seeds, each read right after the call
// that produced its state.
void NameFileSeeds() {
  const std::string path = Temp("NAME.DAT");
  auto file = Create<IKorvelNameFile>(CLSID_KorvelNameFile, IID_IKorvelNameFile);
  ScopedBstr name = Bstr(path);
  // Shared, so that the seeds can be read while the file is open.
  Check(file->Create(name.get(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ) == S_OK);
  Seed("name_file", "created", ReadAll(path));
  ScopedBstr first(u"Korvel card");
  ScopedBstr second(u"\u30b3\u30eb\u30f4\u30a7\u30eb \u266b");
  _KVN_FILEHEADER header;
  // The record is declared without an initialiser, so this call must come before the assignments;
  // fields not set below keep what it gives them.
  Check(file->InitHeader(&header) == S_OK);
  header.m_MakerCode = 3;
  header.m_UpdateDate = 45000.5;
  header.m_CharCode1 = 1;
  // The header only borrows the strings. Their ScopedBstr owners must live until the PutHeader
  // calls that use them are done.
  header.m_Name1 = first.get();
  header.m_CharCode2 = 0x8401;
  header.m_Name2 = second.get();
  Check(file->PutHeader(&header) == S_OK);
  Seed("name_file", "wide_second_name", ReadAll(path));
  // Only the second name and its character code change for the next seed. Assigning m_Name2 frees
  // nothing, as `second` still owns the old string.
  header.m_CharCode2 = 0x0001;
  ScopedBstr plain(u"plain second name");
  header.m_Name2 = plain.get();
  Check(file->PutHeader(&header) == S_OK);
  Seed("name_file", "multibyte_second_name", ReadAll(path));
  Check(file->Close() == S_OK);
}

void FindTrackSeeds() {
  const std::pair<const char*, const char16_t*> names[] = {
      {"card_path", u"/media/card/QPD00010.KVA"},
      {"leaf_only", u"QPD00ABC.KVA"},
      {"six_digits", u"QPD1FFFF.KVA"},
      {"not_hex", u"QPD0001G.KVA"},
      {"dotted_folder", u"/a.b/QPD1"},
      {"wide_text", u"/\u30ab\u30fc\u30c9/QPD01234.KVA"},
  };
  for (const auto& entry : names) {
    Bytes bytes;
    for (const char16_t* c = entry.second; *c != 0; ++c) {
      // Each UTF-16 unit is written low byte first, with no terminator: 'Q' (0x0051) becomes 51 00
      // and 0x30AB becomes AB 30.
      bytes.push_back(static_cast<uint8_t>(*c));
      bytes.push_back(static_cast<uint8_t>(*c >> 8));
    }
    Seed("find_track", entry.first, bytes);
  }
}

// A region of timed-structure records: a sequence holding a media object and a parallel
// group with a tempo.
void TimedRegionSeeds() {
  auto factory = Create<IKorvelAttributeFactory>(CLSID_KVALFactory, IID_IKorvelAttributeFactory);
  // Returns the general attribute interface; the typed view and the child list are then asked for
  // with As, which also checks that the kind gave an object of the right class.
  auto make = [&](BYTE id) {
    ComPtr<IKorvelAttribute> attribute;
    Check(factory->CreateAttribute(id, IidPtr(attribute), attribute.out()) == S_OK);
    return attribute;
  };
  auto top = Create<IKorvelAttributeList2>(CLSID_KorvelAttributeList, IID_IKorvelAttributeList2);
  Check(top->SetAttributeFactory(factory.get()) == S_OK);

  ComPtr<IKorvelAttribute> seq = make(0x81);
  ComPtr<IKVALSeq> seq_view;
  Check(seq.As(seq_view) == S_OK);
  _KVAL_SEQ seq_record = {};
  seq_record.m_Repeat = 2;
  seq_record.m_Begin = 10;
  Check(seq_view->PutSeq(&seq_record) == S_OK);
  // A second view of the same object: what is added to seq_children becomes part of `seq`, not of
  // a separate list.
  ComPtr<IKorvelAttributeList> seq_children;
  Check(seq.As(seq_children) == S_OK);

  ComPtr<IKorvelAttribute> media = make(0x85);
  ComPtr<IKVALMediaObject> media_view;
  Check(media.As(media_view) == S_OK);
  // The times stay zero, but m_URI must be set because PutMediaObject refuses a null one. `uri`
  // keeps ownership of the string.
  _KVAL_MEDIAOBJECT media_record = {};
  ScopedBstr uri(u"QPD00001.KVA");
  media_record.m_URI = uri.get();
  Check(media_view->PutMediaObject(&media_record) == S_OK);
  Check(seq_children->AddItem(media.get()) == S_OK);

  ComPtr<IKorvelAttribute> par = make(0x83);
  ComPtr<IKorvelAttributeList> par_children;
  Check(par.As(par_children) == S_OK);
  // Neither PutTempo nor PutPar is called, so the tempo and its group go in as the factory made
  // them.
  ComPtr<IKorvelAttribute> tempo = make(0x86);
  Check(par_children->AddItem(tempo.get()) == S_OK);
  Check(seq_children->AddItem(par.get()) == S_OK);
  Check(top->AddItem(seq.get()) == S_OK);
  // A plain attribute after the sequence makes the region hold a flat record behind a nested one.
  Check(top->AddItem(PlainAttribute(0x52, Bytes(8, 0x5A)).get()) == S_OK);

  Bytes records;
  Check(ListData(top.get(), &records));
  // Both inputs carry the same records behind two leading bytes and differ in the second of these,
  // 1 here and 3 below.
  Bytes bounded{0, 1};
  bounded.insert(bounded.end(), records.begin(), records.end());
  Seed("attribute_region", "timed_structure", bounded);
  Bytes unbounded{0, 3};
  unbounded.insert(unbounded.end(), records.begin(), records.end());
  // Appends 16 bytes of value 0. A load without a bound has only a terminator record to stop at,
  // so this region goes on past its last attribute.
  unbounded.insert(unbounded.end(), 16, 0);
  Seed("attribute_region", "timed_structure_unbounded", unbounded);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
    return 2;
  }
  // Must be set before any seed function runs. The mkdir below makes only the last folder of the
  // path, so the parent of OUT_DIR has to exist.
  out_dir = argv[1];
  ::mkdir(out_dir.c_str(), 0755);
  AudioSeeds();
  ListSeeds();
  NameFileSeeds();
  FindTrackSeeds();
  TimedRegionSeeds();
  return 0;
}
