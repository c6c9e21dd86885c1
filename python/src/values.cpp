// The card API's plain values as Python classes: timed structures, attributes, thumbnails,
// track and list information, names and check reports. Lists and bytes are copies.
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <sstream>

#include "bindings.h"

namespace korvel {
namespace python {

namespace {

// The length is passed along with the pointer, so zero bytes inside a picture or value are kept
// instead of ending it, and an empty vector gives b"". The result owns its own memory and stays
// valid after the C++ object is gone.
py::bytes BytesOf(const std::vector<uint8_t>& bytes) {
  return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Takes what offers Python's buffer protocol, such as bytes, bytearray or a memoryview, and copies
// it, so later changes to a bytearray don't reach the vector. Attribute's constructor and its
// `value` setter both come through here.
std::vector<uint8_t> VectorOf(const py::buffer& bytes) {
  const py::buffer_info view = bytes.request();
  // Only with one-byte items does view.size, which counts items, equal the number of bytes. An
  // array of three 16-bit numbers has size 3 but holds 6 bytes, so without this test half of it
  // would be dropped silently. A str has no buffer and is turned away by pybind11 before this
  // point.
  if (view.itemsize != 1 || view.ndim > 1) throw py::type_error("a bytes-like object is needed");
  const auto* begin = static_cast<const uint8_t*>(view.ptr);
  return std::vector<uint8_t>(begin, begin + view.size);
}

// "Name(field=value, ...)" from the object's fields, in the order given.
std::string Repr(const py::handle& self, const std::vector<const char*>& fields) {
  // Fields are read through the Python object and not from the C++ struct, so each name must be
  // one bound as an attribute. A wrong name compiles and raises AttributeError only when repr() is
  // called.
  std::ostringstream text;
  // The name comes from the object's own type, so a Python subclass shows its own name and not
  // that of the bound class.
  text << py::str(py::type::handle_of(self).attr("__name__")).cast<std::string>() << "(";
  const char* separator = "";
  for (const char* field : fields) {
    // Using repr for each value puts strings in quotes and escapes them. The separator is empty
    // for the first field and ", " from then on, so a default Sequence gives "Sequence(repeat=1,
    // begin=0, end=0)".
    text << separator << field << "=" << py::repr(self.attr(field)).cast<std::string>();
    separator = ", ";
  }
  text << ")";
  return text.str();
}

// Equality and repr of a value class with operator== and the fields named.
template <class T, class Class>
void ValueMethods(Class& cls, std::vector<const char*> fields) {
  // The order of the two __eq__ overloads matters: pybind11 tries them as they were added, and the
  // second accepts every object. Two values of the class reach operator==, while a comparison with
  // an int or None falls through to the second and gives False instead of an error. The field list
  // serves only the repr and has no say in equality.
  cls.def(
         "__eq__", [](const T& self, const T& other) { return self == other; }, py::is_operator())
      .def("__eq__", [](const T&, const py::object&) { return false; })
      .def("__repr__", [fields](const py::object& self) { return Repr(self, fields); });
  // These values compare by content and can be changed, so a hash could go stale while the object
  // sits in a dict or set. With None here, hash() raises TypeError and Python refuses them as
  // keys.
  cls.attr("__hash__") = py::none();
}

// The four classes follow one pattern: a constructor whose arguments all have defaults, writable
// fields, then ValueMethods for equality and repr. A new field has to be added in each of these
// places, and in the list given to ValueMethods, or it is missing from the repr.
void BindTimedStructures(py::module_& m) {
  py::class_<Sequence> sequence(m, "Sequence",
                                "A sequence of an album's timed structure: its children play one "
                                "after another, `repeat` times, from `begin` to `end`.");
  sequence
      .def(py::init([](uint16_t repeat, uint32_t begin, uint32_t end) {
             // The braces fill the struct in its declaration order. pybind11 checks the integer
             // ranges before the lambda runs, so a repeat of 65536 or -1 raises TypeError and is
             // not cut down to 16 bits.
             return Sequence{repeat, begin, end};
           }),
           py::arg("repeat") = 1, py::arg("begin") = 0, py::arg("end") = 0)
      .def_readwrite("repeat", &Sequence::repeat)
      .def_readwrite("begin", &Sequence::begin)
      .def_readwrite("end", &Sequence::end);
  ValueMethods<Sequence>(sequence, {"repeat", "begin", "end"});

  py::class_<Parallel> parallel(m, "Parallel",
                                "A parallel group of an album's timed structure: its children "
                                "play together; `end_sync` says which one ends it.");
  parallel
      .def(py::init([](uint16_t repeat, uint16_t end_sync, uint32_t begin, uint32_t end) {
             // repeat and end_sync share one type, as do begin and end, so swapping either pair
             // here or in the py::arg list would compile and silently exchange the values.
             return Parallel{repeat, end_sync, begin, end};
           }),
           py::arg("repeat") = 1, py::arg("end_sync") = 0, py::arg("begin") = 0, py::arg("end") = 0)
      .def_readwrite("repeat", &Parallel::repeat)
      .def_readwrite("end_sync", &Parallel::end_sync)
      .def_readwrite("begin", &Parallel::begin)
      .def_readwrite("end", &Parallel::end);
  ValueMethods<Parallel>(parallel, {"repeat", "end_sync", "begin", "end"});

  py::class_<MediaObject> media(m, "MediaObject",
                                "A media object of an album's timed structure: a clip of the "
                                "file named by `uri` (\"QPD00001.KVA\").");
  media
      .def(py::init([](const std::string& uri, uint16_t type, uint16_t fill, uint32_t begin,
                       uint32_t end, uint32_t clip_begin, uint32_t clip_end) {
             // Python callers give uri first, but the struct holds it last, so the order changes
             // here. MediaObject("QPD00001.KVA", 1) therefore sets type to 1 and leaves the other
             // numbers at 0.
             return MediaObject{type, fill, begin, end, clip_begin, clip_end, uri};
           }),
           py::arg("uri") = "", py::arg("type") = 0, py::arg("fill") = 0, py::arg("begin") = 0,
           py::arg("end") = 0, py::arg("clip_begin") = 0, py::arg("clip_end") = 0)
      .def_readwrite("uri", &MediaObject::uri)
      .def_readwrite("type", &MediaObject::type)
      .def_readwrite("fill", &MediaObject::fill)
      .def_readwrite("begin", &MediaObject::begin)
      .def_readwrite("end", &MediaObject::end)
      .def_readwrite("clip_begin", &MediaObject::clip_begin)
      .def_readwrite("clip_end", &MediaObject::clip_end);
  ValueMethods<MediaObject>(media,
                            {"uri", "type", "fill", "begin", "end", "clip_begin", "clip_end"});

  py::class_<Tempo> tempo(m, "Tempo", "A tempo setting of an album's timed structure.");
  tempo
      .def(py::init([](uint16_t resolution, uint32_t value) {
             // Python knows the second argument as "tempo", from its py::arg, whatever the lambda
             // calls it. That name matches the field, so the text of the repr can be typed back as
             // a constructor call.
             return Tempo{resolution, value};
           }),
           py::arg("resolution") = 480, py::arg("tempo") = 0)
      .def_readwrite("resolution", &Tempo::resolution)
      .def_readwrite("tempo", &Tempo::tempo);
  ValueMethods<Tempo>(tempo, {"resolution", "tempo"});
}

void BindAttributes(py::module_& m) {
  // The names are not exported into the module, so Python reaches them as PictureForm.JPEG and
  // PictureForm.GIF.
  py::enum_<PictureForm>(m, "PictureForm", "The form of a thumbnail's picture.")
      .value("JPEG", PictureForm::kJpeg)
      .value("GIF", PictureForm::kGif);

  // No constructor is bound, so calling Thumbnail() in Python raises TypeError; instances come
  // from C++, for example as an attribute's `content`. Reading `picture` builds a new bytes object
  // each time, so a loop should keep the result.
  py::class_<Thumbnail>(m, "Thumbnail", "A thumbnail: its picture's bytes, form and size.")
      .def_readonly("form", &Thumbnail::form)
      .def_readonly("width", &Thumbnail::width)
      .def_readonly("height", &Thumbnail::height)
      .def_property_readonly(
          "picture", [](const Thumbnail& t) { return BytesOf(t.picture); },
          "The picture's bytes (a JPEG or GIF file's content).")
      .def("__repr__", [](const Thumbnail& t) {
        // Shows the size of the picture and not its bytes, which keeps the line short: a 160 by
        // 120 picture of 5000 bytes ends in "160x120, 5000 bytes>".
        return "<korvel.Thumbnail " + std::string(PictureFormName(t.form)) + " " +
               std::to_string(t.width) + "x" + std::to_string(t.height) + ", " +
               std::to_string(t.picture.size()) + " bytes>";
      });

  py::class_<Attribute>(
      m, "Attribute",
      "One attribute of an attribute region: a title, a thumbnail, a timed-structure item "
      "(`content` is a Sequence, Parallel, MediaObject or Tempo; a sequence's or parallel "
      "group's `children` are attributes too), or a plain value (`text` when its character "
      "code is not 0, else `value`).\n\n"
      "Make them with Attribute.title(text), Attribute.of(item, children) or "
      "Attribute(kind, value=..., text=..., char_code=...).")
      .def(py::init([](uint8_t kind, const py::buffer& value, std::optional<std::string> text,
                       uint16_t char_code, uint16_t maker) {
             // Sets the five plain fields and leaves content and children as a new Attribute has
             // them; those are filled by `of` or by assigning the properties. If VectorOf refuses
             // the value, its exception leaves the lambda and no object is made. A text of None
             // stays an absent optional, which is not the same as a text without characters.
             Attribute attribute;
             attribute.kind = kind;
             attribute.value = VectorOf(value);
             attribute.text = std::move(text);
             attribute.char_code = char_code;
             attribute.maker = maker;
             return attribute;
           }),
           py::arg("kind"), py::arg("value") = py::bytes(), py::arg("text") = py::none(),
           py::arg("char_code") = 0, py::arg("maker") = 0)
      .def_static("title", &Attribute::Title, py::arg("text"),
                  "A title: kind 0x10 holding big-endian UTF-16 text.")
      .def_static(
          "of",
          [](const Sequence& item, std::vector<Attribute> children) {
            // The four `of` overloads are told apart by the type of item. Only those for Sequence
            // and Parallel take children, so passing children with a MediaObject or Tempo matches
            // none of them and raises TypeError. The list has already been converted into a vector
            // of its own, which is why it can be moved on.
            return Attribute::Of(item, std::move(children));
          },
          py::arg("item"), py::arg("children") = std::vector<Attribute>{})
      .def_static(
          "of",
          [](const Parallel& item, std::vector<Attribute> children) {
            return Attribute::Of(item, std::move(children));
          },
          py::arg("item"), py::arg("children") = std::vector<Attribute>{})
      .def_static(
          "of", [](const MediaObject& item) { return Attribute::Of(item); }, py::arg("item"))
      .def_static(
          "of", [](const Tempo& item) { return Attribute::Of(item); }, py::arg("item"),
          "A timed-structure attribute of the item's usual kind (a sequence or parallel group "
          "with its children).")
      .def_readwrite("kind", &Attribute::kind)
      .def_readonly("size", &Attribute::size, "Value bytes as stored (0 for a new attribute).")
      .def_readwrite("maker", &Attribute::maker)
      .def_readwrite("char_code", &Attribute::char_code)
      .def_readwrite("text", &Attribute::text)
      .def_property(
          "value", [](const Attribute& a) { return BytesOf(a.value); },
          [](Attribute& a, const py::buffer& value) { a.value = VectorOf(value); })
      .def_readwrite("content", &Attribute::content,
                     "A Thumbnail, Sequence, Parallel, MediaObject or Tempo, or None.")
      .def_readwrite("children", &Attribute::children,
                     "The attributes inside a sequence or parallel group (a copy: assign a new "
                     "list to change them).")
      .def_property_readonly("role", &Attribute::role,
                             "\"title\", \"thumbnail\", \"sequence\", \"parallel\", \"media\", "
                             "\"tempo\", or \"\" for another kind.")
      .def("__repr__", [](const Attribute& a) {
        // Optional pieces are added only when present. An attribute of kind 0x10 with role "title"
        // and text Song shows as "<korvel.Attribute kind=0x10 title 'Song'>".
        std::string text = "<korvel.Attribute kind=0x";
        const char* digits = "0123456789abcdef";
        // The high four bits give the first hex digit and the low four the second, so the kind
        // takes two places even when small: 0xa3 picks digits[10] and digits[3], while 5 gives
        // "05".
        text += digits[a.kind >> 4];
        text += digits[a.kind & 15];
        if (!a.role().empty()) text += " " + a.role();
        // py::str decodes the text as UTF-8, and its repr adds quotes and escapes line breaks, so
        // the result stays on one line.
        if (a.text) text += " " + py::repr(py::str(*a.text)).cast<std::string>();
        // Counts the direct children only; a sequence holding one parallel group of three items
        // says 1.
        if (!a.children.empty()) text += ", " + std::to_string(a.children.size()) + " children";
        return text + ">";
      });
}

// These classes are snapshots: their fields are read-only and they have no Python constructor. A
// list field such as `parts` or `entries` is converted to a new Python list on each read, so
// appending to it changes nothing in the object.
void BindTrackValues(py::module_& m) {
  py::class_<Part>(m, "Part", "One part of an audio track: its data blocks and units.")
      .def_readonly("blocks", &Part::blocks)
      .def_readonly("first_unit", &Part::first_unit)
      .def_readonly("last_unit", &Part::last_unit)
      .def_readonly("con_num0", &Part::con_num0);

  py::class_<TrackInfo>(m, "TrackInfo", "What an audio file holds, but its sound units.")
      .def_property_readonly("title", &TrackInfo::title,
                             "The title attribute's text, else the header's first name.")
      .def_readonly("mode", &TrackInfo::mode)
      .def_readonly("codec", &TrackInfo::codec)
      .def_readonly("joint", &TrackInfo::joint)
      .def_readonly("unit_size", &TrackInfo::unit_size)
      .def_readonly("units", &TrackInfo::unit_count)
      .def_readonly("maker", &TrackInfo::maker)
      .def_readonly("name1", &TrackInfo::name1)
      .def_readonly("name2", &TrackInfo::name2)
      .def_readonly("char_code1", &TrackInfo::char_code1)
      .def_readonly("char_code2", &TrackInfo::char_code2)
      .def_readonly("index_position", &TrackInfo::index_position)
      .def_readonly("index_duration", &TrackInfo::index_duration)
      .def_readonly("parts", &TrackInfo::parts)
      .def_readonly("attributes", &TrackInfo::attributes)
      .def_property_readonly(
          "attribute_problem",
          [](const TrackInfo& t) -> std::optional<std::string> {
            // C++ marks "no problem" with an empty string. It becomes None here, so that Python
            // code can test with `is None`.
            if (t.attribute_problem.empty()) return std::nullopt;
            return t.attribute_problem;
          },
          "Why the attributes could not be read, or None.")
      .def_property_readonly("attribute_bytes", &TrackInfo::attribute_bytes)
      .def("__repr__", [](const TrackInfo& t) {
        // Uses title(), the same value as the `title` property, so the repr follows its fallback
        // to the header's name. A track titled Song gives a line such as "<korvel.TrackInfo 'Song'
        // mode 2, 300 units>".
        return "<korvel.TrackInfo " + py::repr(py::str(t.title())).cast<std::string>() + " mode " +
               std::to_string(t.mode) + ", " + std::to_string(t.unit_count) + " units>";
      });

  // Because __len__ is defined and __bool__ is not, a ListInfo without entries counts as false in
  // Python. Code that wants to know whether it got an object at all must compare with None.
  py::class_<ListInfo>(m, "ListInfo", "A playback list's or group list's header and entries.")
      .def_readonly("name1", &ListInfo::name1)
      .def_readonly("name2", &ListInfo::name2)
      .def_readonly("maker", &ListInfo::maker)
      .def_readonly("revision", &ListInfo::revision)
      .def_readonly("char_code1", &ListInfo::char_code1)
      .def_readonly("char_code2", &ListInfo::char_code2)
      .def_readonly("version", &ListInfo::version)
      .def_readonly("update_date", &ListInfo::update_date)
      .def_readonly("entries", &ListInfo::entries, "File numbers in playback order.")
      .def_readonly("attributes", &ListInfo::attributes)
      .def("__len__", [](const ListInfo& l) { return l.entries.size(); })
      .def("__repr__", [](const ListInfo& l) {
        return "<korvel.ListInfo " + py::repr(py::str(l.name1)).cast<std::string>() + ", " +
               std::to_string(l.entries.size()) + " entries>";
      });
}

void BindAlbumValues(py::module_& m) {
  py::class_<AlbumList>(m, "AlbumList",
                        "One list of an album: number 0 is the album's own, then its tracks.")
      .def_readonly("number", &AlbumList::number)
      .def_readonly("start", &AlbumList::start)
      .def_readonly("length", &AlbumList::length)
      .def_property_readonly("problem",
                             [](const AlbumList& l) -> std::optional<std::string> {
                               // The same change from empty string to None as for a track's
                               // attribute_problem. It is held per list, so one list can report a
                               // problem while the others still offer their attributes.
                               if (l.problem.empty()) return std::nullopt;
                               return l.problem;
                             })
      .def_readonly("attributes", &AlbumList::attributes);

  py::class_<AlbumInfo>(m, "AlbumInfo", "An album's header and all its lists.")
      .def_readonly("track_count", &AlbumInfo::track_count)
      .def_readonly("maker", &AlbumInfo::maker)
      .def_readonly("update_date", &AlbumInfo::update_date)
      .def_readonly("data_origin", &AlbumInfo::data_origin)
      .def_readonly("album_number", &AlbumInfo::album_number)
      .def_property_readonly("rvid",
                             [](const AlbumInfo& a) {
                               // Built from pointer and length, so zero bytes within the value are
                               // kept and the result has the full size of the field.
                               return py::bytes(reinterpret_cast<const char*>(a.rvid.data()),
                                                a.rvid.size());
                             })
      .def_readonly("lists", &AlbumInfo::lists,
                    "The album list first, then tracks 1 to the count.");

  // Names can be made and changed from Python, but it does not go through ValueMethods. Two
  // objects with equal fields are therefore not equal under ==, which compares identity here, and
  // they remain hashable.
  py::class_<Names>(m, "Names",
                    "The card's name file: two names, a maker code and a date (days since "
                    "1899-12-30; korvel.format_date makes it \"2026-12-22\").")
      .def(py::init([](const std::string& name1, const std::string& name2, uint16_t maker,
                       double date, uint16_t char_code1, uint16_t char_code2) {
             // The struct begins with maker and date and ends with the names, while Python callers
             // give the names first. maker and the two character codes are all 16-bit numbers, so
             // a mix-up among them would not be caught by the compiler.
             return Names{maker, date, char_code1, char_code2, name1, name2};
           }),
           py::arg("name1") = "", py::arg("name2") = "", py::arg("maker") = 0,
           py::arg("date") = 0.0, py::arg("char_code1") = kMultiByteText, py::arg("char_code2") = 0)
      .def_readwrite("name1", &Names::name1)
      .def_readwrite("name2", &Names::name2)
      .def_readwrite("maker", &Names::maker)
      .def_readwrite("date", &Names::date)
      .def_readwrite("char_code1", &Names::char_code1)
      .def_readwrite("char_code2", &Names::char_code2)
      .def("__repr__", [](const py::object& self) {
        // The names listed are Python attributes, shown in the order of the constructor's
        // arguments, so the text reads as a call that makes an equal set of fields.
        return Repr(self, {"name1", "name2", "maker", "date", "char_code1", "char_code2"});
      });
  m.def("format_date", &FormatDate, py::arg("date"), "\"2026-12-22\" for a date value.");
  // The date value counts days, so 1899-12-31 is 1 and 2026-12-22 is 46378.
  m.def(
      "parse_date", [](const std::string& text) { return ParseDate(text); }, py::arg("text"),
      "The date value of \"2026-12-22\", or None when malformed.");
  // The function itself is bound, so the date is worked out on each call and not once when the
  // module is imported.
  m.def("today", &Today, "Today as a date value.");
}

void BindCheckValues(py::module_& m) {
  // A kind added to the C++ enum needs a line here too; without one a Problem of that kind still
  // reaches Python, but its kind has no name there.
  py::enum_<ProblemKind>(m, "ProblemKind", "What a problem found by check() concerns.")
      .value("LIST", ProblemKind::kList)
      .value("ENTRY", ProblemKind::kEntry)
      .value("AUDIO_FILE", ProblemKind::kAudioFile)
      .value("DATA_BLOCK", ProblemKind::kDataBlock)
      .value("UNLISTED_FILE", ProblemKind::kUnlistedFile)
      .value("ALBUM", ProblemKind::kAlbum)
      .value("NAME_FILE", ProblemKind::kNameFile)
      .value("ALBUM_MEDIA", ProblemKind::kAlbumMedia)
      .value("BUSY", ProblemKind::kBusy);

  py::class_<Problem>(m, "Problem", "Something check() found wrong.")
      .def_readonly("kind", &Problem::kind)
      .def_readonly("file", &Problem::file, "The file's name in the card directory.")
      .def_readonly("position", &Problem::position, "The list position concerned, or 0.")
      .def_readonly("message", &Problem::message)
      .def("__str__", [](const Problem& p) { return p.message; })
      .def("__repr__", [](const Problem& p) {
        // str() gives the bare message for showing to a user, while repr() quotes it, so that a
        // message inside a printed list of problems can be told from its surroundings.
        return "<korvel.Problem " + py::repr(py::str(p.message)).cast<std::string>() + ">";
      });

  py::class_<CheckReport>(m, "CheckReport", "What check() found: counts and problems.")
      .def_readonly("directory", &CheckReport::directory)
      .def_readonly("tracks", &CheckReport::tracks)
      .def_readonly("audio_files", &CheckReport::audio_files)
      .def_readonly("albums", &CheckReport::albums)
      .def_readonly("problems", &CheckReport::problems)
      .def_property_readonly("ok", &CheckReport::ok, "True when no problem was found.")
      .def("__repr__", [](const CheckReport& r) {
        // Gives the number of problems and not their messages, which are in `problems`. The words
        // don't change with the count: one album reads "1 albums".
        return "<korvel.CheckReport " + std::to_string(r.tracks) + " tracks, " +
               std::to_string(r.audio_files) + " audio files, " + std::to_string(r.albums) +
               " albums: " + std::to_string(r.problems.size()) + " problems>";
      });

  // As with ProblemKind, each step needs its own line here to have a name in Python.
  py::enum_<RepairStep>(m, "RepairStep", "One kind of step of a repair.")
      .value("BACK_UP", RepairStep::kBackUp)
      .value("KEEP_ENTRY", RepairStep::kKeepEntry)
      .value("DROP_ENTRY", RepairStep::kDropEntry)
      .value("ADOPT_FILE", RepairStep::kAdoptFile)
      .value("REMOVE_FILE", RepairStep::kRemoveFile)
      .value("SET_ASIDE_FILE", RepairStep::kSetAsideFile)
      .value("REMOVE_LEFTOVER", RepairStep::kRemoveLeftover)
      .value("WRITE_LIST", RepairStep::kWriteList);
  py::class_<RepairAction>(m, "RepairAction", "One step a repair made (or would make).")
      .def_readonly("step", &RepairAction::step)
      .def_readonly("file", &RepairAction::file)
      .def_readonly("position", &RepairAction::position)
      .def_readonly("message", &RepairAction::message)
      .def("__repr__",
           [](const RepairAction& a) { return "<korvel.RepairAction " + a.message + ">"; });
  // `actions` can hold steps although `written` is False, so a caller who wants to know whether
  // the card was changed must look at `written` and not at the length of `actions`.
  py::class_<RepairReport>(m, "RepairReport", "What repair() did, and the check after it.")
      .def_readonly("actions", &RepairReport::actions)
      .def_readonly("written", &RepairReport::written)
      .def_readonly("after", &RepairReport::after)
      .def_readonly("unlisted", &RepairReport::unlisted)
      .def_property_readonly("ok", &RepairReport::ok, "True when the card is consistent now.")
      .def("__repr__", [](const RepairReport& r) {
        // The parentheses are needed: + binds tighter than ?:, so without them the whole text
        // before the question mark would become the condition.
        return "<korvel.RepairReport " + std::to_string(r.actions.size()) + " steps, " +
               (r.written ? "written" : "nothing written") + ">";
      });
}

}  // namespace

// Must run while the module is being set up, since a C++ value whose class is not registered
// cannot be turned into a Python object. The timed structures go before the attributes because
// pybind11 writes argument types into a signature when the function is defined; registered later,
// they would appear in the help of Attribute.of under their C++ names.
void BindValues(py::module_& m) {
  BindTimedStructures(m);
  BindAttributes(m);
  BindTrackValues(m);
  BindAlbumValues(m);
  BindCheckValues(m);
}

}  // namespace python
}  // namespace korvel
