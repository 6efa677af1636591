/*
 * Checks the contacts facade against a real model and a scripted in-memory back end, on a test
 * runtime whose queue moves only when `runUntilIdle` is called. Each test sets a permission, makes
 * a helper through the fixture, and triggers the back end by a load or a setting. It then compares
 * three views: the model's contacts, the back end's records and the notifications posted. Checks
 * placed before `runUntilIdle` show what happens at once, and those after it what is deferred to
 * the main queue.
 */
#include "contacts/ContactsHelper.h"

#include <gtest/gtest.h>

#include "contacts/InMemoryContactsDispatcher.h"
#include "contacts/NMContact.h"
#include "contacts/testing/ContactModelRig.h"
#include "platform/testing/TestRuntime.h"

namespace qv {
namespace {

using Status = ContactsHelper::AuthorizationStatus;
using Type = NMEndpointLabelType;
using testing::ContactModelRig;

// A back end that records how it was made and fails its loads when told to.
class ScriptedDispatcher : public InMemoryContactsDispatcher {
public:
    using InMemoryContactsDispatcher::InMemoryContactsDispatcher;
    // With `failLoads` set, the completion gets false straight away and the model is not touched,
    // so a test can tell a failed load from one that rebuilt the contacts.
    void loadAll(std::function<void(bool)> completion) override {
        if (!failLoads) return InMemoryContactsDispatcher::loadAll(std::move(completion));
        if (completion) completion(false);
    }
    bool failLoads = false;
};

class ContactsHelperTest : public ::testing::Test {
protected:
    std::shared_ptr<ContactsHelper> makeHelper(Status status, bool limitedAccessExists = true) {
        this->status = status;
        ContactsHelper::Parts parts{rt.runtime, rig.model};
        // Reads the fixture's field at each call, so a test can change the permission after the
        // helper exists. The lambdas capture the fixture, which therefore has to outlive the
        // helper.
        parts.authorizationStatus = [this] { return this->status; };
        // Counts the prompt and keeps the answer back; the test plays the user by calling
        // `pendingAnswer` when it chooses.
        parts.requestAccess = [this](std::function<void(bool)> answer) {
            ++prompts;
            pendingAnswer = std::move(answer);
        };
        parts.limitedAccessExists = limitedAccessExists;
        // `native` and `privateStore` stay null until the helper picks that back end, so a test
        // may use them only after an operation that needs one.
        parts.makeNativeDispatcher = [this] { return native = makeDispatcher("native"); };
        parts.makePrivateDispatcher = [this] { return privateStore = makeDispatcher("private"); };
        return ContactsHelper::create(std::move(parts));
    }
    std::shared_ptr<ScriptedDispatcher> makeDispatcher(const char* kind) {
        // The order and number of entries show which factory ran and how often.
        made.push_back(kind);
        auto dispatcher = std::make_shared<ScriptedDispatcher>(rig.model, rt.loop);
        // The last three values of each record are favourite, ring tone and text tone: Ann starts
        // as a favourite with "bells" and no text tone, Bob with none of these.
        dispatcher->setRecords({{"a", *ContactModelRig::named("Ann", "Lee"), {{"2125550100", Type::NMEndpointLabelTypeMobile, ""}},
                                 nullptr, true, "bells", std::nullopt},
                                {"b", *ContactModelRig::named("Bob"), {{"2125550101", Type::NMEndpointLabelTypeCustom, "boat"}},
                                 nullptr, false, std::nullopt, std::nullopt}});
        return dispatcher;
    }

    platform::testing::TestRuntime rt;
    ContactModelRig rig;
    Status status = Status::notDetermined;
    int prompts = 0;
    std::function<void(bool)> pendingAnswer;
    std::vector<std::string> made;
    std::shared_ptr<ScriptedDispatcher> native;
    std::shared_ptr<ScriptedDispatcher> privateStore;
};

TEST_F(ContactsHelperTest, TheBackEndIsChosenOnceFromThePermissionOfThatMoment) {
    struct Case {
        Status status;
        bool limitedAccessExists;
        bool authorized;
        bool limited;
        const char* chosen;
    };
    // Limited access appears twice: it chooses the native back end where limited access exists and
    // the private one where it does not. Full authorization chooses native either way.
    const Case cases[] = {
        {Status::notDetermined, true, false, false, "private"}, {Status::restricted, true, false, false, "private"},
        {Status::denied, true, false, false, "private"},        {Status::authorized, true, true, false, "native"},
        {Status::limited, true, true, true, "native"},          {Status::limited, false, false, false, "private"},
        {Status::authorized, false, true, false, "native"},
    };
    for (const auto& c : cases) {
        // The list belongs to the fixture and outlives each helper, so it is emptied to count only
        // this case's factories.
        made.clear();
        auto helper = makeHelper(c.status, c.limitedAccessExists);
        EXPECT_EQ(helper->isAuthorized(), c.authorized) << static_cast<int>(c.status);
        EXPECT_EQ(helper->isLimitedAccessAuthorization(), c.limited) << static_cast<int>(c.status);
        EXPECT_TRUE(made.empty());  // questions about the permission choose nothing
        const auto& chosen = helper->dispatcher();
        // Flips the permission to one that would choose the other back end: authorized becomes
        // denied, and the rest become authorized. A second choice would then add another entry to
        // `made`.
        status = c.status == Status::authorized ? Status::denied : Status::authorized;  // changes later count for nothing
        EXPECT_EQ(helper->dispatcher(), chosen);
        EXPECT_EQ(made, (std::vector<std::string>{c.chosen})) << static_cast<int>(c.status);
    }
}

TEST_F(ContactsHelperTest, AFavouriteReadBeforeThePromptKeepsThePrivateStoreForTheRun) {
    auto helper = makeHelper(Status::notDetermined);
    auto someone = rig.stored("x", ContactModelRig::named("X"));
    // This read goes through the facade and needs a back end, so the choice falls while the
    // permission is still undecided. The answer is false because the store has no record for "x".
    EXPECT_FALSE(someone->favorite());
    bool answered = false;
    helper->askPermissionWith([&](bool granted) { answered = granted; });
    ASSERT_EQ(prompts, 1);
    status = Status::authorized;
    pendingAnswer(true);
    EXPECT_FALSE(answered);  // the answer comes on the main queue
    rt.runUntilIdle();
    EXPECT_TRUE(answered);
    helper->loadAll();
    rt.runUntilIdle();
    // The load after the grant still uses the first back end, so no "native" entry joins the list.
    EXPECT_EQ(made, (std::vector<std::string>{"private"}));
}

TEST_F(ContactsHelperTest, ADecidedPermissionIsAnsweredAtOnceWithoutAPrompt) {
    // Each of these is already decided, so the completion runs before `askPermissionWith` returns
    // and `answer` is set with no turn of the queue.
    for (Status decided : {Status::denied, Status::restricted, Status::authorized}) {
        auto helper = makeHelper(decided);
        std::optional<bool> answer;
        helper->askPermissionWith([&](bool granted) { answer = granted; });
        EXPECT_EQ(answer, decided == Status::authorized);
    }
    EXPECT_EQ(prompts, 0);
}

TEST_F(ContactsHelperTest, LoadingRebuildsTheModelAndReadinessFollowsEachLoad) {
    auto helper = makeHelper(Status::authorized);
    bool readyWhenNotified = false;
    auto token = rt.center.addObserver(ContactsHelper::kContactsUpdatedNotification, nullptr,
                                       [&](const platform::Notification&) { readyWhenNotified = helper->isReady(); });
    // A temporary contact for a number that no record holds; the load must clear it away, which
    // the null lookup of 2125550199 checks below.
    rig.registry.tempContactEndpointForPhone(rig.normalized("2125550199"));
    EXPECT_FALSE(helper->isReady());
    helper->loadAll();
    rt.runUntilIdle();
    EXPECT_TRUE(helper->isReady());
    // Observers that react to the notification may rely on `isReady`, so the flag has to be set
    // before they are told.
    EXPECT_TRUE(readyWhenNotified);
    ASSERT_TRUE(rig.lookUp("2125550100"));
    auto ann = rig.lookUp("2125550100")->nmContact();
    EXPECT_EQ(ann->name(), "Ann Lee");
    EXPECT_EQ(ann->type(), ZRContactType::ZRContactTypeUser);
    EXPECT_EQ(rig.lookUp("2125550101")->label(), "boat");
    EXPECT_EQ(rig.lookUp("2125550199"), nullptr);
    EXPECT_EQ(rig.model->customLabels(), (std::vector<std::string>{"boat"}));

    // The first load chose the native back end, so `native` is set by now.
    native->failLoads = true;
    helper->loadAll();
    rt.runUntilIdle();
    EXPECT_FALSE(helper->isReady());
    EXPECT_EQ(rig.lookUp("2125550100")->nmContact(), ann);  // the list stays as it was
}

TEST_F(ContactsHelperTest, FavouritesAndTonesGoThroughTheBackEnd) {
    auto helper = makeHelper(Status::authorized);
    helper->loadAll();
    rt.runUntilIdle();
    auto ann = rig.lookUp("2125550100")->nmContact();
    auto bob = rig.lookUp("2125550101")->nmContact();
    int updates = 0;
    auto token = rt.center.addObserver(ContactsHelper::kContactsUpdatedNotification, nullptr,
                                       [&](const platform::Notification&) { ++updates; });

    EXPECT_TRUE(ann->favorite());
    EXPECT_EQ(ann->ringTone(), "bells");
    EXPECT_EQ(ann->textTone(), std::nullopt);
    EXPECT_FALSE(bob->favorite());

    bob->setFavorite(true);
    bob->setFavorite(true);  // unchanged: nothing stored, nothing posted
    EXPECT_EQ(updates, 0);   // posted on a later turn
    rt.runUntilIdle();
    EXPECT_EQ(updates, 1);
    bob->setRingTone("chimes");
    bob->setTextTone("ping");
    // An empty tone is stored as no tone: Ann's record goes from "bells" to nullopt.
    ann->setRingTone("");
    auto records = native->records();
    EXPECT_TRUE(records[1].favourite);
    EXPECT_EQ(records[1].ringTone, "chimes");
    EXPECT_EQ(records[1].textTone, "ping");
    EXPECT_EQ(records[0].ringTone, std::nullopt);
    EXPECT_EQ(ann->ringTone(), std::nullopt);

    ann->updateFavorite(false);
    rt.runUntilIdle();
    EXPECT_FALSE(native->records()[0].favourite);
    EXPECT_EQ(updates, 1);  // no notice for `updateFavorite`

    // The block list.
    EXPECT_FALSE(bob->isBlocked());
    // The list holds normalised numbers, so the entry is made with `normalized`. Blocking one
    // number marks both the endpoint and the contact that owns it, and leaves Ann alone.
    helper->blackList()->setBlacklistedStrings({rig.normalized("2125550101")});
    EXPECT_TRUE(bob->isBlocked());
    EXPECT_TRUE(rig.lookUp("2125550101")->isBlocked());
    EXPECT_FALSE(ann->isBlocked());
    EXPECT_EQ(helper->blackList(), helper->blackList());
    // Bob is blocked and drops out, which leaves Ann's initial alone. The call with both flags
    // true still lists him although he is blocked, while Ann is missing because her favourite was
    // switched off above.
    auto list = rig.model->sortedUserContactsWithSearchString("", false, false);
    EXPECT_EQ(list.sortedInitials, (std::vector<std::string>{"A"}));
    EXPECT_EQ(rig.model->sortedUserContactsWithSearchString("", true, true).sortedInitials,
              (std::vector<std::string>{"B"}));  // Bob is the favourite now
}

TEST_F(ContactsHelperTest, EditingAContactSavesItWithItsTones) {
    auto helper = makeHelper(Status::authorized);
    helper->loadAll();
    rt.runUntilIdle();
    auto ann = rig.lookUp("2125550100")->nmContact();
    // Held here so that the endpoint outlives its removal and its cleared contact can be checked
    // afterwards.
    auto gone = ann->nmEndpoints()[0];

    ContactUpdateData change;
    change.fields = ContactModelRig::named("Anne", "Lee");
    change.addedPhones = {{rig.normalized("2125550102"), Type::NMEndpointLabelTypeWork}};
    change.deletedPhones = {gone};
    change.ringTone = "harp";
    // One call renames the contact, swaps the numbers and stores the result. Ann had one number;
    // one is added and one dropped, so her record ends with one, labelled work.
    ann->updateFrom(change);
    EXPECT_EQ(ann->name(), "Anne Lee");
    EXPECT_EQ(rig.lookUp("2125550100"), nullptr);
    EXPECT_EQ(rig.lookUp("2125550102")->nmContact(), ann);
    EXPECT_EQ(gone->contact(), nullptr);
    auto record = native->records()[0];
    EXPECT_EQ(record.fields.fullName(NameOrder::givenNameFirst), "Anne Lee");
    ASSERT_EQ(record.phones.size(), 1u);
    EXPECT_EQ(record.phones[0].labelType, Type::NMEndpointLabelTypeWork);
    EXPECT_EQ(record.ringTone, "harp");
    // The change carries no text tone, and the record still has none.
    EXPECT_EQ(record.textTone, std::nullopt);

    // A new contact gets its id from the save, then its tones.
    auto fresh = NMContact::initWithFields(*rig.model, ContactModelRig::named("Cy"));
    NMEndpoint::registerEndpoint("2125550103", Type::NMEndpointLabelTypeMobile, fresh);
    ContactUpdateData first;
    first.textTone = "ping";
    // Only a tone is given, with no fields. The save puts a new record after Ann's and Bob's, so
    // `back()` is the new contact's.
    fresh->updateFrom(first);
    EXPECT_TRUE(fresh->isInContactBook());
    EXPECT_EQ(fresh->type(), ZRContactType::ZRContactTypeUser);
    EXPECT_EQ(rig.model->contactWithContactId(fresh->contactId()), fresh);
    EXPECT_EQ(native->records().back().textTone, "ping");
    EXPECT_EQ(fresh->textTone(), "ping");

    // Without a change set the contact is only saved.
    ann->setFields(ContactModelRig::named("Ann", "Lee-Smith"));
    ann->updateFrom(std::nullopt);
    EXPECT_EQ(native->records()[0].fields.fullName(NameOrder::givenNameFirst), "Ann Lee-Smith");
    // The stored record takes the new fields, but `name()` still gives the name from the earlier
    // edit: `setFields` followed by a plain save does not renew it.
    EXPECT_EQ(ann->name(), "Anne Lee");
}

TEST_F(ContactsHelperTest, DeletingPostsOnlyWhatWasDeleted) {
    auto helper = makeHelper(Status::authorized);
    helper->loadAll();
    rt.runUntilIdle();
    int deletions = 0;
    auto token = rt.center.addObserver(ContactsHelper::kContactDidDeleteNotification, nullptr,
                                       [&](const platform::Notification&) { ++deletions; });
    auto ann = rig.lookUp("2125550100")->nmContact();
    EXPECT_TRUE(helper->deleteContact(ann));
    EXPECT_EQ(deletions, 1);  // at once
    // The record is already gone, so the second attempt fails and posts nothing. The same goes for
    // the next contact, which was never stored.
    EXPECT_FALSE(helper->deleteContact(ann));
    EXPECT_FALSE(helper->deleteContact(NMContact::initWithFields(*rig.model, nullptr)));
    EXPECT_EQ(deletions, 1);
    EXPECT_EQ(native->records().size(), 1u);
}

TEST_F(ContactsHelperTest, OnlyTheLastWaitForAnUpdateRunsAndOnlyOnce) {
    auto helper = makeHelper(Status::authorized);
    std::vector<std::string> ran;
    helper->onContactsUpdated([&] { ran.push_back("first"); });
    helper->onContactsUpdated([&] { ran.push_back("second"); });
    helper->postUpdateNotification();
    EXPECT_TRUE(ran.empty());
    rt.runUntilIdle();
    // A second notification, to prove that the wait was removed after its first run; `ran` would
    // otherwise hold "second" twice.
    helper->postUpdateNotification();
    rt.runUntilIdle();
    EXPECT_EQ(ran, (std::vector<std::string>{"second"}));
    // The fixture sets no `accountEndpoint` part, which reads as no profile.
    EXPECT_EQ(helper->accountEndpoint(), nullptr);
}

TEST_F(ContactsHelperTest, TheSystemContactOfAnEndpoint) {
    auto helper = makeHelper(Status::authorized);
    helper->loadAll();
    rt.runUntilIdle();
    auto card = helper->dispatcher()->systemContact(*rig.lookUp("2125550100"));
    ASSERT_TRUE(card);
    EXPECT_EQ(card->identifier, "a");
    EXPECT_EQ(card->fullName, "Ann Lee");
    EXPECT_EQ(card->phoneNumbers, (std::vector<std::string>{"2125550100"}));
    // A temporary contact's number belongs to no stored record, so there is no card to return.
    auto temporary = rig.model->tempContactPhoneEndpoint(rig.normalized("2125550199"));
    EXPECT_EQ(helper->dispatcher()->systemContact(*temporary), std::nullopt);
}

}  // namespace
}  // namespace qv
