#pragma once
// A loopback port nothing listens on, for a client to meet a refused connection or for a
// server (often another process) to bind later.
//
// The port is drawn below the system's ephemeral range: a port the system hands out for
// "port 0" may be taken again at any moment as the local end of someone's outgoing
// connection, before the server that was meant to bind it does so.
#include <cstdint>

namespace test_support {

std::uint16_t unused_loopback_port();

}  // namespace test_support
