// The HTTP download threads: each takes a server, a run of missing parts of one file, fetches
// the run's byte range and hands every whole part to FileSystem for its MD5 check. The number
// of threads changes at run time ("httpdtn").
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "p2p/engine/http_servers.h"
#include "p2p/fs/file_system.h"
#include "p2p/net/network_service.h"

namespace p2p {

class HttpDownloader {
 public:
  // `network` (may be null) counts the received bytes.
  HttpDownloader(IFileSystemService& fileSystem, HttpServers& servers, FileIndex firstFile,
                 INetworkService* network);
  ~HttpDownloader();
  HttpDownloader(const HttpDownloader&) = delete;
  HttpDownloader& operator=(const HttpDownloader&) = delete;

  // Starts or stops threads to have `count`. Threads told to stop end on their own within a
  // tenth of a second (their requests are cut short); this call does not wait for them.
  void SetThreadCount(int count);
  int ThreadCount() const;
  // Buffered data at the limit: threads wait instead of requesting.
  void SetPaused(bool paused) { paused_ = paused; }
  // Idle threads try to allocate again now (a priority range was added).
  void Wake();
  // Tells every thread to stop; does not wait.
  void StopAll();
  // Tells every thread to stop and waits until all have ended.
  void Join();

 private:
  struct Worker {
    std::atomic<bool> stop{false};
    std::atomic<bool> ended{false};
    std::thread thread;
  };
  // Joins the stopped threads that have already ended; never waits.
  void ReapEnded();
  void Run(unsigned id, Worker& self);
  // Up to `ms`, less when woken.
  void Idle(std::uint32_t ms);
  // One request; how long to pause before the next (0 after a request, fetched or failed).
  std::uint32_t DownloadOnce(unsigned id, Worker& self, class HttpClient& client);

  IFileSystemService& fileSystem_;
  HttpServers& servers_;
  FileIndex firstFile_;
  INetworkService* network_;
  std::atomic<bool> paused_{false};
  mutable std::mutex lock_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<std::unique_ptr<Worker>> ending_;  // told to stop, not yet joined
  unsigned nextId_ = 0;
  std::mutex idleLock_;
  std::condition_variable idleWake_;
  std::uint64_t wakes_ = 0;
};

}  // namespace p2p
