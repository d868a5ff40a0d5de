#pragma once
// The failure of the chain-id, mint and address helpers: a text for the caller's reply or log.
#include <string>

#include <boost/system/result.hpp>

namespace omnichain_ledger_common {

enum class ErrorKind {
  UnsupportedChain,  // a chain id without a text form
  InvalidAddress,    // text that is not the address its chain needs
  Checksum,          // text that cannot be checksummed
  ProgramAddress,    // no program address for the seeds
};

struct Error {
  ErrorKind kind;
  std::string message;

  friend bool operator==(const Error&, const Error&) = default;
};

/// Lets boost::system::result::value() throw for this error type.
[[noreturn]] void throw_exception_from_error(const Error& e, const boost::source_location& loc);

template <class T>
using Result = boost::system::result<T, Error>;

}  // namespace omnichain_ledger_common
