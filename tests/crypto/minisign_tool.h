#pragma once

#include <filesystem>
#include <string>

namespace porvik::test {

// Key pairs and signatures made by the real minisign program, in a folder of the test's own.
class MinisignTool {
 public:
  struct KeyPair {
    std::filesystem::path public_key;
    std::filesystem::path secret_key;
    std::string public_key_text() const;  // the public-key file's text
  };

  explicit MinisignTool(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // A new key pair without a password.
  KeyPair generate(const std::string& name) const;

  // Signs `file` and answers the signature file's text. An empty trusted comment keeps minisign's
  // own ("timestamp:...\tfile:..."); `legacy` makes an "Ed" signature over the whole file.
  std::string sign(const KeyPair& keys, const std::filesystem::path& file,
                   const std::string& trusted_comment = "", bool legacy = false) const;

 private:
  std::filesystem::path folder_;
};

}  // namespace porvik::test
