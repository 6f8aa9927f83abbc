/*
 * Runs the minisign program to make keys and signatures as files, and hands their text back. A
 * pair from generate is only two paths, so its files must still exist when sign or public_key_text
 * uses them. A failed run or an unreadable file throws, which ends the test at once.
 */
#include "crypto/minisign_tool.h"

#include <stdexcept>

#include "platform/files.h"
#include "support/process.h"

namespace porvik::test {

namespace fs = std::filesystem;

namespace {

std::string read_or_throw(const fs::path& path) {
  auto text = read_file(path);
  if (!text) throw std::runtime_error("cannot read " + path.string());
  return *text;
}

void run_or_throw(const std::vector<std::string>& argv) {
  const auto result = run_process(argv);
  if (result.exit_code != 0) throw std::runtime_error(argv[0] + " failed: " + result.err + result.out);
}

}  // namespace

std::string MinisignTool::KeyPair::public_key_text() const {
  return read_or_throw(public_key);
}

MinisignTool::KeyPair MinisignTool::generate(const std::string& name) const {
  KeyPair keys{folder_ / (name + ".pub"), folder_ / (name + ".key")};
  // -W leaves out the password, so nothing waits for input, and -f replaces an older pair of the
  // same name.
  run_or_throw({PORVIK_MINISIGN_PATH, "-G", "-W", "-f", "-p", keys.public_key.string(), "-s",
                keys.secret_key.string()});
  return keys;
}

std::string MinisignTool::sign(const KeyPair& keys, const fs::path& file, const std::string& trusted_comment,
                               bool legacy) const {
  // Appended to the full name: release.zip gives release.zip.minisig, and signing again replaces
  // it.
  const fs::path sig = file.string() + ".minisig";
  std::vector<std::string> argv = {PORVIK_MINISIGN_PATH, "-S", "-s",        keys.secret_key.string(), "-m",
                                   file.string(),        "-x", sig.string()};
  if (legacy) argv.push_back("-l");
  if (!trusted_comment.empty()) {
    argv.push_back("-t");
    argv.push_back(trusted_comment);
  }
  run_or_throw(argv);
  return read_or_throw(sig);
}

}  // namespace porvik::test
