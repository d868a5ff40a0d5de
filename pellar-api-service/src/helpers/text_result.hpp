#pragma once
// The result of a step that fails with a text, and the one way to build its failure.
#include <string>
#include <utility>

#include <boost/system/result.hpp>

namespace helpers::text_result {

template <class T>
using Result = boost::system::result<T, std::string>;

/// A failure text on its way into a `Result<T>` of whatever `T` the caller returns. Many
/// value types (texts, records, U256) are constructible from a text as well, so a bare text
/// would become the value; this converts only into the error side.
struct Failure {
  std::string text;

  template <class T>
  operator Result<T>() && {  // NOLINT: converts at every return
    return Result<T>(boost::system::in_place_error, std::move(text));
  }
};

/// `return failure("Failed to … due to: " + cause);` from any function returning a `Result<T>`.
inline Failure failure(std::string text) { return Failure{std::move(text)}; }

}  // namespace helpers::text_result
