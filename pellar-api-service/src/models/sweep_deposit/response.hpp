#pragma once
// The reply of POST "/sweep-deposit": the same record, and writer, as a claim's reply.
#include "models/intent_execution/response.hpp"

namespace models::sweep_deposit::response {
using SweepDepositResponse = intent_execution::response::SseTraceUrlResponse;
}

namespace models::sweep_deposit {
using response::SweepDepositResponse;
}
