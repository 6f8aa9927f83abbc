#pragma once

// porvikctl as a black box: a porvikctl process signed in through the real keyring against the stand-in
// in this process, syncing into the fixture's folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/process.h"
#include "support/secret_service.h"
#include "sync/sync_fixture.h"

namespace porvik::test {

class PorvikctlSyncTest : public SyncTest {
 protected:
  // The stand-in this test runs against; a test that needs more of it (a mirror host) adds to these.
  virtual standin::Options standin_options() const {
    return {.auto_approve = true, .poll_interval = std::chrono::seconds(0)};
  }

  void SetUp() override {
    PORVIK_REQUIRE_SYSTEM_STORE();
    SyncTest::SetUp();
    start_standin(standin_options());
    ASSERT_EQ(run({"sign-in"}).exit_code, 0);
    ASSERT_EQ(run({"invoke", "set_sync_folder", R"({"folder":")" + folder.string() + R"("})"}).exit_code, 0);
  }
  void TearDown() override {
    (void)run({"sign-out"});
    SyncTest::TearDown();
  }

  ProcessResult run(std::vector<std::string> args) {
    args.insert(args.begin(), PORVIKCTL_PATH);
    return run_process(args, profile.environment());
  }
};

}  // namespace porvik::test
