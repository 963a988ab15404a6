// quenrith-publish: makes the release key and publishes releases into the
// patch server's layout. A thin command line over publisher.h and
// signing_key.h.

#include "publish/publish_error.h"
#include "publish/publisher.h"
#include "publish/signing_key.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace quenrith::publish;

constexpr const char* usage = R"(usage:
  quenrith-publish keygen --out KEYFILE
      Writes a new P-256 release key (PEM, mode 0600; never over an existing
      file) and prints its public key, the launcher's release public key.
  quenrith-publish pubkey --key KEYFILE
      Prints the public key of an existing release key.
  quenrith-publish publish --key KEYFILE --channel game|launcher --out ROOT
                           --version VERSION [--previous VERSION_OR_FOLDER]
                           [--executable PATH] [--platform windows|linux] FOLDER
      Publishes FOLDER as release VERSION under ROOT (blobs/, manifests/,
      latest.json), with deltas from the previous release when given. The
      platform (windows unless given) is the system the files run on.
)";

struct Arguments {
    std::map<std::string, std::string> options;
    std::vector<std::string> positional;
};

// "--name value" pairs and plain arguments; each option at most once.
Arguments parse(int argc, char** argv, int first, const std::vector<std::string>& known)
{
    Arguments arguments;
    for (int i = first; i < argc; ++i) {
        const std::string word = argv[i];
        if (word.rfind("--", 0) != 0) {
            arguments.positional.push_back(word);
            continue;
        }
        const std::string name = word.substr(2);
        if (std::find(known.begin(), known.end(), name) == known.end()) {
            throw PublishError("unknown option " + word);
        }
        if (i + 1 >= argc) {
            throw PublishError("option " + word + " needs a value");
        }
        if (!arguments.options.emplace(name, argv[++i]).second) {
            throw PublishError("option " + word + " given twice");
        }
    }
    return arguments;
}

std::string required(const Arguments& arguments, const std::string& name)
{
    const auto found = arguments.options.find(name);
    if (found == arguments.options.end()) {
        throw PublishError("missing --" + name);
    }
    return found->second;
}

std::optional<std::string> optional(const Arguments& arguments, const std::string& name)
{
    const auto found = arguments.options.find(name);
    return found == arguments.options.end() ? std::nullopt : std::optional(found->second);
}

void noPositional(const Arguments& arguments)
{
    if (!arguments.positional.empty()) {
        throw PublishError("unexpected argument " + arguments.positional.front());
    }
}

int run(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << usage;
        return 2;
    }
    const std::string command = argv[1];
    if (command == "keygen") {
        const Arguments arguments = parse(argc, argv, 2, {"out"});
        noPositional(arguments);
        const SigningKey key = SigningKey::generate();
        key.saveNew(required(arguments, "out"));
        std::cout << key.publicKeyBase64() << "\n";
        return 0;
    }
    if (command == "pubkey") {
        const Arguments arguments = parse(argc, argv, 2, {"key"});
        noPositional(arguments);
        std::cout << SigningKey::load(required(arguments, "key")).publicKeyBase64() << "\n";
        return 0;
    }
    if (command == "publish") {
        const Arguments arguments
            = parse(argc, argv, 2, {"key", "channel", "out", "version", "previous", "executable", "platform"});
        if (arguments.positional.size() != 1) {
            throw PublishError("name exactly one folder to publish");
        }
        PublishRequest request;
        request.keyFile = required(arguments, "key");
        request.channel = required(arguments, "channel");
        request.root = required(arguments, "out");
        request.version = required(arguments, "version");
        request.previous = optional(arguments, "previous");
        request.executable = optional(arguments, "executable");
        request.platform = optional(arguments, "platform").value_or("windows");
        request.folder = arguments.positional.front();
        const PublishSummary summary = publishRelease(request);
        std::cout << "published " << request.channel << " " << request.version << ": " << summary.files << " files, "
                  << summary.bytes << " bytes, " << summary.blobsWritten << " new blobs, " << summary.deltas
                  << " deltas\n";
        return 0;
    }
    std::cerr << usage;
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "quenrith-publish: " << e.what() << "\n";
        return 1;
    }
}
