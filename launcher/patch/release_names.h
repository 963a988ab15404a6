#pragma once

#include "patch/manifest.h"

#include <string>
#include <string_view>

// Names that Windows takes for one file. A release is installed on Windows,
// where names are compared without regard to case, so two paths of a
// manifest that differ only in case (or in "." segments and separators) are
// one file there: installing one overwrites the other, and the release can
// never be complete.
namespace quenrith {

// The form under which Windows compares a relative path: separators as "\",
// "." segments and empty segments dropped, and every letter simple-case-folded
// (the one-to-one Unicode case folding, as Windows' own comparison of names;
// "ß" stays as it is). A path with ".." segments is resolved first; one that
// climbs out is kept as written (it is refused as unsafe elsewhere).
std::string windowsNameKey(std::string_view path);

// Refuses, as PatchException(corrupt), a manifest that lists two paths naming
// one file under Windows rules, a path naming the install index or the new
// index while it is written, a path that names another listed path with
// ".part" or ".part.blob" appended (the partial file of that path's download
// and the record of whose bytes it holds), or a path
// that is a folder of another listed path ("a" and "a/b").
void checkReleaseNames(const Manifest& manifest);

} // namespace quenrith
