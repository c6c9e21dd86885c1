// korvel demo DIR: a sample card made from generated units, then listed and checked.
#include <korvel/korvel.h>
#include <korvel/platform.h>

#include <cstdio>
#include <memory>

#include "card_access.h"
#include "card_actions.h"
#include "card_layout.h"
#include "commands.h"
#include "tool_support.h"

namespace korvel_tool {
namespace {

constexpr char kDemoAlbum[] = "ALBUM1.KAL";
constexpr char kCoverFile[] = "cover.gif";
constexpr unsigned kCoverSide = 16;

// A GIF picture of a two-colour checkerboard. The LZW stream restarts (clear code) every
// three pixels so that every code stays 3 bits wide: simple, and any decoder reads it.
std::vector<BYTE> CheckerboardGif(unsigned side) {
  std::vector<BYTE> gif = {'G', 'I', 'F', '8', '9', 'a'};
  auto put16 = [&gif](unsigned v) {
    gif.push_back(static_cast<BYTE>(v & 0xFF));
    gif.push_back(static_cast<BYTE>(v >> 8));
  };
  put16(side);
  put16(side);
  gif.insert(gif.end(), {0x80, 0x00, 0x00});                    // 2-colour global table
  gif.insert(gif.end(), {0x20, 0x60, 0xC0, 0xF0, 0xE0, 0x90});  // blue, sand
  gif.push_back(0x2C);
  put16(0);
  put16(0);
  put16(side);
  put16(side);
  gif.push_back(0x00);
  gif.push_back(0x02);  // minimum code size: codes are 3 bits, clear 4, end 5
  std::vector<BYTE> stream;
  unsigned bits = 0, count = 0;
  auto code = [&](unsigned c) {
    bits |= c << count;
    count += 3;
    while (count >= 8) {
      stream.push_back(static_cast<BYTE>(bits & 0xFF));
      bits >>= 8;
      count -= 8;
    }
  };
  const unsigned pixels = side * side;
  for (unsigned i = 0; i < pixels; ++i) {
    if (i % 3 == 0) code(4);
    code(((i / side) / 4 + (i % side) / 4) % 2);
  }
  code(5);
  if (count > 0) stream.push_back(static_cast<BYTE>(bits & 0xFF));
  for (size_t at = 0; at < stream.size(); at += 255) {
    const size_t n = std::min<size_t>(255, stream.size() - at);
    gif.push_back(static_cast<BYTE>(n));
    gif.insert(gif.end(), stream.begin() + static_cast<long>(at),
               stream.begin() + static_cast<long>(at + n));
  }
  gif.push_back(0x00);
  gif.push_back(0x3B);
  return gif;
}

// Generated sound units: opaque bytes, distinct for every track and unit.
UnitSource GeneratedUnits(unsigned track, unsigned long count) {
  UnitSource units;
  units.count = count;
  units.next = [track](unsigned long index, BYTE* unit, size_t size) {
    for (size_t j = 0; j < size; ++j) {
      unit[j] = static_cast<BYTE>(track * 31u + index * 7u + j);
    }
  };
  return units;
}

int RunDemo(const std::string& directory) {
  InitCard(directory, "KORVEL DEMO", false);
  const std::string cover = directory + "/" + kCoverFile;
  WriteWholeFile(cover, CheckerboardGif(kCoverSide));

  struct DemoTrack {
    const char* title;
    int mode;
    unsigned long units;
    bool thumbnail;
  };
  const DemoTrack tracks[] = {{"Morning Walk", 4, 500, true},
                              {"Harbour Lights", 2, 300, false},
                              {"Night Train", 0, 1200, true}};
  const bool attributes = AudioExtrasAvailable();
  if (!attributes) std::printf("(this build keeps no track attributes: no thumbnails)\n");
  unsigned index = 0;
  for (const DemoTrack& demo : tracks) {
    NewTrack track;
    track.mode = demo.mode;
    track.title = demo.title;
    if (demo.thumbnail && attributes) track.thumbnail = cover;
    AddTrackToCard(directory, track, GeneratedUnits(++index, demo.units));
  }
  korvel::platform::DeleteFile(cover.c_str());

  const std::string album = directory + "/" + kDemoAlbum;
  CreateAlbum(album, 1, "Demo Album");
  AddAlbumTrack(album, "Morning Walk", {{AudioFileLeaf(1), 0, 4000}}, 120);
  AddAlbumTrack(album, "Harbour and Train",
                {{AudioFileLeaf(2), 0, 2500}, {AudioFileLeaf(3), 2500, 9000}}, 0);

  std::printf("made a sample card in %s\n\n$ korvel ls %s\n", directory.c_str(), directory.c_str());
  ListCard(directory, false);
  std::printf("\n$ korvel album ls %s\n", album.c_str());
  ListAlbum(album, false);
  std::printf("\n$ korvel check %s\n", directory.c_str());
  return CheckCard(directory, false);
}

}  // namespace

void AddDemoCommand(CLI::App& app, Action* action) {
  auto directory = std::make_shared<std::string>();
  CLI::App* demo = app.add_subcommand(
      "demo", "Make a sample card (tracks, thumbnails, an album, a name file), list and check it");
  demo->add_option("DIR", *directory, "New card directory")->required();
  demo->callback([=] { *action = [=] { return RunDemo(*directory); }; });
}

}  // namespace korvel_tool
