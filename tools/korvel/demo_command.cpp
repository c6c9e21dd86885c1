// korvel demo DIR: a sample card made from generated units, then listed and checked.
#include <korvel/card.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "card_actions.h"
#include "commands.h"
#include "tool_support.h"

namespace korvel_tool {
namespace {

constexpr char kDemoAlbum[] = "ALBUM1.KAL";
constexpr char kCoverFile[] = "cover.gif";
constexpr unsigned kCoverSide = 16;

// A GIF picture of a two-colour checkerboard. The LZW stream restarts (clear code) every
// two pixels so that every code stays 3 bits wide: simple, and any decoder reads it. (A third
// code would fill the 3-bit table, and the decoder would read the next clear code as 4 bits.)
std::vector<uint8_t> CheckerboardGif(unsigned side) {
  std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a'};
  auto put16 = [&gif](unsigned v) {
    gif.push_back(static_cast<uint8_t>(v & 0xFF));
    gif.push_back(static_cast<uint8_t>(v >> 8));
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
  std::vector<uint8_t> stream;
  unsigned bits = 0, count = 0;
  auto code = [&](unsigned c) {
    bits |= c << count;
    count += 3;
    while (count >= 8) {
      stream.push_back(static_cast<uint8_t>(bits & 0xFF));
      bits >>= 8;
      count -= 8;
    }
  };
  const unsigned pixels = side * side;
  for (unsigned i = 0; i < pixels; ++i) {
    // A clear code every two pixels keeps the table below 8 entries, so codes stay 3 bits.
    if (i % 2 == 0) code(4);
    code(((i / side) / 4 + (i % side) / 4) % 2);
  }
  code(5);
  if (count > 0) stream.push_back(static_cast<uint8_t>(bits & 0xFF));
  for (size_t at = 0; at < stream.size(); at += 255) {
    const size_t n = std::min<size_t>(255, stream.size() - at);
    gif.push_back(static_cast<uint8_t>(n));
    gif.insert(gif.end(), stream.begin() + static_cast<long>(at),
               stream.begin() + static_cast<long>(at + n));
  }
  gif.push_back(0x00);
  gif.push_back(0x3B);
  return gif;
}

// Generated sound units: opaque bytes, distinct for every track and unit.
void WriteGeneratedUnits(korvel::TrackWriter& writer, unsigned track, unsigned long count) {
  std::vector<uint8_t> unit(writer.unit_size());
  for (unsigned long index = 0; index < count; ++index) {
    for (size_t j = 0; j < unit.size(); ++j) {
      unit[j] = static_cast<uint8_t>(track * 31u + index * 7u + j);
    }
    writer.WriteUnit(unit.data(), unit.size());
  }
}

int RunDemo(const std::string& directory) {
  struct DemoTrack {
    const char* title;
    int mode;
    unsigned long units;
    bool thumbnail;
  };
  const DemoTrack tracks[] = {{"Morning Walk", 4, 500, true},
                              {"Harbour Lights", 2, 300, false},
                              {"Night Train", 0, 1200, true}};
  {
    korvel::Card card = korvel::Card::Create(directory, "KORVEL DEMO", false, CardText());
    const std::string cover = directory + "/" + kCoverFile;
    WriteWholeFile(cover, CheckerboardGif(kCoverSide));
    const bool attributes = korvel::AudioExtrasAvailable();
    if (!attributes) std::printf("(this build keeps no track attributes: no thumbnails)\n");
    unsigned index = 0;
    for (const DemoTrack& demo : tracks) {
      korvel::NewTrack track;
      track.mode = demo.mode;
      track.title = demo.title;
      if (demo.thumbnail && attributes) track.thumbnail = cover;
      korvel::TrackWriter writer = card.AddTrack(track);
      WriteGeneratedUnits(writer, ++index, demo.units);
      writer.Commit();
    }
    card.Close();
    std::filesystem::remove(cover);
  }

  const std::string album_path = directory + "/" + kDemoAlbum;
  {
    korvel::Album album = korvel::Album::Create(album_path, 1, "Demo Album", CardText());
    const auto media = [](uint16_t number, uint32_t begin, uint32_t end) {
      korvel::MediaObject object;
      object.begin = begin;
      object.end = end;
      object.clip_end = end - begin;
      object.uri = korvel::AudioFileName(number);
      return korvel::Attribute::Of(object);
    };
    korvel::Tempo tempo;
    tempo.tempo = 120;
    korvel::Sequence first;
    first.end = 4000;
    album.AddTrack(
        {korvel::Attribute::Title("Morning Walk"),
         korvel::Attribute::Of(first, {korvel::Attribute::Of(tempo), media(1, 0, 4000)})});
    korvel::Sequence second;
    second.end = 9000;
    album.AddTrack({korvel::Attribute::Title("Harbour and Train"),
                    korvel::Attribute::Of(second, {media(2, 0, 2500), media(3, 2500, 9000)})});
    album.Close();
  }

  std::printf("made a sample card in %s\n\n$ korvel ls %s\n", directory.c_str(), directory.c_str());
  ListCard({directory, false});
  std::printf("\n$ korvel album ls %s\n", album_path.c_str());
  ListAlbum(album_path, false);
  std::printf("\n$ korvel check %s\n", directory.c_str());
  return CheckCard({directory, false});
}

void Define(const CommandDefinition<std::string>& demo, std::string& directory) {
  demo.command()->add_option("DIR", directory, "New card directory")->required();
  demo.Runs(RunDemo);
}

}  // namespace

const CommandAdder kAddDemo = AddDefined<std::string, Define>;

}  // namespace korvel_tool
