#include "Entries.h"

#include "core/HttpHelper.h"
#include "foundation/PercentEscape.h"
#include "net/Url.h"

#include <string>
#include <string_view>

// Texts as addresses: the strict URL parser, the percent-decoder and the escapers (whatever is escaped
// decodes back to itself, and an escaped value is always a valid part of a URL), the console's masking.
namespace fuzzing {

int urlText(const std::uint8_t* data, std::size_t size) {
    forgetConsole();
    std::string_view text(reinterpret_cast<const char*>(data), size);

    if (auto url = net::Url::parse(text)) {
        if (url->absoluteString() != text) fail("a parsed URL does not keep its text");
        (void)url->isHttp();
        if (auto port = url->port(); port && (*port < 0 || *port > 65535)) fail("a port out of range");
    }

    std::string decoded = foundation::percentDecode(text);
    if (decoded.size() > text.size()) fail("decoding made a text longer");

    std::string escaped = foundation::escapeQuery(text);
    if (foundation::percentDecode(escaped) != text) fail("an escaped text does not decode to itself");
    if (!net::Url::parse("http://127.0.0.1/x?k=" + escaped)) fail("an escaped value makes no URL");
    for (char c : escaped) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~' || c == '%';
        if (!plain) fail("the query escaping let a reserved character through");
    }
    if (foundation::percentDecode(foundation::escapeLegacy(text)) != text)
        fail("the old escaping does not decode to itself");

    std::string masked = HttpHelper::maskedForLog(std::string(text));
    (void)masked;
    (void)HttpHelper::parseParams({{std::string(text), std::string(text)}});
    return 0;
}

} // namespace fuzzing
