#pragma once

#include <mutex>

namespace porvik {

// libsndfile keeps the reason a sound could not be opened in one buffer for the whole process, and every
// failed open writes it. Opening a sound with it, and reading that reason, take this lock; reading and
// writing an open sound do not.
inline std::mutex& sndfile_open_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace porvik
