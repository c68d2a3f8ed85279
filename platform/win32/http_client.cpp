/*
 * Sends HTTP POST requests through WinHTTP and returns the status and the whole body. Opening a
 * client parses the URL and sets up a session and a connection handle, which later posts share;
 * each post makes a request handle of its own and closes it on return. The calls block, because
 * the session is opened without the asynchronous flag. Failures of WinHTTP calls come back as an
 * Error with a fixed wording for the common codes.
 */
#include "platform/http_client.hpp"

#include "platform/win32/wide.hpp"
#include "platform/win32/windows_api.hpp"

#include <winhttp.h>

namespace {

// A move-only owner of one WinHTTP handle.
class InternetHandle {
  public:
    InternetHandle() = default;
    explicit InternetHandle(HINTERNET handle) : m_handle(handle) {}
    InternetHandle(InternetHandle&& other) noexcept
        : m_handle(std::exchange(other.m_handle, nullptr)) {}
    // Closes the handle held so far before taking the other one. Without the self check, reset
    // would close the very handle being moved.
    InternetHandle& operator=(InternetHandle&& other) noexcept {
        if (this != &other) {
            reset();
            m_handle = std::exchange(other.m_handle, nullptr);
        }
        return *this;
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    ~InternetHandle() { reset(); }

    HINTERNET get() const { return m_handle; }
    bool valid() const { return m_handle != nullptr; }
    void reset() {
        if (m_handle != nullptr) {
            WinHttpCloseHandle(m_handle);
            m_handle = nullptr;
        }
    }

  private:
    HINTERNET m_handle = nullptr;
};

struct FailureText {
    DWORD code;
    std::string_view text;
};

// The same wording as the POSIX build for the failures a cluster sees most.
constexpr FailureText k_failureTexts[] = {
    {ERROR_WINHTTP_CANNOT_CONNECT, "cannot connect"},
    {ERROR_WINHTTP_TIMEOUT, "no answer within the time limit"},
    {WSAETIMEDOUT, "no answer within the time limit"},
    {ERROR_WINHTTP_CONNECTION_ERROR, "the connection broke"},
    {ERROR_WINHTTP_NAME_NOT_RESOLVED, "the host name cannot be resolved"},
    {ERROR_WINHTTP_SECURE_FAILURE, "the server's certificate is not trusted"},
};

// Reads the thread's last error, so it must run before another system call can replace it. Codes
// missing from the table are reported by number.
Error lastFailure() {
    const DWORD code = GetLastError();
    for (const FailureText& entry : k_failureTexts) {
        if (entry.code == code) {
            return Error(std::string(entry.text));
        }
    }
    return Error("WinHTTP error " + std::to_string(code));
}

} // namespace

// WinHTTP handles may be used by several threads at once and keep their own connection pool.
struct HttpClient::State {
    // Declared before connection on purpose of order: members are destroyed in reverse, so the
    // connection handle closes before the session it came from.
    InternetHandle session;
    InternetHandle connection;
    bool secure = false;
};

Expected<HttpClient> HttpClient::open(std::string_view url, const HttpTls& tls) {
    const Expected<HttpUrl> parsed = parseHttpUrl(url);
    if (!parsed) {
        return parsed.error();
    }
    // Refused outright rather than ignored, so a caller who names certificate files learns that
    // they would have no effect.
    if (!tls.caFile.empty() || !tls.certFile.empty() || !tls.keyFile.empty()) {
        return Error("on Windows the certificates come from the system's certificate store; "
                     "certificate files cannot be given");
    }
    auto state = std::make_unique<State>();
    state->secure = parsed->secure;
    state->session = InternetHandle(WinHttpOpen(L"vantrel", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                                WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!state->session.valid()) {
        return lastFailure();
    }
    // This only records host and port; the server is first contacted when a request is sent, so an
    // unreachable host shows up in post, not here.
    state->connection =
        InternetHandle(WinHttpConnect(state->session.get(), toWide(parsed->host).c_str(),
                                      static_cast<INTERNET_PORT>(parsed->port), 0));
    if (!state->connection.valid()) {
        return lastFailure();
    }
    return HttpClient(std::move(state));
}

HttpClient::HttpClient(std::unique_ptr<State> state) : m_state(std::move(state)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

// Only a failed exchange is an Error: a 404 or 500 answer is returned as a normal response, and
// the caller has to look at its status.
Expected<HttpResponse> HttpClient::post(std::string_view path, std::string_view body,
                                        std::string_view contentType, const HttpHeaders& headers,
                                        std::chrono::milliseconds timeout) const {
    const InternetHandle request(WinHttpOpenRequest(
        m_state->connection.get(), L"POST", toWide(path).c_str(), nullptr, WINHTTP_NO_REFERER,
        WINHTTP_DEFAULT_ACCEPT_TYPES, m_state->secure ? WINHTTP_FLAG_SECURE : 0));
    if (!request.valid()) {
        return lastFailure();
    }
    const int limit = static_cast<int>(timeout.count());
    // The four limits cover name resolution, connecting, sending and receiving separately. With a
    // timeout of 5000 ms each step gets 5 seconds, so the whole call may last longer than that.
    WinHttpSetTimeouts(request.get(), limit, limit, limit, limit);
    // The wait for the answer's headers has a limit of its own (90 s unless set).
    DWORD responseLimit = static_cast<DWORD>(limit);
    WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseLimit,
                     sizeof(responseLimit));
    std::string headerText = "Content-Type: " + std::string(contentType) + "\r\n";
    for (const auto& [name, value] : headers) {
        headerText += name + ": " + value + "\r\n";
    }
    const std::wstring wideHeaders = toWide(headerText);
    const DWORD length = static_cast<DWORD>(body.size());
    // The header length counts wide characters, while the body length counts bytes. Passing length
    // twice says that the whole body goes out with this call, with nothing to be written
    // afterwards.
    if (!WinHttpSendRequest(request.get(), wideHeaders.c_str(),
                            static_cast<DWORD>(wideHeaders.size()), const_cast<char*>(body.data()),
                            length, length, 0) ||
        !WinHttpReceiveResponse(request.get(), nullptr)) {
        return lastFailure();
    }
    HttpResponse response;
    DWORD status = 0;
    DWORD size = sizeof(status);
    // The number flag makes WinHTTP store the status as a DWORD instead of text, which is why size
    // is that of status.
    if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
        return lastFailure();
    }
    response.status = static_cast<int>(status);
    char buffer[16384];
    for (;;) {
        DWORD read = 0;
        if (!WinHttpReadData(request.get(), buffer, sizeof(buffer), &read)) {
            return lastFailure();
        }
        // A successful read of zero bytes marks the end of the body. A body of 40000 bytes takes
        // at least three reads before that, as one read brings at most 16384.
        if (read == 0) {
            break;
        }
        response.body.append(buffer, read);
    }
    return response;
}
