// Parse, read and write costs of a reply-sized document.
#include <json_record/json_record.hpp>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

// The fields are read from the keys accountIndex, mint, uiAmount and amount. uiAmount is optional,
// so an absent or null value reads as none.
struct Balance {
  std::uint8_t account_index = 0;
  std::string mint;
  std::optional<double> ui_amount;
  std::string amount;
};
auto json_description(json_record::tag_t<Balance>) {
  using json_record::field;
  return json_record::record<Balance>("Balance", field("accountIndex", &Balance::account_index),
                                      field("mint", &Balance::mint), field("uiAmount", &Balance::ui_amount),
                                      field("amount", &Balance::amount));
}

// Meta describes four of the document's keys; the document's extra "unknown" member has no field,
// so the reader must skip it.
struct Meta {
  std::uint64_t fee = 0;
  std::vector<std::uint64_t> pre_balances;
  std::vector<Balance> balances;
  std::vector<std::string> logs;
};
auto json_description(json_record::tag_t<Meta>) {
  using json_record::field;
  return json_record::record<Meta>("Meta", field("fee", &Meta::fee), field("preBalances", &Meta::pre_balances),
                                   field("balances", &Meta::balances), field("logMessages", &Meta::logs));
}

std::string document() {
  // The nested "unknown" member makes the parse and the record read walk and skip a subtree that
  // Meta never stores.
  std::string s = R"({"fee": 5000, "unknown": {"deep": [1, 2, {"x": null}]}, "preBalances": [)";
  for (int i = 0; i < 64; ++i) {
    if (i) s += ',';
    // The values start at 1000000000, so every entry is a ten-digit integer that fits a u64 field.
    s += std::to_string(1000000000ull + i);
  }
  s += R"(], "balances": [)";
  // 32 balance objects with identical fields except accountIndex 0..31, all within the u8 range of
  // account_index.
  for (int i = 0; i < 32; ++i) {
    if (i) s += ',';
    s += R"({"accountIndex": )" + std::to_string(i) +
         R"(, "mint": "So11111111111111111111111111111111111111112", "uiAmount": 12.5, "amount": "12500000"})";
  }
  s += R"(], "logMessages": [)";
  for (int i = 0; i < 32; ++i) {
    if (i) s += ',';
    s += R"("Program log: instruction step )";
    s += std::to_string(i);
    s += '"';
  }
  s += "]}";
  return s;
}

void BM_Parse(benchmark::State& state) {
  const std::string text = document();
  // DoNotOptimize keeps each parse result from being discarded. Throughput is counted in input
  // bytes per iteration.
  for (auto _ : state) benchmark::DoNotOptimize(json_record::parse(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Parse);

void BM_ReadRecord(benchmark::State& state) {
  const std::string text = document();
  // The text is parsed once outside the loop, so only the record read is timed; value() throws if
  // the parse fails.
  const auto value = json_record::parse(text).value();
  for (auto _ : state) benchmark::DoNotOptimize(json_record::read<Meta>(value));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadRecord);

// The text to the record in one pass, as a body or a reply is read.
void BM_ReadRecordFromText(benchmark::State& state) {
  const std::string text = document();
  // read_text parses and reads in buffered mode with duplicate keys refused, so this times both
  // steps together.
  for (auto _ : state) benchmark::DoNotOptimize(json_record::read_text<Meta>(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadRecordFromText);

void BM_WriteRecord(benchmark::State& state) {
  const auto meta = json_record::read<Meta>(json_record::parse(document()).value()).value();
  // Throughput is counted in written bytes, measured once before the loop, since every iteration
  // writes the same text.
  const std::size_t written = json_record::write_json(meta).size();
  for (auto _ : state) benchmark::DoNotOptimize(json_record::write_json(meta));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * written));
}
BENCHMARK(BM_WriteRecord);

}  // namespace
