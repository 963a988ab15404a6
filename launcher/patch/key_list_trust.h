#pragma once

#include "patch/key_list.h"

#include <QByteArrayView>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Which release keys a launcher built with root keys trusts, and how it moves
// from one key list to the next.
//
// A build carries root keys and a threshold: the roots that sign key list
// version `version + 1` (version 0 for a studio's first list; a build takes
// the newest list its studio holds when it is built, and carries that list's
// roots and version, taking that version itself when it names exactly those
// roots and they signed it). A served list is trusted only by walking to it
// one version at a time: version N + 1 must be signed by the threshold of
// distinct root keys that version N names (the build's for the first), and by
// the threshold of the roots N + 1 names itself, so a new root set needs both
// the old and the new keys. A lower version than the trusted one, or than the
// one the installed release was accepted under, is never taken. The newest
// list must be fresh (key_list.h): past its expiry the release keys can't be
// confirmed, PatchException(keysUnconfirmed).
//
// The launcher keeps the lists it walked in a state file of its own data
// folder, and walks them again from the build's roots at every load: a file
// that does not verify counts as no file.
//
// A release is then accepted when a key of the trusted list that allows its
// channel and has not expired signed it. The installed release's sequence is
// the lowest one taken, unless the list's sequence floor for the channel was
// set after that release was accepted: the floor then takes its place, so a
// leaked key's fast-forward is forgotten, and releases at or above the floor,
// and at or above the highest one taken since that floor, go on.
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
        // The lists taken from the build's anchor on, oldest first, each
        // checked by the one before it; the last is the trusted list. Empty:
        // only the build's anchor.
        std::vector<SignedKeyList> chain;
        std::map<std::string, FloorMark> floors;

        // The trusted list; null when only the anchor is trusted.
        const SignedKeyList* list() const { return chain.empty() ? nullptr : &chain.back(); }
    };

    // stateFile: in the launcher's own data folder; one per release root.
    // now: the system clock when empty.
    ReleaseTrust(Anchor anchor, std::filesystem::path stateFile, Clock now = {});

    // The trusted state: the state file's when its lists verify from the
    // anchor, else the anchor's. Never throws for a bad file (a launcher must
    // not stop updating over a damaged cache of its trust).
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
    // above and signed as above. PatchException(unsigned) otherwise, saying
    // why. A list with more signatures than twice the root keys that may
    // sign it is refused before any is verified; each is verified once.
    static State advanced(
        State state, const SignedKeyList& next, const SignedKeyList::Verify& verify = SignedKeyList::verifySignature);

    // The state of a launcher that trusts only the build's roots after
    // taking the list of the build's own version: it must name exactly the
    // build's roots and carry their threshold's signatures.
    // PatchException(unsigned) otherwise.
    static State adopted(
        State state, const SignedKeyList& own, const SignedKeyList::Verify& verify = SignedKeyList::verifySignature);

    // PatchException(keysUnconfirmed) unless the state's list is fresh now.
    void requireFresh(const State& state) const;

    // Whether signature (a signature file's text) is a valid signature of
    // message by a key that state's list allows for channel now.
    bool allows(const State& state, std::string_view channel, QByteArrayView message, QByteArrayView signature) const;

    // The lowest sequence a release of channel may have under state's floor;
    // none when its list has no floor for the channel.
    static std::optional<std::int64_t> lowestSequence(const State& state, const std::string& channel);

    // Whether the installed release's sequence still bounds the next one:
    // always, unless state's list has a floor for channel that differs from
    // the one the release was accepted under (acceptedUnder: from its
    // install index; none for a release accepted without a key list or
    // before the index kept it).
    static bool installedSequenceHolds(
        const State& state, const std::string& channel, const std::optional<KeyListMark>& acceptedUnder);

    // The state after a release of channel with sequence was taken.
    static State taken(State state, const std::string& channel, std::int64_t sequence);

    const Anchor anchor;
    const std::filesystem::path stateFile;

private:
    Clock _now;
};

} // namespace quenrith
