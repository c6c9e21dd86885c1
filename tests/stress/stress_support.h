// What the multi-process stress tests share: children started after a fork and waited for
// with a deadline, reports sent back through a pipe as short lines, and small tracks whose
// units say who wrote them.
#ifndef KORVEL_TESTS_STRESS_STRESS_SUPPORT_H_
#define KORVEL_TESTS_STRESS_STRESS_SUPPORT_H_

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "korvel/comptr.h"
#include "korvel/korvel.h"
#include "korvel/platform.h"
#include "support/test_support.h"

namespace korvel {
namespace testing {

constexpr DWORD kReadWrite = GENERIC_READ | GENERIC_WRITE;

template <class T>
ComPtr<T> NewByClass(REFCLSID clsid, REFIID iid) {
  ComPtr<T> object;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, object.out()))) {
    return ComPtr<T>();
  }
  return object;
}

inline ComPtr<IKorvelAudioFile2> NewAudioFile() {
  return NewByClass<IKorvelAudioFile2>(CLSID_KorvelAudioFile, IID_IKorvelAudioFile2);
}
inline ComPtr<IKorvelAudioPbList3> NewPbList() {
  return NewByClass<IKorvelAudioPbList3>(CLSID_KorvelAudioPbList, IID_IKorvelAudioPbList3);
}

// A pipe whose write end children inherit; each report is one line below PIPE_BUF bytes, so
// lines of different children never mix.
class ReportPipe {
 public:
  ReportPipe() {
    if (::pipe(ends_) != 0) ends_[0] = ends_[1] = -1;
  }
  ~ReportPipe() {
    CloseWriteEnd();
    if (ends_[0] >= 0) ::close(ends_[0]);
  }
  ReportPipe(const ReportPipe&) = delete;
  ReportPipe& operator=(const ReportPipe&) = delete;

  bool ok() const { return ends_[0] >= 0; }
  // In a child.
  bool Send(const std::string& line) const {
    const std::string text = line + "\n";
    return ::write(ends_[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  void CloseWriteEnd() {
    if (ends_[1] >= 0) ::close(ends_[1]);
    ends_[1] = -1;
  }
  // In the parent, after every writer is gone: the lines sent.
  std::vector<std::string> ReadAll() {
    CloseWriteEnd();
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(ends_[0], buffer, sizeof buffer)) > 0) {
      text.append(buffer, static_cast<size_t>(got));
    }
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(text.substr(start, end - start));
    }
    return lines;
  }

 private:
  int ends_[2];
};

constexpr uint32_t kStressUnits = 3;

// The units of track `id`: every byte of unit i carries the id and i.
inline std::vector<BYTE> StressUnit(uint32_t id, uint32_t i, LONG size) {
  std::vector<BYTE> unit(static_cast<size_t>(size));
  for (size_t j = 0; j < unit.size(); ++j) unit[j] = static_cast<BYTE>(id * 7 + i * 13 + j);
  unit[0] = static_cast<BYTE>(id >> 8);
  unit[1] = static_cast<BYTE>(id);
  return unit;
}

// The records of a new mode 4 track of one part, before its units: the header (with
// `maker`), the track information and part 0.
inline HRESULT StartMode4Track(IKorvelAudioFile* file, USHORT maker) {
  _KVA_FILEHEADER header;
  file->InitHeader(&header);
  header.m_MakerCode = maker;
  header.m_PartCount = 1;
  HRESULT hr = file->PutHeader(&header);
  _KVA_TRACKINF info;
  file->InitTrackInf(&info);
  info.m_Mode = 4;
  if (SUCCEEDED(hr)) hr = file->PutTrackInf(&info);
  _KVA_PARTINF part;
  file->InitPartInf(&part);
  if (SUCCEEDED(hr)) hr = file->PutPartInf(0, &part);
  return hr;
}

// Writes a mode 4 track of kStressUnits units of `id` (also its maker code).
inline HRESULT WriteStressTrack(IKorvelAudioFile* file, uint32_t id) {
  HRESULT hr = StartMode4Track(file, static_cast<USHORT>(id));
  LONG size = 0;
  if (SUCCEEDED(hr)) hr = file->get_SoundUnitSize(&size);
  for (uint32_t i = 0; i < kStressUnits && SUCCEEDED(hr); ++i) {
    std::vector<BYTE> unit = StressUnit(id, i, size);
    BYTE seed[8] = {};
    BYTE init_vector[8] = {};
    ULONG result = 0;
    hr = file->AddSoundUnit(unit.data(), size, seed, init_vector, &result);
  }
  return hr;
}

// Whether `path` is a complete track of `id`: its maker code, unit count and every unit.
inline ::testing::AssertionResult HoldsStressTrack(const std::string& path, uint32_t id) {
  auto file = NewAudioFile();
  ScopedBstr name(U16(path).c_str());
  if (!file || file->Open(name.get(), GENERIC_READ, FILE_SHARE_READ) != S_OK) {
    return ::testing::AssertionFailure() << path << " does not open";
  }
  ScopedRecord<_KVA_FILEHEADER> header;
  if (file->GetHeader(&header) != S_OK) return ::testing::AssertionFailure() << "no header";
  const uint32_t maker = header->m_MakerCode;
  const uint32_t units = header->m_SUCount;
  if (maker != (id & 0xFFFF) || units != kStressUnits) {
    return ::testing::AssertionFailure()
           << path << ": maker " << maker << ", " << units << " units; expected track " << id;
  }
  LONG size = 0;
  file->get_SoundUnitSize(&size);
  for (uint32_t i = 0;; ++i) {
    std::vector<BYTE> unit(16384);
    LONG length = 0;
    ULONG result = 0;
    const HRESULT hr = file->GetNextSoundUnit(unit.data(), &length, &result);
    if (hr == S_FALSE && i == kStressUnits) return ::testing::AssertionSuccess();
    if (hr != S_OK || i >= kStressUnits) {
      return ::testing::AssertionFailure() << path << ": unit " << i << " hr " << hr;
    }
    unit.resize(static_cast<size_t>(length));
    if (unit != StressUnit(id, i, size)) {
      return ::testing::AssertionFailure() << path << ": unit " << i << " is not track " << id;
    }
  }
}

}  // namespace testing
}  // namespace korvel

#endif  // KORVEL_TESTS_STRESS_STRESS_SUPPORT_H_
