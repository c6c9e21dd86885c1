// Leaks of system libraries that LeakSanitizer would otherwise report against the tests:
// - glibc's newlocale keeps the search path it builds from LOCPATH (tests open locales that
//   they generate into a directory of their own);
// - the image library's GIF writer loses two buffers of its colour quantiser on pictures of
//   many megapixels, as the 4000x3000 GIF the thumbnail tests make (thumbnails are 255x255 at
//   most).
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:__argz_add_sep\n"
         "leak:libimagequant.so\n";
}
