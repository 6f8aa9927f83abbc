#pragma once

// A library sync test: the stand-in in-process with a library the test chooses, a fresh profile
// with an open index and a sync folder inside it, a signed-in session for the demo account, and a
// fake host that records events.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "api/session.h"
#include "standin/library_files.h"
#include "store/database.h"
#include "support/standin_fixture.h"
#include "support/test_app.h"
#include "sync/library.h"
#include "sync/sync_run.h"

namespace porvik::test {

class SyncTest : public StandinTest {
 protected:
  void SetUp() override {
    StandinTest::SetUp();
    auto db = open_library_db(profile.data_dir(), profile.config_dir());
    ASSERT_TRUE(db) << db.error();
    lib = std::make_shared<Library>();
    lib->db = std::move(*db);
    lib->sync_lock_path = profile.data_dir() / "sync.lock";
    lib->settings_path = profile.config_dir() / "settings.json";
    folder = profile.root() / "Velmora";
    lib->folder.set(folder);
    session = sign_in_demo();
  }

  void TearDown() override {
    files().release_stalls();
    StandinTest::TearDown();
  }

  // A device of the demo account, straight in the service's books.
  Session sign_in_demo() {
    const std::string account = standin::demo_account_id(server->service());
    Session s{"test-token-" + std::to_string(++devices_), "dev_test_" + std::to_string(devices_)};
    server->service().with_state([&](standin::State& state) {
      state.devices[s.device_id] = standin::Device{s.device_id, s.token, account, "test", "linux", false};
    });
    return s;
  }

  standin::LibraryFiles& files() { return standin::library_files(server->service()); }

  // The sample ids of the file transfers the stand-in served, in order.
  std::vector<std::string> fetched() {
    std::vector<std::string> ids;
    for (const auto& e : files().events()) {
      if (e.kind == standin::FileEvent::Kind::FileStart) ids.push_back(e.ids[0]);
    }
    return ids;
  }
  // The sample ids of each request for download links, in order.
  std::vector<std::vector<std::string>> batches() {
    std::vector<std::vector<std::string>> out;
    for (const auto& e : files().events()) {
      if (e.kind == standin::FileEvent::Kind::Batch) out.push_back(e.ids);
    }
    return out;
  }

  // A sound whose content is `bytes`; pack PK01 unless given.
  static standin::LibrarySound sound(const std::string& id, const std::string& content, std::string path = "",
                                     std::string pack = "PK01") {
    standin::LibrarySound s;
    s.sample_id = id;
    s.pack_code = std::move(pack);
    s.path = path.empty() ? "Loops/" + id + ".wav" : std::move(path);
    s.name = "Sound " + id;
    s.type = "LOOP";
    s.instrument = "Drums";
    s.bpm = 120;
    s.content = standin::stored_content(content);
    return s;
  }

  void set_library(std::vector<standin::LibrarySound> sounds) {
    files().set_library(standin::demo_account_id(server->service()), std::move(sounds));
  }

  [[nodiscard]] std::expected<SyncResult, std::string> sync(SyncOptions options = {}) {
    return run_sync(*lib, app, session, options);
  }

  std::filesystem::path dest(const standin::LibrarySound& s) const { return folder / s.pack_code / s.path; }

  static std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  static void write(const std::filesystem::path& p, const std::string& content) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }

  // Every file below `root`, relative to it. Safe while a sync writes there: a file that goes
  // away while it is listed is simply not listed.
  static std::vector<std::string> tree(const std::filesystem::path& root) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec); !ec && it != decltype(it)();
         it.increment(ec)) {
      std::error_code gone;
      if (it->is_regular_file(gone)) out.push_back(it->path().lexically_relative(root).generic_string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  std::vector<Json> progress_events() {
    std::vector<Json> out;
    for (const auto& e : app.events()) {
      if (e.name == kSyncProgressEvent) out.push_back(e.payload);
    }
    return out;
  }

  std::shared_ptr<Library> lib;
  std::filesystem::path folder;
  Session session;
  TestApp app;

 private:
  int devices_ = 0;
};

}  // namespace porvik::test
