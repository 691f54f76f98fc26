// Standard Base64 (RFC 4648 alphabet with "+" and "/", "=" padding), used for
// the data URL of the icon. Pure, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace dorvane {

std::string base64Encode(std::string_view bytes);

}  // namespace dorvane
