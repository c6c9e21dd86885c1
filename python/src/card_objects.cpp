// korvel.Card, korvel.Track and korvel.TrackWriter, and the module's functions on card files.
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <algorithm>

#include "bindings.h"

namespace korvel {
namespace python {

namespace {

// Binds cards, their tracks and track writers to Python, along with functions that work on a path
// alone. A Track is a snapshot tied to its card; its setters find the entry again by file number,
// write to the file and replace the snapshot. A writer goes from NewWriter through WriteUnitsFrom
// to CommitWriter or RollBackWriter, and is empty afterwards. Writers share the card's mutex,
// which is not recursive, so code inside one Run must not start another on the same card or its
// writers. Python objects are handled outside Run, because Run works without the interpreter lock.
constexpr HRESULT kFileNotFound = HRESULT_FROM_WIN32(2);

// The track's current list position: the one it was read at while that entry still names its
// file, else the first entry that does.
unsigned CurrentPosition(Card& card, const Track& track) {
  // One copy of the entries serves both the quick test and the search, so the two work on the same
  // list.
  const std::vector<uint16_t> entries = card.list().entries;
  // Positions count from 1 and the vector from 0; the range test comes first so that the index is
  // valid. It also settles duplicates: if a file number is listed twice, the entry at the position
  // that was read wins over an earlier one.
  if (track.position >= 1 && track.position <= entries.size() &&
      entries[track.position - 1] == track.file_number) {
    return track.position;
  }
  // Example: a track read at position 3 with file number 7, and entries now 5, 7, 9. Entry 3 holds
  // 9, so the search runs, finds 7 at index 1 and gives position 2.
  auto found = std::find(entries.begin(), entries.end(), track.file_number);
  // Reached when the track was removed from the list after it was read; the setters then fail
  // before they write anything.
  if (found == entries.end()) {
    throw Error(kFileNotFound, "no entry of the list names " + track.file_name + " any longer");
  }
  return static_cast<unsigned>(found - entries.begin()) + 1;
}

// The entry at `position` as the card's listing gives it.
Track ReadTrack(Card& card, unsigned position) {
  Track track;
  track.position = position;
  const std::vector<uint16_t> entries = card.list().entries;
  if (position < 1 || position > entries.size()) {
    card.track(position);  // raises the card API's own error for the position
  }
  // at() checks the index as well: position 0 would wrap to the largest unsigned value and throw
  // instead of reading outside the vector.
  track.file_number = entries.at(position - 1);
  track.file_name = AudioFileName(track.file_number);
  // Catches the card API's Error only, so one broken file does not stop the caller from getting
  // the entry's number and name; other exceptions, such as running out of memory, pass through.
  try {
    track.info = card.track(position);
  } catch (const Error& failure) {
    // Gives, for position 3, a text that starts "track 3: ", followed by the file name and the
    // API's message.
    track.problem =
        "track " + std::to_string(position) + ": " + track.file_name + ": " + failure.what();
  }
  return track;
}

// Turns "this track has no thumbnail" into an empty result, which Python sees as None, while real
// failures stay exceptions.
std::optional<Thumbnail> ThumbnailOf(Card& card, unsigned position) {
  try {
    return card.GetThumbnail(position);
  } catch (const Error& failure) {
    if (failure.code() == KV_E_NO_VALUE) return std::nullopt;
    // A bare throw passes on the caught exception itself, with its own type and code.
    throw;
  }
}

// Positions given as one int or an iterable of them.
std::vector<unsigned> PositionsOf(const py::object& positions) {
  // An int cannot be iterated, so it has to be recognised before the loop. The function handles
  // Python objects and must run with the interpreter lock held, that is, before Run.
  if (py::isinstance<py::int_>(positions)) return {positions.cast<unsigned>()};
  std::vector<unsigned> list;
  // A value that does not fit an unsigned, such as -1, makes the cast throw, so the caller fails
  // before it has changed the card.
  for (py::handle position : positions) list.push_back(position.cast<unsigned>());
  return list;
}

// py::cast looks the type up when it is called, so T must be registered with pybind11 by then, not
// when this template is compiled.
template <class T>
py::object OrNone(const std::optional<T>& value) {
  return value ? py::cast(*value) : py::none();
}

// A field of the track's information, or None when the file could not be read.
template <class Field>
py::object InfoField(const PyTrack& self, Field field) {
  // The information properties share this test: without it, reading one on an unreadable track
  // would dereference an empty optional.
  if (!self.track.info) return py::none();
  return py::cast(field(*self.track.info));
}

// Starts a track for both Card.writer and Card.add. The thumbnail argument is resolved first,
// while the interpreter lock is held, and only then does Run create the track on the card.
std::shared_ptr<PyTrackWriter> NewWriter(const std::shared_ptr<PyCard>& self, int mode,
                                         const std::string& title, const py::object& thumbnail) {
  // Owns the temporary file when the thumbnail came as bytes. If AddTrack throws, this pointer
  // goes out of scope and the file is deleted with it.
  std::unique_ptr<PictureFile> picture;
  NewTrack track{mode, title, PicturePath(thumbnail, picture)};
  TrackWriter writer = self->card.Run([&](Card& card) { return card.AddTrack(track); });
  // The picture is read on commit: the writer keeps the temporary file until then.
  auto made = std::make_shared<PyTrackWriter>(std::move(writer), self);
  made->picture = std::move(picture);
  return made;
}

// Commits, then reads the new entry back, in two separate Run calls. The writer uses the card's
// own mutex, so reading the card inside the first call would lock that mutex twice.
Track CommitWriter(PyTrackWriter& self) {
  const unsigned position = self.writer.Run([&](std::optional<TrackWriter>& held) {
    // Raises an error if the writer has already finished, so a second commit() cannot enter the
    // track again.
    TrackWriter& writer = self.Live(held);
    unsigned at = 0;
    try {
      at = writer.Commit();
    } catch (...) {
      held.reset();  // a failed commit rolled the track back
      throw;
    }
    // Emptying the optional marks the writer as done: `done` turns true, and a later rollback() or
    // the end of a with block finds nothing to undo.
    held.reset();
    return at;
  });
  // The commit has read the picture by now, so its temporary file can go. When the commit throws,
  // this line is skipped and the file lasts until a rollback() or the wrapper's end.
  self.picture.reset();
  // Kept for the `track` property as well as returned, so a with block that commits on leaving
  // still gives access to the new track.
  self.committed = self.card->card.Run([&](Card& card) { return ReadTrack(card, position); });
  return *self.committed;
}

// Rolls back by destroying the API writer, which removes the file of an uncommitted track. On an
// empty optional reset() does nothing, so calling this twice, or after a commit, has no effect on
// the card.
void RollBackWriter(PyTrackWriter& self) {
  self.writer.Run([](std::optional<TrackWriter>& held) { held.reset(); });
  self.picture.reset();
}

const char* const kCardDoc =
    R"(A Korvel card: a directory holding a playback list (PBLIST.KVL), audio tracks
(QPD00001.KVA, ...), group lists, albums and a name file.

    with korvel.Card("/media/card", writable=True) as card:
        card.add(units, mode=4, title="Morning Walk")
        for track in card.tracks:
            print(track.position, track.title, track.units)

Card(path) opens a card for reading (readers share it); writable=True opens it for
writing, which keeps every other object, in any process, out of its list until the card
is closed (the `with` block's end, or close()). Card.create(path, name) makes a new card.
`path` is the card directory or its playback list; a str or any os.PathLike.

Text is str in and out; the format's multi-byte text is kept in `encoding` (UTF-8
unless told otherwise; `locale` names a locale to use instead). Positions count from 1,
in playback order, as `track.position` gives them. Failures raise korvel.Error (or one of
its subclasses) with the result code and its name; the interpreter lock is released
while the card is read or written.)";

}  // namespace

// Takes the optional as a parameter instead of going through the `writer` member, because callers
// are already inside Run or Locked and hold its mutex.
TrackWriter& PyTrackWriter::Live(std::optional<TrackWriter>& held) const {
  if (!held) {
    throw Error(KV_E_NO_FILE_OPEN,
                "the writer of " + AudioFileName(number) + " has committed or rolled back already");
  }
  return *held;
}

// Uses no Python objects, so callers may use it after they have released the interpreter lock, as
// the constructors do.
TextOptions TextOptionsOf(const std::string& encoding, const std::string& locale) {
  TextOptions options;
  options.encoding = encoding;
  options.locale = locale;
  return options;
}

// Registers Track and TrackWriter before Card, whose methods return them, so that pybind11 knows
// their Python names when it writes the signatures of those methods.
void BindCard(py::module_& m) {
  py::class_<PyTrack, std::shared_ptr<PyTrack>>(
      m, "Track",
      "One entry of a card's playback list, as read. `title` and `thumbnail` may be set: "
      "they are written to the track's file at once (the track is found by its file "
      "number, wherever it has moved). The information fields are None when the file is "
      "missing or unreadable; `problem` says why.")
      .def_property_readonly(
          "position", [](const PyTrack& t) { return t.track.position; },
          "The list position (from 1) the track was read at.")
      .def_property_readonly(
          "number", [](const PyTrack& t) { return t.track.file_number; },
          "The audio file number (1 for QPD00001.KVA).")
      .def_property_readonly("file_name", [](const PyTrack& t) { return t.track.file_name; })
      .def_property_readonly(
          "path",
          [](const PyTrack& t) { return t.card->card.object().directory() / t.track.file_name; })
      .def_property(
          "title",
          [](const PyTrack& t) {
            // Comes from the snapshot without a card access. A title changed through another Track
            // object or through Card.set_title does not show here.
            return InfoField(t, [](const TrackInfo& i) { return i.title(); });
          },
          [](PyTrack& t, const std::string& title) {
            // Finding the entry, writing and reading back happen in one Run, so no other thread
            // using this card's mutex can move the entry in between. If a step throws, the
            // assignment does not happen and the old snapshot stays.
            t.track = t.card->card.Run([&](Card& card) {
              const unsigned position = CurrentPosition(card, t.track);
              card.SetTitle(position, title);
              // Reads the entry again so that the snapshot has the current position and the title
              // as stored, which may differ from the text given.
              return ReadTrack(card, position);
            });
          },
          "The title (the title attribute's text, else the header's first name).")
      .def_property_readonly(
          "mode",
          [](const PyTrack& t) { return InfoField(t, [](const TrackInfo& i) { return i.mode; }); },
          "The coding mode (0 to 7).")
      .def_property_readonly(
          "codec",
          [](const PyTrack& t) { return InfoField(t, [](const TrackInfo& i) { return i.codec; }); })
      .def_property_readonly(
          "units",
          [](const PyTrack& t) {
            return InfoField(t, [](const TrackInfo& i) { return i.unit_count; });
          },
          "The number of sound units.")
      .def_property_readonly(
          "unit_size",
          [](const PyTrack& t) {
            return InfoField(t, [](const TrackInfo& i) { return i.unit_size; });
          },
          "Bytes per sound unit.")
      .def_property_readonly(
          "info", [](const PyTrack& t) { return OrNone(t.track.info); },
          "Everything the audio file's header and records hold.")
      .def_property_readonly(
          "problem",
          [](const PyTrack& t) -> std::optional<std::string> {
            // `problem` only means something while there is no information, so a readable track
            // answers None, not an empty string.
            if (t.track.info) return std::nullopt;
            return t.track.problem;
          },
          "Why the file could not be read, or None.")
      .def_property(
          "thumbnail",
          [](const PyTrack& t) -> py::object {
            // Unlike the information fields, the picture is not part of the snapshot: each access
            // reads it from the card, at the entry's current position.
            auto thumbnail = t.card->card.Run(
                [&](Card& card) { return ThumbnailOf(card, CurrentPosition(card, t.track)); });
            if (!thumbnail) return py::none();
            // Built after Run has returned, because making a bytes object needs the interpreter
            // lock. It copies the data, so the Thumbnail may go afterwards.
            return py::bytes(reinterpret_cast<const char*>(thumbnail->picture.data()),
                             thumbnail->picture.size());
          },
          [](PyTrack& t, const py::object& picture) {
            // Declared outside the Run call so that a temporary file made from bytes still exists
            // while SetThumbnail reads it.
            std::unique_ptr<PictureFile> file;
            const std::filesystem::path path = PicturePath(picture, file);
            // None comes back from PicturePath as an empty path. It is refused here, so assigning
            // None raises TypeError and does not remove the thumbnail.
            if (path.empty()) throw py::type_error("a thumbnail is bytes or a path to a picture");
            // Works like the title setter: locate, write and read back under one hold of the
            // mutex, then replace the snapshot.
            t.track = t.card->card.Run([&](Card& card) {
              const unsigned position = CurrentPosition(card, t.track);
              card.SetThumbnail(position, path);
              return ReadTrack(card, position);
            });
          },
          "The thumbnail picture's bytes (JPEG or GIF), or None. Set it to a picture's bytes "
          "or a path to a .jpg or .gif file; it is scaled to thumbnail size.")
      .def("__repr__", [](const PyTrack& t) {
        std::string text =
            "<korvel.Track " + std::to_string(t.track.position) + " " + t.track.file_name;
        // An unreadable track shows its problem, since the title, mode and unit count below would
        // need the missing information.
        if (!t.track.info) return text + ": " + t.track.problem + ">";
        // Python's own repr quotes and escapes the title, giving for example <korvel.Track 2
        // QPD00007.KVA 'Walk' mode 4, 100 units>. This needs the interpreter lock, which is held
        // as no Run is involved.
        return text + " " + py::repr(py::str(t.track.info->title())).cast<std::string>() +
               " mode " + std::to_string(t.track.info->mode) + ", " +
               std::to_string(t.track.info->unit_count) + " units>";
      });

  py::class_<PyTrackWriter, std::shared_ptr<PyTrackWriter>>(
      m, "TrackWriter",
      "A track being added (Card.writer). Units stream into a new audio file that no list "
      "entry names yet; commit() enters it at the end of the list. rollback(), a failed "
      "step, or dropping the writer uncommitted deletes the file again and leaves the card "
      "as it was. As a context manager it commits when the block ends cleanly and rolls "
      "back when the block raises.")
      .def_readonly("unit_size", &PyTrackWriter::unit_size, "Bytes per sound unit of its mode.")
      .def_readonly("number", &PyTrackWriter::number, "The new audio file's number.")
      .def_property_readonly("file_name",
                             [](const PyTrackWriter& w) { return AudioFileName(w.number); })
      .def_readonly("units_written", &PyTrackWriter::units_written)
      .def_property_readonly(
          "done",
          [](PyTrackWriter& w) {
            // Waits for the mutex with the interpreter lock held. That cannot deadlock with Run,
            // which drops the mutex before it takes the interpreter lock back, as long as the
            // calls inside Run do not ask for the interpreter lock.
            return w.writer.Locked([](std::optional<TrackWriter>& held) { return !held; });
          },
          "True once committed or rolled back.")
      .def_property_readonly(
          "track",
          [](const PyTrackWriter& w) -> py::object {
            // Only a successful CommitWriter sets `committed`, so this stays None for an open
            // writer and after a rollback.
            if (!w.committed) return py::none();
            // Each access makes a new Track from the stored snapshot; setting the title on one of
            // them does not update the others.
            return py::cast(std::make_shared<PyTrack>(PyTrack{*w.committed, w.card}));
          },
          "The committed track, or None.")
      .def("write", &WriteUnitsFrom, py::arg("units"),
           "Appends sound units: bytes-like (whole units back to back), an iterable of "
           "bytes-like (each whole units), or a path to a file of raw units.")
      .def("commit", &CommitWriter,
           "Writes the track's attributes, closes its file and enters it at the end of the "
           "list; returns the new Track.")
      .def("rollback", &RollBackWriter, "Deletes the new file; the card is left as it was.")
      .def("__enter__", [](const std::shared_ptr<PyTrackWriter>& w) { return w; })
      .def("__exit__",
           [](PyTrackWriter& w, const py::object& type, const py::object&, const py::object&) {
             // Asks about the state in a call of its own, because CommitWriter and RollBackWriter
             // below lock the same mutex themselves.
             const bool open =
                 w.writer.Locked([](std::optional<TrackWriter>& held) { return bool(held); });
             // The block may have called commit() or rollback() itself. Without this test, a clean
             // exit after an explicit commit() would raise the "committed already" error.
             if (!open) return false;
             // Python passes None as the exception type when the block ended normally.
             if (type.is_none()) {
               // An exception from the commit leaves __exit__, so a with block can fail at its
               // very end.
               CommitWriter(w);
             } else {
               RollBackWriter(w);
             }
             // Lets the block's exception go on to the caller after the rollback.
             return false;
           })
      .def("__repr__", [](PyTrackWriter& w) {
        // Uses plain fields of the wrapper, not the API writer, so it needs no mutex and also
        // works once the writer is done.
        return "<korvel.TrackWriter " + AudioFileName(w.number) + ", " +
               std::to_string(w.units_written) + " units>";
      });

  // The shared_ptr holder lets tracks and writers share ownership of the card, so it stays alive
  // while Python still holds one of them.
  py::class_<PyCard, std::shared_ptr<PyCard>> card_class(m, "Card", kCardDoc);
  card_class
      .def(py::init([](const std::filesystem::path& path, bool writable,
                       const std::string& encoding, const std::string& locale) {
             py::gil_scoped_release release;
             // Used twice: to open the card now, and stored in the wrapper so that repair() can
             // open it again with the same text options.
             const TextOptions text = TextOptionsOf(encoding, locale);
             return std::make_shared<PyCard>(
                 Card::Open(path, writable ? Access::kReadWrite : Access::kRead, text), writable,
                 text);
           }),
           py::arg("path"), py::arg("writable") = false, py::kw_only(),
           py::arg("encoding") = "UTF-8", py::arg("locale") = "")
      .def_static(
          "create",
          [](const std::filesystem::path& path, const std::string& name, bool replace,
             const std::string& encoding, const std::string& locale) {
            py::gil_scoped_release release;
            const TextOptions text = TextOptionsOf(encoding, locale);
            // A created card is marked writable without asking, which makes repair() open it for
            // writing again.
            return std::make_shared<PyCard>(Card::Create(path, name, replace, text), true, text);
          },
          py::arg("path"), py::arg("name") = "", py::kw_only(), py::arg("replace") = false,
          py::arg("encoding") = "UTF-8", py::arg("locale") = "",
          "Makes a new card in the directory `path` (made when missing): an empty playback "
          "list called `name` and a name file. An existing list is refused (ExistsError) "
          "unless `replace`. Returns the card open for writing.")
      .def_property_readonly("directory",
                             [](const PyCard& c) { return c.card.object().directory(); })
      .def_property_readonly("list_path",
                             [](const PyCard& c) { return c.card.object().list_path(); })
      .def_property_readonly("encoding", [](const PyCard& c) { return c.card.object().encoding(); })
      .def_readonly("writable", &PyCard::writable)
      .def_readonly("closed", &PyCard::closed)
      .def_property_readonly(
          "playback_list",
          [](PyCard& c) { return c.card.Run([](Card& card) { return card.list(); }); },
          "The playback list's header and entries (ListInfo).")
      .def_property_readonly(
          "name",
          [](PyCard& c) { return c.card.Run([](Card& card) { return card.list().name1; }); },
          "The playback list's first name.")
      .def("__len__",
           [](PyCard& c) { return c.card.Run([](Card& card) { return card.track_count(); }); })
      .def_property_readonly(
          "tracks",
          [](const std::shared_ptr<PyCard>& self) {
            // Reads the list in a single Run, then builds the Python list below with the
            // interpreter lock held again.
            std::vector<Track> tracks = self->card.Run([](Card& card) { return card.tracks(); });
            py::list listed;
            for (Track& track : tracks) {
              // Every Track shares ownership of the card, so a track stays usable after the caller
              // has dropped the card variable.
              listed.append(std::make_shared<PyTrack>(PyTrack{std::move(track), self}));
            }
            return listed;
          },
          "The tracks in playback order (a new list of Track each time).")
      .def(
          "track",
          [](const std::shared_ptr<PyCard>& self, unsigned position) {
            // An unreadable file still gives a Track with its `problem` set; only a position
            // outside the list, or a failure of the list itself, raises.
            Track track = self->card.Run([&](Card& card) { return ReadTrack(card, position); });
            return std::make_shared<PyTrack>(PyTrack{std::move(track), self});
          },
          py::arg("position"), "The track at a list position (from 1).")
      .def(
          "add",
          [](const std::shared_ptr<PyCard>& self, const py::object& units, int mode,
             const std::string& title, const py::object& thumbnail) {
            // Local owner of the unfinished track: if writing the units throws, the wrapper is
            // destroyed with its writer uncommitted, and that removes the new file.
            auto writer = NewWriter(self, mode, title, thumbnail);
            WriteUnitsFrom(*writer, units);
            // CommitWriter returns a copy of the snapshot, which goes into a Track that no longer
            // depends on the writer.
            return std::make_shared<PyTrack>(PyTrack{CommitWriter(*writer), self});
          },
          py::arg("units"), py::kw_only(), py::arg("mode") = 4, py::arg("title") = "",
          py::arg("thumbnail") = py::none(),
          "Adds a track at the end of the list and returns it. `units`: bytes-like (whole "
          "units back to back), an iterable of bytes-like, or a path to a file of raw units. "
          "`mode` 0 to 7 picks the unit size (mode 4: 304 bytes); `thumbnail` is a picture's "
          "bytes or a path to a .jpg or .gif file. On any failure the card is left as it was.")
      .def("writer", &NewWriter, py::kw_only(), py::arg("mode") = 4, py::arg("title") = "",
           py::arg("thumbnail") = py::none(),
           "A TrackWriter for a new track; use it in a `with` block, which commits on a clean "
           "exit and rolls back on an exception.")
      .def(
          "remove",
          [](PyCard& c, const py::object& positions, bool keep_files) {
            // Converted before Run, as iterating calls into Python. The positions go over together
            // because a single removal shifts the ones behind it: removing 2 and then 3 in
            // separate calls would take the original 4.
            std::vector<unsigned> list = PositionsOf(positions);
            c.card.Run([&](Card& card) { card.Remove(list, keep_files); });
          },
          py::arg("positions"), py::kw_only(), py::arg("keep_files") = false,
          "Deletes the tracks at one position or an iterable of positions, and their files "
          "unless `keep_files`.")
      .def(
          "move",
          [](PyCard& c, unsigned position, unsigned to) {
            c.card.Run([&](Card& card) { card.Move(position, to); });
          },
          py::arg("position"), py::arg("to"), "Moves a track to another position.")
      .def(
          "divide",
          [](PyCard& c, unsigned position, uint32_t unit) {
            return c.card.Run([&](Card& card) { return card.Divide(position, unit); });
          },
          py::arg("position"), py::arg("unit"),
          "Splits a track before `unit` (1 to its units - 1); the second half is entered "
          "behind it. Returns the second half's file number.")
      .def(
          "combine",
          [](PyCard& c, unsigned first, unsigned second) {
            c.card.Run([&](Card& card) { card.Combine(first, second); });
          },
          py::arg("first"), py::arg("second"), "Appends track `second` to `first` and drops it.")
      .def(
          "set_title",
          [](PyCard& c, unsigned position, const std::string& title) {
            // Addresses the track by position, whereas the Track.title setter looks for its file
            // number. Track objects made earlier keep the old title in their snapshots.
            c.card.Run([&](Card& card) { card.SetTitle(position, title); });
          },
          py::arg("position"), py::arg("title"))
      .def(
          "thumbnail",
          [](PyCard& c, unsigned position) {
            return c.card.Run([&](Card& card) { return ThumbnailOf(card, position); });
          },
          py::arg("position"), "The track's Thumbnail, or None when it has none.")
      .def(
          "set_thumbnail",
          [](PyCard& c, unsigned position, const py::object& picture) {
            // Must live until SetThumbnail has returned, since the path below may point to this
            // object's temporary file.
            std::unique_ptr<PictureFile> file;
            const std::filesystem::path path = PicturePath(picture, file);
            if (path.empty()) throw py::type_error("a thumbnail is bytes or a path to a picture");
            // Returns the stored Thumbnail, converted to Python after Run has ended.
            return c.card.Run([&](Card& card) { return card.SetThumbnail(position, path); });
          },
          py::arg("position"), py::arg("picture"),
          "Makes a picture (bytes, or a path to a .jpg or .gif file) the track's thumbnail; "
          "returns it as stored.")
      .def(
          "group",
          [](PyCard& c, unsigned position) {
            return c.card.Run([&](Card& card) { return card.Group(position); });
          },
          py::arg("position"), "The group list named by the entry at `position` (ListInfo).")
      .def(
          "create_group",
          [](PyCard& c, const std::vector<uint16_t>& numbers) {
            return c.card.Run([&](Card& card) { return card.CreateGroup(numbers); });
          },
          py::arg("file_numbers"),
          "A new group list holding the file numbers, entered in this list; returns its "
          "number.")
      .def(
          "check", [](PyCard& c) { return c.card.Run([](Card& card) { return card.Check(); }); },
          "Checks the whole card; returns a CheckReport (finding problems is not an error).")
      .def(
          "repair",
          [](PyCard& c, bool dry_run, bool adopt) {
            // The whole sequence runs in one Run, so another thread using this object waits and
            // does not meet the card while it is closed for the repair.
            return c.card.Run([&](Card& card) {
              // Copied while the card is still open, because both the repair and the reopening
              // need the path after Close().
              const std::filesystem::path list = card.list_path();
              // The repair takes the card's writer lock itself: this object lets go of the
              // card for it, and opens it again afterwards as it was opened.
              card.Close();
              RepairOptions options;
              options.dry_run = dry_run;
              options.adopt = adopt;
              RepairReport report = Card::Repair(list, options, c.text);
              // A card that Python had already closed can be repaired too, but is left closed.
              if (!c.closed) {
                // Assigns into the existing Card, so the holder and its mutex stay the same and
                // tracks made before the repair keep working with this card.
                card = Card::Open(list, c.writable ? Access::kReadWrite : Access::kRead, c.text);
              }
              return report;
            });
          },
          py::kw_only(), py::arg("dry_run") = false, py::arg("adopt") = false,
          "Rebuilds a consistent card from the sound tracks on it (see korvel.repair); returns a "
          "RepairReport. The card is open again afterwards, as it was.")
      .def(
          "close",
          [](PyCard& c) {
            if (c.closed) return;
            // Set before Run releases the interpreter lock, so of two threads closing at once only
            // the first reaches Close().
            c.closed = true;
            c.card.Run([](Card& card) { card.Close(); });
          },
          "Closes the playback list (a writer lets other objects in again).")
      .def("__enter__", [](const std::shared_ptr<PyCard>& self) { return self; })
      .def("__exit__",
           [](PyCard& c, const py::object&, const py::object&, const py::object&) {
             // Leaving the block after an explicit close() does nothing more; otherwise this
             // follows the same steps as close().
             if (!c.closed) {
               c.closed = true;
               c.card.Run([](Card& card) { card.Close(); });
             }
             return false;
           })
      .def("__repr__", [](const PyCard& c) {
        // Closed takes precedence over writable, and an open read-only card shows neither word. On
        // Linux a writable card gives, for example, <korvel.Card PosixPath('/media/card')
        // writable>.
        return "<korvel.Card " +
               py::repr(py::cast(c.card.object().directory())).cast<std::string>() +
               (c.closed     ? " closed"
                : c.writable ? " writable"
                             : "") +
               ">";
      });

  // recognise() returns this enum, and pybind11 can convert the result only because the type is
  // registered here.
  py::enum_<FileKind>(m, "FileKind", "What a card file is, told by its content.")
      .value("UNKNOWN", FileKind::kUnknown)
      .value("AUDIO_TRACK", FileKind::kAudioTrack)
      .value("PLAYBACK_LIST", FileKind::kPlaybackList)
      .value("GROUP_LIST", FileKind::kGroupList)
      .value("ALBUM", FileKind::kAlbum)
      .value("NAMES", FileKind::kNames);

  m.def(
      "repair",
      [](const std::filesystem::path& path, bool dry_run, bool adopt, const std::string& encoding,
         const std::string& locale) {
        // Works from the path without a Card wrapper, so no mutex is involved. A Card object in
        // this process that holds the same card open is not closed first, unlike in Card.repair.
        py::gil_scoped_release release;
        // Only these two options are exposed; the struct's other fields, if it has any, keep their
        // defaults.
        RepairOptions options;
        options.dry_run = dry_run;
        options.adopt = adopt;
        return Card::Repair(path, options, TextOptionsOf(encoding, locale));
      },
      py::arg("path"), py::kw_only(), py::arg("dry_run") = false, py::arg("adopt") = false,
      py::arg("encoding") = "UTF-8", py::arg("locale") = "",
      "Rebuilds a consistent card: keeps every entry whose file is a sound track, drops entries "
      "naming missing or broken files, writes the list again (the old one kept as "
      "PBLIST.KVL.bak, never replacing an older backup); with adopt, enters sound audio files "
      "no entry names. dry_run only plans. Returns a RepairReport.");
  m.def(
      "check",
      [](const std::filesystem::path& path, const std::string& encoding,
         const std::string& locale) {
        // The report is a C++ value that pybind11 converts after this scope has ended and the
        // interpreter lock is back.
        py::gil_scoped_release release;
        return CheckCard(path, TextOptionsOf(encoding, locale));
      },
      py::arg("path"), py::kw_only(), py::arg("encoding") = "UTF-8", py::arg("locale") = "",
      "Checks a card directory (or its list file) without opening it; returns a CheckReport.");
  m.def(
      "recognise",
      [](const std::filesystem::path& path) {
        py::gil_scoped_release release;
        return RecogniseFile(path);
      },
      py::arg("path"), "What kind of card file `path` is (FileKind).");
  m.def(
      "read_audio_file",
      [](const std::filesystem::path& path, const std::string& encoding,
         const std::string& locale) {
        // Reads the file directly by its path, so it also works for an audio file that no list
        // entry names.
        py::gil_scoped_release release;
        return ReadAudioFile(path, TextOptionsOf(encoding, locale));
      },
      py::arg("path"), py::kw_only(), py::arg("encoding") = "UTF-8", py::arg("locale") = "",
      "Everything an audio file holds but its units (TrackInfo).");
  m.def(
      "read_list_file",
      [](const std::filesystem::path& path, const std::string& encoding,
         const std::string& locale) {
        py::gil_scoped_release release;
        return ReadListFile(path, TextOptionsOf(encoding, locale));
      },
      py::arg("path"), py::kw_only(), py::arg("encoding") = "UTF-8", py::arg("locale") = "",
      "A playback or group list's header and entries (ListInfo).");
  // Bound as plain function pointers, this one and the next run with the interpreter lock held
  // throughout.
  m.def("unit_size", &UnitSizeOfMode, py::arg("mode"),
        "Bytes per sound unit of a coding mode (0 to 7).");
  m.def("audio_file_name", &AudioFileName, py::arg("number"),
        "\"QPD0001A.KVA\" for a file number.");
}

}  // namespace python
}  // namespace korvel
