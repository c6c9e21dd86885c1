// The class table: the thirteen classes in the order of registration and of the search.
#ifndef KORVEL_SRC_SHELL_CLASS_TABLE_H_
#define KORVEL_SRC_SHELL_CLASS_TABLE_H_

#include <cstddef>

#include "korvel/com.h"
#include "shell/class_creators.h"

namespace korvel {

struct ClassEntry {
  const CLSID* clsid;
  const char* type_name;            // "KorvelAudioFile"
  const char* prog_id;              // "Korvel.KorvelAudioFile.1"
  const char* version_independent;  // "Korvel.KorvelAudioFile"
  const char* description;          // "KorvelAudioFile Class"
  CreateFn create;
};

extern const ClassEntry kClassTable[];
extern const size_t kClassCount;

// The row of `clsid`, or null.
const ClassEntry* FindClass(REFCLSID clsid);
// The row whose versioned or version-independent class name is `name`, or null.
const ClassEntry* FindClassByName(const OLECHAR* name);

}  // namespace korvel

#endif  // KORVEL_SRC_SHELL_CLASS_TABLE_H_
