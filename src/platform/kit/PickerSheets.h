#pragma once

#include "kit/View.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kit {

// A wheel picker in a sheet at the bottom of the screen with a cancel and a done button. Sheets on screen
// sit on top of the window; a person answers the last one shown (the Driver's pick VALUE / done / cancel).
class PickerSheet : public View {
public:
    std::optional<std::string> title;

    // The sheets showing now, oldest first, and the one a person answers.
    static std::vector<std::shared_ptr<PickerSheet>> visible();
    static std::shared_ptr<PickerSheet> front();
    // Every sheet ever shown (tests read what was offered).
    static const std::vector<std::shared_ptr<PickerSheet>>& history();
    // Takes every sheet off the screen without answering (tests start from none).
    static void reset();

    bool isShowing() const { return m_showing; }
    // Turns the wheel(s) to the value a person reads: a date ("2026-03-01", "2026-03-01 08:30") or a row's
    // text. False (nothing moved) when the value is not one the sheet can show.
    virtual bool chooseText(const std::string& value) = 0;
    // The done button: the sheet goes away, then the done callback runs.
    void pressDone();
    // The cancel button: the sheet goes away, then the cancel callback (if any) runs.
    void pressCancel();

    const char* kind() const override { return "picker"; }

protected:
    void present(View& origin);
    virtual void deliverDone() = 0;
    virtual void deliverCancel() = 0;

private:
    void dismiss();
    bool m_showing = false;
};

enum class DatePickerMode { Time = 0, Date = 1, DateAndTime = 2, CountDownTimer = 3 };

// A date wheel. The selection never leaves [minimumDate, maximumDate]: a value outside is clamped to the
// nearer end. Times are seconds since 1970; what a person reads is in the device's time zone.
class DatePickerSheet : public PickerSheet {
public:
    DatePickerSheet(std::optional<std::string> title, DatePickerMode mode, double selectedDate,
                    std::function<void(double)> done, std::function<void()> cancel, View& origin);
    static std::shared_ptr<DatePickerSheet> make(std::optional<std::string> title, DatePickerMode mode,
                                                 double selectedDate, std::function<void(double)> done,
                                                 std::function<void()> cancel, View& origin);

    DatePickerMode mode() const { return m_mode; }
    std::optional<double> minimumDate;
    std::optional<double> maximumDate;
    // Shows the sheet with the selected date clamped into the limits set by then.
    void show();

    double selectedDate() const { return m_selected; }
    double initialDate() const { return m_initial; }
    // Turns the wheels to a date, clamped.
    void choose(double date);
    // Whether the last choice lay outside the limits and the wheels stopped at the nearer end instead.
    bool wasHeld() const { return m_held; }
    // "yyyy-MM-dd" (date mode keeps the time of day already selected), "yyyy-MM-dd HH:mm" or
    // "yyyy-MM-dd HH:mm:ss".
    bool chooseText(const std::string& value) override;
    // The selected date as the wheels show it.
    std::string displayText() const;

    void render(RenderContext& out) const override;

protected:
    void deliverDone() override;
    void deliverCancel() override;

private:
    double clamp(double date) const;
    DatePickerMode m_mode;
    double m_selected;
    double m_initial;
    bool m_held = false;
    std::function<void(double)> m_done;
    std::function<void()> m_cancel;
    View* m_origin;
};

// Wheels of texts, one per column. The initial selection holds one object per column; a column starts at
// the row of that object's integer value (a text that is not a number reads as 0). When done, each column
// reports the text of its selected row, and as its index the row number if a person moved that wheel, or
// else the initial-selection object itself, exactly as given.
class StringPickerSheet : public PickerSheet {
public:
    using Done = std::function<void(const nlohmann::json& values, const nlohmann::json& indexes)>;

    StringPickerSheet(std::optional<std::string> title, std::vector<std::vector<std::string>> columns,
                      nlohmann::json initialSelection, Done done, std::function<void()> cancel);
    // Makes the sheet and shows it from the origin view.
    static std::shared_ptr<StringPickerSheet> show(std::optional<std::string> title,
                                                   std::vector<std::vector<std::string>> columns,
                                                   nlohmann::json initialSelection, Done done,
                                                   std::function<void()> cancel, View& origin);

    const std::vector<std::vector<std::string>>& columns() const { return m_columns; }
    const nlohmann::json& initialSelection() const { return m_initial; }
    int selectedRow(std::size_t column) const;
    bool wasMoved(std::size_t column) const;
    // A person turns a wheel to a row; false when there is no such column or row.
    bool move(std::size_t column, int row);
    // The first column that has a row with exactly this text turns to it.
    bool chooseText(const std::string& value) override;

    void render(RenderContext& out) const override;

protected:
    void deliverDone() override;
    void deliverCancel() override;

private:
    std::vector<std::vector<std::string>> m_columns;
    nlohmann::json m_initial;
    std::vector<int> m_rows;
    std::vector<bool> m_moved;
    Done m_done;
    std::function<void()> m_cancel;
};

} // namespace kit
