/*
 * Plays one piece of audio with a slider, two time labels and a toolbar, under a cover that shows
 * until the data is there. setAudio() builds the player, joins it to the audio session and records
 * it in NowPlaying, so the same bytes set again find the same player. The position lives in
 * currentPlaybackInterval_: the display link fills it from the player, the slider overwrites it,
 * and togglePlayback() hands it back to the player. Two flags remember the speaker and
 * configuration requests, so that each is released only if it was made. A player whose session has
 * ended is dropped without being called.
 */
#include "history/screens/AudioPlaybackViewController.h"

#include "media/audio/AudioManager.h"

#include <cmath>
#include <mutex>

#include "foundation/StringTable.h"
#include "foundation/DateExtensions.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "foundation/views/GraphicsImageRenderer.h"
#include "platform/audio/AudioSession.h"
#include "platform/ui/Application.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Constraint.h"
#include "platform/ui/ImageView.h"

namespace qv {

namespace ui = platform::ui;

namespace {
// The display text of an English wording, from the app's string table.
std::string localized(std::string_view text) { return StringTable::main().localizedString(text); }
}  // namespace

namespace {

// Runs once per process, however many controllers are made.
void installPlayerAssets() {
    static std::once_flag once;
    std::call_once(once, [] {
        auto& catalog = ui::Bundle::main().assets();
        // The bar's marks, drawn from the system symbol of the same look where there is one
        // (templates: only their shape matters), else left as named placeholders.
        struct Mark {
            const char* name;
            const char* symbol;
        };
        for (const Mark& mark : {Mark{"ic_bar_play", "play.fill"}, Mark{"ic_bar_pause", "pause.fill"}, Mark{"ic_bar_speaker", "speaker.wave.2.fill"},
                                 Mark{"ic_bar_internalspeaker", nullptr}, Mark{"ic_bar_headset", nullptr}, Mark{"ic_bar_btheadset", nullptr}}) {
            // A picture already in the catalog under this name wins and is not replaced.
            if (catalog.pictureNamed(mark.name)) continue;
            ui::AssetCatalog::PictureEntry entry;
            entry.size = {30, 30};
            entry.renderingMode = ui::RenderingMode::AlwaysTemplate;
            // Without a symbol, or when the system does not know it, the entry is still added with
            // its size but no bitmap, so the name stays registered.
            if (auto symbol = mark.symbol ? ui::Picture::systemNamed(mark.symbol) : nullptr) {
                auto view = std::make_shared<ui::ImageView>(symbol);
                view->setFrame({0, 0, entry.size.width, entry.size.height});
                view->setContentMode(ui::ContentMode::ScaleAspectFit);
                view->setTintColor(ui::Color::black());
                entry.bitmap = std::make_shared<const platform::Image>(GraphicsImageRenderer(entry.size, 2).image(*view));
            }
            catalog.addPicture(mark.name, entry);
        }
    });
}

// Prepares a view for constraints and adds it to its parent at once, since constraints between
// views need a common ancestor when they are activated.
template <class T>
std::shared_ptr<T> placed(std::shared_ptr<T> view, ui::View& parent, const char* identifier) {
    // Otherwise the view's frame would be turned into constraints of its own, which would conflict
    // with those set in loadView().
    view->setTranslatesAutoresizingMaskIntoConstraints(false);
    view->setAccessibilityIdentifier(identifier);
    parent.addSubview(view);
    return view;
}

}  // namespace

// Built on first use and shared by all callers; a controller may be given another instance
// instead.
NowPlaying& NowPlaying::shared() {
    static NowPlaying nowPlaying;
    return nowPlaying;
}

// Every closure holds the manager weakly. Once it is gone, requests do nothing, the port list is
// empty and `output` gives null, which is the sign that playerOutputGone() looks for.
AudioPlaybackSession AudioPlaybackSession::forAudioManager(const std::shared_ptr<AudioManager>& manager) {
    std::weak_ptr<AudioManager> weak = manager;
    AudioPlaybackSession session;
    session.requestSpeakerphone = [weak] {
        if (auto m = weak.lock()) m->requestSpeakerphone();
    };
    session.releaseSpeakerphone = [weak] {
        if (auto m = weak.lock()) m->releaseSpeakerphone();
    };
    // Two requests made as a pair; the release closure below has to undo both.
    session.requestPlaybackConfiguration = [weak] {
        if (auto m = weak.lock()) {
            m->requestMixingDisable();
            m->requestPlayAndRecordCategory();
        }
    };
    session.releasePlaybackConfiguration = [weak] {
        if (auto m = weak.lock()) {
            m->releaseMixingDisable();
            m->releasePlayAndRecordCategory();
        }
    };
    session.currentOutputPortTypes = [weak] {
        auto m = weak.lock();
        return m ? m->currentOutputPortTypes() : std::vector<std::string>{};
    };
    // A plain pointer that is valid only while the manager lives, so it is asked for anew at each
    // use and not kept.
    session.output = [weak]() -> platform::AudioSession* {
        auto m = weak.lock();
        return m ? &m->session() : nullptr;
    };
    return session;
}

AudioPlaybackViewController::AudioPlaybackViewController(platform::Runtime& runtime, AudioPlaybackSession session,
                                                         NowPlaying& nowPlaying)
    : runtime_(runtime), session_(std::move(session)), nowPlaying_(nowPlaying) {
    // Has to come before loadView(), which looks these pictures up by name.
    installPlayerAssets();
}

// stop() gives back the speaker and the audio configuration, which would otherwise stay requested
// after the controller is gone.
AudioPlaybackViewController::~AudioPlaybackViewController() {
    stop();
    invalidateDisplayLink();
    observers_.clear();
}

// Only builds and lays out the views; their actions and the observers are attached in
// viewDidLoad().
void AudioPlaybackViewController::loadView() {
    auto root = std::make_shared<ui::View>();
    slider_ = placed(std::make_shared<ui::Slider>(), *root, "player.slider");
    playbackTimeLabel_ = placed(std::make_shared<ui::Label>(), *root, "player.elapsed");
    lengthLabel_ = placed(std::make_shared<ui::Label>(), *root, "player.remaining");
    lengthLabel_->setTextAlignment(ui::TextAlignment::Right);
    toolbar_ = placed(std::make_shared<ui::Toolbar>(), *root, "player.toolbar");

    playButton_ = std::make_shared<ui::Button>(ui::Button::Type::Custom);
    playButton_->setAccessibilityIdentifier("player.play");
    playButton_->setImage(ui::Picture::named("ic_bar_play"), ui::ControlStateNormal);
    speakerButton_ = std::make_shared<ui::Button>(ui::Button::Type::Custom);
    speakerButton_->setAccessibilityIdentifier("player.speaker");
    speakerButton_->setImage(ui::Picture::named("ic_bar_speaker"), ui::ControlStateNormal);
    // Each button is followed by a flexible space; addToolbarButton() keeps up this pattern.
    toolbar_->setItems({std::make_shared<ui::BarButtonItem>(playButton_), ui::BarButtonItem::flexibleSpace(),
                        std::make_shared<ui::BarButtonItem>(speakerButton_), ui::BarButtonItem::flexibleSpace()});

    // Added after the controls and pinned to all four edges, so it lies over them while it is
    // visible.
    downloadingView_ = placed(std::make_shared<ui::View>(), *root, "player.downloading");
    downloadingView_->setBackgroundColor(UIColor::qvrnWhite());
    downloadingSpinner_ = placed(std::make_shared<ui::ActivityIndicator>(), *downloadingView_, "player.downloading.spinner");
    downloadingLabel_ = placed(std::make_shared<ui::Label>(), *downloadingView_, "player.downloading.label");
    downloadingLabel_->setText(localized("Downloading audio..."));

    // The labels have fixed widths and the slider takes what is left. In a root 320 wide, the
    // elapsed label spans 16 to 72, the slider 80 to 240 and the remaining label 248 to 304. The
    // spinner and its text sit 4 above and 4 below the cover's middle.
    ui::LayoutConstraint::activate({
        playbackTimeLabel_->topAnchor().constraintEqualTo(root->topAnchor(), 8),
        playbackTimeLabel_->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 16),
        playbackTimeLabel_->widthAnchor().constraintEqualToConstant(56),
        slider_->centerYAnchor().constraintEqualTo(playbackTimeLabel_->centerYAnchor()),
        slider_->leadingAnchor().constraintEqualTo(playbackTimeLabel_->trailingAnchor(), 8),
        slider_->trailingAnchor().constraintEqualTo(lengthLabel_->leadingAnchor(), -8),
        slider_->heightAnchor().constraintEqualToConstant(30),
        lengthLabel_->centerYAnchor().constraintEqualTo(playbackTimeLabel_->centerYAnchor()),
        lengthLabel_->trailingAnchor().constraintEqualTo(root->trailingAnchor(), -16),
        lengthLabel_->widthAnchor().constraintEqualToConstant(56),
        toolbar_->topAnchor().constraintEqualTo(slider_->bottomAnchor(), 8),
        toolbar_->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        toolbar_->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        toolbar_->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
        downloadingView_->topAnchor().constraintEqualTo(root->topAnchor()),
        downloadingView_->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        downloadingView_->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        downloadingView_->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
        downloadingSpinner_->centerXAnchor().constraintEqualTo(downloadingView_->centerXAnchor()),
        downloadingSpinner_->bottomAnchor().constraintEqualTo(downloadingView_->centerYAnchor(), -4),
        downloadingLabel_->centerXAnchor().constraintEqualTo(downloadingView_->centerXAnchor()),
        downloadingLabel_->topAnchor().constraintEqualTo(downloadingView_->centerYAnchor(), 4),
    });
    setView(root);
}

void AudioPlaybackViewController::viewDidLoad() {
    view()->setTranslatesAutoresizingMaskIntoConstraints(false);
    UILabel::styleWith(*downloadingLabel_, QVRNFontStyle(48));
    UILabel::styleWith(*playbackTimeLabel_, QVRNFontStyle(48));
    UILabel::styleWith(*lengthLabel_, QVRNFontStyle(48));

    // Needs the controller to be owned by a shared_ptr, which is not yet so in the constructor.
    // The actions and observers below keep only this weak reference, so none of them keeps the
    // controller alive.
    std::weak_ptr<AudioPlaybackViewController> weak = std::static_pointer_cast<AudioPlaybackViewController>(shared_from_this());
    playButton_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->togglePlayback();
    });
    speakerButton_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->toggleSpeaker();
    });
    slider_->addAction(ui::ControlEventValueChanged, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->seekToSlider();
    });

    // Buttons that came before the view existed are added now, in their order. The list is moved
    // out first because addToolbarButton() can write to it, and clear() leaves the moved-from
    // vector surely empty.
    auto pending = std::move(buttonsToAdd);
    buttonsToAdd.clear();
    for (const auto& button : pending) addToolbarButton(button);
    // Called after the waiting buttons are in place, so buttons added by the closure come behind
    // them.
    if (loadedClosure) loadedClosure();

    auto& center = runtime_.notificationCenter;
    // Going to the background only pauses; the speaker request stays in force.
    observers_.push_back(center.addObserver(ui::Application::didEnterBackgroundNotification, nullptr,
                                            [weak](const platform::Notification&) {
                                                if (auto self = weak.lock()) self->pauseForInterruption(false);
                                            }));
    observers_.push_back(center.addObserver(platform::kAudioSessionRouteChangeNotification, nullptr,
                                            [weak](const platform::Notification&) {
                                                if (auto self = weak.lock()) self->updateSpeakerButton();
                                            }));
    // A call, in either direction, also gives up the speaker request, so that it does not carry
    // over into the call.
    for (const char* name : {kCallIncomingNotification, kCallOutgoingNotification})
        observers_.push_back(center.addObserver(name, nullptr, [weak](const platform::Notification&) {
            if (auto self = weak.lock()) self->pauseForInterruption(true);
        }));

    runtime_.mainQueue.async([weak] {
        if (auto self = weak.lock()) self->downloadingSpinner_->startAnimating();
    });
    // The observer above reports only later changes, so the picture for the present route is set
    // here.
    updateSpeakerButton();
}

// updateDownloadingView() does nothing before the view is loaded, so the cover is brought in line
// here with audio that was set earlier.
void AudioPlaybackViewController::viewDidAppear(bool) {
    updateDownloadingView();
    updatePlaybackControls();
}

// Pauses but keeps the player, the position and the session requests, so playback can be taken up
// again when the view returns.
void AudioPlaybackViewController::viewWillDisappear(bool) {
    pausePlayer();
    invalidateDisplayLink();
    updatePlaybackControls();
}

// The redraw comes last so that it sees the paused player and shows the play picture.
void AudioPlaybackViewController::pauseForInterruption(bool releaseSpeaker) {
    pausePlayer();
    invalidateDisplayLink();
    if (releaseSpeaker && speakerRequested_) {
        if (session_.releaseSpeakerphone) session_.releaseSpeakerphone();
        speakerRequested_ = false;
    }
    updatePlaybackControls();
}

// Takes over the recorded player when the bytes are equal, else replaces everything. Passing
// nullopt leaves no player and brings the downloading cover back.
void AudioPlaybackViewController::setAudio(const std::optional<Bytes>& data, double seconds) {
    const auto& now = nowPlaying_.record();
    // Compares the contents, not the identity, so a fresh copy of the same audio matches too.
    if (now && data && now->data == *data) {
        // The same audio again: keep its player, and a running playback goes on.
        data_ = now->data;
        player_ = now->player;
        playerHasOutput_ = static_cast<bool>(session_.output);
        duration_ = now->duration;
        updatePlaybackControls();
        return;
    }
    // Lets go of the old player and its requests before the new data comes in. It also clears the
    // record, so `now` must not be read after this.
    stop();
    data_ = data;
    if (data_) {
        // May give null; the lines below then leave the output unset and the duration at 0 unless
        // `seconds` gives one.
        player_ = platform::AudioPlayer::create(*data_, runtime_);
        // What it plays is heard through the app's session (there, recorded).
        auto* output = player_ && session_.output ? session_.output() : nullptr;
        if (output) player_->playThrough(*output, soundName);
        playerHasOutput_ = output != nullptr;
        // A given length wins over the player's own: with seconds 0 and a 12.4 s clip the result
        // is 12.4, with seconds 13 it is 13.
        duration_ = seconds > 0 ? seconds : (player_ ? player_->duration() : 0);
        // Needs duration_ to be set already, because it goes into the NowPlaying record.
        prepareAudio();
    }
    updateDownloadingView();
    // The slider does not exist before the view is loaded.
    if (isViewLoaded()) resetPosition();
}

// Uses the slider directly, so callers have to check isViewLoaded() first.
void AudioPlaybackViewController::resetPosition() {
    slider_->setMaximumValue(static_cast<float>(duration_));
    slider_->setValue(0);
    currentPlaybackInterval_ = 0;
    updatePlaybackControls();
}

// Undoes setAudio() except for data_ and duration_, which stay. It can be called again at any
// point, since each step checks whether there is something to undo.
void AudioPlaybackViewController::stop() {
    pausePlayer();
    invalidateDisplayLink();
    player_.reset();
    nowPlaying_.clear();
    // Released only when this controller asked for it.
    if (speakerRequested_) {
        if (session_.releaseSpeakerphone) session_.releaseSpeakerphone();
        speakerRequested_ = false;
    }
    releaseAudioConfiguration();
    if (isViewLoaded()) resetPosition();
}

// True when any port of the current route is one of the given types. Without the link it is false,
// so the route counts as unknown.
bool AudioPlaybackViewController::outputsInclude(std::initializer_list<const char*> types) const {
    if (!session_.currentOutputPortTypes) return false;
    for (const auto& output : session_.currentOutputPortTypes())
        for (const char* type : types)
            if (output == type) return true;
    return false;
}

void AudioPlaybackViewController::prepareAudio() {
    // Asks for the loudspeaker only when the sound would come from the device itself; with
    // headphones or Bluetooth the route is left alone. The flag keeps a second call from asking
    // twice.
    if (!speakerRequested_ && outputsInclude({platform::kAudioSessionPortBuiltInReceiver, platform::kAudioSessionPortBuiltInSpeaker})) {
        if (session_.requestSpeakerphone) session_.requestSpeakerphone();
        speakerRequested_ = true;
    }
    if (!audioConfigured_) {
        if (session_.requestPlaybackConfiguration) session_.requestPlaybackConfiguration();
        audioConfigured_ = true;
    }
    if (player_ && data_) {
        player_->prepareToPlay();
        // Records a copy of the bytes and shares the player, so a later setAudio() with equal data
        // finds both.
        nowPlaying_.set({*data_, player_, duration_});
    }
}

void AudioPlaybackViewController::releaseAudioConfiguration() {
    if (!audioConfigured_) return;
    if (session_.releasePlaybackConfiguration) session_.releasePlaybackConfiguration();
    audioConfigured_ = false;
}

// True only for a player that had an output and has now lost it. One that never had an output is
// not affected and goes on being used.
bool AudioPlaybackViewController::playerOutputGone() const {
    return player_ && playerHasOutput_ && session_.output && !session_.output();
}

// Can drop player_ altogether, so callers must test it again before using it afterwards.
void AudioPlaybackViewController::pausePlayer() {
    if (!player_) return;
    if (playerOutputGone()) {
        // The session the player would report to has ended with its owner: the player goes
        // without a word to it, and any record of it with it.
        const auto& now = nowPlaying_.record();
        // The record may by now hold another player, and that one has to stay.
        if (now && now->player == player_) nowPlaying_.clear();
        player_.reset();
        return;
    }
    player_->pause();
}

// Does nothing without a link, so callers need not check.
void AudioPlaybackViewController::invalidateDisplayLink() {
    if (displayLink_) displayLink_->invalidate();
    displayLink_.reset();
}

// Expects a player; togglePlayback() checks for it first.
void AudioPlaybackViewController::play() {
    player_->play();
    // Ends an earlier link first, so that two never update the position side by side.
    invalidateDisplayLink();
    std::weak_ptr<AudioPlaybackViewController> weak = std::static_pointer_cast<AudioPlaybackViewController>(shared_from_this());
    displayLink_ = ui::DisplayLink::create(runtime_.clock, [weak](ui::DisplayLink&) {
        if (auto self = weak.lock()) self->onDisplayLink();
    });
    displayLink_->addToRunLoop();
    if (playClosure) playClosure();
}

// Takes the position from the player on each tick. The redraw also reads isPlaying() again, so the
// button follows the player and not the last tap.
void AudioPlaybackViewController::onDisplayLink() {
    if (!player_) return;
    currentPlaybackInterval_ = player_->currentTime();
    updatePlaybackControls();
}

// Without a player the tap is only reported through playClosure, and the owner decides what
// happens.
void AudioPlaybackViewController::togglePlayback() {
    if (!player_) {
        if (playClosure) playClosure();
        return;
    }
    // Checked before the first call on the player, which would otherwise report to a session that
    // no longer exists.
    if (playerOutputGone()) {
        pausePlayer();
        invalidateDisplayLink();
        updatePlaybackControls();
        return;
    }
    // seekToSlider() only stores the position, so the player learns of it here: drag to 30 s, tap
    // play, and it starts from 30.
    player_->setCurrentTime(currentPlaybackInterval_);
    if (player_->isPlaying()) {
        player_->pause();
        invalidateDisplayLink();
    } else {
        play();
    }
    updatePlaybackControls();
}

// Dragging pauses playback, and it stays paused until the next tap on play.
void AudioPlaybackViewController::seekToSlider() {
    if (!player_) return;
    pausePlayer();
    // Has to stop before the new position is stored, or a tick could overwrite it with the
    // player's old time.
    invalidateDisplayLink();
    currentPlaybackInterval_ = slider_->value();
    updatePlaybackControls();
}

// Draws labels, slider and button from the stored state, so any method that changes this state
// calls it at the end. Before the view is loaded it does nothing.
void AudioPlaybackViewController::updatePlaybackControls() {
    if (!isViewLoaded()) return;
    updateTimeLabels();
    slider_->setValue(static_cast<float>(currentPlaybackInterval_));
    if (player_) {
        playButton_->setEnabled(true);
        playButton_->setImage(ui::Picture::named(player_->isPlaying() ? "ic_bar_pause" : "ic_bar_play"), ui::ControlStateNormal);
    } else {
        // Without a player the button can still be tapped if there is data; togglePlayback() then
        // calls playClosure.
        playButton_->setEnabled(data_.has_value());
        playButton_->setImage(ui::Picture::named("ic_bar_play"), ui::ControlStateNormal);
    }
}

// Elapsed time is rounded down and remaining time up: 3.2 s into a 12.4 s clip shows 3 and, for
// the 9.2 s left, 10. A clip shorter than a second shows 0 remaining.
void AudioPlaybackViewController::updateTimeLabels() {
    playbackTimeLabel_->setText(formatPlaybackDuration(std::floor(currentPlaybackInterval_)));
    lengthLabel_->setText(formatPlaybackDuration(duration_ < 1 ? 0 : std::ceil(duration_ - currentPlaybackInterval_)));
}

void AudioPlaybackViewController::updateDownloadingView() {
    if (!isViewLoaded()) return;
    downloadingSpinner_->startAnimating();
    const bool hasData = data_.has_value();
    const bool shown = !downloadingView_->isHidden();
    // Goes on only when the cover is in the wrong state: visible although there is data, or hidden
    // although there is none.
    if (shown != hasData) return;
    // The animation blocks can outlast the view, so they hold it weakly.
    std::weak_ptr<ui::View> cover = downloadingView_;
    if (hasData) {
        downloadingView_->setAlpha(1);
        // The cover is hidden only when the fade has ended, as hiding it at once would cut the
        // fade short.
        ui::View::animate(0.3, [cover] {
            if (auto view = cover.lock()) view->setAlpha(0);
        }, [cover](bool) {
            if (auto view = cover.lock()) view->setHidden(true);
        });
    } else {
        // Made transparent before it is shown, so it fades in instead of appearing at full
        // strength.
        downloadingView_->setAlpha(0);
        downloadingView_->setHidden(false);
        ui::View::animate(0.3, [cover] {
            if (auto view = cover.lock()) view->setAlpha(1);
        });
    }
}

void AudioPlaybackViewController::toggleSpeaker() {
    // Locked for kSpeakerButtonLock seconds so that quick taps do not pile up route changes. A
    // route change notification can end the lock sooner, through updateSpeakerButton().
    speakerButton_->setEnabled(false);
    if (speakerRequested_) {
        if (session_.releaseSpeakerphone) session_.releaseSpeakerphone();
        speakerRequested_ = false;
    } else {
        if (session_.requestSpeakerphone) session_.requestSpeakerphone();
        speakerRequested_ = true;
    }
    std::weak_ptr<AudioPlaybackViewController> weak = std::static_pointer_cast<AudioPlaybackViewController>(shared_from_this());
    runtime_.clock.runAfter(platform::seconds(kSpeakerButtonLock), [weak] {
        if (auto self = weak.lock()) self->speakerButton_->setEnabled(true);
    });
}

// Picks the picture from the actual route, not from speakerRequested_. The first match wins, in
// the order headphones, receiver, Bluetooth; any other route shows the speaker.
void AudioPlaybackViewController::updateSpeakerButton() {
    // The button is created in loadView() and is null until then.
    if (!speakerButton_) return;
    speakerButton_->setEnabled(true);
    const char* image = "ic_bar_speaker";
    if (outputsInclude({platform::kAudioSessionPortHeadphones}))
        image = "ic_bar_headset";
    else if (outputsInclude({platform::kAudioSessionPortBuiltInReceiver}))
        image = "ic_bar_internalspeaker";
    else if (outputsInclude({"BluetoothLE", platform::kAudioSessionPortBluetoothHFP, platform::kAudioSessionPortBluetoothA2DP}))
        image = "ic_bar_btheadset";
    speakerButton_->setImage(ui::Picture::named(image), ui::ControlStateNormal);
}

// Before the view is loaded the button waits in buttonsToAdd, and viewDidLoad() passes it here
// again.
void AudioPlaybackViewController::addToolbarButton(const std::shared_ptr<ui::BarButtonItem>& button) {
    if (!isViewLoaded()) {
        buttonsToAdd.push_back(button);
        return;
    }
    auto items = toolbar_->items();
    items.push_back(button);
    // The trailing space keeps all buttons evenly spread, as in the first set of items.
    items.push_back(ui::BarButtonItem::flexibleSpace());
    toolbar_->setItems(std::move(items));
}

}  // namespace qv
