/*
 * Checks SHA-256 hashing against known digests, then in pieces and from a file. The whole-string
 * sha256Hex is held to the known digests first, and serves as the reference for the other two
 * tests.
 */
#include "support/errors.h"
#include "support/sha256.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>

TEST(Sha256, KnownDigests)
{
    EXPECT_EQ(
        quenrith::sha256Hex(std::string_view("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(quenrith::sha256Hex(std::string_view("abc")),
        "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, PiecesGiveTheSameDigestAsTheWhole)
{
    std::string data(100'003, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<char>(i * 31 % 256);
    }
    // No size but 1 divides 100003, so a short last piece is covered too: 1 byte at size 7, 1699
    // bytes at 4096. There substr cuts the count down to what is left.
    for (std::size_t piece : {1u, 7u, 4096u}) {
        quenrith::Sha256 hash;
        for (std::size_t at = 0; at < data.size(); at += piece) {
            hash.add(std::string_view(data).substr(at, piece));
        }
        EXPECT_EQ(hash.hex(), quenrith::sha256Hex(data)) << piece;
    }
}

TEST(Sha256, FileIsHashedAsAStream)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::filesystem::path file = std::filesystem::path(dir.path().toStdString()) / "f.bin";
    std::string data(3 * 1024 * 1024 + 5, 'q');
    {
        std::ofstream out(file, std::ios::binary);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        ASSERT_TRUE(out.good());
    }
    EXPECT_EQ(quenrith::sha256HexOfFile(file), quenrith::sha256Hex(data));
    EXPECT_THROW(quenrith::sha256HexOfFile(file.parent_path() / "missing"), quenrith::FileSystemError);
}
