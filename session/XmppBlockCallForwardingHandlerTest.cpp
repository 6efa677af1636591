/*
 * Checks the call-forwarding handler at three levels: the destination texts, the exact XML it
 * sends, and the wrappers it makes from replies. The fixture joins the handler to a scripted
 * stream on a simulated clock. Requests are answered by hand or left to time out, and completions
 * are recorded as lines of text, so one comparison covers both their content and their order.
 */
#include "session/XmppBlockCallForwardingHandler.h"

#include <gtest/gtest.h>

#include "platform/testing/TestRuntime.h"
#include "session/testing/StreamUnderTest.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

class XmppBlockCallForwardingHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The stream is made ready before the handler is attached, so requests can go out from the
        // first line of a test.
        under.makeReady();
        handler = QVRNStanzaHandler::initWithStream<XmppBlockCallForwardingHandler>(under.stream, ServiceNamespaces{});
    }

    // Records each completion as text: "none", or "ok|fail dest number error".
    XmppBlockCallForwardingHandler::Completion record() {
        // Captures the fixture, so the completion must not outlive it. Absent optional fields are
        // written as "-", which tells them apart from an empty string.
        return [this](std::optional<CallForwardingWrapper> wrapper) {
            if (!wrapper) return results.push_back("none");
            results.push_back(std::string(wrapper->isSuccess() ? "ok " : "fail ") + std::to_string(wrapper->destination) +
                              " " + wrapper->forwardingNumber.value_or("-") + " " + wrapper->errorMessage.value_or("-"));
        };
    }

    // The stream is built from this runtime, so the runtime has to be declared first; it is also
    // destroyed after the stream.
    platform::testing::TestRuntime rt;
    testing::StreamUnderTest under{rt.runtime};
    std::shared_ptr<XmppBlockCallForwardingHandler> handler;
    std::vector<std::string> results;
};

// The readings cover the edges: "phone" and "phone:" give an empty number rather than none, "phon"
// is one character short and reads as off, and "VM" fails on its case.
TEST_F(XmppBlockCallForwardingHandlerTest, DestinationTextsBothWays) {
    struct Case {
        const char* text;
        int64_t destination;
        std::optional<std::string> number;
    } reads[] = {
        {"vm", 1, std::nullopt},          {"phone:+15550001111", 2, "+15550001111"}, {"phone", 2, ""},
        {"phone:", 2, ""},                {"off", 0, std::nullopt},                   {"", 0, std::nullopt},
        {"unknown", 0, std::nullopt},     {"VM", 0, std::nullopt},                    {"phon", 0, std::nullopt},
    };
    for (const auto& c : reads) {
        auto wrapper = XmppBlockCallForwardingHandler::wrapperFromResult(c.text);
        EXPECT_TRUE(wrapper.isSuccess()) << c.text;
        EXPECT_EQ(wrapper.destination, c.destination) << c.text;
        EXPECT_EQ(wrapper.forwardingNumber, c.number) << c.text;
    }
    auto text = [](int64_t destination, std::optional<std::string> number) {
        return XmppBlockCallForwardingHandler::resultFromWrapper({true, std::nullopt, destination, std::move(number)});
    };
    EXPECT_EQ(text(0, std::nullopt), "off");
    EXPECT_EQ(text(1, std::nullopt), "vm");
    EXPECT_EQ(text(2, "+15550001111"), "phone:+15550001111");
    // A destination outside 0 to 2 becomes "unknown", and its number is dropped.
    EXPECT_EQ(text(5, "+1"), "unknown");
}

// Both calls pass a null completion, which is allowed. The ids count up from 0 in sending order,
// and the angle brackets in the number must arrive escaped so that they cannot end the destination
// element.
TEST_F(XmppBlockCallForwardingHandlerTest, RequestsAreIqsInTheForwardingNamespace) {
    handler->callForwardingStatus(nullptr);
    handler->setCallForwarding({false, std::nullopt, 2, "+1555<0>"}, nullptr);
    EXPECT_EQ(under.sent(),
              (std::vector<std::string>{
                  "<iq from=\"me@svc.test\" type=\"get\" id=\"0\"><call-forward-get "
                  "xmlns=\"https://www.vormelian.com/call-forward\"></call-forward-get></iq>",
                  "<iq from=\"me@svc.test\" type=\"set\" id=\"1\"><call-forward-set "
                  "xmlns=\"https://www.vormelian.com/call-forward\"><destination>phone:+1555&lt;0&gt;</destination>"
                  "</call-forward-set></iq>",
              }));
}

// Plays seven requests in turn, each settled before the next is made, so the recorded lines stand
// in the order of the calls.
TEST_F(XmppBlockCallForwardingHandlerTest, RepliesBecomeWrappersOrNothing) {
    handler->callForwardingStatus(record());
    under.answer("result", "<destination>phone:+15550001111</destination>");
    handler->setCallForwarding({false, std::nullopt, 1, std::nullopt}, record());
    // Records "ok 0 - -" although voicemail, 1, was asked for, because a success reply carries no
    // destination.
    under.answer("result", "<result/>");
    handler->setCallForwarding({false, std::nullopt, 1, std::nullopt}, record());
    // A result whose element has another name is not taken as success; it records "none".
    under.answer("result", "<ok/>");
    handler->setCallForwarding({false, std::nullopt, 1, std::nullopt}, record());
    under.answer("error", "<error>Not allowed</error>");
    handler->setCallForwarding({false, std::nullopt, 1, std::nullopt}, record());
    // An error element without text falls back to the default message, while the "other" element
    // further down holds no error and gives "none".
    under.answer("error", "<error/>");
    handler->setCallForwarding({false, std::nullopt, 1, std::nullopt}, record());
    under.answer("error", "<other/>");
    handler->setCallForwarding({false, std::nullopt, 0, std::nullopt}, record());
    // This request gets no answer; moving the simulated clock on by 101 seconds ends it, and the
    // completion then receives no wrapper.
    rt.advanceBy(101s);
    EXPECT_EQ(results, (std::vector<std::string>{
                           "ok 2 +15550001111 -",
                           "ok 0 - -",
                           "none",
                           "fail 0 - Not allowed",
                           "fail 0 - Server couldn't process your request right now. Please try again later.",
                           "none",
                           "none",
                       }));
}

}  // namespace
}  // namespace qv
