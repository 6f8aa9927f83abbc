/*
 * Runs one ordered list of destinations through NameClaims twice, first with text_hash and then
 * with a hash that is equal for every name, and expects the same outcomes. Each outcome depends on
 * the claims granted before it, so the order of the list is part of the test.
 */
#include "sync/name_claims.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace porvik {
namespace {

using Outcome = NameClaims::Outcome;

// Claims keep only hashes of the names, so the outcomes must not change when every name has the same
// hash: each is then told apart from the earlier ones by their destinations, written out again.
TEST(NameClaims, OutcomesAreTheSameWhenEveryNameHasOneHash) {
  // Windows ignores case and a trailing dot, hence two expectations: after Kick.wav, kick.wav is
  // Granted on POSIX but SameFile on Windows.
  struct Case {
    const char* dest;
    Outcome posix;
    Outcome windows;
  };
  // A clash counts in either order: Hat.wav is refused because Hat.wav.part, its temporary, was
  // granted first. Ride passes after Ride.part since a name without an extension downloads through
  // Ride..part.
  const Case cases[] = {
      {"/lib/PK/Kick.wav", Outcome::Granted, Outcome::Granted},
      {"/lib/PK/Snare.wav", Outcome::Granted, Outcome::Granted},
      {"/lib/PK/Kick.wav", Outcome::SameFile, Outcome::SameFile},
      {"/lib/PK/./Kick.wav", Outcome::SameFile, Outcome::SameFile},
      {"/lib/PK//Kick.wav", Outcome::SameFile, Outcome::SameFile},
      {"/lib/PK/kick.wav", Outcome::Granted, Outcome::SameFile},
      {"/lib/PK/Kick.wav.part", Outcome::SameTemporary, Outcome::SameTemporary},
      {"/lib/PK/Hat.wav.part", Outcome::Granted, Outcome::Granted},
      {"/lib/PK/Hat.wav", Outcome::SameTemporary, Outcome::SameTemporary},
      {"/lib/PK/Notes", Outcome::Granted, Outcome::Granted},
      {"/lib/PK/Notes..part", Outcome::SameTemporary, Outcome::SameTemporary},
      {"/lib/PK/Notes.", Outcome::SameTemporary, Outcome::SameFile},
      {"/lib/PK/Ride.part", Outcome::Granted, Outcome::Granted},
      {"/lib/PK/Ride", Outcome::Granted, Outcome::Granted},
      {"/lib/PK/Clap.", Outcome::Granted, Outcome::Granted},
      {"/lib/PK/Clap", Outcome::SameTemporary, Outcome::SameFile},
      {"/lib/PK2/Kick.wav", Outcome::Granted, Outcome::Granted},
  };
  const auto one_hash = [](std::string_view) -> std::uint32_t { return 7; };
  for (const NameClaims::Hash hash : {NameClaims::Hash{text_hash}, NameClaims::Hash{one_hash}}) {
    std::size_t written = 0;
    // The entry number is the index given to claim below, so it finds the destination in cases.
    NameClaims claims(
        [&](std::uint32_t entry, std::string& out) {
          ++written;
          out = cases[entry].dest;
        },
        hash);
    claims.reserve(2);  // grows as it goes
    for (std::uint32_t i = 0; i < std::size(cases); ++i) {
#ifdef _WIN32
      const Outcome expected = cases[i].windows;
#else
      const Outcome expected = cases[i].posix;
#endif
      EXPECT_EQ(claims.claim(i, cases[i].dest), expected)
          << cases[i].dest << (hash == text_hash ? "" : ", one hash");
    }
    if (hash != text_hash) {
      // With one hash, telling names apart takes more write-outs than the 17 cases.
      EXPECT_GT(written, std::size(cases));
    }
  }
}

}  // namespace
}  // namespace porvik
