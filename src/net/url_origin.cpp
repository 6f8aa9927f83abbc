/*
 * Splits an address with libcurl's URL parser and puts the pieces back together as an origin to
 * check or a text to log. Both routes reject a NUL first, then parse, fetch parts through one
 * helper and lower the case of scheme and host. No state is kept between calls.
 */
#include "net/url_origin.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace porvik::net {

namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// Copies the part so that libcurl's buffer can be freed here; a part the address lacks, such as an
// unwritten port, gives nullopt.
std::optional<std::string> part(CURLU* url, CURLUPart which) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
  std::string copy(text);
  curl_free(text);
  return copy;
}

std::string lower(std::string text) {
  // Takes unsigned char because std::tolower is undefined for negative values, which bytes past
  // 0x7F can be.
  std::ranges::transform(text, text.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

std::optional<UrlOrigin> url_origin(std::string_view url) {
  // libcurl reads a C string: an address with a NUL in it would be judged by its first part only.
  if (url.find('\0') != std::string_view::npos) return std::nullopt;
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  auto scheme = part(parsed.get(), CURLUPART_SCHEME);
  auto host = part(parsed.get(), CURLUPART_HOST);
  if (!scheme || !host) return std::nullopt;
  *scheme = lower(std::move(*scheme));
  // libcurl also parses other schemes, such as ftp; loggable_url has no such check and keeps them.
  if (*scheme != "https" && *scheme != "http") return std::nullopt;
  return UrlOrigin{std::move(*scheme), lower(std::move(*host))};
}

std::string loggable_url(std::string_view url) {
  if (url.find('\0') != std::string_view::npos) return std::string(kUnreadableAddressText);
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) {
    return std::string(kUnreadableAddressText);
  }
  auto scheme = part(parsed.get(), CURLUPART_SCHEME);
  auto host = part(parsed.get(), CURLUPART_HOST);
  if (!scheme || !host) return std::string(kUnreadableAddressText);
  std::string text = lower(std::move(*scheme)) + "://" + lower(std::move(*host));
  if (auto port = part(parsed.get(), CURLUPART_PORT)) text += ":" + *port;
  text += part(parsed.get(), CURLUPART_PATH).value_or("/");
  return text;
}

// Compares exactly, so pass the host from url_origin: "LOCALHOST" or "::1" without brackets gives
// false.
bool is_loopback_host(std::string_view host) {
  return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

}  // namespace porvik::net
