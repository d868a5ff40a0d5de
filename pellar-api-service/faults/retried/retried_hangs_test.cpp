// Hung calls that the service retries for long: a landing whose every send hangs, deposit
// transaction fetches whose every try hangs, each ending only after every attempt has timed
// out; beside them, each Sui node call of a new user's deposit addresses hung in turn (no
// Sui call is retried). Bystanders keep their pace and "/health" keeps answering at once.
// These rounds outlast the default test time-out; the suite has a time-out of its own.
#include "../hung_round.hpp"

namespace faults {
namespace {

using namespace waits;

constexpr const char* kNoLanding = "Failed to submit transaction after max retries";

const std::string kBaseHash = "0xab12cd34ab12cd34ab12cd34ab12cd34ab12cd34ab12cd34ab12cd34ab12cd34";
const std::string kArbitrumHash = "0xcd34ef56cd34ef56cd34ef56cd34ef56cd34ef56cd34ef56cd34ef56cd34ef56";
const std::string kSolanaSignature =
    "5VERv8NMvzbJMEkV8xnrLkEaWRtSz9CosKDYjCJjBRnbJLgp8uirBgmQpjKhoR4tjF3ZpRzrFmBV6UjKdiSZkQUW";

std::string evm_unread(const char* chain, std::uint32_t id, const std::string& hash) {
  return std::string(kVerify) + "Failed to retrieve " + chain + " transaction due to: Failed to retrieve evm transaction: " +
         hash + " from chain_id: " + std::to_string(id);
}

class RetriedHangs : public HungUpstreams {};

TEST_F(RetriedHangs, HungSendsAndDepositFetchesEndAfterEveryAttemptBesideEachHungSuiCall) {
  const Call swap_call = swap();
  const Call withdraw_call = withdraw();
  const auto landing = kLandingSendsHung + kHangSlack;
  const auto fetch = kDepositFetchHung + kHangSlack;
  run_round({{"tarvo", "sendTransaction"},
             {"base", "eth_getTransactionByHash"},
             {"arbitrum", "eth_getTransactionReceipt"},
             {"solana", "getTransaction"}},
            {{"POST /swap with sendTransaction hung", swap_call, 500,
              std::string("Failed to sign and send tarvo swap request transaction due to: ") + kNoLanding, landing},
             {"POST /withdraw with sendTransaction hung", withdraw_call, 500,
              std::string("Failed to sign and send tarvo withdrawal request transaction due to: ") + kNoLanding, landing},
             {"GET /deposit-addresses (a new user) with sendTransaction hung", fresh_deposit_addresses(), 500,
              kDepositAddresses + std::string(kNoLanding), landing},
             {"GET /multichain-receiver-deposit-addresses with sendTransaction hung", multichain_receiver(), 500,
              std::string("Failed to initialise multichain receiver PDA account due to: ") + kNoLanding, landing},
             {"POST /verify-deposit (Base) with eth_getTransactionByHash hung", verify_deposit(8453), 400,
              evm_unread("base", 8453, kBaseHash), fetch},
             {"POST /verify-deposit (Arbitrum) with eth_getTransactionReceipt hung", verify_deposit(42161), 400,
              evm_unread("arbitrum", 42161, kArbitrumHash), fetch},
             {"POST /verify-deposit (Solana) with getTransaction hung", verify_deposit(900), 400,
              std::string(kVerify) + "Failed to retrieve transaction from solana due to: Failed to retrieve solana "
                                     "transaction: " + kSolanaSignature + " details",
              fetch}},
            {kDocument, {"the Base quote", [] { return quote(8453); }}}, [](const RequestCounts& before) {
              // Once the four landings hang on their first send (the new user's past its Sui
              // calls), a new user's deposit addresses meet each Sui call hung in turn.
              ASSERT_TRUE(wait_for_requests(before, "tarvo sendTransaction", 4));
              const std::string lookup =
                  kDepositAddresses + std::string("Failed to verify if user has a sweep account already initialised on SUI due to: ");
              const std::string creation = kDepositAddresses + std::string("Failed to execute create sweep account for user due to: ");
              const std::string building = creation + "Failed to build sui create sweep account for user transaction due to: ";
              const auto sui = kSuiRequestTimeout + kHangSlack;
              run_phases("GET /deposit-addresses (a new user)", &UpstreamFaults::fresh_deposit_addresses,
                         {{"sui", "sui_getObject", 500, lookup, sui},
                          {"sui", "suix_getDynamicFields", 500, lookup, sui},
                          {"sui", "suix_getReferenceGasPrice", 500, creation, sui},
                          {"sui", "sui_getNormalizedMoveFunction", 500, building, sui},
                          {"sui", "suix_getOwnedObjects", 500, building, sui},
                          {"sui", "sui_executeTransactionBlock", 500,
                           creation + "Failed to create sui sweep account for user due to: Failed to execute sponsored "
                                      "transaction: ",
                           sui}});
            });
}

}  // namespace
}  // namespace faults
