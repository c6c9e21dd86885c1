// `korvel serve` as a client meets it: the tool started on a demo card, its JSON API and page
// asked over HTTP on the loopback port it prints, every edit checked with `korvel ls` and the
// card's files, every safety rule with a request that breaks it.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tool_runner.h"

namespace korvel {
namespace testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Runs the tool to the end; returns its standard output, expecting exit code 0.
std::string RunTool(const std::vector<std::string>& args) {
  // `streams` names two files in a directory made for this one call, so runs do not mix their
  // output. StartTool and FinishTool must be given the same value.
  const TempDir scratch;
  const ToolStreams streams{scratch.File("out"), scratch.File("err"), {}};
  const Outcome outcome = FinishTool(StartTool(args, streams), streams);
  // A fatal assertion cannot stand in a function that returns a value, so a failing run is
  // reported here with its description and the caller still goes on with whatever was printed.
  EXPECT_EQ(outcome.code, 0) << DescribeRun(args, outcome);
  return outcome.out;
}

// Reads the titles through a separate `korvel ls` process and not through the server, so a test
// that compares them checks what reached the card, in list order, and not what the server answers.
std::vector<std::string> ListedTitles(const std::string& card) {
  std::vector<std::string> titles;
  const json listing = json::parse(RunTool({"ls", "--json", card}));
  for (const json& track : listing["tracks"]) {
    titles.push_back(track["title"]);
  }
  return titles;
}

// A set makes two snapshots comparable with == whatever order the directory is read in. It shows
// files added, removed or renamed but not changed content, which is why the tests pair it with
// ListBytes.
std::set<std::string> FilesIn(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// Sends `head` (a request's line and headers) on a fresh connection and returns the status.
int RawStatus(int port, const std::string& head) {
  // A bare socket is used because these heads announce bodies that are never sent or leave out
  // Host, while the httplib client would fill in such headers itself.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  // MSG_NOSIGNAL turns a connection the server has already closed into a failed send; without it
  // SIGPIPE would end the whole test program.
  EXPECT_EQ(send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  std::string answer;
  char buffer[1024];
  ssize_t n = 0;
  // Only the status line is needed, so reading stops at the first CRLF and does not wait for the
  // server to close the connection. The line may arrive in pieces, hence the search through all
  // that has come so far.
  while (answer.find("\r\n") == std::string::npos && (n = recv(fd, buffer, sizeof buffer, 0)) > 0) {
    answer.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  // The -1 stays when no status line came, as it is returned when the connection fails, so neither
  // can equal an expected HTTP status.
  int status = -1;
  std::sscanf(answer.c_str(), "HTTP/1.1 %d", &status);
  return status;
}

// Gives each test its own demo card and its own server process, so edits do not carry over. SetUp
// starts the tool and reads the port and token from its output; TearDown stops it. Tests read with
// Get and change with Send, taking the version and stamp that an edit must name from a fresh
// listing.
class KorvelServeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    card_ = dir_.File("card");
    RunTool({"demo", card_});
    // With `--port 0` the system chooses a free port, so the server's printed line, read through
    // this pipe, is the only way to learn it.
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    server_ = fork();
    if (server_ == 0) {
      // Once standard output is the pipe, both original descriptors are closed, which leaves
      // standard output as the child's only hold on it.
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      // A pending alarm survives exec, so a server that hangs gets SIGALRM after kChildSeconds
      // even if this process dies before TearDown.
      alarm(kChildSeconds);
      execl(KORVEL_TOOL_PATH, KORVEL_TOOL_PATH, "serve", card_.c_str(), "--port", "0", nullptr);
      // Reached only when execl fails. _exit skips the exit handlers and the buffered output that
      // the child copied from the test program.
      _exit(127);
    }
    // The parent must drop its write end: while it is open, a server that dies before printing its
    // address would leave fgets waiting for an end of file that cannot come.
    close(out[1]);
    // The stream takes over out[0] and stays open until TearDown, because a server that prints to
    // a pipe without a reader gets SIGPIPE.
    output_ = fdopen(out[0], "r");
    char line[512];
    while (std::fgets(line, sizeof line, output_) != nullptr) {
      // Lines before the address are skipped, and only a line giving both values ends the loop.
      // `%64s` stores at most 64 characters and a terminating zero, just what `token_` holds.
      if (std::sscanf(line, "open http://127.0.0.1:%d/#token=%64s", &port_, token_) == 2) break;
    }
    // `port_` is still 0 if the output ended first. This fatal failure skips the test body, but
    // TearDown still runs and collects the child.
    ASSERT_GT(port_, 0) << "korvel serve printed no address";
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
  }

  void TearDown() override {
    // This guard must come before kill: with a pid of -1, left by a failed pipe or fork, kill
    // would signal every process the user may signal.
    if (server_ <= 0) return;
    kill(server_, SIGTERM);
    // The server is waited for before its pipe is closed, so whatever it prints while stopping
    // still has a reader.
    const int status =
        WaitUntil(server_, std::chrono::steady_clock::now() + std::chrono::seconds(30));
    EXPECT_TRUE(ExitedCleanly(status)) << "korvel serve did not stop cleanly on SIGTERM";
    if (output_ != nullptr) fclose(output_);
  }

  httplib::Headers Token() const { return {{"X-Korvel-Token", token_}}; }

  // Sends no token, so every read made through it also shows that reading needs none.
  json Get(const std::string& path, int status = 200) {
    const httplib::Result result = client_->Get(path.c_str());
    EXPECT_TRUE(result) << path;
    // Without an answer there is nothing to dereference; the null JSON lets the caller's own
    // comparisons run and fail.
    if (!result) return {};
    EXPECT_EQ(result->status, status) << path << ": " << result->body;
    // The last argument makes a body that is not JSON a discarded value instead of an exception,
    // after the status check has already reported the body.
    return json::parse(result->body, nullptr, false);
  }

  // A change with the session token; returns the answer's JSON.
  json Send(const std::string& method, const std::string& path, const std::string& body, int status,
            const std::string& type = "application/json") {
    httplib::Request request;
    request.method = method;
    request.path = path;
    // This assignment replaces all headers, so it must come before Content-Type is set.
    request.headers = Token();
    request.body = body;
    request.set_header("Content-Type", type);
    const httplib::Result result = client_->send(request);
    EXPECT_TRUE(result) << method << " " << path;
    if (!result) return {};
    EXPECT_EQ(result->status, status) << method << " " << path << ": " << result->body;
    return json::parse(result->body, nullptr, false);
  }

  json Tracks() { return Get("/api/tracks"); }
  std::string Version() { return Tracks()["version"]; }
  // Positions count from 1, as in the API's paths, while the JSON array counts from 0; `position`
  // must therefore be at least 1.
  std::string StampOf(unsigned position) { return Tracks()["tracks"][position - 1]["stamp"]; }
  // The version and stamp in query form, for requests whose body is empty or a picture. Both come
  // from one listing, so they describe the same state of the card.
  std::string Condition(unsigned position) {
    const json tracks = Tracks();
    return "version=" + tracks["version"].get<std::string>() +
           "&stamp=" + tracks["tracks"][position - 1]["stamp"].get<std::string>();
  }
  // Hex text keeps a mismatch readable; equal values before and after a refused edit show that the
  // list file's bytes are the same.
  std::string ListBytes() { return ToHex(ReadFileBytes(card_ + "/PBLIST.KVL")); }

  TempDir dir_;
  std::string card_;
  pid_t server_ = -1;
  FILE* output_ = nullptr;
  int port_ = 0;
  // Zero-filled, so it reads as an empty string until SetUp has found a token.
  char token_[65] = {};
  std::unique_ptr<httplib::Client> client_;
};

// Reads each part of the API on the untouched demo card. The removal of an audio file comes last
// because it breaks the card that the checks before it rely on.
TEST_F(KorvelServeTest, ServesThePageAndTheCardAsJson) {
  const httplib::Result page = client_->Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->body.find("<script type=\"module\" src=\"/app.js\">"), std::string::npos);
  EXPECT_NE(page->get_header_value("Content-Security-Policy").find("default-src 'self'"),
            std::string::npos);
  const httplib::Result script = client_->Get("/timeline.js");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  EXPECT_EQ(Get("/secret.txt", 404)["error"], "not_found");

  const json card = Get("/api/card");
  EXPECT_EQ(card["name"], "KORVEL DEMO");
  EXPECT_EQ(card["tracks"], 3);
  // `modes` is indexed by mode number, so element 4 describes mode 4.
  EXPECT_EQ(card["modes"][4]["unit_size"], kMode4Unit);
  EXPECT_TRUE(card["free_bytes"].is_number());

  const json tracks = Tracks();
  ASSERT_EQ(tracks["tracks"].size(), 3u);
  const json& first = tracks["tracks"][0];
  EXPECT_EQ(first["title"], "Morning Walk");
  EXPECT_EQ(first["mode"], 4);
  EXPECT_EQ(first["units"], 500);
  EXPECT_EQ(first["file_name"], "QPD00001.KVA");
  EXPECT_EQ(tracks["tracks"][1]["thumbnail"], nullptr);
  EXPECT_EQ(tracks["tracks"][2]["thumbnail"]["form"], "GIF");

  const httplib::Result thumbnail = client_->Get("/api/tracks/1/thumbnail");
  ASSERT_TRUE(thumbnail);
  EXPECT_EQ(thumbnail->status, 200);
  EXPECT_EQ(thumbnail->get_header_value("Content-Type"), "image/gif");
  // The tool extracts the same picture on its own, and the served body must match it byte for
  // byte: the server passes on the stored picture unchanged.
  RunTool({"thumb", "get", card_, "1", dir_.File("cover.gif")});
  const Bytes stored = ReadFileBytes(dir_.File("cover.gif"));
  EXPECT_EQ(thumbnail->body, std::string(stored.begin(), stored.end()));
  // Three refusals a client can tell apart: track 2 exists but has no picture, position 9 lies
  // beyond the three tracks, and `x1` is no number, which makes the request itself bad (400, not
  // 404).
  EXPECT_EQ(Get("/api/tracks/2/thumbnail", 404)["error"], "no_thumbnail");
  EXPECT_EQ(Get("/api/tracks/9/thumbnail", 404)["error"], "position");
  EXPECT_EQ(Get("/api/tracks/x1/thumbnail", 400)["error"], "request");

  const json names = Get("/api/names");
  EXPECT_TRUE(names.contains("name1"));
  EXPECT_EQ(names["date"].get<std::string>().size(), 10u);  // 2026-12-25

  const json check = Get("/api/check");
  EXPECT_EQ(check["ok"], true);
  EXPECT_EQ(check["audio_files"], 3);

  const json albums = Get("/api/albums");
  ASSERT_EQ(albums.size(), 1u);
  EXPECT_EQ(albums[0]["file"], "ALBUM1.KAL");
  EXPECT_EQ(albums[0]["title"], "Demo Album");
  EXPECT_EQ(albums[0]["tracks"], 2);

  const json album = Get("/api/albums/ALBUM1.KAL");
  ASSERT_EQ(album["lists"].size(), 3u);
  const json& sequence = album["lists"][2]["attributes"][1];
  EXPECT_EQ(sequence["role"], "sequence");
  // The end agrees with the second child below, which begins at 2500 and has a clip end of 6500:
  // 2500 + 6500 = 9000.
  EXPECT_EQ(sequence["end"], 9000);
  ASSERT_EQ(sequence["children"].size(), 2u);
  EXPECT_EQ(sequence["children"][1]["track_title"], "Night Train");
  EXPECT_EQ(sequence["children"][1]["begin"], 2500);
  EXPECT_EQ(sequence["children"][1]["clip_end"], 6500);
  EXPECT_EQ(album["lists"][1]["attributes"][1]["children"][0]["tempo"], 120);
  // Only album files of the card directory are albums.
  for (const char* path : {"/api/albums/PBLIST.KVL", "/api/albums/..", "/api/albums/.hidden",
                           "/api/albums/NOPE.KAL"}) {
    EXPECT_EQ(Get(path, 404)["error"], "no_album") << path;
  }
  // The encoded slashes give `not_found`, the answer for an unknown path, and not the `no_album`
  // of the single names above.
  EXPECT_EQ(Get("/api/albums/..%2F..%2Fetc%2Fpasswd", 404)["error"], "not_found");

  // A problem on the card shows in the check.
  fs::remove(card_ + "/QPD00002.KVA");
  // The file vanished while the server was running, so this answer must come from looking at the
  // card again. File QPD00002.KVA belongs to the track at position 2.
  const json broken = Get("/api/check");
  EXPECT_EQ(broken["ok"], false);
  ASSERT_FALSE(broken["problems"].empty());
  EXPECT_EQ(broken["problems"][0]["position"], 2);
  EXPECT_EQ(Tracks()["tracks"][1]["problem"].is_string(), true);
}

TEST_F(KorvelServeTest, RefusesRequestsThatBreakTheSafetyRules) {
  const std::string list = ListBytes();
  const std::set<std::string> files = FilesIn(card_);
  // A correct move that would succeed if sent properly, so the rows that reuse it fail for their
  // own reason alone. No row changes the card, so the version stays current through the whole
  // table.
  const std::string move = json{{"version", Version()}, {"from", 3}, {"to", 1}}.dump();
  const std::string self = "127.0.0.1:" + std::to_string(port_);
  struct Row {
    const char* what;
    std::string method, path, body;
    httplib::Headers headers;
    int status;
    const char* error;
  };
  // Each row is meant to break one rule. The oversized body is the correct move plus 65536 spaces,
  // still valid JSON; the wrong token keeps its length and differs in its first character; the
  // delete names the right version and stamp and lacks only the token.
  const std::vector<Row> rows = {
      {"a read for another host name (DNS rebinding)",
       "GET",
       "/api/tracks",
       "",
       {{"Host", "evil.example:" + std::to_string(port_)}},
       403,
       "host"},
      {"a change for another host name",
       "POST",
       "/api/tracks/move",
       move,
       {{"Host", "evil.example"}, {"X-Korvel-Token", token_}},
       403,
       "host"},
      {"a change without the token", "POST", "/api/tracks/move", move, {}, 403, "token"},
      {"a change with a wrong token",
       "POST",
       "/api/tracks/move",
       move,
       {{"X-Korvel-Token", std::string(token_).replace(0, 1, "x")}},
       403,
       "token"},
      {"a change with a token one digit short",
       "POST",
       "/api/tracks/move",
       move,
       {{"X-Korvel-Token", std::string(token_).substr(1)}},
       403,
       "token"},
      {"a delete without the token",
       "DELETE",
       "/api/tracks/1?" + Condition(1),
       "",
       {},
       403,
       "token"},
      {"a change from another site's page",
       "POST",
       "/api/tracks/move",
       move,
       {{"X-Korvel-Token", token_}, {"Origin", "http://evil.example"}},
       403,
       "origin"},
      {"a change a browser marks cross-site",
       "POST",
       "/api/tracks/move",
       move,
       {{"X-Korvel-Token", token_}, {"Sec-Fetch-Site", "cross-site"}},
       403,
       "origin"},
      {"an edit body over 64 KiB",
       "POST",
       "/api/tracks/move",
       move + std::string(64 * 1024, ' '),
       {{"X-Korvel-Token", token_}},
       413,
       "too_large"},
      {"a body that is not JSON",
       "POST",
       "/api/tracks/move",
       "{from: 3",
       {{"X-Korvel-Token", token_}},
       400,
       "request"},
      {"a move without its version",
       "POST",
       "/api/tracks/move",
       R"({"from": 3, "to": 1})",
       {{"X-Korvel-Token", token_}},
       400,
       "request"},
      {"a move to a position the card lacks",
       "POST",
       "/api/tracks/move",
       json{{"version", Version()}, {"from", 3}, {"to", 7}}.dump(),
       {{"X-Korvel-Token", token_}},
       400,
       "invalid"},
  };
  for (const Row& row : rows) {
    httplib::Request request;
    request.method = row.method;
    request.path = row.path;
    // Where a row gives no Host, the client adds the right one itself, so those rows get past the
    // host rule to the rule they test.
    request.headers = row.headers;
    request.body = row.body;
    if (!row.body.empty()) request.set_header("Content-Type", "application/json");
    const httplib::Result result = client_->send(request);
    ASSERT_TRUE(result) << row.what;
    EXPECT_EQ(result->status, row.status) << row.what << ": " << result->body;
    EXPECT_EQ(json::parse(result->body, nullptr, false).value("error", ""), row.error) << row.what;
  }
  // The page itself may be asked for by name too.
  const httplib::Result local = client_->Get("/", {{"Host", "localhost:" + std::to_string(port_)}});
  ASSERT_TRUE(local);
  EXPECT_EQ(local->status, 200);

  // Oversized bodies are refused from their length, before any of them is read.
  const std::string token = std::string("X-Korvel-Token: ") + token_ + "\r\n";
  // Only the head is sent, so a server that waited for the announced body would leave RawStatus
  // without an answer.
  EXPECT_EQ(RawStatus(port_, "POST /api/tracks?mode=4&title=x HTTP/1.1\r\nHost: " + self + "\r\n" +
                                 token + "Content-Length: 300000000\r\n\r\n"),
            413);
  // 17000000 bytes are already too many for a picture, a far smaller figure than the one refused
  // for units above.
  EXPECT_EQ(RawStatus(port_, "PUT /api/tracks/1/thumbnail?" + Condition(1) + " HTTP/1.1\r\nHost: " +
                                 self + "\r\n" + token + "Content-Length: 17000000\r\n\r\n"),
            413);
  // A chunked body announces no length to judge beforehand, so the answer is 411 and not 413.
  EXPECT_EQ(RawStatus(port_, "PUT /api/tracks/1/title HTTP/1.1\r\nHost: " + self + "\r\n" + token +
                                 "Transfer-Encoding: chunked\r\n\r\n"),
            411);
  EXPECT_EQ(RawStatus(port_, "GET /api/card HTTP/1.1\r\n\r\n"), 403);  // no Host at all

  // Compared once after all the requests: none of them may have changed the list or added or
  // removed a file.
  EXPECT_EQ(ListBytes(), list);
  EXPECT_EQ(FilesIn(card_), files);
}

TEST_F(KorvelServeTest, ListensOnTheLoopbackAddressOnly) {
  // Another address of the loopback network reaches a server bound to every address.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port_));
  inet_pton(AF_INET, "127.0.0.2", &address.sin_addr);
  EXPECT_NE(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(fd);
  // SetUp accepts up to 64 characters, so a longer token would show here and not be cut to fit.
  EXPECT_EQ(std::strlen(token_), 32u);
}

TEST_F(KorvelServeTest, MovesATrackAndRefusesAMoveFromAStalePage) {
  // Kept for both moves: current for the first, stale for the second.
  const std::string seen = Version();
  const json moved =
      Send("POST", "/api/tracks/move", json{{"version", seen}, {"from", 3}, {"to", 1}}.dump(), 200);
  EXPECT_EQ(moved["tracks"][0]["title"], "Night Train");
  EXPECT_NE(moved["version"], seen);
  EXPECT_EQ(ListedTitles(card_),
            (std::vector<std::string>{"Night Train", "Morning Walk", "Harbour Lights"}));

  // The same move again, from the page as it was before: refused, the list as it is.
  const std::string list = ListBytes();
  // Without the version check this would succeed and bring Harbour Lights, now third, to the
  // front.
  const json conflict =
      Send("POST", "/api/tracks/move", json{{"version", seen}, {"from", 3}, {"to", 1}}.dump(), 409);
  EXPECT_EQ(conflict["error"], "conflict");
  EXPECT_NE(conflict["message"].get<std::string>().find("another tab"), std::string::npos);
  EXPECT_EQ(ListBytes(), list);
}

TEST_F(KorvelServeTest, EditsFromAStaleTabAreRefusedNotLost) {
  // Two tabs read the card; the first renames track 1, then the second edits what it saw.
  const json seen = Tracks();
  // The second tab's view, used for all the edits below. The move further down is accepted with
  // this version after two renames, so a rename leaves the version valid; it is the track's stamp
  // that a rename makes stale.
  const std::string version = seen["version"], stamp1 = seen["tracks"][0]["stamp"],
                    stamp2 = seen["tracks"][1]["stamp"];
  Send("PUT", "/api/tracks/1/title",
       json{{"version", version}, {"stamp", stamp1}, {"title", "First Tab"}}.dump(), 200);
  EXPECT_EQ(Send("PUT", "/api/tracks/1/title",
                 json{{"version", version}, {"stamp", stamp1}, {"title", "Second Tab"}}.dump(),
                 409)["error"],
            "conflict");
  // The body is only a GIF signature, yet the answer is a conflict and not a picture error: the
  // stale stamp is judged first.
  EXPECT_EQ(Send("PUT", "/api/tracks/1/thumbnail?version=" + version + "&stamp=" + stamp1, "GIF89a",
                 409, "image/gif")["error"],
            "conflict");
  EXPECT_EQ(ListedTitles(card_)[0], "First Tab");

  // An edit of another track is still made: nothing the second tab saw of it changed.
  Send("PUT", "/api/tracks/2/title",
       json{{"version", version}, {"stamp", stamp2}, {"title", "Harbour Nights"}}.dump(), 200);
  // Once the first tab moves a track, the second tab's delete of "track 2" is refused.
  Send("POST", "/api/tracks/move", json{{"version", version}, {"from", 2}, {"to", 3}}.dump(), 200);
  // Position 2 now holds Night Train, which does not match `stamp2`. Going by position alone, the
  // delete would remove a track the second tab did not mean.
  Send("DELETE", "/api/tracks/2?version=" + version + "&stamp=" + stamp2, "", 409);
  EXPECT_EQ(ListedTitles(card_),
            (std::vector<std::string>{"First Tab", "Night Train", "Harbour Nights"}));
}

TEST_F(KorvelServeTest, RenamesDeletesAndReplacesAThumbnail) {
  json tracks = Send(
      "PUT", "/api/tracks/2/title",
      json{{"version", Version()}, {"stamp", StampOf(2)}, {"title", "Hafen · 港"}}.dump(), 200);
  EXPECT_EQ(tracks["tracks"][1]["title"], "Hafen · 港");
  // Positions start at 1, so 0 names no track, and that is reported ahead of the empty stamp,
  // which would otherwise be a conflict.
  EXPECT_EQ(Send("PUT", "/api/tracks/0/title",
                 json{{"version", Version()}, {"stamp", ""}, {"title", "x"}}.dump(), 404)["error"],
            "position");
  EXPECT_EQ(
      Send("PUT", "/api/tracks/1/title",
           json{{"version", Version()}, {"stamp", StampOf(1)}, {"title", 5}}.dump(), 400)["error"],
      "request");

  // Track 1's picture, dropped on track 2, which has none.
  const httplib::Result picture = client_->Get("/api/tracks/1/thumbnail");
  ASSERT_TRUE(picture);
  // Condition(2) is read anew because the rename above changed track 2 and made its earlier stamp
  // useless.
  tracks = Send("PUT", "/api/tracks/2/thumbnail?" + Condition(2), picture->body, 200, "image/gif");
  EXPECT_EQ(tracks["tracks"][1]["thumbnail"]["width"], 16);
  const httplib::Result replaced = client_->Get("/api/tracks/2/thumbnail");
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->body, picture->body);
  // Bytes that are no picture leave the track as it was.
  const std::string stamp = StampOf(3);
  // The Content-Type claims a GIF, but the bytes decide.
  EXPECT_EQ(Send("PUT", "/api/tracks/3/thumbnail?" + Condition(3), "not a picture at all", 400,
                 "image/gif")["error"],
            "picture");
  EXPECT_EQ(StampOf(3), stamp);

  // A delete takes the audio file as well as the list entry, and the track behind it moves up to
  // position 2.
  tracks = Send("DELETE", "/api/tracks/2?" + Condition(2), "", 200);
  EXPECT_EQ(tracks["tracks"].size(), 2u);
  EXPECT_FALSE(fs::exists(card_ + "/QPD00002.KVA"));
  EXPECT_EQ(ListedTitles(card_), (std::vector<std::string>{"Morning Walk", "Night Train"}));
}

TEST_F(KorvelServeTest, AddsATrackFromUnitsAndRefusesABrokenUnitsFile) {
  std::string units(40 * kMode4Unit, '\0');
  // The value wraps at 256, so byte 37 is 259 - 256 = 3. The pattern repeats only every 256 bytes,
  // since 7 and 256 share no factor.
  for (size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char>(i * 7);
  // The body is nothing but raw units, so the mode and the title travel in the query, the title
  // percent-encoded.
  json tracks = Send("POST", "/api/tracks?mode=4&title=Added%20Track", units, 200,
                     "application/octet-stream");
  ASSERT_EQ(tracks["tracks"].size(), 4u);
  EXPECT_EQ(tracks["tracks"][3]["title"], "Added Track");
  EXPECT_EQ(tracks["tracks"][3]["units"], 40);
  EXPECT_EQ(ListedTitles(card_).back(), "Added Track");

  // Refused adds leave the card as it was, file for file.
  const std::string list = ListBytes();
  const std::set<std::string> files = FilesIn(card_);
  struct Row {
    const char* what;
    std::string query, body;
    const char* error;
  };
  // The first row has 40 whole units and 4 bytes more. Faults in the body answer `units`, faults
  // in the query `request`.
  const std::vector<Row> rows = {
      {"a part of a unit at the end", "mode=4&title=x", units + "tail", "units"},
      {"an empty file", "mode=4&title=x", "", "units"},
      {"a mode beyond 7", "mode=9&title=x", units, "request"},
      {"no mode", "title=x", units, "request"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Send("POST", "/api/tracks?" + row.query, row.body, 400,
                   "application/octet-stream")["error"],
              row.error)
        << row.what;
  }
  EXPECT_EQ(ListBytes(), list);
  EXPECT_EQ(FilesIn(card_), files);
}

}  // namespace
}  // namespace testing
}  // namespace korvel
