// quenrith-publish: makes the release key and publishes releases into the
// patch server's layout. A thin command line over publisher.h and
// signing_key.h.

#include "publish/key_list_file.h"
#include "publish/publish_error.h"
#include "publish/publisher.h"
#include "publish/signing_key.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace quenrith::publish;

// Turns one command line into one call on the publishing or key-list functions and prints the
// result. Control goes from main to run, which handles the one-word commands and passes "root" and
// "keys", joined with their second word, to runKeyList. Each command parses its words against the
// options it knows and reads them through small helpers that throw PublishError, so a mistake in
// the arguments surfaces before anything is written. No state is kept between the functions: the
// parsed Arguments are passed along by reference. The exit status is 0 when the command is done, 1
// after an exception and 2 when only the usage was printed.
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
      platform (windows unless given) is the system the files run on. With a
      key list under ROOT, the key must be one it allows for the channel.

Key list (keys.json and keys/N.json under ROOT; ROOTKEY files are root keys
made with keygen and kept offline; each change is signed by those given and
writes the next version, which launchers refuse after --list-expires DATE, a
year from now unless given):
  quenrith-publish root init --out ROOT --threshold N
                             [--release KEY [--channels game,launcher]
                             [--expires DATE]] [--list-expires DATE] ROOTKEY...
      Starts the list (version 1) with these root keys, N of which must sign
      every change, and prints the launcher build's setting.
  quenrith-publish keys add --out ROOT --release KEY [--channels game,launcher]
                            [--expires DATE] [--list-expires DATE] ROOTKEY...
  quenrith-publish keys revoke --out ROOT --release KEY
                               [--floor CHANNEL=SEQUENCE,...]
                               [--list-expires DATE] ROOTKEY...
      Drops a release key; a floor lets releases go on after a leaked key
      published a release with a huge sequence.
  quenrith-publish keys rotate-root --out ROOT --threshold N --roots KEY,KEY,...
                                    [--list-expires DATE] ROOTKEY...
      Replaces the root keys; needs N of the old roots and N of the new.
  quenrith-publish keys renew --out ROOT [--list-expires DATE] ROOTKEY...
      Signs the list again with a new expiry; do it well before the current
      one expires, or every launcher stops updating.
  KEY is a key file or its public key (88 Base64 characters); DATE is
  2027-06-30 (UTC) or Unix seconds.
)";

// What parse makes of the command line. Options are keyed by name without the leading dashes, so
// "--out dir" is stored as "out" -> "dir"; the plain arguments keep the order they were typed in.
struct Arguments {
    std::map<std::string, std::string> options;
    std::vector<std::string> positional;
};

// "--name value" pairs and plain arguments; each option at most once.
Arguments parse(int argc, char** argv, int first, const std::vector<std::string>& known)
{
    // The caller passes the index of the first word after the command: 2 for "publish", 3 for
    // "keys add". An option may stand before, between or after the plain arguments.
    Arguments arguments;
    for (int i = first; i < argc; ++i) {
        const std::string word = argv[i];
        // Two leading dashes make an option; a word with a single dash, such as "-x", counts as a
        // plain argument.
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
        // The increment takes the value out of the loop, so it is never looked at as an option
        // itself: "--out --key" stores "--key" as the value of "out". emplace leaves an existing
        // entry alone and reports false, which is how a repeated option is noticed.
        if (!arguments.options.emplace(name, argv[++i]).second) {
            throw PublishError("option " + word + " given twice");
        }
    }
    return arguments;
}

// Only absence is an error here; an option given with an empty value is returned as an empty
// string.
std::string required(const Arguments& arguments, const std::string& name)
{
    const auto found = arguments.options.find(name);
    if (found == arguments.options.end()) {
        throw PublishError("missing --" + name);
    }
    return found->second;
}

// Keeps "not given" (nullopt) apart from "given but empty", so callers can supply a default with
// value_or or leave a setting unset.
std::optional<std::string> optional(const Arguments& arguments, const std::string& name)
{
    const auto found = arguments.options.find(name);
    return found == arguments.options.end() ? std::nullopt : std::optional(found->second);
}

// For commands that take options only: a stray word stops the command instead of being ignored.
void noPositional(const Arguments& arguments)
{
    if (!arguments.positional.empty()) {
        throw PublishError("unexpected argument " + arguments.positional.front());
    }
}

// Splits at commas and drops empty parts, so "game,,launcher" gives two parts and an empty text
// gives none. Spaces are kept as part of a name.
std::vector<std::string> split(const std::string& text)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');) {
        if (!part.empty()) {
            parts.push_back(part);
        }
    }
    return parts;
}

int threshold(const Arguments& arguments)
{
    const std::string text = required(arguments, "threshold");
    // At most three digits and nothing else, so the value lies between 0 and 999 and stoi can
    // neither throw nor stop halfway through the text. A sign or a space is refused too.
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) {
        throw PublishError("--threshold takes a number of keys");
    }
    return std::stoi(text);
}

// The plain arguments of the key list commands are the root keys that sign the change. At least
// one must be named; whether they are enough for the threshold is not decided here.
std::vector<std::filesystem::path> rootKeyFiles(const Arguments& arguments)
{
    if (arguments.positional.empty()) {
        throw PublishError("name the root key files that sign the change");
    }
    return {arguments.positional.begin(), arguments.positional.end()};
}

// Builds the release key entry that "root init" and "keys add" put on the list. Without --channels
// the key is given both channels, and without --expires its expiry keeps the default of
// ListedKeyChange.
ListedKeyChange releaseKey(const Arguments& arguments)
{
    ListedKeyChange key;
    key.publicKey = publicKeyOf(required(arguments, "release"));
    key.channels = split(optional(arguments, "channels").value_or("game,launcher"));
    // The names are compared exactly, so "Game" is refused, as is " launcher" with a space after
    // the comma.
    for (const std::string& channel : key.channels) {
        if (channel != "game" && channel != "launcher") {
            throw PublishError("a channel is \"game\" or \"launcher\", not \"" + channel + "\"");
        }
    }
    if (const auto expires = optional(arguments, "expires")) {
        key.expires = parseExpiry(*expires);
    }
    return key;
}

// An empty result means that --list-expires was not given; the choice of a default is left to the
// function that receives it.
std::optional<std::int64_t> listExpires(const Arguments& arguments)
{
    const auto text = optional(arguments, "list-expires");
    return text ? std::optional(parseExpiry(*text)) : std::nullopt;
}

// Tells the operator the state of the list after a change. A list without an expiry is shown as
// expiring at 0.
void describe(const quenrith::SignedKeyList& file)
{
    const quenrith::KeyList& list = file.list;
    std::cout << "key list version " << list.version << ": " << list.releaseKeys.size() << " release keys, "
              << list.roots.threshold << " of " << list.roots.keys.size()
              << " root keys sign the next version; expires at " << list.expires.value_or(0)
              << " (Unix seconds): renew it before then\n";
}

// Runs a two-word command, with options starting at argv[3]. Every branch evaluates all its
// arguments before the call that changes the list, so a missing option or a bad key stops the
// command with the list as it was. An unknown second word ends at the usage text.
int runKeyList(const std::string& command, int argc, char** argv)
{
    if (command == "root init") {
        const Arguments arguments
            = parse(argc, argv, 3, {"out", "threshold", "release", "channels", "expires", "list-expires"});
        std::vector<ListedKeyChange> releaseKeys;
        // A list can be started without a release key; the vector then stays empty and keys can be
        // put on it later with "keys add".
        if (optional(arguments, "release")) {
            releaseKeys.push_back(releaseKey(arguments));
        }
        const std::filesystem::path root = required(arguments, "out");
        const quenrith::SignedKeyList file
            = initRoot(root, threshold(arguments), rootKeyFiles(arguments), releaseKeys, listExpires(arguments));
        describe(file);
        // The build reads the newest list's version and roots from there,
        // whenever it is configured.
        std::cout << "launcher build setting:\n  -DQUENRITH_RELEASE_KEY_LIST="
                  << std::filesystem::absolute(root).string() << "\n";
        return 0;
    }
    if (command == "keys add") {
        const Arguments arguments = parse(argc, argv, 3, {"out", "release", "channels", "expires", "list-expires"});
        describe(addReleaseKey(
            required(arguments, "out"), releaseKey(arguments), rootKeyFiles(arguments), listExpires(arguments)));
        return 0;
    }
    if (command == "keys revoke") {
        const Arguments arguments = parse(argc, argv, 3, {"out", "release", "floor", "list-expires"});
        std::map<std::string, std::int64_t> floors;
        // Without --floor the text is empty, split returns nothing and the loop does not run.
        // "game=120,launcher=45" gives two floors; if a channel is named twice, the later number
        // replaces the earlier one.
        for (const std::string& item : split(optional(arguments, "floor").value_or(""))) {
            const auto equals = item.find('=');
            const std::string number = equals == std::string::npos ? "" : item.substr(equals + 1);
            // An item without "=" leaves number empty and fails here as well. Eighteen digits
            // reach at most 999999999999999999, which is below the 64-bit limit of about 9.22e18,
            // so stoll cannot overflow.
            if (number.empty() || number.size() > 18 || number.find_first_not_of("0123456789") != std::string::npos) {
                throw PublishError("a floor is CHANNEL=SEQUENCE, not \"" + item + "\"");
            }
            floors[item.substr(0, equals)] = std::stoll(number);
        }
        describe(revokeReleaseKey(required(arguments, "out"), publicKeyOf(required(arguments, "release")), floors,
            rootKeyFiles(arguments), listExpires(arguments)));
        return 0;
    }
    if (command == "keys rotate-root") {
        const Arguments arguments = parse(argc, argv, 3, {"out", "threshold", "roots", "list-expires"});
        quenrith::RootKeys roots;
        // These are the new root keys, given as files or public keys. The plain arguments are the
        // key files that sign the change, so they have to be files.
        for (const std::string& key : split(required(arguments, "roots"))) {
            roots.keys.push_back(publicKeyOf(key));
        }
        roots.threshold = threshold(arguments);
        describe(rotateRoots(required(arguments, "out"), roots, rootKeyFiles(arguments), listExpires(arguments)));
        return 0;
    }
    if (command == "keys renew") {
        const Arguments arguments = parse(argc, argv, 3, {"out", "list-expires"});
        describe(renewKeyList(required(arguments, "out"), rootKeyFiles(arguments), listExpires(arguments)));
        return 0;
    }
    std::cerr << usage;
    return 2;
}

int run(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << usage;
        return 2;
    }
    const std::string command = argv[1];
    // "root" or "keys" without a second word matches nothing below either and falls through to the
    // usage text.
    if ((command == "root" || command == "keys") && argc >= 3) {
        return runKeyList(command + " " + argv[2], argc, argv);
    }
    if (command == "keygen") {
        const Arguments arguments = parse(argc, argv, 2, {"out"});
        noPositional(arguments);
        const SigningKey key = SigningKey::generate();
        // The key is saved before its public half is printed, so a failed save never leaves the
        // operator with a public key whose private key is lost.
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
        // An unquoted folder name with a space arrives as two arguments and is refused here,
        // before any part of it is published.
        if (arguments.positional.size() != 1) {
            throw PublishError("name exactly one folder to publish");
        }
        PublishRequest request;
        request.keyFile = required(arguments, "key");
        request.channel = required(arguments, "channel");
        request.root = required(arguments, "out");
        request.version = required(arguments, "version");
        // previous and executable stay unset when not given, and publishRelease reads that as "no
        // deltas" and "find the program yourself".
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
    // The one place where errors become output. PublishError and the standard library's exceptions
    // both derive from std::exception, so each ends as a single line on stderr and status 1, apart
    // from the status 2 of a usage mistake.
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "quenrith-publish: " << e.what() << "\n";
        return 1;
    }
}
