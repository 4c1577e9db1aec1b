/*
 * Makes a set of test keys and certificates in its own folder by running one chain of openssl
 * commands. The commands are joined with &&, so the first failure stops the rest and leaves made_
 * false.
 */
#include "runtime/io/testing/test_pki.h"

#include <fstream>
#include <sstream>

namespace runtime_testing {

TestPki::TestPki() {
    folder_.WriteFile("ca.cnf",
                      "[ca]\ndefault_ca = test_ca\n"
                      "[test_ca]\ndatabase = index.txt\ncrlnumber = crlnumber\ndefault_md = sha256\n"
                      "default_crl_days = 2\n");
    // The openssl ca commands keep their records in these two files and need them to exist
    // beforehand; an empty index means nothing has been revoked yet.
    folder_.WriteFile("index.txt", "");
    folder_.WriteFile("crlnumber", "01\n");
    folder_.WriteFile("names.ext", "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
    const std::string new_key = " -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";
    std::string script = "cd '" + folder_.path() + "' && openssl req -x509" + new_key +
                         " -keyout ca.key -out ca.pem -days 2 -subj /CN=Test-CA";
    // Three certificates from the same CA: "server", for one, yields server.key, server.csr and
    // server.pem.
    for (const char* name : {"server", "client", "revoked"}) {
        const std::string n = name;
        script += " && openssl req" + new_key + " -keyout " + n + ".key -out " + n + ".csr -subj /CN=" + n +
                  " && openssl x509 -req -in " + n + ".csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2"
                  " -extfile names.ext -out " + n + ".pem";
    }
    // A second CA with a certificate of its own, which does not chain to ca.pem.
    script += " && openssl req -x509" + new_key + " -keyout other_ca.key -out other_ca.pem -days 2 -subj /CN=Other-CA"
              " && openssl req" + new_key + " -keyout other.key -out other.csr -subj /CN=other"
              " && openssl x509 -req -in other.csr -CA other_ca.pem -CAkey other_ca.key -CAcreateserial -days 2"
              " -extfile names.ext -out other.pem";
    // The stranger certificate is self-signed. Revoking must come before -gencrl, which lists what
    // index.txt holds at that moment.
    script += " && openssl req -x509" + new_key + " -keyout stranger.key -out stranger.pem -days 2 -subj /CN=stranger"
              " && openssl ca -config ca.cnf -keyfile ca.key -cert ca.pem -revoke revoked.pem"
              " && openssl ca -config ca.cnf -keyfile ca.key -cert ca.pem -gencrl -out crl.pem"
              " && cat ca.pem crl.pem > ca_with_crl.pem && cat ca.pem crl.pem other_ca.pem > two_cas_one_crl.pem";
    // The parentheses silence the whole chain, so "made" is the only output, and it appears only
    // if every command succeeded.
    made_ = RunCommand("( " + script + " ) >/dev/null 2>&1 && echo made").output == "made\n";
}

// A file that cannot be opened reads as an empty string.
std::string TestPki::Read(const std::string& file) const {
    std::ifstream in(Path(file), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace runtime_testing
