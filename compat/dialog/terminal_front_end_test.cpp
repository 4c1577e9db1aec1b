#include "compat/dialog/terminal_front_end.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

namespace compat::dialog {
namespace {

// A form with one control of each kind and OK, Cancel and a button that keeps the form open.
class SampleForm final : public Form {
public:
    SampleForm() {
        controls_ = {
            {1, "Name:", ControlKind::kText, true, true, "old", false, {}, -1, false, ""},
            {2, "Password:", ControlKind::kSecret, true, true, "", false, {}, -1, false, "PWD"},
            {3, "Enabled", ControlKind::kCheckBox, true, true, "", false, {}, -1, false, ""},
            {4, "Level:", ControlKind::kChoice, true, true, "", false, {"OFF", "ERROR", "WARN"}, -1, false, ""},
            {5, "Locked:", ControlKind::kText, true, false, "fixed", false, {}, -1, false, ""},
            {6, "Hidden:", ControlKind::kText, false, true, "unseen", false, {}, -1, false, ""},
        };
        buttons_ = {{1, "OK", true}, {2, "Cancel", true}, {7, "Details", true}, {8, "Save", false}};
    }
    std::string Caption() const override { return "Sample Caption"; }
    std::string Banner() const override { return "v9"; }
    const std::vector<Control>& Controls() const override { return controls_; }
    const std::vector<Button>& Buttons() const override { return buttons_; }
    std::vector<int> EmptyRequiredControls() const override { return empty_required_; }
    bool OpensAtTheButtons() const override { return opens_at_buttons_; }
    void SetText(int id, const std::string& text) override { controls_[static_cast<std::size_t>(id - 1)].text = text; }
    void SetChecked(int id, bool checked) override { controls_[static_cast<std::size_t>(id - 1)].checked = checked; }
    void Select(int id, int index) override {
        auto& control = controls_[static_cast<std::size_t>(id - 1)];
        control.selected = index;
        control.text = control.choices[static_cast<std::size_t>(index)];
    }
    PressOutcome Press(int button, FrontEnd& front_end) override {
        if (button == 1) return PressOutcome::kEndOk;
        if (button == 2) return PressOutcome::kEndCancel;
        front_end.ShowMessage("Details", "line one\r\nline two");
        return PressOutcome::kStayOpen;
    }

    std::vector<Control> controls_;
    std::vector<Button> buttons_;
    std::vector<int> empty_required_;
    bool opens_at_buttons_ = false;
};

// A pseudo-terminal: the test types on the master side, the front end works on the terminal side.
class Pty {
public:
    Pty() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master_, 0);
        ::grantpt(master_);
        ::unlockpt(master_);
        terminal_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
        EXPECT_GE(terminal_, 0);
    }
    ~Pty() {
        ::close(terminal_);
        ::close(master_);
    }

    int terminal() const { return terminal_; }

    // Reads what the terminal shows until `text` appeared; false after two seconds without it.
    bool WaitFor(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (seen_.find(text, checked_) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd ready{master_, POLLIN, 0};
            if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[512];
            const ssize_t count = ::read(master_, buffer, sizeof buffer);
            if (count > 0) seen_.append(buffer, static_cast<std::size_t>(count));
        }
        checked_ = seen_.find(text, checked_) + text.size();
        return true;
    }
    void Type(const std::string& text) { EXPECT_EQ(::write(master_, text.data(), text.size()), ssize_t(text.size())); }
    // Everything shown so far, once nothing more arrives for a tenth of a second.
    const std::string& Seen() {
        pollfd ready{master_, POLLIN, 0};
        while (::poll(&ready, 1, 100) > 0) {
            char buffer[512];
            const ssize_t count = ::read(master_, buffer, sizeof buffer);
            if (count <= 0) break;
            seen_.append(buffer, static_cast<std::size_t>(count));
        }
        return seen_;
    }

private:
    int master_ = -1;
    int terminal_ = -1;
    std::string seen_;
    std::size_t checked_ = 0;
};

bool EchoIsOn(int fd) {
    termios modes{};
    ::tcgetattr(fd, &modes);
    return (modes.c_lflag & ECHO) != 0 && (modes.c_lflag & ISIG) != 0;
}

TEST(TerminalFrontEnd, AsksEachEnabledFieldAndReadsTheSecretWithoutEcho) {
    Pty pty;
    SampleForm form;
    TerminalFrontEnd front_end(pty.terminal(), pty.terminal());
    auto running = std::async(std::launch::async, [&] { return front_end.Run(form); });
    ASSERT_TRUE(pty.WaitFor("Sample Caption\r\nv9"));
    ASSERT_TRUE(pty.WaitFor("Name [old]: "));
    pty.Type("new name\n");
    ASSERT_TRUE(pty.WaitFor("Password (PWD) [empty]: "));
    pty.Type("hunter2\n");
    ASSERT_TRUE(pty.WaitFor("Enabled [no] (y/n): "));
    pty.Type("maybe\n");
    ASSERT_TRUE(pty.WaitFor("Please answer y or n."));
    pty.Type("y\n");
    ASSERT_TRUE(pty.WaitFor("3) WARN"));
    ASSERT_TRUE(pty.WaitFor("Level []: "));
    pty.Type("error\n");
    ASSERT_TRUE(pty.WaitFor("Locked: fixed (not available)"));
    ASSERT_TRUE(pty.WaitFor("1) OK  2) Cancel  3) Details  4) Save (not available)"));
    pty.Type("details\n");
    ASSERT_TRUE(pty.WaitFor("[Details]\r\nline one\r\nline two"));
    ASSERT_TRUE(pty.WaitFor("Password (PWD): set"));
    ASSERT_TRUE(pty.WaitFor("> "));
    pty.Type("1\n");
    ASSERT_EQ(running.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(running.get(), Result::kOk);
    EXPECT_EQ(form.controls_[0].text, "new name");
    EXPECT_EQ(form.controls_[1].text, "hunter2");
    EXPECT_TRUE(form.controls_[2].checked);
    EXPECT_EQ(form.controls_[3].selected, 1);
    EXPECT_EQ(pty.Seen().find("hunter2"), std::string::npos);
    EXPECT_EQ(pty.Seen().find("unseen"), std::string::npos);
    EXPECT_TRUE(EchoIsOn(pty.terminal()));
}

TEST(TerminalFrontEnd, EndOfInputOrAnInterruptInASecretCancelsAndRestoresTheTerminal) {
    struct Case {
        const char* wait_for;
        const char* typed;
    };
    const std::vector<Case> cases = {
        {"Name [old]: ", "\x04"},
        {"Password (PWD) [empty]: ", "abc\x03\n"},
        {"> ", "\x04"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.wait_for);
        Pty pty;
        SampleForm form;
        TerminalFrontEnd front_end(pty.terminal(), pty.terminal());
        auto running = std::async(std::launch::async, [&] { return front_end.Run(form); });
        for (const char* step : {"Name [old]: ", "Password (PWD) [empty]: ", "Enabled", "Level", "> "}) {
            ASSERT_TRUE(pty.WaitFor(step));
            if (std::string(step) == test.wait_for) break;
            pty.Type("\n");
        }
        pty.Type(test.typed);
        ASSERT_EQ(running.wait_for(std::chrono::seconds(2)), std::future_status::ready);
        EXPECT_EQ(running.get(), Result::kCancel);
        EXPECT_EQ(form.controls_[0].text, "old");
        EXPECT_TRUE(EchoIsOn(pty.terminal()));
    }
}

TEST(TerminalFrontEnd, EnterAtTheMenuPressesTheDefaultButtonTheMenuNames) {
    Pty pty;
    SampleForm form;
    TerminalFrontEnd front_end(pty.terminal(), pty.terminal());
    auto running = std::async(std::launch::async, [&] { return front_end.Run(form); });
    for (const char* step : {"Name [old]: ", "Password (PWD) [empty]: ", "Enabled", "Level"}) {
        ASSERT_TRUE(pty.WaitFor(step));
        pty.Type("\n");
    }
    ASSERT_TRUE(pty.WaitFor(
        "Choose (Enter: OK):  1) OK  2) Cancel  3) Details  4) Save (not available)  e) Edit the fields\r\n> "));
    pty.Type("\n");
    ASSERT_EQ(running.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(running.get(), Result::kOk);
    EXPECT_EQ(pty.Seen().find("No such choice"), std::string::npos);
}

// A button that is not available says which fields it waits for, by label and key, and asks them at once.
TEST(TerminalFrontEnd, AnUnavailableButtonNamesTheFieldsItWaitsForAndAsksThem) {
    Pty pty;
    SampleForm form;
    form.empty_required_ = {2};
    form.controls_[1].kind = ControlKind::kText;
    form.opens_at_buttons_ = true;
    TerminalFrontEnd front_end(pty.terminal(), pty.terminal());
    auto running = std::async(std::launch::async, [&] { return front_end.Run(form); });
    // Opening at the buttons shows the fields without asking them.
    ASSERT_TRUE(pty.WaitFor("Sample Caption\r\nv9\r\n  Name: old\r\n  Password (PWD):\r\n"));
    ASSERT_TRUE(pty.WaitFor("> "));
    pty.Type("save\n");
    ASSERT_TRUE(pty.WaitFor("\"Save\" needs Password (PWD) first.\r\n  Password (PWD) []: "));
    pty.Type("typed\n");
    ASSERT_TRUE(pty.WaitFor("> "));
    pty.Type("\n");
    ASSERT_EQ(running.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(running.get(), Result::kOk);
    EXPECT_EQ(form.controls_[1].text, "typed");
    EXPECT_EQ(pty.Seen().find("Name [old]"), std::string::npos);
}

// A report shows its text and its one button; there is nothing in it to keep or clear.
class ReportForm final : public Form {
public:
    std::string Caption() const override { return "Report"; }
    const std::vector<Control>& Controls() const override { return controls_; }
    const std::vector<Button>& Buttons() const override { return buttons_; }
    void SetText(int, const std::string&) override {}
    void SetChecked(int, bool) override {}
    void Select(int, int) override {}
    PressOutcome Press(int, FrontEnd&) override { return PressOutcome::kEndOk; }

private:
    std::vector<Control> controls_{{1, "", ControlKind::kNote, true, true, "All went well.", false, {}, -1, false, ""}};
    std::vector<Button> buttons_{{1, "OK", true}};
};

TEST(TerminalFrontEnd, AFormWithNothingToAnswerShowsNoEditingHint) {
    Pty pty;
    ReportForm report;
    TerminalFrontEnd front_end(pty.terminal(), pty.terminal());
    EXPECT_EQ(front_end.Run(report), Result::kOk);
    ASSERT_TRUE(pty.WaitFor("All went well."));
    EXPECT_EQ(pty.Seen().find("Enter keeps a value"), std::string::npos) << pty.Seen();
}

// A field with a hint under it, and a line of its own above everything.
class HintedForm final : public Form {
public:
    std::string Caption() const override { return "Hinted"; }
    const std::vector<Control>& Controls() const override { return controls_; }
    const std::vector<Button>& Buttons() const override { return buttons_; }
    void SetText(int id, const std::string& text) override { controls_[static_cast<std::size_t>(id - 1)].text = text; }
    void SetChecked(int, bool) override {}
    void Select(int, int) override {}
    PressOutcome Press(int button, FrontEnd&) override {
        return button == 1 ? PressOutcome::kEndOk : PressOutcome::kEndCancel;
    }

    std::vector<Control> controls_{
        {1, "Times are in seconds.", ControlKind::kStaticText, true, true, "", false, {}, -1, false, ""},
        {2, "Query timeout (sec):", ControlKind::kText, true, true, "7", false, {}, -1, false, "QueryTimeout"},
        {3, "0 = disabled.", ControlKind::kStaticText, true, true, "", false, {}, -1, false, ""},
    };
    std::vector<Button> buttons_{{1, "OK", true}, {2, "Cancel", true}};
};

TEST(TerminalFrontEnd, AStaticTextIsShownInItsPlaceAndAHintBeforeItsFieldIsAsked) {
    Pty pty;
    HintedForm form;
    TerminalFrontEnd front_end(pty.terminal(), pty.terminal());
    auto running = std::async(std::launch::async, [&] { return front_end.Run(form); });
    ASSERT_TRUE(pty.WaitFor("    Times are in seconds.\r\n    0 = disabled.\r\n  Query timeout (sec) (QueryTimeout) [7]: "));
    pty.Type("30\n");
    ASSERT_TRUE(pty.WaitFor("> "));
    pty.Type("e\n");
    ASSERT_TRUE(pty.WaitFor("    0 = disabled.\r\n  Query timeout (sec) (QueryTimeout) [30]: "));
    pty.Type("\n");
    ASSERT_TRUE(pty.WaitFor("> "));
    pty.Type("1\n");
    ASSERT_EQ(running.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(running.get(), Result::kOk);
    EXPECT_EQ(form.controls_[1].text, "30");
    // A static text is read, never asked, and shown once each time the fields are.
    const std::string& seen = pty.Seen();
    EXPECT_EQ(seen.find("disabled. ["), std::string::npos) << seen;
    std::size_t hints = 0;
    for (std::size_t at = seen.find("0 = disabled."); at != std::string::npos; at = seen.find("0 = disabled.", at + 1)) ++hints;
    EXPECT_EQ(hints, 2u) << seen;
}

TEST(TerminalFrontEnd, ControlBytesInValuesAreNotSentToTheTerminal) {
    Pty pty;
    SampleForm form;
    form.controls_[0].text = "evil\x1b]0;title\x07";
    TerminalFrontEnd front_end(pty.terminal(), pty.terminal());
    auto running = std::async(std::launch::async, [&] { return front_end.Run(form); });
    ASSERT_TRUE(pty.WaitFor("Name [evil?]0;title?]: "));
    pty.Type("\x04");
    EXPECT_EQ(running.get(), Result::kCancel);
}

TEST(TerminalFrontEnd, WithoutAControllingTerminalNothingCanBeShown) {
    // A child in its own session has no controlling terminal.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::setsid();
        auto front_end = OpenInteractiveFrontEnd();
        SampleForm form;
        ::_exit(front_end->Run(form) == Result::kCannotCreate ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace compat::dialog
