#pragma once

#include <string>

// Certificates made with openssl for one test, in `directory`: a certificate
// authority, a broker's certificate from it for 127.0.0.1, and a second
// authority that vouches for nothing here.
struct TestCertificates {
  explicit TestCertificates(const std::string& directory);

  std::string ca_file;
  std::string server_cert_file;
  std::string server_key_file;
  std::string other_ca_file;
};
