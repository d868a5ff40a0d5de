// Reads arbitrary bytes as a getProgramAccounts reply with the one pass over its text: no
// text may crash it, hang it or read out of bounds, and a text it takes must read the same
// entries through the reader of the parsed value (the sender's parse limits).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "json_record/value.hpp"
#include "tarvo_rpc_client_api/program_accounts_pass.hpp"
#include "tarvo_rpc_client_api/response.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace api = tarvo_rpc_client_api;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (size > (1u << 20)) return 0;  // beyond the parse bound below
  std::vector<api::RpcKeyedAccount> passed;
  const bool taken = api::pass_program_accounts_reply(text, [&](const api::RpcKeyedAccount& entry) {
    passed.push_back(entry);
    return true;
  });
  if (!taken) return 0;
  auto parsed = json_record::parse(text, json_record::ParseLimits{128, 1u << 20});
  if (!parsed || !parsed->is_object()) std::abort();
  if (const auto* error = parsed->find("error"); error != nullptr && !error->is_null()) std::abort();
  const json_record::Value* result = parsed->find("result");
  if (result == nullptr) std::abort();
  auto list = api::read_program_accounts_json(*result);
  if (!list || list->value() != passed) std::abort();
  return 0;
}
