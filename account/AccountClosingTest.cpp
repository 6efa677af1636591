/*
 * Drives whole closings against a stream whose answers the tests supply, with the UI, connection
 * and storage steps replaced by lambdas that append to `steps`. The account folders are real
 * directories, so the deletion itself is exercised. Authorization, spinner and alert call back at
 * once, which lets a test check `outcome` and `steps` right after `under.answer` without running a
 * loop.
 */
#include "account/AccountClosing.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/testing/TemporaryFolder.h"
#include "platform/testing/TestRuntime.h"
#include "session/FeatureStanzaHandlers.h"
#include "session/testing/StreamUnderTest.h"

namespace qv {
namespace {

class AccountClosingTest : public ::testing::Test {
protected:
    void SetUp() override {
        under.makeReady();
        handler = QVRNStanzaHandler::initWithStream<CloseAccountStanzaHandler>(under.stream);
        // Each folder gets a file, so the closing has to delete folders that aren't empty.
        for (const char* name : {"voicemails", "pictures"}) {
            const auto path = folder.path() / name;
            std::filesystem::create_directories(path);
            std::ofstream(path / "file") << "data";
            parts->accountFileFolders.push_back(path);
        }
        parts->handler = [this] { return handler; };
        // `authorized` and `code` are read when the closing asks for them, not here, so a test can
        // still set them after `SetUp`.
        parts->reauthorizationCode = [this](std::function<void(bool, std::optional<std::string>)> done) { done(authorized, code); };
        parts->showSpinner = [this] { steps.push_back("spinner"); };
        parts->dismissSpinner = [this](std::function<void()> gone) {
            steps.push_back("spinner gone");
            gone();
        };
        parts->showAlert = [this](const std::string& title, const std::string&, std::function<void()> dismissed) {
            steps.push_back("alert " + title);
            dismissed();
        };
        parts->stopConnection = [this] { steps.push_back("stop"); };
        // Noting whether the folders still exist pins the order: they must be there when the store
        // is cleared and gone by the time the call history is.
        parts->clearStoredData = [this] { steps.push_back(std::string("clear store, files there: ") + (filesLeft() ? "yes" : "no")); };
        parts->clearCallHistory = [this] { steps.push_back(std::string("clear history, files there: ") + (filesLeft() ? "yes" : "no")); };
        parts->resetAccount = [this] { steps.push_back("new account"); };
        parts->startConnection = [this] { steps.push_back("start"); };
        parts->postProfileUpdated = [this] { steps.push_back("vcard updated"); };
    }

    // One remaining folder is enough for true, so false means that both were deleted.
    bool filesLeft() const {
        for (const auto& path : parts->accountFileFolders)
            if (std::filesystem::exists(path)) return true;
        return false;
    }

    void close() {
        AccountClosing::run(parts, [this](bool ok) { outcome = ok; });
    }

    // `rt` must stay ahead of `under`: members are built in declaration order, and `under` is
    // built from `rt.runtime`.
    platform::testing::TestRuntime rt;
    testing::StreamUnderTest under{rt.runtime};
    platform::testing::TemporaryFolder folder;
    std::shared_ptr<CloseAccountStanzaHandler> handler;
    std::shared_ptr<AccountClosing::Parts> parts = std::make_shared<AccountClosing::Parts>();
    bool authorized = true;
    // Empty by default, which together with `authorized` is the answer for an account that isn't
    // an Apple one.
    std::optional<std::string> code;
    std::vector<std::string> steps;
    std::optional<bool> outcome;
};

TEST_F(AccountClosingTest, AClosedAccountTakesItsStoredDataAndFilesWithIt) {
    close();
    // The closing tag is matched directly behind the opening one: without a code the request has
    // no child element.
    EXPECT_NE(under.lastSent().find("<close-account xmlns=\"https://www.vormelian.com/rvsc-p\"></close-account>"), std::string::npos)
        << under.lastSent();
    EXPECT_EQ(under.lastSent().find("user-info"), std::string::npos);
    under.answer("result", "<status>ok</status>");
    EXPECT_EQ(outcome, true);
    // "start" and "vcard updated" come after the alert because they run from its dismissal.
    EXPECT_EQ(steps, (std::vector<std::string>{"spinner", "spinner gone", "stop", "clear store, files there: yes",
                                               "clear history, files there: no", "new account", "alert Account Closed",
                                               "start", "vcard updated"}));
    EXPECT_FALSE(filesLeft());
}

TEST_F(AccountClosingTest, AnAppleAccountSendsItsFreshCode) {
    code = "apple-code";
    close();
    EXPECT_NE(under.lastSent().find("<user-info><token>apple-code</token><provider-id>2</provider-id></user-info>"),
              std::string::npos)
        << under.lastSent();
}

TEST_F(AccountClosingTest, ARefusalKeepsEverything) {
    struct Case {
        const char* type;
        const char* body;
    };
    // Another status, an answer without a status and an error stanza all count as refusals. The
    // folders survive each round, so the next one starts from the same files.
    for (const Case& c : {Case{"result", "<status>no</status>"}, Case{"result", ""}, Case{"error", "<error/>"}}) {
        // The rounds share one fixture, so what the previous round recorded has to be dropped
        // first.
        steps.clear();
        outcome.reset();
        close();
        under.answer(c.type, c.body);
        EXPECT_EQ(outcome, false) << c.type << c.body;
        EXPECT_EQ(steps, (std::vector<std::string>{"spinner", "spinner gone", "alert Server Error"})) << c.type << c.body;
        EXPECT_TRUE(filesLeft());
    }
}

TEST_F(AccountClosingTest, ARefusedAppleAuthorizationStopsSilently) {
    authorized = false;
    close();
    // The refusal returns ahead of the spinner and the request, so `outcome` stays empty here
    // instead of becoming false.
    EXPECT_EQ(under.sentCount(), 0u);
    EXPECT_TRUE(steps.empty());
    EXPECT_FALSE(outcome.has_value());
}

}  // namespace
}  // namespace qv
