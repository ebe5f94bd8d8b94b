#pragma once

#include "preview/sensor_byte_source.h"

#include <cstddef>
#include <memory>
#include <string_view>

namespace vantrell::sensor_internal {

// Splits a byte source into lines ended by LF, CR LF or CR, reading large chunks
// and handing out views into its buffer. Only the current line (and the rest of
// the chunk) is held, so memory stays at the chunk size unless one line is
// longer than that. A final line without a terminator counts; an empty one
// after the last terminator does not.
class ImuLineReader {
 public:
  explicit ImuLineReader(ByteSource& source);

  // The next line without its terminator, valid until the next call; false at
  // the end of the input. `ascii` tells whether every byte of it is below 0x80,
  // learnt while looking for its end. Throws SensorReadError from the source.
  bool next(std::string_view& line, bool& ascii);

 private:
  // Moves the unread bytes to the front and reads more; grows the buffer for a
  // line longer than it.
  void fill();
  // The first LF or CR in [from, to), else `to`; notes bytes >= 0x80 before it in _highSeen.
  std::size_t findTerminator(std::size_t from, std::size_t to);

  ByteSource& _source;
  std::size_t _chunk;  // the normal buffer size
  std::unique_ptr<char[]> _buffer;
  std::size_t _capacity;
  std::size_t _begin = 0;  // start of the unread bytes
  std::size_t _scan = 0;   // where the search for the next terminator resumes
  std::size_t _end = 0;    // end of the bytes read so far
  bool _eof = false;
  bool _skipLf = false;    // the last line ended in CR: a following LF belongs to it
  bool _highSeen = false;  // a byte >= 0x80 in the current line so far
};

}  // namespace vantrell::sensor_internal
