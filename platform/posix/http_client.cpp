/*
 * Forwards posts to a backend that lives in a separately loaded module. open() checks the URL
 * first, so a bad one never triggers the load, then gets the module's entry point and asks it for
 * a backend bound to one scheme, host and port. The outcome of the load, good or bad, is settled
 * by the first call that needs it and shared by the later ones. Each client owns its own backend.
 */
#include "platform/http_client.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <mutex>

#include "platform/posix/http_backend.hpp"

namespace {

// Where the module may lie: beside the program (the build tree), or in lib/vantrel beside its
// bin folder (an installation).
constexpr const char* k_moduleFolders[] = {"/", "/../lib/vantrel/"};

std::string programFolder() {
    char path[PATH_MAX] = {};
    // readlink writes no terminator, so the returned length sets the string's end.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (length <= 0) {
        return ".";
    }
    std::string folder(path, static_cast<std::size_t>(length));
    return folder.substr(0, folder.rfind('/'));
}

// The module's entry point, loaded once and kept until the process ends; nullptr, with the reason
// in why, when it cannot be loaded.
OpenHttpBackend entryPoint(std::string& why) {
    static std::once_flag once;
    static OpenHttpBackend open = nullptr;
    static std::string failure;
    // Concurrent first callers wait here. A failure is remembered too, so later calls report it
    // without trying again.
    std::call_once(once, [] {
        const std::string folder = programFolder();
        for (const char* relative : k_moduleFolders) {
            const std::string path = folder + relative + k_httpModuleName;
            // Only an absent file leads on to the next folder: one that exists but does not load
            // ends the search, so its own error is reported.
            if (access(path.c_str(), F_OK) != 0) {
                continue;
            }
            void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (module == nullptr) {
                failure = "cannot load " + path + ": " + dlerror();
                return;
            }
            open = reinterpret_cast<OpenHttpBackend>(dlsym(module, k_httpBackendEntry));
            if (open == nullptr) {
                failure = path + " lacks its entry point";
            }
            return;
        }
        failure = std::string("the HTTP module ") + k_httpModuleName + " is not installed beside " +
                  folder;
    });
    why = failure;
    return open;
}

} // namespace

struct HttpClient::State {
    std::unique_ptr<HttpBackend> backend;
};

Expected<HttpClient> HttpClient::open(std::string_view url, const HttpTls& tls) {
    const Expected<HttpUrl> parsed = parseHttpUrl(url);
    if (!parsed) {
        return parsed.error();
    }
    std::string why;
    const OpenHttpBackend open = entryPoint(why);
    if (open == nullptr) {
        return Error(why);
    }
    // A colon in the host means an IPv6 literal, which needs brackets to keep its colons apart
    // from the one before the port.
    const bool bracketed = parsed->host.find(':') != std::string::npos;
    const std::string schemeHostPort = std::string(parsed->secure ? "https://" : "http://") +
                                       (bracketed ? "[" + parsed->host + "]" : parsed->host) + ":" +
                                       std::to_string(parsed->port);
    Expected<std::unique_ptr<HttpBackend>> backend = open(schemeHostPort, tls);
    if (!backend) {
        return backend.error();
    }
    auto state = std::make_unique<State>();
    state->backend = std::move(*backend);
    return HttpClient(std::move(state));
}

HttpClient::HttpClient(std::unique_ptr<State> state) : m_state(std::move(state)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
// Defined here, where State is complete, as unique_ptr must be able to delete it.
HttpClient::~HttpClient() = default;

Expected<HttpResponse> HttpClient::post(std::string_view path, std::string_view body,
                                        std::string_view contentType, const HttpHeaders& headers,
                                        std::chrono::milliseconds timeout) const {
    // A moved-from client has no state, so it must not post.
    return m_state->backend->post(path, body, contentType, headers, timeout);
}
