#pragma once
// Permissive CORS: every origin (echoed back, never the wildcard), every method and request
// header, all reply headers exposed, credentials allowed. A preflight (OPTIONS carrying an
// Origin header) is answered here and never reaches the inner layers; browsers may cache
// the answer for an hour.
#include "http/message.hpp"

namespace http_server {

inline constexpr unsigned kCorsMaxAgeSeconds = 3600;

Service permissive_cors(Service inner);

}  // namespace http_server
