/*
 * Maps page addresses to embedded file names and puts the content security policy into HTML text.
 * Both are pure string functions that share no state.
 */
#include "menubar/page_rules.h"

#include <algorithm>
#include <cctype>

namespace porvik {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

std::optional<std::string> page_resource_path(std::string_view url_path) {
  std::string path;
  std::size_t start = 0;
  // After the last segment, start is size + 1, which ends the loop; an empty address still gets
  // one pass. "/assets//app.js" becomes "assets/app.js".
  while (start <= url_path.size()) {
    std::size_t end = url_path.find('/', start);
    if (end == std::string_view::npos) end = url_path.size();
    const std::string_view segment = url_path.substr(start, end - start);
    start = end + 1;
    if (segment.empty()) continue;
    // Percent signs are refused rather than decoded, so an encoded ".." cannot pass as an ordinary
    // name.
    if (segment == "." || segment == ".." || segment.find('\\') != std::string_view::npos ||
        segment.find('%') != std::string_view::npos || segment.find(':') != std::string_view::npos) {
      return std::nullopt;
    }
    if (!path.empty()) path += '/';
    path += segment;
  }
  if (path.empty()) return std::string("index.html");
  return path;
}

std::string with_content_security_policy(std::string_view html) {
  const std::string meta =
      "<meta http-equiv=\"Content-Security-Policy\" content=\"" + std::string(kContentSecurityPolicy) + "\">";
  // Lowercasing goes byte by byte and keeps the length, so offsets found in this copy are valid in
  // `html`.
  const std::string lowered = lower(html);
  // Stays 0 when neither tag is found, which puts the policy in front of the whole document.
  std::size_t at = 0;
  for (std::string_view tag : {"<head", "<html"}) {
    std::size_t open = lowered.find(tag);
    // "<header" is not "<head".
    while (open != std::string::npos) {
      const char next = open + tag.size() < lowered.size() ? lowered[open + tag.size()] : '\0';
      if (next == '>' || std::isspace(static_cast<unsigned char>(next))) break;
      open = lowered.find(tag, open + 1);
    }
    if (open == std::string::npos) continue;
    const std::size_t close = lowered.find('>', open);
    if (close == std::string::npos) continue;
    at = close + 1;
    break;
  }
  std::string out(html.substr(0, at));
  out += meta;
  out += html.substr(at);
  return out;
}

}  // namespace porvik
