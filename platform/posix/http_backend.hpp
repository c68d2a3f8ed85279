// The seam between the HTTP client and its POSIX implementation, which lives in a module of its
// own (vantrel-http.so, built on cpp-httplib and OpenSSL) that is loaded on the first use: the
// libraries behind it cost a few megabytes of memory at load, which a program without cluster
// settings should not pay.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "platform/http_client.hpp"

class HttpBackend {
  public:
    virtual ~HttpBackend() = default;
    // As HttpClient::post.
    virtual Expected<HttpResponse> post(std::string_view path, std::string_view body,
                                        std::string_view contentType, const HttpHeaders& headers,
                                        std::chrono::milliseconds timeout) const = 0;
};

// The module's one entry point, under this name: a backend for "scheme://host:port" or the
// reason it cannot be made.
inline constexpr const char* k_httpBackendEntry = "vantrelOpenHttpBackend";
using OpenHttpBackend = Expected<std::unique_ptr<HttpBackend>> (*)(
    const std::string& schemeHostPort, const HttpTls& tls);

// The module's file name.
inline constexpr const char* k_httpModuleName = "vantrel-http.so";
