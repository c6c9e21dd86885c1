// korvel.Album and korvel.NameFile.
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include "bindings.h"

namespace korvel {
namespace python {

namespace {

// Exposes album files and name files to Python through pybind11. A constructor or factory releases
// the interpreter lock, opens the file and puts the API object into a shared_ptr-held wrapper.
// Later reads and edits go through Held::Run, which releases the interpreter lock first and then
// takes the wrapper's mutex, so the lambdas given to Run must not touch Python objects. pybind11
// converts arguments before a binding's body starts and results after it ends, both with the
// interpreter lock held. Closing gives both classes the same close() and with-block behaviour.
Access AccessOf(bool writable) { return writable ? Access::kReadWrite : Access::kRead; }

// close(), and a context manager that closes on leaving, for an object with a `closed` flag
// and a held card API object of its own.
template <class Py, class Member, class Class>
void Closing(Class& cls, Member member) {
  // The lambda holds the member pointer by value, and __exit__ takes a copy of the lambda, because
  // both outlive this function's return.
  auto close = [member](Py& self) {
    // Makes a second close harmless: a with block whose body already called close() ends without
    // touching the file again.
    if (self.closed) return;
    // Set before Run lets go of the interpreter lock, so another Python thread calling close()
    // meanwhile returns at the test above. The flag also stays set if Close() throws, and a later
    // close() then does nothing.
    self.closed = true;
    (self.*member).Run([](auto& object) { object.Close(); });
  };
  cls.def("close", close, "Closes the file (a writer lets other objects in again).")
      .def_readonly("closed", &Py::closed)
      .def("__enter__", [](const std::shared_ptr<Py>& self) { return self; })
      .def("__exit__", [close](Py& self, const py::object&, const py::object&, const py::object&) {
        close(self);
        // A false result tells Python not to swallow an exception raised in the with block.
        return false;
      });
}

}  // namespace

void BindAlbum(py::module_& m) {
  py::class_<PyAlbum, std::shared_ptr<PyAlbum>> album_class(
      m, "Album",
      "An album file: its header, the album's own attribute list (number 0) and one list per "
      "track (1 to len(album)), with timed structures as Sequence, Parallel, MediaObject and "
      "Tempo inside Attribute values.\n\n"
      "    with korvel.Album.create(card.directory / \"ALBUM1.KAL\", 1, \"Walks\") as album:\n"
      "        album.add_track([korvel.Attribute.of(korvel.Sequence(end=4000), [\n"
      "            korvel.Attribute.of(korvel.MediaObject(\"QPD00001.KVA\"))])])\n\n"
      "Album(path) opens one for reading; writable=True for writing.");
  album_class
      .def(py::init([](const std::filesystem::path& path, bool writable,
                       const std::string& encoding, const std::string& locale) {
             // Covers only the opening. If Open throws, unwinding takes the interpreter lock back
             // before pybind11 turns the exception into a Python one.
             py::gil_scoped_release release;
             return std::make_shared<PyAlbum>(
                 Album::Open(path, AccessOf(writable), TextOptionsOf(encoding, locale)));
           }),
           py::arg("path"), py::arg("writable") = false, py::kw_only(),
           py::arg("encoding") = "UTF-8", py::arg("locale") = "")
      .def_static(
          "create",
          [](const std::filesystem::path& path, uint32_t number, const std::string& title,
             const std::string& encoding, const std::string& locale) {
            py::gil_scoped_release release;
            return std::make_shared<PyAlbum>(
                Album::Create(path, number, title, TextOptionsOf(encoding, locale)));
          },
          py::arg("path"), py::arg("number"), py::arg("title") = "", py::kw_only(),
          py::arg("encoding") = "UTF-8", py::arg("locale") = "",
          "A new album (replacing a file of that name) with its number and, when given, a "
          "title; open for writing.")
      .def_static(
          "compact",
          [](const std::filesystem::path& path, const std::string& encoding,
             const std::string& locale) {
            // Works on a path, not on a wrapper, so there is no mutex to take and only the
            // interpreter lock matters.
            py::gil_scoped_release release;
            Album::Compact(path, TextOptionsOf(encoding, locale));
          },
          py::arg("path"), py::kw_only(), py::arg("encoding") = "UTF-8", py::arg("locale") = "",
          "Rewrites an album without dead regions (no object may hold it open).")
      .def(
          "read", [](PyAlbum& a) { return a.album.Run([](Album& album) { return album.Read(); }); },
          "The header and every list (AlbumInfo); a list that does not parse carries its "
          "problem.")
      .def("__len__",
           [](PyAlbum& a) { return a.album.Run([](Album& album) { return album.track_count(); }); })
      .def(
          "list",
          [](PyAlbum& a, unsigned number) {
            // Capturing by reference is enough here, as Run finishes the call before it returns.
            return a.album.Run([&](Album& album) { return album.List(number); });
          },
          py::arg("number"), "The attributes of list `number` (0: the album list).")
      .def(
          "add_track",
          [](PyAlbum& a, const std::vector<Attribute>& attributes) {
            // The attributes are already a C++ vector at this point, converted from the Python
            // list before the lock was released.
            return a.album.Run([&](Album& album) { return album.AddTrack(attributes); });
          },
          py::arg("attributes"), "Appends a track list; returns its number.")
      .def(
          "put_track",
          [](PyAlbum& a, unsigned number, const std::vector<Attribute>& attributes) {
            a.album.Run([&](Album& album) { album.PutTrack(number, attributes); });
          },
          py::arg("number"), py::arg("attributes"),
          "Replaces list `number` (0: the album list, else 1 to len(album)).")
      .def(
          "delete_track",
          [](PyAlbum& a, unsigned number) {
            a.album.Run([&](Album& album) { album.DeleteTrack(number); });
          },
          py::arg("number"));
  // The wrapper type has to be named because it cannot be deduced from the arguments; the member
  // pointer says which Held object to close.
  Closing<PyAlbum>(album_class, &PyAlbum::album);

  py::class_<PyNameFile, std::shared_ptr<PyNameFile>> names(
      m, "NameFile",
      "A card's name file (NAME.KVN): two names, a maker code and a date, as Names.\n\n"
      "NameFile(path) opens it for reading (`path` is the card directory or the file); "
      "writable=True for writing.");
  names
      .def(py::init([](const std::filesystem::path& path, bool writable,
                       const std::string& encoding, const std::string& locale) {
             // Same pattern as for albums: the path and text options are plain C++ values, so the
             // file can be opened without the interpreter lock.
             py::gil_scoped_release release;
             return std::make_shared<PyNameFile>(
                 NameFile::Open(path, AccessOf(writable), TextOptionsOf(encoding, locale)));
           }),
           py::arg("path"), py::arg("writable") = false, py::kw_only(),
           py::arg("encoding") = "UTF-8", py::arg("locale") = "")
      .def_static(
          "create",
          [](const std::filesystem::path& path, const Names& values, const std::string& encoding,
             const std::string& locale) {
            // The names arrive converted, so creating and filling the file needs nothing from
            // Python.
            py::gil_scoped_release release;
            return std::make_shared<PyNameFile>(
                NameFile::Create(path, values, TextOptionsOf(encoding, locale)));
          },
          py::arg("path"), py::arg("names"), py::kw_only(), py::arg("encoding") = "UTF-8",
          py::arg("locale") = "", "A new name file holding `names`; open for writing.")
      .def_property_readonly("path", [](const PyNameFile& n) { return n.names.object().path(); })
      .def("read",
           [](PyNameFile& n) { return n.names.Run([](NameFile& file) { return file.Read(); }); })
      .def(
          "write",
          [](PyNameFile& n, const Names& values) {
            // Run holds the mutex for the whole write, so a read() from another thread on the same
            // object comes before or after it, not in between.
            n.names.Run([&](NameFile& file) { file.Write(values); });
          },
          py::arg("names"),
          "Stores the names; those with character code 0x84xx are kept as UTF-16.");
  Closing<PyNameFile>(names, &PyNameFile::names);
}

}  // namespace python
}  // namespace korvel
