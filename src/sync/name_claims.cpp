#include "sync/name_claims.h"

#include <utility>

#include "sync/plan_paths.h"

namespace porvik {

namespace {

constexpr std::string_view kPart = ".part";

// A key has no trailing separator or "." component, so its last component is its name.
std::string_view name_of(std::string_view key) {
  const auto slash = key.rfind('/');
  return slash == std::string_view::npos ? key : key.substr(slash + 1);
}

// As part_text reads a name: a dot that does not lead it.
bool has_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0;
}

}  // namespace

NameClaims::Outcome NameClaims::claim(std::uint32_t entry, std::string_view dest) {
  // The buffer goes round through destination_key, which answers its argument when it has nothing
  // to change: a library of tens of thousands of entries allocates for few of them.
  key_.assign(dest);
  key_ = destination_key(std::move(key_));
  const std::uint32_t hash = hash_(key_);
  if (claimed_key(destinations_, key_, hash)) return Outcome::SameFile;
  if (temporary_collides(dest)) return Outcome::SameTemporary;
  destinations_.add(hash, entry);
  if (key_.ends_with(kPart)) part_named_.add(hash, entry);
  return Outcome::Granted;
}

// Every way a temporary file meets another file, found by looking up only names that could be it,
// so an entry whose name neither ends in ".part" nor lacks an extension costs one look more than
// before (the temporary files themselves are never kept).
bool NameClaims::temporary_collides(std::string_view dest) {
  const std::string_view key = key_;
  const std::string_view name = name_of(key);
  // Its destination is an earlier entry's temporary file: X.part is X's when X has an extension
  // ("Kick.wav", also "Take."), X..part is X's when X has none ("Notes").
  if (key.ends_with(kPart)) {
    const std::string_view base = key.substr(0, key.size() - kPart.size());
    if (has_extension(name_of(base)) && claimed(base)) return true;
    if (base.ends_with('.')) {
      const std::string_view bare = base.substr(0, base.size() - 1);
      if (!name_of(bare).empty() && !has_extension(name_of(bare)) && claimed(bare)) return true;
    }
  }
  // Its temporary file is an earlier entry's destination.
  if (part_named_.size() > 0) {
    part_text(other_, dest);
    other_ = destination_key(std::move(other_));
    if (claimed_key(part_named_, other_, hash_(other_))) return true;
  }
  // Its temporary file is an earlier entry's: "Take" and "Take." both download through Take..part
  // (where the system tells the two apart; on Windows they are one file already).
  if (!has_extension(name)) {
    other_.assign(key);
    other_ += '.';
    return claimed(other_);
  }
  if (name.ends_with('.')) {
    const std::string_view twin = key.substr(0, key.size() - 1);
    return !has_extension(name_of(twin)) && claimed(twin);
  }
  return false;
}

bool NameClaims::claimed(std::string_view text) {
  std::string key = destination_key(std::string(text));
  return key != key_ && claimed_key(destinations_, key, hash_(key));
}

bool NameClaims::claimed_key(const KeyIndex& index, std::string_view key, std::uint32_t hash) {
  return index
      .find(hash,
            [&](std::uint32_t entry) {
              destination_of_(entry, earlier_);
              earlier_ = destination_key(std::move(earlier_));
              return earlier_ == key;
            })
      .has_value();
}

}  // namespace porvik
