/*
 * Checks when HttpClient sends a request through the proxy that the environment names, and what
 * the proxy then sees. Each test starts a server and a proxy, sets the variables with a scoped
 * object, runs its requests to the end with runTask and reads what the proxy recorded. The
 * variables belong to the whole process, so the scoped object is made before the client and
 * outlives it.
 */
#include "support/errors.h"
#include "support/http_client.h"

#include "run_task.h"
#include "scripted_server.h"
#include "test_proxy.h"

#include <gtest/gtest.h>

#include <QTcpServer>

#include <map>
#include <optional>

using namespace std::chrono_literals;
using quenrith::HttpClient;
using quenrith::NetworkError;
using quenrith::testing::runTask;
using quenrith::testing::ScriptedReply;
using quenrith::testing::ScriptedServer;
using quenrith::testing::TestProxy;

namespace {

// Sets the proxy variables for one test and puts the old values back after.
class ProxyEnvironment {
public:
    explicit ProxyEnvironment(const std::map<const char*, QByteArray>& values)
    {
        for (const char* name :
            {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
            // nullopt records that the variable was not set at all, which differs from set but
            // empty; the destructor needs this to choose between unsetting and writing back.
            saved_[name] = qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
            const auto value = values.find(name);
            if (value != values.end()) {
                qputenv(name, value->second);
            } else {
                qunsetenv(name);
            }
        }
    }
    ~ProxyEnvironment()
    {
        for (const auto& [name, value] : saved_) {
            if (value) {
                qputenv(name, *value);
            } else {
                qunsetenv(name);
            }
        }
    }
    // A copy would run the restoring destructor a second time, possibly over values set since.
    ProxyEnvironment(const ProxyEnvironment&) = delete;
    ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

private:
    std::map<const char*, std::optional<QByteArray>> saved_;
};

} // namespace

TEST(HttpProxy, PlainHttpGoesThroughTheProxyTheEnvironmentNames)
{
    ScriptedServer server;
    server.reply("/a", ScriptedReply(200, "through"));
    TestProxy proxy;
    struct Row {
        const char* name = "";
        std::optional<QByteArray> noProxy;
        bool proxied = false;
    };
    // Loopback goes direct unless no_proxy is set; then that list alone counts.
    for (const Row& row : {Row{"NoListMeansLoopbackDirect", std::nullopt, false},
             Row{"EmptyListProxiesLoopbackToo", QByteArray(""), true},
             Row{"ListNamingTheHostGoesDirect", QByteArray("example.test,127.0.0.1"), false}}) {
        SCOPED_TRACE(row.name);
        std::map<const char*, QByteArray> values{{"http_proxy", proxy.address()}};
        if (row.noProxy) {
            values["no_proxy"] = *row.noProxy;
        }
        const ProxyEnvironment environment(values);
        // The rows share one proxy whose request list keeps growing, so each row counts only what
        // it added.
        const qsizetype before = proxy.requests().size();
        HttpClient client;
        const quenrith::HttpResponse response = runTask(client.get(server.url("/a"), {}, 5s));
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, "through");
        // An assert rather than an expect, so that last() below is not reached with an empty list.
        ASSERT_EQ(proxy.requests().size() - before, row.proxied ? 1 : 0);
        if (row.proxied) {
            // A proxy gets the absolute URL in the request line, where a direct request has just
            // /a.
            EXPECT_EQ(proxy.requests().last(), "GET " + server.url("/a").toEncoded() + " HTTP/1.1");
        }
    }
    EXPECT_EQ(server.requestsTo("/a").size(), 3);
}

TEST(HttpProxy, HttpsIsTunnelledWithConnect)
{
    // The tunnel reaches a server that does not speak TLS: the request went
    // through the proxy, and the handshake then fails as it must.
    QTcpServer plain;
    ASSERT_TRUE(plain.listen(QHostAddress::LocalHost));
    TestProxy proxy;
    // no_proxy has to be set here: without it loopback goes direct and the proxy would record
    // nothing.
    const ProxyEnvironment environment({{"https_proxy", proxy.address()}, {"no_proxy", ""}});
    HttpClient client;
    const QUrl url(QStringLiteral("https://127.0.0.1:%1/").arg(plain.serverPort()));
    EXPECT_THROW(runTask(client.get(url, {}, 5s)), NetworkError);
    ASSERT_EQ(proxy.requests().size(), 1);
    // CONNECT names only host and port; the path would travel inside the tunnel.
    EXPECT_EQ(proxy.requests()[0], "CONNECT 127.0.0.1:" + QByteArray::number(plain.serverPort()) + " HTTP/1.1");
}
