// Load on one real quenrith-server process with the interactive Argon2 cost:
// sign-ins per second against what the hash threads can do (one hash timed
// here, beside it), a cheap read's p99 while sign-ins keep the hash threads
// busy, renewals per second, and 200 sign-ins at once beyond the queue.
//
// usage: server_bench [--store-only] QUENRITH_SERVER [SECONDS per phase, default 5] [DATABASE URL]
//        server_bench --hashes THREADS SECONDS
// With a postgresql:// URL (an empty database) the server runs on it instead
// of a new SQLite file. --store-only runs only the phases the database
// bounds: reads and renewals per second. --hashes runs no server: THREADS
// interactive hashes at once, how many a second.
// The client is plain blocking sockets, one thread per connection; it sends
// X-Real-IP as a proxy would (the server trusts 127.0.0.1), so the per-address
// rate limits see many players instead of one.

#include "server/secrets.h"
#include "support/json.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace quenrith;

// What came back for one request. Status 0 means that no complete reply arrived. An empty
// retryAfter means the header was absent; otherwise it holds the text after the colon, leading
// space included.
struct Reply {
    int status = 0;
    std::string retryAfter;
    std::string body;
};

// One kept-alive HTTP/1.1 connection.
class Connection {
public:
    // Connects to the loopback address. A failed connect does not throw: fd_ becomes -1, send then
    // returns false and receive returns status 0, so callers see it as an ended connection.
    explicit Connection(int port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
        // Turns off Nagle's algorithm, so a small request is not held back for an earlier
        // acknowledgement and that delay does not enter the measured latencies.
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~Connection()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // The object owns its descriptor. A copy would close the same number a second time, perhaps
    // after another thread had been given it for a new socket.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Builds the whole request and hands it to the kernel in one call; a short write counts as
    // failure. Each line passed in headers must end with CRLF, because the blank line that ends
    // the head is added straight after them.
    bool send(
        const std::string& method, const std::string& path, const std::string& body, const std::string& headers = {})
    {
        std::string out = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers;
        if (!body.empty()) {
            out += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        }
        out += "\r\n" + body;
        // MSG_NOSIGNAL turns a write to a connection closed by the server into an error return.
        // Without it SIGPIPE would end the whole benchmark.
        return fd_ >= 0 && ::send(fd_, out.data(), out.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(out.size());
    }

    // Status 0 when the connection ended first.
    Reply receive()
    {
        Reply reply;
        // Tries to cut one complete reply out of the buffer and reads more only when that fails,
        // since a reply can arrive in several pieces.
        for (;;) {
            const std::size_t end = buffer_.find("\r\n\r\n");
            if (end != std::string::npos) {
                const std::string head = buffer_.substr(0, end);
                // The body length comes from Content-Length alone; without that header it is 0 and
                // the body counts as empty.
                const std::size_t length = headerNumber(head, "content-length");
                // The 4 is the blank line between head and body. With a head of 100 bytes and a
                // body of 20, the reply is complete once 124 bytes are there.
                if (buffer_.size() >= end + 4 + length) {
                    // The status line starts with "HTTP/1.1 ", which is 9 characters, so atoi
                    // starts at the code and stops at the space after it.
                    reply.status = std::atoi(head.c_str() + 9);
                    reply.retryAfter = header(head, "retry-after");
                    reply.body = buffer_.substr(end + 4, length);
                    // Removes just this reply, so bytes that already belong to the next one stay
                    // for the next call.
                    buffer_.erase(0, end + 4 + length);
                    return reply;
                }
            }
            char chunk[16384];
            const ssize_t got = fd_ >= 0 ? ::recv(fd_, chunk, sizeof chunk, 0) : 0;
            if (got <= 0) {
                return reply;
            }
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }

    // Sends one request and waits for its answer, so a connection used this way has one request
    // open at a time and replies cannot be mixed up.
    Reply call(
        const std::string& method, const std::string& path, const std::string& body, const std::string& headers = {})
    {
        return send(method, path, body, headers) ? receive() : Reply{};
    }

private:
    static std::string header(const std::string& head, const std::string& name)
    {
        // The search runs on a lower-case copy because header names ignore case. The copy has the
        // same length, so its positions also fit the original, from which the value is taken
        // unchanged.
        std::string lower = head;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        const std::size_t at = lower.find("\r\n" + name + ":");
        if (at == std::string::npos) {
            return {};
        }
        // The 3 covers the CRLF before the name and the colon after it. For the last header no
        // further CRLF is found; the count is then huge and substr stops at the end of the head.
        const std::size_t start = at + 3 + name.size();
        return head.substr(start, head.find("\r\n", start) - start);
    }
    static std::size_t headerNumber(const std::string& head, const std::string& name)
    {
        return static_cast<std::size_t>(std::atol(header(head, name).c_str()));
    }

    int fd_ = -1;
    std::string buffer_;
};

// A made-up client address per request, as a proxy in front would name it.
std::string fromSomewhere()
{
    static std::atomic<unsigned> next{1};
    const unsigned n = next++;
    return "X-Real-IP: 10." + std::to_string((n >> 16) & 255) + "." + std::to_string((n >> 8) & 255) + "."
        + std::to_string(n & 255) + "\r\n";
}

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Takes the values by copy because it sorts them. With five values, p = 0.5 picks index 2, the
// median; with 250, p = 0.99 picks index 247. For p = 1.0 the index would be one past the end, so
// it is held to the last value, the maximum.
double percentile(std::vector<double> values, double p)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

// Runs a command to its end, waiting up to 60 s, and returns its standard output without
// surrounding whitespace. main uses the output of add-account as the password, so a trailing
// newline must not stay on it.
std::string run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60'000);
    return process.readAllStandardOutput().trimmed().toStdString();
}

// Verifications per second with this many threads hashing at once.
double hashRate(const QString& stored, int threads, double forSeconds)
{
    std::atomic<long> done{0};
    std::atomic<bool> halt{false};
    std::vector<std::thread> hashers;
    const auto from = Clock::now();
    for (int i = 0; i < threads; ++i) {
        hashers.emplace_back([&] {
            while (!halt) {
                server::passwordMatches(stored, QStringLiteral("correct horse"));
                ++done;
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(forSeconds));
    // Hashes already under way are finished and counted. The time is read after the joins for the
    // same reason: it then covers every counted hash, including those that ran past the requested
    // duration.
    halt = true;
    for (std::thread& t : hashers) {
        t.join();
    }
    return static_cast<double>(done) / seconds(Clock::now() - from);
}

// Signs in once on a new connection, retrying while the server is busy:
// the reply's access and refresh tokens.
std::pair<std::string, std::string> signIn(int port, const std::string& body)
{
    Connection c(port);
    // Up to 100 tries with 200 ms between them, so about 20 s of pauses at most besides the
    // requests. Any status other than 200 is retried, not only 503.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const Reply r = c.call("POST", "/auth/login", body, fromSomewhere());
        if (r.status == 200) {
            const Json tokens = parseJson(QByteArray::fromStdString(r.body));
            return {tokens["accessToken"].get<std::string>(), tokens["refreshToken"].get<std::string>()};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return {}; // the phase then fails at once and says so
}

// The address must be the one main passes to add-account. All sign-ins in this benchmark use that
// single account.
const std::string loginBody(const std::string& password)
{
    return R"({"email":"bench@example.org","password":")" + password + "\"}";
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Only a first argument that starts with two dashes is taken as the mode. Dropping it shifts
    // the rest, so argv[1] is the first plain argument in each form: the server program, or the
    // thread count after --hashes.
    const std::string mode = argc > 1 && std::string(argv[1]).starts_with("--") ? argv[1] : "";
    if (!mode.empty()) {
        --argc;
        ++argv;
    }
    if (argc < 2 || (mode != "" && mode != "--store-only" && mode != "--hashes") || (mode == "--hashes" && argc < 3)) {
        std::fprintf(stderr,
            "usage: server_bench [--store-only] QUENRITH_SERVER [SECONDS] [DATABASE URL]\n"
            "       server_bench --hashes THREADS SECONDS\n");
        return 2;
    }
    const int cores = QThread::idealThreadCount();
    // Made once and then verified again and again, both here and in hashRate, so the local timings
    // cover verification and not the making of the hash.
    const QString stored = server::hashPassword(QStringLiteral("correct horse"), server::PasswordCost::interactive());
    if (mode == "--hashes") {
        const int threads = std::atoi(argv[1]);
        std::printf("%d hashing at once, no server: %.2f/s\n", threads, hashRate(stored, threads, std::atof(argv[2])));
        return 0;
    }
    const bool storeOnly = mode == "--store-only";
    const QString serverProgram = QString::fromLocal8Bit(argv[1]);
    const double phase = argc > 2 ? std::atof(argv[2]) : 5.0;

    // One interactive hash, verified as a sign-in does, timed here.
    std::vector<double> hashTimes;
    // With --store-only the hash time is never printed or used in a goal, so one verification is
    // enough.
    for (int i = 0; i < (storeOnly ? 1 : 5); ++i) {
        const auto start = Clock::now();
        server::passwordMatches(stored, QStringLiteral("correct horse"));
        hashTimes.push_back(seconds(Clock::now() - start));
    }
    const double hashSeconds = percentile(hashTimes, 0.5);
    // The same hash on every core at once, with no server in between: what
    // this machine gives at best (64 MiB each: memory, not only the cores,
    // bounds it).
    const double parallelRate = storeOnly ? 0 : hashRate(stored, cores, 2.0);

    // Declared before serverProcess, so it is destroyed after it. On an early return the process
    // is gone before its database and log are removed.
    QTemporaryDir folder;
    // The same option pair goes to the admin commands and to serve, so the account is created in
    // the store that the server then reads.
    QStringList store{QStringLiteral("--db"), folder.filePath(QStringLiteral("accounts.db"))};
    if (argc > 3) {
        store = {QStringLiteral("--database"), QString::fromLocal8Bit(argv[3])};
    }
    std::printf("store: %s\n", store.front() == QLatin1String("--db") ? "SQLite" : "PostgreSQL");
    const std::string password
        = run(serverProgram, QStringList{"admin"} + store + QStringList{"add-account", "bench@example.org"});
    // Gives the account a character, so the character reads have something to return.
    run(serverProgram, QStringList{"admin"} + store + QStringList{"add-character", "bench@example.org", "Brannoc"});

    QProcess serverProcess;
    // The log goes to a file because nothing drains an error pipe during the load, and a full pipe
    // would block the server while it writes.
    serverProcess.setStandardErrorFile(folder.filePath(QStringLiteral("server.log")));
    // Port 0 lets the system choose a free port, so the number must be read from the server's
    // first output line. A line holding "port 8080" gives 8080. If nothing arrives within 10 s the
    // line is empty, nothing matches and the run ends with 1.
    serverProcess.start(serverProgram, QStringList{"serve"} + store + QStringList{"--port", "0", "--trust-proxy"});
    serverProcess.waitForReadyRead(10'000);
    const QRegularExpressionMatch listening
        = QRegularExpression(QStringLiteral("port (\\d+)")).match(QString::fromLatin1(serverProcess.readLine()));
    if (!listening.hasMatch()) {
        std::fprintf(stderr, "server_bench: the server did not start\n");
        return 1;
    }
    const int port = listening.captured(1).toInt();
    const int hashThreads = cores; // the server's default
    if (!storeOnly) {
        std::printf("machine: %d cores; server: %d hash threads; one interactive hash %.0f ms (median of 5); "
                    "%d hashing at once outside the server: %.2f/s\n\n",
            cores, hashThreads, hashSeconds * 1000, cores, parallelRate);
    }

    // Shared by the phases. It may be set back to false only after the threads of the previous
    // phase are joined, or they would carry on into the next one.
    std::atomic<bool> stop{false};
    if (!storeOnly) {
        // 1. Sign-ins per second with the hash threads kept busy.
        std::atomic<long> signedIn{0}, busy{0}, other{0};
        // Repeats sign-ins on one connection without a pause, also after a 503, to keep the
        // server's queue supplied. Status 0 means the connection is gone, so the thread counts it
        // as other and leaves instead of spinning on a dead socket.
        const auto signInLoop = [&] {
            Connection c(port);
            while (!stop) {
                const Reply r = c.call("POST", "/auth/login", loginBody(password), fromSomewhere());
                (r.status == 200 ? signedIn : r.status == 503 ? busy : other)++;
                if (r.status == 0) {
                    return;
                }
            }
        };
        // Two clients for each hash thread, for instance 16 for 8, so that another request can
        // wait while one is hashed.
        const int signInClients = hashThreads * 2;
        std::vector<std::thread> loops;
        const auto started = Clock::now();
        for (int i = 0; i < signInClients; ++i) {
            loops.emplace_back(signInLoop);
        }

        // 2. Meanwhile one player's launcher reads its characters.
        const Json tokens = parseJson(QByteArray::fromStdString(
            Connection(port).call("POST", "/auth/login", loginBody(password), fromSomewhere()).body));
        const std::string bearer = "Authorization: Bearer " + tokens["accessToken"].get<std::string>() + "\r\n";
        std::vector<double> readTimes;
        long readFailures = 0;
        {
            Connection c(port);
            // Measured from the start of the sign-ins, so the reads end with the phase and the
            // sign-in threads are still running until the last one is done.
            while (seconds(Clock::now() - started) < phase) {
                const auto start = Clock::now();
                const Reply r = c.call("GET", "/api/characters", {}, bearer + fromSomewhere());
                readTimes.push_back(seconds(Clock::now() - start) * 1000);
                readFailures += r.status != 200;
                // A short pause keeps this a light reader, whose latency is measured under the
                // sign-in load without adding much load of its own.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        stop = true;
        for (std::thread& t : loops) {
            t.join();
        }
        // Read after the joins, because sign-ins answered after stop was set are in the count as
        // well.
        const double elapsed = seconds(Clock::now() - started);
        const double signInRate = static_cast<double>(signedIn) / elapsed;
        // A hash thread can do 1 / hashSeconds sign-ins a second, and the goal is 80 % of that for
        // all of them. With 8 threads and 0.1 s a hash it is 0.8 x 8 / 0.1 = 64 a second.
        const double signInGoal = 0.8 * hashThreads / hashSeconds;
        std::printf("sign-ins: %d clients, %.1f s: %ld signed in, %ld busy (503), %ld other\n", signInClients, elapsed,
            signedIn.load(), busy.load(), other.load());
        std::printf("  %.2f sign-ins/s; goal 0.8 x %d threads / %.0f ms = %.2f/s; ratio %.2f (goal >= 1); "
                    "against %d hashing at once outside the server: ratio %.2f\n",
            signInRate, hashThreads, hashSeconds * 1000, signInGoal, signInRate / signInGoal, cores,
            signInRate / parallelRate);
        std::printf(
            "GET api/characters while sign-ins run: %zu reads, %ld not 200; p50 %.1f ms, p99 %.1f ms, max %.1f ms"
            " (goal p99 <= 50 ms)\n\n",
            readTimes.size(), readFailures, percentile(readTimes, 0.5), percentile(readTimes, 0.99),
            percentile(readTimes, 1.0));
    }

    // 3. Renewals per second: each client renews its own sign-in over and over.
    for (const int clients : {1, 16, 64}) {
        // Both lists get their full size before the threads start. Each thread then writes only
        // the elements at its own index, so no lock is needed and nothing moves in memory.
        std::vector<std::string> access(static_cast<std::size_t>(clients));
        std::vector<std::string> refresh(static_cast<std::size_t>(clients));
        {
            std::vector<std::thread> signIns;
            for (int i = 0; i < clients; ++i) {
                // The index is captured by value, since the loop changes it while the threads run;
                // the rest is captured by reference and outlives the joins.
                signIns.emplace_back([&, i] {
                    std::tie(access[static_cast<std::size_t>(i)], refresh[static_cast<std::size_t>(i)])
                        = signIn(port, loginBody(password));
                });
            }
            // The tokens are complete only after these joins, and the readers and renewals below
            // depend on them.
            for (std::thread& t : signIns) {
                t.join();
            }
        }
        // Reads: each client asks for its characters over and over.
        {
            std::atomic<long> read{0}, failed{0};
            stop = false;
            const auto from = Clock::now();
            std::vector<std::thread> readers;
            for (int i = 0; i < clients; ++i) {
                readers.emplace_back([&, i] {
                    Connection c(port);
                    const std::string authorization
                        = "Authorization: Bearer " + access[static_cast<std::size_t>(i)] + "\r\n";
                    while (!stop) {
                        const Reply r = c.call("GET", "/api/characters", {}, authorization + fromSomewhere());
                        (r.status == 200 ? read : failed)++;
                        // A reader stops at its first failure, so the failure count cannot exceed
                        // the number of clients, and a failure also lowers the rate by taking one
                        // client out.
                        if (r.status != 200) {
                            return;
                        }
                    }
                });
            }
            std::this_thread::sleep_for(std::chrono::duration<double>(phase));
            stop = true;
            for (std::thread& t : readers) {
                t.join();
            }
            const double took = seconds(Clock::now() - from);
            std::printf("reads, %2d clients: %.0f/s (%ld in %.1f s), %ld not 200\n", clients,
                static_cast<double>(read) / took, read.load(), took, failed.load());
        }
        // An ended connection, status 0, is counted with the server errors and so appears under
        // 5xx in the output. Other failures, such as a 401, count as refused.
        std::atomic<long> renewed{0}, serverErrors{0}, refused{0};
        stop = false;
        const auto from = Clock::now();
        std::vector<std::thread> renewals;
        for (int i = 0; i < clients; ++i) {
            renewals.emplace_back([&, i] {
                Connection c(port);
                // Each client works through its own chain of tokens: it starts with the one from
                // its sign-in and sends the one from the latest reply in each later request.
                std::string token = refresh[static_cast<std::size_t>(i)];
                while (!stop) {
                    const Reply r
                        = c.call("POST", "/auth/refresh", R"({"refreshToken":")" + token + "\"}", fromSomewhere());
                    if (r.status == 200) {
                        token = parseJson(QByteArray::fromStdString(r.body))["refreshToken"];
                        ++renewed;
                    } else {
                        (r.status >= 500 || r.status == 0 ? serverErrors : refused)++;
                        // Without a new token from the reply the chain cannot go on, so the client
                        // stops after one failure.
                        return;
                    }
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(phase));
        stop = true;
        for (std::thread& t : renewals) {
            t.join();
        }
        const double took = seconds(Clock::now() - from);
        // The ratio divides by the goal of 1360 a second, so 2720 renewals a second print as 2.00.
        std::printf("renewals, %2d clients: %.0f/s (%ld in %.1f s), %ld 5xx, %ld refused; goal >= 2 x 680/s "
                    "= 1360/s, ratio %.2f\n",
            clients, static_cast<double>(renewed) / took, renewed.load(), took, serverErrors.load(), refused.load(),
            static_cast<double>(renewed) / took / 1360.0);
    }

    // 4. 200 sign-ins at once, far beyond the queue.
    if (!storeOnly) {
        constexpr int count = 200;
        std::vector<double> times(count);
        std::vector<int> statuses(count);
        std::vector<bool> retryAfter(count);
        // All connections are opened before the burst, so the measured times hold the request and
        // its answer but not the connecting.
        std::vector<std::unique_ptr<Connection>> connections;
        for (int i = 0; i < count; ++i) {
            connections.push_back(std::make_unique<Connection>(port));
        }
        // Together with go this forms a starting gate. Each thread reports in and spins until all
        // 200 are there, so that thread creation does not spread the requests out.
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> burst;
        for (int i = 0; i < count; ++i) {
            burst.emplace_back([&, i] {
                ++ready;
                while (!go) {
                    std::this_thread::yield();
                }
                // The clock starts after the gate opens, so waiting for the other threads is not
                // part of the answer time.
                const auto start = Clock::now();
                const Reply r = connections[static_cast<std::size_t>(i)]->call(
                    "POST", "/auth/login", loginBody(password), fromSomewhere());
                times[static_cast<std::size_t>(i)] = seconds(Clock::now() - start);
                statuses[static_cast<std::size_t>(i)] = r.status;
                retryAfter[static_cast<std::size_t>(i)] = !r.retryAfter.empty();
            });
        }
        while (ready < count) {
            std::this_thread::yield();
        }
        go = true;
        for (std::thread& t : burst) {
            t.join();
        }
        // Each request lands in exactly one of ok, busyWithRetry and bad, so they add up to 200. A
        // 503 without Retry-After is bad, as is an ended connection. late is counted separately: a
        // 200 after 2.5 s is in both ok and late.
        int ok = 0, busyWithRetry = 0, bad = 0, late = 0;
        for (int i = 0; i < count; ++i) {
            const auto u = static_cast<std::size_t>(i);
            if (statuses[u] == 200) {
                ++ok;
            } else if (statuses[u] == 503 && retryAfter[u]) {
                ++busyWithRetry;
            } else {
                ++bad;
            }
            late += times[u] > 2.0;
        }
        std::printf("\n%d sign-ins at once: %d signed in, %d 503 with Retry-After, %d other; slowest answer "
                    "%.0f ms; %d over 2 s (goal: 0 other, 0 over 2 s)\n",
            count, ok, busyWithRetry, bad, *std::max_element(times.begin(), times.end()) * 1000, late);
    }

    // On Unix this sends SIGTERM, asking the server to shut down by itself; it gets up to 15 s
    // before the exit code is read.
    serverProcess.terminate();
    serverProcess.waitForFinished(15'000);
    std::printf("server exit after SIGTERM: %d\n", serverProcess.exitCode());
    // Missed goals do not change the exit code: they are printed for the reader to judge.
    return 0;
}
