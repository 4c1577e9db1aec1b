/*
 * Runs forms as a question-and-answer dialogue on a terminal. Run prints the heading, asks each
 * control in turn or only shows them, then loops over a numbered button menu until a press ends
 * the form or the input ends. Answers go straight into the form, which may change its controls and
 * buttons in response, so they are looked up again rather than kept across edits. Write and
 * ReadLine carry the terminal traffic, and ReadSecretLine wraps them with echo turned off. An
 * ended input travels up as an empty optional or false and becomes Cancel.
 */
#include "compat/dialog/terminal_front_end.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string_view>
#include <vector>

namespace compat::dialog {
namespace {

// Typed alone, this empties a text, a secret or an editable choice. An empty answer cannot do
// that, because it means the value is kept.
constexpr const char* kClearValue = "-";

// Changes ASCII letters only, whatever the locale; the bytes of UTF-8 characters pass unchanged.
std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

// Stored values are shown as they are, except control bytes, which could drive the terminal.
std::string Printable(std::string_view text) {
    std::string shown(text);
    for (char& c : shown) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and compare below
        // 0x20; the cast keeps it from turning into '?'.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) c = '?';
    }
    return shown;
}

// Several lines of text (a report, a message): line breaks kept, carriage returns dropped.
std::string PrintableLines(std::string_view text) {
    std::string shown;
    for (const char c : text) {
        if (c == '\r') continue;
        // Each other character is filtered alone, so "a\r\nb\t" comes out as "a", a line break and
        // "b?".
        shown += c == '\n' ? std::string("\n") : Printable(std::string_view(&c, 1));
    }
    return shown;
}

std::optional<int> ParseNumber(std::string_view text) {
    // At most four digits, so the result stays within 9999 and cannot overflow. "12" gives 12,
    // "007" gives 7, and "-1" or "2x" gives nothing.
    if (text.empty() || text.size() > 4) return std::nullopt;
    int number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return number;
}

// The pointer leads into the form's own list, so it should not be used after an edit or a press
// that may change that list.
const Control* FindControl(const Form& form, int id) {
    for (const Control& control : form.Controls()) {
        if (control.id == id) return &control;
    }
    return nullptr;
}

std::string LowerWithoutSpaces(std::string_view text) {
    std::string kept;
    for (const char c : text) {
        if (c != ' ') kept += c;
    }
    return Lower(kept);
}

// The label without its closing colon, followed by the key the field sets when the label does not
// already spell it: "Database (Schema)", "Catalog".
std::string FieldName(const Control& control) {
    std::string_view label = control.label;
    while (!label.empty() && (label.back() == ':' || label.back() == ' ')) label.remove_suffix(1);
    std::string shown = Printable(label);
    // Case and spaces do not count: a label "User ID:" with the key "UserID" is shown as "User ID"
    // alone.
    if (!control.name.empty() && LowerWithoutSpaces(label) != LowerWithoutSpaces(control.name)) {
        shown += " (" + Printable(control.name) + ")";
    }
    return shown;
}

// Ids without a control are skipped, so the result can be empty even when ids is not.
std::string JoinFieldNames(const Form& form, const std::vector<int>& ids) {
    std::string joined;
    for (const int id : ids) {
        const Control* control = FindControl(form, id);
        if (control != nullptr) joined += (joined.empty() ? "" : ", ") + FieldName(*control);
    }
    return joined;
}

std::string ShownValue(const Control& control) {
    switch (control.kind) {
        // A secret's text stays off the screen; only whether there is one is told.
        case ControlKind::kSecret: return control.text.empty() ? "empty" : "set";
        case ControlKind::kCheckBox: return control.checked ? "yes" : "no";
        default: return Printable(control.text);
    }
}

bool IsAnswerable(const Control& control) {
    return control.visible && control.enabled && control.kind != ControlKind::kNote &&
           control.kind != ControlKind::kStaticText;
}

// A static text that sits under a shown field, perhaps below other such texts: a hint on that field.
bool IsHintOfField(const std::vector<Control>& controls, std::size_t index) {
    while (index > 0 && controls[index - 1].kind == ControlKind::kStaticText) --index;
    // With a field at 0 and static texts at 1 and 2, index 2 walks back to 1 and looks at the
    // field. A text with no field before it reaches index 0 and is no hint.
    return index > 0 && controls[index - 1].visible;
}

// A hidden text gives an empty string, so callers can write the result without a check.
std::string StaticTextLine(const Control& control) {
    return control.visible ? "    " + Printable(control.label) + "\n" : std::string();
}

// A field the user cannot change now: shown with its value, not asked.
std::string DescribeUnavailable(const Control& control) {
    const std::string value = ShownValue(control);
    return "  " + FieldName(control) + ":" + (value.empty() ? "" : " " + value) + " (not available)\n";
}

// Echo and the interrupt keys are off while a secret is typed, and back as they were on every way out.
class SecretInputMode {
public:
    explicit SecretInputMode(int fd) : fd_(fd) {
        // Fails when the input is no terminal, such as a pipe; active_ then stays false and the
        // destructor leaves the descriptor alone.
        if (::tcgetattr(fd_, &saved_) != 0) return;
        termios quiet = saved_;
        // With ISIG off, Ctrl-C cannot end the process while echo is still disabled.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ISIG);
        // The user's Enter still moves the cursor to a new line, though the typed characters stay
        // hidden.
        quiet.c_lflag |= ECHONL;
        active_ = ::tcsetattr(fd_, TCSANOW, &quiet) == 0;
    }
    ~SecretInputMode() {
        if (active_) ::tcsetattr(fd_, TCSANOW, &saved_);
    }
    SecretInputMode(const SecretInputMode&) = delete;
    SecretInputMode& operator=(const SecretInputMode&) = delete;

private:
    int fd_;
    termios saved_{};
    bool active_ = false;
};

}  // namespace

TerminalFrontEnd::TerminalFrontEnd(int input_fd, int output_fd) : input_fd_(input_fd), output_fd_(output_fd) {}

TerminalFrontEnd::~TerminalFrontEnd() {
    // An owned terminal is one descriptor used for both directions, so it is closed once.
    // Descriptors given to the constructor stay the caller's.
    if (owns_fds_) ::close(input_fd_);
}

std::unique_ptr<TerminalFrontEnd> TerminalFrontEnd::OpenControllingTerminal() {
    // Reaches the user even when standard input and output are redirected, and fails when the
    // process has no controlling terminal. O_CLOEXEC keeps the descriptor out of programs the
    // process starts.
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    auto front_end = std::make_unique<TerminalFrontEnd>(fd, fd);
    front_end->owns_fds_ = true;
    return front_end;
}

// Does not return null: without a terminal the caller gets a front end whose Run answers
// kCannotCreate.
std::unique_ptr<FrontEnd> OpenInteractiveFrontEnd() {
    if (auto terminal = TerminalFrontEnd::OpenControllingTerminal()) return terminal;
    return std::make_unique<NoFrontEnd>();
}

void TerminalFrontEnd::Write(const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        // A write may take only part of the text, so the loop goes on from where it stopped. An
        // interrupted call is repeated; any other error drops the rest without a report.
        const ssize_t count = ::write(output_fd_, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return;
        written += static_cast<std::size_t>(count);
    }
}

std::optional<std::string> TerminalFrontEnd::ReadLine() {
    std::string line;
    bool any = false;
    bool ended = false;
    for (;;) {
        char c = 0;
        // One byte at a time, so that nothing after the line break is consumed and the next read
        // finds it.
        const ssize_t count = ::read(input_fd_, &c, 1);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        any = true;
        if (c == '\n') {
            ended = true;
            break;
        }
        line.push_back(c);
    }
    // Ctrl-D leaves the cursor after the prompt: what is written next starts a line of its own.
    if (!ended) Write("\n");
    // A bare Enter gives an empty string, while an end of input before any byte gives nothing.
    // Callers depend on the difference: the first keeps a value, the second cancels. Text cut off
    // by the end of input is still returned as a line.
    if (!any) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

std::optional<std::string> TerminalFrontEnd::ReadSecretLine(const std::string& prompt) {
    // Declared outside the block so that the line outlives the quiet mode, which ends before the
    // answer is examined.
    std::optional<std::string> line;
    {
        // Quiet before the prompt shows, so that nothing typed after it is ever echoed.
        SecretInputMode quiet(input_fd_);
        Write(prompt);
        line = ReadLine();
    }
    // With the interrupt keys off, Ctrl-C arrives as a byte: the user wants out.
    if (line && line->find('\x03') != std::string::npos) return std::nullopt;
    return line;
}

// Shows the current state without asking: used when a form opens at its buttons and after a press
// that left it open.
void TerminalFrontEnd::ShowControls(const Form& form) {
    for (const Control& control : form.Controls()) {
        if (!control.visible) continue;
        if (control.kind == ControlKind::kNote) {
            Write((control.label.empty() ? "" : control.label + "\n") + PrintableLines(control.text) + "\n");
            continue;
        }
        if (control.kind == ControlKind::kStaticText) {
            Write(StaticTextLine(control));
            continue;
        }
        const std::string value = ShownValue(control);
        Write(control.enabled ? "  " + FieldName(control) + ":" + (value.empty() ? "" : " " + value) + "\n"
                              : DescribeUnavailable(control));
    }
}

// False means the user is gone or gave up (end of input, or Ctrl-C in a secret) and makes Run
// cancel. True covers an answer, a kept value and a control that cannot be asked. An answer that
// does not fit repeats the question, and the control is looked up afresh each time.
bool TerminalFrontEnd::AskControl(Form& form, int control_id) {
    for (;;) {
        const Control* control = FindControl(form, control_id);
        if (control == nullptr || !control->visible || control->kind == ControlKind::kStaticText) return true;
        if (control->kind == ControlKind::kNote) {
            Write((control->label.empty() ? "" : control->label + "\n") + PrintableLines(control->text) + "\n");
            return true;
        }
        if (!control->enabled) {
            Write(DescribeUnavailable(*control));
            return true;
        }
        if (control->kind == ControlKind::kChoice) {
            for (std::size_t i = 0; i < control->choices.size(); ++i) {
                Write("    " + std::to_string(i + 1) + ") " + Printable(control->choices[i]) + "\n");
            }
        }
        const std::string hint = control->kind == ControlKind::kCheckBox ? " (y/n)" : "";
        const std::string prompt = "  " + FieldName(*control) + " [" + ShownValue(*control) + "]" + hint + ": ";
        std::optional<std::string> line;
        if (control->kind == ControlKind::kSecret) {
            line = ReadSecretLine(prompt);
        } else {
            Write(prompt);
            line = ReadLine();
        }
        if (!line) return false;
        if (line->empty()) return true;
        const std::string answer = *line;
        switch (control->kind) {
            case ControlKind::kText:
            case ControlKind::kSecret:
                form.SetText(control_id, answer == kClearValue ? std::string() : answer);
                return true;
            case ControlKind::kCheckBox: {
                const std::string lower = Lower(answer);
                if (lower == "y" || lower == "yes" || lower == "1") {
                    form.SetChecked(control_id, true);
                    return true;
                }
                if (lower == "n" || lower == "no" || lower == "0") {
                    form.SetChecked(control_id, false);
                    return true;
                }
                Write("  Please answer y or n.\n");
                continue;
            }
            case ControlKind::kChoice: {
                const std::optional<int> number = ParseNumber(answer);
                // The list is shown from 1, the form counts from 0. A number out of range is tried
                // as a name next: with entries "10" and "20", the answer "2" selects the second by
                // position, and "20" selects it by name.
                if (number && *number >= 1 && static_cast<std::size_t>(*number) <= control->choices.size()) {
                    form.Select(control_id, *number - 1);
                    return true;
                }
                for (std::size_t i = 0; i < control->choices.size(); ++i) {
                    if (Lower(control->choices[i]) == Lower(answer)) {
                        form.Select(control_id, static_cast<int>(i));
                        return true;
                    }
                }
                // Reached only when the answer is neither a position nor an entry's name, so
                // typing a listed name selects that entry instead of storing free text.
                if (control->editable) {
                    form.SetText(control_id, answer == kClearValue ? std::string() : answer);
                    return true;
                }
                Write("  No such entry; give its number or its name.\n");
                // Leaves the switch and goes round the outer loop, which shows the entries and
                // asks again.
                continue;
            }
            case ControlKind::kNote:
            case ControlKind::kStaticText: return true;
        }
    }
}

bool TerminalFrontEnd::AskAllControls(Form& form) {
    // The hint is for forms with something to answer; a report (notes only) has nothing to keep or clear.
    const auto& controls = form.Controls();
    if (std::any_of(controls.begin(), controls.end(), IsAnswerable)) Write("(Enter keeps a value, \"-\" clears it.)\n");
    // Controls are asked by position: an answer may show or hide the controls after it.
    for (std::size_t i = 0; i < form.Controls().size(); ++i) {
        // Fetched anew on each pass, since the previous answer may have changed the form's list.
        const Control& control = form.Controls()[i];
        if (control.kind == ControlKind::kStaticText) {
            // The hints under a field are read before it is answered; a text under nothing shown stands alone.
            if (!IsHintOfField(form.Controls(), i)) Write(StaticTextLine(control));
            continue;
        }
        if (control.visible) {
            // With a field at 0 and hints at 1 and 2, both are written here before the question;
            // the passes for 1 and 2 then skip them.
            for (std::size_t hint = i + 1;
                 hint < form.Controls().size() && form.Controls()[hint].kind == ControlKind::kStaticText; ++hint) {
                Write(StaticTextLine(form.Controls()[hint]));
            }
        }
        if (!AskControl(form, control.id)) return false;
    }
    return true;
}

// The form is asked for its caption, controls and buttons again after each press, so the screen
// follows whatever the press changed.
Result TerminalFrontEnd::Run(Form& form) {
    const auto heading = [&] {
        Write("\n" + form.Caption() + "\n");
        const std::string banner = form.Banner();
        if (!banner.empty()) Write(banner + "\n");
    };
    heading();
    if (form.OpensAtTheButtons()) {
        ShowControls(form);
    } else if (!AskAllControls(form)) {
        return Result::kCancel;
    }
    // An empty result means the form stays open and the loop goes on.
    const auto ended = [](PressOutcome outcome) -> std::optional<Result> {
        if (outcome == PressOutcome::kEndOk) return Result::kOk;
        if (outcome == PressOutcome::kEndCancel) return Result::kCancel;
        return std::nullopt;
    };
    // A form with one button (a report, a passcode) needs no menu.
    if (form.Buttons().size() == 1 && form.Buttons().front().enabled) {
        if (auto result = ended(form.Press(form.Buttons().front().id, *this))) return *result;
    }
    for (;;) {
        const auto& buttons = form.Buttons();
        const int default_id = form.DefaultButton();
        const auto default_button = std::find_if(buttons.begin(), buttons.end(),
                                                 [default_id](const Button& button) { return button.id == default_id; });
        // Enter presses the default button, and the menu says which one that is.
        std::string menu = default_button == buttons.end() ? "Choose:" : "Choose (Enter: " + default_button->label + "):";
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            menu += "  " + std::to_string(i + 1) + ") " + buttons[i].label + (buttons[i].enabled ? "" : " (not available)");
        }
        Write(menu + "  e) Edit the fields\n> ");
        const std::optional<std::string> line = ReadLine();
        if (!line) return Result::kCancel;
        const std::string answer = Lower(*line);
        // Checked before the buttons, so a button labelled "E" or "Edit" can be chosen only by its
        // number.
        if (answer == "e" || answer == "edit") {
            if (!AskAllControls(form)) return Result::kCancel;
            continue;
        }
        const Button* chosen = nullptr;
        // Enter without a default button leaves nothing chosen and falls to the "No such choice"
        // answer.
        if (answer.empty() && default_button != buttons.end()) chosen = &*default_button;
        const std::optional<int> number = ParseNumber(answer);
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            // Matches the position counted from 1 or the whole label, case aside: "2" or "cancel"
            // both find a second button labelled "Cancel".
            if ((number && static_cast<std::size_t>(*number) == i + 1) || Lower(buttons[i].label) == answer) {
                chosen = &buttons[i];
            }
        }
        if (chosen == nullptr) {
            Write("No such choice.\n");
            continue;
        }
        if (!chosen->enabled) {
            // Name what is missing and ask for it at once, rather than leave the user to search the form.
            const std::vector<int> empty = form.EmptyRequiredControls();
            const std::string names = JoinFieldNames(form, empty);
            // The form named no field, or none that it has, so only a general message is possible.
            if (names.empty()) {
                Write("\"" + chosen->label + "\" is not available until the required fields are filled.\n");
                continue;
            }
            Write("\"" + chosen->label + "\" needs " + names + " first.\n");
            // The ids were taken before the first answer, so each listed field is asked once even
            // as answers change what is still missing. Nothing is pressed afterwards: the menu
            // returns with the buttons' new state.
            for (const int id : empty) {
                if (!AskControl(form, id)) return Result::kCancel;
            }
            continue;
        }
        const int button_id = chosen->id;
        if (auto result = ended(form.Press(button_id, *this))) return *result;
        heading();
        ShowControls(form);
        // After a refused press the form may point to the field at fault, which is asked straight
        // away; 0 means none.
        if (const int focus = form.FocusedControl(); focus != 0) {
            if (!AskControl(form, focus)) return Result::kCancel;
        }
    }
}

// When a form calls this from within Press, the message lands between the user's choice and the
// heading Run prints again if the form stays open.
void TerminalFrontEnd::ShowMessage(const std::string& caption, const std::string& text) {
    Write("\n[" + caption + "]\n" + PrintableLines(text) + "\n");
}

}  // namespace compat::dialog
