/*
 * Lays out an installed program at version 0.2.0 and a release archive of 0.3.0, then lets a test
 * serve that archive and point an updater at it. The constructor does all that needs no server.
 * start_standin has to succeed before settings or requested_paths is called, since both
 * dereference server_. One key pair joins the two sides: the shelf gets its secret key, the
 * updater's configuration its public one.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "crypto/base64.h"
#include "crypto/minisign_tool.h"
#include "platform/files.h"
#include "standin/server.h"
#include "support/temp_profile.h"
#include "updates/install_marker.h"
#include "updates/update_check.h"
#include "updates/zip_builder.h"

namespace porvik::test {

// A program folder of its own, a release key pair made by minisign, a release archive of version
// 0.3.0, and the stand-in serving it over https with the build's test authority.
class UpdateFixture : public ::testing::Test {
 protected:
  UpdateFixture() : minisign_(profile_.root()) {
    std::filesystem::create_directories(program_folder());
    EXPECT_TRUE(write_file_atomic(program_folder() / "porvik", "version 0.2.0"));
    EXPECT_TRUE(write_file_atomic(marker_path(), kSelfUpdatingMarker));
    std::filesystem::permissions(program_folder() / "porvik", std::filesystem::perms::owner_all);
    keys_ = minisign_.generate("release");
    // Only the program carries execute bits; the other two entries take ZipEntry's default mode,
    // 0100644.
    release_archive_ = make_zip({{"porvik", "version 0.3.0", 0100755},
                                 {"VERSION", "0.3.0"},
                                 {std::string(kInstallMarkerName), std::string(kSelfUpdatingMarker)}});
  }

  ~UpdateFixture() override {
    // server_ is still null in a test that never calls start_standin.
    if (server_) server_->stop();
  }

  std::filesystem::path program_folder() const { return profile_.root() / "opt" / "porvik"; }
  std::filesystem::path marker_path() const { return program_folder() / std::string(kInstallMarkerName); }

  void start_standin(standin::ReleaseScenario scenario) {
    auto shelf = standin::ReleaseShelf::create({.archive = release_archive_,
                                                .secret_key_text = read_file(keys_.secret_key).value_or(""),
                                                .scenario = scenario});
    // A failed ASSERT returns from this function only, and the calling test runs on, so it has to
    // check for a fatal failure before it uses server_.
    ASSERT_TRUE(shelf) << shelf.error();
    shelf_ = *shelf;
    standin::Options options;
    options.tls =
        standin::Options::Tls{PORVIK_TEST_TLS_DIR "/server.pem", PORVIK_TEST_TLS_DIR "/server.key", 0};
    options.releases = shelf_;
    server_ = std::make_unique<standin::Server>(std::move(options));
    auto started = server_->start();
    ASSERT_TRUE(started) << started.error();
  }

  UpdateSettings settings() const {
    UpdateSettings s;
    s.config.endpoints = {server_->tls_base_url() + "/porvik/latest.json"};
    // The configuration takes the key file's whole text in Base64, not the bare key line.
    s.config.public_key = crypto::base64_encode(keys_.public_key_text());
    s.config.current_version = "0.2.0";
    s.config.os = "linux";
    s.config.arch = "x86_64";
    s.config.installer_kind = "zip";
    s.config.ca_file = PORVIK_TEST_TLS_DIR "/ca.pem";
    s.target = platform::InstallTarget{program_folder() / "porvik"};
    return s;
  }

  // The paths the stand-in was asked for, in order.
  std::vector<std::string> requested_paths() const {
    std::vector<std::string> paths;
    for (const auto& r : server_->requests()) paths.push_back(r.path);
    return paths;
  }

  std::string installed_program() const {
    return read_file(program_folder() / "porvik").value_or("<missing>");
  }

  // Members are built in this order and destroyed in reverse: profile_ stands first because
  // minisign_ is constructed from its root.
  TempProfile profile_;
  MinisignTool minisign_;
  MinisignTool::KeyPair keys_;
  std::string release_archive_;
  std::shared_ptr<standin::ReleaseShelf> shelf_;
  std::unique_ptr<standin::Server> server_;
};

}  // namespace porvik::test
