/*
 * Looks up a ProgID through the library, exiting 1 on failure and 2 on a wrong CLSID.
 */
#include <korvel/korvel.h>

#include <cstdio>

int main() {
  CLSID clsid;
  if (CLSIDFromProgID(u"Korvel.KorvelAudioFile", &clsid) != S_OK) return 1;
  if (!IsEqualCLSID(clsid, CLSID_KorvelAudioFile)) return 2;
  std::puts("CLSIDFromProgID ok");
  return 0;
}
