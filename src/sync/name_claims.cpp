#include "sync/name_claims.h"

#include <utility>

#include "sync/plan_paths.h"

namespace porvik {

NameClaims::Outcome NameClaims::claim(std::string_view dest) {
  // The buffers go round through destination_key, which answers its argument when it has nothing to
  // change: a library of tens of thousands of entries allocates for few of them.
  key_.assign(dest);
  key_ = destination_key(std::move(key_));
  part_text(part_, dest);
  part_ = destination_key(std::move(part_));
  if (const auto earlier = names_.find(key_)) {
    return *earlier == kDestination ? Outcome::SameFile : Outcome::SameTemporary;
  }
  if (names_.find(part_)) return Outcome::SameTemporary;
  names_.insert(text_.keep(key_), kDestination);
  names_.insert(text_.keep(part_), kTemporary);
  return Outcome::Granted;
}

}  // namespace porvik
