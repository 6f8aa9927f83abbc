#pragma once

#include <QFile>
#include <QString>
#include <filesystem>
#include <type_traits>

namespace porvik::shell {

// File-system paths and Qt strings, without a detour through the narrow code page on Windows.
inline QString to_qstring(const std::filesystem::path& path) {
  if constexpr (std::is_same_v<std::filesystem::path::value_type, wchar_t>) {
    return QString::fromStdWString(path.wstring());
  } else {
    return QFile::decodeName(QByteArray::fromStdString(path.string()));
  }
}

inline std::filesystem::path to_path(const QString& text) {
  if constexpr (std::is_same_v<std::filesystem::path::value_type, wchar_t>) {
    return std::filesystem::path(text.toStdWString());
  } else {
    return std::filesystem::path(QFile::encodeName(text).toStdString());
  }
}

}  // namespace porvik::shell
