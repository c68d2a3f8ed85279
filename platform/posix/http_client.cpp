#include "platform/http_client.hpp"

#include <httplib.h>

#include <mutex>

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

std::string failureText(httplib::Error error) {
    for (const FailureText& entry : k_failureTexts) {
        if (entry.error == error) {
            return std::string(entry.text);
        }
    }
    return "request failed: " + httplib::to_string(error);
}

} // namespace

// cpp-httplib serialises the requests of one client object, so each request borrows an idle one
// (keeping its connection open) or makes a new one.
struct HttpClient::State {
    std::string schemeHostPort;
    HttpTls tls;
    std::mutex lock;
    std::vector<std::unique_ptr<httplib::Client>> idle;

    std::unique_ptr<httplib::Client> borrow() {
        {
            std::lock_guard guard(lock);
            if (!idle.empty()) {
                std::unique_ptr<httplib::Client> client = std::move(idle.back());
                idle.pop_back();
                return client;
            }
        }
        auto client =
            tls.certFile.empty()
                ? std::make_unique<httplib::Client>(schemeHostPort)
                : std::make_unique<httplib::Client>(schemeHostPort, tls.certFile, tls.keyFile);
        client->set_keep_alive(true);
        client->set_tcp_nodelay(true);
        if (!tls.caFile.empty()) {
            client->set_ca_cert_path(tls.caFile);
        }
        if (schemeHostPort.starts_with("https://")) {
            client->enable_server_certificate_verification(true);
        }
        return client;
    }

    void giveBack(std::unique_ptr<httplib::Client> client) {
        std::lock_guard guard(lock);
        if (idle.size() < k_idleLimit) {
            idle.push_back(std::move(client));
        }
    }
};

Expected<HttpClient> HttpClient::open(std::string_view url, const HttpTls& tls) {
    const Expected<HttpUrl> parsed = parseHttpUrl(url);
    if (!parsed) {
        return parsed.error();
    }
    auto state = std::make_unique<State>();
    const bool bracketed = parsed->host.find(':') != std::string::npos;
    state->schemeHostPort = std::string(parsed->secure ? "https://" : "http://") +
                            (bracketed ? "[" + parsed->host + "]" : parsed->host) + ":" +
                            std::to_string(parsed->port);
    state->tls = tls;
    std::unique_ptr<httplib::Client> probe = state->borrow();
    if (!probe->is_valid()) {
        return Error("cannot use the TLS files for " + std::string(url));
    }
    state->giveBack(std::move(probe));
    return HttpClient(std::move(state));
}

HttpClient::HttpClient(std::unique_ptr<State> state) : m_state(std::move(state)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

Expected<HttpResponse> HttpClient::post(std::string_view path, std::string_view body,
                                        std::string_view contentType, const HttpHeaders& headers,
                                        std::chrono::milliseconds timeout) const {
    std::unique_ptr<httplib::Client> client = m_state->borrow();
    client->set_connection_timeout(timeout);
    client->set_read_timeout(timeout);
    client->set_write_timeout(timeout);
    httplib::Headers sent;
    for (const auto& [name, value] : headers) {
        sent.emplace(name, value);
    }
    httplib::Result result =
        client->Post(std::string(path), sent, body.data(), body.size(), std::string(contentType));
    if (!result) {
        return Error(failureText(result.error()));
    }
    HttpResponse response{result->status, std::move(result.value().body)};
    m_state->giveBack(std::move(client));
    return response;
}
