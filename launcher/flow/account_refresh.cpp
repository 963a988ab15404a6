// The account data, the friend list, the world status and the news. Every
// read here is best-effort: a failure shows nothing new, never a message.

#include "flow/launcher_screen_state.h"

#include "platform/launcher_platform.h"

namespace quenrith {

QCoro::Task<LauncherScreenState::AccountData> LauncherScreenState::_account()
{
    // All four run at once; each is waited for, even after another failed.
    QCoro::Task<std::optional<MyInvite>> invite = _client->myInvite();
    QCoro::Task<std::optional<QString>> email = _client->email();
    QCoro::Task<std::optional<QList<AccountCharacter>>> characters = _client->characters();
    QCoro::Task<std::optional<GameData>> gameData = _client->gameData();

    AccountData data;
    bool failed = false;
    try {
        data.invite = co_await std::move(invite);
    } catch (...) {
        failed = true;
    }
    try {
        data.email = co_await std::move(email);
    } catch (...) {
        failed = true;
    }
    try {
        data.characters = co_await std::move(characters);
    } catch (...) {
        failed = true;
    }
    try {
        data.gameData = co_await std::move(gameData);
    } catch (...) {
        failed = true;
    }
    if (failed) {
        // The reads absorb ordinary failures themselves; what is left (a reply
        // of the wrong shape) ends the update as an unreachable server.
        throw AuthException(AuthFailure::unavailable);
    }
    co_return data;
}

QCoro::Task<void> LauncherScreenState::_refreshFriends()
{
    if (!isSignedIn(_stage) || !_client) {
        co_return;
    }
    AuthClient* const asked = _client.get();
    const std::uint64_t signOuts = _signOuts;
    std::optional<QList<Friend>> answer;
    try {
        QCoro::Task<std::optional<QList<Friend>>> asking = _client->friends();
        answer = co_await std::move(asking);
    } catch (const std::exception&) {
        co_return; // like an answer of nothing: the shown list stays
    }
    // Dropped when the player signed out meanwhile, even when the same or
    // another account has signed in again since.
    if (_shown && answer && isSignedIn(_stage) && _client.get() == asked && _signOuts == signOuts) {
        update([&] { _friends = std::move(answer); });
    }
}

void LauncherScreenState::_watchWorld()
{
    if (_worldTimer) {
        return; // start-up runs again on every retry; one timer only
    }
    _launch([this] { return _refreshWorld(); });
    _worldTimer = std::make_unique<QTimer>();
    _worldTimer->setInterval(deps_.timing.worldRefresh);
    QObject::connect(_worldTimer.get(), &QTimer::timeout, this, [this] { _onWorldTick(); });
    _worldTimer->start();
}

void LauncherScreenState::_scheduleWorld(bool answered)
{
    if (!_worldTimer || _disposed) {
        return;
    }
    _worldRetries = answered ? 0 : _worldRetries + 1;
    if (answered) {
        if (_worldTimer->interval() != deps_.timing.worldRefresh.count()) {
            _worldTimer->start(deps_.timing.worldRefresh);
        }
        return;
    }
    const std::chrono::milliseconds longest = 2 * deps_.timing.worldRefresh;
    std::chrono::milliseconds wait = deps_.timing.offlineRetry;
    for (int i = 1; i < _worldRetries && wait < longest; ++i) {
        wait *= 2;
    }
    _worldTimer->start(std::min(wait, longest));
}

void LauncherScreenState::_onWorldTick()
{
    _launch([this] { return _refreshWorld(); });
    if (_news.isEmpty() && _config) {
        _launch([this, config = *_config] { return _loadNews(config); });
    }
}

QCoro::Task<void> LauncherScreenState::_refreshWorld()
{
    std::optional<WorldStatus> answer;
    if (_client) {
        try {
            QCoro::Task<std::optional<WorldStatus>> asking = _client->world();
            answer = co_await std::move(asking);
        } catch (const std::exception&) {
            // A reply of the wrong shape reads as no answer too.
        }
    }
    // No answer while there is an account client: the server is gone, or
    // this computer is offline. Said where the world line was, and asked
    // again sooner until it answers.
    const bool answered = answer.has_value() || !_client;
    if (_shown) {
        update([&] {
            _world = std::move(answer);
            _offline = !answered;
        });
    }
    _scheduleWorld(answered);
    QCoro::Task<void> friends = _refreshFriends();
    co_await std::move(friends);
}

QCoro::Task<void> LauncherScreenState::_loadNews(LauncherConfig config)
{
    if (!_newsClient) {
        _newsClient = std::make_shared<HttpClient>();
    }
    QCoro::Task<QList<NewsPost>> fetching = fetchNews(_newsClient, config.baseUrl, deps_.newsTimeout);
    QList<NewsPost> posts = co_await std::move(fetching);
    if (_shown && !posts.isEmpty()) {
        update([&] { _news = std::move(posts); });
    }
}

QCoro::Task<void> LauncherScreenState::_openLink(QUrl address)
{
    try {
        platform().openLink(address);
    } catch (const std::exception&) {
        // Opening a link fails silently.
    }
    co_return;
}

} // namespace quenrith
