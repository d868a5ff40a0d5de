#include "omnichain_ledger_common/error.hpp"

#include <stdexcept>

namespace omnichain_ledger_common {

// value() on a failed Result throws std::runtime_error carrying only the message; the location is
// dropped.
void throw_exception_from_error(const Error& e, const boost::source_location&) {
  throw std::runtime_error(e.message);
}

}  // namespace omnichain_ledger_common
