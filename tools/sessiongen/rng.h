#pragma once

#include <QStringView>

#include <cstdint>

namespace vantrell::sessiongen {

// SplitMix64: tiny, fast and identical on every platform (the standard library's
// distributions are not), so a given --seed always yields the same bytes.
class Rng {
 public:
  explicit Rng(std::uint64_t state) : _state(state) {}

  // One stream per file, so dropping a file never changes the bytes of another.
  static Rng forFile(std::uint64_t seed, QStringView fileName);

  std::uint64_t next();
  // Uniform in [0, 1).
  double unit();
  // Uniform in [-1, 1).
  double symmetric() { return unit() * 2.0 - 1.0; }

 private:
  std::uint64_t _state;
};

// Mixes a value into a well-spread 64-bit number (one SplitMix64 step).
std::uint64_t mix64(std::uint64_t value);

}  // namespace vantrell::sessiongen
