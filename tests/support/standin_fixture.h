#pragma once

// A test with the stand-in service running in-process on an ephemeral loopback port, a fresh
// profile, PORVIK_API_URL pointing at the stand-in, and the session kept in an in-memory store.
// The service's clock is a fake one that tests move with advance().

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "api/session.h"
#include "standin/server.h"
#include "support/memory_credential_store.h"
#include "support/temp_profile.h"

namespace porvik::test {

class StandinTest : public ::testing::Test {
 protected:
  StandinTest() { use_credential_store(&store); }
  ~StandinTest() override {
    if (server) server->stop();
    use_credential_store(nullptr);
  }

  // Starts the stand-in; a test may call it again with other options (the old one stops first).
  void start_standin(standin::Options options = {}) {
    if (server) server->stop();
    options.now = [this] { return epoch_ + std::chrono::milliseconds(offset_ms_.load()); };
    server = std::make_unique<standin::Server>(std::move(options));
    auto started = server->start();
    ASSERT_TRUE(started) << started.error();
    profile.set_env("PORVIK_API_URL", server->api_url());
  }

  void SetUp() override { start_standin(); }

  // Moves the stand-in's clock forward.
  void advance(std::chrono::milliseconds d) { offset_ms_ += d.count(); }

  TempProfile profile;
  MemoryCredentialStore store;
  std::unique_ptr<standin::Server> server;

 private:
  std::chrono::steady_clock::time_point epoch_ = std::chrono::steady_clock::now();
  std::atomic<std::int64_t> offset_ms_{0};
};

}  // namespace porvik::test
