#include "preview/imu_line_reader.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace vantrell::sensor_internal {
namespace {

constexpr qint64 kChunkBytes = qint64(1) << 20;

constexpr std::uint64_t repeated(unsigned char byte) {
  return 0x0101010101010101ULL * byte;
}

// Marks the high bit of every byte of `word` that is zero (exact for the lowest
// zero byte, which is all that is used).
constexpr std::uint64_t zeroBytes(std::uint64_t word) {
  return (word - repeated(0x01)) & ~word & repeated(0x80);
}

}  // namespace

ImuLineReader::ImuLineReader(ByteSource& source)
    // A small file needs no more than its own size (plus one byte to see its end).
    : _source(source),
      _chunk(static_cast<std::size_t>(std::clamp<qint64>(source.size() + 1, 64, kChunkBytes))) {
  _buffer.reset(new char[_chunk]);
  _capacity = _chunk;
}

std::size_t ImuLineReader::findTerminator(std::size_t from, std::size_t to) {
  const char* data = _buffer.get();
  std::size_t i = from;
  std::uint64_t high = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; to - i >= 8; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, data + i, 8);
      const std::uint64_t hits = zeroBytes(word ^ repeated('\n')) | zeroBytes(word ^ repeated('\r'));
      if (hits) {
        const int at = std::countr_zero(hits) / 8;
        // Only the bytes before the terminator belong to the line.
        const std::uint64_t before = at == 0 ? 0 : ~std::uint64_t(0) >> (64 - 8 * at);
        _highSeen = _highSeen || ((high | (word & before)) & repeated(0x80)) != 0;
        return i + static_cast<std::size_t>(at);
      }
      high |= word;
    }
  }
  _highSeen = _highSeen || (high & repeated(0x80)) != 0;
  for (; i < to; ++i) {
    if (data[i] == '\n' || data[i] == '\r') return i;
    if (static_cast<unsigned char>(data[i]) >= 0x80) _highSeen = true;
  }
  return to;
}

void ImuLineReader::fill() {
  const std::size_t pending = _end - _begin;
  if (_begin > 0) {
    if (_capacity > _chunk && pending < _chunk / 2) {
      // A long line has been handed out: go back to the chunk size.
      std::unique_ptr<char[]> smaller(new char[_chunk]);
      std::memcpy(smaller.get(), _buffer.get() + _begin, pending);
      _buffer = std::move(smaller);
      _capacity = _chunk;
    } else {
      std::memmove(_buffer.get(), _buffer.get() + _begin, pending);
    }
    _scan -= _begin;
    _end = pending;
    _begin = 0;
  }
  if (_end == _capacity) {
    std::unique_ptr<char[]> larger(new char[_capacity * 2]);
    std::memcpy(larger.get(), _buffer.get(), _end);
    _buffer = std::move(larger);
    _capacity *= 2;
  }
  const qint64 n = _source.read(_buffer.get() + _end, static_cast<qint64>(_capacity - _end));
  if (n <= 0) {
    _eof = true;
  } else {
    _end += static_cast<std::size_t>(n);
  }
}

bool ImuLineReader::next(std::string_view& line, bool& ascii) {
  while (true) {
    if (_skipLf) {
      if (_begin == _end && !_eof) {
        fill();
        continue;
      }
      if (_begin < _end && _buffer[_begin] == '\n') ++_begin;
      if (_scan < _begin) {
        _scan = _begin;
        _highSeen = false;  // the scan had only seen the LF
      }
      _skipLf = false;
    }
    const std::size_t at = findTerminator(_scan, _end);
    if (at < _end) {
      line = std::string_view(_buffer.get() + _begin, at - _begin);
      ascii = !_highSeen;
      _highSeen = false;
      _skipLf = _buffer[at] == '\r';
      _begin = _scan = at + 1;
      return true;
    }
    _scan = _end;
    if (_eof) {
      if (_begin == _end) return false;
      line = std::string_view(_buffer.get() + _begin, _end - _begin);
      ascii = !_highSeen;
      _highSeen = false;
      _begin = _scan = _end;
      return true;
    }
    fill();
  }
}

}  // namespace vantrell::sensor_internal
