// korvel thumb get|set: a track's thumbnail to or from a JPEG or GIF file.
#include <korvel/korvel.h>

#include <cstdio>
#include <memory>

#include "attribute_view.h"
#include "card_access.h"
#include "card_layout.h"
#include "commands.h"
#include "tool_support.h"

namespace korvel_tool {
namespace {

using korvel::ComPtr;
using korvel::ScopedTaskMem;

constexpr size_t kMaxPadding = 3;  // records pad values to 4 bytes
constexpr BYTE kGifTrailer = 0x3B;
constexpr long kGifForm = 1;

struct ThumbOptions {
  std::string card;
  unsigned position = 0;
  std::string image;
};

// The picture as it was read in: a loaded value carries the record's zero padding, which a
// picture never ends with (a JPEG ends with FF D9, a GIF with 3B).
size_t PictureLength(const BYTE* data, size_t size, long form) {
  size_t end = size;
  while (end > 0 && size - end < kMaxPadding && data[end - 1] == 0) --end;
  if (end == size) return size;
  const bool gif_end = form == kGifForm && end >= 1 && data[end - 1] == kGifTrailer;
  const bool jpeg_end =
      form != kGifForm && end >= 2 && data[end - 2] == 0xFF && data[end - 1] == 0xD9;
  return gif_end || jpeg_end ? end : size;
}

// The index of the first thumbnail in `list`, or -1.
LONG FindThumbnail(IKorvelAttributeList* list) {
  LONG count = 0;
  Check(list->GetCount(&count), "counting the attributes");
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IKorvelAttribute> item;
    Check(list->GetItemByIndex(i, &IID_IKorvelAttribute, item.out()), "reading an attribute");
    BYTE kind = 0;
    item->get_id(&kind);
    if (kind == kThumbnailAttribute) return i;
  }
  return -1;
}

ComPtr<IKorvelAttributeList> AttributesOf(IKorvelAudioFile2* file) {
  ComPtr<IKorvelAttributeList> list;
  Check(file->GetAttributeList(&IID_IKorvelAttributeList, list.out()),
        "reading the track's attributes");
  return list;
}

int Get(const ThumbOptions& options) {
  auto list = OpenPlaybackList(options.card, GENERIC_READ);
  const USHORT track = CheckedPosition(list.get(), options.position);
  auto file = OpenTrack(list.get(), track, GENERIC_READ);
  auto attributes = AttributesOf(file.get());
  const LONG index = FindThumbnail(attributes.get());
  if (index < 0) throw std::runtime_error("track " + std::to_string(track) + " has no thumbnail");
  ComPtr<IKVAThumbnail> thumbnail;
  Check(attributes->GetItemByIndex(index, &IID_IKVAThumbnail, thumbnail.out()),
        "reading the thumbnail");
  ScopedTaskMem<BYTE> data;
  LONG size = 0;
  LONG form = 0, width = 0, height = 0;
  Check(thumbnail->GetData(&size, &data), "reading the thumbnail's picture");
  thumbnail->GetDataForm(&form);
  thumbnail->GetImageSize(&width, &height);
  const size_t length = PictureLength(data.get(), static_cast<size_t>(size), form);
  WriteWholeFile(options.image, std::vector<BYTE>(data.get(), data.get() + length));
  file->Close();
  list->Close();
  std::printf("wrote %s: %s %ldx%ld, %zu bytes\n", options.image.c_str(), ThumbnailFormName(form),
              static_cast<long>(width), static_cast<long>(height), length);
  return kExitOk;
}

int Set(const ThumbOptions& options) {
  auto list = OpenPlaybackList(options.card, GENERIC_READ | GENERIC_WRITE);
  const USHORT track = CheckedPosition(list.get(), options.position);
  auto file = OpenTrack(list.get(), track, GENERIC_READ | GENERIC_WRITE);
  auto attributes = AttributesOf(file.get());
  auto thumbnail =
      Create<IKVAThumbnail>(CLSID_KVAThumbnail, IID_IKVAThumbnail, "creating a thumbnail");
  Check(thumbnail->ReadFromFile(Bstr(options.image).get(), 0),
        "reading " + options.image + " (a .jpg, .jpeg or .gif picture)");
  auto as_attribute = Query<IKorvelAttribute>(thumbnail, IID_IKorvelAttribute);
  const LONG index = FindThumbnail(attributes.get());
  if (index >= 0) {
    Check(attributes->DeleteItem(index), "taking out the old thumbnail");
    Check(attributes->InsertItem(index, as_attribute.get()), "putting in the thumbnail");
  } else {
    Check(attributes->AddItem(as_attribute.get()), "adding the thumbnail");
  }
  attributes.Reset();
  Check(file->Close(), "writing the track's attributes");
  Check(list->Close(), "closing the playback list");
  LONG form = 0, width = 0, height = 0;
  thumbnail->GetDataForm(&form);
  thumbnail->GetImageSize(&width, &height);
  std::printf("track %u: thumbnail %s %ldx%ld\n", track, ThumbnailFormName(form),
              static_cast<long>(width), static_cast<long>(height));
  return kExitOk;
}

}  // namespace

void AddThumbCommand(CLI::App& app, Action* action) {
  auto options = std::make_shared<ThumbOptions>();
  CLI::App* thumb = app.add_subcommand("thumb", "Read or replace a track's thumbnail picture");
  thumb->require_subcommand(1);
  CLI::App* get = thumb->add_subcommand("get", "Write the thumbnail of a track to a file");
  CLI::App* set = thumb->add_subcommand("set", "Make a JPEG or GIF file the track's thumbnail");
  for (CLI::App* command : {get, set}) {
    command->add_option("DIR", options->card, "Card directory or playback list")->required();
    command->add_option("POS", options->position, "Position of the track")->required();
    command->add_option("IMAGE", options->image, "Picture file (.jpg, .jpeg or .gif)")->required();
  }
  get->callback([=] { *action = [=] { return Get(*options); }; });
  set->callback([=] { *action = [=] { return Set(*options); }; });
}

}  // namespace korvel_tool
