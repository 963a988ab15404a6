#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <cstddef>
#include <cstdint>

namespace quenrith {

// The delta format: one zlib stream whose inflated body is
//   "QRD1", u32 blockSize (not 0), i64 newSize, then commands back to back:
//   1 <u32 block>            append old[block * blockSize, + blockSize) (the
//                            last old block may be shorter)
//   2 <u32 n> <n bytes>      append the n bytes
// All integers little-endian.
class Delta {
public:
    // Size of the inflation buffer used by apply, in bytes.
    static constexpr std::size_t defaultChunkSize = 256 * 1024;

    // Builds the new file from the old file's bytes and the delta file's
    // (compressed) bytes. expectedSize is the new file's size the caller
    // knows; the delta must state exactly that size. Pure: touches no files
    // and checks no hashes. Every failure is a FormatError, one of:
    //   "The delta unpacks to far more than its file."  body passes the cap
    //   zlib's own message for invalid, truncated or trailing compressed data
    //   "The delta does not decompress."               any other inflate failure
    //   "Not a delta."                                 body < 16 bytes, bad magic
    //   "The delta is for another file."               blockSize 0 / wrong size
    //   "The delta is cut short."                      command runs past the body
    //   "The delta copies past the old file."          block beyond the old file
    //   "Unknown delta command."                       opcode not 1 or 2
    //   "The delta makes a file too big."              piece ends past newSize
    //   "The delta makes a file of the wrong size."    commands end early
    // chunkSize is the inflater's input and output chunk (tests use tiny ones).
    static QByteArray apply(QByteArrayView oldFile, QByteArrayView deltaFile, std::int64_t expectedSize,
        std::size_t chunkSize = defaultChunkSize);

    // The most bytes a delta for a file of expectedSize may inflate to:
    // expected + 5 * floor(expected / 64) + 4117 (saturating).
    static std::int64_t inflationCap(std::int64_t expectedSize);
};

} // namespace quenrith
