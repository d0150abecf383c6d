#pragma once

#include <string_view>

// The whole-text checks the account forms apply to what a person typed.
namespace account {

// An e-mail address: word characters (letters of any script, digits, "_") around "@", with "-", "+" and "."
// joining parts, and at least one "." after the "@".
bool isEmail(std::string_view text);
// Eleven digits beginning 130-139, 140-149 or 150-159 except 144 and 154, 170-179 or 180-189.
bool isMobileNumber(std::string_view text);
// Exactly one white-space character.
bool isSpace(std::string_view text);
// An admission-ticket number: exactly twelve digits.
bool isTicketNumber(std::string_view text);

}  // namespace account
