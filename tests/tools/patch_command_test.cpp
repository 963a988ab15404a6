#include "tools/patch/patch_command.h"

#include "support/run_task.h"

#include <gtest/gtest.h>

#include <QFile>

using quenrith::testing::runTask;
using namespace quenrith::tools;

namespace {

QString testKey()
{
    QFile file(QStringLiteral(QUENRITH_TEST_KEYS "/test_release_key.pub.b64"));
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot open the test key");
    }
    return QString::fromLatin1(file.readAll()).trimmed();
}

QStringList installWithKey(const QString& key)
{
    return {"install", "--base", "http://127.0.0.1:1/", "--folder", "/tmp/x", "--key", key};
}

} // namespace

TEST(PatchCommand, HelpAsksForTheUsageOnly)
{
    for (const QStringList& arguments : {QStringList{"--help"}, QStringList{"-h"}, QStringList{"install", "--help"}}) {
        EXPECT_TRUE(parsePatchCommand(arguments).help) << arguments.join(' ').toStdString();
    }
    EXPECT_FALSE(parsePatchCommand({"check", "--base", "http://127.0.0.1:1/", "--folder", "/tmp/x"}).help);
}

TEST(PatchCommand, KeyMustBeAPublicKeyOfTheCurve)
{
    EXPECT_EQ(parsePatchCommand(installWithKey(testKey())).key, testKey());
    QByteArray offCurve(64, '\0');
    offCurve[63] = 1;
    for (const QString& bad : {QStringLiteral("not base64"), QString::fromLatin1(QByteArray(63, 'k').toBase64()),
             QString::fromLatin1(offCurve.toBase64())}) {
        try {
            parsePatchCommand(installWithKey(bad));
            ADD_FAILURE() << "accepted " << bad.toStdString();
        } catch (const UsageError& error) {
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains("--key")) << error.what();
        }
    }
}

TEST(PatchCommand, FailureDetailOnlyWhenVerbose)
{
    for (const bool verbose : {false, true}) {
        QStringList arguments{"check", "--base", "http://127.0.0.1:1/", "--folder", "/tmp/quenrith-patch-test"};
        if (verbose) {
            arguments.append("--verbose");
        }
        QString out;
        QString err;
        QTextStream output(&out);
        QTextStream errors(&err);
        EXPECT_EQ(runTask(runPatchCommand(parsePatchCommand(arguments), &output, &errors)), 1);
        EXPECT_FALSE(err.isEmpty());
        EXPECT_EQ(err.contains("PatchException(PatchFailure.unavailable)"), verbose) << err.toStdString();
    }
}
