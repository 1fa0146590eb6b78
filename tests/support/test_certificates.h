#pragma once
// Certificates for the signing tests, made by the openssl command in a
// directory of the test's own: a self-signed certificate with its key as a
// PKCS#12 file, with the validity dates and serial number the test needs.
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace tarvo::test_support {

struct CommandResult {
    int code = -1;
    std::string out;
};

// Runs a fixed command line of the test (bounded by `timeout`), output and errors together.
inline CommandResult run_command(const std::string& command) {
    CommandResult r;
    std::FILE* p = ::popen(("timeout 120 " + command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
    int status = ::pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Writes `dir`/`name`.p12 (and `name`.pem, the certificate) for the common
// name `cn`, valid from `start` to `end` ("YYYYMMDDhhmmssZ"), with the serial
// number `serial` (hexadecimal) and the PKCS#12 password `password`. The
// output of the failing step, or empty when all went well.
inline std::string make_certificate(const std::string& dir, const std::string& name, const std::string& cn,
                                    const std::string& start, const std::string& end, const std::string& serial,
                                    const std::string& password) {
    std::string work = dir + "/." + name + "-ca";
    if (run_command("mkdir -p '" + work + "'").code != 0) return "mkdir";
    std::ofstream(work + "/ca.cnf") << "[ca]\ndefault_ca = own\n[own]\ndatabase = " << work << "/index.txt\n"
                                    << "new_certs_dir = " << work << "\nserial = " << work << "/serial\n"
                                    << "default_md = sha256\nunique_subject = no\npolicy = any\n[any]\ncommonName = supplied\n";
    std::ofstream(work + "/index.txt").close();
    std::ofstream(work + "/serial") << serial << "\n";
    std::string w = "'" + work + "/";
    CommandResult r = run_command("openssl req -new -newkey rsa:2048 -nodes -subj '/CN=" + cn + "' -keyout " + w +
                                  "key.pem' -out " + w + "request.csr'");
    if (r.code != 0) return r.out;
    r = run_command("openssl ca -config " + w + "ca.cnf' -selfsign -keyfile " + w + "key.pem' -in " + w +
                    "request.csr' -startdate " + start + " -enddate " + end + " -batch -notext -out '" + dir + "/" +
                    name + ".pem'");
    if (r.code != 0) return r.out;
    r = run_command("openssl pkcs12 -export -passout pass:" + password + " -inkey " + w + "key.pem' -in '" + dir +
                    "/" + name + ".pem' -out '" + dir + "/" + name + ".p12'");
    if (r.code != 0) return r.out;
    run_command("rm -r '" + work + "'");
    return {};
}

}  // namespace tarvo::test_support
