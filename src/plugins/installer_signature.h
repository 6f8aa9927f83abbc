#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace porvik {

// The BLAKE2b-512 digest of an installer, computed while it streams to disk.
class InstallerDigest {
 public:
  InstallerDigest();
  ~InstallerDigest();
  void update(std::string_view chunk);
  // The digest of everything so far (the hasher can still be fed afterwards).
  std::string digest() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Whether `signature_text` (a minisign signature file) is a signature by the release key over the
// installer whose digest is given.
bool verify_installer_signature(std::string_view signature_text, const InstallerDigest& digest);

// Tests sign installers with a key of their own: Base64 of its minisign public-key file; empty
// restores the build's release key. Nothing outside the test programs calls it.
void use_installer_key_for_tests(std::string public_key_base64);

}  // namespace porvik
