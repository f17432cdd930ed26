#pragma once

#include <string>

namespace uuid {
// A random version-4 UUID, lowercase hyphenated (36 characters).
std::string new_v4();
}  // namespace uuid
