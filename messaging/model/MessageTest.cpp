/*
 * Drives stored messages through their whole life against a fixture that supplies a real SQLite
 * store, a scripted stream and a clock the cases move by hand. Input arrives as wire elements
 * through `receive` or `stream.feed`, or as sends through `MessageTransfer`; the cases then check
 * the rows, what the stream sent, and the fixture's `sounds` and `announced` lists. Saving is
 * throttled, so whatever depends on the store file, such as announcements and read marks, shows
 * only after `store.save()` or enough `rt.advanceBy`. The last case opens a prepared store instead
 * and asks SQLite for its query plans.
 */
#include "messaging/model/Message.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "foundation/ManagedObjectContextCounts.h"
#include "messaging/attachments/AttachmentHelper.h"
#include "messaging/attachments/AttachmentItem.h"
#include "platform/HttpSession.h"
#include "platform/testing/LoopbackHttpServer.h"
#include "platform/testing/RunLoopWait.h"
#include "session/XmppBlockSuppQueryHandler.h"

#include "messaging/model/MessageTransfer.h"
#include "messaging/model/MessagingContext.h"
#include "messaging/model/RecentDisplay.h"
#include "messaging/model/UnreadCounters.h"
#include "messaging/testing/MessagingFixture.h"

namespace qv {
namespace {

using namespace std::chrono_literals;
using testing::MessagingFixture;

// Adds nothing to the fixture but the suite's name. GoogleTest builds a new instance for each
// case, so rows, sounds and sent elements never carry over from one case to the next.
class MessageTest : public MessagingFixture {};

// The cases sit on the edges of the rule: 978307200 is the start of 2001 in Unix seconds, an
// earlier time clamps to 0, and 899 seconds later is still bucket 0 while 900 is bucket 1. For the
// last one, 1765790000 - 978307200 = 787482800, and over 900 that is 874980 with 800 seconds left
// over.
TEST_F(MessageTest, TheSectionerIsTheQuarterHourSince2001) {
    struct Case { int64_t seconds; uint64_t sectioner; };
    const Case cases[] = {{0, 0}, {978307200, 0}, {978307200 + 899, 0}, {978307200 + 900, 1}, {1765790000, 874980}};
    for (const Case& c : cases) {
        EXPECT_EQ(Message::sectionerFor(platform::Value::Date(std::chrono::seconds(c.seconds))), c.sectioner) << c.seconds;
    }
}

// Delivering an id again updates the row's time and leaves its text, unread flag and section
// alone.
TEST_F(MessageTest, TheUpsertKeepsOneRowPerIdAndItsFirstSection) {
    auto first = receive("<m id=\"A\" from=\"+15550001\" unread=\"1\" timestamp=\"1765790000000\"><body>hi</body></m>");
    ASSERT_TRUE(first && first->isNewlyCreated());
    const uint64_t section = first->sectioner();
    // The second delivery is 3600 seconds later, so a recomputed section would be four higher
    // (874984 instead of 874980). The row has to stay in 874980, or a message would jump to
    // another section of an open conversation.
    auto again = receive("<m id=\"A\" from=\"+15550001\" unread=\"0\" timestamp=\"1765793600000\"><body>changed</body></m>");
    // Compares pointers, not values: the context hands out one object per row, so the caller's
    // `first` sees the new time as well.
    EXPECT_EQ(again, first);
    EXPECT_FALSE(again->isNewlyCreated());
    EXPECT_EQ(again->timestamp(), platform::Value::Date(1765793600000ms));
    EXPECT_EQ(again->sectioner(), section);
    EXPECT_EQ(again->bodyText(), "hi");
    EXPECT_TRUE(again->unread());
    EXPECT_EQ(Message::messages(*context)->size(), 1u);
}

// A message under an id the store holds already is the same message only when its author (the
// user for the own messages) and its conversation are the same: any other keeps a copy of its
// own, under an id derived from its own, which the same message delivered again finds; the
// stored one is left as it was.
TEST_F(MessageTest, AnotherMessageUnderAStoredIdIsKeptBesideItAndFoundAgain) {
    const std::string otherGroup = "0a1b2c3d-0000-4000-8000-00000000000b";
    struct Case {
        const char* name;
        std::string first, second;
        MessageType firstType, secondType;
        std::string secondChannel;
    };
    // Each case changes one part of the identity under an equal id: the author with the direction,
    // the other party, the group, or the author within one group. The ids X1 to X4 differ between
    // cases because all four share one store.
    const Case cases[] = {
        {"a peer under the id of the user's sent text",
         "<m id=\"X1\" direction=\"out\" to=\"+15550001\"><body>mine</body></m>",
         "<m id=\"X1\" from=\"+15550001\" unread=\"1\"><body>theirs</body></m>", MessageType::OUT, MessageType::IN, "+15550001"},
        {"a third party under a peer's id", "<m id=\"X2\" from=\"+15550001\"><body>mine</body></m>",
         "<m id=\"X2\" from=\"+15550002\" unread=\"1\"><body>theirs</body></m>", MessageType::IN, MessageType::IN, "+15550002"},
        {"the same member in another group",
         std::string("<m id=\"X3\" from=\"+15550001\" group-id=\"") + kGroup + "\"><body>mine</body></m>",
         "<m id=\"X3\" from=\"+15550001\" group-id=\"" + otherGroup + "\"><body>theirs</body></m>", MessageType::IN,
         MessageType::IN, otherGroup},
        {"the user's own id from a peer of a group",
         std::string("<m id=\"X4\" direction=\"out\" to=\"") + kGroup + "\" group-id=\"" + kGroup + "\"><body>mine</body></m>",
         std::string("<m id=\"X4\" from=\"+15550002\" group-id=\"") + kGroup + "\"><body>theirs</body></m>", MessageType::OUT,
         MessageType::IN, kGroup},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto stored = receive(c.first);
        ASSERT_TRUE(stored);
        // Copies, taken before the second message arrives, so that the checks below compare the
        // stored row with its earlier state and not with itself.
        const std::string id = stored->guid(), channel = stored->channelGuid(), fromto = stored->fromto();
        const auto group = stored->groupGUID();
        rt.advanceBy(1s);  // told of once saved
        // Drops the announcement of the first message, which the second just waited for, so that
        // the list below can hold only the other message's id.
        announced.clear();
        receive(c.second);
        rt.advanceBy(1s);
        // The stored message is left as it was.
        EXPECT_EQ(Message::messageForGUID(*context, id), stored);
        EXPECT_EQ(stored->bodyText(), "mine");
        EXPECT_EQ(stored->type(), c.firstType);
        EXPECT_EQ(stored->channelGuid(), channel);
        EXPECT_EQ(stored->groupGUID(), group);
        EXPECT_EQ(stored->fromto(), fromto);
        // The other one is kept, and told of, under an id of its own.
        std::shared_ptr<Message> other;
        const auto all = *Message::messages(*context);
        // Nothing empties the store between cases, so from the second case on several rows read
        // "theirs". The last one listed wins, and the check of the id's prefix below confirms that
        // it belongs to this case.
        for (const auto& message : all) {
            if (message->bodyText() == "theirs") other = message;
        }
        ASSERT_TRUE(other);
        EXPECT_NE(other->guid(), id);
        // `rfind` with position 0 is a prefix test: under X1 the other copy's id must begin with
        // "X1#".
        EXPECT_EQ(other->guid().rfind(id + "#", 0), 0u) << other->guid();
        EXPECT_EQ(other->type(), c.secondType);
        EXPECT_EQ(other->channelGuid(), c.secondChannel);
        EXPECT_EQ(announced, (std::vector<std::string>{other->guid()}));
        // Delivered again, each is found again: nothing is added or changed.
        receive(c.second);
        receive(c.first);
        rt.advanceBy(1s);
        // Still the one entry from before: finding a stored copy again must not announce it a
        // second time, even after the save delay has passed.
        EXPECT_EQ(announced, (std::vector<std::string>{other->guid()}));
        std::size_t copies = 0;
        // Counts the stored id and the one derived from it, since both begin with the case's id.
        // `value_or` returns the vector by value, which the loop keeps alive; dereferencing the
        // temporary optional here would leave the loop on a destroyed vector before C++23.
        for (const auto& message : Message::messages(*context).value_or(all)) copies += message->guid().rfind(id, 0) == 0;
        EXPECT_EQ(copies, 2u);
        EXPECT_EQ(other->bodyText(), "theirs");
        EXPECT_EQ(stored->type(), c.firstType);
    }
}

// The service renames the user's message to an id another message holds already: the user's
// message takes an id of its own, which its echo and its error find, and the other message
// keeps its id.
TEST_F(MessageTest, AServiceIdTakenByAnotherMessageStillReachesTheUsersMessage) {
    auto peer = receive("<m id=\"S-1\" from=\"+15551234567\"><body>theirs</body></m>");
    auto sent = MessageTransfer::sendMessageTo(*context, *phone, "mine", nullptr);
    ASSERT_TRUE(peer && sent);
    // True although the id is taken: the rename succeeds under a derived id, and the peer's row
    // still answers to "S-1".
    EXPECT_TRUE(Message::replaceGUIDString(*context, sent->guid(), "S-1"));
    EXPECT_EQ(Message::messageForGUID(*context, std::string("S-1")), peer);
    EXPECT_NE(sent->guid(), "S-1");
    // The echo carries the service's id, not the derived one. It reaches the user's row because
    // author and conversation match, which the final count of two rows confirms: a miss would have
    // added a third.
    receive("<m id=\"S-1\" direction=\"out\" to=\"+15551234567\"><body>mine</body></m>");
    EXPECT_EQ(sent->type(), MessageType::OUT);
    // An error names only the id, with no author or conversation. It is meant for the user's own
    // message, so the peer's row under the very same id must stay IN.
    Message::markAsSendErrorForGUID(*context, "S-1");
    EXPECT_EQ(sent->type(), MessageType::SENDERR);
    EXPECT_EQ(peer->type(), MessageType::IN);
    EXPECT_EQ(peer->bodyText(), "theirs");
    EXPECT_EQ(Message::messages(*context)->size(), 2u);
}

// A text is stored as SENDING and written to the stream at once; only the echo under the same id
// makes it OUT and plays the sound.
TEST_F(MessageTest, AnEchoTurnsASendingMessageIntoASentOne) {
    auto sent = MessageTransfer::sendMessageTo(*context, *phone, "hello", nullptr);
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->type(), MessageType::SENDING);
    EXPECT_EQ(stream.lastSent(), "<send-message id=\"" + sent->guid() +
                                     "\" to=\"+15551234567\"><body>hello</body></send-message>");
    // The echo claims to be unread on purpose: the user's own message must not take that flag, or
    // it would count towards the conversation's unread messages.
    receive("<m id=\"" + sent->guid() + "\" direction=\"out\" to=\"+15551234567\" unread=\"1\"><body>hello</body></m>");
    EXPECT_EQ(sent->type(), MessageType::OUT);
    EXPECT_FALSE(sent->unread());
    EXPECT_EQ(sounds, (std::vector<std::string>{"sent.caf"}));
}

// A picture typed for sending: the row names the picture's file only once the file is whole on
// disk, and the upload starts after; a file that cannot be written (the folder gone, as a full
// disk refuses it) leaves the row without a path and ends the send in ERR, with no upload.
TEST_F(MessageTest, ASentPictureNamesItsFileOnlyOnceWritten) {
    platform::HttpSession http{rt.runtime.mainQueue};
    int signings = 0;
    AttachmentHelper::Parts parts{rt.runtime, http, folder.path() / "caches"};
    // Asking for a signer is the first visible sign of an upload, so the counter shows whether and
    // when one began. The null answer then makes the upload fail without any network.
    parts.signer = [&]() -> std::shared_ptr<XmppBlockSuppQueryHandler> {
        ++signings;
        return nullptr;  // no supplemental stream: the upload fails (SENDERR)
    };
    auto attachments = AttachmentHelper::create(parts);
    context->setAttachments(attachments);
    const Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x3B};
    // Order matters: the file writes finish first, then the main queue runs, where the outcome of
    // each write is reported and the upload follows from it.
    auto settle = [&] {
        attachments->flushWrites();
        rt.runUntilIdle();
    };

    auto sent = MessageTransfer::sendMessageTo(*context, *phone, "look", AttachmentItem::withGif(gif));
    ASSERT_TRUE(sent);
    // The row exists already, but it names no picture and no upload has begun, because the write
    // has not been reported yet.
    EXPECT_FALSE(sent->hasAttachment());
    EXPECT_EQ(signings, 0);
    settle();
    const auto path = attachments->localURLForFile(sent->guid());
    ASSERT_TRUE(path);
    EXPECT_EQ(sent->attachmentRemoteURL(), path);
    EXPECT_EQ(std::filesystem::file_size(*path), gif.size());
    EXPECT_EQ(signings, 1);
    EXPECT_EQ(sent->type(), MessageType::SENDERR);

    const auto attachmentsFolder = std::filesystem::path(*attachments->attachmentsFolder());
    std::filesystem::remove_all(attachmentsFolder);
    // A plain file now stands where the folder was, so the folder cannot simply be created again
    // and the next write has to fail.
    std::ofstream(attachmentsFolder) << "not a folder";
    auto lost = MessageTransfer::sendMessageTo(*context, *phone, "lost", AttachmentItem::withGif(gif));
    ASSERT_TRUE(lost);
    settle();
    EXPECT_FALSE(lost->hasAttachment());
    // ERR here against SENDERR above tells the two failures apart: this send ended before any
    // upload, as the unchanged count of signings shows, while the first one failed in its upload.
    EXPECT_EQ(lost->type(), MessageType::ERR);
    EXPECT_EQ(signings, 1);
    // The context belongs to the fixture and outlives this body, while the signer refers to the
    // local counter. Letting go of the helper here keeps it from being reached through the context
    // after the locals are gone.
    context->setAttachments(nullptr);
}

// A received picture's download keeps its message: whoever asked for the picture and let go of
// the message (a list row does after each refresh) still hears once it is there, and the stored
// message then has it.
TEST_F(MessageTest, AReceivedPicturesDownloadTellsOnceItLandsThoughNobodyKeptTheMessage) {
    platform::testing::LoopbackHttpServer server;
    // A 2 x 2 GIF.
    const Bytes gif = {'G',  'I',  'F',  '8',  '9',  'a',  0x02, 0x00, 0x02, 0x00, 0x80, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF,
                       0x2C, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x02, 0x03, 0x44, 0x02, 0x05, 0x00, 0x3B};
    server.enqueue({200, {}, gif});
    platform::HttpSession http{rt.runtime.mainQueue};
    AttachmentHelper::Parts parts{rt.runtime, http, folder.path() / "caches"};
    auto attachments = AttachmentHelper::create(parts);
    context->setAttachments(attachments);
    std::vector<std::string> loaded;
    auto observer = rt.center.addObserver(Message::kDidLoadAttachmentNotification, nullptr, [&](const platform::Notification& note) {
        if (auto message = note.objectAs<Message>()) loaded.push_back(message->guid());
    });

    insert("P", "+15550001", "look")->setAttachmentRemoteURL("http://127.0.0.1:" + std::to_string(server.port()) + "/p/f.gif");
    // The row must be saved, because the case later lets go of its own reference and expects the
    // message to be found again by id.
    store.save();
    drain();
    auto asked = Message::messageForGUID(*context, std::string("P"));
    ASSERT_TRUE(asked && asked->hasAttachment());
    // This first request for the picture starts the download and answers with the shared
    // placeholder, which is why the next check compares pointers.
    auto placeholder = asked->attachmentItem(*context);
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder, AttachmentItem::placeholder()) << "still downloading";
    asked.reset();
    // The download crosses a real loopback socket, so moving the fixture's clock is not enough:
    // the loop is run until the notification arrives, for at most five seconds. Flushing in each
    // round lets a picture that has just landed get written.
    ASSERT_TRUE(platform::testing::runLoopUntil(rt.loop, [&] {
        attachments->flushWrites();
        return !loaded.empty();
    }, std::chrono::seconds(5))) << "no word of the picture";
    EXPECT_EQ(loaded, std::vector<std::string>{"P"});
    auto item = Message::messageForGUID(*context, std::string("P"))->attachmentItem(*context);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->type(), AttachmentItem::Type::animated);
    // Asking again after the download must be answered from what was kept. The server was given
    // one reply only, and a second request would show in this count.
    EXPECT_EQ(server.requests().size(), 1u);
    context->setAttachments(nullptr);
}

// The group id decides before the sender does: the same service sender lands in the system channel
// alone, but in the group's channel when the message names a group.
TEST_F(MessageTest, ServiceSendersShareTheSystemChannelOutsideGroups) {
    auto alone = receive(std::string("<m id=\"A\" from=\"") + kService + "\"/>");
    auto inGroup = receive(std::string("<m id=\"B\" group-id=\"") + kGroup + "\" from=\"" + kService + "\"/>");
    EXPECT_EQ(alone->channelGuid(), MessagingContext::kSystemChannelGuid);
    EXPECT_EQ(inGroup->channelGuid(), kGroup);
}

// Only the first "%@" is replaced, and only for a group event: the text of type 0 keeps its
// placeholder.
TEST_F(MessageTest, SystemTextsFillOnlyTheFirstPlaceholder) {
    struct Case { std::string type, text, name, shown; };
    const Case cases[] = {
        {"6", "%@ joined", "Ann", "Ann joined"},
        {"6", "%@ and %@", "Ann", "Ann and %@"},
        {"6", "nobody", "Ann", "nobody"},
        {"6", "%@ left", "", " left"},
        {"0", "%@ stays", "Ann", "%@ stays"},
    };
    int n = 0;
    for (const Case& c : cases) {
        auto message = insert("id" + std::to_string(++n), "+15550001", c.text);
        message->setValue(Message::kType, platform::Value(static_cast<int64_t>(std::stoi(c.type))));
        // With an empty name the attribute is left unset, so "%@ left" covers a missing remote
        // name: the placeholder becomes nothing and the blank after it stays, giving " left".
        if (!c.name.empty()) message->setValue(Message::kRemoteName, platform::Value(c.name));
        EXPECT_EQ(message->tokenizedSystemMessageText(), c.shown) << c.text;
    }
}

// The link in the body is taken as the picture, which leaves only line breaks for a text. The
// preview trims those and keeps the prefix whole, blank included.
TEST_F(MessageTest, APictureWithoutCaptionPreviewsWithItsTrailingBlank) {
    auto message = receive("<m id=\"P\" from=\"+15550001\"><body>\nhttp://qvrn.link/f.jpg\n</body></m>");
    EXPECT_EQ(message->recentBodyText(), "[picture] ");
}

TEST_F(MessageTest, SendErrorsAndIdReplacementsFindTheStoredMessage) {
    auto sent = MessageTransfer::sendMessageTo(*context, *phone, "x", nullptr);
    const std::string original = sent->guid();
    EXPECT_TRUE(Message::replaceGUIDString(*context, original, "SERVICE-1"));
    // Fails because no message bears the original id any more after the first rename; the next
    // call fails because old and new id are equal. The checks below show that neither touched the
    // row.
    EXPECT_FALSE(Message::replaceGUIDString(*context, original, "SERVICE-2"));
    EXPECT_FALSE(Message::replaceGUIDString(*context, "SERVICE-1", "SERVICE-1"));
    Message::markAsSendErrorForGUID(*context, "SERVICE-1");
    EXPECT_EQ(sent->guid(), "SERVICE-1");
    EXPECT_EQ(sent->type(), MessageType::SENDERR);
}

// Follows two sends 30 seconds apart, one never echoed and one echoed at once, to show that each
// waits on its own timeout.
TEST_F(MessageTest, AnUnansweredSendEndsInErrAndTheWireNeverSeesWhatXmlRefuses) {
    // A carriage return would arrive as a line feed, and U+FFFF would make the service's reader
    // refuse the element: the first goes as a reference, the second as U+FFFD.
    auto unanswered = MessageTransfer::sendMessageTo(*context, *phone, "a\r\nb\xEF\xBF\xBF", nullptr);
    EXPECT_EQ(stream.lastSent(), "<send-message id=\"" + unanswered->guid() +
                                     "\" to=\"+15551234567\"><body>a&#x0d;\nb\xEF\xBF\xBD</body></send-message>");
    EXPECT_EQ(unanswered->bodyText(), "a\r\nb\xEF\xBF\xBF");  // the user's own copy is kept as typed
    rt.advanceBy(30s);
    auto echoed = MessageTransfer::sendMessageTo(*context, *phone, "answered", nullptr);
    receive("<m id=\"" + echoed->guid() + "\" direction=\"out\" to=\"+15551234567\"><body>answered</body></m>");

    // The first send is already 30 seconds old, so this stops one millisecond short of its
    // timeout; the next millisecond reaches it exactly.
    rt.advanceBy(std::chrono::seconds(MessageTransfer::kEchoTimeoutSeconds - 30) - 1ms);
    EXPECT_EQ(unanswered->type(), MessageType::SENDING);
    rt.advanceBy(1ms);
    EXPECT_EQ(unanswered->type(), MessageType::ERR);
    EXPECT_FALSE(context->awaitingEcho.count(unanswered->guid()));
    // The second send would have timed out 30 seconds after the first. Going 60 seconds on passes
    // that point, so OUT shows that its echo ended the wait.
    rt.advanceBy(60s);
    EXPECT_EQ(echoed->type(), MessageType::OUT);
    // A late echo still tells the truth.
    receive("<m id=\"" + unanswered->guid() + "\" direction=\"out\" to=\"+15551234567\"><body>x</body></m>");
    EXPECT_EQ(unanswered->type(), MessageType::OUT);
}

// The message is still stored, so the user sees what was not sent, but it goes straight to ERR
// without waiting for the echo timeout.
TEST_F(MessageTest, SendingWhileTheStreamIsDownEndsInErrWithNothingWritten) {
    stream.stream->connectionHadBeenClosed();
    auto sent = MessageTransfer::sendMessageTo(*context, *phone, "offline", nullptr);
    EXPECT_EQ(sent->type(), MessageType::ERR);
    EXPECT_EQ(stream.sentCount(), 0u);
    EXPECT_EQ(Message::messages(*context)->size(), 1u);
}

TEST_F(MessageTest, ClearingTheSystemConversationMarksEachServiceSenderOnce) {
    receive(std::string("<m id=\"A\" unread=\"1\" from=\"") + kService + "\"/>");
    receive(std::string("<m id=\"B\" unread=\"1\" from=\"") + kService + "\"/>");
    receive(std::string("<m id=\"C\" unread=\"1\" from=\"") + kOtherService + "\"/>");
    // Counted after the deliveries, so that the checks below see only what clearing the
    // conversation sends.
    const std::size_t before = stream.sentCount();
    auto system = endpoint(MessagingContext::kSystemChannelGuid);
    Message::clearUnreadForEndpoint(*context, *system);
    store.save();
    auto sent = stream.sent();
    // Three unread messages from two senders give two marks, in the order in which the senders
    // first appear. The save before this is needed, since marks wait for it.
    ASSERT_EQ(sent.size(), before + 2);
    EXPECT_EQ(sent[before], std::string("<mark-sms-read><guid>") + kService + "</guid></mark-sms-read>");
    EXPECT_EQ(sent[before + 1], std::string("<mark-sms-read><guid>") + kOtherService + "</guid></mark-sms-read>");
    auto all = Message::messages(*context);
    ASSERT_TRUE(all);
    for (const auto& message : *all) EXPECT_FALSE(message->unread());
    // Only outgoing messages unread: nothing to tell.
    insert("D", kService, "mine", MessageType::OUT)->setValue(Message::kUnread, platform::Value(true));
    Message::clearUnreadForEndpoint(*context, *system);
    store.save();
    EXPECT_EQ(stream.sentCount(), before + 2);
}

// The service is told "read" only once the store file holds the cleared flags: the mark goes out
// with the throttled save that writes them, and a save that fails (a value the store refuses, as
// a full disk would) holds it back until one succeeds.
TEST_F(MessageTest, AReadMarkGoesOutOnlyOnceTheClearedFlagsAreStored) {
    // Counts through a second coordinator on the same file, so it sees only what has reached the
    // disk; the main context would already answer with its unsaved changes.
    auto storedUnread = [&] {
        auto coordinator = std::make_shared<platform::store::PersistentStoreCoordinator>(store.managedObjectModel());
        EXPECT_EQ(coordinator->addSQLiteStore(folder.path() / CoreDataHelper::kStoreFolder / CoreDataHelper::kStoreFile),
                  std::nullopt);
        auto reader = platform::store::ManagedObjectContext::makeMainQueueContext(rt.runtime, coordinator);
        platform::store::FetchRequest request(Message::kEntityName);
        request.predicate = platform::store::Predicate::equal("unread", platform::Value(true));
        return reader->count(request).value();
    };
    auto first = receive("<m id=\"A\" unread=\"1\" from=\"+15551234567\"><body>one</body></m>");
    receive("<m id=\"B\" unread=\"1\" from=\"+15551234567\"><body>two</body></m>");
    // Puts both unread flags on disk first. Without this the count would start at 0 and could not
    // show the clearing being held back.
    store.save();
    ASSERT_EQ(storedUnread(), 2);
    const std::string mark = "<mark-sms-read><phone>+15551234567</phone></mark-sms-read>";
    const std::size_t before = stream.sentCount();

    Message::clearUnreadForEndpoint(*context, *phone);
    EXPECT_FALSE(first->unread());
    EXPECT_EQ(stream.sentCount(), before);
    // A null in place of the flag makes the store refuse the save. The count stays at 2, not 1,
    // because the failed save also keeps back the cleared flag of the other message.
    first->setValue(Message::kUnread, platform::Value());
    store.save();
    rt.advanceBy(1s);
    EXPECT_EQ(stream.sentCount(), before);
    EXPECT_EQ(storedUnread(), 2);

    // With a valid value again the throttled save goes through, and the mark that was held back
    // leaves exactly once, with no new call to clear the conversation.
    first->setValue(Message::kUnread, platform::Value(false));
    store.requestSave();
    rt.advanceBy(1s);
    EXPECT_EQ(storedUnread(), 0);
    ASSERT_EQ(stream.sentCount(), before + 1);
    EXPECT_EQ(stream.lastSent(), mark);
}

// A batch marked `initial` is stored without a sound or an announcement, while a live one gives
// both, once.
TEST_F(MessageTest, ABatchDeliveredLiveSignalsOnceAndACatchUpBatchStaysSilent) {
    stream.feed("<sms-messages initial=\"true\"><m id=\"A\" from=\"+15550001\" timestamp=\"1\"/>"
                "<m id=\"B\" from=\"+15550001\" timestamp=\"2\"/></sms-messages>");
    EXPECT_TRUE(sounds.empty());
    EXPECT_TRUE(announced.empty());
    stream.feed("<sms-messages><m id=\"C\" from=\"+15550001\" timestamp=\"3\"/></sms-messages>");
    // Told of once the store file holds it: with the coalesced save, half a second later.
    rt.runUntilIdle();
    // Running the queue without moving the clock must not announce anything yet; the 500 ms of the
    // coalesced save have to pass first.
    EXPECT_TRUE(announced.empty());
    rt.advanceBy(500ms);
    EXPECT_EQ(announced, (std::vector<std::string>{"C"}));
    // C comes a second time in a live batch. The full second afterwards would let a new save and
    // its announcement happen, so the unchanged lists show that a known message stays silent.
    stream.feed("<sms-messages><m id=\"C\" from=\"+15550001\" timestamp=\"3\"/></sms-messages>");
    rt.advanceBy(1s);
    EXPECT_EQ(sounds, (std::vector<std::string>{"received.caf"}));
    EXPECT_EQ(announced, (std::vector<std::string>{"C"}));
    EXPECT_EQ(Message::messages(*context)->size(), 3u);
}

// How SQLite would run a statement of the store on `file`: the details of its query plan, joined.
std::string queryPlan(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string plan;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        // The statement is only explained, never run, so its `?` parameters can stay unbound.
        if (sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW) {
                // Column 3 of a query plan row is its readable detail, the text that names the
                // index used.
                plan += reinterpret_cast<const char*>(sqlite3_column_text(statement, 3));
                plan += "; ";
            }
        } else {
            // Hands the error back as the plan, so that a failed check prints why SQLite refused
            // the statement.
            plan = sqlite3_errmsg(db);
        }
        // Has to come before the close, which refuses while a statement is open. Finalizing null
        // does nothing, so a failed prepare passes through here as well; the close also runs after
        // a failed open, which can still leave a handle.
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return plan;
}

// testdata holds a store written before the conversation indexes: twelve messages in five
// conversations (a picture, a group event, two service senders, a send error), rows built, and
// one message received after the build.
TEST_F(MessageTest, AStoreWrittenBeforeTheConversationIndexesOpensWithEverythingKept) {
    const auto file = folder.path() / CoreDataHelper::kStoreFolder / CoreDataHelper::kStoreFile;
    std::filesystem::create_directories(file.parent_path());
    // Must happen before the store is first used, since the next step opens whatever file is
    // there. `copy_file` fails on an existing target, so a store opened too early would end the
    // case here.
    ASSERT_TRUE(std::filesystem::copy_file(
        std::filesystem::path(QV_TESTDATA_DIR) / "message-store-before-conversation-indexes.sqlite", file));
    auto main = store.managedObjectContext();
    ASSERT_TRUE(main);

    // `minutes` counts from `start` below, and 0 means that the time is not compared, not that the
    // message was sent at the start.
    struct Stored { std::string channel; bool unread; MessageType type; std::string text; int64_t minutes; };
    const std::string group = kGroup;
    const std::string system = MessagingContext::kSystemChannelGuid;
    const std::map<std::string, Stored> messages = {
        {"A1", {"+15550001", false, MessageType::IN, "first", 0}},
        {"A2", {"+15550001", true, MessageType::IN, "second", 10}},
        {"A3", {"+15550001", true, MessageType::IN, "third\n", 20}},
        {"A4", {"+15550001", false, MessageType::OUT, "my answer", 0}},
        {"A5", {"+15550001", true, MessageType::IN, "after the build", 40}},
        {"B1", {"+15550002", true, MessageType::IN, "hello", 0}},
        {"B2", {"+15550002", true, MessageType::IN, "", 0}},
        {"G1", {group, false, MessageType::GROUPSYSTEM, "%@ joined", 5}},
        {"G2", {group, true, MessageType::IN, "hi all", 0}},
        {"S1", {system, true, MessageType::IN, "Your code is 1234", 0}},
        {"S2", {system, false, MessageType::IN, "Welcome", 0}},
        {"C1", {"+15550004", false, MessageType::SENDERR, "not sent", 0}},
    };
    const auto start = platform::Value::Date(std::chrono::sys_days(std::chrono::year(2026) / 2 / 1));
    auto all = Message::messages(*context);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), messages.size());
    for (const auto& message : *all) {
        const auto expected = messages.find(message->guid());
        ASSERT_NE(expected, messages.end()) << message->guid();
        const Stored& want = expected->second;
        EXPECT_EQ(message->channelGuid(), want.channel) << message->guid();
        EXPECT_EQ(message->unread(), want.unread) << message->guid();
        EXPECT_EQ(message->type(), want.type) << message->guid();
        EXPECT_EQ(message->bodyText(), want.text) << message->guid();
        // The stored section must equal the one computed from the stored time today; otherwise old
        // and new messages would sort by different rules in one conversation.
        EXPECT_EQ(message->sectioner(), Message::sectionerFor(message->timestamp())) << message->guid();
        if (want.minutes > 0) {
            EXPECT_EQ(message->timestamp(), start + std::chrono::minutes(want.minutes)) << message->guid();
        }
    }
    EXPECT_EQ(Message::messageForGUID(*context, std::string("B2"))->attachmentRemoteURL(), "https://qvrn.link/pic1");
    EXPECT_EQ(Message::messageForGUID(*context, std::string("G1"))->tokenizedSystemMessageText(), "Bo joined");

    // The rows as they were, and each count as the messages give it.
    struct Row { std::string preview; int64_t unread; MessageType type; std::string sender; };
    // Each count follows from the table above: +15550001 has A2, A3 and A5 unread, which makes 3.
    // A5 came after the rows were built, yet it must be both counted and previewed. B2 has no
    // text, so its preview is the bare picture prefix.
    const std::map<std::string, Row> rows = {
        {"+15550001", {"after the build", 3, MessageType::IN, "+15550001"}},
        {"+15550002", {"[picture] ", 2, MessageType::IN, "+15550002"}},
        {"+15550004", {"not sent", 0, MessageType::SENDERR, ""}},
        {group, {"hi all", 1, MessageType::IN, "+15550003"}},
        {system, {"Welcome", 1, MessageType::IN, kOtherService}},
    };
    auto stored = main->fetch<RecentDisplay>(platform::store::FetchRequest(RecentDisplay::kEntityName));
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored.value().size(), rows.size());
    for (const auto& row : stored.value()) {
        const auto expected = rows.find(row->channelGuid());
        ASSERT_NE(expected, rows.end()) << row->channelGuid();
        EXPECT_EQ(row->previewText(), expected->second.preview) << row->channelGuid();
        EXPECT_EQ(row->unreadCount(), expected->second.unread) << row->channelGuid();
        EXPECT_EQ(row->itemtype(), expected->second.type) << row->channelGuid();
        EXPECT_EQ(row->lastfromtoname(), expected->second.sender) << row->channelGuid();
        // Counts the messages themselves and compares with the same number as the row's stored
        // count, so the two cannot drift apart unnoticed.
        EXPECT_EQ(unreadCount(*main, row->channelGuid()).value(), expected->second.unread) << row->channelGuid();
    }
    // The sum of the rows above: 3 + 2 + 0 + 1 + 1.
    EXPECT_EQ(totalUnreadCount(*main).value(), 7);

    // A conversation's unread count and its newest page read only that conversation's part of an
    // index: no walk over every unread message, no sort of the whole conversation.
    const std::string count =
        "SELECT count(*) FROM \"Message\" WHERE (\"channelGuid\" IS ? AND \"unread\" IS ?)";
    // Every term sorts downwards, so SQLite can walk an index on channel, section and time
    // backwards and stop at the limit. Mixing directions would cost a sort. These texts stand for
    // the store's own queries and prove something only while they match them.
    const std::string page =
        "SELECT * FROM \"Message\" WHERE \"channelGuid\" IS ? ORDER BY \"sectioner\" DESC, \"timestamp\" DESC, Z_PK DESC "
        "LIMIT ?";
    const std::string countPlan = queryPlan(file, count);
    EXPECT_NE(countPlan.find("INDEX Message_channelGuid_unread (channelGuid=? AND unread=?)"), std::string::npos) << countPlan;
    const std::string pagePlan = queryPlan(file, page);
    EXPECT_NE(pagePlan.find("INDEX Message_channelGuid_sectioner_timestamp (channelGuid=?)"), std::string::npos) << pagePlan;
    // SQLite reports a separate sorting step as a temporary B-tree, so its absence means that the
    // rows come out of the index in order.
    EXPECT_EQ(pagePlan.find("TEMP B-TREE"), std::string::npos) << pagePlan;

    // The store takes new messages as before.
    receive("<m id=\"B3\" from=\"+15550002\" unread=\"1\" timestamp=\"1769907000000\"><body>again</body></m>");
    store.save();
    EXPECT_EQ(unreadCount(*main, "+15550002").value(), 3);
}

}  // namespace
}  // namespace qv
