#pragma once

#include "patch/key_list.h"

#include <QByteArrayView>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

// Which release keys a launcher built with root keys trusts, and how it moves
// from one key list to the next.
//
// A build carries root keys and a threshold: the roots that sign key list
// version `version + 1` (version 0 for a studio's first list; a build made
// after a root rotation carries the new roots and the version that named
// them, and takes that version itself when it names exactly those roots and
// they signed it). The launcher
// keeps the newest list it has trusted in a state file of its own data
// folder. A served list is trusted only by walking to it one version at a
// time: version N + 1 must be signed by the threshold of distinct root keys
// that version N names (the build's for the first), and by the threshold of
// the roots N + 1 names itself, so a new root set needs both the old and the
// new keys. A lower version than the trusted one is never taken.
//
// A release is then accepted when a key of the trusted list that allows its
// channel and has not expired signed it. A list's sequence floor for a
// channel replaces the installed release's sequence as the lowest one taken:
// a leaked key's fast-forward is forgotten, and releases at or above the
// floor, and at or above the highest one taken since that floor, go on.
namespace quenrith {

class ReleaseTrust {
public:
    // Unix seconds now.
    using Clock = std::function<std::int64_t()>;

    struct Anchor {
        RootKeys roots;
        std::int64_t version = 0; // the version whose successor roots signs
    };

    // The highest sequence taken for a channel since its floor was set.
    struct FloorMark {
        std::int64_t floor = 0;
        std::int64_t highest = 0;
    };

    struct State {
        std::int64_t version = 0;
        RootKeys roots; // the keys that must sign version + 1
        std::optional<SignedKeyList> list; // none: only the build's anchor
        std::map<std::string, FloorMark> floors;
    };

    // stateFile: in the launcher's own data folder; one per release root.
    // now: the system clock when empty.
    ReleaseTrust(Anchor anchor, std::filesystem::path stateFile, Clock now = {});

    // The trusted state: the state file's when it is readable and not older
    // than the anchor, else the anchor's. Never throws for a bad file (a
    // launcher must not stop updating over a damaged cache of its trust).
    State load() const { return stateFrom(readState()); }

    // load() in two steps: the file's bytes (none when it can't be read),
    // read off the event loop's thread; and the state from them, on the
    // thread that checks signatures (the crypto library keeps per-thread
    // state that a short-lived worker would leave behind).
    std::optional<std::string> readState() const;
    State stateFrom(const std::optional<std::string>& bytes) const;

    // Writes the state beside the file and renames it over, so the file is
    // the old state or the new one, never a torn one. FileSystemError.
    void save(const State& state) const;

    // The state after trusting next, which must be exactly one version
    // above and signed as above. PatchException(unsigned) otherwise.
    static State advanced(State state, const SignedKeyList& next);

    // The state of a launcher that trusts only the build's roots after
    // taking the list of the build's own version: it must name exactly the
    // build's roots and carry their threshold's signatures.
    // PatchException(unsigned) otherwise.
    static State adopted(State state, const SignedKeyList& own);

    // Whether signature (a signature file's text) is a valid signature of
    // message by a key that state's list allows for channel now.
    bool allows(const State& state, std::string_view channel, QByteArrayView message, QByteArrayView signature) const;

    // The lowest sequence a release of channel may have under state; none
    // when its list has no floor for the channel (the installed release's
    // sequence then rules, as without a key list).
    static std::optional<std::int64_t> lowestSequence(const State& state, const std::string& channel);

    // The state after a release of channel with sequence was taken.
    static State taken(State state, const std::string& channel, std::int64_t sequence);

    const Anchor anchor;
    const std::filesystem::path stateFile;

private:
    Clock now_;
};

} // namespace quenrith
