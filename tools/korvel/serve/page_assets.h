// The page's files (web/), built into the binary.
#ifndef KORVEL_TOOLS_KORVEL_SERVE_PAGE_ASSETS_H_
#define KORVEL_TOOLS_KORVEL_SERVE_PAGE_ASSETS_H_

#include <cstddef>
#include <string>

namespace korvel_tool {

struct PageAsset {
  const char* path;  // "/index.html"
  const char* content_type;
  const unsigned char* data;
  size_t size;
};

// The file served at `path`, or null.
const PageAsset* FindPageAsset(const std::string& path);

}  // namespace korvel_tool

#endif  // KORVEL_TOOLS_KORVEL_SERVE_PAGE_ASSETS_H_
