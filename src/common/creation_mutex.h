// The creation mutex: the one lock shared between objects and processes, held while a free
// audio file number is chosen and that file is created.
#ifndef KORVEL_SRC_COMMON_CREATION_MUTEX_H_
#define KORVEL_SRC_COMMON_CREATION_MUTEX_H_

#include <cstdint>
#include <functional>
#include <string>

#include "korvel/com.h"

namespace korvel {

// "Global\KorvelAudioFileCreate" when the system's version code is 7, else
// "KorvelAudioFileCreate". Built once per object, when the object is created.
std::string BuildCreationMutexName();

// How long a creator waits for another holder of the mutex. Every holder keeps it only while
// it picks a number and makes an empty file, so a longer wait means a holder that hangs or
// keeps it on purpose.
constexpr uint32_t kCreationWaitMilliseconds = 20000;

// Runs `choose_and_create` as the owner of the mutex `name`: creates it asking for ownership,
// waits at most `wait_milliseconds` when it already existed, releases it afterwards whatever
// the step returned. KV_E_CREATE_FAILED when the mutex cannot be had in that time.
HRESULT WithCreationMutex(const std::string& name,
                          const std::function<HRESULT()>& choose_and_create,
                          uint32_t wait_milliseconds = kCreationWaitMilliseconds);

}  // namespace korvel

#endif  // KORVEL_SRC_COMMON_CREATION_MUTEX_H_
