/*
 * Tests tarvo_helper's reading of a Tarvo message and of its simulation.
 * extract_instruction_id_to_program_id_map maps each instruction's position to the key its program
 * index names. extract_bridge_instruction_error_from_simulation_result uses that map to turn a
 * custom code raised in a bridge instruction into a message, and
 * extract_bridge_instruction_error_from_message pulls a reply error code back out of such text.
 * The last test chains the three, from a simulated failure to the reply code.
 * generate_request_uuid is checked for its format and for repeats.
 */
#include "helpers/tarvo_helper.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <tarvo_instruction/error.hpp>
#include <tarvo_program_ids/program_ids.hpp>
#include <tarvo_transaction_error/transaction_error.hpp>

namespace {

using helpers::tarvo_helper::extract_bridge_instruction_error_from_message;
using helpers::tarvo_helper::extract_bridge_instruction_error_from_simulation_result;
using helpers::tarvo_helper::extract_instruction_id_to_program_id_map;
using helpers::tarvo_helper::generate_request_uuid;
using helpers::tarvo_helper::InstructionProgramMap;
using tarvo_instruction::error::InstructionError;
using tarvo_program::message::CompiledInstruction;
using tarvo_program::message::legacy::Message;
using tarvo_pubkey::Pubkey;
using tarvo_rpc_client_api::RpcSimulateTransactionResult;
using tarvo_transaction_error::TransactionError;

const Pubkey kBridge = tarvo_program_ids::BRIDGE_PROGRAM_ID;
const Pubkey kToken = tarvo_program_ids::TOKEN_PROGRAM_ID;

// 32 bytes all equal to fill, so each fill value gives a distinct key.
Pubkey key(std::uint8_t fill) {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(fill);
  return Pubkey(bytes);
}

// Keys: payer, token program, bridge program. Instructions call token, token, bridge.
Message three_instruction_message() {
  Message message;
  message.accountKeys = {key(1), kToken, kBridge};
  // The first field is the index into accountKeys of the instruction's program: 1 is the token
  // program and 2 the bridge program.
  message.instructions = {CompiledInstruction{1, {0}, {}}, CompiledInstruction{1, {0}, {}},
                          CompiledInstruction{2, {0}, {}}};
  return message;
}

TEST(InstructionProgramMap, MapsEachPositionToItsProgramAndSkipsIndicesOutOfRange) {
  Message message = three_instruction_message();
  // Program index 3 is past the three keys, so position 3 is left out of the map, while position
  // 4, with index 0, maps to the payer key(1).
  message.instructions.push_back(CompiledInstruction{3, {}, {}});  // no fourth key
  message.instructions.push_back(CompiledInstruction{0, {}, {}});
  const InstructionProgramMap expected{{0, kToken}, {1, kToken}, {2, kBridge}, {4, key(1)}};
  EXPECT_EQ(extract_instruction_id_to_program_id_map(message), expected);
}

TEST(InstructionProgramMap, IsEmptyForAMessageWithoutInstructions) {
  Message message;
  message.accountKeys = {key(1)};
  EXPECT_TRUE(extract_instruction_id_to_program_id_map(message).empty());
}

TEST(InstructionProgramMap, APositionPast255WrapsAndReplacesTheFirstEntry) {
  Message message;
  message.accountKeys = {kToken, kBridge};
  // Positions 0 to 255 all call the token program. The 257th instruction, at position 256, is
  // stored under position 0, so the map keeps 256 entries and its first one now names the bridge.
  message.instructions.assign(256, CompiledInstruction{0, {}, {}});
  message.instructions.push_back(CompiledInstruction{1, {}, {}});
  const auto map = extract_instruction_id_to_program_id_map(message);
  EXPECT_EQ(map.size(), 256u);
  EXPECT_EQ(map.at(0), kBridge);
  EXPECT_EQ(map.at(255), kToken);
}

RpcSimulateTransactionResult failed_with(std::optional<TransactionError> err) {
  RpcSimulateTransactionResult result;
  result.err = std::move(err);
  return result;
}

TEST(BridgeSimulationError, NamesTheBridgeErrorOfACustomCodeInABridgeInstruction) {
  // Codes with a bridge error name give the first text. Any other code gives the second text with
  // the number in decimal, up to the largest 32-bit value.
  const std::string known = "Tarvo transaction simulation resulted in an error in p_bridge program, error: ";
  const std::string unknown = "Tarvo transaction simulation resulted in an unknown p_bridge error code: ";
  struct Case {
    std::uint32_t code;
    std::string text;
  };
  const std::vector<Case> cases = {
      {0, known + "[UnsupportedChain]"},      {3, known + "[UnexpectedFeeAmount]"},
      {14, known + "[MismatchChainId]"},      {15, known + "[InvalidAccount]"},
      {16, known + "[ChainIdSuspended]"},     {17, known + "[Unauthorized]"},
      {18, known + "[IncorrectNumberOfAccounts]"}, {19, unknown + "[19]"},
      {4096, unknown + "[4096]"},             {4294967295u, unknown + "[4294967295]"},
  };
  const auto map = extract_instruction_id_to_program_id_map(three_instruction_message());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // Position 2 of the message is the bridge instruction, so every case here is a custom code
    // raised by the bridge program.
    const auto result = failed_with(TransactionError::instruction_error(2, InstructionError::custom(c.code)));
    EXPECT_EQ(extract_bridge_instruction_error_from_simulation_result(result, map), c.text);
  }
}

TEST(BridgeSimulationError, YieldsNothingForAnyOtherResult) {
  struct Case {
    const char* name;
    std::optional<TransactionError> err;
    InstructionProgramMap map;
  };
  const auto map = extract_instruction_id_to_program_id_map(three_instruction_message());
  // A message comes only from a custom code at a position the map names as the bridge program.
  // Each case breaks one of these conditions: no error, an error of the whole transaction, the
  // token program's position, an instruction error that is not custom, a position absent from the
  // map, or an empty map.
  const std::vector<Case> cases = {
      {"no error", std::nullopt, map},
      {"error of the whole transaction", TransactionError(TransactionError::BlockhashNotFound), map},
      {"custom code in a token-program instruction",
       TransactionError::instruction_error(0, InstructionError::custom(3)), map},
      {"bridge instruction failing without a custom code",
       TransactionError::instruction_error(2, InstructionError(InstructionError::MissingRequiredSignature)), map},
      {"position missing from the map", TransactionError::instruction_error(7, InstructionError::custom(3)), map},
      {"empty map", TransactionError::instruction_error(0, InstructionError::custom(3)), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(extract_bridge_instruction_error_from_simulation_result(failed_with(c.err), c.map), std::nullopt);
  }
}

TEST(GenerateRequestUuid, ThirtyTwoLowerHexDigitsOfAVersionFourUuid) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = generate_request_uuid();
    SCOPED_TRACE(id);
    ASSERT_EQ(id.size(), 32u);
    for (char c : id) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    // Offsets 12 and 16 are the version and variant places of a UUID v4 with its hyphens removed:
    // offset 14 of the hyphenated form loses the two hyphens before it, and offset 19 loses three.
    EXPECT_EQ(id[12], '4');
    EXPECT_NE(std::string("89ab").find(id[16]), std::string::npos);
    // Two hundred ids in a row must all differ.
    EXPECT_TRUE(seen.insert(id).second) << "ids repeat";
  }
}

TEST(ExtractBridgeInstructionError, FirstBracketPairOnlyAndExactNames) {
  const std::string simulation = "Tarvo transaction simulation resulted in an error in p_bridge program, error: ";
  struct Case {
    std::string text;
    std::optional<std::string> code;
  };
  // Matching is exact and case-sensitive, with no trimming, and takes the text between the first
  // "[" and the first "]" after it. Most names map to themselves, but RequestedAmountTooLow maps
  // to InsufficientAmountForFees, while InsufficientAmountForFees in brackets gives nothing.
  const Case cases[] = {
      {"[Unauthorized]", "Unauthorized"},
      {"[InvalidAccount]", "InvalidAccount"},
      {simulation + "[MismatchChainId]", "MismatchChainId"},
      {"x [UnsupportedChainId] y", "UnsupportedChainId"},
      {"[InsufficientBalance]", "InsufficientBalance"},
      {"[MismatchHashedAddress]", "MismatchHashedAddress"},
      {"Requested amount is too low to cover the swap fee [RequestedAmountTooLow]", "InsufficientAmountForFees"},
      {"[IncorrectNumberOfAccounts]", "IncorrectNumberOfAccounts"},
      {"[DepositRequestAlreadySwept]", "DepositRequestAlreadySwept"},
      {"[BytesToAddressConversionFailed]", "BytesToAddressConversionFailed"},
      // Bridge errors outside the table, and names that are not exact.
      {simulation + "[RequestNotFound]", std::nullopt},
      {simulation + "[ChainIdSuspended]", std::nullopt},
      {simulation + "[UnsupportedChain]", std::nullopt},
      {"[InsufficientAmountForFees]", std::nullopt},
      {"[mismatchchainid]", std::nullopt},
      {"[ MismatchChainId]", std::nullopt},
      {"[MismatchChainId ]", std::nullopt},
      {"[]", std::nullopt},
      {"[MismatchChainId", std::nullopt},
      {"MismatchChainId]", std::nullopt},
      {"no brackets", std::nullopt},
      {"", std::nullopt},
      // Only the first pair counts; a "]" before the first "[" is passed over.
      {"[Nope] then [Unauthorized]", std::nullopt},
      {"a ] b [Unauthorized]", "Unauthorized"},
      {"[[Unauthorized]]", std::nullopt},
      {"Tarvo transaction simulation resulted in an unknown p_bridge error code: [16]", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto code = extract_bridge_instruction_error_from_message(c.text);
    ASSERT_EQ(code.has_value(), c.code.has_value());
    if (code) {
      // Every code found is of the bridge instruction kind and carries the matched name as its
      // text.
      EXPECT_EQ(code->kind(), models::ErrorCode::Kind::BridgeInstructionError);
      EXPECT_EQ(code->text(), *c.code);
    }
  }
}

// What a failed landing reports reaches the error reply: a bridge error of the table gives
// its code, one outside it (code 16 included) and an unknown code give none.
TEST(BridgeSimulationError, ItsTextCarriesTheCodeOfTheErrorReply) {
  struct Case {
    std::uint32_t code;
    std::optional<std::string> reply_code;
  };
  // 14 and 17 are named in both tables, while 16 has the simulation name ChainIdSuspended, which
  // the reply table lacks.
  const Case cases[] = {{14, "MismatchChainId"}, {17, "Unauthorized"}, {16, std::nullopt}, {9, std::nullopt},
                        {4096, std::nullopt}};
  const auto map = extract_instruction_id_to_program_id_map(three_instruction_message());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const auto text = extract_bridge_instruction_error_from_simulation_result(
        failed_with(TransactionError::instruction_error(2, InstructionError::custom(c.code))), map);
    // The simulation text is present for every code here, since position 2 is the bridge
    // instruction and the error is custom.
    ASSERT_TRUE(text);
    const auto code = extract_bridge_instruction_error_from_message(*text);
    ASSERT_EQ(code.has_value(), c.reply_code.has_value());
    if (code) {
      EXPECT_EQ(code->text(), *c.reply_code);
    }
  }
}

}  // namespace
