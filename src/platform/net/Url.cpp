/*
 * Splits an address into scheme, user, host, port, path, query and fragment, after checking every
 * byte against a fixed table of allowed characters. parse() checks the whole text first, so
 * nothing is split for an address with a bad character. It then peels parts off a view from the
 * outside in: fragment, query, scheme, authority, and what remains is the path. Each part is
 * copied into the Url beside the unchanged full text, and isUrlCharacter() reads the same table
 * parse() uses.
 */
#include "net/Url.h"

namespace net {

namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isAsciiAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The text before the first ":" is a scheme only when it has a scheme's shape; otherwise "a/b:c" is a
// relative path.
std::size_t schemeEnd(std::string_view text) {
    // Returns the index of the colon that ends the scheme: "mailto:x" gives 6, while a leading
    // digit or no colon gives npos and the whole text stays for the path.
    if (text.empty() || !isAsciiAlpha(text.front())) {
        return std::string_view::npos;
    }
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':') {
            return i;
        }
        if (!isAsciiAlpha(c) && !isAsciiDigit(c) && c != '+' && c != '-' && c != '.') {
            return std::string_view::npos;
        }
    }
    return std::string_view::npos;
}

// One entry per byte: every address passes through here before it is sent.
struct UrlCharacters {
    bool allowed[256] = {};
    constexpr UrlCharacters() {
        for (char c = 'A'; c <= 'Z'; ++c) allowed[static_cast<unsigned char>(c)] = true;
        for (char c = 'a'; c <= 'z'; ++c) allowed[static_cast<unsigned char>(c)] = true;
        for (char c = '0'; c <= '9'; ++c) allowed[static_cast<unsigned char>(c)] = true;
        // '#' and '%' pass this table; parse() then adds its own limits on them: a single '#', and
        // '%' only before two hexadecimal digits.
        for (const char* p = "-_.!~*'();/?:@&=+$,[]%#"; *p != '\0'; ++p) allowed[static_cast<unsigned char>(*p)] = true;
    }
};

constexpr UrlCharacters kUrlCharacters;

} // namespace

bool isUrlCharacter(char c) { return kUrlCharacters.allowed[static_cast<unsigned char>(c)]; }

std::optional<Url> Url::parse(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    bool seenHash = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!isUrlCharacter(c)) {
            return std::nullopt;
        }
        // The bounds are checked before the two following characters are read: "%4" at the end is
        // refused, "%41" passes.
        if (c == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))) {
            return std::nullopt;
        }
        if (c == '#') {
            if (seenHash) {
                return std::nullopt;
            }
            seenHash = true;
        }
    }

    Url url;
    url.m_text = std::string(text);
    std::string_view rest = text;

    // The fragment and then the query are cut off first, so in "a#b?c" the fragment is "b?c" and
    // there is no query, and a colon or slash inside either never reaches the scheme or authority.
    const std::size_t hash = rest.find('#');
    if (hash != std::string_view::npos) {
        url.m_fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    const std::size_t question = rest.find('?');
    if (question != std::string_view::npos) {
        url.m_query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    const std::size_t colon = schemeEnd(rest);
    if (colon != std::string_view::npos) {
        url.m_scheme = std::string(rest.substr(0, colon));
        rest = rest.substr(colon + 1);
    }
    if (rest.substr(0, 2) == "//") {
        url.m_hasAuthority = true;
        rest = rest.substr(2);
        const std::size_t slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);

        // rfind, so everything before the last '@' is the user: "a@b@h" gives user "a@b" and host
        // "h".
        const std::size_t at = authority.rfind('@');
        if (at != std::string_view::npos) {
            url.m_user = std::string(authority.substr(0, at));
            authority = authority.substr(at + 1);
        }
        std::string_view portText;
        // Only ':' and a port may follow the ']': "[::1]:80" gives host "::1" and port 80, while
        // "[::1]x" is refused.
        if (!authority.empty() && authority.front() == '[') {
            const std::size_t close = authority.find(']');
            if (close == std::string_view::npos) {
                return std::nullopt;
            }
            url.m_host = std::string(authority.substr(1, close - 1));
            std::string_view after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after.front() != ':') {
                    return std::nullopt;
                }
                portText = after.substr(1);
            }
        } else {
            // The last colon splits host from port; with no colon, substr(0, npos) keeps the whole
            // authority as the host.
            const std::size_t portColon = authority.rfind(':');
            url.m_host = std::string(authority.substr(0, portColon));
            if (portColon != std::string_view::npos) {
                portText = authority.substr(portColon + 1);
            }
        }
        // A port that is not a number is kept out of port() rather than refused; the transport then fails
        // to connect, as it would on the phone.
        if (!portText.empty() && portText.size() <= 5) {
            // Five characters cannot overflow int; every character is added, but the value counts
            // only when all were digits, so "99999" fails the range check and "h:" leaves no port.
            int port = 0;
            bool digits = true;
            for (const char c : portText) {
                digits = digits && isAsciiDigit(c);
                port = port * 10 + (c - '0');
            }
            if (digits && port <= 65535) {
                url.m_port = port;
            }
        }
    }
    url.m_path = std::string(rest);
    return url;
}

bool Url::isHttp() const {
    // Lowercased through unsigned char so tolower never receives a negative value; "HTTPS"
    // matches.
    std::string lower;
    for (const char c : m_scheme) {
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return lower == "http" || lower == "https";
}

} // namespace net
