#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "apps/quenvora/AppDelegate.h"
#include "media/ice/CallNetworkThread.h"
#include "messaging/screens/ChatViewController.h"
#include "platform/ui/Driver.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/SplitViewController.h"
#include "shell/App.h"
#include "shell/FlowManager.h"
#include "shell/MasterViewController.h"
#include "shell/SplitViewControllerDelegate.h"
#include "tools/LocalAttachmentStore.h"
#include "tools/LocalCalls.h"
#include "tools/LocalRelay.h"
#include "tools/LocalService.h"
#include "tools/LocalSupplemental.h"
#include "tools/testing/DelegateAppFixture.h"

namespace qv::testing {

// The app's own launch for its tests: the phone and the sender with fresh account archives against
// the local service, signed in to the main screen, and what the tests reach the screens by (the
// driver, the main screen, the detail column's top screen, what is presented over the root), all
// moving the phone's virtual clock as they wait.
class LaunchedAppFixture : public DelegateAppFixture {
protected:
    explicit LaunchedAppFixture(std::string name, DeviceInfo deviceInfo = {})
        : DelegateAppFixture(std::move(name), {std::make_shared<XmppAccountArchive>(), std::make_shared<XmppAccountArchive>()},
                             std::move(deviceInfo)) {}

    // Every screen the app made on the test's way has all the links its design gives a purpose to.
    void TearDown() override {
        if (relayThread) relayThread->sync([this] { relay.reset(); });
        relayThread.reset();
        if (delegate) {
            EXPECT_TRUE(delegate->unsetLinks().empty()) << "unset links: " << ::testing::PrintToString(delegate->unsetLinks());
        }
        DelegateAppFixture::TearDown();
        storage.reset();
    }

    // Pictures go through a local storage the service signs uploads for and names in its configuration.
    void storePictures() {
        storage = LocalAttachmentStore::start(rt.loop.context(), certificates->certFile(), certificates->keyFile());
        ASSERT_TRUE(storage);
        LocalSupplemental::Script supplemental;
        supplemental.signer = [this](const ZRStanza& request) { return storage->sign(request); };
        service->addFeature(std::make_shared<LocalSupplemental>(supplemental));
        service->setHandler(LocalService::kAuthorizationCallType,
                            [this](LocalService::Connection& connection, int16_t, const Bytes&) { storage->pushLocation(connection); });
    }

    // Both signed in, the phone showing the normal screens.
    void signInToMainScreen() {
        ASSERT_NO_FATAL_FAILURE(signInPhoneAndSender());
        ASSERT_EQ(delegate->flowManager().screenMode(), FlowManager::ScreenMode::normal);
    }

    // Calls between the phone and the sender go through the service (played by `script`, which
    // this completes with the relay, the numbers and their credentials) and a relay of its own,
    // which hands each call its keys; both gather on loopback and speak from a clip. Signs both in.
    void signInWithCallsThroughARelay(LocalCalls::Script script = {}) {
        relayThread = std::make_unique<CallNetworkThread>("relay");
        relayThread->sync([this] {
            relay = LocalRelay::start(relayThread->loop().context(), *SocketAddress::addressWithIp("127.0.0.1", 0));
            // As the service's relay does: each side reads the standard layout, without the
            // roll-over counter field the other side's sending puts before the tag.
            if (relay) relay->setStripsRollOverCounter(true);
        });
        ASSERT_TRUE(relay);
        script.relay = relay->address();
        callService = std::make_shared<LocalCalls>(std::move(script));
        service->addFeature(callService);
        for (HeadlessCalls::Options* options : {&phoneOptions.app.calls, &senderCalls}) {
            options->loopback = true;
            options->microphoneWav = std::string(QV_TESTDATA_DIR) + "/speech-en.wav";
        }
        ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
        for (HeadlessApp* app : {senderApp.get(), &delegate->app()}) {
            const std::string number = numberOf(*app);
            callService->script().numbers[number] = app->hub()->multiplexor()->mainStream()->jid()->raw();
            callService->script().relayUsers[number] = {number, "pw-" + number};
            relayThread->sync([&] { relay->addCredentials(number, "pw-" + number); });
        }
    }

    // Both signed in, the phone's address book (in `addressBook`) holding Ann Lee, +1 212 555 0100,
    // and its contacts ready.
    void signInWithAnnInTheAddressBook() {
        addressBook = phone.folder / "cards";
        std::filesystem::create_directories(addressBook);
        std::ofstream(addressBook / "ann.vcf")
            << "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\nTEL;TYPE=CELL:+12125550100\r\nEND:VCARD\r\n";
        phoneOptions.app.addressBookFolder = addressBook;
        phoneOptions.app.contactsAccess = AddressBook::Authorization::authorized;
        ASSERT_NO_FATAL_FAILURE(signInToMainScreen());
        ASSERT_TRUE(waitWhileTimePasses([&] { return delegate->app().contacts()->isReady(); }));
    }

    // The phone opens its conversation with the sender, as a tapped notification does; null when
    // it does not show.
    std::shared_ptr<ChatViewController> openConversationWithSender() {
        auto endpoint = delegate->app().hub()->findOrCreateEndpointForString(numberOf(*senderApp));
        delegate->flowManager().changeDetailToChatForEndpoint(endpoint, std::nullopt, false, false, false);
        std::shared_ptr<ChatViewController> chat;
        waitWhileTimePasses([&] { return (chat = std::dynamic_pointer_cast<ChatViewController>(visibleDetail())) != nullptr; });
        return chat;
    }

    platform::ui::Driver driver() {
        return platform::ui::Driver(*application, [this](platform::Clock::Duration step) { rt.advanceBy(step); });
    }
    // Waits for `done` while the phone's clock moves on in steps of `waitStep` (presentations and
    // transitions run on it).
    bool waitWhileTimePasses(const std::function<bool()>& done) {
        return waitFor([&] {
            if (done()) return true;
            rt.advanceBy(waitStep);
            return done();
        });
    }
    std::string labelText(const std::string& identifier) {
        auto label = driver().find<platform::ui::Label>(identifier);
        return label ? label->text().value_or("") : "<none>";
    }

    // The main screen, at the root of the split view's first column.
    std::shared_ptr<MasterViewController> mainScreen() const {
        auto nav = std::dynamic_pointer_cast<platform::ui::NavigationController>(column(true));
        return nav && !nav->viewControllers().empty() ? std::dynamic_pointer_cast<MasterViewController>(nav->viewControllers().front())
                                                      : nullptr;
    }
    // The screen on top of the detail column (the one column a phone shows).
    std::shared_ptr<platform::ui::ViewController> visibleDetail() const {
        auto nav = std::dynamic_pointer_cast<platform::ui::NavigationController>(column(false));
        return nav ? nav->visibleViewController() : nullptr;
    }
    // What is presented over the phone's root.
    std::shared_ptr<platform::ui::ViewController> presented() const {
        auto root = delegate->shell().rootViewController();
        return root ? root->presentedViewController() : nullptr;
    }

    std::chrono::milliseconds waitStep{20};
    std::unique_ptr<LocalAttachmentStore> storage;
    std::filesystem::path addressBook;
    // The service's call routing and the relay of signInWithCallsThroughARelay.
    std::unique_ptr<CallNetworkThread> relayThread;
    std::unique_ptr<LocalRelay> relay;
    std::shared_ptr<LocalCalls> callService;

private:
    std::shared_ptr<platform::ui::ViewController> column(bool first) const {
        auto split = delegate->splitView();
        auto svc = split ? split->svc() : nullptr;
        auto controllers = svc ? svc->viewControllers() : std::vector<std::shared_ptr<platform::ui::ViewController>>{};
        if (controllers.empty()) return nullptr;
        return first ? controllers.front() : controllers.back();
    }
};

}  // namespace qv::testing
