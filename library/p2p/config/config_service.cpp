/*
 * Holds the configuration record and the status state behind one mutex, and runs the periodic
 * server configuration fetch from Update on the driver thread. Update first applies a fetch whose
 * thread has ended. When no fetch is under way, it asks TakeDueLoad whether the interval has
 * passed and, if so, starts a new loading thread. Stop and the destructor set the cancel flag and
 * join that thread.
 */
#include "p2p/config/config_service.h"

#include <cassert>

#include "os/clock.h"
#include "p2p/config/server_config.h"
#include "p2p/framework/shell_info.h"
#include "p2p/log/p2p_log.h"

namespace p2p {

ConfigService::ConfigService(ConfigRecord record, ShellInfo& shell, Fetch fetch, Clock clock)
    : record_(std::move(record)),
      shell_(shell),
      fetch_(std::move(fetch)),
      clock_(std::move(clock)) {
  // A default clock keeps the clock_() call in Update valid when no clock was given.
  if (!clock_) clock_ = [] { return os::TickCount(); };
}

ConfigService::~ConfigService() {
  EndLoader();
}

std::optional<std::string> ConfigService::TakeDueLoad(std::uint64_t now) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!fetch_ || !record_.loadServerConfig || record_.params.onlyLocalConfig ||
      record_.serverConfigPath.empty())
    return std::nullopt;
  // The interval is in milliseconds and is widened to 64 bits before the multiplication: 60 s
  // gives 60000. With lastLoad_ empty, on the first load or after SetServerConfigPath, the load is
  // due at once.
  const std::int64_t interval = std::int64_t{record_.updateConfigIntervalSecond} * 1000;
  if (lastLoad_ && static_cast<std::int64_t>(now - *lastLoad_) < interval) return std::nullopt;
  lastLoad_ = now;
  return record_.serverConfigPath;
}

void ConfigService::StartLoad(const std::string& path) {
  loader_ = std::make_unique<Loader>();
  loader_->path = path;
  Loader& loader = *loader_;
  const std::vector<std::string> bases = HttpBaseUrls(Record());
  // The thread copies the base URLs but refers to the Loader. The Loader lives on the heap under
  // loader_ and is released only after a join, so the reference outlives the thread.
  loader.thread = std::thread([this, &loader, bases] {
    loader.bytes = fetch_(loader.path, bases, cancel_);
    // The bytes are written before the atomic flag is set, so Update finds them complete once it
    // sees ended.
    loader.ended = true;
  });
}

void ConfigService::FinishLoad() {
  // The thread is joined before the Loader is moved out of loader_, so its writes are finished.
  loader_->thread.join();
  const std::unique_ptr<Loader> loader = std::move(loader_);
  if (loader->bytes) {
    const ServerConfig config = ParseServerConfig(*loader->bytes);
    Change([&](ConfigRecord& record) { ApplyServerConfig(config, record); });
    // The generation is raised only after the lock of Change is released. A reader that sees the
    // new count therefore gets the new values from Record().
    ++generation_;
    LogInfo("ConfigService load server config %s", loader->path.c_str());
  } else {
    // The values of the last good copy stay in force.
    LogInfo("ConfigService can not load server config %s", loader->path.c_str());
  }
}

void ConfigService::EndLoader() {
  // Setting cancel_ first lets a running fetch end early, so the join does not wait on a slow
  // server.
  cancel_ = true;
  if (loader_ && loader_->thread.joinable()) loader_->thread.join();
  loader_.reset();
}

olvan::Result ConfigService::Update() {
  assert(OnDriverThread());
  if (loader_ && loader_->ended) FinishLoad();
  if (!loader_) {
    if (const auto path = TakeDueLoad(clock_())) StartLoad(*path);
  }
  return olvan::Result::kNotYet;
}

olvan::Result ConfigService::Stop() {
  assert(OnDriverThread());
  EndLoader();
  return olvan::Result::kDone;
}

ConfigRecord ConfigService::Record() const {
  std::lock_guard<std::mutex> guard(lock_);
  return record_;
}

void ConfigService::Change(const std::function<void(ConfigRecord&)>& change) {
  std::lock_guard<std::mutex> guard(lock_);
  change(record_);
}

P2PState ConfigService::State() const {
  std::lock_guard<std::mutex> guard(lock_);
  return state_;
}

void ConfigService::SetState(P2PState state) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    state_ = state;
    history_.push_back(state);
  }
  // The shell report and the log happen outside the lock.
  shell_.Interactive("P2PState", static_cast<int>(state));
  LogInfo("ConfigService::SetState state=%d", static_cast<int>(state));
}

std::vector<P2PState> ConfigService::StateHistory() const {
  std::lock_guard<std::mutex> guard(lock_);
  return history_;
}

void ConfigService::SetServerConfigPath(const std::string& path) {
  std::lock_guard<std::mutex> guard(lock_);
  record_.serverConfigPath = path;
  // Clearing the last load time makes the next Update fetch the new path at once instead of
  // waiting out the interval.
  lastLoad_.reset();
}

}  // namespace p2p
