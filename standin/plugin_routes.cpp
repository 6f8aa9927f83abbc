// Plug-in installers: /api/download answers a link and the version for a product and platform; the
// link serves a small installer script (Linux) that installs the plug-in into the user's ~/.vst3
// folder and writes its uninstall entry, and "<link>.minisig" its signature by the release key, made
// for the plug-in's slug, version and platform (plugins/installer_claim.h).
// /_standin/plugins switches how one plug-in's installer misbehaves, for tests and scripts.
#include <fmt/format.h>

#include <fstream>
#include <iterator>

#include "crypto/signed_fields.h"
#include "plugins/installer_claim.h"
#include "standin/minisign_signer.h"
#include "standin/modules.h"
#include "standin/releases.h"
#include "standin/server.h"

namespace porvik::standin {

namespace {

// Both the links handed out by /api/download and the route that serves them are built from this
// prefix, so the two cannot drift apart.
constexpr std::string_view kInstallersPrefix = "/plugins/";
constexpr std::string_view kSignatureSuffix = ".minisig";

// One plug-in release for one platform. The file name doubles as the lookup key: slug "echo",
// version "1.2.0" and platform "linux" give "echo-1.2.0-linux.sh", and find_installer compares
// that string with the requested one.
struct Installer {
  std::string slug;
  std::string title;
  std::string version;
  std::string platform;

  std::string file_name() const {
    return fmt::format("{}-{}-{}.{}", slug, version, platform, platform == "windows" ? "exe" : "sh");
  }
};

// Every installer the accounts' catalogues offer.
std::vector<Installer> installers(const State& state) {
  // The list is rebuilt from the catalogues on each call. A product that two accounts own appears
  // twice, which does no harm to find_installer as it stops at the first match.
  std::vector<Installer> all;
  for (const auto& account : state.accounts) {
    for (const auto& product : account.products) {
      if (product.value("kind", "") != "plugin" || !product.contains("releases")) continue;
      for (const auto& release : product["releases"]) {
        all.push_back({product.value("slug", ""), product.value("title", ""), release.value("version", ""),
                       release.value("platform", "")});
      }
    }
  }
  return all;
}

// Inside single quotes the shell treats everything literally except the quote itself, so each one
// closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string shell_quoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

// A per-user install: the plug-in into ~/.vst3, its uninstall entry into the program's emulated
// registry, as an Inno Setup installer would on Windows.
std::string installer_script(const Installer& p, const PluginSwitches& sw) {
  // The case statement puts spaces around the arguments and the pattern, so /VERYSILENT matches
  // only as a whole word. Without it the script exits with 2 before it changes anything.
  std::string script = fmt::format(
      "#!/bin/sh\n"
      "# {title} {version} installer (Velmora stand-in)\n"
      "set -e\n"
      "case \" $* \" in *\" /VERYSILENT \"*) ;; *) echo \"Run this installer from Velmora Porvik.\" >&2; "
      "exit 2;; esac\n",
      fmt::arg("title", p.title), fmt::arg("version", p.version));
  // A failing installer stops here, before the plug-in folder or the registry entry is written.
  // Error lines with exit code 0 also take this path: the script prints them, installs nothing and
  // reports success.
  if (sw.exit_code != 0 || !sw.error_lines.empty()) {
    if (!sw.error_lines.empty()) script += fmt::format("printf '%s' {} >&2\n", shell_quoted(sw.error_lines));
    return script + fmt::format("exit {}\n", sw.exit_code);
  }
  script += fmt::format(
      "plugin=\"$HOME/.vst3/{title}.vst3\"\n"
      "mkdir -p \"$plugin\"\n"
      "printf '%s\\n' {version} > \"$plugin/VERSION\"\n",
      fmt::arg("title", p.title), fmt::arg("version", shell_quoted(p.version)));
  if (!sw.no_registry_entry) {
    // The doubled braces are fmt's escape, so the script itself contains ${XDG_DATA_HOME:-...}.
    // The values are printed without a newline because the file's whole content is the registry
    // value; empty_display_version still creates the file, with nothing in it.
    script += fmt::format(
        "key=\"${{XDG_DATA_HOME:-$HOME/.local/share}}/com.velmora.porvik/registry/HKEY_LOCAL_MACHINE/"
        "SOFTWARE/"
        "Microsoft/Windows/CurrentVersion/Uninstall/com.velmora.{slug}_is1\"\n"
        "mkdir -p \"$key\"\n"
        "printf '%s' {version} > \"$key/DisplayVersion.REG_SZ\"\n"
        "printf '%s' {title} > \"$key/DisplayName.REG_SZ\"\n",
        fmt::arg("slug", p.slug),
        fmt::arg("version", shell_quoted(sw.empty_display_version ? "" : p.version)),
        fmt::arg("title", shell_quoted(p.title)));
  }
  return script + "exit 0\n";
}

struct Found {
  Installer installer;
  PluginSwitches switches;
};

// Returns copies of the installer and its switches, so the caller can build the response after
// with_state has returned. A plug-in without stored switches gets the defaults, meaning a normal
// installer.
std::optional<Found> find_installer(Service& service, std::string_view file) {
  return service.with_state([&](State& state) -> std::optional<Found> {
    for (auto& p : installers(state)) {
      if (p.file_name() == file) {
        const auto sw = state.plugin_switches.find(p.slug);
        return Found{p, sw == state.plugin_switches.end() ? PluginSwitches{} : sw->second};
      }
    }
    return std::nullopt;
  });
}

// The bytes served as the installer and signed.
std::string installer_body(const Found& found) {
  // Bytes from a file given as installerFile replace the generated script entirely, so the
  // switches that shape the script have no effect on them. Serving and signing both start from
  // this function, which is what makes the signature match.
  if (found.switches.installer_bytes) return *found.switches.installer_bytes;
  return installer_script(found.installer, found.switches);
}

void serve_installer(const Found& found, httplib::Response& res) {
  const auto& sw = found.switches;
  std::string script = installer_body(found);
  // The change is made here and not in installer_body, so the signature still covers the unchanged
  // bytes. The line goes in after the first newline to keep "#!/bin/sh" at the top.
  if (sw.tampered) {
    // Still a working installer, but not the one that was signed: it leaves a mark of its own.
    script.insert(script.find('\n') + 1, "touch \"$HOME/tampered-installer-ran\"\n");
  }
  // httplib calls the content providers after this handler has returned, so the lambdas share
  // ownership of the bytes instead of referring to a local.
  auto body = std::make_shared<std::string>(std::move(script));
  // Chunked transfer sends no Content-Length, so the client cannot know the size beforehand. This
  // switch wins when short_body is set as well.
  if (sw.no_length) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [body](std::size_t, httplib::DataSink& sink) {
                                       sink.write(body->data(), body->size());
                                       sink.done();
                                       return true;
                                     });
  } else if (sw.short_body) {
    // Declares the whole length, sends half, then drops the connection.
    res.set_content_provider(body->size(), "application/octet-stream",
                             [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               // httplib calls again with the offset reached so far. For 1000
                               // bytes the first call sends 500; the second sees offset 500,
                               // writes nothing and returns false, which aborts the transfer.
                               if (offset == 0) sink.write(body->data(), body->size() / 2);
                               return offset == 0;
                             });
  } else {
    res.set_content(*body, "application/octet-stream");
  }
}

void serve_signature(Service& service, const Found& found, httplib::Response& res) {
  const auto& shelf = service.options().releases;
  // The signing key belongs to the release shelf, so without a release on offer there is no
  // signature to serve.
  if (!shelf || found.switches.no_signature) {
    res.status = 404;
    return;
  }
  const std::string script = installer_body(found);
  const auto& sw = found.switches;
  InstallerClaim claim{found.installer.slug, found.installer.version, found.installer.platform};
  // Replaces only the members that signedFor names: {"version": "0.1.0"} keeps the real slug and
  // platform. The signature stays genuine, but its claim is about something else.
  if (sw.signed_for) {
    claim.slug = sw.signed_for->value("slug", claim.slug);
    claim.version = sw.signed_for->value("version", claim.version);
    claim.platform = sw.signed_for->value("platform", claim.platform);
  }
  // With release_comment the comment has the file name and version but no installer claim, so a
  // valid signature by the release key does not name the plug-in as a claim would.
  const std::string comment =
      sw.release_comment
          ? fmt::format("file:{}\t{}{}", found.installer.file_name(), crypto::kVersionField,
                        found.installer.version)
          : fmt::format("{}\tfile:{}", installer_trusted_comment(claim), found.installer.file_name());
  // The throwaway key is made anew for each request. The text is well formed, but it does not
  // verify against the release key.
  const std::string text = found.switches.wrong_signature ? MinisignSigner::throwaway().sign(script, comment)
                                                          : shelf->release_signer().sign(script, comment);
  res.set_content(text, "text/plain");
}

}  // namespace

void register_plugin_routes(Service& service, httplib::Server& http) {
  http.Post("/api/download", [&service](const httplib::Request& req, httplib::Response& res) {
    const auto account = service.authorise(req, res);
    if (!account) return;
    const auto body = Service::json_body(req, res);
    if (!body) return;
    const std::string platform = body->value("platform", "");
    const std::string product_id = body->value("productId", "");
    for (const auto& product : account->products) {
      if (product.value("productId", "") != product_id || !product.contains("releases")) continue;
      for (const auto& release : product["releases"]) {
        // The first release listed for the platform wins, so the order in the catalogue decides
        // which version is offered.
        if (release.value("platform", "") != platform) continue;
        const Installer installer{product.value("slug", ""), product.value("title", ""),
                                  release.value("version", ""), platform};
        // A stored urls value goes into the reply as it is, whatever its JSON type, so tests can
        // send odd or empty lists. Without one the reply holds a single link, built from the same
        // file_name() that find_installer compares.
        const auto urls = service.with_state([&](State& state) -> std::optional<nlohmann::json> {
          const auto sw = state.plugin_switches.find(installer.slug);
          return sw == state.plugin_switches.end() ? std::nullopt : sw->second.urls;
        });
        Service::reply(
            res, 200,
            {{"urls", urls.value_or(nlohmann::json::array(
                          {service.base_url() + std::string(kInstallersPrefix) + installer.file_name()}))},
             {"version", installer.version}});
        return;
      }
    }
    // Reached for an unknown product id as well as for a known plug-in that has no release for the
    // platform.
    Service::reply_error(res, 404, "There is no installer of this plug-in for your computer.");
  });

  http.Get(std::string(kInstallersPrefix) + "(.+)",
           [&service](const httplib::Request& req, httplib::Response& res) {
             std::string file = req.matches[1];
             // Taking the suffix off first lets both kinds of request share one lookup:
             // "echo-1.2.0-linux.sh.minisig" is looked up as "echo-1.2.0-linux.sh".
             const bool signature = file.ends_with(kSignatureSuffix);
             if (signature) file.resize(file.size() - kSignatureSuffix.size());
             const auto found = find_installer(service, file);
             if (!found) {
               res.status = 404;
               return;
             }
             if (signature) {
               serve_signature(service, *found, res);
             } else {
               serve_installer(*found, res);
             }
           });

  // {"slug": "...", "exitCode": 3, "errorLines": "...", "noRegistryEntry": true, ...}; {"slug": "..."} alone
  // puts that plug-in back to normal.
  http.Post("/_standin/plugins", [&service](const httplib::Request& req, httplib::Response& res) {
    const auto body = Service::json_body(req, res);
    if (!body) return;
    // Starts from the defaults and replaces the stored switches as a whole, so successive posts do
    // not add up: a member left out goes back to normal.
    PluginSwitches sw;
    sw.exit_code = body->value("exitCode", 0);
    sw.error_lines = body->value("errorLines", "");
    sw.no_registry_entry = body->value("noRegistryEntry", false);
    sw.empty_display_version = body->value("emptyDisplayVersion", false);
    sw.short_body = body->value("shortBody", false);
    sw.no_length = body->value("noLength", false);
    sw.no_signature = body->value("noSignature", false);
    sw.wrong_signature = body->value("wrongSignature", false);
    // Checked with contains because the member is optional: leaving it unset is what keeps the
    // true claim in serve_signature.
    if (body->contains("signedFor")) sw.signed_for = (*body)["signedFor"];
    sw.release_comment = body->value("releaseSignature", false);
    sw.tampered = body->value("tampered", false);
    if (body->contains("urls")) sw.urls = (*body)["urls"];
    if (body->contains("installerFile")) {
      // The file is read now and kept in memory, so later changes to it have no effect until the
      // next post. A file that cannot be opened ends the request before the state is touched, and
      // the earlier switches stay in force.
      std::ifstream in(body->value("installerFile", ""), std::ios::binary);
      if (!in.is_open()) return Service::reply_error(res, 400, "The installer file cannot be read.");
      sw.installer_bytes =
          std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    service.with_state([&](State& state) { state.plugin_switches[body->value("slug", "")] = sw; });
    Service::reply(res, 200, nlohmann::json::object());
  });
}

}  // namespace porvik::standin
