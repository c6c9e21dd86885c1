#include <algorithm>

#include "album_reader.h"
#include "attribute_codec.h"
#include "card_files.h"
#include "card_layout.h"
#include "component.h"
#include "korvel/card.h"
#include "open_file.h"

namespace korvel {

using namespace card;

namespace card {

AlbumInfo ReadAlbumInfo(IKorvelAlbumFile2* album, const Encoding& encoding) {
  AlbumInfo view;
  ScopedRecord<_KVAL_FILEHEADER> header;
  ThrowIfFailed(album->GetHeader(&header), "reading the album header");
  view.track_count = header->m_TrackCount;
  view.maker = header->m_MakerCode;
  view.update_date = header->m_UpdateDate;
  view.data_origin = header->m_Offset;
  view.album_number = header->m_AlbumNum;
  std::copy(std::begin(header->m_RVID), std::end(header->m_RVID), view.rvid.begin());
  const unsigned count = std::min(view.track_count, kMaxListTracks);
  for (unsigned n = 0; n <= count; ++n) {
    AlbumList list;
    list.number = n;
    BYTE entry[4] = {};
    LONG got = 0;
    if (SUCCEEDED(album->GetRawData(kAlbumDirectory + static_cast<LONG>(kAlbumRegionUnit * n), 4,
                                    &got, entry)) &&
        got == 4) {
      list.start = ((entry[0] << 8u) | entry[1]) * kAlbumRegionUnit;
      list.length = (((entry[2] << 8u) | entry[3]) & kAlbumLengthMask) * kAlbumRegionUnit;
    }
    ComPtr<IKorvelAttributeList> attributes;
    const HRESULT hr =
        album->GetTrack(static_cast<USHORT>(n), IidPtr(attributes), attributes.out());
    if (FAILED(hr) || !attributes) {
      list.problem = "its list does not parse: " + DescribeResult(hr);
    } else {
      list.attributes = ReadAttributes(attributes.get(), encoding);
    }
    view.lists.push_back(std::move(list));
  }
  return view;
}

}  // namespace card

namespace {

ComPtr<IKorvelAlbumFile2> OpenAlbum(const std::filesystem::path& path, DWORD access,
                                    const Encoding& encoding) {
  if (FileSizeOf(path) < 0) throw Error(HRESULT_FROM_WIN32(2), "no album at " + path.string());
  auto album = Create<IKorvelAlbumFile2>(CLSID_KorvelAlbumFile, IID_IKorvelAlbumFile2,
                                         "creating an album object");
  ThrowIfFailed(album->Open(encoding.PathBstr(path).get(), access, ShareFor(access)),
                "opening " + path.string());
  return album;
}

}  // namespace

AlbumInfo card::ReadAlbumFile(const std::filesystem::path& path, const Encoding& encoding) {
  auto album = OpenAlbum(path, GENERIC_READ, encoding);
  AlbumInfo info = ReadAlbumInfo(album.get(), encoding);
  album->Close();
  return info;
}

struct Album::State : OpenFile<IKorvelAlbumFile2> {
  State() : OpenFile("album") {}
};

Album::Album(std::unique_ptr<State> state) : state_(std::move(state)) {}
Album::Album(Album&&) noexcept = default;
Album& Album::operator=(Album&&) noexcept = default;
Album::~Album() = default;

Album Album::Open(const std::filesystem::path& path, Access access, const TextOptions& text) {
  auto state = std::make_unique<State>();
  state->encoding = Encoding::For(text);
  state->path = path;
  TextScope scope(*state->encoding);
  state->object = OpenAlbum(path, RightsFor(access), *state->encoding);
  return Album(std::move(state));
}

Album Album::Create(const std::filesystem::path& path, uint32_t number, const std::string& title,
                    const TextOptions& text) {
  auto state = std::make_unique<State>();
  state->encoding = Encoding::For(text);
  state->path = path;
  TextScope scope(*state->encoding);
  auto album = card::Create<IKorvelAlbumFile2>(CLSID_KorvelAlbumFile, IID_IKorvelAlbumFile2,
                                               "creating an album object");
  ThrowIfFailed(
      album->Create(state->encoding->PathBstr(path).get(), GENERIC_READ | GENERIC_WRITE, 0),
      "creating " + path.string());
  state->object = album;
  _KVAL_FILEHEADER header;
  album->InitHeader(&header);
  header.m_MakerCode = kMakerCode;
  header.m_UpdateDate = static_cast<ULONG>(Today());
  header.m_Offset = kAlbumDataOrigin;
  header.m_AlbumNum = number;
  ThrowIfFailed(album->PutHeader(&header), "writing the header of " + path.string());
  if (!title.empty()) {
    auto list = NewAttributeList({Attribute::Title(title)}, *state->encoding);
    ThrowIfFailed(album->PutTrack(0, &IID_IKorvelAttributeList2, list.get()),
                  "writing the album list of " + path.string());
  }
  return Album(std::move(state));
}

void Album::Compact(const std::filesystem::path& path, const TextOptions& text) {
  const auto encoding = Encoding::For(text);
  TextScope scope(*encoding);
  auto album = OpenAlbum(path, GENERIC_READ, *encoding);
  album->Close();
  ThrowIfFailed(album->CompactFile(encoding->PathBstr(path).get()), "compacting " + path.string());
}

AlbumInfo Album::Read() const {
  TextScope scope(*state_->encoding);
  return ReadAlbumInfo(state_->get(), *state_->encoding);
}

unsigned Album::track_count() const {
  TextScope scope(*state_->encoding);
  USHORT count = 0;
  ThrowIfFailed(state_->get()->GetTrackCount(&count),
                "reading the track count of " + state_->path.string());
  return count;
}

std::vector<Attribute> Album::List(unsigned number) const {
  TextScope scope(*state_->encoding);
  ComPtr<IKorvelAttributeList> list;
  ThrowIfFailed(state_->get()->GetTrack(static_cast<USHORT>(number), IidPtr(list), list.out()),
                "reading list " + std::to_string(number) + " of " + state_->path.string());
  return ReadAttributes(list.get(), *state_->encoding);
}

unsigned Album::AddTrack(const std::vector<Attribute>& list) {
  TextScope scope(*state_->encoding);
  auto attributes = NewAttributeList(list, *state_->encoding);
  IKorvelAlbumFile2* album = state_->get();
  ThrowIfFailed(album->AddTrack(&IID_IKorvelAttributeList2, attributes.get()),
                "adding a track to " + state_->path.string());
  USHORT count = 0;
  ThrowIfFailed(album->GetTrackCount(&count),
                "reading the track count of " + state_->path.string());
  return count;
}

void Album::PutTrack(unsigned number, const std::vector<Attribute>& list) {
  TextScope scope(*state_->encoding);
  auto attributes = NewAttributeList(list, *state_->encoding);
  ThrowIfFailed(state_->get()->PutTrack(static_cast<USHORT>(number), &IID_IKorvelAttributeList2,
                                        attributes.get()),
                "writing list " + std::to_string(number) + " of " + state_->path.string());
}

void Album::DeleteTrack(unsigned number) {
  TextScope scope(*state_->encoding);
  ThrowIfFailed(state_->get()->DeleteTrack(static_cast<USHORT>(number)),
                "deleting track " + std::to_string(number) + " of " + state_->path.string());
}

void Album::Close() { state_->Close(); }

}  // namespace korvel
