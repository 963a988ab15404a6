// The C++ parts of the screen: the background's colour matrix and glow, the
// model's QVariant form, the copy line's hint and the font check.
#include "ui/backdrop.h"
#include "ui/copy_line_state.h"
#include "ui/fonts.h"
#include "ui/screen_variant.h"

#include "support/errors.h"

#include <QFile>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace quenrith;
using namespace quenrith::ui;

// The rows fit a linear matrix plus a constant 8 of blue, because the three primaries add up to
// white. In the blue output red adds 21 - 8 = 13, green 28 - 8 = 20 and blue 166 - 8 = 158; with
// the constant that makes 199, the white row's value. The first row shows the constant by itself.
TEST(Backdrop, ColourMatrixDarkensAndTintsBlue)
{
    struct Case {
        QRgb in;
        QRgb out;
    };
    const Case cases[] = {
        {qRgba(0, 0, 0, 255), qRgba(0, 0, 8, 255)},
        {qRgba(255, 255, 255, 255), qRgba(133, 143, 199, 255)},
        {qRgba(255, 0, 0, 255), qRgba(117, 8, 21, 255)},
        {qRgba(0, 255, 0, 255), qRgba(10, 122, 28, 255)},
        {qRgba(0, 0, 255, 255), qRgba(5, 13, 166, 255)},
        {qRgba(100, 50, 200, 128), qRgba(52, 37, 141, 128)},
    };
    for (const Case& c : cases) {
        QImage in(1, 1, QImage::Format_ARGB32);
        in.setPixel(0, 0, c.in);
        // The expected colours are not premultiplied, so the result is brought to the same form
        // before its pixel is read.
        const QImage out = tintNight(in).convertToFormat(QImage::Format_ARGB32);
        const QRgb got = out.pixel(0, 0);
        // Premultiplied storage rounds translucent pixels by a step.
        EXPECT_NEAR(qRed(got), qRed(c.out), 1) << std::hex << c.in;
        EXPECT_NEAR(qGreen(got), qGreen(c.out), 1) << std::hex << c.in;
        EXPECT_NEAR(qBlue(got), qBlue(c.out), 1) << std::hex << c.in;
        // Compared exactly, unlike the colours: the tint must leave transparency alone, 128 in and
        // 128 out.
        EXPECT_EQ(qAlpha(got), qAlpha(c.out));
    }
}

TEST(Backdrop, GlowIsWarmestAboveRightOfCentre)
{
    const QImage glow = warmGlow(QSize(800, 600));
    // A tenth of the width to the right of the middle and 15 % of the height above it, which is
    // (480, 210).
    const QPoint centre(400 + 80, 300 - 90);
    EXPECT_NEAR(qAlpha(glow.pixel(centre)), 0x38, 1);
    // Fading outwards, clear at the radius (0.9 of 600).
    EXPECT_LT(qAlpha(glow.pixel(centre + QPoint(200, 0))), qAlpha(glow.pixel(centre)));
    // The bottom left corner is about 618 pixels from (480, 210), beyond the radius of 540, so
    // next to nothing of the glow may be left there.
    EXPECT_LT(qAlpha(glow.pixel(0, 599)), 4);
}

TEST(ScreenVariant, BlocksActionsAndAbsentParts)
{
    view::ScreenModel model;
    model.view = view::ViewKind::game;
    model.blocks = {view::Heading{QStringLiteral("Ready to play")}, view::MainButton{QStringLiteral("Play"), {}},
        view::ProgressLine{std::nullopt, {}, {}},
        view::LabelledField{QStringLiteral("Email"), view::field::email, QStringLiteral("a@b.c"), true, false, true,
            view::Keyboard::email, {view::action::submit, {}}}};
    const QVariantMap map = ui::toVariant(model);
    EXPECT_EQ(map.value(QStringLiteral("view")).toString(), QStringLiteral("game"));
    const QVariantList blocks = map.value(QStringLiteral("blocks")).toList();
    // Fatal on purpose: the indexed reads below would run past the end of a shorter list.
    ASSERT_EQ(blocks.size(), 4);
    EXPECT_EQ(blocks[0].toMap().value(QStringLiteral("kind")).toString(), QStringLiteral("heading"));
    // A control without an action carries an empty id: drawn disabled.
    EXPECT_TRUE(
        blocks[1].toMap().value(QStringLiteral("action")).toMap().value(QStringLiteral("id")).toString().isEmpty());
    // An unknown fraction crosses over as -1, which no real share of a download can be, so it
    // stays distinct from a bar at 0.
    EXPECT_EQ(blocks[2].toMap().value(QStringLiteral("fraction")).toDouble(), -1.0);
    const QVariantMap field = blocks[3].toMap();
    EXPECT_EQ(field.value(QStringLiteral("keyboard")).toString(), QStringLiteral("email"));
    EXPECT_EQ(
        field.value(QStringLiteral("submit")).toMap().value(QStringLiteral("id")).toString(), QStringLiteral("submit"));
    // Looking up a missing key gives an invalid QVariant. Parts the model lacks must arrive like
    // that and not as empty maps or lists.
    EXPECT_FALSE(map.value(QStringLiteral("panels")).isValid());
    EXPECT_FALSE(map.value(QStringLiteral("news")).isValid());
    EXPECT_FALSE(map.value(QStringLiteral("worldLine")).isValid());
}

TEST(CopyLine, CheckMarkLastsUntilTwoSecondsAfterTheLatestCopy)
{
    ui::CopyLineState state;
    EXPECT_FALSE(state.copied());
    state.copy(QStringLiteral("KRV-1"));
    EXPECT_TRUE(state.copied());
    // qWait keeps the event loop running, so a reset timer can fire meanwhile. A plain sleep would
    // hold the timer back and hide a mark that vanishes too early.
    QTest::qWait(1200);
    state.copy(QStringLiteral("KRV-1"));
    QTest::qWait(1200);
    EXPECT_TRUE(state.copied()); // 2.4 s after the first copy, 1.2 s after the second
    // The second copy's two seconds end about 0.8 s into this wait; the rest of the limit is slack
    // for a slow machine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !state.copied(); }, 2000));
}

TEST(Fonts, MissingFileIsAClearError)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // All but the last file present.
    const QStringList files = launcherFontFiles();
    for (int i = 0; i + 1 < files.size(); ++i) {
        ASSERT_TRUE(QFile::copy(QStringLiteral(":/fonts/") + files[i], folder.filePath(files[i])));
    }
    // FAIL leaves the test at once, and an exception of another type passes the catch and fails
    // the test too. The message must name the file that is missing.
    try {
        loadLauncherFonts(folder.path());
        FAIL() << "no error for a missing font";
    } catch (const FileSystemError& e) {
        EXPECT_NE(std::string(e.what()).find(files.last().toStdString()), std::string::npos) << e.what();
    }
    // A failed load must not spoil a later one with the default folder.
    EXPECT_NO_THROW(loadLauncherFonts());
}

TEST(Fonts, PreparedFacesAreTheThemesTypeRoles)
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // Beside the module's files, where the screen itself is read from.
    component.setData("import QtQml\nQtObject { readonly property QtObject theme: Theme }",
        QUrl(QStringLiteral("qrc:/Quenrith/Ui/ThemeProbe.qml")));
    // The caller owns what create() returns. Being declared last, the holder is destroyed before
    // the component and the engine it came from.
    const std::unique_ptr<QObject> holder(component.create());
    ASSERT_NE(holder, nullptr) << component.errorString().toStdString();
    const QObject* theme = holder->property("theme").value<QObject*>();
    ASSERT_NE(theme, nullptr);
    // Family, weight and pixel size make up a face's identity here, so roles that agree in all
    // three fall together in the sets.
    const auto key = [](const QFont& font) {
        return QStringLiteral("%1 %2 %3px")
            .arg(font.families().value(0))
            .arg(font.weight())
            .arg(font.pixelSize())
            .toStdString();
    };
    std::set<std::string> prepared;
    for (const QFont& font : launcherTypeFaces()) {
        prepared.insert(key(font));
    }
    std::set<std::string> roles;
    const QMetaObject* meta = theme->metaObject();
    // Starting at the offset skips inherited properties such as objectName.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.metaType() == QMetaType::fromType<QFont>()) {
            roles.insert(key(property.read(theme).value<QFont>()));
        }
    }
    ASSERT_GE(roles.size(), 10); // the theme's roles were read
    // Equality works both ways: a role nobody prepared fails, and so does a prepared face the
    // theme no longer uses.
    EXPECT_EQ(prepared, roles);
}
