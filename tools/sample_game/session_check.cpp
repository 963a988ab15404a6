/*
 * Turns the session and server address found in the environment into a report the player can read.
 * Both values are described first, then the session is posted to the server as JSON, and the
 * answer adds the account's e-mail and character names. A missing value, a refusal or an exception
 * during the exchange ends in a report line instead of reaching the caller.
 */
#include "session_check.h"

#include "support/errors.h"
#include "support/http_client.h"
#include "support/json.h"

#include <QUrl>

#include <chrono>

namespace quenrith::sample_game {

QCoro::Task<SessionReport> checkSession()
{
    SessionReport report;
    const QString session = qEnvironmentVariable("QUENRITH_SESSION");
    const QString api = qEnvironmentVariable("QUENRITH_API_URL");
    // Only the token's length is shown, which proves it arrived without revealing it.
    report.lines.append(session.isEmpty()
            ? QStringLiteral("QUENRITH_SESSION: missing")
            : QStringLiteral("QUENRITH_SESSION: received (%1 characters)").arg(session.size()));
    report.lines.append(
        api.isEmpty() ? QStringLiteral("QUENRITH_API_URL: missing") : QStringLiteral("QUENRITH_API_URL: %1").arg(api));
    const QUrl base(api, QUrl::StrictMode);
    // An address without a scheme counts as relative and could not be resolved into a full request
    // URL.
    if (session.isEmpty() || !base.isValid() || base.isRelative()) {
        report.lines.append(QStringLiteral("Session: cannot be checked"));
        co_return report;
    }

    HttpClient http;
    try {
        const Json body{{"session", session.toStdString()}};
        HttpHeaders headers;
        headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
        // The relative path replaces whatever follows the base's last slash: a base path of /v1/
        // gives /v1/api/game-session/check, while /v1 gives /api/game-session/check.
        const QUrl url = base.resolved(QUrl(QStringLiteral("api/game-session/check")));
        auto asked = http.post(url, QByteArray::fromStdString(body.dump()), headers, std::chrono::milliseconds(10'000));
        const HttpResponse reply = co_await std::move(asked);
        if (reply.status != 200) {
            report.lines.append(QStringLiteral("Session: refused by the server (status %1)").arg(reply.status));
            co_return report;
        }
        const Json answer = parseJsonObject(reply.body.toStdString());
        QStringList characters;
        for (const Json& name : arrayAt(answer, "characters")) {
            characters.append(QString::fromStdString(asString(name)));
        }
        report.valid = true;
        report.lines.append(
            QStringLiteral("Session: valid, signed in as %1").arg(QString::fromStdString(stringAt(answer, "email"))));
        report.lines.append(characters.isEmpty()
                ? QStringLiteral("Characters: none yet")
                : QStringLiteral("Characters: %1").arg(characters.join(QStringLiteral(", "))));
    } catch (const std::exception& failure) {
        report.lines.append(
            QStringLiteral("Session: the server cannot be asked (%1)").arg(QString::fromUtf8(failure.what())));
    }
    co_return report;
}

} // namespace quenrith::sample_game
