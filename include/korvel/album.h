// Album files and the timed-structure attributes: interfaces and records.
#ifndef KORVEL_ALBUM_H_
#define KORVEL_ALBUM_H_

#include "korvel/com.h"

#endif  // KORVEL_ALBUM_H_
