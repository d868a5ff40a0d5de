#pragma once
// The headers of raw messages (the chain's own records and JSON readers): 8-bit counts
// for a legacy message and a batch step, 16-bit counts for a batch.
#include <tarvo_program/message_json.hpp>

namespace tarvo_transaction_status_client_types {

using tarvo_program::message::MessageHeader;
using tarvo_program::message::MessageHeaderLarge;

}  // namespace tarvo_transaction_status_client_types
