/*
 * Gives account tests a client wired to a scripted server, a fake token storage and a clock that
 * stands still until a test moves it, along with helpers that build replies and read back
 * requests. The client shares the storage and the HTTP client with the fixture, so a test can
 * inspect or alter them behind its back, and a replacement client sees the same stored token.
 */
#pragma once

#include "account/auth_client.h"

#include "fake_token_storage.h"
#include "qt_printers.h"
#include "support/json.h"
#include "support/run_task.h"
#include "support/scripted_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace quenrith::testing {

// The body is not checked, so tests can also pass broken JSON under this content type.
inline ScriptedReply jsonReply(int status, QByteArray body)
{
    return ScriptedReply(status, std::move(body), {{"Content-Type", "application/json"}});
}

inline ScriptedReply tokenReply(const char* access, const char* refresh, std::int64_t expiresInSeconds = 3600)
{
    const Json body{{"accessToken", access}, {"expiresInSeconds", expiresInSeconds}, {"refreshToken", refresh}};
    return jsonReply(200, QByteArray::fromStdString(body.dump()));
}

inline Json bodyOf(const RecordedRequest& request)
{
    // Comparing parsed values keeps the tests independent of spacing in the body.
    return parseJson(request.body);
}

// An account client over a scripted server under the base path "/v1/", a fake
// token storage and a clock the test moves.
class AuthFixture : public ::testing::Test {
protected:
    static constexpr auto storageTimeout = std::chrono::milliseconds(150);
    static constexpr auto dataTimeout = std::chrono::milliseconds(300);

    ScriptedServer server;
    std::shared_ptr<FakeTokenStorage> storage = std::make_shared<FakeTokenStorage>();
    std::shared_ptr<HttpClient> http = std::make_shared<HttpClient>();
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point() + std::chrono::hours(24);
    // Declared last because make uses the members above; it is also destroyed first, before the
    // clock value it reads.
    std::unique_ptr<AuthClient> client = make(server.url("/v1/"));

    std::unique_ptr<AuthClient> make(const QUrl& base)
    {
        AuthClientOptions options;
        options.dataTimeout = dataTimeout;
        // Reads the member at each call, so a changed now also reaches an existing client.
        options.clock = [this] { return now; };
        return std::make_unique<AuthClient>(
            base, std::make_unique<SecureTokens>(storage, storageTimeout), http, std::move(options));
    }

    // A client whose server refuses every connection.
    void serverDown() { client = make(QUrl(QStringLiteral("http://127.0.0.1:1/v1/"))); }

    std::optional<QString> stored() const
    {
        const QString key = QStringLiteral("refresh_token");
        return storage->entries.contains(key) ? std::optional(storage->entries.value(key)) : std::nullopt;
    }

    void store(const QString& token) { storage->entries.insert(QStringLiteral("refresh_token"), token); }

    // Signs in with the access token "access-1" and the refresh token "refresh-1".
    void signIn(std::int64_t expiresInSeconds = 3600)
    {
        server.reply("/v1/auth/login", tokenReply("access-1", "refresh-1", expiresInSeconds));
        runTask(client->logIn("a@b.cd", "password-1"));
        // Drops the log-in request, so later counts start at zero.
        server.clearRequests();
    }

    // The path goes without a leading slash: "auth/refresh" becomes "/v1/auth/refresh".
    qsizetype sent(const char* path) const { return server.requestsTo(QByteArray("/v1/") + path).size(); }
};

} // namespace quenrith::testing
