// Strict UTF-8, as the registry file and the language files take it.
#pragma once

#include <string_view>

namespace platform {

// True when the bytes are UTF-8 with no over-long forms, no surrogates and nothing above
// U+10FFFF.
bool IsValidUtf8(std::string_view s);

}  // namespace platform
