#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// Publishes one release of a folder into the patch server's layout under a
// root folder:
//   blobs/<sha256>          every file, and every delta, named by its content
//   manifests/<V>.json      the manifest, exactly the bytes that are signed;
//                           its "sequence" is one more than the release
//                           latest.json named before (1 for the first)
//   manifests/<V>.json.sig  Base64 of the raw r||s signature
//   latest.json             {"version": V}, replaced last
// When root holds a key list (key_list_file.h), the key must be one the list
// allows for the channel now, and the sequence is never below the list's
// floor for the channel.
// Every file is written to a temporary file and renamed into place, and
// latest.json only after everything it leads to is in place, so a client
// never sees a release whose files are missing.
namespace quenrith::publish {

struct PublishRequest {
    std::filesystem::path keyFile;
    std::string channel; // "game" or "launcher"
    // The system the release runs on: "windows" or "linux". A Linux launcher
    // refuses a release made for Windows, and the reverse.
    std::string platform = "windows";
    std::filesystem::path root;
    std::string version;
    // The release to make deltas from: a version already published under
    // root, or a folder holding it. None: no deltas.
    std::optional<std::string> previous;
    // The program to start, a path relative to folder. None: the one file
    // whose name ends in ".exe".
    std::optional<std::string> executable;
    std::filesystem::path folder;
};

struct PublishSummary {
    std::size_t files = 0;
    std::size_t blobsWritten = 0; // whole files not already present
    std::size_t deltas = 0;
    std::uint64_t bytes = 0; // sum of the files' sizes
};

// A delta is offered only when it is clearly smaller than its file.
inline constexpr int deltaPercentLimit = 90;
// The launcher patches no larger file from a delta, so none is made.
inline constexpr std::uint64_t largestDeltaFile = 268'435'456;

// PublishError, before latest.json is touched, when a request is invalid
// (unknown channel or platform; a version that is not a plain name or is already
// published; no such folder or previous release; a previous manifest whose
// signature this key (or a key the key list has ever listed) does not accept;
// a key the key list does not allow for the channel; no executable among the files; a
// symbolic link or special file in the folder) or a write fails.
PublishSummary publishRelease(const PublishRequest& request);

} // namespace quenrith::publish
