// Sound units and pictures as Python hands them to the card API: bytes-like objects, iterables
// of them and paths, written with the interpreter lock released.
#include <pybind11/stl/filesystem.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <optional>

#include "bindings.h"

namespace korvel {
namespace python {

namespace {

// Units are handed to the writer in batches of about this size, so that an iterable of
// single units costs one call (and one release of the interpreter lock) per batch.
constexpr size_t kBatchBytes = 1 << 20;

bool IsPath(const py::handle& object) {
  // The reference is released into a static handle and so never dropped, which avoids a decref
  // after the interpreter has shut down.
  static py::handle path_like =
      py::module_::import("os").attr("PathLike").cast<py::object>().release();
  return py::isinstance<py::str>(object) || py::isinstance(object, path_like);
}

// A contiguous byte view of a bytes-like object.
py::buffer_info BytesView(const py::handle& object) {
  py::buffer_info view = py::reinterpret_borrow<py::buffer>(object).request();
  // A stepped view such as memoryview(b)[::2] has stride 2 for 1-byte items and is refused, since
  // callers read straight through from ptr.
  if (view.ndim > 1 || (view.ndim == 1 && view.strides[0] != view.itemsize)) {
    throw py::type_error("units must be contiguous bytes");
  }
  return view;
}

void CheckWholeUnits(const PyTrackWriter& writer, size_t size) {
  if (size % writer.unit_size != 0) {
    throw Error(E_INVALIDARG, std::to_string(size) + " bytes are not a whole number of " +
                                  std::to_string(writer.unit_size) + "-byte units");
  }
}

// Every route for units ends here. Zero bytes pass the size check and return before the writer is
// touched, so callers may flush an empty batch.
void Write(PyTrackWriter& self, const uint8_t* bytes, size_t size) {
  CheckWholeUnits(self, size);
  if (size == 0) return;
  self.writer.Run([&](std::optional<TrackWriter>& held) {
    TrackWriter& writer = self.Live(held);
    try {
      writer.WriteUnits(bytes, size);
    } catch (...) {
      // The count is refreshed on failure too, so Python sees how far the writer says it got
      // before the exception.
      self.units_written = writer.units_written();
      throw;
    }
    self.units_written = writer.units_written();
  });
}

void WriteFile(PyTrackWriter& self, const std::filesystem::path& path) {
  // Rounded down to whole units so that a full read never splits one: with 2352-byte units the
  // batch is 445 * 2352 = 1046640 bytes.
  std::vector<uint8_t> batch(kBatchBytes / self.unit_size * self.unit_size);
  py::gil_scoped_release release;
  std::ifstream file(path, std::ios::binary);
  if (!file) throw Error(HRESULT_FROM_WIN32(2), "cannot read the units file " + path.string());
  while (file) {
    file.read(reinterpret_cast<char*>(batch.data()), static_cast<std::streamsize>(batch.size()));
    const auto got = static_cast<size_t>(file.gcount());
    // A short last read sets eof and fail but not bad, so the tail is still written. A partial
    // unit at the end is therefore rejected only after the earlier batches have gone in.
    if (file.bad()) throw Error(KV_E_READ, "reading the units file " + path.string());
    py::gil_scoped_acquire acquire;  // Write lets it go again around the card API
    Write(self, batch.data(), got);
  }
}

void WriteIterable(PyTrackWriter& self, const py::handle& units) {
  std::vector<uint8_t> batch;
  // The batch is below kBatchBytes before each insert, so the extra unit of room lets single units
  // be appended without reallocating.
  batch.reserve(kBatchBytes + self.unit_size);
  for (py::handle item : units) {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    // Declared outside the branches because it must hold the item's buffer until the bytes have
    // been copied into the batch.
    std::optional<py::buffer_info> view;
    if (PyBytes_Check(item.ptr())) {  // the usual case, without a buffer request
      bytes = reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(item.ptr()));
      size = static_cast<size_t>(PyBytes_GET_SIZE(item.ptr()));
    } else if (PyObject_CheckBuffer(item.ptr())) {
      view = BytesView(item);
      bytes = static_cast<const uint8_t*>(view->ptr);
      size = static_cast<size_t>(view->size * view->itemsize);
    } else {
      throw py::type_error("each item of the units is bytes-like, not " +
                           py::str(py::type::handle_of(item).attr("__name__")).cast<std::string>());
    }
    // Checked per item, so two half units in a row are refused rather than joined, and the batch
    // always holds whole units.
    if (size % self.unit_size != 0) {
      Write(self, batch.data(), batch.size());  // the whole units before it go in
      CheckWholeUnits(self, size);
    }
    batch.insert(batch.end(), bytes, bytes + size);
    // Items are not split: one larger than kBatchBytes goes out whole in a single write.
    if (batch.size() >= kBatchBytes) {
      Write(self, batch.data(), batch.size());
      batch.clear();
    }
  }
  Write(self, batch.data(), batch.size());
}

}  // namespace

void WriteUnitsFrom(PyTrackWriter& self, const py::object& units) {
  // The order of the tests matters: bytes and str are iterable too, so buffers and paths must be
  // recognised before the iterable case.
  if (PyObject_CheckBuffer(units.ptr())) {
    const py::buffer_info view = BytesView(units);
    Write(self, static_cast<const uint8_t*>(view.ptr),
          static_cast<size_t>(view.size * view.itemsize));
  } else if (IsPath(units)) {
    WriteFile(self, units.cast<std::filesystem::path>());
  } else if (py::isinstance<py::iterable>(units)) {
    WriteIterable(self, units);
  } else {
    throw py::type_error("units are bytes-like, an iterable of bytes-like, or a path");
  }
}

PictureFile::PictureFile(const std::string& bytes) {
  const char* suffix = nullptr;
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xD8') {
    suffix = ".jpg";
  } else if (bytes.compare(0, 4, "GIF8") == 0) {
    // The four bytes shared by the GIF87a and GIF89a signatures. Input shorter than that compares
    // unequal and is refused.
    suffix = ".gif";
  } else {
    throw Error(E_INVALIDARG, "a thumbnail's bytes are a JPEG or GIF picture");
  }
  std::string name = (std::filesystem::temp_directory_path() / "korvel-picture-XXXXXX").string();
  name += suffix;
  // mkstemps replaces the six X's in place, and needs the suffix length (4 for either kind) to
  // find them. Afterwards name holds the real file name.
  const int fd = ::mkstemps(name.data(), static_cast<int>(std::char_traits<char>::length(suffix)));
  if (fd < 0) throw Error(KV_E_CREATE_FAILED, "cannot make a temporary file for the picture");
  path_ = name;
  size_t done = 0;
  while (done < bytes.size()) {
    // write may accept fewer bytes than asked, so the loop resumes from done until everything is
    // out.
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote <= 0) {
      ::close(fd);
      std::error_code ignored;
      // The destructor does not run when the constructor throws, so the file has to be removed
      // here.
      std::filesystem::remove(path_, ignored);
      throw Error(KV_E_WRITE, "writing the picture to " + name);
    }
    done += static_cast<size_t>(wrote);
  }
  ::close(fd);
}

PictureFile::~PictureFile() {
  std::error_code ignored;
  // The error_code overload reports failure without throwing, so a file that is already gone does
  // no harm during destruction.
  std::filesystem::remove(path_, ignored);
}

// For bytes, picture receives the temporary file and the returned path is valid only while it
// lives, so the caller must keep it until the picture has been read. None gives an empty path, and
// a path is passed through; both leave picture untouched.
std::filesystem::path PicturePath(const py::object& thumbnail,
                                  std::unique_ptr<PictureFile>& picture) {
  if (thumbnail.is_none()) return {};
  if (PyObject_CheckBuffer(thumbnail.ptr())) {
    const py::buffer_info view = BytesView(thumbnail);
    picture = std::make_unique<PictureFile>(
        std::string(static_cast<const char*>(view.ptr), static_cast<size_t>(view.size)));
    return picture->path();
  }
  if (IsPath(thumbnail)) return thumbnail.cast<std::filesystem::path>();
  throw py::type_error("a thumbnail is bytes or a path to a picture");
}

}  // namespace python
}  // namespace korvel
