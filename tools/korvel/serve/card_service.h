// The card as the page sees it: JSON views of the card API's values, and the page's edits,
// each checked against the state the page last saw (the list's version, the track's stamp)
// so that an edit made from a stale page is refused instead of overwriting another one.
// The list's version is a digest of its revision stamp and its entries: the stamp alone does
// not tell two writers apart, since every object that opens a list counts from 0 again.
// One request at a time reaches the card: every call holds the service's lock.
#ifndef KORVEL_TOOLS_KORVEL_SERVE_CARD_SERVICE_H_
#define KORVEL_TOOLS_KORVEL_SERVE_CARD_SERVICE_H_

#include <korvel/card.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvel_tool {

// A request the service refuses: the HTTP status, a short code for the page and a sentence.
class ApiError : public std::runtime_error {
 public:
  ApiError(int status, std::string code, const std::string& message)
      : std::runtime_error(message), status_(status), code_(std::move(code)) {}
  int status() const { return status_; }
  const std::string& code() const { return code_; }

 private:
  int status_;
  std::string code_;
};

// What the page last saw of the track it edits.
struct TrackCondition {
  std::string version;  // the list's version
  std::string stamp;    // the track's stamp
};

class CardService {
 public:
  CardService(std::filesystem::path directory, korvel::TextOptions text);

  nlohmann::json Card();
  nlohmann::json Tracks();
  korvel::Thumbnail Thumbnail(unsigned position);
  nlohmann::json Names();
  nlohmann::json Check();
  nlohmann::json Albums();
  nlohmann::json Album(const std::string& file_name);

  // Each edit answers the tracks as Tracks() does, after the edit.
  nlohmann::json Move(const std::string& version, unsigned from, unsigned to);
  nlohmann::json SetTitle(unsigned position, const TrackCondition& seen, const std::string& title);
  nlohmann::json Remove(unsigned position, const TrackCondition& seen);
  nlohmann::json SetThumbnail(unsigned position, const TrackCondition& seen,
                              const std::vector<uint8_t>& picture);
  // A new track whose units `read_units` hands over piece by piece (it returns false when the
  // upload broke off). Nothing is entered unless every unit arrived whole. Adding takes no
  // version: it appends, whatever else changed, and overwrites nothing.
  using UnitSink = std::function<bool(const char* data, size_t size)>;
  nlohmann::json AddTrack(int mode, const std::string& title,
                          const std::function<bool(const UnitSink&)>& read_units);

 private:
  korvel::Card OpenForEdit(const std::string& version) const;
  void CheckTrack(korvel::Card& card, unsigned position, const TrackCondition& seen) const;
  nlohmann::json TracksLocked() const;

  std::filesystem::path directory_;
  korvel::TextOptions text_;
  std::mutex mutex_;
};

// The HTTP status and JSON body that answer a failed request.
struct ErrorAnswer {
  int status;
  nlohmann::json body;
};
ErrorAnswer AnswerFor(const std::exception& error);

}  // namespace korvel_tool

#endif  // KORVEL_TOOLS_KORVEL_SERVE_CARD_SERVICE_H_
