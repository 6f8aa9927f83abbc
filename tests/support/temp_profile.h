#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace porvik::test {

// A fresh, empty user profile for one test: HOME and the XDG folders point into a new temporary
// folder, which is removed afterwards. The process environment is restored on destruction.
class TempProfile {
 public:
  TempProfile();
  TempProfile(const TempProfile&) = delete;
  ~TempProfile();

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path config_dir() const;  // .../com.velmora.porvik
  std::filesystem::path data_dir() const;
  std::filesystem::path cache_dir() const;

  // Sets a variable for this test only (restored afterwards); nullopt unsets it.
  void set_env(const std::string& name, std::optional<std::string> value);

  // The environment a child process of this test gets: the current one.
  std::vector<std::string> environment() const;

 private:
  std::filesystem::path root_;
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace porvik::test
