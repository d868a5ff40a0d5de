// Reads arbitrary bytes as a getTransaction result: no input may crash, hang, read out
// of bounds or grow memory without bound, and whatever reads must be walkable.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <json_record/json_record.hpp>
#include <tarvo_transaction_status_client_types/transaction.hpp>

namespace tsct = tarvo_transaction_status_client_types;

namespace {

void walk(const tsct::UiTransactionStatusMeta& meta) {
  if (meta.err) (void)meta.err->message();
  if (!meta.status) (void)meta.status.error().debug();
  if (const auto* inner = meta.inner_instructions.get()) {
    for (const auto& group : *inner) (void)tsct::debug_string(group);
  }
  if (const auto* data = meta.return_data.get()) (void)tsct::debug_string(*data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  json_record::ParseLimits limits;
  limits.max_bytes = 1 << 20;
  auto value = json_record::parse(text, limits);
  if (!value) return 0;
  auto read = tsct::read_confirmed_transaction_json(*value);
  if (!read) {
    (void)read.error().message();
    return 0;
  }
  if (read->transaction.meta) walk(*read->transaction.meta);
  if (read->transaction.batch_step_metas) {
    for (const auto& meta : *read->transaction.batch_step_metas) walk(meta);
  }
  return 0;
}
