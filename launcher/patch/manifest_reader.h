#pragma once

#include "patch/manifest.h"

#include <optional>
#include <string_view>

namespace quenrith {

// Reads a manifest straight from its text, without a JSON document: a
// release of many thousand files is read several times faster. It takes
// only plain JSON of the manifest's own shape, with any white space: the
// known members, each once, strings without escapes (valid UTF-8), plain
// non-negative integers, and values that pass the checks of
// Manifest::fromJson. Anything else gives nothing, and the caller reads the
// text the general way, so that the outcome never depends on which reader
// ran.
std::optional<Manifest> readPlainManifest(std::string_view text);

// The manifest in text: readPlainManifest, else the JSON parser and
// Manifest::fromJson with their failures (FormatError, DataError,
// PatchException(corrupt)).
Manifest readManifest(std::string_view text);

} // namespace quenrith
