// korvel album new|add|ls|compact: album files and their timed structures.
#include <korvel/korvel.h>

#include <cstdio>
#include <memory>

#include "card_access.h"
#include "card_actions.h"
#include "card_layout.h"
#include "commands.h"
#include "list_view.h"
#include "tool_support.h"

namespace korvel_tool {

using korvel::ComPtr;

namespace {

// The album header points the directory at the data region, right behind it.
constexpr ULONG kAlbumDataOrigin = 1664;
constexpr BYTE kSequenceKind = 0x81;
constexpr BYTE kMediaKind = 0x85;
constexpr BYTE kTempoKind = 0x86;
constexpr USHORT kTempoResolution = 480;

ComPtr<IKorvelAlbumFile2> OpenAlbum(const std::string& path, DWORD access) {
  auto album = Create<IKorvelAlbumFile2>(CLSID_KorvelAlbumFile, IID_IKorvelAlbumFile2,
                                         "creating an album object");
  if (FileSizeOf(path) < 0) throw std::runtime_error("no album at " + path);
  Check(album->Open(Bstr(path).get(), access, (access & GENERIC_WRITE) != 0 ? 0 : FILE_SHARE_READ),
        "opening " + path);
  return album;
}

ComPtr<IKorvelAttributeList2> NewList() {
  return Create<IKorvelAttributeList2>(CLSID_KorvelAttributeList, IID_IKorvelAttributeList2,
                                       "creating an attribute list");
}

// A typed attribute of the timed structure with its kind set.
template <class T>
ComPtr<T> NewTimed(REFCLSID clsid, REFIID riid, BYTE kind, ComPtr<IKorvelAttribute>& attribute) {
  auto object = Create<T>(clsid, riid, "creating a timed-structure attribute");
  attribute = Query<IKorvelAttribute>(object, IID_IKorvelAttribute);
  if (!attribute) throw ToolError("a timed-structure attribute without its record", E_NOINTERFACE);
  attribute->put_id(kind);
  return object;
}

// A sequence holding a tempo setting (when given) and the media one after the other.
ComPtr<IKorvelAttribute> NewSequence(const std::vector<AlbumMedia>& media, unsigned long tempo) {
  ComPtr<IKorvelAttribute> sequence_attribute;
  auto sequence =
      NewTimed<IKVALSeq>(CLSID_KVALSeq, IID_IKVALSeq, kSequenceKind, sequence_attribute);
  _KVAL_SEQ seq = {};
  seq.m_Repeat = 1;
  seq.m_Begin = media.empty() ? 0 : static_cast<ULONG>(media.front().begin);
  seq.m_End = media.empty() ? 0 : static_cast<ULONG>(media.back().end);
  Check(sequence->PutSeq(&seq), "storing the sequence");
  auto children = Query<IKorvelAttributeList>(sequence, IID_IKorvelAttributeList);
  if (!children) throw ToolError("a sequence without its children", E_NOINTERFACE);
  if (tempo != 0) {
    ComPtr<IKorvelAttribute> attribute;
    auto setting = NewTimed<IKVALTempo>(CLSID_KVALTempo, IID_IKVALTempo, kTempoKind, attribute);
    _KVAL_TEMPO record = {kTempoResolution, static_cast<ULONG>(tempo)};
    Check(setting->PutTempo(&record), "storing the tempo");
    Check(children->AddItem(attribute.get()), "adding the tempo");
  }
  for (const AlbumMedia& item : media) {
    ComPtr<IKorvelAttribute> attribute;
    auto object = NewTimed<IKVALMediaObject>(CLSID_KVALMediaObject, IID_IKVALMediaObject,
                                             kMediaKind, attribute);
    korvel::ScopedBstr uri = Bstr(item.uri);
    _KVAL_MEDIAOBJECT record = {};
    record.m_Begin = static_cast<ULONG>(item.begin);
    record.m_End = static_cast<ULONG>(item.end);
    record.m_ClipEnd = static_cast<ULONG>(item.end - item.begin);
    record.m_URI = uri.get();
    Check(object->PutMediaObject(&record), "storing the media object " + item.uri);
    Check(children->AddItem(attribute.get()), "adding the media object " + item.uri);
  }
  return sequence_attribute;
}

}  // namespace

void CreateAlbum(const std::string& path, unsigned long number, const std::string& title) {
  auto album = Create<IKorvelAlbumFile2>(CLSID_KorvelAlbumFile, IID_IKorvelAlbumFile2,
                                         "creating an album object");
  Check(album->Create(Bstr(path).get(), GENERIC_READ | GENERIC_WRITE, 0), "creating " + path);
  _KVAL_FILEHEADER header;
  album->InitHeader(&header);
  header.m_MakerCode = kToolMakerCode;
  header.m_UpdateDate = static_cast<ULONG>(Today());
  header.m_Offset = kAlbumDataOrigin;
  header.m_AlbumNum = static_cast<ULONG>(number);
  Check(album->PutHeader(&header), "writing the header of " + path);
  if (!title.empty()) {
    auto list = NewList();
    Check(list->AddItem(NewTitleAttribute(title).get()), "adding the album's title");
    Check(album->PutTrack(0, &IID_IKorvelAttributeList2, list.get()), "writing the album list");
  }
  Check(album->Close(), "closing " + path);
}

unsigned AddAlbumTrack(const std::string& path, const std::string& title,
                       const std::vector<AlbumMedia>& media, unsigned long tempo) {
  auto album = OpenAlbum(path, GENERIC_READ | GENERIC_WRITE);
  auto list = NewList();
  if (!title.empty()) Check(list->AddItem(NewTitleAttribute(title).get()), "adding the title");
  if (!media.empty()) Check(list->AddItem(NewSequence(media, tempo).get()), "adding the sequence");
  Check(album->AddTrack(&IID_IKorvelAttributeList2, list.get()), "adding the track to " + path);
  USHORT count = 0;
  Check(album->GetTrackCount(&count), "reading the track count of " + path);
  Check(album->Close(), "closing " + path);
  return count;
}

int ListAlbum(const std::string& path, bool json) {
  auto album = OpenAlbum(path, GENERIC_READ);
  const AlbumView view = ReadAlbum(album.get());
  album->Close();
  if (json) {
    nlohmann::json out = AlbumJson(view);
    out["file"] = path;
    PrintJson(out);
  } else {
    std::printf("%s:\n", path.c_str());
    PrintAlbum(view);
  }
  for (const AlbumTrackView& track : view.tracks) {
    if (!track.problem.empty()) return kExitFailure;
  }
  return kExitOk;
}

namespace {

struct AlbumOptions {
  std::string path;
  unsigned long number = 1;
  std::string title;
  std::vector<std::string> media;
  unsigned long duration = 1000;
  unsigned long tempo = 0;
  bool json = false;
};

int Compact(const AlbumOptions& options) {
  const long long before = FileSizeOf(options.path);
  auto album = OpenAlbum(options.path, GENERIC_READ);
  album->Close();
  Check(album->CompactFile(Bstr(options.path).get()), "compacting " + options.path);
  std::printf("compacted %s: %lld -> %lld bytes\n", options.path.c_str(), before,
              FileSizeOf(options.path));
  return kExitOk;
}

}  // namespace

void AddAlbumCommand(CLI::App& app, Action* action) {
  auto options = std::make_shared<AlbumOptions>();
  CLI::App* album = app.add_subcommand("album", "Make, extend, list or compact an album file");
  album->require_subcommand(1);

  CLI::App* create = album->add_subcommand("new", "Make a new, empty album file");
  create->add_option("FILE", options->path, "Album file")->required();
  create->add_option("--number", options->number, "Album number")->capture_default_str();
  create->add_option("--title", options->title, "The album's title");
  create->callback([=] {
    *action = [=] {
      CreateAlbum(options->path, options->number, options->title);
      std::printf("created %s\n", options->path.c_str());
      return kExitOk;
    };
  });

  CLI::App* add = album->add_subcommand("add", "Append a track list to an album");
  add->add_option("FILE", options->path, "Album file")->required();
  add->add_option("--title", options->title, "The track's title");
  add->add_option("--media", options->media,
                  "URI of a piece of media; several play one after the other in a sequence");
  add->add_option("--duration", options->duration, "Time each media object plays")
      ->capture_default_str();
  add->add_option("--tempo", options->tempo, "A tempo setting at the start of the sequence");
  add->callback([=] {
    *action = [=] {
      std::vector<AlbumMedia> media;
      unsigned long at = 0;
      for (const std::string& uri : options->media) {
        media.push_back({uri, at, at + options->duration});
        at += options->duration;
      }
      const unsigned track = AddAlbumTrack(options->path, options->title, media, options->tempo);
      std::printf("added album track %u\n", track);
      return kExitOk;
    };
  });

  CLI::App* ls = album->add_subcommand("ls", "Print an album's header, lists and timed structures");
  ls->add_option("FILE", options->path, "Album file")->required();
  ls->add_flag("--json", options->json, "Print JSON");
  ls->callback([=] { *action = [=] { return ListAlbum(options->path, options->json); }; });

  CLI::App* compact = album->add_subcommand("compact", "Rewrite an album without dead regions");
  compact->add_option("FILE", options->path, "Album file")->required();
  compact->callback([=] { *action = [=] { return Compact(*options); }; });
}

}  // namespace korvel_tool
