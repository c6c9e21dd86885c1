// Attributes, attribute lists, factories and thumbnails: interfaces and records.
#ifndef KORVEL_ATTRIBUTES_H_
#define KORVEL_ATTRIBUTES_H_

#include "korvel/com.h"

#endif  // KORVEL_ATTRIBUTES_H_
