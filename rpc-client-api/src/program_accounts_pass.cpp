#include "tarvo_rpc_client_api/program_accounts_pass.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace tarvo_rpc_client_api {
namespace {

using tarvo_account_decoder_client_types::UiAccountData;
using tarvo_account_decoder_client_types::UiAccountEncoding;

// A reading position in the text; every step is false where the text leaves the plain form.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

  void skip_space() noexcept {
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
  }

  bool at_end() noexcept {
    skip_space();
    return at_ == end_;
  }

  // The next token is `c`; it is consumed.
  bool take(char c) noexcept {
    skip_space();
    if (at_ == end_ || *at_ != c) return false;
    ++at_;
    return true;
  }

  // The next token is `c`; it is not consumed.
  bool sees(char c) noexcept {
    skip_space();
    return at_ != end_ && *at_ == c;
  }

  // A text of printable ASCII without escapes; `out` views its contents in the input.
  bool text(std::string_view& out) noexcept {
    if (!take('"')) return false;
    const char* start = at_;
    while (at_ != end_ && *at_ != '"') {
      const auto byte = static_cast<unsigned char>(*at_);
      if (byte < 0x20 || byte > 0x7e || byte == '\\') return false;
      ++at_;
    }
    if (at_ == end_) return false;
    out = std::string_view(start, static_cast<std::size_t>(at_ - start));
    ++at_;
    return true;
  }

  // An unsigned decimal integer within 64 bits, with no fraction or exponent.
  bool unsigned_number(std::uint64_t& out) noexcept {
    skip_space();
    if (at_ == end_ || *at_ < '0' || *at_ > '9') return false;
    if (*at_ == '0' && at_ + 1 != end_ && at_[1] >= '0' && at_[1] <= '9') return false;  // a leading zero
    std::uint64_t value = 0;
    while (at_ != end_ && *at_ >= '0' && *at_ <= '9') {
      const auto digit = static_cast<std::uint64_t>(*at_ - '0');
      if (value > (UINT64_MAX - digit) / 10) return false;
      value = value * 10 + digit;
      ++at_;
    }
    if (at_ != end_ && (*at_ == '.' || *at_ == 'e' || *at_ == 'E')) return false;
    out = value;
    return true;
  }

  bool word(std::string_view w) noexcept {
    skip_space();
    if (static_cast<std::size_t>(end_ - at_) < w.size() || std::string_view(at_, w.size()) != w) return false;
    at_ += w.size();
    // A literal ends where a delimiter or white space follows.
    return at_ == end_ || *at_ == ',' || *at_ == '}' || *at_ == ']' || *at_ == ' ' || *at_ == '\t' ||
           *at_ == '\n' || *at_ == '\r';
  }

  bool boolean(bool& out) noexcept {
    if (word("true")) {
      out = true;
      return true;
    }
    if (word("false")) {
      out = false;
      return true;
    }
    return false;
  }

 private:
  const char* at_;
  const char* end_;
};

// The members of one object: `member(key)` reads the value of each key; false anywhere
// declines. An object with no member at all is left to `member`'s caller to refuse.
template <class Member>
bool object(Cursor& in, Member member) {
  if (!in.take('{')) return false;
  if (in.take('}')) return true;
  for (;;) {
    std::string_view key;
    if (!in.text(key) || !in.take(':') || !member(key)) return false;
    if (in.take('}')) return true;
    if (!in.take(',')) return false;
  }
}

// Marks a key as seen; false when it was seen already.
bool first_time(bool& seen) noexcept {
  if (seen) return false;
  seen = true;
  return true;
}

bool account(Cursor& in, tarvo_account_decoder_client_types::UiAccount& out) {
  bool lamports = false, data = false, owner = false, executable = false, rent_epoch = false, space = false;
  auto& binary = std::get<UiAccountData::Binary>(out.data.value);
  const bool read = object(in, [&](std::string_view key) {
    std::string_view text;
    if (key == "lamports") return first_time(lamports) && in.unsigned_number(out.lamports);
    if (key == "data") {
      std::string_view encoding;
      if (!first_time(data) || !in.take('[') || !in.text(text) || !in.take(',') || !in.text(encoding) ||
          encoding != "base64" || !in.take(']')) {
        return false;
      }
      binary.text.assign(text);
      return true;
    }
    if (key == "owner") {
      if (!first_time(owner) || !in.text(text)) return false;
      out.owner.assign(text);
      return true;
    }
    if (key == "executable") return first_time(executable) && in.boolean(out.executable);
    if (key == "rentEpoch") return first_time(rent_epoch) && in.unsigned_number(out.rent_epoch);
    if (key == "space") {
      std::uint64_t n = 0;
      if (!first_time(space) || !in.unsigned_number(n)) return false;
      out.space = n;
      return true;
    }
    return false;
  });
  if (!space) out.space.reset();
  return read && lamports && data && owner && executable && rent_epoch;
}

bool entry(Cursor& in, RpcKeyedAccount& out) {
  bool pubkey = false, account_seen = false;
  const bool read = object(in, [&](std::string_view key) {
    if (key == "pubkey") {
      std::string_view text;
      if (!first_time(pubkey) || !in.text(text)) return false;
      out.pubkey.assign(text);
      return true;
    }
    if (key == "account") return first_time(account_seen) && account(in, out.account);
    return false;
  });
  return read && pubkey && account_seen;
}

bool result(Cursor& in, const KeyedAccountSink& take) {
  if (!in.take('[')) return false;
  if (in.take(']')) return true;
  RpcKeyedAccount current;  // refilled for each entry, so its texts keep their room
  current.account.data.value = UiAccountData::Binary{std::string(), UiAccountEncoding::Base64};
  for (;;) {
    if (!entry(in, current) || !take(current)) return false;
    if (in.take(']')) return true;
    if (!in.take(',')) return false;
  }
}

}  // namespace

bool pass_program_accounts_reply(std::string_view body, const KeyedAccountSink& take) {
  Cursor in(body);
  bool jsonrpc = false, id = false, result_seen = false;
  const bool read = object(in, [&](std::string_view key) {
    std::string_view text;
    if (key == "jsonrpc") return first_time(jsonrpc) && in.text(text);
    if (key == "id") {
      if (!first_time(id)) return false;
      std::uint64_t number = 0;
      if (in.sees('"')) return in.text(text);
      return in.word("null") || in.unsigned_number(number);
    }
    if (key == "result") return first_time(result_seen) && result(in, take);
    return false;
  });
  return read && result_seen && in.at_end();
}

}  // namespace tarvo_rpc_client_api
