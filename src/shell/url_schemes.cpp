#include "url_schemes.h"

#include <QBuffer>
#include <QFile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "menubar/file_grants.h"
#include "menubar/page_rules.h"
#include "qt_paths.h"

namespace porvik::shell {

namespace {

// Where the build puts the page's files among the program's resources.
constexpr auto kPageResourceRoot = ":/page/";
constexpr auto kWebChannelScript = ":/qtwebchannel/qwebchannel.js";
constexpr std::string_view kWebChannelScriptPath = "qwebchannel.js";

QByteArray latin1(std::string_view text) {
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

void reply_with(QWebEngineUrlRequestJob* job, std::string_view type, QIODevice* device) {
  // The engine reads the device until the job ends; the device goes with it.
  QObject::connect(job, &QObject::destroyed, device, &QObject::deleteLater);
  job->reply(latin1(type), device);
}

}  // namespace

void register_url_schemes() {
  QWebEngineUrlScheme page(latin1(kPageScheme));
  page.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // A secure context that may load the local-file protocol's media.
  page.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed);
  QWebEngineUrlScheme::registerScheme(page);

  QWebEngineUrlScheme files(latin1(kFileScheme));
  files.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // Local: only pages with local access (ours) may load it, never a web page.
  files.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalScheme |
                 QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(files);
}

void PageSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (job->requestMethod() != "GET") return job->fail(QWebEngineUrlRequestJob::RequestDenied);
  if (url.host() != QLatin1String(latin1(kPageHost))) return job->fail(QWebEngineUrlRequestJob::UrlNotFound);

  const std::string encoded = url.path(QUrl::FullyEncoded).toStdString();
  const auto path = page_resource_path(encoded);
  if (!path) return job->fail(QWebEngineUrlRequestJob::UrlNotFound);

  QFile file(*path == kWebChannelScriptPath ? QString(kWebChannelScript)
                                            : QString(kPageResourceRoot) + QString::fromStdString(*path));
  if (!file.open(QIODevice::ReadOnly)) return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
  QByteArray content = file.readAll();

  const std::string_view type = media_type_for(*path);
  if (type == "text/html") {
    const std::string html =
        with_content_security_policy(std::string_view(content.constData(), content.size()));
    content = QByteArray(html.data(), static_cast<qsizetype>(html.size()));
  }
  auto* buffer = new QBuffer;
  buffer->setData(content);
  buffer->open(QIODevice::ReadOnly);
  reply_with(job, type, buffer);
}

void FileSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  if (job->requestMethod() != "GET") return job->fail(QWebEngineUrlRequestJob::RequestDenied);
  if (url.host() != QLatin1String(latin1(kFileHost)))
    return job->fail(QWebEngineUrlRequestJob::RequestDenied);

  const auto requested = path_from_file_url(url.path(QUrl::FullyEncoded).toStdString());
  if (!requested) return job->fail(QWebEngineUrlRequestJob::UrlInvalid);
  const auto real = grants_.resolve(*requested);
  if (!real) {
    return job->fail(real.error() == FileRefusal::Forbidden ? QWebEngineUrlRequestJob::RequestDenied
                                                            : QWebEngineUrlRequestJob::UrlNotFound);
  }

  auto* file = new QFile(to_qstring(*real));
  // Open what was checked, not what was asked for: the resolved path has no links left to swap.
  if (!file->open(QIODevice::ReadOnly)) {
    delete file;
    return job->fail(QWebEngineUrlRequestJob::UrlNotFound);
  }
  reply_with(job, media_type_for(*real), file);
}

}  // namespace porvik::shell
