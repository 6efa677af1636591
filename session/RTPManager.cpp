/*
 * Keeps one process-wide manager and one endpoint factory reference in function-local statics,
 * both under a single shared mutex, while each manager guards its own intervals and handlers with
 * a second one. Setters only store and getters only read back; no code here acts on the values. No
 * method takes both locks, so the two cannot deadlock against each other.
 */
#include "session/RTPManager.h"

namespace qv {
namespace {

// Built on first use, which the language makes thread-safe, so a caller running during static
// initialisation still finds a ready mutex.
std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<RTPManager>& sharedSlot() {
    static std::shared_ptr<RTPManager> manager;
    return manager;
}
std::weak_ptr<RTPEndpointFactoryProtocol>& factorySlot() {
    static std::weak_ptr<RTPEndpointFactoryProtocol> factory;
    return factory;
}

}  // namespace

std::shared_ptr<RTPManager> RTPManager::sharedManager() {
    std::lock_guard lock(sharedMutex());
    return sharedSlot();
}

std::shared_ptr<RTPManager> RTPManager::registerAudioController() {
    std::lock_guard lock(sharedMutex());
    // Test and creation happen under one lock, so two threads registering at once get the same
    // manager.
    if (!sharedSlot()) sharedSlot() = std::make_shared<RTPManager>();
    return sharedSlot();
}

void RTPManager::setKeepAliveInterval(double seconds) {
    std::lock_guard lock(mutex_);
    keepAliveInterval_ = seconds;
}
void RTPManager::setRetryInterval(double seconds) {
    std::lock_guard lock(mutex_);
    retryInterval_ = seconds;
}
void RTPManager::setCancelInterval(double seconds) {
    std::lock_guard lock(mutex_);
    cancelInterval_ = seconds;
}
double RTPManager::keepAliveInterval() const {
    std::lock_guard lock(mutex_);
    return keepAliveInterval_;
}
double RTPManager::retryInterval() const {
    std::lock_guard lock(mutex_);
    return retryInterval_;
}
double RTPManager::cancelInterval() const {
    std::lock_guard lock(mutex_);
    return cancelInterval_;
}

void RTPManager::setCallStanzaHandler(const std::shared_ptr<QVRNStanzaHandler>& handler) {
    std::lock_guard lock(mutex_);
    callStanzaHandler_ = handler;
}
void RTPManager::setJingleStanzaHandler(const std::shared_ptr<QVRNStanzaHandler>& handler) {
    std::lock_guard lock(mutex_);
    jingleStanzaHandler_ = handler;
}
std::shared_ptr<QVRNStanzaHandler> RTPManager::callStanzaHandler() const {
    std::lock_guard lock(mutex_);
    // Gives null when no handler was set or its last owner has released it; otherwise the returned
    // pointer keeps it alive while the caller uses it.
    return callStanzaHandler_.lock();
}
std::shared_ptr<QVRNStanzaHandler> RTPManager::jingleStanzaHandler() const {
    std::lock_guard lock(mutex_);
    return jingleStanzaHandler_.lock();
}

void RTPManager::registerEndpointFactory(const std::shared_ptr<RTPEndpointFactoryProtocol>& factory) {
    std::lock_guard lock(sharedMutex());
    factorySlot() = factory;
}
std::shared_ptr<RTPEndpointFactoryProtocol> RTPManager::endpointFactory() {
    std::lock_guard lock(sharedMutex());
    return factorySlot().lock();
}

}  // namespace qv
