// The name file: interfaces and records.
#ifndef KORVEL_NAMEFILE_H_
#define KORVEL_NAMEFILE_H_

#include "korvel/com.h"

#endif  // KORVEL_NAMEFILE_H_
