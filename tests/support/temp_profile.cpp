/*
 * Gives a test its own home folder under the temporary directory and points HOME and the XDG
 * variables at it. Changes go through set_env, which remembers the earlier values so that the
 * destructor can put them back before deleting the folder. The environment belongs to the whole
 * process, so profiles alive together affect each other.
 */
#include "support/temp_profile.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace porvik::test {

namespace fs = std::filesystem;

TempProfile::TempProfile() {
  std::string pattern = (fs::temp_directory_path() / "porvik-test-XXXXXX").string();
  // mkdtemp writes the final name over the X characters in the string.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  fs::create_directories(home());
  set_env("HOME", home().string());
  set_env("XDG_CONFIG_HOME", (home() / ".config").string());
  set_env("XDG_DATA_HOME", (home() / ".local/share").string());
  set_env("XDG_CACHE_HOME", (home() / ".cache").string());
}

TempProfile::~TempProfile() {
  for (const auto& [name, value] : saved_) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  // Errors are collected instead of thrown, since this is a destructor. Owner rights return to the
  // root folder first, in case a test took them away.
  std::error_code ec;
  fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(root_, ec);
}

fs::path TempProfile::config_dir() const {
  return home() / ".config/com.velmora.porvik";
}
fs::path TempProfile::data_dir() const {
  return home() / ".local/share/com.velmora.porvik";
}
fs::path TempProfile::cache_dir() const {
  return home() / ".cache/com.velmora.porvik";
}

void TempProfile::set_env(const std::string& name, std::optional<std::string> value) {
  // Remembers the value from before the first change, so setting a name twice still restores the
  // original; nullopt means it was unset.
  if (!saved_.contains(name)) {
    const char* old = std::getenv(name.c_str());
    saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
  }
  if (value) {
    ::setenv(name.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

std::vector<std::string> TempProfile::environment() const {
  std::vector<std::string> env;
  // A snapshot: variables set after this call are not in it.
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  return env;
}

}  // namespace porvik::test
