/*
 * Hashes the text up to its first zero byte and returns hexadecimal digits.
 */
#include "core/MyMD5.h"

#include "foundation/Digest.h"

std::string MyMD5::stringFromMD5(std::string_view text) {
    return foundation::hex(foundation::md5(foundation::upToFirstZero(text)));
}
