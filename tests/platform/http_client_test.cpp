/*
 * Checks which URL forms parseHttpUrl accepts and how it splits them, and that a client reports a
 * refused connection as an error value.
 */
#include "platform/http_client.hpp"

#include <gtest/gtest.h>

TEST(HttpUrl, ReadsSchemeHostAndPort) {
    struct Case {
        std::string_view url;
        bool secure;
        std::string_view host;
        int port;
    };
    // Without a port the scheme decides: 80 for http, 443 for https. The brackets of an IPv6
    // address are not part of the host, and a single trailing slash is accepted.
    const Case cases[] = {
        {"http://etcd1.example.net:2379", false, "etcd1.example.net", 2379},
        {"https://10.0.0.5:2379/", true, "10.0.0.5", 2379},
        {"http://localhost", false, "localhost", 80},
        {"https://etcd", true, "etcd", 443},
        {"http://[::1]:2379", false, "::1", 2379},
    };
    for (const Case& c : cases) {
        const Expected<HttpUrl> url = parseHttpUrl(c.url);
        ASSERT_TRUE(url) << c.url << ": " << url.error().message();
        EXPECT_EQ(url->secure, c.secure) << c.url;
        EXPECT_EQ(url->host, c.host) << c.url;
        EXPECT_EQ(url->port, c.port) << c.url;
    }
}

TEST(HttpUrl, RefusesOtherForms) {
    // Ports 0 and 65536 lie just outside the accepted range, and 23x9 shows that digits followed
    // by other characters are refused, not cut short.
    for (const std::string_view url :
         {"", "etcd:2379", "ftp://etcd:2379", "HTTP://etcd", "http://", "http://:2379",
          "http://etcd:", "http://etcd:0", "http://etcd:65536", "http://etcd:23x9",
          "http://etcd:2379/v3", "http://user@etcd:2379", "http://etcd:2379?x", "http://[::1",
          "http://[::1]x", "http://etc d"}) {
        EXPECT_FALSE(parseHttpUrl(url)) << url;
    }
}

TEST(HttpClient, AnUnreachableServerFailsWithAReason) {
    // Port 1 on the loopback interface: nothing listens there, so the connection is refused.
    Expected<HttpClient> client = HttpClient::open("http://127.0.0.1:1", {});
    // Opening succeeds although nothing listens; the failure has to come from post.
    ASSERT_TRUE(client);
    const Expected<HttpResponse> response =
        client->post("/", "{}", "application/json", {}, std::chrono::milliseconds(2000));
    ASSERT_FALSE(response);
    EXPECT_FALSE(response.error().message().empty());
}
