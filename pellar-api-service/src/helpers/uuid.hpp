#pragma once
// Random version-4 UUIDs from the system's entropy source, safe to draw on any thread.
#include <string>

namespace helpers::uuid {

/// A fresh random version-4 UUID in its hyphenated lower-case form (8-4-4-4-12, 36
/// characters).
std::string random_uuid_v4();

}  // namespace helpers::uuid
