// What the parts of the Python module share: the objects behind korvel.Card, korvel.Album and
// korvel.NameFile, and how their calls run with the interpreter lock released.
#ifndef KORVEL_PYTHON_SRC_BINDINGS_H_
#define KORVEL_PYTHON_SRC_BINDINGS_H_

#include <korvel/card.h>
#include <pybind11/pybind11.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace korvel {
namespace python {

namespace py = pybind11;

// One card API object as Python holds it. A card API object serves one thread at a time, and
// its calls run without the interpreter lock, so each call takes the object's mutex (shared
// with the objects made from it, such as a card's track writers). The mutex is taken after the
// lock is let go, so that a thread waiting for it never holds up the interpreter.
template <class T>
class Held {
 public:
  explicit Held(T object, std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>())
      : object_(std::move(object)), mutex_(std::move(mutex)) {}

  // Runs `call(object)` with the interpreter lock released.
  template <class Call>
  auto Run(Call call) {
    py::gil_scoped_release release;
    std::lock_guard<std::mutex> hold(*mutex_);
    return call(object_);
  }
  // Runs `call(object)` holding the interpreter lock (calls that are quick or touch Python).
  template <class Call>
  auto Locked(Call call) {
    std::lock_guard<std::mutex> hold(*mutex_);
    return call(object_);
  }

  const std::shared_ptr<std::mutex>& mutex() const { return mutex_; }
  const T& object() const { return object_; }

 private:
  T object_;
  std::shared_ptr<std::mutex> mutex_;
};

// A picture given as bytes (JPEG or GIF, told by its first bytes) in a temporary file, for the
// card API's calls that read pictures from files; the file goes when this does.
class PictureFile {
 public:
  explicit PictureFile(const std::string& bytes);
  ~PictureFile();
  PictureFile(const PictureFile&) = delete;
  PictureFile& operator=(const PictureFile&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// korvel.Card: a card and whether it was opened for writing.
struct PyCard {
  PyCard(Card opened, bool for_writing, TextOptions text_options)
      : card(std::move(opened)), writable(for_writing), text(std::move(text_options)) {}
  Held<Card> card;
  bool writable;
  TextOptions text;  // how it was opened, for opening it again after a repair
  bool closed = false;
};

// korvel.TrackWriter: its writer is empty once committed or rolled back.
struct PyTrackWriter {
  PyTrackWriter(TrackWriter made, std::shared_ptr<PyCard> of)
      : unit_size(made.unit_size()),
        number(made.file_number()),
        writer(std::optional<TrackWriter>(std::move(made)), of->card.mutex()),
        card(std::move(of)) {}
  // The writer, or ClosedError once it is done (call inside writer.Run or writer.Locked).
  TrackWriter& Live(std::optional<TrackWriter>& held) const;

  size_t unit_size;
  uint16_t number;
  uint32_t units_written = 0;
  Held<std::optional<TrackWriter>> writer;
  std::shared_ptr<PyCard> card;
  std::optional<Track> committed;
  std::unique_ptr<PictureFile> picture;  // the thumbnail's bytes, read on commit
};

// korvel.Track: one entry of the list as it was read, with the card it came from.
struct PyTrack {
  Track track;
  std::shared_ptr<PyCard> card;
};

struct PyAlbum {
  explicit PyAlbum(Album opened) : album(std::move(opened)) {}
  Held<Album> album;
  bool closed = false;
};

struct PyNameFile {
  explicit PyNameFile(NameFile opened) : names(std::move(opened)) {}
  Held<NameFile> names;
  bool closed = false;
};

// The text options of an object from the keyword arguments `encoding` and `locale`.
TextOptions TextOptionsOf(const std::string& encoding, const std::string& locale);

// A thumbnail argument: None (the empty path), bytes of a picture, or a path to one. `picture`
// receives the temporary file that bytes need; the result is the path to read.
std::filesystem::path PicturePath(const py::object& thumbnail,
                                  std::unique_ptr<PictureFile>& picture);

// The parts of the module, each adding its classes and functions.
void BindErrors(py::module_& module);
void BindValues(py::module_& module);
void BindCard(py::module_& module);
void BindAlbum(py::module_& module);
#ifdef KORVEL_PYTHON_TESTING
void BindFaults(py::module_& module);
#endif

// Units as Python gives them (bytes-like, an iterable of bytes-like, or a path to a file of
// raw units) written to `writer`.
void WriteUnitsFrom(PyTrackWriter& writer, const py::object& units);

}  // namespace python
}  // namespace korvel

#endif  // KORVEL_PYTHON_SRC_BINDINGS_H_
