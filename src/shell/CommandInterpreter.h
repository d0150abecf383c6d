#pragma once

#include "shell/Command.h"

#include "kit/Driver.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace shell {

// Answers of the outside services that reach the application as incoming URLs. The application's start-up
// knows how its payment and sharing clients are answered and fills these in; left empty, the commands say
// they are not supported.
struct OutsideAnswers {
    // The payment service finishing with a result code ("9000", "6001", ...).
    std::function<kit::Outcome(const std::string& code)> pay;
    // The sharing service finishing a share on SERVICE with a response code.
    std::function<kit::Outcome(const std::string& service, const std::string& code)> share;
    // Lines of answers that came after their command (a payment service that took its time), told once with
    // the next screen.
    std::function<std::string()> notices;
};

// Carries out one line of the command language through the kit's Driver, on the main thread.
//
// On the manual clock (scripts) time moves only with "wait", and nothing of the application runs between
// commands except at "sync", "expect", "expect-not" and "wait", which first let every request in flight
// finish and the main queue empty; so what a script sees does not depend on the machine's speed. On the real
// clock (interactive) the run loop keeps running between commands and "wait" lets real time pass; there
// "sync" leaves pictures out, which show when they land.
class CommandInterpreter {
public:
    enum class Status { Ok, Failed, Quit };
    struct Result {
        Status status = Status::Ok;
        // What the command has to say (an error, help text); may be empty.
        std::string message;
        bool ok() const { return status != Status::Failed; }
    };

    CommandInterpreter(kit::Driver& driver, bool manualClock, OutsideAnswers answers = {});

    // What a line says (a message, an unknown word it quotes) shows control characters as visible marks.
    Result execute(std::string_view line);
    Result execute(const Command& command);
    // Whether the line types or pastes into a password field on screen now (kept out of the history file).
    bool entersSecret(std::string_view line) const;

    // The screen on top as text, with the outside services' pending requests; before it, one line each, the
    // HUD messages and alerts that came and went since the last screen taken with takeScreen(), which a person
    // would otherwise never see ("(( earlier: OK 登录成功 ))", "(( earlier alert: 提交成功, answered 确定 ))").
    std::string screen() const;
    // The screen as shown to the person: from now on what it told of is not told again. "expect" and
    // "expect-not" look at screen() and at what the last screen taken told of, so that a script sees a
    // message that came and went in the command before as the person saw it.
    std::string takeScreen();

    // What the application handed to other applications since the last call, one "(( ... ))" line each: the
    // addresses the system opened (maps, the store page, media links) and the system map's requests; then the
    // outside answers' own lines (OutsideAnswers::notices).
    std::string takeOutsideNotices();

    // Lets what the launch started settle (the reachability monitor's first report, the first requests),
    // as before "expect", so that a script's first command meets the application as a person's first tap.
    Result settleLaunch();

    // How long sync waits for requests in flight before it gives up (real seconds).
    double syncLimitSeconds = 30;

private:
    Result run(const Command& command);
    std::string earlierMessages(const std::string& screen) const;
    // The screen without the earlier messages, as shown.
    std::string currentScreen() const;
    Result sync();
    Result tap(const std::string& name, int nth);
    Result alert(const std::string& answer);
    Result expect(const std::string& text, bool present);
    Result wait(double seconds);
    Result segment(int index);
    Result fromOutcome(const kit::Outcome& outcome);

    kit::Driver& m_driver;
    bool m_manual;
    OutsideAnswers m_answers;
    // How many opened addresses and map requests takeOutsideNotices() has told of.
    std::size_t m_openedTold = 0;
    std::size_t m_mapsTold = 0;
    // The last HUD message (Hud::Message::sequence) and how many alerts and sheets a shown screen has told of.
    std::uint64_t m_hudTold = 0;
    std::size_t m_modalsTold = 0;
    // The earlier messages the last screen taken told of.
    std::string m_lastEarlier;
};

} // namespace shell
