// Test helper: a real nginx on 127.0.0.1 serving a directory, started by the test as its own
// child (no root needed, no daemon, no master process). Its configuration, pid file, logs and
// temporary paths live in a directory of its own, removed when the server is dropped. The child
// is killed when the server is stopped or dropped, and by the kernel when the thread that
// started it ends (so start it from the test's thread, not from a short-lived one).
#pragma once

#include <sys/types.h>

#include <string>

namespace doubles {

class NginxServer {
 public:
  struct Options {
    std::string root;  // the directory served at "/"
    bool gzip = true;  // gzip text bodies when the client accepts it
    // Chunked transfer coding for bodies of unknown length (gzip output). Off by default: the
    // launcher's clients read the body up to the server's close and do not undo chunking, like
    // the operator's servers that they were written for.
    bool chunked = false;
    std::string extraServerConfig;  // more directives inside the server block
  };

  NginxServer() = default;
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  // Starts nginx on a free port and waits until it accepts connections. False with a reason in
  // Error() (nginx's error log included) when it does not come up.
  bool Start(const Options& options);
  // Serves `root` with the default options (gzip on, no chunking).
  bool Start(const std::string& root) {
    Options options;
    options.root = root;
    return Start(options);
  }
  void Stop();
  bool Running() const { return pid_ > 0; }

  int Port() const { return port_; }
  // "http://127.0.0.1:<port>" + path.
  std::string Url(const std::string& path) const;
  const std::string& Error() const { return error_; }
  // The directory with nginx.conf, error.log and access.log.
  const std::string& StateDirectory() const { return stateDir_; }

  // The nginx program: $ZP_NGINX, else /usr/sbin/nginx.
  static std::string Program();

 private:
  bool StartOnPort(const Options& options, int port);
  void RemoveStateDirectory();

  pid_t pid_ = -1;
  int port_ = 0;
  std::string stateDir_;
  std::string error_;
};

}  // namespace doubles
