// Symbol export macros for the two shared libraries.
#ifndef KORVEL_EXPORT_H_
#define KORVEL_EXPORT_H_

#if defined(KORVEL_PLATFORM_BUILDING)
#define KORVEL_PLATFORM_API __attribute__((visibility("default")))
#else
#define KORVEL_PLATFORM_API
#endif

#if defined(KORVEL_BUILDING)
#define KORVEL_API __attribute__((visibility("default")))
#else
#define KORVEL_API
#endif

#endif  // KORVEL_EXPORT_H_
