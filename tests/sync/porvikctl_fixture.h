#pragma once

// porvikctl as a black box: a porvikctl process signed in through the real keyring against the stand-in
// in this process, syncing into the fixture's folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

  // porvikctl running in the background, to be killed wherever it is.
  class Running {
   public:
    explicit Running(pid_t pid) : pid_(pid) {}
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
    ~Running() { kill(); }
    bool running() {
      if (pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
      return pid_ > 0;
    }
    // SIGKILL, as a crash or a power cut would stop it: nothing of ours runs after.
    void kill() {
      if (pid_ <= 0) return;
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }

   private:
    pid_t pid_;
  };
  Running start(std::vector<std::string> args) {
    args.insert(args.begin(), PORVIKCTL_PATH);
    const auto env = profile.environment();
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
      ::execve(PORVIKCTL_PATH, argv.data(), envp.data());
      ::_exit(127);
    }
    return Running(child);
  }
};

}  // namespace porvik::test
