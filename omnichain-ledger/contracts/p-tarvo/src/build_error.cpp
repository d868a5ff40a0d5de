/*
 * Lets failed build results raise a std::runtime_error carrying the error text, and wraps
 * program-address lookup so that its failure comes back as a BuildError.
 */
#include "p_tarvo/build_error.hpp"

#include <stdexcept>

namespace p_tarvo {

// Only the message is kept; the source location is ignored.
void throw_exception_from_error(const BuildError& e, const boost::source_location&) {
  throw std::runtime_error(e.message);
}

BuildResult<tarvo_pubkey::Pubkey> derive(std::initializer_list<tarvo_pubkey::Seed> seeds,
                                         const tarvo_pubkey::Pubkey& program_id) {
  auto found = tarvo_pubkey::find_program_address(seeds, program_id);
  if (!found) return BuildError::from(found.error());
  // Only the address is returned; the second element of the found pair is dropped.
  return found->first;
}

}  // namespace p_tarvo
