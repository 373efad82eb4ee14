/*
 * Runs the downloader from start to exit. It takes the launcher's token out of the environment and
 * arms the crash handler, then reads the options, opens the log beside the executable and builds
 * the configuration record. Each service is registered under one name with both the interface
 * manager and the driver. Only when all seven were registered and the parent watchdog started does
 * it open the interaction channel, hand it to the shell and to P2PService, and run the driver.
 * Teardown goes in a fixed order: the driver and its services, then the shell's sink, the channel
 * and the watchdog.
 */
#include "p2p/shell/entry.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "base/interactive/console_interactive.h"
#include "base/interactive/network_interactive.h"
#include "os/paths.h"
#include "os/process.h"
#include "p2p/config/config_service.h"
#include "p2p/constants.h"
#include "p2p/engine/p2p_client.h"
#include "p2p/framework/interface_mgr.h"
#include "p2p/framework/service_driver.h"
#include "p2p/framework/shell_info.h"
#include "p2p/fs/file_system.h"
#include "p2p/log/p2p_log.h"
#include "p2p/net/network_service.h"
#include "p2p/net/server_config_fetch.h"
#include "p2p/report/stat_recorder.h"
#include "p2p/shell/crash_handler.h"
#include "p2p/shell/monitor_service.h"
#include "p2p/shell/p2p_service.h"
#include "p2p/shell/parent_watchdog.h"

namespace p2p {

namespace {

// Logs the start parameters; of the HTTP addresses only the first is logged, and an empty value
// when there is none.
void LogParams(const ConfigRecord& record) {
  const StartParams& p = record.params;
  LogInfo("Init");
  LogInfo("param.http=%s", p.httpUrls.empty() ? "" : p.httpUrls.front().c_str());
  LogInfo("param.torrent_path=%s", p.torrent.c_str());
  LogInfo("param.current_dir=%s", p.dir.c_str());
  LogInfo("param.download_limit=%u", p.downloadLimit);
  LogInfo("param.upload_limit=%u", p.uploadLimit);
  LogInfo("param.http_thread_num=%d", p.httpThread);
  LogInfo("param.fsys_mode=%d", p.fsys);
  LogInfo("param.mode=%d", static_cast<int>(p.mode));
  LogInfo("param.only_local_config=%d", p.onlyLocalConfig ? 1 : 0);
}

std::string HostName() {
  char name[256] = {};
  // One byte is kept back from gethostname, so the zero-filled buffer still ends in a terminator
  // if the name is cut short; a failure gives an empty name.
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

// Registers the service with the interface manager and the driver, under one name.
template <typename Service, typename Interface>
Service* Add(olvan::framework::ServiceDriver& driver, InterfaceMgr& interfaces,
             const std::string& name, std::unique_ptr<Service> service) {
  // The pointer is taken before ownership is given away, so it still points at the service the
  // driver now owns. Either registration failing gives nullptr, and the caller checks all the
  // results together.
  Service* raw = service.get();
  if (!interfaces.RegisterInterface(name, static_cast<Interface*>(raw))) return nullptr;
  if (!driver.Register(name, olvan::ServicePtr(service.release()))) return nullptr;
  return raw;
}

// The launcher's channel token, taken out of the environment before anything else runs: programs
// this one starts must not inherit it. The bytes are wiped where they were, so that
// /proc/<pid>/environ does not keep showing them either.
std::string TakeChannelToken() {
  char* value = std::getenv(base::kChannelTokenVariable);
  if (value == nullptr) return {};
  std::string token(value);
  // The token is copied first, then its bytes are overwritten in place; the terminating zero is
  // left as it was.
  explicit_bzero(value, token.size());
  unsetenv(base::kChannelTokenVariable);
  return token;
}

}  // namespace

int RunDownloader(int argc, char** argv) {
  const std::string channelToken = TakeChannelToken();
  // Ctrl+C is swallowed as the console handler does; a closed channel or console must fail the
  // write, not end the program.
  signal(SIGINT, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
  // A default record is made only for its version, so the crash handler is armed before any option
  // is parsed; whether the crash message is shown is decided once the options are read.
  const ConfigRecord fixed;
  InstallCrashHandler(fixed.version);

  const std::string currentDir = os::CurrentDirectory() + "/";
  // Mixing the process id into the time gives two downloaders started within the same second
  // different seeds; the first rand() value goes into the start parameters.
  std::srand(static_cast<unsigned>(std::time(nullptr)) ^ static_cast<unsigned>(getpid()));
  StartParams params =
      DefaultStartParams(os::CurrentProcessId(), static_cast<unsigned>(std::rand()));
  // min(argc, 1) skips the program name, and when argc is 0 it gives an empty list instead of
  // reading past argv.
  ParseStartOptions(std::vector<std::string>(argv + std::min(argc, 1), argv + argc), params);
  SetCrashMessageShown(params.showDumpDlg != 0);

  const std::string programDir(os::DirectoryPart(os::CurrentExecutablePath()));
  OpenLog(programDir + kLogLibraryName, programDir, kLogFileName, params.logLevel,
          params.maxOldLog);

  ConfigRecord record = MakeConfigRecord(params);
  record.currentDir = currentDir;
  LogParams(record);

  // Never destroyed: threads may still report while the program ends.
  static ShellInfo* const theShell = new ShellInfo;
  ShellInfo& shell = *theShell;
  shell.SetLevel(params.outInfoLevel);

  InterfaceMgr interfaces;
  // Held in a unique_ptr so it can be destroyed right after Run, before the channel its services
  // use is closed.
  auto driver = std::make_unique<olvan::framework::ServiceDriver>(interfaces);
  // The server configuration is a download like any other: paced by the network's limiter.
  auto networkService = std::make_unique<NetworkService>();
  // Taken before networkService is moved into Add; moving the unique_ptr leaves the object where
  // it is, so the lambda's reference holds while the driver owns the service.
  RateLimiter& limiter = networkService->DownloadLimiter();
  auto fetchConfig = [&limiter](const std::string& path, const std::vector<std::string>& bases,
                                const std::atomic<bool>& cancel) {
    return FetchServerConfigFile(path, bases, cancel, &limiter);
  };
  auto* config = Add<ConfigService, IConfigService>(
      *driver, interfaces, "ConfigService",
      std::make_unique<ConfigService>(record, shell, fetchConfig));
  auto* fileSystem = Add<FileSystem, IFileSystemService>(*driver, interfaces, "FileSystemService",
                                                         std::make_unique<FileSystem>(shell));
  auto* network = Add<NetworkService, INetworkService>(*driver, interfaces, "NetworkService",
                                                       std::move(networkService));
  auto* client = Add<P2PClient, IP2PClientService>(*driver, interfaces, "P2PClientService",
                                                   std::make_unique<P2PClient>(shell));
  auto* stats = Add<StatRecorder, IStatRecorderService>(*driver, interfaces, "StatRecorderService",
                                                        std::make_unique<StatRecorder>());
  auto* monitor = Add<MonitorService, IMonitorService>(*driver, interfaces, "MonitorService",
                                                       std::make_unique<MonitorService>());
  auto* main = Add<P2PService, IP2PService>(*driver, interfaces, "P2PService",
                                            std::make_unique<P2PService>(shell));

  // Declared outside the branches so that its destructor stops it on every path.
  ParentWatchdog watchdog;
  const bool servicesMade = config != nullptr && fileSystem != nullptr && network != nullptr &&
                            client != nullptr && stats != nullptr && monitor != nullptr &&
                            main != nullptr;
  // If anything failed, nothing runs: the log is closed and 0 is still returned.
  if (!servicesMade) {
    LogError("creating the services failed");
  } else if (!watchdog.Start()) {
    LogError("parent watchdog: %s", watchdog.Error().c_str());
  } else {
    config->Change([](ConfigRecord& r) { r.hostName = HostName(); });

    std::unique_ptr<base::IInteractive> channel;
    if (params.interactivePort) {
      // Started by the launcher, the first line proves it is the downloader it started.
      channel = std::make_unique<base::NetworkInteractive>(*params.interactivePort, channelToken);
    } else {
      channel = std::make_unique<base::ConsoleInteractive>();
    }
    // A failed open is only logged; the channel is still installed and the driver still runs.
    if (!channel->Open()) LogError("opening the interaction channel failed");
    shell.SetSink(channel.get());
    main->SetChannel(channel.get());

    LogInfo("p2plib::Run 1");
    driver->Run();
    // The driver and its services go first, because P2PService keeps a raw pointer to the channel,
    // which must not be closed under it.
    driver.reset();
    LogInfo("p2plib::Run 2");

    LogInfo("exit main 1");
    // The sink is cleared before the channel closes, so the never-destroyed shell no longer writes
    // to it.
    shell.SetSink(nullptr);
    channel->Close();
    channel.reset();
    // Until here the watchdog is active, so the parent ending during teardown still ends the
    // process at once.
    watchdog.Stop();
    for (int step = 2; step <= 5; ++step)
      LogInfo("exit main %d", step);
  }
  signal(SIGINT, SIG_DFL);
  CloseLog();
  return 0;
}

}  // namespace p2p
