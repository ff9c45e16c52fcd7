#include "test_certificates.h"

#include <fstream>
#include <stdexcept>
#include <vector>

#include "child_process.h"

namespace {

// EC keys: made in milliseconds, where RSA takes a good part of a second.
const std::vector<std::string> kNewKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                          "-nodes"};

void Openssl(std::vector<std::string> arguments, const std::string& directory) {
  arguments.insert(arguments.begin(), "openssl");
  const std::string log = directory + "/openssl.log";
  if (RunCommand(arguments, log) != 0) throw std::runtime_error("openssl failed; see " + log);
}

void SelfSigned(const std::string& name, const std::string& directory) {
  std::vector<std::string> arguments = {"req", "-x509", "-days", "2", "-subj", "/CN=" + name};
  arguments.insert(arguments.end(), kNewKey.begin(), kNewKey.end());
  arguments.insert(arguments.end(),
                   {"-keyout", directory + "/" + name + ".key", "-out", directory + "/" + name + ".pem"});
  Openssl(arguments, directory);
}

}  // namespace

TestCertificates::TestCertificates(const std::string& directory)
    : ca_file(directory + "/test-ca.pem"),
      server_cert_file(directory + "/broker.pem"),
      server_key_file(directory + "/broker.key"),
      other_ca_file(directory + "/other-ca.pem") {
  SelfSigned("test-ca", directory);
  SelfSigned("other-ca", directory);
  std::vector<std::string> request = {"req",           "-subj", "/CN=127.0.0.1",          "-keyout",
                                      server_key_file, "-out",  directory + "/broker.csr"};
  request.insert(request.begin() + 1, kNewKey.begin(), kNewKey.end());
  Openssl(request, directory);
  std::ofstream(directory + "/broker.ext") << "subjectAltName=IP:127.0.0.1\n";
  Openssl({"x509", "-req", "-days", "2", "-in", directory + "/broker.csr", "-CA", ca_file, "-CAkey",
           directory + "/test-ca.key", "-CAcreateserial", "-extfile", directory + "/broker.ext", "-out",
           server_cert_file},
          directory);
}
