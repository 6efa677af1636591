/*
 * Makes a certificate authority and server certificates in memory with OpenSSL and writes them as
 * PEM files for tests to load. generate() creates the folder first, then both keys, the
 * self-signed authority, the server certificate signed by it, and the files. The authority's key
 * and certificate stay in memory, so issue() can sign further certificates later. Each failing
 * step ends in an empty result, and smart pointers release what was made until then.
 */
#include "platform/testing/TestCertificates.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <boost/asio/ip/address.hpp>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace qv::platform::testing {

namespace {

// These deleters let each early return below release its OpenSSL object or file; unique_ptr
// doesn't call them for null.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct FileClose {
    void operator()(FILE* file) const { std::fclose(file); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

// Values such as "hash" and "keyid:always" are worked out from the certificates in the context.
// The subject's public key must therefore be set before this runs, and an issuer needs its own key
// identifier already.
bool addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (!extension) return false;
    // X509_add_ext stores a copy, so the extension is freed here whether or not it was added; -1
    // appends it.
    bool added = X509_add_ext(cert, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return added;
}

// A certificate for `subjectKey` named `commonName`, signed by `issuerKey` (self-signed when
// `issuer` is null).
Cert makeCertificate(EVP_PKEY* subjectKey, const std::string& commonName, X509* issuer, EVP_PKEY* issuerKey,
                     const std::vector<std::pair<int, std::string>>& extensions) {
    Cert cert(X509_new());
    if (!cert) return nullptr;
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1) return nullptr;
    serial[0] &= 0x7F;  // positive
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    // Writes into the serial number that the certificate already owns. From here on `ok` carries
    // the first failure through the remaining steps, which are then skipped.
    bool ok = number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
    BN_free(number);
    // The version field counts from zero: 2 means version 3, the one that allows extensions.
    ok = ok && X509_set_version(cert.get(), 2) == 1;
    // Valid from one hour ago, which tolerates a clock that runs slightly behind, until one day
    // from now.
    ok = ok && X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) && X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_NAME* name = X509_get_subject_name(cert.get());
    ok = ok && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                          reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0) == 1;
    // The name is copied, so a self-signed certificate needs its own subject filled in before this
    // line.
    ok = ok && X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name) == 1;
    ok = ok && X509_set_pubkey(cert.get(), subjectKey) == 1;
    for (const auto& [nid, value] : extensions) ok = ok && addExtension(cert.get(), issuer ? issuer : cert.get(), nid, value);
    // Signing comes last because the signature covers all the fields and extensions set above.
    ok = ok && X509_sign(cert.get(), issuerKey, EVP_sha256()) > 0;
    return ok ? std::move(cert) : nullptr;
}

bool writeCertificate(const std::string& path, X509* cert) {
    std::unique_ptr<FILE, FileClose> file(std::fopen(path.c_str(), "w"));
    return file && PEM_write_X509(file.get(), cert) == 1;
}

bool writeKey(const std::string& path, EVP_PKEY* key) {
    std::unique_ptr<FILE, FileClose> file(std::fopen(path.c_str(), "w"));
    if (!file) return false;
    std::error_code ignored;
    // The mode is narrowed while the file is still empty, before the key is written into it; an
    // error here doesn't stop the writing.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                                 ignored);
    // No cipher is given, so the key is stored unencrypted and loads without a passphrase.
    return PEM_write_PrivateKey(file.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
}

std::string subjectAltNames(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        boost::system::error_code notAnAddress;
        boost::asio::ip::make_address(name, notAnAddress);
        if (!text.empty()) text += ",";
        text += (notAnAddress ? "DNS:" : "IP:") + name;
    }
    return text;
}

// A server certificate for `names` signed by `ca`.
Cert makeServerCertificate(EVP_PKEY* serverKey, const std::vector<std::string>& names, X509* ca, EVP_PKEY* caKey) {
    return makeCertificate(serverKey, names.empty() ? "localhost" : names.front(), ca, caKey,
                           {{NID_basic_constraints, "critical,CA:FALSE"},
                            {NID_key_usage, "critical,digitalSignature"},
                            {NID_ext_key_usage, "serverAuth"},
                            {NID_authority_key_identifier, "keyid:always"},
                            {NID_subject_alt_name, subjectAltNames(names)}});
}

}  // namespace

// Kept for issue(), and defined here so that the header needs no OpenSSL types.
struct TestCertificates::Authority {
    Key key;
    Cert cert;
};

TestCertificates::TestCertificates(ConstructionKey, std::string folder)
    : folder_(std::move(folder)),
      caFile_(folder_ + "/ca.pem"),
      certFile_(folder_ + "/server.pem"),
      keyFile_(folder_ + "/server-key.pem") {}

TestCertificates::~TestCertificates() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::unique_ptr<TestCertificates> TestCertificates::generate(const std::vector<std::string>& names) {
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "qv-certs-XXXXXX").string();
    if (error || !mkdtemp(pattern.data())) return nullptr;
    // Owns the folder from here on, so each failure below also removes it with its files.
    auto made = std::make_unique<TestCertificates>(ConstructionKey(), pattern);

    Key caKey(EVP_EC_gen("P-256"));
    Key serverKey(EVP_EC_gen("P-256"));
    if (!caKey || !serverKey) return nullptr;
    Cert ca = makeCertificate(caKey.get(), "Test Authority", nullptr, caKey.get(),
                              {{NID_basic_constraints, "critical,CA:TRUE"},
                               {NID_key_usage, "critical,keyCertSign,cRLSign"},
                               {NID_subject_key_identifier, "hash"}});
    if (!ca) return nullptr;
    Cert server = makeServerCertificate(serverKey.get(), names, ca.get(), caKey.get());
    if (!server) return nullptr;
    // The authority's private key is not written to disk.
    if (!writeCertificate(made->caFile_, ca.get()) || !writeCertificate(made->certFile_, server.get()) ||
        !writeKey(made->keyFile_, serverKey.get())) {
        return nullptr;
    }
    made->authority_ = std::make_unique<Authority>(Authority{std::move(caKey), std::move(ca)});
    return made;
}

std::optional<TestCertificates::Issued> TestCertificates::issue(const std::vector<std::string>& names) {
    Key key(EVP_EC_gen("P-256"));
    if (!key) return std::nullopt;
    Cert cert = makeServerCertificate(key.get(), names, authority_->cert.get(), authority_->key.get());
    if (!cert) return std::nullopt;
    // The first call writes issued-1.pem and issued-1-key.pem. The number rises before the files
    // are written, so a failed write uses it up.
    const std::string stem = folder_ + "/issued-" + std::to_string(++issued_);
    Issued issued{stem + ".pem", stem + "-key.pem"};
    if (!writeCertificate(issued.certFile, cert.get()) || !writeKey(issued.keyFile, key.get())) return std::nullopt;
    return issued;
}

}  // namespace qv::platform::testing
