// Encrypted preview streaming against nginx serving the same plaintext from the
// page cache, both on 127.0.0.1 in the same run.
//
//   bench_preview_stream [--mib N (128 per channel)] [--reads N (64)] [--reps N (5)] [--only NAME]
//                        [--quick (8 MiB per channel, 8 reads, 1 repetition)]
//
// vantrell-sessiongen writes a quad session (one part, four channels) sealed and
// plain with the same seed, so both servers hold identical bytes. Four scenarios,
// each timed on both sides with the same in-process client (one keep-alive
// connection per channel, bodies read and discarded):
//   whole_1ch   one channel's file, start to end
//   whole_4ch   all four files at once, one connection each
//   ranged_1ch  --reads ranged reads of 1 MiB at seeded random offsets, one channel
//   ranged_4ch  the same on four channels at once
// --only runs that one scenario (for profiling).
// Every body is checked against the plaintext once before timing. The RESULT line
// carries the worst scenario's ratio; rss_mib is this process's peak resident
// memory (our server and all clients; nginx runs as children).

#include "bench_support.h"
#include "decryption/capture_key.h"
#include "preview/encrypted_preview.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;
using namespace vantrell::bench;

namespace {

constexpr int kChannels = 4;
constexpr qint64 kMiB = 1024 * 1024;

// One origin to fetch from: where, with which header, and the path of each channel.
struct Origin {
  quint16 port = 0;
  std::string authorization;  // empty: none
  std::vector<std::string> paths;
};

// A blocking HTTP/1.1 client on one keep-alive connection (the same for both servers).
class Client {
 public:
  explicit Client(quint16 port) {
    _fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (_fd < 0 || ::connect(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      fail(u"cannot connect to port %1"_s.arg(port));
    const int one = 1;
    ::setsockopt(_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~Client() { ::close(_fd); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // GETs `path` (a range [first, last] when first >= 0); returns the body length.
  // With `check`, every piece of the body is handed to it in order.
  using Check = std::function<void(const char*, qint64)>;
  qint64 get(const Origin& origin, const std::string& path, qint64 first, qint64 last, const Check* check) {
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!origin.authorization.empty()) request += "Authorization: " + origin.authorization + "\r\n";
    if (first >= 0) request += "Range: bytes=" + std::to_string(first) + "-" + std::to_string(last) + "\r\n";
    request += "\r\n";
    if (::send(_fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
      fail(u"send failed"_s);

    std::string head;
    qsizetype end;
    while ((end = qsizetype(head.find("\r\n\r\n"))) < 0) fillHead(head);
    const int status = std::atoi(head.c_str() + 9);
    if (status != (first >= 0 ? 206 : 200)) fail(u"unexpected status %1"_s.arg(status));
    const std::size_t at = lowered(head).find("content-length:");
    if (at == std::string::npos) fail(u"no content-length"_s);
    const qint64 length = std::atoll(head.c_str() + at + 15);
    std::string rest = head.substr(std::size_t(end) + 4);
    qint64 got = qint64(rest.size());
    if (check && !rest.empty()) (*check)(rest.data(), qint64(rest.size()));
    while (got < length) {
      const ssize_t n =
          ::recv(_fd, _buffer.data(), std::min<std::size_t>(_buffer.size(), std::size_t(length - got)), 0);
      if (n <= 0) fail(u"connection ended after %1 of %2 bytes"_s.arg(got).arg(length));
      if (check) (*check)(_buffer.data(), n);
      got += n;
    }
    return length;
  }

 private:
  static std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
  }
  void fillHead(std::string& head) {
    // Reads only a little at a time, so the body is not consumed here (head + slack).
    const ssize_t n = ::recv(_fd, _buffer.data(), 512, 0);
    if (n <= 0) fail(u"connection ended before a response"_s);
    head.append(_buffer.data(), std::size_t(n));
  }

  int _fd = -1;
  std::vector<char> _buffer = std::vector<char>(std::size_t(kMiB));
};

// Runs one client per channel at once; each does `work` with its channel index.
void onChannels(int channels, const std::function<void(int)>& work) {
  std::vector<std::thread> threads;
  for (int channel = 0; channel < channels; ++channel) threads.emplace_back(work, channel);
  for (auto& thread : threads) thread.join();
}

struct Scenario {
  const char* name;
  int channels;
  bool ranged;
};

// Fixed pseudo-random 1 MiB ranges per channel, the same for both servers.
std::vector<std::vector<qint64>> rangeOffsets(qint64 fileBytes, int reads) {
  std::mt19937_64 random(42);
  std::uniform_int_distribution<qint64> offset(0, fileBytes - kMiB);
  std::vector<std::vector<qint64>> offsets(kChannels);
  for (auto& list : offsets)
    for (int i = 0; i < reads; ++i) list.push_back(offset(random));
  return offsets;
}

void runScenario(const Origin& origin, const Scenario& scenario, qint64 fileBytes,
                 const std::vector<std::vector<qint64>>& offsets) {
  onChannels(scenario.channels, [&](int channel) {
    Client client(origin.port);
    const std::string& path = origin.paths.at(std::size_t(channel));
    if (!scenario.ranged) {
      if (client.get(origin, path, -1, -1, nullptr) != fileBytes) fail(u"short file"_s);
      return;
    }
    for (const qint64 first : offsets.at(std::size_t(channel)))
      if (client.get(origin, path, first, first + kMiB - 1, nullptr) != kMiB) fail(u"short range"_s);
  });
}

// Every channel's whole file and one range, compared piece by piece with the
// plaintext on disk (nothing held whole, so rss_mib stays the server's).
void verify(const Origin& origin, const std::vector<QString>& plaintextFiles) {
  for (int channel = 0; channel < kChannels; ++channel) {
    for (const auto& [first, last] : {std::pair<qint64, qint64>{-1, -1}, {kMiB - 5, 2 * kMiB + 4}}) {
      QFile plain(plaintextFiles.at(std::size_t(channel)));
      if (!plain.open(QIODevice::ReadOnly) || (first > 0 && !plain.seek(first)))
        fail(u"cannot read the plaintext"_s);
      bool same = true;
      const Client::Check check = [&](const char* data, qint64 size) {
        same = same && plain.read(size) == QByteArrayView(data, size);
      };
      Client client(origin.port);
      const qint64 length = client.get(origin, origin.paths.at(std::size_t(channel)), first, last, &check);
      if (!same || length != (first < 0 ? plain.size() : last - first + 1))
        fail(u"port %1 served other bytes than the plaintext"_s.arg(origin.port));
    }
  }
}

quint16 freePort() {
  QTcpServer probe;
  if (!probe.listen(QHostAddress(QHostAddress::LocalHost), 0)) fail(u"no free port"_s);
  return probe.serverPort();
}

// nginx on 127.0.0.1 with a throw-away configuration serving `root`.
class Nginx {
 public:
  Nginx(const QString& prefix, const QString& root) {
    _port = freePort();
    QDir().mkpath(prefix + u"/logs"_s);
    const QString config = prefix + u"/nginx.conf"_s;
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) fail(u"cannot write %1"_s.arg(config));
    const QByteArray user = ::geteuid() == 0 ? "user root root;\n" : "";
    file.write(user +
               "worker_processes 1;\n"
               "daemon off;\n"
               "pid " +
               prefix.toUtf8() +
               "/nginx.pid;\n"
               "error_log " +
               prefix.toUtf8() +
               "/logs/error.log warn;\n"
               "events { worker_connections 64; }\n"
               "http {\n"
               "  access_log off;\n"
               "  sendfile on;\n"
               "  tcp_nopush on;\n"
               "  keepalive_requests 100000;\n"
               "  client_body_temp_path " +
               prefix.toUtf8() +
               "/tmp;\n"
               "  proxy_temp_path " +
               prefix.toUtf8() +
               "/tmp;\n"
               "  fastcgi_temp_path " +
               prefix.toUtf8() +
               "/tmp;\n"
               "  uwsgi_temp_path " +
               prefix.toUtf8() +
               "/tmp;\n"
               "  scgi_temp_path " +
               prefix.toUtf8() +
               "/tmp;\n"
               "  server {\n"
               "    listen 127.0.0.1:" +
               QByteArray::number(_port) +
               ";\n"
               "    root " +
               root.toUtf8() +
               ";\n"
               "    default_type video/mp4;\n"
               "  }\n"
               "}\n");
    file.close();
    _process.start(u"nginx"_s, {u"-p"_s, prefix, u"-c"_s, config});
    if (!_process.waitForStarted(10'000)) fail(u"cannot start nginx (apt-get install nginx)"_s);
    for (int i = 0; i < 100; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(_port);
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
      ::close(fd);
      if (up) return;
      QThread::msleep(50);
    }
    fail(u"nginx did not start listening: %1"_s.arg(QString::fromUtf8(_process.readAllStandardError())));
  }
  ~Nginx() {
    _process.terminate();
    if (!_process.waitForFinished(5000)) _process.kill();
  }
  quint16 port() const { return _port; }

 private:
  quint16 _port = 0;
  QProcess _process;
};

std::unique_ptr<vantrell::EncryptedPreviewSession> openSession(const QString& folder,
                                                               const QString& keyBase64) {
  auto holder = std::make_shared<std::unique_ptr<vantrell::EncryptedPreviewSession>>();
  auto open = [](QString dir, QString key,
                 std::shared_ptr<std::unique_ptr<vantrell::EncryptedPreviewSession>> out) -> QCoro::Task<> {
    auto opening = vantrell::EncryptedPreviewSession::openWithTaskKey(std::move(dir), std::move(key));
    *out = co_await std::move(opening);
  };
  const auto pending = runToEnd(open(folder, keyBase64, holder));
  try {
    pending.result();
  } catch (const std::exception& error) {
    fail(u"the preview did not open: %1"_s.arg(QString::fromUtf8(error.what())));
  }
  return std::move(*holder);
}

void closeSession(vantrell::EncryptedPreviewSession& session) {
  runToEnd(session.close());
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  setProgramName("bench_preview_stream");
  const QStringList args = app.arguments();
  const bool quick = quickMode(args);
  const int mib = intOption(args, u"--mib"_s, quick ? 8 : 128);
  const int reads = intOption(args, u"--reads"_s, quick ? 8 : 64);
  const int reps = intOption(args, u"--reps"_s, quick ? 1 : 5);
  const qint64 fileBytes = qint64(mib) * kMiB;
  // The checked range reaches past 2 MiB.
  if (mib < 3) fail(u"--mib needs at least 3"_s);
  const bool withBase = baselineAvailable(u"nginx"_s, quick);

  const QTemporaryDir tmp = temporaryFolder();
  QFile::setPermissions(tmp.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup |
                                        QFile::ExeGroup);
  const QStringList options{
      u"--kit"_s,         u"quad"_s,   u"--parts"_s, u"1"_s, u"--video-bytes"_s, QString::number(fileBytes),
      u"--folder-name"_s, u"session"_s};
  const QString keyPath = tmp.filePath(u"device.pem"_s);
  const QString sealed = runSessiongen(QStringList{u"encrypted"_s, tmp.filePath(u"enc"_s)} + options +
                                       QStringList{u"--key-out"_s, keyPath});
  const QString plain = runSessiongen(QStringList{u"plain"_s, tmp.filePath(u"plain"_s)} + options);
  QFile pem(keyPath);
  if (!pem.open(QIODevice::ReadOnly)) fail(u"the generator wrote no device key"_s);
  // The content key, as the service would hand it out for a preview.
  QByteArray key = vantrell::_unwrap(vantrell::_readBatch(QDir(sealed).filePath(u"batch.key"_s)).wrappedKey,
                                     QString::fromUtf8(pem.readAll()));
  const QString keyBase64 = QString::fromLatin1(key.toBase64());

  std::vector<QString> plaintext;
  Origin base;
  for (int channel = 0; channel < kChannels; ++channel) {
    const QString name = u"ch%1_video_part1.mp4"_s.arg(channel);
    if (QFileInfo(QDir(plain).filePath(name)).size() != fileBytes) fail(u"missing %1"_s.arg(name));
    plaintext.push_back(QDir(plain).filePath(name));
    base.paths.push_back("/" + name.toStdString());
  }
  std::optional<Nginx> nginx;
  if (withBase) {
    nginx.emplace(tmp.filePath(u"nginx"_s), plain);
    base.port = nginx->port();
  }

  std::unique_ptr<vantrell::EncryptedPreviewSession> session = openSession(sealed, keyBase64);
  Origin ours;
  ours.port = quint16(QUrl(session->baseUrl()).port());
  ours.authorization = session->authorization().toStdString();
  ours.paths.resize(kChannels);
  for (auto it = session->segments().first().channels.cbegin();
       it != session->segments().first().channels.cend(); ++it)
    ours.paths.at(std::size_t(it.key())) = "/" + it.value().toStdString();

  if (withBase) verify(base, plaintext);
  verify(ours, plaintext);

  const auto offsets = rangeOffsets(fileBytes, reads);
  const Scenario scenarios[] = {
      {"whole_1ch", 1, false}, {"whole_4ch", 4, false}, {"ranged_1ch", 1, true}, {"ranged_4ch", 4, true}};
  double worst = 0, worstOurs = 0, worstBase = 0;
  const qsizetype onlyAt = args.indexOf(u"--only"_s);
  const QString only = onlyAt >= 0 ? args.value(onlyAt + 1) : QString();
  if (onlyAt >= 0 && std::none_of(std::begin(scenarios), std::end(scenarios),
                                  [&](const Scenario& s) { return only == QLatin1StringView(s.name); }))
    fail(u"--only needs one of whole_1ch, whole_4ch, ranged_1ch, ranged_4ch"_s);
  for (const Scenario& scenario : scenarios) {
    if (!only.isEmpty() && only != QLatin1StringView(scenario.name)) continue;
    std::function<void()> baseSide;
    if (withBase) baseSide = [&] { runScenario(base, scenario, fileBytes, offsets); };
    const Medians times = alternate(
        reps, [&] { runScenario(ours, scenario, fileBytes, offsets); }, baseSide);
    const double oursS = times.ours;
    if (!times.base) {
      std::printf("%-11s ours_s=%.6f\n", scenario.name, oursS);
      std::fflush(stdout);
      worstOurs = std::max(worstOurs, oursS);
      continue;
    }
    const double baseS = *times.base;
    std::printf("%-11s ratio=%.3f ours_s=%.6f base_s=%.6f\n", scenario.name, oursS / baseS, oursS, baseS);
    std::fflush(stdout);
    if (oursS / baseS > worst) {
      worst = oursS / baseS;
      worstOurs = oursS;
      worstBase = baseS;
    }
  }
  closeSession(*session);

  std::printf(
      "preview streaming of %d MiB per channel, %d ranged reads of 1 MiB per channel, %d repetitions\n", mib,
      reads, reps);
  // worstOurs / worstBase is the worst ratio itself.
  printResult("preview_stream", "nginx", worstOurs, withBase ? std::optional(worstBase) : std::nullopt);
  return 0;
}
