// Web sites on 127.0.0.1 for tests of the web fetcher: one plain HTTP and one HTTPS server
// (cpp-httplib), with a certificate authority and server certificate made with OpenSSL when
// the sites start. The fetcher reaches them under test host names through its connect-to
// routing, so links keep their usual form (https://site.test/x on port 443):
//   site.test   answers over http and https;
//   plain.test  answers over http only (its https port refuses connections);
//   any further host names the test asks for answer like site.test (so real site names that
//   the clipper has rules for can be served locally).
// The certificate also holds 127.0.0.1, for clients that reach the https port by address.
// Both servers run the routes the test registers and remember every request they saw.
#pragma once

#include "LoopbackPort.hpp"
#include "Support/TemporaryDirectory.hpp"

#include <cstdio>
#include <functional>
#include <httplib.h>
#include <mutex>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quillet::testing {

class LocalWebSites {
public:
    struct Seen {
        std::string scheme; // "http" or "https"
        std::string host;   // the Host header
        std::string path;
        httplib::Headers headers;
    };
    // Registers the routes of one server; `scheme` tells which of the two it is.
    using Routes = std::function<void(httplib::Server& server, const std::string& scheme)>;

    explicit LocalWebSites(const Routes& routes, std::vector<std::string> moreHosts = {})
        : hosts_(std::move(moreHosts)) {
        hosts_.insert(hosts_.begin(), "site.test");
        makeCertificate();
        https_ = std::make_unique<httplib::SSLServer>(certificate_, key_);
        if (!https_->is_valid()) throw std::runtime_error("TLS server could not start");
        for (auto [server, scheme] : {std::pair<httplib::Server*, std::string>{&http_, "http"},
                                      std::pair<httplib::Server*, std::string>{https_.get(), "https"}}) {
            server->set_logger([this, scheme](const httplib::Request& request, const httplib::Response&) {
                std::lock_guard guard(mutex_);
                seen_.push_back({scheme, request.get_header_value("Host"), request.path, request.headers});
            });
            routes(*server, scheme);
        }
        httpPort_ = http_.bind_to_any_port("127.0.0.1");
        httpsPort_ = https_->bind_to_any_port("127.0.0.1");
        closedPort_ = bench::closedLoopbackPort();
        threads_.emplace_back([this] { http_.listen_after_bind(); });
        threads_.emplace_back([this] { https_->listen_after_bind(); });
        while (!http_.is_running() || !https_->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LocalWebSites() {
        http_.stop();
        https_->stop();
        for (std::thread& thread : threads_)
            thread.join();
        X509_free(certificate_);
        EVP_PKEY_free(key_);
    }
    LocalWebSites(const LocalWebSites&) = delete;
    LocalWebSites& operator=(const LocalWebSites&) = delete;

    // Entries for the fetcher's connect-to routing.
    std::vector<std::string> connectTo() const {
        const std::string http = std::to_string(httpPort_), https = std::to_string(httpsPort_);
        std::vector<std::string> entries = {"plain.test:80:127.0.0.1:" + http,
                                            "plain.test:443:127.0.0.1:" + std::to_string(closedPort_)};
        for (const std::string& host : hosts_) {
            entries.push_back(host + ":80:127.0.0.1:" + http);
            entries.push_back(host + ":443:127.0.0.1:" + https);
        }
        return entries;
    }
    std::string certificateAuthority() const { return (directory_ / "authority.pem").string(); }
    int httpPort() const { return httpPort_; }
    int httpsPort() const { return httpsPort_; }

    std::vector<Seen> seen() const {
        std::lock_guard guard(mutex_);
        return seen_;
    }

private:
    void makeCertificate() {
        key_ = EVP_EC_gen("P-256");
        certificate_ = X509_new();
        X509_set_version(certificate_, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate_), 1);
        X509_gmtime_adj(X509_getm_notBefore(certificate_), -3600);
        X509_gmtime_adj(X509_getm_notAfter(certificate_), 86400);
        X509_set_pubkey(certificate_, key_);
        X509_NAME* name = X509_get_subject_name(certificate_);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Quillet test sites"), -1, -1, 0);
        X509_set_issuer_name(certificate_, name);
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, certificate_, certificate_, nullptr, nullptr, 0);
        std::string names = "DNS:plain.test,IP:127.0.0.1";
        for (const std::string& host : hosts_)
            names += ",DNS:" + host;
        for (auto [nid, value] : {std::pair<int, std::string>{NID_subject_alt_name, names},
                                  std::pair<int, std::string>{NID_basic_constraints, "critical,CA:TRUE"}}) {
            X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
            X509_add_ext(certificate_, extension, -1);
            X509_EXTENSION_free(extension);
        }
        if (X509_sign(certificate_, key_, EVP_sha256()) == 0) throw std::runtime_error("signing failed");
        FILE* out = std::fopen(certificateAuthority().c_str(), "w");
        if (!out) throw std::runtime_error("cannot write the certificate");
        PEM_write_X509(out, certificate_);
        std::fclose(out);
    }

    std::vector<std::string> hosts_;
    TemporaryDirectory directory_;
    EVP_PKEY* key_ = nullptr;
    X509* certificate_ = nullptr;
    httplib::Server http_;
    std::unique_ptr<httplib::SSLServer> https_;
    int httpPort_ = 0;
    int httpsPort_ = 0;
    int closedPort_ = 0;
    std::vector<std::thread> threads_;
    mutable std::mutex mutex_;
    std::vector<Seen> seen_;
};

} // namespace quillet::testing
