/*
 * Parses a login message into an element tree and checks it rule by rule, copying values into a
 * LocalLoginDocument on the way. LocalLoginDocument::check runs the whole path: TreeBuilder turns
 * expat's callbacks into ZRStanza nodes, then the attributes are checked, then the child elements.
 * The first broken rule ends the check with a reason and no document, so whatever was copied by
 * then is dropped.
 */
#include "tools/LocalLoginDocument.h"

#include <charconv>
#include <memory>

#include <expat.h>

namespace qv {

namespace {

// Builds the element tree of one small document with expat, keeping every attribute as written
// (empty values included: the login has some that are always empty).
class TreeBuilder {
public:
    // An element is refused when 32 others are already open around it, so the 33rd level fails.
    static constexpr int kMaxDepth = 32;

    // The root element, or none with `error` set.
    std::shared_ptr<ZRStanza> parse(std::string_view text) {
        XML_Parser parser = XML_ParserCreate("UTF-8");
        parser_ = parser;
        if (!parser) {
            error = "no parser";
            return nullptr;
        }
        XML_SetUserData(parser, this);
        XML_SetElementHandler(parser, &TreeBuilder::start, &TreeBuilder::end);
        XML_SetCharacterDataHandler(parser, &TreeBuilder::characters);
        XML_SetXmlDeclHandler(parser, &TreeBuilder::declaration);
        XML_SetStartDoctypeDeclHandler(parser, &TreeBuilder::doctype);
        // XML_TRUE marks the text as the whole document, so empty or cut-off input is an error. A
        // reason set by stop is kept, since expat would only report that parsing was aborted.
        if (XML_Parse(parser, text.data(), static_cast<int>(text.size()), XML_TRUE) == XML_STATUS_ERROR &&
            error.empty()) {
            error = XML_ErrorString(XML_GetErrorCode(parser));
        }
        XML_ParserFree(parser);
        parser_ = nullptr;
        return error.empty() ? root : nullptr;
    }

    std::string error;

private:
    static void start(void* context, const char* name, const char** attributes) {
        auto* self = static_cast<TreeBuilder*>(context);
        // Expat may still deliver callbacks after it has been stopped, so the handlers that build
        // the tree check error first.
        if (!self->error.empty()) return;
        if (self->open.size() >= kMaxDepth) return self->stop("nested too deep");
        auto node = ZRStanza::initWithName(name);
        ZRStanza::Attributes parsed;
        for (std::size_t i = 0; attributes[i]; i += 2) parsed.appendUnique(attributes[i], attributes[i + 1]);
        node->setAttributes(std::move(parsed));
        if (self->open.empty()) {
            self->root = node;
        } else {
            // Attached to its parent at once, so the tree owns the node while open holds a bare
            // pointer to it.
            self->open.back().node->addChild(node);
        }
        self->open.push_back({node.get(), {}});
    }
    static void end(void* context, const char*) {
        auto* self = static_cast<TreeBuilder*>(context);
        if (!self->error.empty() || self->open.empty()) return;
        OpenElement& element = self->open.back();
        // An element without character data keeps its text unset, not empty. Text around a child
        // is joined: "ab", a child, then "cd" gives "abcd".
        if (element.hasText) element.node->setText(std::move(element.text));
        self->open.pop_back();
    }
    static void characters(void* context, const char* text, int length) {
        auto* self = static_cast<TreeBuilder*>(context);
        if (!self->error.empty() || self->open.empty()) return;
        // Expat hands text over in pieces (at every line end and reference): gather them and
        // set the element's text once, at its end.
        OpenElement& element = self->open.back();
        element.text.append(text, static_cast<std::size_t>(length));
        element.hasText = true;
    }
    static void declaration(void* context, const char*, const char*, int) {
        static_cast<TreeBuilder*>(context)->stop("an XML declaration");
    }
    // Stops before the document can declare entities of its own.
    static void doctype(void* context, const char*, const char*, const char*, int) {
        static_cast<TreeBuilder*>(context)->stop("a document type");
    }
    void stop(std::string why) {
        if (!error.empty()) return;
        error = std::move(why);
        XML_StopParser(parser_, XML_FALSE);
    }

    struct OpenElement {
        ZRStanza* node;  // owned by `root`
        std::string text;
        bool hasText = false;
    };

    XML_Parser parser_ = nullptr;
    std::shared_ptr<ZRStanza> root;
    std::vector<OpenElement> open;
};

// The whole text must be one number that fits the type: "12x", " 12", "+12" and the empty string
// give none, and "-3" is accepted for int but not for uint64_t.
template <typename Number>
std::optional<Number> decimal(std::string_view text) {
    Number value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool oneOf(const std::string& value, std::initializer_list<std::string_view> allowed) {
    for (auto candidate : allowed) {
        if (value == candidate) return true;
    }
    return false;
}

// A missing element and one without text both read as empty, so a caller that must tell them apart
// looks for the element itself.
std::string textOf(const std::shared_ptr<ZRStanza>& element) {
    return element && element->text() ? *element->text() : std::string();
}

}  // namespace

const std::vector<std::string_view>& LocalLoginDocument::requiredAttributes() {
    static const std::vector<std::string_view> names = {
        "app-type", "redirects-count", "device", "os", "qvrn", "qvrn-id", "vnd-id", "ad-id",
        "firebase-app-instance-id", "tz", "locale", "scale", "carrier", "paid-sub-active",
    };
    return names;
}

// Falls back to 0 for a missing or malformed count; a document that passed check has a valid one.
uint64_t LocalLoginDocument::redirectsCount() const {
    const std::string* count = attribute("redirects-count");
    return count ? decimal<uint64_t>(*count).value_or(0) : 0;
}

std::optional<std::string> LocalLoginDocument::key() const {
    const std::string* value = attribute("key");
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

LocalLoginCheck LocalLoginDocument::check(std::string_view text) {
    auto refuse = [](std::string why) { return LocalLoginCheck{std::nullopt, std::move(why)}; };

    TreeBuilder builder;
    auto root = builder.parse(text);
    if (!root) return refuse("not well-formed: " + builder.error);
    if (root->name() != "login") return refuse("not a login element");
    const ZRStanza& login = *root;

    LocalLoginDocument document;
    document.attributes = login.attributes();
    // Must come first: the checks below dereference these attributes without testing them. Only
    // presence counts here; an empty value passes.
    for (auto name : requiredAttributes()) {
        if (!document.attribute(name)) return refuse("missing attribute " + std::string(name));
    }
    if (!document.attribute("app-type")->empty()) return refuse("app-type is not empty");
    if (!decimal<uint64_t>(*document.attribute("redirects-count"))) return refuse("redirects-count is no number");
    if (!document.attribute("os")->starts_with("iOS ")) return refuse("os does not start with \"iOS \"");
    if (!document.attribute("qvrn-id")->starts_with("ios-")) return refuse("qvrn-id does not start with \"ios-\"");
    if (!oneOf(*document.attribute("paid-sub-active"), {"true", "false"})) return refuse("paid-sub-active");
    if (auto* state = document.attribute("state"); state && !oneOf(*state, {"active", "limited", "background"})) {
        return refuse("unknown state");
    }
    if (auto* keepAlive = document.attribute("keep-alive"); keepAlive && !decimal<uint64_t>(*keepAlive)) {
        return refuse("keep-alive is no number");
    }

    // A login without config is accepted and leaves the stream index, initial and username unset
    // by this check.
    if (auto config = login.childByName("config")) {
        const std::string* index = config->attributes().find("index");
        const std::string* initial = config->attributes().find("initial");
        if (!index || !decimal<int>(*index)) return refuse("config without index");
        if (!initial || !oneOf(*initial, {"true", "false"})) return refuse("config without initial");
        document.mainStreamIndex = decimal<int>(*index);
        document.initial = *initial == "true";
        document.username = textOf(config->childByName("username"));
        // The username must have text, while the password element need only be there and may be
        // empty.
        if (document.username.empty()) return refuse("config without username");
        if (!config->childByName("password")) return refuse("config without password");
        if (textOf(config->childByName("vendor")) != "SipQvrn") return refuse("config without vendor");
    }

    auto elemental = login.childByName("elemental");
    if (!elemental) return refuse("missing elemental");
    for (const auto& stream : elemental->children()) {
        const std::string* index = stream->attributes().find("index");
        // A missing or malformed index becomes 0, which the range below refuses. That range, -128
        // to -2, also lets the cast to int8_t keep the value: "-2" is taken, "-1" and "-129" are
        // refused.
        const int value = index ? decimal<int>(*index).value_or(0) : 0;
        if (stream->name() != "stream" || value < -128 || value > -2) return refuse("bad elemental stream");
        document.elementalStreams.push_back(static_cast<int8_t>(value));
    }
    // accepts, like push below, only has to be there; its content is not looked at.
    if (!login.childByName("accepts")) return refuse("missing accepts");
    auto clientConfig = login.childByName("client-config");
    if (!clientConfig || !clientConfig->attributes().find("locale")) return refuse("missing client-config");
    document.locale = *clientConfig->attributes().find("locale");
    // Each child becomes a pair of its name and its text, which is empty when it has none.
    for (const auto& module : clientConfig->children()) document.moduleTags.emplace_back(module->name(), textOf(module));
    if (!login.childByName("push")) return refuse("missing push");
    return LocalLoginCheck{std::move(document), {}};
}

}  // namespace qv
