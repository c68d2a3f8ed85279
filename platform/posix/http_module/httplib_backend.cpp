// The module vantrel-http.so: the HTTP client on cpp-httplib, with OpenSSL for https.
#include <httplib.h>

#include "base/mutex.hpp"
#include "platform/posix/http_backend.hpp"

namespace {

// Idle connections kept for reuse; more requests at once simply open more.
constexpr std::size_t k_idleLimit = 4;

struct FailureText {
    httplib::Error error;
    std::string_view text;
};

constexpr FailureText k_failureTexts[] = {
    {httplib::Error::Connection, "cannot connect"},
    {httplib::Error::ConnectionTimeout, "no connection within the time limit"},
    {httplib::Error::Read, "no answer within the time limit, or the connection broke"},
    {httplib::Error::Write, "cannot send the request"},
    {httplib::Error::SSLConnection, "TLS handshake failed"},
    {httplib::Error::SSLLoadingCerts, "cannot load the certificate files"},
    {httplib::Error::SSLServerVerification, "the server's certificate is not trusted"},
};

// Falls back to the library's own name for an error without an entry in the table.
std::string failureText(httplib::Error error) {
    for (const FailureText& entry : k_failureTexts) {
        if (entry.error == error) {
            return std::string(entry.text);
        }
    }
    return "request failed: " + httplib::to_string(error);
}

// cpp-httplib serialises the requests of one client object, so each request borrows an idle one
// (keeping its connection open) or makes a new one.
class HttplibBackend final : public HttpBackend {
  public:
    HttplibBackend(std::string schemeHostPort, HttpTls tls)
        : m_schemeHostPort(std::move(schemeHostPort)), m_tls(std::move(tls)) {}

    // Builds the first client only to ask whether it is valid, without sending a request. It then
    // joins the idle list, so the first post can use it.
    bool usable() {
        std::unique_ptr<httplib::Client> probe = borrow();
        const bool valid = probe->is_valid();
        giveBack(std::move(probe));
        return valid;
    }

    Expected<HttpResponse> post(std::string_view path, std::string_view body,
                                std::string_view contentType, const HttpHeaders& headers,
                                std::chrono::milliseconds timeout) const override {
        std::unique_ptr<httplib::Client> client = borrow();
        // Set on every request, since a reused client still carries the limits of its last one.
        // Each limit covers its own phase, not the request as a whole.
        client->set_connection_timeout(timeout);
        client->set_read_timeout(timeout);
        client->set_write_timeout(timeout);
        httplib::Headers sent;
        for (const auto& [name, value] : headers) {
            sent.emplace(name, value);
        }
        httplib::Result result = client->Post(std::string(path), sent, body.data(), body.size(),
                                              std::string(contentType));
        // Only a request without a response counts as a failure; an error status such as 500 goes
        // back to the caller as a response. The failed client is not given back but destroyed
        // here, with its connection, so the next request does not inherit a broken one.
        if (!result) {
            return Error(failureText(result.error()));
        }
        HttpResponse response{result->status, std::move(result.value().body)};
        giveBack(std::move(client));
        return response;
    }

  private:
    std::unique_ptr<httplib::Client> borrow() const EXCLUDES(m_lock) {
        {
            // The scope ends the lock before a new client is built, so other requests need not
            // wait for the loading of certificate files.
            MutexLock guard(m_lock);
            if (!m_idle.empty()) {
                std::unique_ptr<httplib::Client> client = std::move(m_idle.back());
                m_idle.pop_back();
                return client;
            }
        }
        // An empty certFile means no client certificate; keyFile is used only together with
        // certFile.
        auto client = m_tls.certFile.empty() ? std::make_unique<httplib::Client>(m_schemeHostPort)
                                             : std::make_unique<httplib::Client>(
                                                   m_schemeHostPort, m_tls.certFile, m_tls.keyFile);
        client->set_keep_alive(true);
        client->set_tcp_nodelay(true);
        if (!m_tls.caFile.empty()) {
            client->set_ca_cert_path(m_tls.caFile);
        }
        if (m_schemeHostPort.starts_with("https://")) {
            client->enable_server_certificate_verification(true);
        }
        return client;
    }

    void giveBack(std::unique_ptr<httplib::Client> client) const EXCLUDES(m_lock) {
        MutexLock guard(m_lock);
        // With four idle clients already kept, a fifth is destroyed on return, which closes its
        // connection.
        if (m_idle.size() < k_idleLimit) {
            m_idle.push_back(std::move(client));
        }
    }

    std::string m_schemeHostPort;
    HttpTls m_tls;
    // Mutable because post is const yet has to borrow and give back clients.
    mutable Mutex m_lock;
    mutable std::vector<std::unique_ptr<httplib::Client>> m_idle GUARDED_BY(m_lock);
};

} // namespace

// C linkage keeps the name plain and default visibility exports it, so that dlsym can find it by
// k_httpBackendEntry. The signature must match OpenHttpBackend, as the loader's cast checks
// nothing. C++ objects cross this border, so program and module must agree on their layout.
extern "C" __attribute__((visibility("default"))) Expected<std::unique_ptr<HttpBackend>>
vantrelOpenHttpBackend(const std::string& schemeHostPort, const HttpTls& tls) {
    auto backend = std::make_unique<HttplibBackend>(schemeHostPort, tls);
    if (!backend->usable()) {
        return Error("cannot use the TLS files for " + schemeHostPort);
    }
    return std::unique_ptr<HttpBackend>(std::move(backend));
}
