#pragma once

#include <vector>

#include "library_files.h"

namespace porvik::standin {

// The demo customer's library: four packs, sixty sounds the stand-in synthesises itself (drum,
// bass, keys, pad and lead loops at their stated tempo and key, one-shots, the stems of one song,
// and MIDI clips). Rendered once per process on first use; the same build always makes the same
// bytes, so the hashes are stable.
const std::vector<LibrarySound>& demo_library();

}  // namespace porvik::standin
