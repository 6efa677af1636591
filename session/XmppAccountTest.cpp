/*
 * Drives an account through its file and its notification, using a temporary directory, a
 * simulated runtime and a private archive store instead of the shared one. A test first gives the
 * store its file URL by a read that finds nothing, then changes or saves the account. Saves run on
 * the store's queue, so a test drains that queue before it looks at the file. Reading back goes
 * through a fresh archive object, so what it returns comes from the disk and not from state kept
 * in the store.
 */
#include "session/XmppAccount.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include "platform/AtomicFile.h"
#include "platform/KeyedArchive.h"
#include "platform/testing/TestRuntime.h"

namespace qv {
namespace {

using platform::KeyedArchive;
using platform::Value;

// Fixed so that the identifier read back can be compared with the one that went in.
const char* kId = "8F0C5B1E-2D4A-4C6B-9E7F-0123456789AB";

// The URL names a file that does not exist at the start, which lets a test take the file's absence
// as proof that nothing was saved.
class XmppAccountTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "qv-account-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs the string's own writable
        // buffer; afterwards the pattern holds the real directory name.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        container_ = pattern;
        url_ = container_ / "AccountCache";
    }
    void TearDown() override {
        // Work still queued on the simulated runtime runs before the directory goes away.
        rt_.runUntilIdle();
        std::filesystem::remove_all(container_);
    }

    // Waits until every save asked for so far has been written.
    void drainSaves() { store_->saveQueue().sync([] {}); }

    // The new archive object learns the URL from this very read, so the store under test is left
    // as it was.
    std::shared_ptr<XmppAccount> readBack() {
        return XmppAccount::accountFromUrl(rt_.runtime, url_, std::make_shared<XmppAccountArchive>());
    }

    // Bypasses the account's own save, so a test can put layouts on disk that an account would not
    // write.
    void writeArchive(const Value& root) { ASSERT_TRUE(platform::AtomicFile::write(url_, KeyedArchive::archive(root))); }

    // Builds the profile from a stanza as the service would send it; the "did" attribute is what
    // phoneNumber() gives back.
    static std::shared_ptr<const XmppVCardInfo> profile(std::string number) {
        auto element = ZRStanza::initWithName("sip-vCard");
        element->addAttributeNamed("did", number);
        element->addAttributeNamed("qvrnguid", "u-42");
        return XmppVCardInfo::initWithStanza(element);
    }

    // Call it before anything is saved in the test: it expects the first read to find no file.
    // That failed read is still needed, because it leaves the URL in the store, and without a URL
    // a save writes nothing. The account starts with call-log cut-off 100 and SMS cut-off 200.
    std::shared_ptr<XmppAccount> knownAccount() {
        EXPECT_FALSE(XmppAccount::accountFromUrl(rt_.runtime, url_, store_));  // no file yet; the URL is kept
        return XmppAccount::initWithUsername(rt_.runtime, "client-1@example.net", 100, 200,
                                             ZRUUID::initWithString(kId), profile("15550100"), store_);
    }

    // Declared first and so destroyed last, after the store and its save queue.
    platform::testing::TestRuntime rt_;
    std::shared_ptr<XmppAccountArchive> store_ = std::make_shared<XmppAccountArchive>();
    std::filesystem::path container_;
    std::filesystem::path url_;
};

// Compares the values one by one after a trip through the file, then checks the file itself.
TEST_F(XmppAccountTest, SavedAccountReadsBackWithEveryField) {
    auto account = knownAccount();
    account->save();
    drainSaves();

    auto back = readBack();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->accountUsername(), "client-1@example.net");
    EXPECT_EQ(back->zruuid(), ZRUUID::initWithString(kId));
    EXPECT_EQ(back->callLogCutoff(), 100);
    EXPECT_EQ(back->smsCutoff(), 200);
    ASSERT_TRUE(back->hasVCardInfo());
    EXPECT_EQ(back->vCardInfo()->phoneNumber(), "15550100");

    struct stat info {};
    ASSERT_EQ(::stat(url_.c_str(), &info), 0);
    // The file holds account data, so its mode must be exactly owner read and write, with no bits
    // for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The notification extension reads the file by these class names and keys.
TEST_F(XmppAccountTest, ArchiveLayoutIsWhatTheExtensionReads) {
    knownAccount()->save();
    drainSaves();

    auto data = platform::AtomicFile::read(url_, 1 << 20);
    ASSERT_TRUE(data);
    // Decoding with the shared class table and walking the raw values, rather than building an
    // account, pins the names on disk. A key renamed in both the writer and the reader would pass
    // the round-trip test but fail here.
    auto root = KeyedArchive::unarchive(*data, XmppAccountArchive::classes());
    ASSERT_TRUE(root);
    const Value::Array& contacts = *root->find("Contacts")->asArray();
    ASSERT_EQ(contacts.size(), 1u);
    const Value& account = contacts[0];
    EXPECT_EQ(*KeyedArchive::classOf(account), "XmppAccount");
    EXPECT_EQ(*KeyedArchive::classOf(*account.find("zruuid")), "ZRUUID");
    EXPECT_EQ(account.find("callLogCutoff")->integerOr(0), 100);
    EXPECT_EQ(account.find("smsCutoff")->integerOr(0), 200);
    const Value& vCard = *account.find("vCard");
    EXPECT_EQ(*KeyedArchive::classOf(vCard), "XmppVCardInfo");
    const Value& stanza = *vCard.find("stanza");
    EXPECT_EQ(*KeyedArchive::classOf(stanza), "ZRStanza");
    EXPECT_EQ(stanza.find("name")->textOr(""), "sip-vCard");
    // Compares the whole map, so an extra or a missing attribute fails as well as a changed one.
    EXPECT_EQ(*stanza.find("attributes"), Value(Value::Map{{"did", Value("15550100")}, {"qvrnguid", Value("u-42")}}));
}

// Covers both sides of the limit: 200 equals the current SMS cut-off and 99 is below the call-log
// cut-off of 100, so both are refused, while 201 and 150 are taken.
TEST_F(XmppAccountTest, OnlyALargerCutoffIsTakenAndSaved) {
    auto account = knownAccount();
    account->setSmsCutoff(200);
    account->setCallLogCutoff(99);
    drainSaves();
    EXPECT_FALSE(std::filesystem::exists(url_));  // nothing saved
    EXPECT_EQ(account->smsCutoff(), 200);
    EXPECT_EQ(account->callLogCutoff(), 100);

    account->setSmsCutoff(201);
    drainSaves();
    // No explicit save() comes before this, so the new value can have reached the file only
    // through the setter.
    EXPECT_EQ(readBack()->smsCutoff(), 201);
    account->setCallLogCutoff(150);
    drainSaves();
    EXPECT_EQ(readBack()->callLogCutoff(), 150);
}

// Holds the save queue shut so that the account can be released while its save is still waiting.
// The account is expected to be gone at once, yet the value 300 must reach the file later.
TEST_F(XmppAccountTest, APendingSaveHoldsNeitherTheAccountNorItsArchive) {
    auto archive = std::make_shared<XmppAccountArchive>();
    EXPECT_FALSE(XmppAccount::accountFromUrl(rt_.runtime, url_, archive));
    auto account = XmppAccount::initWithUsername(rt_.runtime, "client-1@example.net", 100, 200,
                                                 ZRUUID::initWithString(kId), profile("15550100"), archive);
    // The job blocks the serial queue until the promise is fulfilled. Sharing the future makes the
    // closure copyable, which a plain future would not.
    std::promise<void> gate;
    archive->saveQueue().async([opened = gate.get_future().share()] { opened.wait(); });
    account->setSmsCutoff(300);  // waits behind the gate

    std::weak_ptr<XmppAccount> released = account;
    account.reset();
    // Checked while the gate is still closed, so the save cannot have run yet and released the
    // account by finishing.
    EXPECT_TRUE(released.expired());
    // The gate has to open before the archive is dropped, or ending the queue would wait for a job
    // that cannot finish.
    gate.set_value();
    archive.reset();  // ends the save queue here, after it wrote
    EXPECT_EQ(readBack()->smsCutoff(), 300);
}

// The store is never given a URL here, so a raised cut-off changes the value in memory but leaves
// no file behind.
TEST_F(XmppAccountTest, WithoutAKnownFileSaveDoesNothing) {
    auto account = XmppAccount::initWithUsername(rt_.runtime, "client-1@example.net", 0, 0, std::nullopt, nullptr, store_);
    EXPECT_TRUE(account->zruuid().nsuuid());  // a new identifier stood in for the missing one
    account->setSmsCutoff(5);
    EXPECT_EQ(account->smsCutoff(), 5);
    EXPECT_FALSE(std::filesystem::exists(url_));
    // Reading with no URL gives no account, and the store's URL stays unset.
    EXPECT_FALSE(XmppAccount::accountFromUrl(rt_.runtime, std::nullopt, store_));
    EXPECT_EQ(store_->fileUrl(), std::nullopt);
}

// The first notification carries a coded profile and the second has no user info, which must clear
// the profile rather than keep the old one.
TEST_F(XmppAccountTest, VCardUpdatedReplacesOrClearsTheProfileAndSaves) {
    auto account = knownAccount();
    rt_.center.post("vcard updated", nullptr, Value(Value::Map{{"vcardInfo", profile("15550199")->archive()}}));
    // Deliver the notification before draining: the drain covers just the saves already queued,
    // and this one is queued by the notification's handler.
    rt_.runUntilIdle();
    drainSaves();
    EXPECT_EQ(account->vCardInfo()->phoneNumber(), "15550199");
    EXPECT_EQ(readBack()->vCardInfo()->phoneNumber(), "15550199");

    rt_.center.post("vcard updated");
    rt_.runUntilIdle();
    drainSaves();
    EXPECT_FALSE(account->hasVCardInfo());
    auto back = readBack();
    // Establishes that the account itself was read, so the check below means a missing profile and
    // not a missing account.
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->hasVCardInfo());
}

// The two starting values differ, 200 for SMS and 100 for the call log, so swapping them would
// show.
TEST_F(XmppAccountTest, ExtraConfigCarriesBothCutoffs) {
    EXPECT_EQ(knownAccount()->extraConfig(),
              "<sms-cutoff>200</sms-cutoff><server-call-log cutoff=\"100\">true</server-call-log>"
              "<new-features>3</new-features>");
}

// Starts from a coded account that reads correctly and spoils one thing per case, so a refusal can
// be put down to the named defect.
TEST_F(XmppAccountTest, UnreadableOrForeignArchivesGiveNoAccount) {
    // Serves as the valid identifier and also as a well-formed object of the wrong class, in the
    // first case and in the profile case.
    auto uuid = ZRUUID::initWithString(kId).archive();
    // Adds the user name to the given fields, so a case lists just what matters to it.
    auto account = [&](Value::Map fields) {
        fields.emplace("username", Value("client-1@example.net"));
        return KeyedArchive::object("XmppAccount", std::move(fields));
    };
    auto contacts = [](Value first) { return Value(Value::Map{{"Contacts", Value(Value::Array{std::move(first)})}}); };

    ASSERT_TRUE(XmppAccount::fromArchive(rt_.runtime, account({{"zruuid", uuid}}), store_));  // the base case reads
    struct Case { const char* what; Value root; };
    // The "no list" case holds a valid account under another key, and the wrong-size identifier
    // has 4 bytes where a UUID has 16. The last case gives the digit 5 as text, which must not be
    // converted to a number.
    const Case cases[] = {
        {"first element is no account", contacts(uuid)},
        {"empty list", Value(Value::Map{{"Contacts", Value(Value::Array{})}})},
        {"no list", Value(Value::Map{{"Accounts", Value(Value::Array{account({{"zruuid", uuid}})})}})},
        {"unknown key", contacts(account({{"zruuid", uuid}, {"password", Value("x")}}))},
        {"unknown class inside", contacts(account({{"zruuid", uuid}, {"vCard", KeyedArchive::object("Shell")}}))},
        {"profile of another class", contacts(account({{"zruuid", uuid}, {"vCard", uuid}}))},
        {"no identifier", contacts(account({}))},
        {"identifier of the wrong size", contacts(account({{"zruuid", KeyedArchive::object("ZRUUID", {{"UUID", Value(Bytes(4))}})}}))},
        {"cut-off that is no integer", contacts(account({{"zruuid", uuid}, {"smsCutoff", Value("5")}}))},
    };
    for (const Case& c : cases) {
        // Replaces the file left by the previous case.
        writeArchive(c.root);
        EXPECT_FALSE(readBack()) << c.what;
    }

    std::filesystem::remove(url_);
    EXPECT_FALSE(readBack()) << "missing file";
    { std::ofstream(url_) << "bplist00 something else"; }
    EXPECT_FALSE(readBack()) << "corrupt file";
}

}  // namespace
}  // namespace qv
