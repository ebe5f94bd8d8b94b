// A libFuzzer-compatible main for builds without libFuzzer (GCC).
//
//   fuzz_<name> [--iterations=N] [--seconds=S] [--seed=X] PATH...
//
// Each PATH is an input file or a folder of input files (a corpus). Every input
// is run once. When at least one folder was given, a deterministic series of
// mutations of those inputs follows: N of them (default 20000, or
// VANTRELL_FUZZ_ITERATIONS), stopped early after S seconds (default 5) unless N
// was asked for explicitly. The series depends only on the inputs and the seed,
// so a failure found here reproduces.
//
// A crash, an abort or an exception escaping the target fails the run; the
// offending input is written to crash-<name> in the working folder (or in
// VANTRELL_FUZZ_ARTIFACTS) so that `fuzz_<name> crash-<name>` replays it.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Optional, as in libFuzzer.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr uint64_t kDefaultIterations = 20000;
constexpr double kDefaultSeconds = 5.0;
constexpr uint64_t kDefaultSeed = 0x5eed'f00d'cafe'0001ULL;
constexpr size_t kMaxInputBytes = 1 << 20;

// The input being run, for the signal handler: written out as is on a crash.
const uint8_t* g_current = nullptr;
size_t g_currentSize = 0;
std::string g_crashPath;  // fixed before any input runs

void writeCurrentInput() {
  // Async-signal-safe: open/write/close only.
  const int fd = ::open(g_crashPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  size_t done = 0;
  while (done < g_currentSize) {
    const ssize_t n = ::write(fd, g_current + done, g_currentSize - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

void writeText(const char* text) {
  const ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
  (void)ignored;
}

extern "C" void onFatalSignal(int sig) {
  writeText("\n==fuzz== fatal signal while running an input; it was saved to ");
  writeText(g_crashPath.c_str());
  writeText("\n");
  writeCurrentInput();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void installSignalHandlers() {
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(sig, onFatalSignal);
}

// splitmix64: small, fast, and the same on every platform.
class Rng {
 public:
  explicit Rng(uint64_t seed) : _state(seed) {}
  uint64_t next() {
    uint64_t z = (_state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Uniform enough in [0, bound); bound > 0.
  size_t below(size_t bound) { return static_cast<size_t>(next() % bound); }
  uint8_t byte() { return static_cast<uint8_t>(next()); }

 private:
  uint64_t _state;
};

// Values that tend to sit on boundaries of length and count fields.
constexpr uint8_t kInteresting8[] = {0x00, 0x01, 0x02, 0x0c, 0x10, 0x7f, 0x80, 0xc8, 0xc9, 0xfe, 0xff};
constexpr uint16_t kInteresting16[] = {0,   1,   12,   16,    200,   201,   255,
                                       256, 272, 4096, 10000, 32767, 32768, 65535};

void mutateOnce(Bytes& data, const std::vector<Bytes>& pool, Rng& rng) {
  const size_t kinds = 10;
  switch (rng.below(kinds)) {
    case 0:  // flip one bit
      if (!data.empty()) data[rng.below(data.size())] ^= static_cast<uint8_t>(1u << rng.below(8));
      break;
    case 1:  // set one byte at random
      if (!data.empty()) data[rng.below(data.size())] = rng.byte();
      break;
    case 2:  // set one byte to a boundary value
      if (!data.empty()) data[rng.below(data.size())] = kInteresting8[rng.below(std::size(kInteresting8))];
      break;
    case 3: {  // overwrite two bytes with a boundary value, either byte order
      if (data.size() < 2) break;
      const uint16_t v = kInteresting16[rng.below(std::size(kInteresting16))];
      const size_t at = rng.below(data.size() - 1);
      const bool big = rng.below(2) == 0;
      data[at] = static_cast<uint8_t>(big ? v >> 8 : v);
      data[at + 1] = static_cast<uint8_t>(big ? v : v >> 8);
      break;
    }
    case 4: {  // insert a few random bytes
      const size_t at = rng.below(data.size() + 1);
      const size_t count = 1 + rng.below(16);
      Bytes extra(count);
      for (auto& b : extra) b = rng.byte();
      data.insert(data.begin() + static_cast<ptrdiff_t>(at), extra.begin(), extra.end());
      break;
    }
    case 5: {  // erase a range
      if (data.empty()) break;
      const size_t at = rng.below(data.size());
      const size_t count = 1 + rng.below(std::min<size_t>(data.size() - at, 64));
      data.erase(data.begin() + static_cast<ptrdiff_t>(at),
                 data.begin() + static_cast<ptrdiff_t>(at + count));
      break;
    }
    case 6:  // truncate
      data.resize(rng.below(data.size() + 1));
      break;
    case 7: {  // duplicate a chunk in place (repeats records, names, fields)
      if (data.empty()) break;
      const size_t from = rng.below(data.size());
      const size_t count = 1 + rng.below(std::min<size_t>(data.size() - from, 300));
      const Bytes chunk(data.begin() + static_cast<ptrdiff_t>(from),
                        data.begin() + static_cast<ptrdiff_t>(from + count));
      const size_t at = rng.below(data.size() + 1);
      data.insert(data.begin() + static_cast<ptrdiff_t>(at), chunk.begin(), chunk.end());
      break;
    }
    case 8: {  // splice: our head with another input's tail
      const Bytes& other = pool[rng.below(pool.size())];
      const size_t keep = rng.below(data.size() + 1);
      const size_t from = rng.below(other.size() + 1);
      data.resize(keep);
      data.insert(data.end(), other.begin() + static_cast<ptrdiff_t>(from), other.end());
      break;
    }
    default: {  // copy a range of bytes onto another place of the same input
      if (data.size() < 2) break;
      const size_t from = rng.below(data.size());
      const size_t to = rng.below(data.size());
      const size_t count = 1 + rng.below(std::min(data.size() - std::max(from, to), size_t{32}));
      std::memmove(data.data() + to, data.data() + from, count);
      break;
    }
  }
  if (data.size() > kMaxInputBytes) data.resize(kMaxInputBytes);
}

std::optional<Bytes> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs one input. False when an exception escaped the target (the input is saved).
bool runOne(const Bytes& input, const std::string& label) {
  // A copy of exactly the input's size, so reads past its end hit the allocator's
  // redzone under AddressSanitizer instead of the vector's spare capacity.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[std::max<size_t>(input.size(), 1)]);
  if (!input.empty()) std::memcpy(copy.get(), input.data(), input.size());
  g_current = input.data();
  g_currentSize = input.size();
  try {
    LLVMFuzzerTestOneInput(input.empty() ? nullptr : copy.get(), input.size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "==fuzz== exception escaped on %s: %s\n", label.c_str(), e.what());
    writeCurrentInput();
    std::fprintf(stderr, "==fuzz== input saved to %s\n", g_crashPath.c_str());
    return false;
  } catch (...) {
    std::fprintf(stderr, "==fuzz== non-standard exception escaped on %s\n", label.c_str());
    writeCurrentInput();
    std::fprintf(stderr, "==fuzz== input saved to %s\n", g_crashPath.c_str());
    return false;
  }
  g_current = nullptr;
  g_currentSize = 0;
  return true;
}

std::optional<uint64_t> numberArg(std::string_view arg, std::string_view prefix) {
  if (arg.substr(0, prefix.size()) != prefix) return std::nullopt;
  return std::strtoull(std::string(arg.substr(prefix.size())).c_str(), nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);

  const std::string target = fs::path(argv[0]).filename().string();
  std::optional<uint64_t> iterations;
  std::optional<double> seconds;
  uint64_t seed = kDefaultSeed;
  std::vector<fs::path> paths;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (auto n = numberArg(arg, "--iterations=")) {
      iterations = *n;
    } else if (auto s = numberArg(arg, "--seconds=")) {
      seconds = static_cast<double>(*s);
    } else if (auto x = numberArg(arg, "--seed=")) {
      seed = *x;
    } else if (arg.substr(0, 1) == "-") {
      std::fprintf(stderr, "usage: %s [--iterations=N] [--seconds=S] [--seed=X] PATH...\n", target.c_str());
      return 2;
    } else {
      paths.emplace_back(arg);
    }
  }
  if (!iterations) {
    if (const char* env = std::getenv("VANTRELL_FUZZ_ITERATIONS"); env && *env) {
      iterations = std::strtoull(env, nullptr, 0);
    }
  }
  // An explicit count runs to the end; the default is also bounded in time.
  const double budget = seconds.value_or(iterations ? 0.0 : kDefaultSeconds);

  const char* artifacts = std::getenv("VANTRELL_FUZZ_ARTIFACTS");
  g_crashPath = (fs::path(artifacts && *artifacts ? artifacts : ".") / ("crash-" + target)).string();
  installSignalHandlers();

  std::vector<Bytes> pool;
  bool anyFolder = false;
  for (const auto& path : paths) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
      anyFolder = true;
      std::vector<fs::path> files;
      for (const auto& entry : fs::directory_iterator(path, ec)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
      std::sort(files.begin(), files.end());  // a fixed order keeps the series reproducible
      for (const auto& file : files) {
        auto bytes = readFile(file);
        if (!bytes) {
          std::fprintf(stderr, "cannot read %s\n", file.c_str());
          return 2;
        }
        if (!runOne(*bytes, file.string())) return 1;
        pool.push_back(std::move(*bytes));
      }
    } else if (fs::exists(path, ec)) {
      auto bytes = readFile(path);
      if (!bytes) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 2;
      }
      if (!runOne(*bytes, path.string())) return 1;
      pool.push_back(std::move(*bytes));
    } else {
      // A target without seeds yet still gets mutations of the empty input.
      std::fprintf(stderr, "%s: no such input or corpus folder: %s\n", target.c_str(), path.c_str());
      anyFolder = true;
    }
  }
  std::fprintf(stderr, "%s: replayed %zu input(s)\n", target.c_str(), pool.size());

  const uint64_t total = anyFolder ? iterations.value_or(kDefaultIterations) : 0;
  if (total == 0) return 0;
  if (pool.empty()) pool.emplace_back();

  Rng rng(seed);
  const auto start = std::chrono::steady_clock::now();
  uint64_t done = 0;
  for (; done < total; ++done) {
    if (budget > 0 && (done & 63) == 0 &&
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > budget) {
      break;
    }
    Bytes input = pool[rng.below(pool.size())];
    const size_t steps = 1 + rng.below(4);
    for (size_t s = 0; s < steps; ++s) mutateOnce(input, pool, rng);
    if (!runOne(input, "mutation #" + std::to_string(done))) return 1;
  }
  std::fprintf(stderr, "%s: ran %llu mutation(s) without a finding\n", target.c_str(),
               static_cast<unsigned long long>(done));
  return 0;
}
