#pragma once
// Tarvo-side helpers of the service: request ids, which program each instruction of a
// message calls, the bridge program's error in a failed simulation, and the bridge error
// name inside a failure text. Pure functions, apart from the request id's randomness.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <tarvo_program/message.hpp>
#include <tarvo_pubkey/pubkey.hpp>
#include <tarvo_rpc_client_api/simulation.hpp>

#include "models/error.hpp"

namespace helpers::tarvo_helper {

/// A fresh request id: a random version-4 UUID (from the system's entropy) in lower-case
/// hexadecimal without hyphens, 32 characters, so that it fits one address seed.
std::string generate_request_uuid();

/// The error code named between the first "[" of `message` and the first "]" after it,
/// when that text is one of the bridge errors the API reports (compared exactly); nothing
/// otherwise. "RequestedAmountTooLow", which the fee checks put there, is reported as
/// "InsufficientAmountForFees".
std::optional<models::error::ErrorCode> extract_bridge_instruction_error_from_message(std::string_view message);

/// Instruction position in a message (counted from 0 in 8 bits) to the program it calls.
using InstructionProgramMap = std::map<std::uint8_t, tarvo_pubkey::Pubkey>;

/// The program of each instruction, by its program-id index into the account keys. An
/// instruction whose index lies outside the keys gets no entry; a 257th instruction counts
/// as position 0 again and replaces that entry.
InstructionProgramMap extract_instruction_id_to_program_id_map(const tarvo_program::message::legacy::Message& message);

/// The failure text of a simulation whose error is a custom error of a bridge-program
/// instruction: "Tarvo transaction simulation resulted in an error in p_bridge program,
/// error: [{name}]" for a known code, "Tarvo transaction simulation resulted in an unknown
/// p_bridge error code: [{code}]" otherwise. Nothing for any other result.
std::optional<std::string> extract_bridge_instruction_error_from_simulation_result(
    const tarvo_rpc_client_api::RpcSimulateTransactionResult& result, InstructionProgramMap instruction_map);

}  // namespace helpers::tarvo_helper
