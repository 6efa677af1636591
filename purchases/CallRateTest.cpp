/*
 * Checks the rates parser, the name search, the price text and the HTTP loader against fixed
 * input. The parser tests turn text into bytes with parse() and read the variant back through
 * ratesOf() and isWrongData(). The loader test sends real requests to a loopback server, with one
 * run loop as both the session's queue and the result queue, so downloaded results arrive while
 * the test turns that loop.
 */
#include "purchases/CallRate.h"

#include <gtest/gtest.h>

#include "platform/HttpSession.h"
#include "platform/RunLoop.h"
#include "platform/testing/LoopbackHttpServer.h"
#include "platform/testing/RunLoopWait.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using Result = std::variant<std::vector<CallRate>, CallRate::CallRateLoadErorr>;

Result parse(std::string_view text) { return CallRate::parseRatesFile(Bytes(text.begin(), text.end())); }

// An error becomes an empty list here, so an empty answer does not tell an empty file from a
// failed one; isWrongData() does.
std::vector<CallRate> ratesOf(const Result& result) {
    const auto* rates = std::get_if<std::vector<CallRate>>(&result);
    return rates ? *rates : std::vector<CallRate>{};
}

bool isWrongData(const Result& result) {
    const auto* error = std::get_if<CallRate::CallRateLoadErorr>(&result);
    return error && *error == CallRate::CallRateLoadErorr::wrongData;
}

TEST(CallRateTest, TheScriptsArrayIsReadWithItsBareKeys) {
    auto result = parse("var countries = [\n  {name: \"Suriname\", usd: 0.25, credit: 25},\n"
                        "  {name:\"Credit Union \\\"usd\\\" Isles\",usd:1,credit:100.5}, {\"name\": \"Chad\", "
                        "\"usd\": 0.015, \"credit\": 1.5}\n];\nfunction f() { return [1]; }");
    // The last "]" ends the array, so the function's brackets come along and spoil it.
    EXPECT_TRUE(isWrongData(result));

    // The same text without the trailing function parses. The second name holds escaped quotes
    // around a key word, which must stay part of the text.
    result = parse("var countries = [\n  {name: \"Suriname\", usd: 0.25, credit: 25},\n"
                   "  {name:\"Credit Union \\\"usd\\\" Isles\",usd:1,credit:100.5}, {\"name\": \"Chad\", "
                   "\"usd\": 0.015, \"credit\": 1.5}\n];\n");
    EXPECT_EQ(ratesOf(result), (std::vector<CallRate>{{"Suriname", 0.25, 25},
                                                      {"Credit Union \"usd\" Isles", 1, 100.5},
                                                      {"Chad", 0.015, 1.5}}));
    EXPECT_TRUE(ratesOf(parse("[]")).empty());
    EXPECT_FALSE(isWrongData(parse("x = [];")));
}

TEST(CallRateTest, WhatIsNotAListOfRatesIsWrongData) {
    // The first three have no "[" followed by a "]", "[1, 2]" holds numbers instead of objects,
    // and the last holds the byte 0xFF, which cannot occur in UTF-8.
    const std::string cases[] = {
        "",
        "no brackets at all",
        "] backwards [",
        "[{name: \"A\", usd: 1}]",                  // a key missing
        "[{name: \"A\", usd: \"1\", credit: 2}]",   // a price as text
        "[{name: \"A\", usd: 1, credit: 2},]",      // a trailing comma
        "[{name: \"A, usd: 1, credit: 2}]",         // a text not closed
        "[1, 2]",
        std::string("[{name: \"\xff\", usd: 1, credit: 2}]"),
    };
    for (const auto& text : cases) EXPECT_TRUE(isWrongData(parse(text))) << text;
}

TEST(CallRateTest, ALargeFileIsReadWhole) {
    std::string text = "var c = [";
    for (int i = 0; i < 20000; ++i) {
        // The comma goes before every entry but the first, since a trailing one would be rejected.
        // Entry 19999 gets usd 19999.5 and credit 1999900.
        text += std::string(i ? "," : "") + "{name: \"Country " + std::to_string(i) + " name usd credit\", usd: " +
                std::to_string(i) + ".5, credit: " + std::to_string(i * 100) + "}";
    }
    text += "];";
    auto rates = ratesOf(parse(text));
    // ASSERT stops the test here on a failed parse, because back() on an empty vector is
    // undefined.
    ASSERT_EQ(rates.size(), 20000U);
    EXPECT_EQ(rates.back(), (CallRate{"Country 19999 name usd credit", 19999.5, 1999900}));
}

TEST(CallRateTest, SearchingTrimsAndIgnoresCase) {
    // "öst" finds "Österreich" only if lower-casing reaches beyond ASCII.
    const std::vector<CallRate> rates{{"Österreich", 0.1, 10}, {"Guinea", 0.2, 20}, {"Papua New Guinea", 0.3, 30}};
    struct Case {
        std::optional<std::string> term;
        std::vector<std::string> names;
    } cases[] = {
        {std::nullopt, {"Österreich", "Guinea", "Papua New Guinea"}},
        {"   \n", {"Österreich", "Guinea", "Papua New Guinea"}},
        {" GUIN ", {"Guinea", "Papua New Guinea"}},
        {"öst", {"Österreich"}},
        {"xyz", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> names;
        for (const auto& rate : CallRate::filter(rates, c.term)) names.push_back(rate.name);
        EXPECT_EQ(names, c.names) << c.term.value_or("(none)");
    }
}

TEST(CallRateTest, PricesAreWrittenShortestWithAFraction) {
    EXPECT_EQ(CallRate::shortestDecimal(1), "1.0");
    EXPECT_EQ(CallRate::shortestDecimal(0.015), "0.015");
    // The sum is not the double nearest to 0.3, so it takes 17 digits to read back as the same
    // number.
    EXPECT_EQ(CallRate::shortestDecimal(0.1 + 0.2), "0.30000000000000004");
}

TEST(CallingRatesLoaderTest, DownloadsOverHttpAndDropsAResultAfterRelease) {
    platform::RunLoop loop;
    platform::testing::LoopbackHttpServer server;
    platform::HttpSession session(loop);
    // Answers are served in the order queued: the first load gets rates, the second a page with
    // status 200 that fails in the parser.
    server.enqueue({.status = 200, .headers = {}, .body = bytesOf("var r = [{name: \"Chad\", usd: 1, credit: 2}];")});
    server.enqueue({.status = 200, .headers = {}, .body = bytesOf("<html>not found</html>")});

    std::vector<Result> results;
    CallingRatesLoader loader(session, loop);
    loader.load(server.url("/countries.js"), [&](Result r) { results.push_back(std::move(r)); });
    ASSERT_TRUE(platform::testing::runLoopUntil(loop, [&] { return results.size() == 1; }));
    EXPECT_EQ(ratesOf(results[0]), (std::vector<CallRate>{{"Chad", 1, 2}}));
    loader.load(server.url("/countries.js"), [&](Result r) { results.push_back(std::move(r)); });
    ASSERT_TRUE(platform::testing::runLoopUntil(loop, [&] { return results.size() == 2; }));
    EXPECT_TRUE(isWrongData(results[1]));
    // The completion runs before load() returns, so the result is read without turning the loop.
    loader.load(std::nullopt, [&](Result r) { results.push_back(std::move(r)); });
    EXPECT_TRUE(isWrongData(results.at(2)));

    server.enqueue({.status = 200, .headers = {}, .body = {}, .hang = true});
    bool late = false;
    {
        CallingRatesLoader released(session, loop);
        released.load(server.url("/countries.js"), [&](Result) { late = true; });
        // Two loads reached the server before this one and the missing address sent nothing, so
        // the third request means the hanging download is under way when the loader is released.
        ASSERT_TRUE(server.waitForRequests(3));
    }
    // Running into the 300 ms limit is the expected outcome here.
    platform::testing::runLoopUntil(loop, [&] { return late; }, 300ms);
    EXPECT_FALSE(late);
}

}  // namespace
}  // namespace qv
