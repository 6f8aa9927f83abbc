#pragma once

#include <filesystem>
#include <string>

namespace porvik::platform {

// The form of a path every Windows file call of ours takes, so that a path past 260 characters
// works: made whole by the system's own reading (from the current folder, / as \, "." and ".."
// resolved, the dots and blanks that end a name dropped), then marked \\?\ (\\?\UNC\server\share
// for a share) so that the system takes it as it is and sets no length limit. A path already in
// that form, or a device's (\\.\), stays as it is.
std::wstring long_path(const std::filesystem::path& path);

}  // namespace porvik::platform
