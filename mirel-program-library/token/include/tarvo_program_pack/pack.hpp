#pragma once
// Failures of reading fixed-layout account records. The kinds carry the names of the like
// instruction errors of the chain.
#include <string_view>

#include <boost/assert/source_location.hpp>

namespace tarvo_program_pack {

enum class ProgramError {
  InvalidAccountData,
  UninitializedAccount,
};

/// "InvalidAccountData", "UninitializedAccount".
std::string_view name(ProgramError e) noexcept;

[[noreturn]] void throw_exception_from_error(ProgramError e, const boost::source_location& loc);

}  // namespace tarvo_program_pack
