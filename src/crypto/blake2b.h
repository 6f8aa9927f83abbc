#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace porvik::crypto {

// A BLAKE2b-512 digest fed piece by piece, so a large file is hashed without holding it.
class Blake2b512 {
 public:
  Blake2b512();
  ~Blake2b512();
  Blake2b512(const Blake2b512&) = delete;
  Blake2b512& operator=(const Blake2b512&) = delete;

  void update(std::string_view chunk);
  // The digest of everything so far (64 bytes; empty if the hash is not available). The hasher can
  // still be fed afterwards.
  std::string digest() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace porvik::crypto
