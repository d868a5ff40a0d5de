/*
 * Golden tests for the JSON writers of the RPC request configs. Each case builds a config, writes
 * it with the matching write_*_json function, serialises the Value with json_record::Writer and
 * compares the exact text. The expected texts fix the member order and decide which unset options
 * are written as null and which are left out, so any change in a writer shows up as a text
 * mismatch. A second test checks the text of each commitment level and each account encoding.
 */
#include <gtest/gtest.h>

#include <json_record/write.hpp>

#include "tarvo_rpc_client_api/config.hpp"

namespace trca = tarvo_rpc_client_api;
using tarvo_account_decoder_client_types::UiAccountEncoding;
using tarvo_transaction_status_client_types::UiTransactionEncoding;

namespace {

// take() is called on an rvalue writer, so the writer is moved from and must not be used
// afterwards.
std::string text(const json_record::Value& value) {
  json_record::Writer writer;
  writer.value(value);
  return std::move(writer).take();
}

// Builds the query the sync cases share: one memcmp filter of a single raw byte at offset 0,
// base64 account data and processed commitment.
trca::RpcProgramAccountsConfig sync_query(std::uint8_t first_byte) {
  trca::RpcProgramAccountsConfig config;
  config.filters = std::vector{trca::RpcFilterType::memcmp(trca::MemcmpFilter::new_raw_bytes(0, {first_byte}))};
  config.account_config.encoding = UiAccountEncoding::Base64;
  config.account_config.commitment = trca::CommitmentConfig::processed();
  return config;
}

// One case: a name for failure output, the written Value, and the exact text it must serialise to.
struct Golden {
  std::string_view name;
  json_record::Value written;
  std::string_view expected;
};

std::vector<Golden> goldens() {
  std::vector<Golden> out;
  // Account read of a key at "processed".
  trca::RpcAccountReadConfig account;
  account.encoding = UiAccountEncoding::Base64Zstd;
  account.commitment = trca::CommitmentConfig::processed();
  // Members come out in a fixed order: encoding, dataSlice, commitment, minContextSlot.
  out.push_back({"account_read_processed", trca::write_account_read_config_json(account),
                 R"({"encoding":"base64+zstd","dataSlice":null,"commitment":"processed","minContextSlot":null})"});
  trca::RpcAccountReadConfig bare;
  bare.data_slice = trca::UiDataSliceConfig{8, 32};
  // With commitment unset, that member is omitted rather than written as null, unlike encoding and
  // minContextSlot.
  out.push_back({"account_read_without_commitment", trca::write_account_read_config_json(bare),
                 R"({"encoding":null,"dataSlice":{"offset":8,"length":32},"minContextSlot":null})"});
  out.push_back({"commitment", trca::write_commitment_config_json(trca::CommitmentConfig::processed()),
                 R"({"commitment":"processed"})"});
  // A default CommitmentConfig writes as finalized.
  out.push_back({"commitment_default", trca::write_commitment_config_json(trca::CommitmentConfig{}),
                 R"({"commitment":"finalized"})"});

  // Keeper landing: simulate as completed by the call (encoding and commitment filled in).
  trca::RpcSimulateTransactionConfig simulate;
  simulate.sig_verify = true;
  simulate.commitment = trca::CommitmentConfig::finalized();
  simulate.encoding = UiTransactionEncoding::Base64;
  // replaceRecentBlockhash and innerInstructions are written as false when not set, and sigVerify
  // is kept as given.
  out.push_back({"simulate_keeper", trca::write_simulate_transaction_config_json(simulate),
                 R"({"sigVerify":true,"replaceRecentBlockhash":false,"commitment":"finalized","encoding":"base64","accounts":null,"minContextSlot":null,"innerInstructions":false})"});
  trca::RpcSimulateTransactionConfig unset;
  unset.sig_verify = true;
  // Without a commitment the member disappears, as in the account read, but encoding, accounts and
  // minContextSlot stay as null.
  out.push_back({"simulate_unset", trca::write_simulate_transaction_config_json(unset),
                 R"({"sigVerify":true,"replaceRecentBlockhash":false,"encoding":null,"accounts":null,"minContextSlot":null,"innerInstructions":false})"});
  trca::RpcSimulateTransactionConfig with_accounts;
  with_accounts.accounts = trca::RpcSimulateTransactionAccountsConfig{UiAccountEncoding::Base64, {"k1", "k2"}};
  with_accounts.min_context_slot = 9;
  with_accounts.inner_instructions = true;
  // The accounts config writes its encoding and then its addresses in order. min_context_slot 9
  // and inner_instructions true replace the null and false defaults.
  out.push_back({"simulate_accounts", trca::write_simulate_transaction_config_json(with_accounts),
                 R"({"sigVerify":false,"replaceRecentBlockhash":false,"encoding":null,"accounts":{"encoding":"base64","addresses":["k1","k2"]},"minContextSlot":9,"innerInstructions":true})"});

  trca::RpcSendTransactionConfig send;
  send.skip_preflight = true;
  send.preflight_commitment = trca::CommitmentLevel::Processed;
  send.encoding = UiTransactionEncoding::Base64;
  // preflightCommitment is a bare level, written as its lower-case name.
  out.push_back({"send_keeper", trca::write_send_transaction_config_json(send),
                 R"({"skipPreflight":true,"preflightCommitment":"processed","encoding":"base64","maxRetries":null,"minContextSlot":null})"});
  trca::RpcSendTransactionConfig send_unset;
  send_unset.max_retries = 3;
  // Unlike commitment in the other configs, an unset preflightCommitment is written as null, and
  // skipPreflight defaults to false.
  out.push_back({"send_unset", trca::write_send_transaction_config_json(send_unset),
                 R"({"skipPreflight":false,"preflightCommitment":null,"encoding":null,"maxRetries":3,"minContextSlot":null})"});

  trca::RpcTransactionFetchConfig fetch;
  fetch.encoding = UiTransactionEncoding::Base64;
  fetch.commitment = trca::CommitmentConfig::confirmed();
  // Version 0 is written as the number 0, not as absent.
  fetch.max_supported_transaction_version = 0;
  out.push_back({"fetch_keeper", trca::write_transaction_fetch_config_json(fetch),
                 R"({"encoding":"base64","commitment":"confirmed","maxSupportedTransactionVersion":0})"});
  // An empty fetch config omits commitment and writes the other two members as null.
  out.push_back({"fetch_unset", trca::write_transaction_fetch_config_json({}),
                 R"({"encoding":null,"maxSupportedTransactionVersion":null})"});

  // The four sync jobs select by the account's first byte.
  const std::pair<std::string_view, std::uint8_t> syncs[] = {
      {"sync_chain_config", 3}, {"sync_whitelisted_mints", 1}, {"sync_deposit_addresses", 0}, {"sync_unified_mints", 2}};
  for (const auto& [name, byte] : syncs) {
    // The ternary chain picks the expected text by byte, and the four texts differ only in the
    // filter byte. Raw bytes are written with encoding "bytes" and a JSON array of numbers.
    out.push_back({name, trca::write_program_accounts_config_json(sync_query(byte)),
                   byte == 3 ? R"({"filters":[{"memcmp":{"offset":0,"encoding":"bytes","bytes":[3]}}],"encoding":"base64","dataSlice":null,"commitment":"processed","minContextSlot":null,"withContext":null,"sortResults":null})"
                   : byte == 1 ? R"({"filters":[{"memcmp":{"offset":0,"encoding":"bytes","bytes":[1]}}],"encoding":"base64","dataSlice":null,"commitment":"processed","minContextSlot":null,"withContext":null,"sortResults":null})"
                   : byte == 0 ? R"({"filters":[{"memcmp":{"offset":0,"encoding":"bytes","bytes":[0]}}],"encoding":"base64","dataSlice":null,"commitment":"processed","minContextSlot":null,"withContext":null,"sortResults":null})"
                               : R"({"filters":[{"memcmp":{"offset":0,"encoding":"bytes","bytes":[2]}}],"encoding":"base64","dataSlice":null,"commitment":"processed","minContextSlot":null,"withContext":null,"sortResults":null})"});
  }
  // Sweep of a deposit: 32 bytes of a Sui address at offset 104.
  trca::RpcProgramAccountsConfig sweep;
  std::vector<std::uint8_t> sui(32);
  // Byte i is i*8, so the 32 values run 0, 8, ... 248, and all of them fit in a byte.
  for (std::size_t i = 0; i < sui.size(); ++i) sui[i] = static_cast<std::uint8_t>(i * 8);
  sweep.filters = std::vector{trca::RpcFilterType::memcmp(trca::MemcmpFilter::new_raw_bytes(104, sui))};
  sweep.account_config.encoding = UiAccountEncoding::Base64;
  sweep.account_config.commitment = trca::CommitmentConfig::confirmed();
  out.push_back({"sweep_deposit", trca::write_program_accounts_config_json(sweep),
                 R"({"filters":[{"memcmp":{"offset":104,"encoding":"bytes","bytes":[0,8,16,24,32,40,48,56,64,72,80,88,96,104,112,120,128,136,144,152,160,168,176,184,192,200,208,216,224,232,240,248]}}],"encoding":"base64","dataSlice":null,"commitment":"confirmed","minContextSlot":null,"withContext":null,"sortResults":null})"});

  trca::RpcProgramAccountsConfig no_filters;
  no_filters.with_context = true;
  no_filters.sort_results = false;
  // With no filters set, the member is null and no commitment is written; the set booleans replace
  // the null withContext and sortResults.
  out.push_back({"program_accounts_no_filters", trca::write_program_accounts_config_json(no_filters),
                 R"({"filters":null,"encoding":null,"dataSlice":null,"minContextSlot":null,"withContext":true,"sortResults":false})"});
  trca::RpcProgramAccountsConfig empty_filters;
  empty_filters.filters = std::vector<trca::RpcFilterType>{};
  // An empty filter vector is written as [], which differs from the null of an unset one.
  out.push_back({"program_accounts_empty_filters", trca::write_program_accounts_config_json(empty_filters),
                 R"({"filters":[],"encoding":null,"dataSlice":null,"minContextSlot":null,"withContext":null,"sortResults":null})"});

  // A data size filter writes as a one-member object.
  out.push_back({"filter_data_size", trca::write_filter_json(trca::RpcFilterType::data_size(3304)),
                 R"({"dataSize":3304})"});
  // Base58 and base64 filters carry their text unchanged under bytes, with encoding naming the
  // form.
  out.push_back({"filter_base58", trca::write_filter_json(trca::RpcFilterType::memcmp(
                                      trca::MemcmpFilter::new_base58_encoded(8, "2NEpo7TZRRrLZSi2U"))),
                 R"({"memcmp":{"offset":8,"encoding":"base58","bytes":"2NEpo7TZRRrLZSi2U"}})"});
  out.push_back({"filter_base64", trca::write_filter_json(trca::RpcFilterType::memcmp(
                                      trca::MemcmpFilter::new_base64_encoded(8, "SGVsbG8="))),
                 R"({"memcmp":{"offset":8,"encoding":"base64","bytes":"SGVsbG8="}})"});
  // The token account state filter carries no data, so it writes as a bare string rather than an
  // object.
  out.push_back({"filter_token_account_state", trca::write_filter_json(trca::RpcFilterType::token_account_state()),
                 R"("tokenAccountState")"});
  return out;
}

TEST(ConfigWriters, GoldenTexts) {
  for (const auto& g : goldens()) {
    // The name is streamed so that a mismatch says which case failed.
    EXPECT_EQ(text(g.written), g.expected) << g.name;
  }
}

TEST(ConfigWriters, EnumerationTexts) {
  EXPECT_EQ(trca::to_string(trca::CommitmentLevel::Processed), "processed");
  EXPECT_EQ(trca::to_string(trca::CommitmentLevel::Confirmed), "confirmed");
  EXPECT_EQ(trca::to_string(trca::CommitmentLevel::Finalized), "finalized");
  const std::pair<UiAccountEncoding, std::string_view> encodings[] = {
      {UiAccountEncoding::Binary, "binary"},         {UiAccountEncoding::Base58, "base58"},
      {UiAccountEncoding::Base64, "base64"},         {UiAccountEncoding::JsonParsed, "jsonParsed"},
      {UiAccountEncoding::Base64Zstd, "base64+zstd"}};
  for (const auto& [encoding, name] : encodings) {
    trca::RpcAccountReadConfig config;
    config.encoding = encoding;
    // Only encoding is set, so each text has a null dataSlice and minContextSlot and no commitment
    // member.
    EXPECT_EQ(text(trca::write_account_read_config_json(config)),
              R"({"encoding":")" + std::string(name) + R"(","dataSlice":null,"minContextSlot":null})");
  }
}

}  // namespace
