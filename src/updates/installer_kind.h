#pragma once

#include <optional>
#include <string_view>

namespace porvik {

enum class InstallerKind {
  SetupProgram,      // "MZ": a Windows executable
  WindowsInstaller,  // the compound-file signature of an .msi package
  Zip,               // a ZIP archive
};

// What a download is, judged by its first bytes alone.
constexpr std::optional<InstallerKind> installer_kind_of(std::string_view bytes) {
  using namespace std::string_view_literals;
  if (bytes.starts_with("MZ"sv)) return InstallerKind::SetupProgram;
  if (bytes.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv)) return InstallerKind::WindowsInstaller;
  if (bytes.starts_with("PK\x03\x04"sv) || bytes.starts_with("PK\x05\x06"sv) ||
      bytes.starts_with("PK\x07\x08"sv)) {
    return InstallerKind::Zip;
  }
  return std::nullopt;
}

}  // namespace porvik
