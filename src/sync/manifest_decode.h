#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sync/manifest_records.h"

namespace porvik {

// Reads a manifest reply piece by piece as it arrives, without ever holding the whole reply: the
// entries of its "files" list are decoded a window of about half a megabyte at a time and only their
// records kept. Unknown members are ignored but must be valid JSON; a member given twice, a missing
// required member or a value of the wrong type fails, and the text names the entry and the member.
// Text that is not JSON fails with the parser's description, which begins "parse error". The entries
// are read in order, so the first fault of the list is the one named; the members around the list
// are read at the end. How the reply is cut into pieces never changes the outcome.
class ManifestReader {
 public:
  // Entries are decoded once about this much of the list has arrived.
  static constexpr std::size_t kWindow = std::size_t{512} << 10;

  // `expected_size`, when known (the reply's declared length), sizes the manifest's storage once.
  // `window` is kWindow but in tests, which cut the list between every two entries with a tiny one.
  explicit ManifestReader(std::size_t expected_size = 0, std::size_t window = kWindow);
  ~ManifestReader();
  ManifestReader(const ManifestReader&) = delete;
  ManifestReader& operator=(const ManifestReader&) = delete;

  // Takes the next piece of the reply. After an error, the reader takes nothing more and finish
  // answers the same error.
  [[nodiscard]] std::expected<void, std::string> feed(std::string_view piece);
  // The manifest once the whole reply has been fed.
  [[nodiscard]] std::expected<Manifest, std::string> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A whole reply at once.
[[nodiscard]] std::expected<Manifest, std::string> decode_manifest(std::string_view json_text);

}  // namespace porvik
