#include "helpers/uuid.hpp"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

namespace helpers::uuid {

std::string random_uuid_v4() {
  // One generator per thread: a generator is not safe to share, and each one reads the
  // system's entropy source itself.
  thread_local boost::uuids::random_generator generator;
  return boost::uuids::to_string(generator());
}

}  // namespace helpers::uuid
