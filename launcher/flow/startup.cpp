// Start-up, signing in or creating an account, and signing out.

#include "flow/launcher_screen_state.h"

#include "account/auth_failure.h"
#include "account/secure_tokens.h"
#include "platform/launcher_platform.h"

namespace quenrith {

QCoro::Task<void> LauncherScreenState::_resume()
{
    try {
        if (!_config) {
            _config = LauncherConfig::fromUrl(deps_.baseUrl);
        }
        const LauncherConfig config = *_config;

        QCoro::Task<bool> launcherCheck = _updateLauncher(config, false);
        if (!co_await std::move(launcherCheck)) {
            co_return; // launcherTooOld: no account client, world status or news
        }
        if (_disposed) {
            co_return; // the screen is gone: nothing more is set up
        }

        SecureTokens::removeOldFile(_home());

        if (!_client) {
            auto tokens = std::make_unique<SecureTokens>(deps_.tokenStorage, deps_.storageTimeout);
            _clientHttp = std::make_shared<HttpClient>();
            _client = std::make_unique<AuthClient>(config.baseUrl, std::move(tokens), _clientHttp, deps_.authOptions);
        }

        _watchWorld();
        _watchReleases();
        _launch([this, config] { return _loadNews(config); });

        QCoro::Task<bool> renewal = _client->resume();
        const bool renewed = co_await std::move(renewal);

        if (renewed) {
            _signedOut = false;
            QCoro::Task<void> gameUpdate = _update();
            co_await std::move(gameUpdate);
        } else {
            QCoro::Task<bool> asking = _askInviteRequired();
            const bool inviteRequired = co_await std::move(asking);
            // _authFailure stays: a failure that led here is shown in the form.
            update([&] {
                _inviteRequired = inviteRequired;
                _stage = Stage::loggedOut;
            });
        }
    } catch (const AuthException& failure) {
        _fail(failure.failure);
    } catch (const std::exception&) {
        // Recoverable failures, and also a data error or any other surprise:
        // start-up must end in a stage the player can leave ("Try again"),
        // never in "resuming".
        _fail(PatchFailure::unavailable);
    }
}

QCoro::Task<void> LauncherScreenState::_submit()
{
    update([&] {
        _busy = true;
        _authFailure.reset();
    });
    const QString email = _emailController.trimmed();
    const QString password = _passwordController;
    const QString invite = _inviteController;
    try {
        if (_registering) {
            QCoro::Task<void> registering = _client->register_(email, password, invite);
            co_await std::move(registering);
        } else {
            QCoro::Task<void> signingIn = _client->logIn(email, password);
            co_await std::move(signingIn);
        }
        _passwordController.clear();
        _signedOut = false;
        QCoro::Task<void> gameUpdate = _update();
        co_await std::move(gameUpdate);
    } catch (const AuthException& failure) {
        if (_shown) {
            update([&] { _authFailure = failure.failure; });
        }
    } catch (...) {
        if (_shown) {
            update([&] { _authFailure = AuthFailure::unavailable; });
        }
    }
    if (_shown) {
        update([&] { _busy = false; });
    }
}

void LauncherScreenState::_toggleRegistering()
{
    update([&] {
        _registering = !_registering;
        _authFailure.reset();
    });
}

QCoro::Task<void> LauncherScreenState::_logOut()
{
    // From the press on, no game update begins or shows its end (the
    // settings stay open meanwhile). A sign-out that fails leaves the player
    // signed in, so updates may run again.
    _signedOut = true;
    try {
        QCoro::Task<void> signingOut = _client->logOut();
        co_await std::move(signingOut);
    } catch (const AuthException& failure) {
        _signedOut = false;
        _fail(failure.failure);
        co_return;
    } catch (const std::exception&) {
        // Not a failure the client reports; shown like an unreachable server.
        _signedOut = false;
        _fail(AuthFailure::unavailable);
        co_return;
    }

    QCoro::Task<bool> asking = _askInviteRequired();
    const bool inviteRequired = co_await std::move(asking);

    // Game data, world, news, the form's fields and the failures stay.
    update([&] {
        _manifest.reset();
        _invite.reset();
        _accountEmail.reset();
        _characters.reset();
        _friends.reset();
        _inviteRequired = inviteRequired;
        _stage = Stage::loggedOut;
        ++_signOuts;
    });
}

QCoro::Task<bool> LauncherScreenState::_askInviteRequired()
{
    // The client answers true when it can't ask the server; an answer of the
    // wrong shape is read the same way, so that the form still appears.
    try {
        QCoro::Task<bool> asking = _client->inviteRequired();
        co_return co_await std::move(asking);
    } catch (const std::exception&) {
        co_return true;
    }
}

} // namespace quenrith
