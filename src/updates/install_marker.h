#pragma once

#include <filesystem>
#include <string_view>

// The marker file that makes a folder provably this product's own program folder. Every release
// archive carries it beside the program with "self"; the Debian package's copy says "package".
namespace porvik {

inline constexpr std::string_view kInstallMarkerName = "com.velmora.porvik.install";
inline constexpr std::string_view kSelfUpdatingMarker =
    R"({"product":"com.velmora.porvik","updates":"self"})";
inline constexpr std::string_view kPackagedMarker = R"({"product":"com.velmora.porvik","updates":"package"})";
// Beside the marker in a self-updating folder: what the release that was installed there brought
// (linux/release_files_linux.h), so an update replaces that and carries everything else over.
inline constexpr std::string_view kReleaseFilesName = "com.velmora.porvik.files";

enum class InstallMarker {
  Self,     // the product's own folder, which its self-update may replace
  Package,  // the product, installed by the system's package manager
  None,     // no marker, an unreadable one, or one for another product: not provably ours
};

// What the marker in `program_folder` says. A marker that is a symbolic link (on Windows, any reparse
// point) or anything but a regular file counts as none.
InstallMarker read_install_marker(const std::filesystem::path& program_folder);

}  // namespace porvik
