#pragma once

// The Driver's inputs for the extended toolkit: pull to refresh, reach the load-more footer, swipe a page,
// answer a picker sheet or the image picker, follow a web page's link. They act on what the window shows
// now, like every other Driver input, and are refused (with the reason) when nothing on screen takes them.

#include "kit/Driver.h"
#include "kit/PageViewController.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kit {

class WebView;
class TableView;

namespace gestures {

// Pulls the first table on screen that has a pull-to-refresh header (or the table of that outlet name).
// Refused while that header is refreshing already: one refresh at a time.
Outcome pull(Driver& driver, const std::string& tableName = "");
// Scrolls to the end of the first table with a load-more footer; refused while the footer is hidden,
// refreshing or showing that there is no more data.
Outcome more(Driver& driver, const std::string& tableName = "");
// Swipes the page view on screen: forward shows the next page (a swipe to the left), reverse the one before.
// complete = false lets go half way (the page falls back).
Outcome swipe(Driver& driver, PageNavigationDirection direction, bool complete = true);
// "swipe left" / "swipe right", with an optional " abandon" ("swipe left abandon").
Outcome swipe(Driver& driver, const std::string& words);
// The picker sheet on top: "done", "cancel", or a value to turn its wheels to (a date or a row's text). A
// date outside the picker's limits stops the wheels at the nearer limit, and the outcome says so
// ("held to 2026-01-01").
Outcome pick(Driver& driver, const std::string& value);
// The image picker on screen takes a picture from a PNG, JPEG, GIF or BMP file (any aspect, up to
// Image::kMaxPhotoSide a side, and up to kMaxPhotoFileBytes), kept for the screen. A file that cannot be read,
// or is too large a file, is refused at once with the reason; one that can is decoded on the picture lane
// (within Image::kPhotoProcessorSeconds, ahead of any server picture) and the command returns meanwhile: the
// picker takes the photo when its decode ends, or says on screen why not (ImagePickerController::note).
Outcome photo(Driver& driver, const std::string& file);
// Far above any camera's photo (a 48-megapixel JPEG is some 20 MB); a larger file is refused by its size,
// unread, before its bytes take the process's memory and the decoder's time.
inline constexpr std::uintmax_t kMaxPhotoFileBytes = std::uintmax_t{64} << 20;
Outcome photo(Driver& driver, const Image& image);
Outcome cancelPhoto(Driver& driver);
// Follows link number (from 1) of the first web view on screen, or a link to an address.
Outcome followLink(Driver& driver, int number);
Outcome followLink(Driver& driver, const std::string& url);

// The shell's gesture commands in one place, by their command word: "swipe" (ARGUMENT left or right, then
// optionally "abandon"), "pull", "more", "pick" (a value, done or cancel), "photo" (a file, or cancel), "link"
// (a number or an address). Nothing for any other word.
std::optional<Outcome> command(Driver& driver, const std::string& word, const std::string& argument);

// Finders for tests and the shell: what the window shows now (nullptr when nothing).
TableView* tableWithRefresh(const std::string& tableName = "");
PageViewController* visiblePageViewController();
WebView* visibleWebView();

} // namespace gestures
} // namespace kit
