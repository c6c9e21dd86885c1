// Symbol export of the card library: its public classes and functions, nothing else.
#ifndef KORVEL_CARD_EXPORT_H_
#define KORVEL_CARD_EXPORT_H_

#if defined(KORVEL_CARD_BUILDING)
#define KORVEL_CARD_API __attribute__((visibility("default")))
#else
#define KORVEL_CARD_API
#endif

#endif  // KORVEL_CARD_EXPORT_H_
