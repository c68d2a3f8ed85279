// HTTP/1.1 POST requests to one server, for the coordination store of a cluster of nodes. The
// POSIX build uses cpp-httplib (OpenSSL for https), the Windows build WinHTTP (the system's TLS,
// its certificate store and proxy settings). A client may be used by many threads at once; each
// request has its own time limit, so one slow server never holds up requests to another.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

// The parts of an http:// or https:// URL that name a server.
struct HttpUrl {
    bool secure = false; // https
    std::string host;    // without the brackets of an IPv6 literal
    int port = 0;
};

// Reads "http://HOST[:PORT][/]" or "https://..."; HOST may be a bracketed IPv6 literal; the port
// defaults to 80 or 443. Fails, with a short reason, on any other form (a path, a query, user
// information, a port outside 1..65535).
Expected<HttpUrl> parseHttpUrl(std::string_view url);

// Files for https: the certificate authorities to trust (PEM; empty uses the system's), and a
// client certificate with its key (PEM, both or neither).
struct HttpTls {
    std::string caFile;
    std::string certFile;
    std::string keyFile;
};

struct HttpResponse {
    int status = 0;
    std::string body;
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

class HttpClient {
  public:
    // A client of the server of url. Fails when the URL is not one parseHttpUrl reads or the TLS
    // files cannot be used (on Windows only the system's certificate store can be used).
    static Expected<HttpClient> open(std::string_view url, const HttpTls& tls);

    HttpClient(HttpClient&&) noexcept;
    HttpClient& operator=(HttpClient&&) noexcept;
    ~HttpClient();

    // POSTs body with the given content type and headers to path and returns the answer, whatever
    // its status. Fails with the reason when no answer comes within timeout (connecting, sending
    // and receiving each; a refused connection fails at once).
    Expected<HttpResponse> post(std::string_view path, std::string_view body,
                                std::string_view contentType, const HttpHeaders& headers,
                                std::chrono::milliseconds timeout) const;

  private:
    struct State;
    explicit HttpClient(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};
