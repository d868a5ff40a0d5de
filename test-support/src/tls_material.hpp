#pragma once
// A throwaway certificate authority and a server certificate it issued, made at run time
// for the loopback TLS server of the tests.
#include <string>

namespace test_support {

struct TlsMaterial {
  std::string ca_certificate_pem;
  std::string server_certificate_pem;  // for "localhost" and 127.0.0.1
  std::string server_key_pem;
};

/// Makes a fresh CA and server certificate (P-256 keys, valid for a day).
TlsMaterial make_tls_material();

}  // namespace test_support
