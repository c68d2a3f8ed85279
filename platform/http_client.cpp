/*
 * Splits a server URL into its security flag, host and port by peeling a string view from the
 * left: the scheme sets the defaults, one trailing slash is dropped, then the host is taken, and a
 * port given in the text replaces the default last. The first rule broken ends the parse with its
 * reason.
 */
#include "platform/http_client.hpp"

#include <charconv>

namespace {

struct SchemeEntry {
    std::string_view prefix;
    bool secure;
    int port;
};

constexpr SchemeEntry k_schemes[] = {
    {"http://", false, 80},
    {"https://", true, 443},
};

} // namespace

Expected<HttpUrl> parseHttpUrl(std::string_view url) {
    HttpUrl result;
    const SchemeEntry* scheme = nullptr;
    for (const SchemeEntry& entry : k_schemes) {
        if (url.starts_with(entry.prefix)) {
            scheme = &entry;
        }
    }
    if (scheme == nullptr) {
        return Error("not an http:// or https:// URL");
    }
    result.secure = scheme->secure;
    result.port = scheme->port;
    std::string_view rest = url.substr(scheme->prefix.size());
    if (rest.ends_with('/')) {
        rest.remove_suffix(1);
    }
    if (rest.find_first_of("/?#@ \t\r\n") != std::string_view::npos) {
        return Error("only a host and a port may follow the scheme");
    }
    std::string_view portText;
    if (rest.starts_with('[')) {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) {
            return Error("unclosed bracket in the host");
        }
        result.host = std::string(rest.substr(1, close - 1));
        rest.remove_prefix(close + 1);
        if (!rest.empty() && !rest.starts_with(':')) {
            return Error("text after the host");
        }
        if (!rest.empty()) {
            portText = rest.substr(1);
            if (portText.empty()) {
                return Error("empty port");
            }
        }
    } else {
        // The first colon ends the host, so an IPv6 literal needs brackets: "fe80::1" gives host
        // "fe80" and port text ":1", which is refused below.
        const std::size_t colon = rest.find(':');
        result.host = std::string(rest.substr(0, colon));
        if (colon != std::string_view::npos) {
            portText = rest.substr(colon + 1);
            if (portText.empty()) {
                return Error("empty port");
            }
        }
    }
    if (result.host.empty()) {
        return Error("no host");
    }
    if (!portText.empty()) {
        int port = 0;
        const auto [end, failure] =
            std::from_chars(portText.data(), portText.data() + portText.size(), port);
        // from_chars stops at the first non-digit and accepts a minus sign, hence the end check
        // (against "80x") and the lower bound (against "-1").
        if (failure != std::errc() || end != portText.data() + portText.size() || port < 1 ||
            port > 65535) {
            return Error("the port must be a number from 1 to 65535");
        }
        result.port = port;
    }
    return result;
}
