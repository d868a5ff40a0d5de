/*
 * Checks the numbers and names of RPC request kinds. A table fixes the number, method text and
 * debug text of selected kinds, including two whose method text already begins with an upper-case
 * letter. A sweep over every numbered kind checks that method texts are distinct and that each
 * debug text is its method text with the first letter upper-cased. A last test covers custom
 * requests, which report number 0 and carry their own method text.
 */
#include "tarvo_rpc_client_api/request.hpp"

#include <cctype>
#include <set>

#include <gtest/gtest.h>

namespace {

using tarvo_rpc_client_api::request::kRequestKindCount;
using tarvo_rpc_client_api::request::RpcRequest;
using tarvo_rpc_client_api::request::RpcRequestKind;

TEST(RpcRequest, KindsSentByTheServiceAndIrregularNames) {
  // Each row ties a kind to the number it must report and its two expected texts; in rows 64 and
  // 65 the method text is already capitalised, so it equals the debug text.
  struct Row {
    std::size_t number;
    RpcRequestKind kind;
    const char* debug;
    const char* method;
  };
  const Row rows[] = {
      {1, RpcRequestKind::DeregisterNode, "DeregisterNode", "deregisterNode"},
      {2, RpcRequestKind::GetAccountInfo, "GetAccountInfo", "getAccountInfo"},
      {22, RpcRequestKind::GetLatestBlockhash, "GetLatestBlockhash", "getLatestBlockhash"},
      {28, RpcRequestKind::GetProgramAccounts, "GetProgramAccounts", "getProgramAccounts"},
      {48, RpcRequestKind::GetTransaction, "GetTransaction", "getTransaction"},
      {56, RpcRequestKind::SendTransaction, "SendTransaction", "sendTransaction"},
      {57, RpcRequestKind::SimulateTransaction, "SimulateTransaction", "simulateTransaction"},
      {59, RpcRequestKind::SubmitCrossChainDeposit, "SubmitCrossChainDeposit", "submitCrossChainDeposit"},
      {64, RpcRequestKind::SignCrossChainSwap, "SignCrossChainSwap", "SignCrossChainSwap"},
      {65, RpcRequestKind::SignCrossChainWithdrawal, "SignCrossChainWithdrawal", "SignCrossChainWithdrawal"},
      {67, RpcRequestKind::SignCrossChainInvalidation, "SignCrossChainInvalidation", "signCrossChainInvalidation"},
      {75, RpcRequestKind::GetEpochValidators, "GetEpochValidators", "getEpochValidators"},
  };
  for (const auto& row : rows) {
    // The loop runs every row in one test, so each failure is labelled with the row's method text.
    SCOPED_TRACE(row.method);
    const RpcRequest request(row.kind);
    EXPECT_EQ(request.number(), row.number);
    EXPECT_EQ(request.method(), row.method);
    EXPECT_EQ(request.debug(), row.debug);
  }
}

TEST(RpcRequest, EveryKindHasADistinctMethodNameAndItsDebugNameIsItCapitalised) {
  std::set<std::string> methods;
  // Starts at 1 because 0 is the number a custom request reports. The cast of each number to
  // RpcRequestKind relies on the kinds being numbered consecutively up to kRequestKindCount.
  for (std::size_t n = 1; n < kRequestKindCount; ++n) {
    const RpcRequest request(static_cast<RpcRequestKind>(n));
    const std::string method(request.method());
    ASSERT_FALSE(method.empty()) << n;
    // insert reports false in .second for a repeat, so two kinds with the same method text fail
    // here.
    EXPECT_TRUE(methods.insert(method).second) << method;
    std::string capitalised = method;
    // toupper needs an unsigned char value, hence the cast before the char is passed.
    capitalised[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(capitalised[0])));
    EXPECT_EQ(request.debug(), capitalised);
  }
  // With every insert succeeding, 75 names means numbers 1 through 75, so kRequestKindCount is 76.
  EXPECT_EQ(methods.size(), 75u);
}

TEST(RpcRequest, CustomCarriesItsOwnMethodText) {
  const auto request = RpcRequest::custom("getFancyThing \"v2\"");
  EXPECT_EQ(request.number(), 0u);
  EXPECT_EQ(request.method(), "getFancyThing \"v2\"");
  // The debug text quotes the method text and escapes its inner quotes.
  EXPECT_EQ(request.debug(), R"(Custom { method: "getFancyThing \"v2\"" })");
  // Custom requests compare by their text here: a different text is unequal, the same text equal.
  EXPECT_NE(request, RpcRequest::custom("other"));
  EXPECT_EQ(request, RpcRequest::custom("getFancyThing \"v2\""));
  // The debug form quotes as every other debug form does, control characters included.
  EXPECT_EQ(RpcRequest::custom("a\tb\x01\\").debug(), R"(Custom { method: "a\tb\u{1}\\" })");
}

}  // namespace
