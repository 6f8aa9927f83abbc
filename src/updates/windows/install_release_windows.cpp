// Installing a release on Windows: the verified installer is written to a fresh folder in the user's
// temporary folder and started in passive update mode; this process then ends so that the installer
// can replace its files. The installer restarts the program itself.
#include <windows.h>
#include <fmt/format.h>
#include <shellapi.h>

#include <cstdlib>
#include <optional>
#include <random>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/utf16.h"
#include "platform/windows/wide.h"
#include "updates/install_release.h"
#include "updates/installer_archive.h"
#include "updates/installer_kind.h"
#include "updates/installer_launch.h"

namespace porvik {

namespace fs = std::filesystem;

namespace {

constexpr InstallMode kInstallMode = InstallMode::Passive;

// A new folder of our own in the user's temporary folder, named so that no two runs share one.
[[nodiscard]] std::expected<fs::path, std::string> make_temp_folder() {
  wchar_t base[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, base);
  if (length == 0 || length > MAX_PATH) return std::unexpected(platform::win32_error_text(::GetLastError()));
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const fs::path folder = fs::path(base) / platform::wide(fmt::format("porvik-update-{}-{:08x}",
                                                                        ::GetCurrentProcessId(), random()));
    if (::CreateDirectoryW(folder.c_str(), nullptr)) return folder;
    if (::GetLastError() != ERROR_ALREADY_EXISTS)
      return std::unexpected(platform::win32_error_text(::GetLastError()));
  }
  return std::unexpected(std::string("cannot create a temporary folder for the installer"));
}

class FolderCleanup {
 public:
  explicit FolderCleanup(fs::path path) : path_(std::move(path)) {}
  ~FolderCleanup() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }

 private:
  fs::path path_;
};

bool is_installer_name(std::string_view name) {
  if (name.size() < 4) return false;
  std::string ext(name.substr(name.size() - 4));
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".exe" || ext == ".msi";
}

}  // namespace

UpdateRoute update_route(const platform::InstallTarget& /*target*/) {
  return UpdateRoute::Self;
}

std::expected<void, std::string> install_release(const fs::path& release_file,
                                                 const platform::InstallTarget& /*target*/) {
  auto kind = installer_kind_of(leading_bytes(release_file, 8));
  std::optional<ZipMember> extracted;
  if (kind == InstallerKind::Zip) {
    auto member = read_zip_file_member(release_file, is_installer_name);
    if (!member) return std::unexpected(member.error());
    kind = installer_kind_of(member->bytes);
    extracted = std::move(*member);
  }
  if (kind != InstallerKind::SetupProgram && kind != InstallerKind::WindowsInstaller) {
    return std::unexpected(std::string(kUnknownInstallerText));
  }

  auto folder = make_temp_folder();
  if (!folder) return std::unexpected(folder.error());
  FolderCleanup cleanup(*folder);
  const bool is_msi = kind == InstallerKind::WindowsInstaller;
  const fs::path file = *folder / (is_msi ? L"VelmoraPorvik-update.msi" : L"VelmoraPorvik-update.exe");
  if (extracted) {
    if (auto written = write_file_atomic(file, extracted->bytes); !written) return written;
  } else if (!::MoveFileExW(release_file.c_str(), file.c_str(), MOVEFILE_COPY_ALLOWED)) {
    return std::unexpected(platform::win32_error_text(::GetLastError()));
  }

  const std::string file_text = platform::narrow(file.wstring());
  const auto launch =
      is_msi ? msi_launch(file_text, kInstallMode, platform::program_arguments(0, nullptr), {},
                          platform::environment_variable("SYSTEMROOT"))
             : setup_program_launch(file_text, kInstallMode, platform::program_arguments(0, nullptr), {});
  const std::wstring program = platform::wide(launch.program);
  const std::wstring parameters = platform::wide(joined_arguments(launch.arguments));
  const auto result = reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"open", program.c_str(), parameters.c_str(), nullptr, SW_SHOW));
  if (result > 32) {
    // The installer replaces this program's files and starts it again; nothing here may run on. No
    // destructor runs either, so the folder the release was downloaded into goes now (its last file, the
    // release itself when it was a ZIP, first; a folder that still holds anything else stays).
    if (extracted) ::DeleteFileW(release_file.c_str());
    ::RemoveDirectoryW(release_file.parent_path().c_str());
    ::ExitProcess(0);
  }
  return std::unexpected(shell_execute_failure_text(static_cast<long>(result)));
}

}  // namespace porvik
