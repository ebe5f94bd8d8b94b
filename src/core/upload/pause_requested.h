#pragma once

#include <exception>

namespace vantrell {

// Raised inside an upload run when its job was paused, removed or stopped by the
// version check. A stop on request, not a failure.
class PauseRequested : public std::exception {
 public:
  const char* what() const noexcept override { return "upload paused"; }
};

}  // namespace vantrell
