#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/credentials.h"

namespace porvik::test {

// Whether the platform's credential store answers. Under scripts/with-test-env it must: a test
// there fails instead of skipping.
inline bool system_store_reachable() {
  return platform::system_credential_store().read("com.velmora.porvik.test-probe").has_value();
}

#define PORVIK_REQUIRE_SYSTEM_STORE()                                                          \
  do {                                                                                         \
    if (!::porvik::test::system_store_reachable()) {                                           \
      if (std::getenv("PORVIK_TEST_ENV_INSIDE")) FAIL() << "the test keyring does not answer"; \
      GTEST_SKIP() << "no Secret Service here; run the tests through scripts/with-test-env";   \
    }                                                                                          \
  } while (0)

}  // namespace porvik::test
