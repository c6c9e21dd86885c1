// The frame of a file class whose interface methods past the file and header operations need
// nothing of the class: the open file in a FileSlot, the object's lock, Flush, GetProperty and
// PutProperty through the class's property table, and the Handle property (read-only). The
// album file and the name file derive from it.
#ifndef KORVEL_SRC_COMMON_FILE_OBJECT_H_
#define KORVEL_SRC_COMMON_FILE_OBJECT_H_

#include "common/cx_critical_section.h"
#include "common/cx_lock.h"
#include "common/file_slot.h"
#include "common/memory.h"
#include "common/out_param.h"
#include "common/property_engine.h"
#include "korvel/platform.h"
#include "shell/com_object.h"

namespace korvel {

template <class Interface>
class FileObject : public ComObject<Interface> {
 public:
  // `properties`: the class's property table, a constant that outlives the object.
  FileObject(IUnknown* outer, const PropertyRow* properties)
      : ComObject<Interface>(outer), properties_(properties) {}

  HRESULT Flush() override {
    CXLock hold(&lock_);
    if (slot_.is_open()) platform::FlushFileBuffers(slot_.handle());  // the answer is not used
    return S_OK;
  }

  HRESULT GetProperty(USHORT PropId, USHORT, USHORT* pType, BYTE* pData, USHORT* pcbLength) override
      try {
    CXLock hold(&lock_);
    return ReadProperty(slot_.handle(), properties_, PropId, pType, pData, pcbLength);
  } catch (...) {
    return CaughtResult();
  }

  HRESULT PutProperty(USHORT PropId, USHORT, USHORT, BYTE* pData, USHORT cbLength) override try {
    CXLock hold(&lock_);
    return WriteProperty(slot_.handle(), properties_, PropId, pData, cbLength);
  } catch (...) {
    return CaughtResult();
  }

  HRESULT get_Handle(LONG* pVal) override { return HandOut<LONG>(slot_.handle_value(), pVal); }
  HRESULT put_Handle(LONG) override { return E_NOTIMPL; }

 protected:
  FileSlot slot_;
  CXCriticalSection lock_;

 private:
  const PropertyRow* properties_;
};

}  // namespace korvel

#endif  // KORVEL_SRC_COMMON_FILE_OBJECT_H_
