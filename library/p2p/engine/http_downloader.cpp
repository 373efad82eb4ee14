#include "p2p/engine/http_downloader.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "os/clock.h"
#include "p2p/config/config_record.h"
#include "p2p/log/p2p_log.h"
#include "p2p/net/http_client.h"
#include "p2p/net/http_url.h"

namespace p2p {
namespace {

// Part requests have no limits of their own in the protocol; these are generous for a loaded
// mirror and still let a dead connection go.
constexpr HttpLimits kPartLimits{10000, 30000};
// The pause of a thread with nothing to do, and the longest wait for a server to come back (so
// that a server added meanwhile is tried soon).
constexpr std::uint32_t kIdleMs = 100;
constexpr std::uint32_t kLongestIdleMs = 1000;

}  // namespace

HttpDownloader::HttpDownloader(IFileSystemService& fileSystem, HttpServers& servers,
                               FileIndex firstFile, INetworkService* network)
    : fileSystem_(fileSystem), servers_(servers), firstFile_(firstFile), network_(network) {}

HttpDownloader::~HttpDownloader() {
  Join();
}

void HttpDownloader::SetThreadCount(int count) {
  count = BoundHttpThreads(count);
  {
    std::lock_guard<std::mutex> hold(lock_);
    while (static_cast<int>(workers_.size()) < count) {
      auto worker = std::make_unique<Worker>();
      Worker& w = *worker;
      const unsigned id = nextId_++;
      w.thread = std::thread([this, id, &w] { Run(id, w); });
      workers_.push_back(std::move(worker));
    }
    while (static_cast<int>(workers_.size()) > std::max(count, 0)) {
      workers_.back()->stop = true;
      ending_.push_back(std::move(workers_.back()));
      workers_.pop_back();
    }
  }
  Wake();  // idle threads see their stop at once
  ReapEnded();
}

void HttpDownloader::ReapEnded() {
  std::vector<std::unique_ptr<Worker>> ended;
  {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto it = ending_.begin(); it != ending_.end();) {
      if ((*it)->ended) {
        ended.push_back(std::move(*it));
        it = ending_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& w : ended)
    w->thread.join();  // its Run has returned: no wait
}

int HttpDownloader::ThreadCount() const {
  std::lock_guard<std::mutex> hold(lock_);
  return static_cast<int>(workers_.size());
}

void HttpDownloader::StopAll() {
  SetThreadCount(0);
}

void HttpDownloader::Join() {
  StopAll();
  std::vector<std::unique_ptr<Worker>> ending;
  {
    std::lock_guard<std::mutex> hold(lock_);
    ending.swap(ending_);
  }
  for (auto& w : ending)
    w->thread.join();
}

void HttpDownloader::Wake() {
  {
    std::lock_guard<std::mutex> hold(idleLock_);
    ++wakes_;
  }
  idleWake_.notify_all();
}

void HttpDownloader::Idle(std::uint32_t ms) {
  if (ms == 0) return;
  std::unique_lock<std::mutex> hold(idleLock_);
  const std::uint64_t seen = wakes_;
  idleWake_.wait_for(hold, std::chrono::milliseconds(ms), [&] { return wakes_ != seen; });
}

void HttpDownloader::Run(unsigned id, Worker& self) {
  HttpClient client;
  client.SetCancel(&self.stop);
  if (network_) client.SetRateLimiter(&network_->DownloadLimiter());
  while (!self.stop) {
    const DownloadCounters c = fileSystem_.Counters();
    if (c.downloadedBytes >= c.totalBytes) break;
    Idle(paused_ ? kIdleMs : DownloadOnce(id, self, client));
  }
  const DownloadCounters c = fileSystem_.Counters();
  LogInfo("DownloadThread finish id=%u m_stop=%d complete=%d", id, self.stop ? 1 : 0,
          c.downloadedBytes >= c.totalBytes ? 1 : 0);
  self.ended = true;
}

std::uint32_t HttpDownloader::DownloadOnce(unsigned id, Worker& self, HttpClient& client) {
  PartTable* table = fileSystem_.Parts();
  const Seed* seed = fileSystem_.RegisteredSeed();
  if (!table || !seed) return kIdleMs;
  const auto run = table->Allocate(firstFile_);
  if (!run) {
    LogInfo("http Alloc fail and Cancel P2p block thread_id=%u", id);
    LogInfo("P2p Cancel made no help thread_id=%u", id);
    // Parts other threads still fetch become takeable again, so a slow request at the end does
    // not hold the download up; a second copy of a part is dropped when it arrives.
    table->ResetFetching();
    return kIdleMs;
  }
  const SeedEntry& file = seed->files[run->file];
  const SeedPart& first = file.parts[run->first];
  const SeedPart& last = file.parts[PartIndex(run->first.value + run->count - 1)];
  const std::uint64_t length = last.start + last.length - first.start;
  const std::uint64_t chosenAt = os::TickCount();
  const auto server = servers_.Choose(length, chosenAt);
  if (!server) {
    LogInfo("http can not get a server thread_id=%u", id);
    for (std::uint32_t k = 0; k < run->count; ++k)
      table->Release(run->file, PartIndex(run->first.value + k));
    // Every server is busy or set aside: wait for the first to come back, not a fixed beat.
    const auto back = servers_.NextComeBackMs();
    return !back ? kIdleMs
                 : static_cast<std::uint32_t>(std::clamp<std::uint64_t>(
                       *back > chosenAt ? *back - chosenAt : 1, 1, kLongestIdleMs));
  }
  std::string items;
  for (std::uint32_t k = 0; k < run->count; ++k)
    items += std::to_string(file.id.value) + "[" + std::to_string(run->first.value + k) + "] ";
  const std::string url = JoinUrl(servers_.Url(*server), file.name);
  if (run->priority) {
    LogInfo("HttpDownloader::TryPriorityAlloc thread %u begin to download %u[%u-%u] num=%u url=%s",
            id, file.id.value, run->first.value, run->first.value + run->count - 1, run->count,
            url.c_str());
  }
  LogInfo("http begin to download num=%u %s thread_id=%u len=%u url=%s", run->count, items.c_str(),
          id, static_cast<unsigned>(length), url.c_str());
  LogInfo("http thread request begin thread_id=%u", id);

  std::uint32_t next = run->first.value;  // the part being filled
  const std::uint32_t end = run->first.value + run->count;
  std::string buffer;
  bool busy = false;
  const std::uint64_t start = os::TickCount();
  std::uint64_t received = 0;
  const HttpAnswer answer = client.Get(
      url, {first.start, first.start + length - 1}, kPartLimits, [&](std::string_view bytes) {
        received += bytes.size();
        if (network_) network_->CountDownload(bytes.size());
        while (!bytes.empty() && next < end) {
          const SeedPart& part = file.parts[PartIndex(next)];
          const std::size_t take = std::min<std::size_t>(
              bytes.size(), static_cast<std::size_t>(part.length - buffer.size()));
          // One allocation per part at most, reusing a written part's buffer: growing by appends
          // leaves freed blocks of every size behind in each thread's heap.
          if (buffer.empty()) {
            if (buffer.capacity() == 0) buffer = fileSystem_.SpareBuffer();
            buffer.reserve(static_cast<std::size_t>(part.length));
          }
          buffer.append(bytes.substr(0, take));
          bytes.remove_prefix(take);
          if (buffer.size() == part.length) {
            if (fileSystem_.BufferAndVerify(run->file, PartIndex(next), std::move(buffer)) ==
                SubmitResult::kBusy)
              busy = true;
            buffer.clear();
            ++next;
            if (busy) return false;
          }
        }
        return !self.stop;
      });
  const std::uint64_t ms = std::max<std::uint64_t>(os::TickCount() - start, 1);
  // Parts this request did not deliver go back to missing for the next allocation.
  for (std::uint32_t p = next; p < end; ++p)
    table->Release(run->file, PartIndex(p));
  const bool ok = answer.outcome == HttpOutcome::kOk;
  servers_.Finish(*server,
                  ok                                          ? RequestEnd::kOk
                  : answer.outcome == HttpOutcome::kInterrupt ? RequestEnd::kInterrupted
                                                              : RequestEnd::kFailed,
                  static_cast<double>(received) / 1024.0 / (static_cast<double>(ms) / 1000.0),
                  os::TickCount());
  int ret = 0;
  if (busy) {
    LogInfo("Http writing fail, may be too busy in writing thread");
    ret = 5;
  } else if (ok) {
    LogInfo("Http request ok file_id=%u", file.id.value);
  } else if (answer.outcome == HttpOutcome::kRefuse) {
    LogInfo("Http Refuse");
    ret = 1;
  } else if (answer.outcome == HttpOutcome::kTimeout) {
    LogInfo("Http Timeout");
    ret = 2;
  } else if (answer.outcome == HttpOutcome::kInterrupt) {
    LogInfo("Recv Control Interrupt");
    ret = 4;
  } else {
    LogInfo("Http Fail, %s", answer.error.c_str());
    ret = 3;
  }
  LogInfo("http thread request end thread_id=%u ret=%d len=%u t=%u", id, ret,
          static_cast<unsigned>(received), static_cast<unsigned>(ms));
  return 0;  // a failed server is set aside; the next request goes elsewhere or waits for it
}

}  // namespace p2p
