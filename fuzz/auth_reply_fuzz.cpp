// The account client's handling of sign-in replies against any status,
// content type and body. Byte 0: bits 0-2 pick the status (200, 401, 429,
// 500, 403, 400, 503, or 100 + byte 1), bits 3-5 the content type; the body
// starts at byte 2. Contract:
// - authFailureOf never fails and gives the failure of a known text "code"
//   in a JSON object body, else slowDown for 429 and unavailable otherwise
//   (the seven codes are written out here);
// - acceptTokenReply, for any status but 200, raises exactly that failure
//   and touches nothing; for 200 it either gives the "refreshToken" text,
//   with the access token and its expiry (now + lifetime - 60 s, lifetime
//   clamped to ten years) set from the body, or fails with FormatError or
//   DataError only, having set nothing but what the body says;
// - no failure's message quotes the body (tokens travel in it).
#include "account/auth_client.h"
#include "contract.h"
#include "fuzz_targets.h"
#include "support/errors.h"
#include "support/json.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

using namespace quenrith;
using fuzz::require;
using Clock = std::chrono::steady_clock;

const std::array<int, 7> statuses = {200, 401, 429, 500, 403, 400, 503};

const std::array<const char*, 8> contentTypes = {
    nullptr,
    "application/json",
    "application/json; charset=utf-8",
    "text/html",
    "application/problem+json",
    "application/json; charset=\"iso-8859-1\"",
    "text/plain; charset=utf-16",
    "application/json; charset=no-such-charset",
};

const std::array<std::pair<const char*, AuthFailure>, 7> codes = {{
    {"invalid_credentials", AuthFailure::invalidCredentials},
    {"invalid_email", AuthFailure::invalidEmail},
    {"weak_password", AuthFailure::weakPassword},
    {"email_taken", AuthFailure::emailTaken},
    {"invalid_invite", AuthFailure::invalidInvite},
    {"too_many_attempts", AuthFailure::tooManyAttempts},
    {"invalid_token", AuthFailure::sessionExpired},
}};

// The body as JSON, when it decodes as the content type says.
std::optional<Json> bodyJson(const HttpResponse& reply)
{
    try {
        return parseJson(reply.text().toStdString());
    } catch (const FormatError&) {
        return std::nullopt;
    }
}

AuthFailure expectedFailure(const HttpResponse& reply, const std::optional<Json>& body)
{
    const AuthFailure fallback = reply.status == 429 ? AuthFailure::slowDown : AuthFailure::unavailable;
    if (!body || !body->is_object()) {
        return fallback;
    }
    const auto code = body->find("code");
    if (code == body->end() || !code->is_string()) {
        return fallback;
    }
    for (const auto& [text, failure] : codes) {
        if (code->get<std::string>() == text) {
            return failure;
        }
    }
    return fallback;
}

std::optional<std::string> textMember(const std::optional<Json>& body, const char* key)
{
    if (!body || !body->is_object()) {
        return std::nullopt;
    }
    const auto found = body->find(key);
    if (found == body->end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

std::optional<std::int64_t> integerMember(const std::optional<Json>& body, const char* key)
{
    if (!body || !body->is_object()) {
        return std::nullopt;
    }
    const auto found = body->find(key);
    if (found == body->end() || !isInteger(*found)) {
        return std::nullopt;
    }
    return found->get<std::int64_t>();
}

// Every fixed message is shorter than this; a longer run of the body in a
// message can only be a quote of it.
constexpr std::size_t quoteLength = 40;

void checkQuotesNothing(const std::string& message, const QByteArray& body)
{
    const std::string_view bodyText(body.constData(), static_cast<std::size_t>(body.size()));
    for (std::size_t at = 0; at + quoteLength <= message.size(); ++at) {
        require(bodyText.find(std::string_view(message).substr(at, quoteLength)) == std::string_view::npos,
            "a failure message that quotes the reply");
    }
}

} // namespace

int quenrith::fuzz::authReply(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) {
        return 0;
    }
    HttpResponse reply;
    const unsigned statusPick = data[0] & 7;
    reply.status = statusPick < statuses.size() ? statuses[statusPick] : 100 + data[1];
    if (const char* type = contentTypes[(data[0] >> 3) & 7]) {
        reply.headers.append({QByteArrayLiteral("Content-Type"), QByteArray(type)});
    }
    reply.body = QByteArray(reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(size - 2));

    const std::optional<Json> body = bodyJson(reply);
    const AuthFailure failure = authFailureOf(reply);
    require(failure == expectedFailure(reply, body), "an error reply mapped to another failure");

    const Clock::time_point now = Clock::time_point(std::chrono::hours(24 * 365 * 30));
    const Clock::time_point before = Clock::time_point(std::chrono::seconds(1));
    const auto clock = [now] { return now; };
    std::optional<QString> accessToken = QStringLiteral("held before");
    std::optional<Clock::time_point> accessExpiry = before;

    const std::optional<std::string> access = textMember(body, "accessToken");
    const std::optional<std::int64_t> lifetime = integerMember(body, "expiresInSeconds");
    const std::optional<std::string> refresh = textMember(body, "refreshToken");
    const auto expiry = [&] {
        constexpr std::int64_t longest = 10LL * 365 * 24 * 3600;
        return now + std::chrono::seconds(std::clamp(*lifetime, -longest, longest)) - std::chrono::seconds(60);
    };

    try {
        const QString given = acceptTokenReply(reply, clock, accessToken, accessExpiry);
        require(reply.status == 200, "a token reply accepted with another status than 200");
        require(access && lifetime && refresh, "a token reply accepted without its three values");
        require(given == QString::fromStdString(*refresh), "another refresh token than the reply's");
        require(accessToken == QString::fromStdString(*access), "another access token than the reply's");
        require(accessExpiry == expiry(), "an expiry that is not now + lifetime - 60 s");
    } catch (const AuthException& e) {
        require(reply.status != 200 && e.failure == failure, "a token reply refused with the wrong failure");
        require(accessToken == QStringLiteral("held before") && accessExpiry == before,
            "a refused reply changed the held token");
    } catch (const FormatError& e) {
        require(reply.status == 200 && !body, "a FormatError for a reply that is JSON");
        require(accessToken == QStringLiteral("held before") && accessExpiry == before,
            "a reply that is not JSON changed the held token");
        checkQuotesNothing(e.what(), reply.body);
    } catch (const DataError& e) {
        require(
            reply.status == 200 && body && !(access && lifetime && refresh), "a DataError for a complete token reply");
        const bool tokenKept = accessToken == QStringLiteral("held before") && accessExpiry == before;
        const bool tokenSet = access && accessToken == QString::fromStdString(*access);
        require(tokenKept || tokenSet, "a malformed reply set another access token than its own");
        require(accessExpiry == before || (lifetime && accessExpiry == expiry()),
            "a malformed reply set another expiry than its own");
        checkQuotesNothing(e.what(), reply.body);
    } catch (...) {
        broken("acceptTokenReply failed with an undocumented type");
    }
    return 0;
}
