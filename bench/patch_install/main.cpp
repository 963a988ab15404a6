// Installs a release into an empty folder through the patcher and prints the
// time it took. run.sh serves the release with nginx and compares the time
// with curl fetching the same blobs.
//
//   patch_install_bench <base url> <manifest.json> <folder> <downloads at once>

#include "patch/patcher.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QFile>

#include <chrono>
#include <cstdio>

using namespace quenrith;

namespace {

QCoro::Task<QString> noToken()
{
    co_return QString();
}

QCoro::Task<int> install(Patcher& patcher, Manifest manifest)
{
    try {
        UpdatePlan plan = co_await patcher.plan(std::move(manifest));
        co_await patcher.apply(
            std::move(plan), [] {}, [](int, int) {}, [](std::int64_t, std::int64_t) {});
        co_return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        co_return 1;
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <base url> <manifest.json> <folder> <downloads at once>\n", argv[0]);
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 2;
    }
    const Manifest manifest = Manifest::fromJson(parseJsonObject(file.readAll().toStdString()));
    Patcher patcher(QUrl(QString::fromLocal8Bit(argv[1])), nullptr, argv[3], noToken,
        Patcher::Options{.downloadsAtOnce = std::atoi(argv[4])});
    const auto start = std::chrono::steady_clock::now();
    const int result = QCoro::waitFor(install(patcher, manifest));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.3f\n", seconds);
    return result;
}
