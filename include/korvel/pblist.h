// The playback list and group files: interfaces and records.
#ifndef KORVEL_PBLIST_H_
#define KORVEL_PBLIST_H_

#include "korvel/com.h"

#endif  // KORVEL_PBLIST_H_
