#include "shell/CommandInterpreter.h"

#include "kit/Application.h"
#include "kit/Alerts.h"
#include "kit/Controls.h"
#include "kit/DriverGestures.h"
#include "kit/Hud.h"
#include "kit/Renderer.h"

#include "foundation/RunLoop.h"
#include "foundation/TerminalText.h"
#include "net/Reachability.h"
#include "services/MapDirections.h"
#include "services/PaymentClient.h"
#include "services/SharingClient.h"

#include <algorithm>
#include <exception>
#include <sstream>

namespace shell {
namespace {

CommandInterpreter::Result ok(std::string message = {}) {
    return {CommandInterpreter::Status::Ok, std::move(message)};
}

CommandInterpreter::Result failed(std::string message) {
    return {CommandInterpreter::Status::Failed, std::move(message)};
}

CommandInterpreter::Result notSupported(const std::string& word) {
    return failed("\"" + word + "\" is not supported yet");
}

// The value of name="…" in a signed order string; empty when the order has no such field.
std::string orderField(const std::string& order, const std::string& name) {
    for (std::size_t at = order.find(name + "=\""); at != std::string::npos; at = order.find(name + "=\"", at + 1)) {
        if (at != 0 && order[at - 1] != '&') continue;
        const std::size_t start = at + name.size() + 2;
        const std::size_t end = order.find('"', start);
        return order.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    return {};
}

} // namespace

CommandInterpreter::CommandInterpreter(kit::Driver& driver, bool manualClock, OutsideAnswers answers)
    : m_driver(driver), m_manual(manualClock), m_answers(std::move(answers)),
      m_openedTold(kit::Application::shared().openedURLs().size()),
      m_mapsTold(services::MapDirections::shared().requests().size()) {}

std::string CommandInterpreter::takeOutsideNotices() {
    std::string text;
    const auto& opened = kit::Application::shared().openedURLs();
    // A reset application (tests) starts its list again.
    if (m_openedTold > opened.size()) m_openedTold = 0;
    for (; m_openedTold < opened.size(); ++m_openedTold) text += "(( opened " + opened[m_openedTold] + " ))\n";
    const auto maps = services::MapDirections::shared().requests();
    if (m_mapsTold > maps.size()) m_mapsTold = 0;
    for (; m_mapsTold < maps.size(); ++m_mapsTold) text += "(( " + maps[m_mapsTold].describe() + " ))\n";
    if (m_answers.notices) text += m_answers.notices();
    return foundation::terminalText(text);
}

std::string CommandInterpreter::earlierMessages(const std::string& screen) const {
    std::string text;
    // A HUD message that dismissed itself, or went with the screen that showed it, before a screen was shown;
    // one still showing is on the screen itself. A message repeated by the same HUD (a progress moving) is told
    // once.
    const kit::Hud::Message* previous = nullptr;
    for (const auto& message : kit::Hud::allMessages()) {
        if (message.sequence <= m_hudTold || message.text.empty()) continue;
        const bool repeated = previous && previous->hud == message.hud && previous->kind == message.kind &&
                              previous->text == message.text;
        previous = &message;
        if (repeated) continue;
        const std::string line = kit::Hud::consoleLine(message.kind, message.text);
        if (screen.find(line) != std::string::npos) continue;
        text += "(( earlier: " + line.substr(3) + "\n";
    }
    // Alerts and sheets answered before a screen showed them.
    const auto& modals = kit::modals::history();
    for (std::size_t i = std::min(m_modalsTold, modals.size()); i < modals.size(); ++i) {
        const auto& modal = *modals[i];
        if (modal.isVisible()) continue;
        std::string line = modal.modalKind() == kit::Modal::Kind::Alert ? "(( earlier alert" : "(( earlier sheet";
        if (const auto& name = modal.title && !modal.title->empty() ? modal.title : modal.message; name)
            line += ": " + kit::consoleText(*name);
        const auto titles = modal.buttonTitles();
        if (auto answer = modal.answeredIndex(); answer && *answer >= 0 && *answer < static_cast<int>(titles.size()))
            line += ", answered " + kit::consoleText(titles[static_cast<std::size_t>(*answer)]);
        text += line + " ))\n";
    }
    return text;
}

std::string CommandInterpreter::takeScreen() {
    const std::string current = currentScreen();
    m_lastEarlier = foundation::terminalText(earlierMessages(current));
    if (const auto& messages = kit::Hud::allMessages(); !messages.empty())
        m_hudTold = std::max(m_hudTold, messages.back().sequence);
    m_modalsTold = kit::modals::history().size();
    return m_lastEarlier + current;
}

std::string CommandInterpreter::screen() const {
    const std::string current = currentScreen();
    return foundation::terminalText(earlierMessages(current)) + current;
}

std::string CommandInterpreter::currentScreen() const {
    std::string text = kit::renderScreen();
    // The outside services' open requests are part of what the person sees and answers.
    if (auto pending = services::PaymentClient::shared().pendingPayment(); m_answers.pay && pending) {
        text += "(( the payment service waits: order " + orderField(pending->orderString, "out_trade_no") +
                ", amount " + orderField(pending->orderString, "total_fee") +
                " — answer with pay CODE, or pay none to come back without an answer ))\n";
    }
    if (auto sheet = services::SharingClient::shared().shareSheet(); m_answers.share && sheet && !sheet->picked) {
        std::string offered;
        for (const auto& service : sheet->services) offered += (offered.empty() ? "" : " | ") + service;
        text += "(( share sheet: " + offered + " — answer with share SERVICE CODE ))\n";
    }
    // The rendering took care of the views' texts; the order's fields above came from a server too.
    return foundation::terminalText(text);
}

CommandInterpreter::Result CommandInterpreter::execute(std::string_view line) {
    ParsedLine parsed = parseLine(line);
    // The error quotes the word typed, which may hold anything.
    if (!parsed.ok()) return failed(foundation::terminalText(parsed.error));
    if (!parsed.command) return ok();
    return execute(*parsed.command);
}

bool CommandInterpreter::entersSecret(std::string_view line) const {
    const ParsedLine parsed = parseLine(line);
    if (!parsed.command || (parsed.command->verb != Verb::Type && parsed.command->verb != Verb::Paste)) return false;
    // The field typing goes to: the first editable view of that name (see Driver::type).
    for (const kit::View* view : m_driver.findAll(parsed.command->name)) {
        if (const auto* field = dynamic_cast<const kit::TextField*>(view)) return field->secureTextEntry;
        if (dynamic_cast<const kit::EditableText*>(view)) return false;
    }
    return false;
}

CommandInterpreter::Result CommandInterpreter::fromOutcome(const kit::Outcome& outcome) {
    return outcome.ok ? ok(outcome.message) : failed(outcome.message);
}

CommandInterpreter::Result CommandInterpreter::execute(const Command& c) {
    // What a command says often quotes the screen or a server (a refused tap names the alert in the way).
    auto result = run(c);
    result.message = foundation::terminalText(result.message);
    return result;
}

CommandInterpreter::Result CommandInterpreter::run(const Command& c) {
    // The kit throws for programming errors (a scene or class the files do not have); in the shell that is
    // a failed command with the kit's explanation, not the end of the session.
    try {
        switch (c.verb) {
        case Verb::Show:
            return ok();
        case Verb::Help:
            return ok(commandSummary());
        case Verb::Quit:
            return {Status::Quit, {}};
        case Verb::Tap:
            return tap(c.name, c.first > 0 ? c.first : 1);
        case Verb::Type:
            return fromOutcome(m_driver.type(c.name, c.text));
        case Verb::Paste:
            return fromOutcome(m_driver.paste(c.name, c.text));
        case Verb::Clear:
            return fromOutcome(m_driver.clear(c.name));
        case Verb::Return:
            return fromOutcome(m_driver.pressReturn(c.name));
        case Verb::RowIndex:
            return fromOutcome(m_driver.selectRow(c.first, c.second));
        case Verb::RowText:
            return fromOutcome(m_driver.selectRow(c.text));
        case Verb::Back:
            return fromOutcome(m_driver.back());
        case Verb::Tab:
            return fromOutcome(m_driver.selectTab(c.first));
        case Verb::Drawer:
            return fromOutcome(m_driver.toggleDrawer());
        case Verb::Segment:
            return segment(c.first);
        case Verb::Alert:
            return alert(c.text);
        case Verb::Open:
            return fromOutcome(m_driver.openURL(c.text));
        case Verb::Pay:
            if (!m_answers.pay) return notSupported(c.word);
            return fromOutcome(m_answers.pay(c.text));
        case Verb::Share:
            if (!m_answers.share) return notSupported(c.word);
            return fromOutcome(m_answers.share(c.name, c.text));
        case Verb::Swipe:
        case Verb::Pull:
        case Verb::More:
        case Verb::Pick:
        case Verb::Photo:
        case Verb::Link: {
            auto outcome = kit::gestures::command(m_driver, c.word, c.verb == Verb::Swipe ? c.name : c.text);
            if (!outcome) return notSupported(c.word);
            return fromOutcome(*outcome);
        }
        case Verb::Wait:
            return wait(c.seconds);
        case Verb::Sync:
            return sync();
        case Verb::Network:
            net::Reachability::shared().setNetwork(c.on ? net::ReachabilityStatus::ViaWiFi
                                                         : net::ReachabilityStatus::NotReachable);
            // The change is reported on the main queue; let the application hear it before the next command.
            foundation::RunLoop::main().runUntilIdle();
            return ok();
        case Verb::Expect:
            return expect(c.text, true);
        case Verb::ExpectNot:
            return expect(c.text, false);
        }
    } catch (const std::exception& e) {
        return failed(e.what());
    }
    return failed("unhandled command \"" + c.word + "\"");
}

CommandInterpreter::Result CommandInterpreter::tap(const std::string& name, int nth) {
    // After "row S R" a tap means the control in that row while its table is on screen. A name the row does
    // not have may still be a control outside the table's rows (a bar button, the table's footer), never
    // the same control of another row; another row's own text selects that row instead.
    auto row = m_driver.lastSelectedRow();
    if (!row) return fromOutcome(m_driver.tap(name, nth));
    auto inRow = m_driver.tapInRow(name, row->row, *row->table, nth);
    if (inRow || inRow.message.find("has nothing named") == std::string::npos) return fromOutcome(inRow);
    for (kit::View* v : m_driver.findAll(name)) {
        const bool rowText = dynamic_cast<const kit::Label*>(v) && !v->hasTapGestureRecognizers();
        for (const kit::View* up = v; up && !rowText; up = up->superview())
            if (dynamic_cast<const kit::TableViewCell*>(up) && up->superview() == row->table)
                return failed(inRow.message + " (the tap stays in the row chosen with row; choose another row first)");
    }
    return fromOutcome(m_driver.tap(name, nth));
}

CommandInterpreter::Result CommandInterpreter::alert(const std::string& answer) {
    // The screen numbers the buttons ("[0 取消] [1 苹果自带地图]"): a number is always that button number, so
    // that "alert 1" means the same on every alert; a button whose own title is a number is answered by the
    // number the screen shows before it.
    const bool number = answer.size() <= 9 && std::all_of(answer.begin(), answer.end(), [](char ch) {
        return ch >= '0' && ch <= '9';
    });
    if (number) return fromOutcome(m_driver.answerAlertIndex(std::stoi(answer)));
    return fromOutcome(m_driver.answerAlert(answer));
}

CommandInterpreter::Result CommandInterpreter::settleLaunch() { return sync(); }

CommandInterpreter::Result CommandInterpreter::sync() {
    // A script's checks see the pictures the screen asked for, so that what it sees does not depend on how
    // fast they came; a person at the console is never kept waiting for pictures (they show when they land).
    const bool settled = m_manual ? foundation::Background::settle(syncLimitSeconds)
                                  : foundation::Background::settleWork(syncLimitSeconds);
    if (settled) return ok();
    std::ostringstream why;
    why << "still busy after " << syncLimitSeconds << " s: "
        << (m_manual ? foundation::Background::inFlight()
                     : foundation::Background::inFlight(foundation::Background::Lane::Work))
        << " background task(s) running";
    return failed(why.str());
}

CommandInterpreter::Result CommandInterpreter::expect(const std::string& text, bool present) {
    if (auto settled = sync(); !settled.ok()) return settled;
    // What came and went is told once, with the screen after the command that saw it; the next line of a
    // script ("tap +", then "expect 没有网络") still looks at what that screen told.
    bool shown = (m_lastEarlier + screen()).find(text) != std::string::npos;
    if (shown == present) return ok();
    return failed(present ? "the screen does not show \"" + text + "\"" : "the screen shows \"" + text + "\"");
}

CommandInterpreter::Result CommandInterpreter::wait(double seconds) {
    if (!m_manual) {
        // Real time passes with the loop running, so that timers and replies are handled as they come.
        foundation::RunLoop::main().runUntil([] { return false; }, seconds);
        return ok();
    }
    // Replies already on their way land before the clock moves, and what the moved clock starts lands after,
    // so that the outcome of a wait does not depend on how fast the servers answered.
    if (auto settled = sync(); !settled.ok()) return settled;
    m_driver.wait(seconds);
    return sync();
}

CommandInterpreter::Result CommandInterpreter::segment(int index) {
    for (kit::View* view : m_driver.screenViews()) {
        auto* control = dynamic_cast<kit::SegmentedControl*>(view);
        if (!control) continue;
        if (index >= static_cast<int>(control->numberOfSegments())) {
            return failed("the segmented control has " + std::to_string(control->numberOfSegments()) +
                          " segments; there is no segment " + std::to_string(index));
        }
        if (auto refused = m_driver.checkTappable(*control); !refused) return fromOutcome(refused);
        control->selectSegment(index);
        return ok();
    }
    return failed("no segmented control on screen");
}

} // namespace shell
