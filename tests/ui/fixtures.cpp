/*
 * Builds named screen snapshots, each putting the launcher's screen into one state with fixed
 * data. Small builders supply a common base, a ready screen and a download. screenFixtures copies
 * and alters their results step by step, and screenFixture picks one by name. News posts may point
 * to a picture on a local scripted server, which starts on first use and is shared by the whole
 * test program.
 */
#include "fixtures.h"

#include <QBuffer>
#include <QImage>

#include <stdexcept>

using namespace quenrith;

namespace {

constexpr std::int64_t megabyte = 1'000'000;

// Starting point for every stage, with a config, a client and an online world already set. A
// fixture that shows one of these missing has to clear it, as 24-failed-before-client does.
ScreenSnapshot base(Stage stage)
{
    ScreenSnapshot s;
    s.stage = stage;
    s.launcherVersion = QStringLiteral("1.11.3");
    s.hasConfig = true;
    s.hasClient = true;
    s.defaultGameFolder = "/home/player/.local/share/Quenrith/Game";
    s.world = WorldStatus{QStringLiteral("Ashmere"), 412, 2000};
    return s;
}

// Holds smith, courier and healer but leaves out "lost-road", which the sample characters and
// friends use. The ready screens therefore also meet a profession that has no entry here. The
// lists differ in length: six, four and three numbers, each rising from 0.
GameData gameData()
{
    GameData data;
    data.startingLevel = 1;
    data.professions.insert(QStringLiteral("smith"),
        RoadInfo{QStringLiteral("Smith"), QStringLiteral("Artisan"), {0, 100, 300, 700, 1500, 3100}});
    data.professions.insert(
        QStringLiteral("courier"), RoadInfo{QStringLiteral("Courier"), QStringLiteral("Wayfarer"), {0, 80, 240, 600}});
    data.professions.insert(
        QStringLiteral("healer"), RoadInfo{QStringLiteral("Field healer"), QStringLiteral("Mender"), {0, 120, 360}});
    return data;
}

// Marks every second entry online within the last 2 * online places. For friends(9, 2) that means
// index 5 and 7, so Ilka and Dagny; for friends(30, 8) it is the even indexes from 14 to 28. The
// count is exact only while 2 * online is no more than count. Names repeat after nine entries and
// professions after six.
QList<Friend> friends(int count, int online)
{
    static const QList<QString> names{QStringLiteral("mirela"), QStringLiteral("Bran"), QStringLiteral("Oskar"),
        QStringLiteral("Yusra"), QStringLiteral("tamsin"), QStringLiteral("Ilka"), QStringLiteral("Corwen"),
        QStringLiteral("Dagny"), QStringLiteral("Ebba")};
    static const QList<QString> professions{QStringLiteral("smith"), QStringLiteral("courier"), QStringLiteral(""),
        QStringLiteral("healer"), QStringLiteral("lost-road"), QStringLiteral("smith")};
    QList<Friend> list;
    for (int i = 0; i < count; ++i) {
        // The online ones are spread through the list, not first.
        const bool isOnline = i >= count - 2 * online && (count - i) % 2 == 0;
        list.append(Friend{names[i % names.size()], isOnline, professions[i % professions.size()]});
    }
    return list;
}

ScreenSnapshot ready()
{
    ScreenSnapshot s = base(Stage::ready);
    s.manifestVersion = QStringLiteral("0.42.0");
    s.myInvite = MyInvite{QStringLiteral("KRV-7Q4M-2XPA"), 3};
    s.accountEmail = QStringLiteral("ada.varga@example.net");
    // One character has a known profession, one has none, and one has an id missing from the game
    // data together with a long name. The first one's 1600 lies between smith's 1500 and 3100.
    s.characters = QList<AccountCharacter>{
        {QStringLiteral("Ada Ironwhistle"), true, QStringLiteral("smith"), 1600},
        {QStringLiteral("Pip"), false, QStringLiteral(""), 0},
        {QStringLiteral("Wanderer of the Long Grey Road"), false, QStringLiteral("lost-road"), 50},
    };
    s.friends = friends(9, 2);
    s.gameData = gameData();
    s.news = newsPosts(7);
    return s;
}

// A total of 0 stands for a size that isn't known yet. File numbers and the estimate stay at their
// defaults, so fixtures that show them set them afterwards.
ScreenSnapshot downloading(std::int64_t done, std::int64_t total)
{
    ScreenSnapshot s = base(Stage::downloading);
    s.bytesDone = done;
    s.bytesTotal = total;
    s.latestBytes = done;
    s.news = newsPosts(3);
    return s;
}

// A WebP picture made from the night picture, served on 127.0.0.1 for the
// news cards that have one: the screen fetches it as it would the devlog's.
QUrl webpPicture()
{
    // Initialised once, so the picture is encoded and registered a single time however many posts
    // or tests ask for it.
    static const QUrl url = [] {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        const QImage night(QStringLiteral(":/assets/night.jpg"));
        // Cuts an 800 by 400 area out of the night picture and halves it to 400 by 200. Saving
        // needs Qt's WebP image plugin to be present.
        night.copy(560, 300, 800, 400).scaledToWidth(400, Qt::SmoothTransformation).save(&buffer, "WEBP");
        return picturesServer().serve(QByteArrayLiteral("/devlog/night.webp"), bytes);
    }();
    return url;
}

} // namespace

// Created on the first call and never deleted, so no destructor runs during program exit, when
// objects it relies on may already be gone.
PicturesServer& picturesServer()
{
    // Lives as long as the test program: fixtures are made in many tests.
    static auto* server = new PicturesServer;
    return *server;
}

// Registers the reply before handing out the address, so a request made with the returned URL
// finds its answer ready.
QUrl PicturesServer::serve(const QByteArray& path, const QByteArray& bytes)
{
    _server.reply(path, quenrith::testing::ScriptedReply(200, bytes));
    return _server.url(QString::fromLatin1(path));
}

// Varies the posts by index so that a short list covers cards with and without each optional part.
// Titles repeat after seven posts.
QList<NewsPost> newsPosts(int count)
{
    static const QList<QString> titles{QStringLiteral("Harbour district opens its gates"),
        QStringLiteral("Smithing rework: heat, hammer and patience"), QStringLiteral("Winter festival"),
        QStringLiteral("Courier roads now cross the northern passes and the salt marshes beyond them"),
        QStringLiteral("Server move finished"), QStringLiteral("Field notes: healers"),
        QStringLiteral("The first devlog")};
    QList<NewsPost> posts;
    for (int i = 0; i < count; ++i) {
        NewsPost post;
        post.title = titles[i % titles.size()];
        // Every third post has no milestone. The division is between integers, so posts 0 and 1
        // both get "Alpha 7", post 3 gets "Alpha 6" and post 4 "Alpha 5".
        post.milestone = i % 3 == 2 ? QString() : QStringLiteral("Alpha %1").arg(7 - i / 2);
        // Every fourth post has no date. The others get month 10 or 11 and a day from 1 to 9,
        // which keeps the text a valid date: post 4 gets month 10, day 5. Among the first seven
        // posts none lacks both milestone and date.
        post.date = i % 4 == 3 ? QString() : QStringLiteral("2026-1%1-0%2").arg(i % 2).arg(i % 9 + 1);
        post.link = QUrl(QStringLiteral("https://play.korvessan.example/devlog/post-%1").arg(i));
        // One picture loads; one is unreachable and leaves the plain band.
        if (i % 3 == 0) {
            // Remainder 0 gets the served picture and remainder 1 the unreachable one; remainder 2
            // keeps an empty address, the third case.
            post.pictureUri = webpPicture();
        } else if (i % 3 == 1) {
            post.pictureUri = QUrl(QStringLiteral("http://127.0.0.1:9/devlog/post-%1.webp").arg(i));
        }
        posts.append(post);
    }
    return posts;
}

QList<ScreenFixture> screenFixtures()
{
    QList<ScreenFixture> all;
    // Takes the snapshot by value, so a variable can be changed and added again without touching
    // the entries already in the list. The code below relies on this, and the order of its
    // statements decides what each fixture carries over.
    const auto add = [&all](const char* name, ScreenSnapshot s) { all.append({QString::fromLatin1(name), s}); };

    add("01-resuming", base(Stage::resuming));

    ScreenSnapshot login = base(Stage::loggedOut);
    add("02-login-empty", login);
    login.email = QStringLiteral("ada.varga@example.net");
    login.password = QStringLiteral("correct horse");
    add("03-login-typed", login);
    ScreenSnapshot failed = login;
    failed.authFailure = AuthFailure::invalidCredentials;
    add("04-login-failed", failed);
    ScreenSnapshot busy = login;
    busy.busy = true;
    add("05-login-busy", busy);
    ScreenSnapshot reg = login;
    // Changes to reg build up: 08 still has the invite and the inviteRequired flag set for 07.
    reg.registering = true;
    add("06-register-no-invite", reg);
    reg.inviteRequired = true;
    reg.invite = QStringLiteral("KRV-INVITE");
    add("07-register-invite", reg);
    reg.authFailure = AuthFailure::invalidInvite;
    add("08-register-invite-failed", reg);

    ScreenSnapshot checking = base(Stage::checking);
    add("09-checking", checking);
    add("10-downloading-total-unknown", downloading(0, 0));
    ScreenSnapshot half = downloading(1'500'000, 3'500'000);
    half.fileNumber = 2;
    half.fileCount = 5;
    // The two figures are set on their own and not worked out from the byte counts above. 2.4 *
    // megabyte gives 2,400,000.
    half.estimate = SpeedEstimate{2.4 * megabyte, std::chrono::seconds(75)};
    add("11-downloading", half);
    ScreenSnapshot verifying = downloading(3'500'000, 3'500'000);
    verifying.fileNumber = 5;
    verifying.fileCount = 5;
    verifying.checkingFiles = true;
    add("12-downloading-checking-files", verifying);
    // checkingFiles stays true from the fixture before, so this one has both flags set.
    verifying.finishing = true;
    add("13-downloading-finishing", verifying);

    add("14-ready", ready());
    ScreenSnapshot quiet = ready();
    quiet.friends = friends(4, 0);
    quiet.gameData.reset();
    quiet.news = newsPosts(3);
    quiet.myInvite.reset();
    add("15-ready-nobody-online-no-game-data", quiet);
    ScreenSnapshot empty = ready();
    // Assigns an empty list instead of clearing the optional, so the screen sees an account known
    // to have no characters, not one whose characters haven't arrived.
    empty.characters = QList<AccountCharacter>{};
    empty.friends = QList<Friend>{};
    empty.news.clear();
    add("16-ready-empty-panels", empty);

    ScreenSnapshot notYet = ready();
    notYet.stage = Stage::notYetHere;
    notYet.manifestVersion.reset();
    add("17-not-yet-here", notYet);

    ScreenSnapshot settings = ready();
    settings.stage = Stage::settings;
    settings.manifestVersion.reset();
    add("18-settings-default-folder", settings);
    settings.settings = LauncherSettings(std::string("/srv/games/Korvessan"), false);
    settings.manifestVersion = QStringLiteral("0.42.0");
    settings.settingsNote = QStringLiteral("That folder isn't empty. Choose an empty folder.");
    settings.settingsNoteIsError = true;
    add("19-settings-custom-folder-error", settings);
    // Still has the custom folder, the version and the error flag from 19; only the note's text is
    // removed.
    settings.busy = true;
    settings.settingsNote.reset();
    add("20-settings-busy", settings);

    ScreenSnapshot tooOld = base(Stage::launcherTooOld);
    add("21-launcher-too-old", tooOld);
    tooOld.cannotReplace = true;
    add("22-launcher-too-old-cannot-replace", tooOld);

    ScreenSnapshot updating = base(Stage::updatingLauncher);
    // 12,400,000 of 31,000,000 bytes is exactly 40 percent.
    updating.bytesDone = 12'400'000;
    updating.bytesTotal = 31'000'000;
    updating.latestBytes = updating.bytesDone;
    updating.fileNumber = 3;
    updating.fileCount = 8;
    updating.estimate = SpeedEstimate{5.2 * megabyte, std::chrono::seconds(4)};
    add("23-updating-launcher", updating);

    ScreenSnapshot early = base(Stage::failed);
    early.hasClient = false;
    early.world.reset();
    add("24-failed-before-client", early);
    ScreenSnapshot unsignedRelease = base(Stage::failed);
    // The trailing underscore is there because unsigned is a C++ keyword.
    unsignedRelease.patchFailure = PatchFailure::unsigned_;
    add("25-failed-unsigned", unsignedRelease);

    add("26-downloading-none-done", downloading(0, 3'500'000));
    // More characters and friends than the free height holds: the panels
    // column scrolls.
    ScreenSnapshot crowded = ready();
    // The arrow requires the optional to hold a list, which ready() guarantees. Two more
    // characters make five.
    crowded.characters->append({QStringLiteral("Mossback"), false, QStringLiteral("courier"), 300});
    crowded.characters->append({QStringLiteral("Tilde"), true, QStringLiteral("healer"), 130});
    crowded.friends = friends(30, 8);
    add("27-ready-many-friends", crowded);
    ScreenSnapshot fullDisk = base(Stage::failed);
    fullDisk.patchFailure = PatchFailure::noSpace;
    fullDisk.patchMissingBytes = 1'233'500'000;
    add("28-failed-disk-full", fullDisk);

    ScreenSnapshot paused = half;
    paused.paused = true;
    // A default estimate replaces the one copied from half, while the byte and file counts stay as
    // they were.
    paused.estimate = SpeedEstimate();
    add("29-downloading-paused", paused);
    ScreenSnapshot limited = ready();
    limited.stage = Stage::settings;
    // No folder is given, so the default one applies, unlike in 19.
    limited.settings = LauncherSettings(std::nullopt, true, 2.5);
    add("30-settings-download-limit", limited);
    limited.settingsNote = QStringLiteral("All 1,234 files are intact.");
    add("31-settings-verified-intact", limited);
    limited.settingsNote = QStringLiteral("Repaired 3 files.");
    add("32-settings-verified-repaired", limited);

    // A newer release found while the game was ready, offered in the place
    // of Play; an update server gone back to an older one; a silent account
    // server; a retry under way.
    ScreenSnapshot offered = ready();
    offered.offeredVersion = QStringLiteral("0.43.0");
    add("33-ready-update-offered", offered);
    ScreenSnapshot behind = ready();
    behind.serverBehind = true;
    add("34-ready-server-behind", behind);
    ScreenSnapshot offline = ready();
    offline.world.reset();
    offline.offline = true;
    add("35-ready-offline", offline);
    ScreenSnapshot retrying = base(Stage::failed);
    retrying.authFailure = AuthFailure::unavailable;
    retrying.retrying = true;
    add("36-failed-trying-again", retrying);
    ScreenSnapshot older = base(Stage::failed);
    older.patchFailure = PatchFailure::olderRelease;
    add("37-failed-older-release", older);
    ScreenSnapshot wrongPassword = login;
    wrongPassword.authFailure = AuthFailure::weakPassword;
    wrongPassword.registering = true;
    add("38-register-weak-password", wrongPassword);
    ScreenSnapshot registering = login;
    registering.registering = true;
    registering.password.clear();
    add("39-register-password-rule", registering);
    // Copies settings as 20 left it, so busy has to be cleared again. The custom folder and the
    // error flag are kept, and the new note is therefore shown with that flag set.
    ScreenSnapshot pausedSettings = settings;
    pausedSettings.busy = false;
    pausedSettings.stageBeforeSettings = Stage::downloading;
    pausedSettings.settingsNote = QStringLiteral("No file manager could show the game folder. It's the path above.");
    add("40-settings-over-paused-download", pausedSettings);
    return all;
}

// Builds the whole list on each call and returns a copy, so the result stays valid after the list
// is gone. An unknown name throws, which makes a misspelt fixture fail loudly.
ScreenFixture screenFixture(const QString& name)
{
    for (const ScreenFixture& f : screenFixtures()) {
        if (f.name == name) {
            return f;
        }
    }
    throw std::invalid_argument("no fixture " + name.toStdString());
}
