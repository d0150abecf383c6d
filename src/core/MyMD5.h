#pragma once

#include <string>
#include <string_view>

// The only form in which a password leaves the device.
class MyMD5 {
public:
    MyMD5() = delete;
    // MD5 of the text's UTF-8 bytes up to the first zero byte, as 32 lowercase hexadecimal digits.
    static std::string stringFromMD5(std::string_view text);
};
