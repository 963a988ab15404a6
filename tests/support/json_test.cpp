/*
 * Pins down how the JSON helpers sort bad input into two errors: FormatError for text that cannot
 * be parsed, DataError for parsed values of the wrong shape. The accessors are run on small
 * literal documents, and the writers are checked for key order and for agreeing with each other on
 * escapes.
 */
#include "support/errors.h"
#include "support/json.h"

#include <gtest/gtest.h>

using quenrith::DataError;
using quenrith::FormatError;
using quenrith::Json;
using quenrith::parseJson;

TEST(Json, TextThatIsNotJsonOrNotUtf8IsFormatError)
{
    // The byte ff never occurs in UTF-8, and c3 opens a two-byte sequence that the quote cuts
    // short. 1e400 is sound JSON grammar but beyond the range of a double.
    for (const char* text :
        {"", "{", "{\"a\":}", "nul", "{\"a\":\"\xff\"}", "\"\xc3\"", "[1,]", "1e400", "{\"size\":-1e999}"}) {
        EXPECT_THROW(parseJson(std::string_view(text)), FormatError) << text;
    }
    EXPECT_EQ(parseJson(std::string_view("{\"a\":\"\xc3\xa9\"}"))["a"], "\xc3\xa9");
}

TEST(Json, ObjectRequiredAtTop)
{
    EXPECT_THROW(quenrith::parseJsonObject("[1]"), DataError);
    // Unclosed text fails in the parser, before the type of the top value can matter.
    EXPECT_THROW(quenrith::parseJsonObject("[1"), FormatError);
    EXPECT_NO_THROW(quenrith::parseJsonObject("{}"));
}

TEST(Json, IntegersAreJsonIntegersThatFit)
{
    // "big" is 2^63 - 1, the largest int64; "huge" is one more, so it must be refused and not wrap
    // to a negative number.
    const Json value = parseJson(std::string_view(
        R"({"int":5,"real":5.0,"neg":-3,"big":9223372036854775807,"huge":9223372036854775808,"text":"5"})"));
    EXPECT_EQ(quenrith::integerAt(value, "int"), 5);
    EXPECT_EQ(quenrith::integerAt(value, "neg"), -3);
    EXPECT_EQ(quenrith::integerAt(value, "big"), INT64_MAX);
    EXPECT_THROW(quenrith::integerAt(value, "real"), DataError);
    EXPECT_THROW(quenrith::integerAt(value, "huge"), DataError);
    EXPECT_THROW(quenrith::integerAt(value, "text"), DataError);
}

TEST(Json, MissingKeysAndWrongTypesAreDataErrors)
{
    const Json value = parseJson(std::string_view(R"({"s":"x","b":true,"n":null,"a":[],"o":{}})"));
    EXPECT_EQ(quenrith::stringAt(value, "s"), "x");
    EXPECT_TRUE(quenrith::boolAt(value, "b"));
    EXPECT_THROW(quenrith::stringAt(value, "missing"), DataError);
    EXPECT_THROW(quenrith::stringAt(value, "b"), DataError);
    EXPECT_THROW(quenrith::boolAt(value, "s"), DataError);
    EXPECT_THROW(quenrith::arrayAt(value, "o"), DataError);
    EXPECT_THROW(quenrith::objectAt(value, "a"), DataError);
    EXPECT_THROW(quenrith::stringAt(Json::array(), "s"), DataError);

    EXPECT_EQ(quenrith::optionalStringAt(value, "missing"), std::nullopt);
    // For an optional string null counts as absent, but a value of another type still throws, as
    // "b" shows below.
    EXPECT_EQ(quenrith::optionalStringAt(value, "n"), std::nullopt);
    EXPECT_EQ(quenrith::optionalStringAt(value, "s"), "x");
    EXPECT_THROW(quenrith::optionalStringAt(value, "b"), DataError);
}

TEST(Json, KeyOrderIsKept)
{
    // The keys are out of alphabetical order on purpose: a sorting map would write a, m, z.
    const Json value = parseJson(std::string_view(R"({"z":1,"a":2,"m":3})"));
    EXPECT_EQ(quenrith::toJsonText(value), R"({"z":1,"a":2,"m":3})");
}

TEST(Json, AppendedStringsAreWrittenAsTheDocumentWriterWritesThem)
{
    // The length 8 (3 + 1 + 4) keeps the zero byte and what follows; without it the string would
    // end at "nul".
    const std::string texts[] = {"", "data/pack00/file.bin", "quote \" and back\\slash", "tab\there",
        std::string("nul\0byte", 8), "del\x7f", "d\xc3\xa9j\xc3\xa0", "\x1f"};
    for (const std::string& text : texts) {
        // Starting with a bracket shows that the text is appended and earlier content stays.
        std::string out = "[";
        quenrith::appendJsonString(out, text);
        EXPECT_EQ(out, "[" + quenrith::toJsonText(Json(text))) << text;
    }
    // Not UTF-8: refused as by the document writer, not written.
    std::string out;
    EXPECT_ANY_THROW(quenrith::appendJsonString(out, "\xff"));
}
