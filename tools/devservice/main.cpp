// vantrell-devservice: the reference service on the loopback interface.
//
//   vantrell-devservice [--host 127.0.0.1] [--port N] [--data DIR]
//                       [--base-path /vantrell] [--minimum-version 1.0.0] [--verbose]
//
// Prints "VANTRELL_DEVSERVICE_READY port=<port> base=<url>" once it listens and
// stops cleanly on SIGTERM or SIGINT.

#include "http_util.h"
#include "routes.h"
#include "service.h"

#include <httplib.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace vantrell::devservice;

namespace {

// Enough that hanging replies injected by tests never starve other requests.
constexpr std::size_t kWorkerThreads = 64;

struct Options {
  std::string host = "127.0.0.1";
  int port = 8006;
  std::optional<fs::path> dataDir;
  std::string basePath = "/vantrell";
  std::string minimumVersion = "1.0.0";
  bool verbose = false;
};

[[noreturn]] void usage(const std::string& problem) {
  std::cerr << "vantrell-devservice: " << problem << "\n"
            << "usage: vantrell-devservice [--host 127.0.0.1] [--port N (0 = any free port)] [--data DIR]\n"
            << "                           [--base-path /vantrell] [--minimum-version 1.0.0] [--verbose]\n";
  std::exit(2);
}

Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) usage("missing value for " + arg);
      return argv[++i];
    };
    if (arg == "--host") {
      options.host = value();
    } else if (arg == "--port") {
      const std::string text = value();
      try {
        std::size_t used = 0;
        options.port = std::stoi(text, &used);
        if (used != text.size()) throw std::invalid_argument(text);
      } catch (const std::exception&) {
        usage("invalid port " + text);
      }
      if (options.port < 0 || options.port > 65535) usage("invalid port " + text);
    } else if (arg == "--data") {
      options.dataDir = fs::path(value());
    } else if (arg == "--base-path") {
      options.basePath = value();
    } else if (arg == "--minimum-version") {
      options.minimumVersion = value();
    } else if (arg == "--verbose") {
      options.verbose = true;
    } else if (arg == "--help" || arg == "-h") {
      usage("help");
    } else {
      usage("unknown argument " + arg);
    }
  }
  // Tests and newcomers run this next to real data: never listen beyond this machine.
  if (options.host != "127.0.0.1") usage("only 127.0.0.1 is allowed as host");
  while (!options.basePath.empty() && options.basePath.back() == '/') options.basePath.pop_back();
  if (!options.basePath.empty() &&
      (options.basePath.front() != '/' || options.basePath.rfind("/__dev", 0) == 0)) {
    usage("the base path must start with / and not with /__dev");
  }
  return options;
}

fs::path makeTempDataDir() {
  std::string pattern = (fs::temp_directory_path() / "vantrell-devservice-XXXXXX").string();
  if (!mkdtemp(pattern.data())) {
    std::perror("vantrell-devservice: mkdtemp");
    std::exit(1);
  }
  return pattern;
}

void installCommonHandlers(httplib::Server& server, bool verbose) {
  server.set_exception_handler(
      [](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
        try {
          std::rethrow_exception(ep);
        } catch (const HttpError& e) {
          sendError(res, e.status(), e.detail());
        } catch (const std::exception& e) {
          std::cerr << "vantrell-devservice: " << req.method << " " << req.path << " failed: " << e.what()
                    << "\n";
          sendError(res, 500, "服务器内部错误");
        } catch (...) {
          sendError(res, 500, "服务器内部错误");
        }
      });
  // Unrouted paths and bare statuses still answer with a JSON detail.
  server.set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty() || res.content_provider_) return httplib::Server::HandlerResponse::Unhandled;
        sendError(res, res.status, res.status == 404 ? "Not Found" : "请求失败");
        return httplib::Server::HandlerResponse::Handled;
      }));
  if (verbose) {
    server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
      std::cerr << req.method << " " << req.path << " -> " << res.status << "\n";
    });
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);

  // Signals are taken by one thread with sigwait; every other thread blocks them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  const bool tempData = !options.dataDir;
  const fs::path dataDir = tempData ? makeTempDataDir() : *options.dataDir;
  // A temporary data folder goes away on every way out of main.
  struct TempDirRemover {
    fs::path dir;
    ~TempDirRemover() {
      std::error_code ignored;
      if (!dir.empty()) fs::remove_all(dir, ignored);
    }
  } tempDirRemover{tempData ? dataDir : fs::path()};
  std::error_code ec;
  fs::create_directories(dataDir, ec);
  if (ec) {
    std::cerr << "vantrell-devservice: cannot create " << dataDir << ": " << ec.message() << "\n";
    return 1;
  }

  ServiceContext ctx(options.basePath, dataDir, options.minimumVersion);
  httplib::Server server;
  try {
    ctx.db.open(dataDir / "devservice.sqlite3");
    server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    // httplib's default also sets SO_REUSEPORT, which would let a second
    // service share a busy port instead of failing to start.
    server.set_socket_options([](socket_t sock) {
      const int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
      // Accepted sockets inherit this; without it small replies after a
      // large upload body wait on delayed ACKs (about 40 ms each).
      setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    });
    installCommonHandlers(server, options.verbose);
    installFaultHandling(server, ctx);
    registerAdminRoutes(server, ctx);
    registerVersionRoutes(server, ctx);
    registerAuthRoutes(server, ctx);
    registerDeviceRoutes(server, ctx);
    registerUploadRoutes(server, ctx);
    registerDecryptionRoutes(server, ctx);
  } catch (const std::exception& e) {
    std::cerr << "vantrell-devservice: startup failed: " << e.what() << "\n";
    return 1;
  }

  int port = options.port;
  if (port == 0) {
    port = server.bind_to_any_port(options.host);
  } else if (!server.bind_to_port(options.host, port)) {
    port = -1;
  }
  if (port <= 0) {
    std::cerr << "vantrell-devservice: cannot listen on " << options.host << ":" << options.port << "\n";
    return 1;
  }

  std::mutex doneMutex;
  std::condition_variable doneCv;
  bool done = false;
  std::thread signalThread([&] {
    int received = 0;
    sigwait(&signals, &received);
    ctx.requestStop();
    server.stop();
    // Idle keep-alive connections hold workers for a few seconds; do not wait for them.
    std::unique_lock lock(doneMutex);
    if (!doneCv.wait_for(lock, std::chrono::seconds(3), [&] { return done; })) {
      std::cerr << "vantrell-devservice: workers still busy, exiting\n";
      std::_Exit(0);
    }
  });

  std::cout << "VANTRELL_DEVSERVICE_READY port=" << port << " base=http://" << options.host << ":" << port
            << options.basePath << std::endl;

  const bool listened = server.listen_after_bind();
  {
    std::lock_guard lock(doneMutex);
    done = true;
  }
  doneCv.notify_all();
  if (!ctx.stopping()) {
    // The server ended without a signal; let the signal thread finish too.
    std::cerr << "vantrell-devservice: server stopped unexpectedly\n";
    pthread_kill(signalThread.native_handle(), SIGTERM);
  }
  signalThread.join();
  ctx.db.close();
  return listened || ctx.stopping() ? 0 : 1;
}
