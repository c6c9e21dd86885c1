// korvel info FILE…: what each file is and what it holds, recognised by its content.
#include <korvel/korvel.h>

#include <cstdio>
#include <memory>

#include "card_access.h"
#include "card_layout.h"
#include "commands.h"
#include "file_kind.h"
#include "list_view.h"
#include "result_names.h"
#include "tool_support.h"
#include "track_view.h"

namespace korvel_tool {
namespace {

using korvel::ComPtr;

struct InfoOptions {
  std::vector<std::string> files;
  bool json = false;
};

void PrintTrack(const TrackView& t) {
  std::printf("  maker 0x%04X  %s  %s  mode %d  %s  unit size %ld  joint %d\n", t.maker,
              Count(t.unit_count, "unit").c_str(), Count(t.part_count, "part").c_str(), t.mode,
              CodecName(t.codec), t.unit_size, t.joint);
  std::printf("  name 1 \"%s\" (code 0x%04X)  name 2 \"%s\" (code 0x%04X)\n", t.name1.c_str(),
              t.char_code1, t.name2.c_str(), t.char_code2);
  std::printf("  index position %u  duration %u\n", t.index_position, t.index_duration);
  for (size_t i = 0; i < t.parts.size(); ++i) {
    const PartView& p = t.parts[i];
    std::printf("  part %zu: %u blocks, units %u..%u, connum0 0x%08lX\n", i, p.blocks, p.start,
                p.end, p.con_num0);
  }
  if (!t.attributes_read) {
    std::printf("  attributes: %s\n", t.attribute_problem.c_str());
    return;
  }
  std::printf("  attributes (%u bytes):%s\n", t.inf_size * 16, t.attributes.empty() ? " none" : "");
  PrintAttributes(t.attributes, 4);
}

nlohmann::json Describe(const std::string& path, FileKind kind, bool print) {
  nlohmann::json out = {{"file", path}, {"kind", FileKindName(kind)}};
  if (print) std::printf("%s: %s\n", path.c_str(), FileKindName(kind));
  switch (kind) {
    case FileKind::kAudioTrack: {
      auto file = Create<IKorvelAudioFile2>(CLSID_KorvelAudioFile, IID_IKorvelAudioFile2,
                                            "creating an audio file object");
      Check(file->Open(Bstr(path).get(), GENERIC_READ, FILE_SHARE_READ), "opening " + path);
      const TrackView track = ReadTrack(file.get());
      file->Close();
      if (print) PrintTrack(track);
      out.update(TrackJson(track));
      break;
    }
    case FileKind::kPlaybackList:
    case FileKind::kGroupList: {
      auto list = OpenPlaybackList(path, GENERIC_READ);
      const ListView view = ReadList(list.get());
      list->Close();
      if (print) PrintList(view);
      out.update(ListJson(view));
      break;
    }
    case FileKind::kAlbum: {
      auto album = Create<IKorvelAlbumFile2>(CLSID_KorvelAlbumFile, IID_IKorvelAlbumFile2,
                                             "creating an album object");
      Check(album->Open(Bstr(path).get(), GENERIC_READ, FILE_SHARE_READ), "opening " + path);
      const AlbumView view = ReadAlbum(album.get());
      album->Close();
      if (print) PrintAlbum(view);
      out.update(AlbumJson(view));
      break;
    }
    case FileKind::kNames: {
      auto file = Create<IKorvelNameFile>(CLSID_KorvelNameFile, IID_IKorvelNameFile,
                                          "creating a name file object");
      Check(file->Open(Bstr(path).get(), GENERIC_READ, FILE_SHARE_READ), "opening " + path);
      Record<_KVN_FILEHEADER> h;
      Check(file->GetHeader(h.out()), "reading the header of " + path);
      file->Close();
      if (print) {
        std::printf("  maker 0x%04X  updated %s\n", h->m_MakerCode,
                    FormatDate(h->m_UpdateDate).c_str());
        std::printf("  name 1 \"%s\" (code 0x%04X)  name 2 \"%s\" (code 0x%04X)\n",
                    ToLocale(h->m_Name1).c_str(), h->m_CharCode1, ToLocale(h->m_Name2).c_str(),
                    h->m_CharCode2);
      }
      out["maker"] = h->m_MakerCode;
      out["date"] = FormatDate(h->m_UpdateDate);
      out["name1"] = {{"code", h->m_CharCode1}, {"text", ToLocale(h->m_Name1)}};
      out["name2"] = {{"code", h->m_CharCode2}, {"text", ToLocale(h->m_Name2)}};
      break;
    }
    case FileKind::kUnknown:
      throw std::runtime_error("not a file of a Korvel card");
  }
  return out;
}

int Run(const InfoOptions& options) {
  int status = kExitOk;
  nlohmann::json all = nlohmann::json::array();
  for (const std::string& path : options.files) {
    try {
      if (FileSizeOf(path) < 0) throw std::runtime_error("cannot open the file");
      all.push_back(Describe(path, RecogniseFile(path), !options.json));
    } catch (const ToolError& error) {
      std::fprintf(stderr, "korvel: %s: %s: %s\n", path.c_str(), error.what(),
                   DescribeResult(error.result()).c_str());
      all.push_back(
          {{"file", path}, {"error", error.what()}, {"result", ResultName(error.result())}});
      status = kExitFailure;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "korvel: %s: %s\n", path.c_str(), error.what());
      all.push_back({{"file", path}, {"error", error.what()}});
      status = kExitFailure;
    }
  }
  if (options.json) PrintJson(all);
  return status;
}

}  // namespace

void AddInfoCommand(CLI::App& app, Action* action) {
  auto options = std::make_shared<InfoOptions>();
  CLI::App* info = app.add_subcommand(
      "info", "Recognise each file by its content and print its header, records and attributes");
  info->add_option("FILE", options->files,
                   "Audio track, playback or group list, album or name file")
      ->required();
  info->add_flag("--json", options->json, "Print JSON");
  info->callback([=] { *action = [=] { return Run(*options); }; });
}

}  // namespace korvel_tool
