#pragma once
// Certificates for the tests of servers on loopback, made by the openssl
// command in the test's directory: a throwaway CA (ca.pem) signs the
// server's certificate for "localhost" (srv.pem, srv.key); a self-signed
// certificate (self.pem, self.key) stands for a server nobody vouches for.
#include <string>

#include "tests/support/test_certificates.h"

namespace tarvo::test_support {

struct ServerCertificates {
    std::string failure;  // the output of the step that failed; empty when all went well
    explicit ServerCertificates(const std::string& directory) {
        std::string d = "'" + directory + "/";
        const char* steps[] = {
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=TestCA -keyout {}ca.key' -out {}ca.pem'",
            "openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout {}srv.key' -out {}srv.csr'",
            "printf 'subjectAltName=DNS:localhost\\n' > {}srv.ext'",
            "openssl x509 -req -in {}srv.csr' -CA {}ca.pem' -CAkey {}ca.key' -CAcreateserial -days 2 -extfile {}srv.ext' -out {}srv.pem'",
            "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -addext subjectAltName=DNS:localhost -keyout {}self.key' -out {}self.pem'",
        };
        for (std::string s : steps) {
            for (std::size_t at; (at = s.find("{}")) != std::string::npos;) s.replace(at, 2, d);
            CommandResult r = run_command(s);
            if (r.code != 0) {
                failure = r.out;
                return;
            }
        }
    }
};

}  // namespace tarvo::test_support
