/*
 * Reads, creates, edits and compacts album files through the album component, turning its records
 * and attribute lists into plain values. Adding, replacing, deleting and moving tracks share one
 * path: the change runs on a staged copy, the copy is closed and checked, and only then does it
 * replace the album, which is reopened for reading. Open for writing and Create take the card lock
 * first and leave it in the album's state, where it stays until Close; Compact holds one just for
 * its own call. Lists are numbered from 0, which is the album's own list, so tracks start at 1.
 */
#include <algorithm>

#include <functional>

#include "album_reader.h"
#include "attribute_codec.h"
#include "card_check.h"
#include "card_files.h"
#include "card_layout.h"
#include "card_lock.h"
#include "component.h"
#include "korvel/card.h"
#include "open_file.h"
#include "staged_file.h"

namespace korvel {

using namespace card;

namespace card {

// A header that cannot be read throws, but a list the component refuses is only noted in its own
// entry, so one damaged list does not hide the others.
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
  // The count comes from the file, so it is capped before it drives the loop; view.track_count
  // keeps the value as stored. The loop runs count + 1 times: with 3 tracks it visits lists 0, 1,
  // 2 and 3.
  const unsigned count = std::min(view.track_count, kMaxListTracks);
  for (unsigned n = 0; n <= count; ++n) {
    AlbumList list;
    list.number = n;
    BYTE entry[4] = {};
    LONG got = 0;
    if (SUCCEEDED(album->GetRawData(kAlbumDirectory + static_cast<LONG>(kAlbumRegionUnit * n), 4,
                                    &got, entry)) &&
        got == 4) {
      // Both fields are big-endian counts of region units: bytes 01 02 give 0x0102 = 258 units.
      // The mask drops the bits of the second field that are not part of the length. After a
      // failed or short read, start and length keep their defaults.
      list.start = ((entry[0] << 8u) | entry[1]) * kAlbumRegionUnit;
      list.length = (((entry[2] << 8u) | entry[3]) & kAlbumLengthMask) * kAlbumRegionUnit;
    }
    ComPtr<IKorvelAttributeList> attributes;
    const HRESULT hr =
        album->GetTrack(static_cast<USHORT>(n), IidPtr(attributes), attributes.out());
    // A success code without a list also counts as a problem, so ReadAttributes is never handed a
    // null pointer here.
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
  // Tested first so that a missing album gives "file not found" with its path, whatever the
  // component would answer. An empty file has size 0 and passes.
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

namespace {

std::filesystem::path DirectoryOfFile(const std::filesystem::path& path) {
  // A bare file name has an empty parent path; "." then stands for the current directory, giving
  // the card lock a real directory.
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

// What the card check finds wrong with the album's header, directory and lists (not with the
// files its media objects name).
std::vector<Problem> AlbumStructureProblems(const std::filesystem::path& path,
                                            const Encoding& encoding) {
  std::vector<Problem> problems;
  for (Problem& problem : AlbumFileProblems(path, encoding)) {
    if (problem.kind == ProblemKind::kAlbum) problems.push_back(std::move(problem));
  }
  return problems;
}

// DamagedCard when the album breaks a rule of the card check.
void RequireSoundAlbum(const std::filesystem::path& path, const std::string& what,
                       const Encoding& encoding) {
  std::vector<Problem> problems = AlbumStructureProblems(path, encoding);
  if (problems.empty()) return;
  // Built before the vector is moved into the exception, because the message is read from its
  // first element.
  const std::string context = what + ": " + problems.front().message;
  throw DamagedCard(context, std::move(problems));
}

}  // namespace

// The album is held open for reading; a writer changes it through Edit, on a copy that takes
// the album's name, and holds its card's writer lock.
struct Album::State : OpenFile<IKorvelAlbumFile2> {
  State() : OpenFile("album") {}
  // Null when the album was opened for reading; Edit takes its presence as the permission to
  // write.
  std::unique_ptr<CardLock> lock;

  // Runs `edit` on a staged copy. If it throws, or if the copy fails to close or to pass the
  // check, the commit is never reached and the album stays as it was, still open for reading.
  void Edit(const std::string& step, const std::function<void(IKorvelAlbumFile2* album)>& edit) {
    get();
    if (!lock) {
      throw Error(HRESULT_FROM_WIN32(5), step + ": " + path.string() + " is open for reading only");
    }
    StagedFile staged(path, true);
    {
      // The inner block ends the copy's life before the check and the commit. Its Close is tested
      // because writing can still fail there.
      auto copy = OpenAlbum(staged.path(), GENERIC_READ | GENERIC_WRITE, *encoding);
      edit(copy.get());
      ThrowIfFailed(copy->Close(), step + ": writing the album");
    }
    RequireWritten(AlbumStructureProblems(staged.path(), *encoding), step);
    // The album's own handle has to go before the copy takes over the name, since an open handle
    // can block the replacement. The card lock is kept, so further edits can follow.
    Close();
    try {
      staged.Commit();
    } catch (...) {
      // Reopens the album so that this object stays usable after a failed commit, then passes the
      // commit's error on. Should the reopening throw, that error goes out instead.
      object = OpenAlbum(path, GENERIC_READ, *encoding);
      throw;
    }
    object = OpenAlbum(path, GENERIC_READ, *encoding);
  }
};

Album::Album(std::unique_ptr<State> state) : state_(std::move(state)) {}
Album::Album(Album&&) noexcept = default;
Album& Album::operator=(Album&&) noexcept = default;
// Defaulted here, where State is a complete type, as unique_ptr needs in order to delete it.
Album::~Album() = default;

Album Album::Open(const std::filesystem::path& path, Access access, const TextOptions& text,
                  std::chrono::milliseconds wait) {
  auto state = std::make_unique<State>();
  state->encoding = Encoding::For(text);
  state->path = path;
  TextScope scope(*state->encoding);
  if (access == Access::kReadWrite) {
    if (FileSizeOf(path) < 0) throw Error(HRESULT_FROM_WIN32(2), "no album at " + path.string());
    // The lock comes before the check, so no other holder of it can change the album between the
    // check and the opening below.
    state->lock = std::make_unique<CardLock>(DirectoryOfFile(path), wait, path.filename().string());
    RequireSoundAlbum(path, "opening the album " + path.string() + " for writing",
                      *state->encoding);
  }
  // Read access is enough even for a writer, because Edit opens its staged copy for writing
  // itself.
  state->object = OpenAlbum(path, GENERIC_READ, *state->encoding);
  return Album(std::move(state));
}

Album Album::Create(const std::filesystem::path& path, uint32_t number, const std::string& title,
                    const TextOptions& text, bool replace, std::chrono::milliseconds wait) {
  auto state = std::make_unique<State>();
  state->encoding = Encoding::For(text);
  state->path = path;
  state->lock = std::make_unique<CardLock>(DirectoryOfFile(path), wait, path.filename().string());
  // Looked at under the lock, so two creators that both take it cannot both find the name free. An
  // empty file counts as existing.
  if (!replace && FileSizeOf(path) >= 0) {
    throw Error(HRESULT_FROM_WIN32(80), path.string() + " exists already");
  }
  TextScope scope(*state->encoding);
  {
    // Written beside the name, which it takes when whole.
    StagedFile staged(path, false);
    // Qualified because plain Create would find Album::Create inside this member.
    auto album = card::Create<IKorvelAlbumFile2>(CLSID_KorvelAlbumFile, IID_IKorvelAlbumFile2,
                                                 "creating an album object");
    ThrowIfFailed(album->Create(state->encoding->PathBstr(staged.path()).get(),
                                GENERIC_READ | GENERIC_WRITE, 0),
                  "creating " + path.string());
    _KVAL_FILEHEADER header;
    // Fills the whole record first; the fields not assigned below keep what the component puts
    // there.
    album->InitHeader(&header);
    header.m_MakerCode = kMakerCode;
    header.m_UpdateDate = static_cast<ULONG>(Today());
    header.m_Offset = kAlbumDataOrigin;
    header.m_AlbumNum = number;
    ThrowIfFailed(album->PutHeader(&header), "writing the header of " + path.string());
    // The title lives in list 0. Without a title no list is written at all.
    if (!title.empty()) {
      auto list = NewAttributeList({Attribute::Title(title)}, *state->encoding);
      ThrowIfFailed(album->PutTrack(0, &IID_IKorvelAttributeList2, list.get()),
                    "writing the album list of " + path.string());
    }
    // Closing finishes the file, so the check reads it complete. A failure up to the commit leaves
    // whatever `path` held before.
    ThrowIfFailed(album->Close(), "writing " + path.string());
    RequireWritten(AlbumStructureProblems(staged.path(), *state->encoding),
                   "writing " + path.string());
    staged.Commit();
  }
  state->object = OpenAlbum(path, GENERIC_READ, *state->encoding);
  return Album(std::move(state));
}

void Album::Compact(const std::filesystem::path& path, const TextOptions& text,
                    std::chrono::milliseconds wait) {
  const auto encoding = Encoding::For(text);
  TextScope scope(*encoding);
  if (FileSizeOf(path) < 0) throw Error(HRESULT_FROM_WIN32(2), "no album at " + path.string());
  // Declared before the album object, so it is destroyed after it and the lock outlasts the
  // component's work.
  CardLock lock(DirectoryOfFile(path), wait, path.filename().string());
  RequireSoundAlbum(path, "compacting " + path.string(), *encoding);
  // Opening shows that the component accepts the album and provides the object; it is closed again
  // because CompactFile works by path and replaces the file.
  auto album = OpenAlbum(path, GENERIC_READ, *encoding);
  album->Close();
  // The component writes the compacted album beside the old one and renames it over it.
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
  const std::string what = "adding a track to " + state_->path.string();
  // Built before Edit, so a list that cannot be encoded fails before any copy is made.
  auto attributes = NewAttributeList(list, *state_->encoding);
  USHORT count = 0;
  state_->Edit(what, [&](IKorvelAlbumFile2* album) {
    ThrowIfFailed(album->AddTrack(&IID_IKorvelAttributeList2, attributes.get()), what);
    // Read from the copy within the same edit, so the returned count includes the new track.
    ThrowIfFailed(album->GetTrackCount(&count), what + ": reading the track count");
  });
  return count;
}

void Album::PutTrack(unsigned number, const std::vector<Attribute>& list) {
  TextScope scope(*state_->encoding);
  const std::string what =
      "writing list " + std::to_string(number) + " of " + state_->path.string();
  auto attributes = NewAttributeList(list, *state_->encoding);
  state_->Edit(what, [&](IKorvelAlbumFile2* album) {
    ThrowIfFailed(
        album->PutTrack(static_cast<USHORT>(number), &IID_IKorvelAttributeList2, attributes.get()),
        what);
  });
}

void Album::DeleteTrack(unsigned number) {
  TextScope scope(*state_->encoding);
  const std::string what =
      "deleting track " + std::to_string(number) + " of " + state_->path.string();
  state_->Edit(what, [&](IKorvelAlbumFile2* album) {
    ThrowIfFailed(album->DeleteTrack(static_cast<USHORT>(number)), what);
  });
}

// Moves a track so that it ends up at number `to`. List 0 is refused at either end, as it is not a
// track.
void Album::MoveTrack(unsigned from, unsigned to) {
  const unsigned count = track_count();
  for (unsigned number : {from, to}) {
    if (number < 1 || number > count) {
      throw Error(E_INVALIDARG, "no track " + std::to_string(number) + " in " +
                                    state_->path.string() + " (it holds " + std::to_string(count) +
                                    ")");
    }
  }
  // Comes after the range check, so equal numbers outside the album still throw. Returning here
  // spares a copy and a commit that would change nothing.
  if (from == to) return;
  TextScope scope(*state_->encoding);
  // The component moves a track in front of the one that stood at its destination.
  const USHORT in_front_of = static_cast<USHORT>(to < from ? to : to + 1);
  // Taking the track out shifts later ones down, hence the + 1 when moving back. In A B C D E,
  // moving 2 to 4 puts B in front of track 5: A C D B E. Moving 4 to 2 puts D in front of track 2:
  // A D B C E. A move to the last place passes count + 1.
  const std::string what = "moving track " + std::to_string(from) + " of " + state_->path.string();
  state_->Edit(what, [&](IKorvelAlbumFile2* album) {
    ThrowIfFailed(album->MoveTrack(static_cast<USHORT>(from), in_front_of), what);
  });
}

void Album::Close() {
  // The file is closed before the lock is released, so the next writer does not meet this object's
  // open handle.
  state_->Close();
  state_->lock.reset();  // the next writer may come
}

}  // namespace korvel
