// The typed operations of the timed-structure attributes (sequence, parallel group, media
// object, tempo), their saved form and their loading through the album factory, run with each
// read, write, move and allocation failing in turn: a failure is never reported as success and
// nothing is left alive.
#include <string>
#include <vector>

#include "album/album_fixtures.h"
#include "album/kval_factory.h"
#include "korvel/platform.h"
#include "support/fault_sweep.h"

namespace korvel {
namespace testing {
namespace {

using platform::faults::Fault;
using platform::faults::Op;

// Runs the typed get and put calls, the save calls and the nested load of the timed attributes
// through a shared fault sweep. SetUp captures the saved bytes of a sample sequence before the
// sweep starts. Table describes how the objects and the file are built and dropped around the
// calls, and each row supplies one call to run under faults. Getter rows compare what they read
// with the values stored by the table's setup, so that setup must run with no fault pending, and
// objects changed by one row must not reach another.
class TimedAttributeSweepTest : public AlbumTest {
 protected:
  TimedAttributeSweepTest() : AlbumTest(Storage::kMemory) {}
  // A sequence holding a media object and a tempo, its saved records written at offset 0.
  void SetUp() override {
    AlbumTest::SetUp();
    // Has to come before NewSequence, which puts this string into its media object.
    uri_.Reset(SysAllocString(u"track.kva"));
    ComPtr<IUnknown> seq = NewSequence();
    file_path_ = dir_.File("timed.bin");
    ComPtr<IKorvelAttributeRenderer2> renderer;
    ASSERT_EQ(seq->QueryInterface(IID_IKorvelAttributeRenderer2, renderer.out()), S_OK);
    ScopedTaskMem<BYTE> data;
    LONG size = 0;
    ASSERT_EQ(renderer->GetAttributeData(&size, &data), S_OK);
    // These bytes become the file's contents for the load row and give the expected size for the
    // GetAttributeData row.
    records_ = Bytes(data.get(), data.get() + size);
  }

  ComPtr<IUnknown> NewSequence() {
    auto seq = NewObjectOf<IKVALSeq>(CLSID_KVALSeq, IID_IKVALSeq);
    ComPtr<IKorvelAttribute> attribute;
    seq->QueryInterface(IID_IKorvelAttribute, attribute.out());
    // The load row passes this same id to the factory.
    attribute->put_id(0x81);
    _KVAL_SEQ record = {1, 0x10, 0x20};
    EXPECT_EQ(seq->PutSeq(&record), S_OK);
    auto media = NewObjectOf<IKVALMediaObject>(CLSID_KVALMediaObject, IID_IKVALMediaObject);
    ComPtr<IKorvelAttribute> media_attribute;
    media->QueryInterface(IID_IKorvelAttribute, media_attribute.out());
    media_attribute->put_id(0x85);
    _KVAL_MEDIAOBJECT media_record = {1, 0, 0, 0x100, 0, 0x100, uri_.get()};
    EXPECT_EQ(media->PutMediaObject(&media_record), S_OK);
    auto tempo = NewObjectOf<IKVALTempo>(CLSID_KVALTempo, IID_IKVALTempo);
    ComPtr<IKorvelAttribute> tempo_attribute;
    tempo->QueryInterface(IID_IKorvelAttribute, tempo_attribute.out());
    tempo_attribute->put_id(0x86);
    _KVAL_TEMPO tempo_record = {480, 120};
    EXPECT_EQ(tempo->PutTempo(&tempo_record), S_OK);
    ComPtr<IKorvelAttributeList> children;
    seq->QueryInterface(IID_IKorvelAttributeList, children.out());
    // The load row expects to count exactly these two children after reading the records back.
    children->AddItem(media_attribute.get());
    children->AddItem(tempo_attribute.get());
    ComPtr<IUnknown> result;
    seq->QueryInterface(IID_IUnknown, result.out());
    return result;
  }

  SweepTable Table() {
    SweepTable table;
    table.title = "timed attributes";
    table.setup = [this] {
      seq_ = NewObjectOf<IKVALSeq>(CLSID_KVALSeq, IID_IKVALSeq);
      par_ = NewObjectOf<IKVALPar>(CLSID_KVALPar, IID_IKVALPar);
      media_ = NewObjectOf<IKVALMediaObject>(CLSID_KVALMediaObject, IID_IKVALMediaObject);
      tempo_ = NewObjectOf<IKVALTempo>(CLSID_KVALTempo, IID_IKVALTempo);
      // The getter rows look for these values: m_End is 3 here and 4 in the parallel group. The
      // put rows store other numbers, so a getter run on a reused object would fail its
      // comparison.
      _KVAL_SEQ seq = {1, 2, 3};
      ASSERT_EQ(seq_->PutSeq(&seq), S_OK);
      _KVAL_PAR par = {1, 2, 3, 4};
      ASSERT_EQ(par_->PutPar(&par), S_OK);
      _KVAL_MEDIAOBJECT media = {1, 0, 0, 0x100, 0, 0x100, uri_.get()};
      ASSERT_EQ(media_->PutMediaObject(&media), S_OK);
      _KVAL_TEMPO tempo = {480, 120};
      ASSERT_EQ(tempo_->PutTempo(&tempo), S_OK);
      structure_ = NewSequence();
      ASSERT_TRUE(structure_);
      // Restores the file each time, because the SaveAttribute row writes to the same file that
      // the load row reads.
      WriteFileBytes(file_path_, records_);
      file_ = platform::OpenFile(file_path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                 platform::Disposition::kOpenExisting);
      ASSERT_NE(file_, platform::kNoFile);
    };
    // The tempo object acts as the probe whichever row ran. Only a readable value or a clean "no
    // value" is accepted; any other error means that the fault left the attribute unusable.
    table.still_answers = [this](HRESULT, bool, const Fault& fault) {
      // A value whose replacement failed is gone (the attribute then holds none).
      ScopedTaskMem<_KVAL_TEMPO> tempo;
      const HRESULT hr = tempo_->GetTempo(&tempo);
      EXPECT_TRUE(hr == S_OK || hr == KV_E_NO_VALUE) << Describe(fault) << " " << hr;
    };
    table.teardown = [this] {
      platform::CloseFile(file_);
      seq_.Reset();
      par_.Reset();
      media_.Reset();
      tempo_.Reset();
      structure_.Reset();
    };
    // Open and close are not swept, since the rows work on a handle that setup has opened and
    // teardown closes.
    table.kinds = {Op::kRead, Op::kWrite, Op::kMove, Op::kAlloc};
    return table;
  }

  // Leaves the row's other members at their defaults; the rows that need a check or a prepare step
  // add it afterwards.
  static SweepRow Row(const std::string& name, std::function<HRESULT()> call) {
    SweepRow row;
    row.name = name;
    row.call = std::move(call);
    return row;
  }

  // The save and load calls take the file handle as a LONG.
  LONG Handle() const { return static_cast<LONG>(file_); }

  ScopedBstr uri_;
  std::string file_path_;
  Bytes records_;
  platform::FileHandle file_ = platform::kNoFile;
  ComPtr<IKVALSeq> seq_;
  ComPtr<IKVALPar> par_;
  ComPtr<IKVALMediaObject> media_;
  ComPtr<IKVALTempo> tempo_;
  ComPtr<IUnknown> structure_;
};

TEST_F(TimedAttributeSweepTest, EveryOperationReportsEveryFault) {
  std::vector<SweepRow> rows;
  rows.push_back(Row("GetSeq", [this] {
    ScopedRecord<_KVAL_SEQ> record;
    HRESULT hr = seq_->GetSeq(&record);
    // A success with no record, or with an end other than the seeded 3, is turned into
    // E_UNEXPECTED, so a success from this row means that the value really was read back.
    if (SUCCEEDED(hr) && (!record || record->m_End != 3)) hr = E_UNEXPECTED;
    return hr;
  }));
  rows.push_back(Row("PutSeq", [this] {
    _KVAL_SEQ record = {4, 5, 6};
    return seq_->PutSeq(&record);
  }));
  rows.push_back(Row("GetPar", [this] {
    ScopedRecord<_KVAL_PAR> record;
    HRESULT hr = par_->GetPar(&record);
    if (SUCCEEDED(hr) && (!record || record->m_End != 4)) hr = E_UNEXPECTED;
    return hr;
  }));
  rows.push_back(Row("PutPar", [this] {
    _KVAL_PAR record = {4, 5, 6, 7};
    return par_->PutPar(&record);
  }));
  rows.push_back(Row("GetMediaObject", [this] {
    ScopedRecord<_KVAL_MEDIAOBJECT> record;
    HRESULT hr = media_->GetMediaObject(&record);
    // The null tests must stay ahead of the comparison, because building a u16string from a null
    // pointer is undefined.
    if (SUCCEEDED(hr) &&
        (!record || record->m_URI == nullptr || std::u16string(record->m_URI) != u"track.kva")) {
      hr = E_UNEXPECTED;
    }
    return hr;
  }));
  rows.push_back(Row("PutMediaObject", [this] {
    _KVAL_MEDIAOBJECT record = {2, 0, 0, 0x200, 0, 0x200, uri_.get()};
    return media_->PutMediaObject(&record);
  }));
  rows.push_back(Row("GetTempo", [this] {
    ScopedRecord<_KVAL_TEMPO> record;
    HRESULT hr = tempo_->GetTempo(&record);
    if (SUCCEEDED(hr) && (!record || record->m_Tempo != 120)) hr = E_UNEXPECTED;
    return hr;
  }));
  {
    SweepRow row = Row("PutTempo", [this] {
      _KVAL_TEMPO record = {960, 90};
      return tempo_->PutTempo(&record);
    });
    // Stricter than still_answers, which also accepts a readable value: after a failed PutTempo
    // the old 480/120 record must be gone, not kept and not half replaced.
    row.check = [this](HRESULT hr, bool, const Fault& fault) {
      if (FAILED(hr)) {
        ScopedTaskMem<_KVAL_TEMPO> tempo;
        EXPECT_EQ(tempo_->GetTempo(&tempo), KV_E_NO_VALUE) << Describe(fault);
      }
    };
    rows.push_back(row);
  }
  rows.push_back(Row("Sequence SaveAttribute", [this] {
    ComPtr<IKorvelAttributeRenderer> renderer;
    HRESULT hr = structure_->QueryInterface(IID_IKorvelAttributeRenderer, renderer.out());
    if (SUCCEEDED(hr)) hr = renderer->SaveAttribute(Handle(), 0xFFFFFFFF);
    return hr;
  }));
  rows.push_back(Row("Sequence GetAttributeData", [this] {
    ComPtr<IKorvelAttributeRenderer2> renderer;
    HRESULT hr = structure_->QueryInterface(IID_IKorvelAttributeRenderer2, renderer.out());
    ScopedTaskMem<BYTE> data;
    LONG size = 0;
    if (SUCCEEDED(hr)) hr = renderer->GetAttributeData(&size, &data);
    // The size is compared with that of the same structure saved without faults, so output that
    // lacks a child's record does not pass as a success.
    if (SUCCEEDED(hr) && (data.get() == nullptr || size != static_cast<LONG>(records_.size()))) {
      hr = E_UNEXPECTED;
    }
    return hr;
  }));
  {
    SweepRow row = Row("Album factory LoadAttribute (nested)", [this] {
      ComPtr<IKorvelAttributeFactory> factory;
      HRESULT hr = CKVALFactory::CreateForDepth(0, &factory);
      // A non-null start value shows whether LoadAttribute clears the pointer itself when it
      // fails.
      void* loaded = reinterpret_cast<void*>(1);
      if (SUCCEEDED(hr)) {
        hr = factory->LoadAttribute(Handle(), 0x81, &IID_IKorvelAttributeList, &loaded);
        // A reported failure that leaves the pointer set is changed to E_UNEXPECTED. Returning
        // here also keeps the calls below from using an object that was not loaded.
        if (FAILED(hr)) return loaded == nullptr ? hr : E_UNEXPECTED;
        // Starting at 0 makes a GetCount that stores nothing show up as a mismatch with 2.
        LONG count = 0;
        static_cast<IKorvelAttributeList*>(loaded)->GetCount(&count);
        // Released before the count is judged, so a wrong count does not also leave the object
        // alive.
        static_cast<IKorvelAttributeList*>(loaded)->Release();
        if (count != 2) hr = E_UNEXPECTED;
      }
      return hr;
    });
    // Loading starts at byte 3. The first record opens with 69 00 81, and the id 0x81 in byte 2 is
    // handed to LoadAttribute as an argument instead of being read there.
    row.prepare = [this] {
      ASSERT_EQ(platform::SetFilePointer(file_, 3, platform::MoveMethod::kBegin), 3u);
    };
    rows.push_back(row);
  }
  SweepRows(Table(), rows);
}

}  // namespace
}  // namespace testing
}  // namespace korvel
