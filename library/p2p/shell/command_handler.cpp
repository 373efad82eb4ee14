/*
 * Handle dispatches on the command name. "quit" and "restart" record an end state and end the
 * reading; the others answer through shell_, or change the configuration and push the new values
 * to the network or client service. IntArg reads the set and get values, and the stricter UintArg
 * reads setpriority's numbers. A missing or unreadable argument falls back to a default, is
 * ignored or answers "failed", depending on the command.
 */
#include "p2p/shell/command_handler.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <optional>

#include "base/c_scan.h"
#include "p2p/log/p2p_log.h"
#include "p2p/shell/status_figures.h"

namespace p2p {

namespace {

// The argument at `index` read as "%d"; nullopt when missing or unreadable.
std::optional<int> IntArg(const Command& command, std::size_t index) {
  if (index >= command.args.size()) return std::nullopt;
  std::string_view text = command.args[index];
  return base::ScanInt(text);
}

// The argument at `index` read as an unsigned 32-bit decimal; nullopt when missing, not a
// number or out of range (a wrapped offset would name some other part of the file).
std::optional<std::uint32_t> UintArg(const Command& command, std::size_t index) {
  if (index >= command.args.size()) return std::nullopt;
  const std::string& text = command.args[index];
  std::uint32_t value = 0;
  // from_chars accepts no sign or blanks and reports out-of-range values, and the end check
  // rejects trailing text, so "12abc", "-1" and "4294967296" all give nullopt.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// KB/s clamped, in bytes/s.
std::uint32_t LimitBytes(int kilobytes, int low, int high) {
  // Clamped in KB/s before the multiply: the highest, 1048576, gives 1073741824 bytes/s, which
  // fits in 32 bits. Example: dbl 0 clamps to 10, i.e. 10240 bytes/s.
  return static_cast<std::uint32_t>(std::clamp(kilobytes, low, high)) * 1024u;
}

}  // namespace

CommandOutcome CommandHandler::Handle(const Command& command) {
  const std::string& name = command.name;
  if (name == "quit") {
    // The end state is recorded before the driver is asked to stop; without a driver only the
    // reading ends.
    t_.stats.RecordEnd(EndState::kCancel);
    if (t_.driver != nullptr) t_.driver->Stop();
    return CommandOutcome::kEndReading;
  }
  if (name == "restart") {
    // The download goes on; only command reading ends. The diagnosis report that HTTP
    // reporting would post here belongs to the reports, which are not built yet.
    t_.stats.RecordEnd(EndState::kRestart);
    return CommandOutcome::kEndReading;
  }
  if (name == "stat") {
    Stat();
  } else if (name == "set") {
    Set(command);
  } else if (name == "get") {
    Get(command);
  } else if (name == "setquicklevel") {
    const std::optional<int> level = IntArg(command, 0);
    // "failed" both when the level is unreadable and when the client refuses it.
    shell_.InteractiveText(level && t_.client.SetQuickLevel(*level) ? "succeeded" : "failed");
  } else if (name == "setpriority") {
    SetPriority(command);
  } else if (name == "showp2p") {
    // Without a monitor these commands do nothing and answer nothing.
    if (t_.monitor != nullptr) t_.monitor->ShowP2P();
  } else if (name == "showfileblock") {
    if (t_.monitor != nullptr) t_.monitor->ShowFileBlock();
  }
  // Every other command, unknown names included, keeps the reading going.
  return CommandOutcome::kContinue;
}

void CommandHandler::Stat() {
  // The state before the figures: registration may end in between, and the figures of state 14
  // must be those of the registered files.
  const int state = static_cast<int>(t_.config.State());
  const StatusFigures figures = ComputeStatusFigures(t_.fileSystem.Counters());
  const PeerCounts peers = t_.client.Peers();
  shell_.Interactive("UserId", t_.client.UserId());
  shell_.Interactive("P2PState", state);
  shell_.InteractiveFloat("Percentage", figures.percentage);
  shell_.InteractiveFloat("PercentageDownloaded", figures.percentageDownloaded);
  shell_.InteractiveFloat("CurUpdatePercentage", figures.curUpdatePercentage);
  shell_.Interactive("IncompleteByte", figures.incompleteBytes);
  shell_.InteractiveFloat("UploadBandWidth", t_.network.UploadBandWidth());
  shell_.InteractiveFloat("DownloadBandWidth", t_.network.DownloadBandWidth());
  shell_.Interactive("UploadUserNum", peers.uploadUsers);
  shell_.Interactive("DownloadUserNum", peers.downloadUsers);
  shell_.Interactive("ConnectNum", peers.connections);
}

void CommandHandler::Set(const Command& command) {
  // A set with no setting name changes nothing and answers nothing.
  if (command.args.empty()) return;
  const std::string& name = command.args[0];
  const std::optional<int> value = IntArg(command, 1);
  if (name == "ubl" || name == "dbl") {
    std::uint32_t upload = 0;
    std::uint32_t download = 0;
    t_.config.Change([&](ConfigRecord& record) {
      if (name == "ubl") {
        // A missing or unreadable value means 131072 KB/s, inside the clamp, i.e. 134217728
        // bytes/s.
        record.uploadBandLimitSecond = LimitBytes(value.value_or(131072), 3, 1048576);
      } else {
        record.downloadBandLimitSecond = LimitBytes(value.value_or(262144), 10, 1048576);
      }
      // Both limits are read back inside Change, so ApplyBandwidthLimits gets the pair as the
      // record holds it after this change, not only the one that was set.
      upload = record.uploadBandLimitSecond;
      download = record.downloadBandLimitSecond;
    });
    t_.network.ApplyBandwidthLimits(upload, download);
  } else if (name == "muc") {
    t_.config.Change([&](ConfigRecord& record) {
      // Negative values become 0, and the upload count is capped by what maxNetworkConnNum leaves
      // after the downloads. Example: network 300, download 256, value 100 gives 44.
      record.maxUploadConnNum = std::min(std::max(value.value_or(20), 0),
                                         record.maxNetworkConnNum - record.maxDownloadConnNum);
    });
  } else if (name == "mdc") {
    int upload = 0;
    int download = 0;
    t_.config.Change([&](ConfigRecord& record) {
      // The same cap from the other side; both counts are then read back so the client gets the
      // pair as stored.
      record.maxDownloadConnNum = std::min(std::max(value.value_or(256), 0),
                                           record.maxNetworkConnNum - record.maxUploadConnNum);
      upload = record.maxUploadConnNum;
      download = record.maxDownloadConnNum;
    });
    t_.client.ApplyConnectionLimits(upload, download);
  } else if (name == "oil") {
    // A level outside 0..6 or an unreadable value is ignored.
    if (value && *value >= 0 && *value <= 6) shell_.SetLevel(*value);
  } else if (name == "httpdtn") {
    if (!value || *value < 0) return;
    // The bounded count goes both to the record and to the client, so the two agree.
    const int count = BoundHttpThreads(*value);
    t_.config.Change([&](ConfigRecord& record) { record.httpDownloadThreadNum = count; });
    t_.client.SetHttpThreadNum(count);
  }
}

void CommandHandler::Get(const Command& command) {
  if (command.args.empty()) return;
  const std::string& name = command.args[0];
  if (name == "ubl" || name == "dbl" || name == "muc" || name == "mdc" || name == "state") {
    // A copy, so each answer below comes from one snapshot of the record.
    const ConfigRecord record = t_.config.Record();
    if (name == "ubl") {
      shell_.Interactive("MaxUploadBandWidth", std::uint64_t{record.uploadBandLimitSecond});
    } else if (name == "dbl") {
      shell_.Interactive("MaxDownloadBandWidth", std::uint64_t{record.downloadBandLimitSecond});
    } else if (name == "muc") {
      shell_.Interactive("MaxUploadNum", record.maxUploadConnNum);
    } else if (name == "mdc") {
      shell_.Interactive("MaxDownloadNum", record.maxDownloadConnNum);
    } else {
      shell_.Interactive("TcpListenPort", record.tcpListenPort);
      shell_.Interactive("UdpProt", record.udpPort);
      shell_.Interactive("MainServerIp", std::string_view(record.mainServerIp));
      shell_.Interactive("MainServerPort", record.mainServerPort);
      shell_.Interactive("CurrentDir", std::string_view(record.currentDir));
      shell_.Interactive("SeedFilePath", std::string_view(t_.fileSystem.SeedFilePath()));
      shell_.Interactive("SeedFilePathPast", std::string_view(t_.fileSystem.SeedFilePathPast()));
      shell_.Interactive("DownloadInfoDataFilePath",
                         std::string_view(t_.fileSystem.DownloadInfoDataFilePath()));
      shell_.Interactive("UploadThreadNum", record.uploadThreadNum);
      shell_.Interactive("MaxWaitTask", record.maxWaitTask);
      shell_.Interactive("HttpDownloadThreadNum", record.httpDownloadThreadNum);
    }
  } else if (name == "cub") {
    shell_.InteractiveFloat("UploadBandWidth", t_.network.UploadBandWidth());
  } else if (name == "cdb") {
    shell_.InteractiveFloat("DownloadBandWidth", t_.network.DownloadBandWidth());
  } else if (name == "pct") {
    const StatusFigures figures = ComputeStatusFigures(t_.fileSystem.Counters());
    shell_.InteractiveFloat("PercentageDownloaded", figures.percentageDownloaded);
    shell_.InteractiveFloat("Percentage", figures.percentage);
    shell_.InteractiveFloat("CurUpdatePercentage", figures.curUpdatePercentage);
  } else if (name == "tb") {
    shell_.Interactive("TotalByte", t_.fileSystem.Counters().totalBytes);
  } else if (name == "icb") {
    shell_.Interactive("IncompleteByte",
                       ComputeStatusFigures(t_.fileSystem.Counters()).incompleteBytes);
  } else if (name == "p2ps") {
    shell_.Interactive("P2PState", static_cast<int>(t_.config.State()));
  } else if (name == "cuun") {
    shell_.Interactive("UploadUserNum", t_.client.Peers().uploadUsers);
  } else if (name == "cdun") {
    shell_.Interactive("DownloadUserNum", t_.client.Peers().downloadUsers);
  } else if (name == "ccn") {
    shell_.Interactive("ConnectNum", t_.client.Peers().connections);
  } else if (name == "uid") {
    shell_.Interactive("UserId", t_.client.UserId());
  } else if (name == "oil") {
    shell_.Interactive("P2PLogLevel", shell_.Level());
  } else if (name == "qf") {
    const std::optional<int> index = IntArg(command, 1);
    // An unreadable index and an index FileNameAt has no name for both answer ":".
    const std::optional<std::string> file =
        index ? t_.fileSystem.FileNameAt(*index) : std::optional<std::string>();
    shell_.Interactive("FileName", std::string_view(file ? *file : std::string(":")));
  } else if (name == "version") {
    shell_.Interactive("version", t_.config.Record().version);
  } else if (name == "ave") {
    const AverageSpeed speed = t_.stats.Averages();
    // 96 bytes hold two 20-digit numbers, a 10-digit one and the seven characters of "(A),(L)"
    // with room to spare, e.g. "52000(A),48000(L180)".
    char text[96];
    std::snprintf(text, sizeof text, "%" PRIu64 "(A),%" PRIu64 "(L%u)", speed.sinceStart,
                  speed.recent, speed.windowSeconds);
    shell_.Interactive("AverageSpeed", std::string_view(text));
  } else if (name == "cdbs") {
    shell_.Interactive("CurrentDownloadBytes", t_.stats.CurrentDownloadBytes());
  } else if (name == "cp2pdbs") {
    shell_.Interactive("CurrentP2pDownloadBytes", t_.stats.CurrentP2pDownloadBytes());
  }
}

// "setpriority" file offset length level.
void CommandHandler::SetPriority(const Command& command) {
  const std::optional<std::uint32_t> offset = UintArg(command, 1);
  const std::optional<std::uint32_t> length = UintArg(command, 2);
  const std::optional<std::uint32_t> level = UintArg(command, 3);
  // The && chain reads args[0] only after UintArg(command, 3) has succeeded, which means at least
  // four arguments exist.
  const bool ok =
      offset && length && level && t_.client.SetPriority(command.args[0], *offset, *length, *level);
  // One answer for both an unreadable argument and a refusal by the client.
  shell_.InteractiveText(ok ? "succeeded" : "failed");
}

}  // namespace p2p
