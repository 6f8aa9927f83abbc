#pragma once

#include <QWebEngineUrlSchemeHandler>

namespace porvik {
class FileGrants;
}

namespace porvik::shell {

// Declares the page's origin and the local-file protocol to the web engine. Must run before the
// QApplication is created.
void register_url_schemes();

// porvik://app/: the page's files, compiled into the program, and Qt's web-channel client script.
class PageSchemeHandler final : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override;
};

// porvik-file://localhost/<percent-encoded absolute path>: files below the granted folders. Byte
// ranges (for seeking in previews) are answered by the engine from the seekable file we hand it.
class FileSchemeHandler final : public QWebEngineUrlSchemeHandler {
 public:
  FileSchemeHandler(const FileGrants& grants, QObject* parent)
      : QWebEngineUrlSchemeHandler(parent), grants_(grants) {}
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  const FileGrants& grants_;
};

}  // namespace porvik::shell
