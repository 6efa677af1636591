/*
 * Runs the screen that records, plays back and hands over a voicemail greeting. Taps, the
 * permission answer and the ends of recording and playback lead to enter(), which updates the
 * controls through setControls(), records the state and starts or stops the recorder and the
 * player. Callbacks reach the screen through the main queue and a weak pointer, and those for an
 * ended recording or playback check state_ on arrival, since a deliberate stop may cause them too.
 * The take lives in one temporary file named by cacheURL_. The result leaves at most once, through
 * handBack(), as bytes or as none.
 */
#include "settings/screens/AudioRecorderViewController.h"

#include <cmath>
#include <mutex>
#include <system_error>

#include "foundation/StringTable.h"
#include "foundation/cells/ViewAnimations.h"
#include "foundation/styles/QVRNFontStyle.h"
#include "foundation/styles/UIColorPalette.h"
#include "media/audio/SoundPlayer.h"
#include "media/audio/SoundRecorder.h"
#include "media/audio/WavHeader.h"
#include "platform/AtomicFile.h"
#include "platform/Image.h"
#include "platform/ui/Bundle.h"
#include "platform/ui/Constraint.h"
#include "shell/VCPresentationManager.h"

namespace qv {

namespace ui = platform::ui;

namespace {

std::string localized(std::string_view key) { return StringTable::main().localizedString(key); }

// Twenty seconds of 16-bit samples at 8000 Hz are 320 KB; a file far beyond that is no take of ours.
constexpr std::size_t kMaxFileSize = 4 * 1024 * 1024;

// Small template pictures of the recorder's buttons and its icon, drawn once.
void installRecorderPictures() {
    static std::once_flag once;
    // loadView() runs for each new screen, but the catalogue is shared, so the drawing is done
    // once per process.
    std::call_once(once, [] {
        auto& catalog = ui::Bundle::main().assets();
        // `inside` is asked at each pixel's centre, measured from the picture's middle with y
        // growing downwards, and gets half the side as its radius. For side 12 the first pixel is
        // at (-5.5, -5.5) with radius 6.
        auto add = [&catalog](const char* name, int side, auto inside) {
            if (catalog.pictureNamed(name)) return;
            Bytes pixels(static_cast<std::size_t>(side) * side * 4, 0);
            for (int y = 0; y < side; ++y) {
                for (int x = 0; x < side; ++x) {
                    // Sets just the fourth byte, the alpha: a template picture is painted in the
                    // tint colour, so its own colours do not count.
                    if (inside(x + 0.5 - side / 2.0, y + 0.5 - side / 2.0, side / 2.0)) pixels[(static_cast<std::size_t>(y) * side + x) * 4 + 3] = 0xFF;
                }
            }
            ui::AssetCatalog::PictureEntry entry;
            entry.size = {static_cast<double>(side), static_cast<double>(side)};
            entry.renderingMode = ui::RenderingMode::AlwaysTemplate;
            entry.bitmap = std::make_shared<platform::Image>(*platform::Image::make(side, side, std::move(pixels)));
            catalog.addPicture(name, entry);
        };
        // A triangle pointing right: with r = 6 the left edge is at x = -3.6, where y reaches 5.76
        // either way, and it narrows to a tip at x = 3.6.
        add("ic_play_12x12", 12, [](double x, double y, double r) { return x >= -r * 0.6 && std::abs(y) <= (r * 0.6 - x) * 0.8; });
        add("ic_record_12x12", 12, [](double x, double y, double r) { return x * x + y * y <= r * r * 0.6; });
        add("ic_stop_12x12", 12, [](double x, double y, double r) { return std::abs(x) <= r * 0.7 && std::abs(y) <= r * 0.7; });
        // A microphone: a rounded head, a stem and a foot.
        add("ic_greeting_microphone", 64, [](double x, double y, double) {
            // The shape is written in fixed pixels for a side of 64, so the radius is not used.
            // The head is 20 wide, and above y = -14 it is rounded by a circle of radius 10.
            const bool head = std::abs(x) <= 10 && y >= -24 && y <= 6 && (y >= -14 || x * x + (y + 14) * (y + 14) <= 100);
            // The lower half of a ring of radius 17 and thickness 4 around (0, -2). Its bottom
            // covers y = 13 to 17, where the stem, starting at 15, joins it.
            const bool cup = std::abs(std::sqrt(x * x + (y + 2) * (y + 2)) - 17) <= 2 && y >= -2;
            const bool stem = std::abs(x) <= 2 && y >= 15 && y <= 24;
            const bool foot = std::abs(x) <= 10 && y >= 24 && y <= 27;
            return head || cup || stem || foot;
        });
    });
}

std::shared_ptr<ui::Button> makeButton(const char* identifier) {
    auto button = std::make_shared<ui::Button>();
    button->setAccessibilityIdentifier(identifier);
    button->setTranslatesAutoresizingMaskIntoConstraints(false);
    return button;
}

// Blue when enabled, grey when not.
const ui::ColorRef& tintForEnabled(bool enabled) { return enabled ? UIColor::qvrnBlue() : UIColor::qvrnGray(); }

}  // namespace

AudioRecorderViewController::AudioRecorderViewController(platform::Runtime& runtime, Links links)
    : runtime_(runtime), links_(std::move(links)) {}

AudioRecorderViewController::~AudioRecorderViewController() {
    // Recorder and player are stopped first so that they are done with the file when it is
    // deleted. The weak pointers in the callbacks have expired by now, so stopping brings no call
    // back into this object.
    if (recorder_) recorder_->stop();
    if (player_) player_->stop();
    deleteTemporaryFile();
}

std::function<void(std::optional<Bytes>)>& AudioRecorderViewController::saveClosure() {
    // The caller assigns its closure through the returned reference. The default that does nothing
    // lets handBack() call the closure without a check, even if an empty function was assigned.
    if (!saveClosure_) saveClosure_ = [](std::optional<Bytes>) {};
    return saveClosure_;
}

std::weak_ptr<AudioRecorderViewController> AudioRecorderViewController::weakSelf() {
    // shared_from_this() needs a shared_ptr owner, so this must not be called from the constructor
    // or the destructor. It yields a pointer to the base class, hence the cast.
    return std::static_pointer_cast<AudioRecorderViewController>(shared_from_this());
}

void AudioRecorderViewController::loadView() {
    installRecorderPictures();
    auto root = std::make_shared<ui::View>();
    root->setBackgroundColor(UIColor::qvrnBackground());
    setView(root);

    imageIcon_ = std::make_shared<ui::ImageView>(ui::Picture::named("ic_greeting_microphone"));
    imageIcon_->setAccessibilityIdentifier("recorder.icon");
    titleLabel_ = std::make_shared<ui::Label>();
    titleLabel_->setAccessibilityIdentifier("recorder.title");
    titleLabel_->setNumberOfLines(0);
    titleLabel_->setTextAlignment(ui::TextAlignment::Center);
    UILabel::styleWith(*titleLabel_, 14);
    activityLabel_ = std::make_shared<ui::Label>();
    activityLabel_->setAccessibilityIdentifier("recorder.activity");
    activityLabel_->setTextAlignment(ui::TextAlignment::Center);
    UILabel::styleWith(*activityLabel_, 31);
    spinner_ = std::make_shared<ui::ActivityIndicator>();
    spinner_->setAccessibilityIdentifier("recorder.spinner");
    spinner_->setHidesWhenStopped(false);
    lineAnimationView_ = std::make_shared<ui::View>();
    lineAnimationView_->setAccessibilityIdentifier("recorder.pulse");
    spinAnimationView_ = std::make_shared<ui::View>();
    spinAnimationView_->setAccessibilityIdentifier("recorder.recording");
    playButton_ = makeButton("recorder.play");
    recordButton_ = makeButton("recorder.record");
    saveButton_ = makeButton("recorder.apply");
    // The apply button's title is the same in every state.
    saveButton_->setTitle(localized("Apply"), ui::ControlStateNormal);
    playButton_->setTitle(localized("Play"), ui::ControlStateNormal);
    playButton_->setImage(ui::Picture::named("ic_play_12x12"), ui::ControlStateNormal);
    recordButton_->setTitle(localized("Record"), ui::ControlStateNormal);
    recordButton_->setImage(ui::Picture::named("ic_record_12x12"), ui::ControlStateNormal);

    // The element type is written out because the pointers are of different view classes. The
    // views have to be in the root before the constraints are activated, as those need a common
    // ancestor.
    for (const auto& view : std::initializer_list<std::shared_ptr<ui::View>>{imageIcon_, titleLabel_, activityLabel_, spinner_, lineAnimationView_,
                                                                             spinAnimationView_, playButton_, recordButton_, saveButton_}) {
        view->setTranslatesAutoresizingMaskIntoConstraints(false);
        root->addSubview(view);
    }
    auto guide = root->safeAreaLayoutGuide();
    // The two animation views share one centre because setControls() shows at most one of them at
    // a time. Spinner and record button both hang from the activity label: the spinner takes 8 to
    // 28 below it, the button begins at 60. Trailing edges are written from the root so that their
    // constants are positive.
    ui::LayoutConstraint::activate({
        imageIcon_->topAnchor().constraintEqualTo(guide.topAnchor(), 40),
        imageIcon_->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        imageIcon_->widthAnchor().constraintEqualToConstant(64),
        imageIcon_->heightAnchor().constraintEqualToConstant(64),
        lineAnimationView_->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        lineAnimationView_->topAnchor().constraintEqualTo(imageIcon_->bottomAnchor(), 16),
        lineAnimationView_->widthAnchor().constraintEqualToConstant(60),
        lineAnimationView_->heightAnchor().constraintEqualToConstant(30),
        spinAnimationView_->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        spinAnimationView_->centerYAnchor().constraintEqualTo(lineAnimationView_->centerYAnchor()),
        spinAnimationView_->widthAnchor().constraintEqualToConstant(30),
        spinAnimationView_->heightAnchor().constraintEqualToConstant(30),
        titleLabel_->topAnchor().constraintEqualTo(lineAnimationView_->bottomAnchor(), 16),
        titleLabel_->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 24),
        root->trailingAnchor().constraintEqualTo(titleLabel_->trailingAnchor(), 24),
        activityLabel_->topAnchor().constraintEqualTo(titleLabel_->bottomAnchor(), 8),
        activityLabel_->leadingAnchor().constraintEqualTo(root->leadingAnchor(), 24),
        root->trailingAnchor().constraintEqualTo(activityLabel_->trailingAnchor(), 24),
        spinner_->topAnchor().constraintEqualTo(activityLabel_->bottomAnchor(), 8),
        spinner_->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        spinner_->widthAnchor().constraintEqualToConstant(20),
        spinner_->heightAnchor().constraintEqualToConstant(20),
        recordButton_->topAnchor().constraintEqualTo(activityLabel_->bottomAnchor(), 60),
        recordButton_->heightAnchor().constraintEqualToConstant(44),
        playButton_->heightAnchor().constraintEqualToConstant(44),
        saveButton_->heightAnchor().constraintEqualToConstant(44),
        // Play and Record side by side, the pair centred under the title and Apply.
        recordButton_->leadingAnchor().constraintEqualTo(root->centerXAnchor(), 4),
        recordButton_->widthAnchor().constraintEqualToConstant(120),
        playButton_->centerYAnchor().constraintEqualTo(recordButton_->centerYAnchor()),
        playButton_->trailingAnchor().constraintEqualTo(root->centerXAnchor(), -4),
        playButton_->widthAnchor().constraintEqualToConstant(120),
        saveButton_->topAnchor().constraintEqualTo(recordButton_->bottomAnchor(), 24),
        saveButton_->centerXAnchor().constraintEqualTo(root->centerXAnchor()),
        saveButton_->widthAnchor().constraintEqualToConstant(160),
    });

    // The screen owns the buttons and the buttons own these actions, so a strong pointer here
    // would be a cycle that keeps the screen alive.
    auto weak = weakSelf();
    playButton_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->playTapped();
    });
    recordButton_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->recordTapped();
    });
    saveButton_->addAction(ui::ControlEventTouchUpInside, [weak](ui::Control&) {
        if (auto self = weak.lock()) self->saveTapped();
    });
}

void AudioRecorderViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    setTitle(localized("Custom Voicemail Greeting"));
    if (state_ != State::start) enter(State::start);
    // setControls() does not touch the animation views for the start state, so they are hidden
    // here by hand.
    lineAnimationView_->setHidden(true);
    lineAnimationView_->setTintColor(UIColor::qvrnBlue());
    spinAnimationView_->setHidden(true);
    spinAnimationView_->setTintColor(UIColor::qvrnRed());
    auto weak = weakSelf();
    // An incoming call closes the screen without a completion, so no result is handed back on this
    // path.
    callObserver_ = runtime_.notificationCenter.addObserver(kCallIncomingNotification, nullptr, [weak](const platform::Notification&) {
        if (auto self = weak.lock()) self->dismissContainer(nullptr);
    });
}

void AudioRecorderViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    // The animations take their size from the views' frames, which the layout gives only now.
    if (animationsStarted_ || lineAnimationView_->frame().width <= 0) return;
    // Layout may run many times, but the animations are started once; after that setControls()
    // only shows or hides the two views.
    animationsStarted_ = true;
    UIView::startPulseAnimation(*lineAnimationView_);
    UIView::startSpinnerAnimation(*spinAnimationView_);
}

void AudioRecorderViewController::viewWillDisappear(bool animated) {
    ViewController::viewWillDisappear(animated);
    // The stops may run while state_ is still recording or playing. Callbacks they cause are
    // queued on the main queue and arrive after idle is set below, so they are ignored.
    stopPlayer();
    stopRecorder();
    if (state_ != State::idle) enter(State::idle);
}

void AudioRecorderViewController::playTapped() { enter(state_ == State::playing ? State::stopPlaying : State::playing); }

void AudioRecorderViewController::recordTapped() { enter(state_ == State::recording ? State::stopRecording : State::recording); }

void AudioRecorderViewController::saveTapped() {
    if (state_ != State::saving) enter(State::saving);
}

void AudioRecorderViewController::cancelAndClose() {
    // Discards the take; player and recorder have to let go of the file before it is deleted. The
    // screen is not dismissed here, which leaves that to the caller.
    stopPlayer();
    stopRecorder();
    deleteTemporaryFile();
    handBack(std::nullopt);
}

void AudioRecorderViewController::handBack(std::optional<Bytes> bytes) {
    // Closing resets the state on its way out, so a late second apply or close must not hand
    // back a second result.
    if (handedBack_) return;
    // Set before the closure runs, so a closure that leads back here finds the result already
    // given.
    handedBack_ = true;
    saveClosure()(std::move(bytes));
}

void AudioRecorderViewController::stopPlayer() {
    if (!player_) return;
    // player_ is emptied before stop(), so a completion caused by the stop finds no player and
    // playerEnded() ignores it.
    auto player = std::move(player_);
    player_.reset();
    player->stop();
}

void AudioRecorderViewController::setControls(State state) {
    // Tells whether startRecording() has set a path; the disk is not asked.
    const bool hasFile = cacheURL_.has_value();
    // Clears the selection each time, so a case that wants a selected button has to set it after
    // this call.
    auto setButton = [](ui::Button& button, bool enabled, const ui::ColorRef& tint) {
        button.setEnabled(enabled);
        button.setSelected(false);
        button.setTintColor(tint);
    };
    auto setPlay = [this](const char* image, const char* title) {
        playButton_->setImage(ui::Picture::named(image), ui::ControlStateNormal);
        playButton_->setTitle(localized(title), ui::ControlStateNormal);
    };
    auto setRecord = [this](const char* image, const char* title) {
        recordButton_->setImage(ui::Picture::named(image), ui::ControlStateNormal);
        recordButton_->setTitle(localized(title), ui::ControlStateNormal);
    };
    auto spin = [this](bool running, const ui::ColorRef* color) {
        if (running) {
            spinner_->startAnimating();
        } else {
            spinner_->stopAnimating();
        }
        if (color) spinner_->setColor(*color);
    };
    auto icon = [this](const ui::ColorRef& color) { imageIcon_->setTintColor(color); };
    switch (state) {
        case State::start:
            titleLabel_->setText(localized("Tap record button to start recording your greeting"));
            // A space keeps the label one line high; with an empty text the buttons pinned below
            // it would move up.
            activityLabel_->setText(" ");
            spin(false, &UIColor::qvrnGray());
            setButton(*playButton_, false, UIColor::qvrnGray());
            setButton(*recordButton_, true, UIColor::qvrnRed());
            setButton(*saveButton_, false, UIColor::qvrnGray());
            icon(UIColor::qvrnBlue());
            break;
        case State::idle:
            titleLabel_->setText(hasFile ? localized("Tap apply to save your greeting") : std::string(" "));
            activityLabel_->setText(" ");
            spin(false, &UIColor::qvrnGray());
            setPlay("ic_play_12x12", "Play");
            setButton(*playButton_, hasFile, tintForEnabled(hasFile));
            setRecord("ic_record_12x12", "Record");
            setButton(*recordButton_, true, UIColor::qvrnRed());
            setButton(*saveButton_, hasFile, tintForEnabled(hasFile));
            icon(UIColor::qvrnBlue());
            break;
        case State::recording:
            titleLabel_->setText(localized("Tap stop to stop recording"));
            activityLabel_->setText(localized("Recording audio..."));
            spin(true, nullptr);
            setPlay("ic_play_12x12", "Play");
            setButton(*playButton_, false, UIColor::qvrnGray());
            setRecord("ic_stop_12x12", "Stop");
            setButton(*recordButton_, true, UIColor::qvrnRed());
            recordButton_->setSelected(true);
            setButton(*saveButton_, false, UIColor::qvrnGray());
            icon(UIColor::qvrnRed());
            break;
        case State::stopRecording:
            titleLabel_->setText(localized("You can apply your greeting"));
            activityLabel_->setText("Recording stopped");
            spin(false, nullptr);
            setPlay("ic_play_12x12", "Play");
            setButton(*playButton_, true, UIColor::qvrnBlue());
            setRecord("ic_record_12x12", "Record");
            setButton(*recordButton_, true, UIColor::qvrnRed());
            setButton(*saveButton_, hasFile, tintForEnabled(hasFile));
            icon(UIColor::qvrnBlue());
            break;
        case State::playing:
            titleLabel_->setText(localized("You can apply your greeting"));
            activityLabel_->setText(localized("Playing audio..."));
            spin(true, nullptr);
            playButton_->setImage(ui::Picture::named("ic_stop_12x12"), ui::ControlStateNormal);
            // The title is set for the selected state, and setSelected(true) below brings it up;
            // the normal title stays Play. The picture is set for the normal state, so a later
            // state has to put it back with setPlay().
            playButton_->setTitle(localized("Stop"), ui::ControlStateSelected);
            setButton(*playButton_, true, UIColor::qvrnBlue());
            playButton_->setSelected(true);
            setRecord("ic_record_12x12", "Record");
            setButton(*recordButton_, false, UIColor::qvrnGray());
            // Applying during playback is allowed, because the saving state stops the player
            // first.
            setButton(*saveButton_, true, UIColor::qvrnBlue());
            icon(UIColor::qvrnBlue());
            break;
        case State::stopPlaying:
            titleLabel_->setText(localized("Play or record new voice greeting"));
            activityLabel_->setText("Playing stopped");
            spin(false, nullptr);
            setPlay("ic_play_12x12", "Play");
            setButton(*playButton_, true, UIColor::qvrnBlue());
            setRecord("ic_record_12x12", "Record");
            setButton(*recordButton_, true, UIColor::qvrnRed());
            setButton(*saveButton_, hasFile, tintForEnabled(hasFile));
            icon(UIColor::qvrnBlue());
            break;
        case State::saving:
            titleLabel_->setText(localized("Apply new voice greeting"));
            activityLabel_->setText(localized("Apply your greeting..."));
            spin(true, nullptr);
            setButton(*playButton_, false, UIColor::qvrnGray());
            setButton(*recordButton_, false, UIColor::qvrnGray());
            setButton(*saveButton_, false, UIColor::qvrnGray());
            saveButton_->setSelected(true);
            break;
    }
    // start and saving leave the animations as they are: going from playing to saving, for
    // example, keeps the pulse showing.
    switch (state) {
        case State::recording:
            spinAnimationView_->setHidden(false);
            lineAnimationView_->setHidden(true);
            break;
        case State::playing:
            lineAnimationView_->setHidden(false);
            spinAnimationView_->setHidden(true);
            break;
        case State::idle:
        case State::stopRecording:
        case State::stopPlaying:
            lineAnimationView_->setHidden(true);
            spinAnimationView_->setHidden(true);
            break;
        case State::start:
        case State::saving: break;
    }
}

void AudioRecorderViewController::enter(State state) {
    // Loading runs viewDidLoad(), which may enter start; that is finished before the state asked
    // for here is applied.
    if (!isViewLoaded()) loadViewIfNeeded();
    auto weak = weakSelf();
    switch (state) {
        case State::start:
            setControls(state);
            state_ = state;
            return;
        case State::idle:
            setControls(state);
            state_ = state;
            stopPlayer();
            stopRecorder();
            return;
        case State::recording: {
            stopPlayer();
            // The controls show recording before the permission is known. A failed start then goes
            // to idle, and a refusal closes the screen.
            setControls(state);
            state_ = state;
            // Works from whatever thread the answer comes on: it captures the queue itself and a
            // weak pointer, and locks the pointer only on the main queue, so this callback neither
            // touches nor releases the screen anywhere else.
            auto answer = [weak, &queue = runtime_.mainQueue](bool granted) {
                queue.async([weak, granted] {
                    auto self = weak.lock();
                    if (!self) return;
                    if (granted) {
                        if (!self->startRecording() && self->state_ != State::idle) self->enter(State::idle);
                        return;
                    }
                    // The result and the alert wait for the end of the dismissal, so that the
                    // alert is not put over a screen that is closing.
                    self->dismissContainer([weak] {
                        auto screen = weak.lock();
                        if (!screen) return;
                        screen->handBack(std::nullopt);
                        screen->showMicrophoneAlert();
                    });
                });
            };
            if (links_.requestRecordPermission) {
                links_.requestRecordPermission(std::move(answer));
            } else {
                // Without a way to ask, the permission counts as refused.
                answer(false);
            }
            return;
        }
        case State::stopRecording:
            setControls(state);
            state_ = state;
            stopRecorder();
            stopPlayer();
            return;
        case State::playing:
            // Lets go of the recorder before its file is played; recorderEnded() comes here
            // straight from a recording.
            stopRecorder();
            setControls(state);
            state_ = state;
            if (!player_ && cacheURL_ && links_.makePlayer) {
                player_ = links_.makePlayer(cacheURL_->string(), [weak, &queue = runtime_.mainQueue] {
                    queue.async([weak] {
                        if (auto self = weak.lock()) self->playerEnded();
                    });
                });
                if (player_) {
                    player_->start(0);
                    return;
                }
            }
            // Reached when there is no path, no player factory, no player made, or a player still
            // held; entering idle stops the last.
            enter(State::idle);
            return;
        case State::stopPlaying:
            setControls(state);
            state_ = state;
            stopPlayer();
            return;
        case State::saving: {
            stopPlayer();
            // The recorder has to be stopped before its file is read below.
            stopRecorder();
            setControls(state);
            state_ = state;
            std::optional<Bytes> bytes;
            if (cacheURL_) {
                // When the file cannot be read, bytes stays empty and the caller gets none.
                if (auto content = platform::AtomicFile::read(*cacheURL_, kMaxFileSize)) bytes = wavWithNewHeader(*content);
            }
            // Closing puts the state back to idle, so a second tap on Apply can get this far; the
            // dismissal under way already carries the bytes.
            if (closing_) return;
            // Stays false without a navigation controller: dismissContainer() then does nothing,
            // and a later attempt must not be turned away.
            closing_ = navigationController() != nullptr;
            dismissContainer([weak, bytes = std::move(bytes)] {
                if (auto self = weak.lock()) self->handBack(bytes);
            });
            return;
        }
    }
}

void AudioRecorderViewController::playerEnded() {
    // The player's completion also runs when it is stopped on purpose; only a take that played to
    // its end moves the screen on.
    if (state_ != State::playing || !player_) return;
    // The state is read again on a later turn of the queue because the screen may have gone idle
    // in between, for example by disappearing.
    runtime_.mainQueue.async([weak = weakSelf()] {
        auto self = weak.lock();
        if (self && self->state_ != State::idle) self->enter(State::idle);
    });
}

void AudioRecorderViewController::recorderEnded() {
    // Still recording means that the take ended by itself, for instance at kMaxDuration, and it is
    // played back at once. After a tap on Stop the state is already stopRecording, because enter()
    // sets it before it stops the recorder.
    if (state_ == State::recording) enter(State::playing);
}

bool AudioRecorderViewController::startRecording() {
    if (recorder_) return false;
    if (!links_.cachesFolder) return false;
    const auto url = *links_.cachesFolder / kCacheFileName;
    // Removes the previous take through the old cacheURL_, so it comes before the new path is set.
    // Before the first take there is no path and nothing is deleted.
    deleteTemporaryFile();
    cacheURL_ = url;
    if (!links_.makeRecorder) return false;
    auto weak = weakSelf();
    auto recorder = links_.makeRecorder(url.string(), [weak, &queue = runtime_.mainQueue] {
        queue.async([weak] {
            if (auto self = weak.lock()) self->recorderEnded();
        });
    });
    // The recorder is kept only once it runs. One that fails to start is let go on return, so it
    // does not block the next attempt at the check of recorder_ above.
    if (!recorder || !recorder->record(kMaxDuration)) return false;
    recorder_ = std::move(recorder);
    return true;
}

void AudioRecorderViewController::stopRecorder() {
    auto recorder = std::move(recorder_);
    recorder_.reset();
    // A recorder that has already ended by itself is only released.
    if (recorder && recorder->isRecordInProgress()) recorder->stop();
}

void AudioRecorderViewController::deleteTemporaryFile() {
    if (!cacheURL_) return;
    std::error_code ignored;
    // The error_code form reports a failed removal instead of throwing, which matters because the
    // destructor calls this.
    std::filesystem::remove(*cacheURL_, ignored);
}

void AudioRecorderViewController::dismissContainer(std::function<void()> completion) {
    auto container = navigationController();
    auto queue = links_.presentation.lock();
    // The completion is dropped here without being run, so callers cannot count on it when the
    // container or the presentation queue is gone.
    if (!container || !queue) return;
    queue->dismissPresentedViewController(container, std::move(completion));
}

void AudioRecorderViewController::showMicrophoneAlert() {
    auto queue = links_.presentation.lock();
    if (!queue) return;
    // The alert may outlive the screen, so its handler holds a copy of openSettingsPage and not
    // the screen itself.
    queue->showAlertWithTitle(
        localized("Microphone access required"),
        localized("Vormelian can't record audio without microphone permissions. Please go to settings and allow access for Vormelian."),
        {localized("Open Settings")}, localized("Cancel"), 1, [open = links_.openSettingsPage](int64_t, bool cancelled) {
            if (!cancelled && open) open();
        });
}

}  // namespace qv
