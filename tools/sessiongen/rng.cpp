/*
 * Produces repeatable number streams: seed and file name fix the starting state, and each draw
 * advances it, so the order of draws is part of the result.
 */
#include "rng.h"

namespace vantrell::sessiongen {

std::uint64_t mix64(std::uint64_t value) {
  value += 0x9E3779B97F4A7C15ULL;
  value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
  value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
  return value ^ (value >> 31);
}

Rng Rng::forFile(std::uint64_t seed, QStringView fileName) {
  // FNV-1a over the UTF-16 code units of the name.
  std::uint64_t hash = 0xCBF29CE484222325ULL;
  for (QChar c : fileName) {
    hash ^= c.unicode();
    hash *= 0x100000001B3ULL;
  }
  return Rng(mix64(seed) ^ hash);
}

std::uint64_t Rng::next() {
  _state += 0x9E3779B97F4A7C15ULL;
  std::uint64_t z = _state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// Keeps the top 53 bits, as many as a double holds exactly; the largest result is 1 - 2^-53.
double Rng::unit() {
  return static_cast<double>(next() >> 11) * 0x1.0p-53;
}

}  // namespace vantrell::sessiongen
