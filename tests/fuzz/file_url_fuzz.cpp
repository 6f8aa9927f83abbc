// Addresses the page asks the local-file protocol for: the path part of a porvik-file address is
// decoded and resolved against one granted folder that holds links to places outside it. Whatever
// the address, a path that is served is a regular file inside the granted folder, fully resolved.
// The input is the address's path below the folder that holds the granted one (or, when it begins
// with "/", the whole path).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "menubar/file_grants.h"

namespace fs = std::filesystem;

namespace {

struct Tree {
  fs::path root;
  fs::path library;
  porvik::FileGrants grants;

  Tree() {
    root = fs::temp_directory_path() / ("porvik-fuzz-grants-" + std::to_string(::getpid()));
    fs::remove_all(root);
    library = root / "Music/Velmora";
    fs::create_directories(library / "PK01/Drums");
    fs::create_directories(root / "Music/Velmora-other");
    std::ofstream(library / "PK01/Drums/kick one.wav") << "RIFFkick";
    std::ofstream(root / "secret.txt") << "secret";
    std::ofstream(root / "Music/Velmora-other/x.wav") << "other";
    fs::create_symlink(root / "secret.txt", library / "escape.wav");
    fs::create_symlink(library / "PK01/Drums/kick one.wav", library / "alias.wav");
    fs::create_directory_symlink(root, library / "up");
    fs::create_symlink("../../secret.txt", library / "PK01/relative.wav");
    fs::create_symlink("loop", library / "loop");
    root = fs::canonical(root);
    library = fs::canonical(library);
    grants.grant_only(library);
  }
  ~Tree() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

void check(const Tree& tree, std::string_view encoded) {
  const auto path = porvik::path_from_file_url(encoded);
  if (!path) return;
  if (!path->is_absolute()) std::abort();
  const auto served = tree.grants.resolve(*path);
  if (!served) return;
  std::error_code ec;
  if (!porvik::is_within(*served, tree.library) || !fs::is_regular_file(*served, ec)) std::abort();
  if (fs::canonical(*served, ec) != *served) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Tree tree;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.starts_with('/')) check(tree, input);
  check(tree, tree.root.string() + "/" + std::string(input));
  return 0;
}
