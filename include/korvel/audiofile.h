// The audio track file: interfaces and records.
#ifndef KORVEL_AUDIOFILE_H_
#define KORVEL_AUDIOFILE_H_

#include "korvel/com.h"

#endif  // KORVEL_AUDIOFILE_H_
