#include "platform/files_contract.h"

#include "support/temp_profile.h"

namespace porvik {
namespace {

TEST(Files, WriteFlushAppendReplaceLookAndLock) {
  test::TempProfile profile;
  test::check_file_helpers(profile.root());
}

}  // namespace
}  // namespace porvik
