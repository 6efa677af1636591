#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv::platform::testing {

// A throw-away certificate authority and a server certificate signed by it, generated with
// OpenSSL when a test asks and written as PEM files into a fresh temporary folder, which goes
// away with the object; further server certificates for other names can be issued by the same
// authority. Nothing is committed and no tool is run. Any one thread at a time.
class TestCertificates {
public:
    // `names` are what the server certificate is valid for: host names, and addresses given
    // as dotted text. None when OpenSSL or the file system fails.
    static std::unique_ptr<TestCertificates> generate(
        const std::vector<std::string>& names = {"localhost", "127.0.0.1", "service.test"});

    ~TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    const std::string& folder() const { return folder_; }
    // The authority's certificate: what a client trusts.
    const std::string& caFile() const { return caFile_; }
    // The server's certificate and its private key.
    const std::string& certFile() const { return certFile_; }
    const std::string& keyFile() const { return keyFile_; }

    // A server certificate and its key, as PEM files.
    struct Issued {
        std::string certFile;
        std::string keyFile;
    };
    // Another server certificate signed by this authority, valid for `names` (host names,
    // wildcards such as "*.example.test", and dotted addresses). None when OpenSSL or the file
    // system fails.
    std::optional<Issued> issue(const std::vector<std::string>& names);

private:
    // Only the class's own factories can name this, so they alone construct it.
    struct ConstructionKey {
        explicit ConstructionKey() = default;
    };

public:
    TestCertificates(ConstructionKey, std::string folder);

private:
    struct Authority;

    std::string folder_;
    std::string caFile_;
    std::string certFile_;
    std::string keyFile_;
    std::unique_ptr<Authority> authority_;
    int issued_ = 0;
};

}  // namespace qv::platform::testing
