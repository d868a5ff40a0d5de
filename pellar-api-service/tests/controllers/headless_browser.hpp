/*
 * Starts a headless Chromium in its own process group with a throwaway profile, reads its stderr
 * on a background thread until the DevTools WebSocket address appears, and connects a DevTools
 * client to it. visit opens one tab, attaches a flattened session, enables the Runtime, Log,
 * Network and Page domains, navigates, waits for the load event and evaluates a script. It then
 * turns the events recorded since the visit began into problems. DevTools is synchronous: each
 * call writes one message and reads until its own id comes back, storing the id-less messages it
 * meets as events. stop closes the connection, kills the process group, joins the reader and
 * deletes the profile, in that order.
 */
#pragma once
// Headless Chromium for the documentation page's browser check, driven through the DevTools
// protocol over its WebSocket endpoint (Beast). Every wait is bounded by a deadline; the
// browser's process group is killed when the object goes.
//
//   HeadlessBrowser browser(chromium_path, deadline);
//   auto report = browser.visit("http://127.0.0.1:PORT/swagger-ui/", kOperationsScript, deadline);
//   report.problems;  // uncaught exceptions, console and log errors, failed requests
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <json_record/json_record.hpp>

// environ is declared so the constructor can pass the parent's environment, minus TMPDIR, to the
// browser.
extern char** environ;

namespace browser_test {

using Clock = std::chrono::steady_clock;
using json_record::Value;

/// The chromium executable on PATH (or PELLAR_CHROMIUM), if any.
inline std::optional<std::string> find_chromium() {
  // A non-empty PELLAR_CHROMIUM is returned as given, without checking that it is executable.
  if (const char* given = std::getenv("PELLAR_CHROMIUM"); given != nullptr && *given != '\0') return given;
  const char* path = std::getenv("PATH");
  // With PATH unset, "/usr/bin:/bin" is searched instead.
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // The loop also runs when start equals the size, so a trailing colon gives one empty directory
  // entry; e.g. "/a:" tries "/a/chromium" and then the relative "chromium".
  while (start <= dirs.size()) {
    // For the last entry find returns npos, which min clamps to the end of the string.
    const std::size_t end = std::min(dirs.find(':', start), dirs.size());
    // Directories are tried in PATH order and, within each, "chromium" before "chromium-browser";
    // the first executable match is returned.
    for (const char* name : {"chromium", "chromium-browser"}) {
      const std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    start = end + 1;
  }
  return std::nullopt;
}

/// A JSON object built member by member, for the protocol's parameters.
inline Value object(std::initializer_list<std::pair<const char*, Value>> members) {
  // Members are pushed in the listed order, so the written JSON keeps that order.
  Value v = Value::object();
  for (const auto& [key, value] : members) v.push_member(key, value);
  return v;
}

/// `v[key]`; a message without it is not what the protocol promises, and throws.
inline const Value& need(const Value& v, const char* key) {
  const Value* found = v.find(key);
  // The whole offending message is written into the error so the received shape is visible.
  if (found == nullptr) throw std::runtime_error(std::string("DevTools message without \"") + key + "\": " + json_record::write_json(v));
  return *found;
}

/// `v[key]` as text, or "" when absent or not a text.
inline std::string text_of(const Value& v, const char* key) {
  const Value* found = v.find(key);
  // A present but non-string value, such as a number, also gives "".
  return found != nullptr && found->is_string() ? found->as_string() : std::string();
}

/// One WebSocket connection to the browser's DevTools endpoint; commands are answered in
/// order, and the events that arrive meanwhile are kept.
class DevTools {
 public:
  // Resolution, connect and handshake run synchronously here, and a failure in any of them throws
  // from Beast. The Host header is host:port as the browser printed them.
  DevTools(const std::string& host, const std::string& port, const std::string& path) : ws_(io_) {
    boost::asio::ip::tcp::resolver resolver(io_);
    boost::beast::get_lowest_layer(ws_).connect(resolver.resolve(host, port));
    // The 64 MiB limit lets large replies, such as base64 screenshots, arrive as one message.
    ws_.read_message_max(64 * 1024 * 1024);
    ws_.handshake(host + ":" + port, path);
  }

  /// Sends `method` and returns its result; an error answer or the deadline throws.
  Value call(const std::string& method, Value params, const std::string& session, Clock::time_point deadline) {
    // Ids start at 1 and grow by one per call, so each reply can be matched to its command.
    const std::uint64_t id = ++last_id_;
    Value message = object({{"id", Value::from_uint64(id)}, {"method", Value(method)}, {"params", std::move(params)}});
    // An empty session sends the command to the browser target; otherwise sessionId routes it to
    // the attached page.
    if (!session.empty()) message.push_member("sessionId", Value(session));
    ws_.write(boost::asio::buffer(json_record::write_json(message)));
    for (;;) {
      // Every read shares the one deadline, so a steady stream of events cannot stretch the wait.
      Value reply = read(deadline);
      const Value* reply_id = reply.find("id");
      // Messages without an id are events; they are kept in arrival order for wait_for_event and
      // collect_problems.
      if (reply_id == nullptr) {
        events_.push_back(std::move(reply));
        continue;
      }
      // A reply with another id, or a non-numeric one, is dropped rather than stored as an event.
      if (!reply_id->is_number() || reply_id->as_uint64() != id) continue;
      if (const Value* error = reply.find("error")) {
        throw std::runtime_error(method + " failed: " + json_record::write_json(*error));
      }
      const Value* result = reply.find("result");
      // A reply with neither error nor result yields an empty object.
      return result != nullptr ? *result : Value::object();
    }
  }

  /// Reads until the event `method` of `session` arrives (it is kept with the others).
  void wait_for_event(const std::string& method, const std::string& session, Clock::time_point deadline) {
    // seen persists across reads, so each stored event is checked once; events stored before this
    // call, including during earlier calls, can match too.
    for (std::size_t seen = 0;; ) {
      for (; seen < events_.size(); ++seen) {
        if (text_of(events_[seen], "method") == method && text_of(events_[seen], "sessionId") == session) return;
      }
      // Unlike call, this stores every message it reads, including replies that carry an id.
      events_.push_back(read(deadline));
    }
  }

  const std::vector<Value>& events() const { return events_; }

 private:
  // Runs one asynchronous read on the private io_context until it completes or the deadline
  // passes, into a fresh buffer each time.
  Value read(Clock::time_point deadline) {
    boost::beast::flat_buffer buffer;
    std::optional<boost::system::error_code> done;
    ws_.async_read(buffer, [&](boost::system::error_code ec, std::size_t) { done = ec; });
    // restart is needed because an earlier run that ran out of work leaves the context stopped.
    io_.restart();
    io_.run_until(deadline);
    if (!done) {
      // On timeout the pending read is cancelled and run() drains its handler, so no handler that
      // refers to the local buffer or done outlives this frame.
      boost::beast::get_lowest_layer(ws_).cancel();
      io_.restart();
      io_.run();
      throw std::runtime_error("timed out waiting for the browser");
    }
    if (*done) throw std::runtime_error("DevTools connection: " + done->message());
    auto parsed = json_record::parse(boost::beast::buffers_to_string(buffer.data()));
    if (!parsed) throw std::runtime_error("unreadable DevTools message: " + parsed.error().message());
    return std::move(*parsed);
  }

  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  std::uint64_t last_id_ = 0;
  std::vector<Value> events_;
};

/// What one visit saw.
struct PageReport {
  std::string result;                 ///< what the page script resolved with
  std::vector<std::string> problems;  ///< exceptions, console/log errors, failed requests
  std::string screenshot_png;         ///< the page as drawn at the end (bytes), if asked for
};

// Owns one Chromium process, its profile directory and one DevTools connection; copying is deleted
// because the destructor kills the process and removes the profile.
class HeadlessBrowser {
 public:
  HeadlessBrowser(const std::string& chromium, Clock::time_point deadline) {
    // The directory is named by this process's id, and a leftover with that name is cleared before
    // use.
    profile_ = std::filesystem::temp_directory_path() / ("pellar-chromium-" + std::to_string(::getpid()));
    std::filesystem::remove_all(profile_);
    std::filesystem::create_directories(profile_);
    // --remote-debugging-port=0 lets the browser pick a free port, which is why the port is read
    // from its stderr later.
    std::vector<std::string> args = {
        chromium, "--headless", "--disable-gpu", "--disable-dev-shm-usage", "--no-first-run",
        "--no-default-browser-check", "--disable-background-networking", "--disable-component-update",
        "--disable-sync", "--disable-extensions", "--disable-default-apps", "--disable-breakpad", "--no-pings",
        "--disable-domain-reliability", "--metrics-recording-only", "--hide-scrollbars", "--window-size=1280,2400",
        // Nothing but loopback resolves: the page cannot reach anything else.
        "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
        "--user-data-dir=" + profile_.string(), "--remote-debugging-port=0", "about:blank"};
    // Inserting at begin()+1 keeps the executable as argv[0].
    if (::geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");  // the sandbox refuses root
    std::vector<char*> argv;
    // argv points into the strings of args, which must stay alive until posix_spawn returns.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Chromium keeps its shared-memory files in TMPDIR (no /dev/shm here); inside the profile
    // they go with it, even when the browser is killed before it removes them.
    std::filesystem::create_directories(profile_ / "tmp");
    std::string tmpdir = "TMPDIR=" + (profile_ / "tmp").string();
    std::vector<char*> envp;
    for (char** entry = environ; *entry; ++entry) {
      // Any inherited TMPDIR is dropped, so the one pointing into the profile is the only one the
      // browser sees.
      if (std::string_view(*entry).starts_with("TMPDIR=")) continue;
      envp.push_back(*entry);
    }
    // The other entries are borrowed pointers into environ; tmpdir's storage lives until after the
    // spawn.
    envp.push_back(tmpdir.data());
    envp.push_back(nullptr);

    int pipe_fds[2];
    // The child receives the write end only as its stderr through the dup2 below; the CLOEXEC
    // originals close on exec.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // stderr goes to the pipe because the browser prints its DevTools address there; stdin and
    // stdout go to /dev/null.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);  // its own group, so its helpers go with it
    const int spawned = ::posix_spawn(&pid_, chromium.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipe_fds[1]);
    if (spawned != 0) {
      ::close(pipe_fds[0]);
      // pid_ is reset because it is not relied on after a failed spawn.
      pid_ = -1;
      throw std::runtime_error("cannot start " + chromium);
    }
    try {
      start(pipe_fds[0], deadline);
    } catch (...) {
      stop();
      throw;
    }
  }

  ~HeadlessBrowser() { stop(); }

  HeadlessBrowser(const HeadlessBrowser&) = delete;
  HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;

  /// Opens `url` in a new tab, waits for its load event, then for `script` (an expression
  /// whose promise resolves with a text), and reports what went wrong meanwhile.
  PageReport visit(const std::string& url, const std::string& script, bool screenshot, Clock::time_point deadline) {
    PageReport report;
    // Events before this index belong to earlier visits and are skipped when problems are
    // collected.
    const std::size_t first_event = devtools_->events().size();
    std::string session;
    try {
      // The tab starts blank so the domains can be enabled before navigation and its early events
      // are recorded.
      const Value target = devtools_->call("Target.createTarget", object({{"url", Value("about:blank")}}), "", deadline);
      const Value& target_id = need(target, "targetId");
      // flatten lets later commands carry sessionId on this same connection.
      const Value attached = devtools_->call(
          "Target.attachToTarget", object({{"targetId", target_id}, {"flatten", Value(true)}}), "", deadline);
      // If the reply has no sessionId, session stays "" and later commands go to the browser
      // target.
      session = text_of(attached, "sessionId");
      for (const char* domain : {"Runtime.enable", "Log.enable", "Network.enable", "Page.enable"}) {
        devtools_->call(domain, Value::object(), session, deadline);
      }
      const Value navigated = devtools_->call("Page.navigate", object({{"url", Value(url)}}), session, deadline);
      // A navigation error is recorded, and the load-event wait still follows, bounded by the
      // deadline.
      if (const Value* error = navigated.find("errorText")) report.problems.push_back("navigation: " + error->as_string());
      devtools_->wait_for_event("Page.loadEventFired", session, deadline);
      // awaitPromise and returnByValue make the reply carry the resolved value itself; it is read
      // as text, so a non-text value gives "".
      const Value evaluated = devtools_->call(
          "Runtime.evaluate",
          object({{"expression", Value(script)}, {"awaitPromise", Value(true)}, {"returnByValue", Value(true)}}),
          session, deadline);
      if (const Value* thrown = evaluated.find("exceptionDetails")) {
        report.problems.push_back("page script: " + json_record::write_json(*thrown));
      } else {
        report.result = text_of(need(evaluated, "result"), "value");
      }
      if (screenshot) {
        const Value shot = devtools_->call("Page.captureScreenshot", object({{"format", Value("png")}}), session, deadline);
        report.screenshot_png = text_of(shot, "data");
      }
      // Answered after every event the page raised before it.
      devtools_->call("Runtime.evaluate", object({{"expression", Value("0")}}), session, deadline);
      // The tab is closed through the browser target, so no session is given.
      devtools_->call("Target.closeTarget", object({{"targetId", target_id}}), "", deadline);
    } catch (const std::exception& e) {
      // A failing step, a timeout included, becomes one problem and skips the remaining steps; the
      // events gathered so far are still collected below.
      report.problems.push_back(e.what());
    }
    try {
      // need() in collect_problems throws on a malformed event, which becomes one more problem.
      collect_problems(first_event, session, report.problems);
    } catch (const std::exception& e) {
      report.problems.push_back(e.what());
    }
    return report;
  }

  std::string log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }

 private:
  void start(int log_fd, Clock::time_point deadline) {
    // The reader owns log_fd and closes it at end-of-file; each chunk is appended under mutex_ and
    // wakes the waiter.
    reader_ = std::thread([this, fd = log_fd] {
      char chunk[4096];
      for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) {
        std::lock_guard lock(mutex_);
        log_.append(chunk, static_cast<std::size_t>(n));
        changed_.notify_all();
      }
      ::close(fd);
      std::lock_guard lock(mutex_);
      log_closed_ = true;
      changed_.notify_all();
    });

    // "DevTools listening on ws://127.0.0.1:PORT/devtools/browser/ID"
    const std::string marker = "DevTools listening on ws://";
    std::string endpoint;
    {
      std::unique_lock lock(mutex_);
      // Returns once the marker is present, the pipe has closed or the deadline has passed; the
      // predicate also absorbs spurious wakeups.
      changed_.wait_until(lock, deadline, [&] { return log_closed_ || log_.find(marker) != std::string::npos; });
      const auto at = log_.find(marker);
      // The line must be complete: a marker whose newline has not arrived counts as no endpoint.
      const auto end = at == std::string::npos ? at : log_.find('\n', at);
      if (end == std::string::npos) throw std::runtime_error("chromium gave no DevTools endpoint:\n" + log_);
      endpoint = log_.substr(at + marker.size(), end - at - marker.size());
    }
    const auto colon = endpoint.find(':');
    const auto slash = endpoint.find('/');
    devtools_.emplace(endpoint.substr(0, colon), endpoint.substr(colon + 1, slash - colon - 1), endpoint.substr(slash));
  }

  void stop() {
    // The WebSocket is closed before the process is killed.
    devtools_.reset();
    if (pid_ > 0) {
      ::kill(-pid_, SIGKILL);  // the browser's own process group
      ::waitpid(pid_, nullptr, 0);
      // With pid_ cleared, a second stop skips the kill and the wait.
      pid_ = -1;
    }
    // The join comes after the kill because the reader only sees end-of-file once every process
    // holding the pipe has exited.
    if (reader_.joinable()) reader_.join();
    std::error_code ignored;
    // Removal errors are ignored so stop, which runs in the destructor, does not throw here.
    std::filesystem::remove_all(profile_, ignored);
  }

  // Only events whose sessionId equals this visit's session are used; browser-level events carry
  // none and do not match a non-empty session.
  void collect_problems(std::size_t first, const std::string& session, std::vector<std::string>& problems) const {
    const auto& events = devtools_->events();
    for (std::size_t i = first; i < events.size(); ++i) {
      const Value& event = events[i];
      const Value* params = event.find("params");
      if (text_of(event, "sessionId") != session || params == nullptr) continue;
      const std::string method = text_of(event, "method");
      if (method == "Runtime.exceptionThrown") {
        const Value& details = need(*params, "exceptionDetails");
        const Value* exception = details.find("exception");
        const std::string description = exception != nullptr ? text_of(*exception, "description") : "";
        // The exception's description is preferred; without one, the whole details object is
        // written.
        problems.push_back("uncaught exception: " + (description.empty() ? json_record::write_json(details) : description));
      } else if (method == "Runtime.consoleAPICalled") {
        const std::string type = text_of(*params, "type");
        // Only error and assert console calls count; other console types are ignored.
        if (type == "error" || type == "assert") {
          problems.push_back("console " + type + ": " + json_record::write_json(need(*params, "args")));
        }
      } else if (method == "Log.entryAdded") {
        const Value& entry = need(*params, "entry");
        if (text_of(entry, "level") == "error") {
          problems.push_back("log error: " + text_of(entry, "text") + " (" + text_of(entry, "url") + ")");
        }
      } else if (method == "Network.loadingFailed") {
        problems.push_back("failed request " + text_of(*params, "requestId") + ": " + text_of(*params, "errorText"));
      } else if (method == "Network.responseReceived") {
        const Value& response = need(*params, "response");
        const Value* status = response.find("status");
        // Any numeric status of 400 or above counts and is reported as the number text that was
        // received.
        if (status != nullptr && status->is_number() && status->as_double() >= 400) {
          problems.push_back("failed request: " + text_of(response, "url") + " answered " +
                             std::string(status->number_text()));
        }
      }
    }
  }

  std::filesystem::path profile_;
  pid_t pid_ = -1;
  std::thread reader_;
  // Guards log_ and log_closed_, which the reader thread shares with start and log(); it is
  // mutable so the const log() can lock it.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string log_;
  bool log_closed_ = false;
  // Empty until start finds the endpoint; stop resets it first.
  std::optional<DevTools> devtools_;
};

}  // namespace browser_test
