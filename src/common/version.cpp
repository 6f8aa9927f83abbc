// The version this program reports. Alone in its own file and library: a program linked with another
// version object in front of the core reports that version instead (the self-update tests build
// their newer release that way, without a second build of everything).
#include "common/identity.h"

#ifndef PORVIK_VERSION_TEXT
#error "PORVIK_VERSION_TEXT must name the version, e.g. \"0.2.0\""
#endif

namespace porvik {

const std::string_view kVersion = PORVIK_VERSION_TEXT;

}  // namespace porvik
