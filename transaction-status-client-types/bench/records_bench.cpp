// Reading cost of the records on the keeper path: a landed transaction's getTransaction
// result, and an account whose data comes compressed.
#include <benchmark/benchmark.h>

#include <string>

#include <json_record/json_record.hpp>
#include <tarvo_account_decoder_client_types/ui_account.hpp>
#include <tarvo_transaction_status_client_types/transaction.hpp>

namespace {

// Builds a getTransaction result whose logMessages array holds log_lines copies of one invoke
// line, comma-joined with no comma before the first; with 0 the array is empty.
std::string confirmed_transaction(std::size_t log_lines) {
  std::string logs;
  for (std::size_t i = 0; i < log_lines; ++i) {
    if (i != 0) logs += ",";
    logs += "\"Program 11111111111111111111111111111111 invoke [1]\"";
  }
  // The transaction is an 800-character text paired with its encoding, so reading goes through the
  // [text, encoding] shape rather than a JSON transaction.
  return R"({"slot": 42, "blockTime": 1700000000, "version": 0, "transaction": [")" + std::string(800, 'A') +
         R"(", "base64"], "meta": {"err": null, "status": {"Ok": null}, "fee": 5000, "preBalances": [1, 2, 3, 4],
         "postBalances": [1, 2, 3, 4], "innerInstructions": [{"index": 0, "instructions": [
         {"programIdIndex": 1, "accounts": [0, 2], "data": "3Bxs4"}]}], "logMessages": [)" + logs +
         R"(], "preTokenBalances": [], "postTokenBalances": [], "rewards": [], "computeUnitsConsumed": 15000}})";
}

void BM_ReadConfirmedTransaction(benchmark::State& state) {
  // Parsing happens once, outside the timed loop, so only the record reading is measured; the
  // dereference assumes the built text always parses.
  const auto value = *json_record::parse(confirmed_transaction(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) {
    auto read = tarvo_transaction_status_client_types::read_confirmed_transaction_json(value);
    benchmark::DoNotOptimize(read);
  }
}
// Runs with 4 and then 64 log lines, so the two timings show how reading cost grows with the log
// array.
BENCHMARK(BM_ReadConfirmedTransaction)->Arg(4)->Arg(64);

void BM_DecodeZstdAccount(benchmark::State& state) {
  // 18 bytes of text, made with the zstd tool.
  const tarvo_account_decoder_client_types::UiAccountData data{tarvo_account_decoder_client_types::UiAccountData::Binary{
      "KLUv/SQSkQAAdGFydm8gYWNjb3VudCBkYXRh37kzqQ==",
      tarvo_account_decoder_client_types::UiAccountEncoding::Base64Zstd}};
  // Each iteration decodes and decompresses the same account data again; nothing is cached between
  // runs.
  for (auto _ : state) {
    auto bytes = data.try_decode();
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_DecodeZstdAccount);

}  // namespace
