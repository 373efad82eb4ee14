/*
 * Runs a real nginx as a child process for tests. Start makes a fresh temporary state directory,
 * then StartOnPort writes a configuration that keeps the pid file, logs and temp paths inside it
 * and serves options.root on a loopback port, forks and execs nginx in the foreground, and polls
 * until it accepts connections. A port lost to another process between picking and binding is
 * retried on a new port. Stop terminates the child, falling back to SIGKILL after five seconds,
 * and the destructor also deletes the state directory.
 */
#include "nginx_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "os/unique_fd.h"

namespace doubles {

namespace {

// Start retries only when the failure text contains "Address already in use"; any other failure
// ends it after the first attempt.
constexpr int kStartAttempts = 5;
// Per attempt, how long to wait for nginx to accept a connection before giving up and stopping it.
constexpr auto kStartLimit = std::chrono::seconds(20);

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A port that was free a moment ago (nginx may still lose it to someone else; Start retries).
int PickFreePort() {
  const os::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  // Binding with port 0 lets the kernel choose a free port, which getsockname reads back; the
  // socket closes on return so nginx can bind it. Any failure yields 0, which Start counts as a
  // failed attempt.
  if (bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  return port;
}

bool Accepts(int port) {
  const os::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  // A successful connect is the readiness signal: nginx has bound the port and is listening.
  return connect(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

std::string Config(const NginxServer::Options& options, const std::string& dir, int port) {
  std::ostringstream c;
  // Every path nginx writes (pid, logs, temp bodies) points into the state directory, so runs do
  // not share files.
  c << "pid " << dir << "/nginx.pid;\n"
    << "error_log " << dir << "/error.log warn;\n"
    << "events { worker_connections 256; }\n"
    << "http {\n"
    << "  access_log " << dir << "/access.log;\n"
    << "  client_body_temp_path " << dir << "/client_body;\n"
    << "  proxy_temp_path " << dir << "/proxy;\n"
    << "  fastcgi_temp_path " << dir << "/fastcgi;\n"
    << "  uwsgi_temp_path " << dir << "/uwsgi;\n"
    << "  scgi_temp_path " << dir << "/scgi;\n"
    << "  types {\n"
    << "    text/plain txt ini lst log;\n"
    << "    text/html html htm;\n"
    << "    text/xml xml;\n"
    << "    application/json json;\n"
    << "  }\n"
    << "  default_type application/octet-stream;\n"
    << "  chunked_transfer_encoding " << (options.chunked ? "on" : "off") << ";\n"
    << "  server {\n"
    << "    listen 127.0.0.1:" << port << ";\n"
    << "    root " << options.root << ";\n";
  if (options.gzip) {
    // gzip_min_length 1 and gzip_http_version 1.0 compress even one-byte responses and HTTP/1.0
    // requests, for the listed text types only.
    c << "    gzip on;\n"
      << "    gzip_min_length 1;\n"
      << "    gzip_http_version 1.0;\n"
      << "    gzip_types text/plain text/xml application/json;\n";
  }
  // extraServerConfig is pasted verbatim into the server block, so it must be complete directives.
  c << "    " << options.extraServerConfig << "\n"
    << "  }\n"
    << "}\n";
  return c.str();
}

}  // namespace

NginxServer::~NginxServer() {
  Stop();
  RemoveStateDirectory();
}

std::string NginxServer::Program() {
  const char* program = std::getenv("ZP_NGINX");
  return program != nullptr && *program != '\0' ? program : "/usr/sbin/nginx";
}

std::string NginxServer::Url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

bool NginxServer::Start(const Options& options) {
  Stop();
  RemoveStateDirectory();
  error_.clear();
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zp-nginx-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    error_ = std::string("cannot create the nginx directory: ") + std::strerror(errno);
    return false;
  }
  stateDir_ = pattern;
  for (int attempt = 0; attempt < kStartAttempts; ++attempt) {
    const int port = PickFreePort();
    if (port != 0 && StartOnPort(options, port)) return true;
    // Someone else took the port between the pick and nginx's bind: try another one.
    if (error_.find("Address already in use") == std::string::npos) return false;
  }
  return false;
}

bool NginxServer::StartOnPort(const Options& options, int port) {
  const std::string conf = stateDir_ + "/nginx.conf";
  const std::string errorLog = stateDir_ + "/error.log";
  const std::string output = stateDir_ + "/output.log";
  {
    std::ofstream out(conf, std::ios::binary | std::ios::trunc);
    out << Config(options, stateDir_, port);
    if (!out) {
      error_ = "cannot write " + conf;
      return false;
    }
  }
  // Removing the old log means a failed start reports only this attempt's messages.
  std::filesystem::remove(errorLog);

  // Everything the child needs is prepared before fork: only async-signal-safe calls after it.
  const std::string program = Program();
  const std::string prefix = stateDir_ + "/";
  std::vector<std::string> args = {
      "nginx", "-p", prefix, "-c", conf, "-e", errorLog, "-g", "daemon off; master_process off;"};
  std::vector<char*> argv;
  for (auto& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t parent = getpid();

  const pid_t pid = fork();
  if (pid < 0) {
    error_ = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  if (pid == 0) {
    // The parent-death signal kills nginx if the test process dies; the getppid check covers a
    // parent that died before prctl, when that signal would never arrive.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    const int null = open("/dev/null", O_RDONLY);
    // nginx's stdout and stderr go to output.log, which is folded into error_ when the start
    // fails.
    const int log = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (null >= 0) dup2(null, 0);
    if (log >= 0) {
      dup2(log, 1);
      dup2(log, 2);
    }
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  pid_ = pid;
  port_ = port;

  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // An early exit usually means a configuration or bind error; its text is what Start searches
    // for "Address already in use".
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      error_ =
          "nginx (" + program + ") ended at start-up: " + ReadText(output) + ReadText(errorLog);
      return false;
    }
    if (Accepts(port_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  error_ = "nginx did not accept connections on port " + std::to_string(port_) + ": " +
           ReadText(output) + ReadText(errorLog);
  // Stopping here keeps a nginx that never answered from outliving the attempt.
  Stop();
  return false;
}

void NginxServer::Stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  // Polls every 10 ms after SIGTERM; past five seconds SIGKILL and a blocking waitpid make sure
  // the child is reaped.
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
}

void NginxServer::RemoveStateDirectory() {
  if (stateDir_.empty()) return;
  std::error_code ignored;
  // Errors are ignored, and clearing stateDir_ makes a second call do nothing.
  std::filesystem::remove_all(stateDir_, ignored);
  stateDir_.clear();
}

}  // namespace doubles
