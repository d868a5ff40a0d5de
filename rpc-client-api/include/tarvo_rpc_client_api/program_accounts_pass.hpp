#pragma once
// One pass over the text of a getProgramAccounts reply, handing on each account entry as
// its part of the text is read, without building the reply's JSON tree.
//
// The pass takes only the plain form a node writes:
//   {"jsonrpc": text, "id": number | text | null, "result": [entry, ...]}
//   entry:   {"pubkey": text, "account": account}
//   account: {"lamports": n, "data": [text, "base64"], "owner": text, "executable": bool,
//             "rentEpoch": n, "space": n}   ("space" may be absent)
// with the members of each object in any order, each at most once, and JSON white space
// anywhere between tokens. Texts are printable ASCII without escapes; numbers are unsigned
// decimal integers that fit 64 bits. Any other text is declined as a whole (an error
// member, a result with a context, an unknown or repeated key, an escape, a fraction, a
// syntax error): the caller then reads it as a parsed JSON value, with that reader's
// outcome and error texts. Every text the pass takes reads the same through that reader.
#include <functional>
#include <string_view>

#include "tarvo_rpc_client_api/response.hpp"

namespace tarvo_rpc_client_api {

/// Takes one entry; false stops the pass, which then declines the text.
using KeyedAccountSink = std::function<bool(const RpcKeyedAccount& entry)>;

/// Reads `body` as a whole getProgramAccounts reply of the plain form, handing each entry
/// to `take` in order (the same object each time, refilled). True when the text was taken
/// whole; false when it is declined, possibly after some entries were handed on.
bool pass_program_accounts_reply(std::string_view body, const KeyedAccountSink& take);

}  // namespace tarvo_rpc_client_api
