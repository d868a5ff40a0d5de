// Cost of the per-creation work on the service's side: BCS both ways, the digest, and
// signing under each scheme.
#include <benchmark/benchmark.h>

#include "sui_types/crypto.hpp"
#include "sui_types/transaction.hpp"

namespace {

using namespace sui_types::transaction;

// Builds one fixed transaction with an address input, a shared-object input, one Move call taking
// a type argument and both inputs, a sender and gas data, so every benchmark measures the same
// value.
TransactionData sample() {
  TransactionData data;
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(0x01);
  const ObjectID package(bytes);
  data.kind.inputs.push_back(pure_address(SuiAddress(bytes)));
  data.kind.inputs.push_back(ObjectArg(SharedObject{package, 12345, true}));
  data.kind.commands.push_back(ProgrammableMoveCall{
      package,
      "liquidity_pool",
      "create_sweep_account_for_user",
      {sui_types::type_tag::TypeTag::structure({package.to_address(), "liquidity_pool", "LIQUIDITY_POOL", {}})},
      {Argument::input(0), Argument::input(1)}});
  data.sender = SuiAddress(bytes);
  data.gas_data = GasData{{ObjectRef{package, 77, {}}}, SuiAddress(bytes), 750, 9000000};
  return data;
}

void BM_EncodeTransactionData(benchmark::State& state) {
  const auto data = sample();
  // DoNotOptimize keeps the encoded result in use, so the compiler cannot drop the call as unused.
  for (auto _ : state) benchmark::DoNotOptimize(data.to_bcs());
}
BENCHMARK(BM_EncodeTransactionData);

void BM_DecodeTransactionData(benchmark::State& state) {
  // The bytes are encoded once outside the loop, so only decoding is timed.
  const auto bytes = sample().to_bcs();
  for (auto _ : state) benchmark::DoNotOptimize(TransactionData::from_bcs(bytes));
}
BENCHMARK(BM_DecodeTransactionData);

void BM_TransactionDigest(benchmark::State& state) {
  const auto data = sample();
  for (auto _ : state) benchmark::DoNotOptimize(data.digest());
}
BENCHMARK(BM_TransactionDigest);

void BM_SignTransaction(benchmark::State& state) {
  std::array<std::uint8_t, 32> secret{};
  secret.fill(0x42);
  // Each benchmark argument, 0 to 2, is cast to a signature scheme. The key is built once from a
  // fixed secret, outside the timed loop.
  const auto key = *sui_types::crypto::SuiKeyPair::from_private_key(
      static_cast<sui_types::crypto::SignatureScheme>(state.range(0)), secret);
  const auto data = sample();
  for (auto _ : state) benchmark::DoNotOptimize(sui_types::crypto::sign_transaction(key, data));
}
BENCHMARK(BM_SignTransaction)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
