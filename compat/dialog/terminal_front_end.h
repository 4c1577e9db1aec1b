#pragma once

#include "compat/dialog/form.h"

#include <memory>
#include <optional>
#include <string>

namespace compat::dialog {

// Shows forms as line prompts on a terminal: the caption and banner, then each visible field in order
// (Enter keeps a value, "-" clears it; choices go by number or name; disabled fields are shown, not
// asked), then a menu of the buttons. A field is shown by its label and the key it sets. A form that opens
// at its buttons has its fields shown, not asked. Choosing a button that is not available names the fields
// it waits for and asks them. Secret fields are read with echo off and shown only as set or empty.
// End of input cancels the form. The terminal's modes are restored before every return.
class TerminalFrontEnd final : public FrontEnd {
public:
    // Works on the given descriptors, which it does not close; the input should be a terminal for secrets
    // to be read without echo.
    TerminalFrontEnd(int input_fd, int output_fd);
    ~TerminalFrontEnd() override;
    TerminalFrontEnd(const TerminalFrontEnd&) = delete;
    TerminalFrontEnd& operator=(const TerminalFrontEnd&) = delete;

    // The front end of the process's controlling terminal, opened by itself (never the application's
    // standard input or output); none when the process has no controlling terminal.
    static std::unique_ptr<TerminalFrontEnd> OpenControllingTerminal();

    Result Run(Form& form) override;
    void ShowMessage(const std::string& caption, const std::string& text) override;

private:
    // One input line without its end; none at end of input.
    std::optional<std::string> ReadLine();
    // Shows the prompt and reads a line with echo and the interrupt keys off; none at end of input or
    // when the user pressed Ctrl-C.
    std::optional<std::string> ReadSecretLine(const std::string& prompt);
    void Write(const std::string& text);

    // False at end of input.
    bool AskControl(Form& form, int control_id);
    bool AskAllControls(Form& form);
    void ShowControls(const Form& form);

    int input_fd_;
    int output_fd_;
    bool owns_fds_ = false;
};

// The front end for a request that was handed a window: the controlling terminal when there is one,
// else one that cannot show anything.
std::unique_ptr<FrontEnd> OpenInteractiveFrontEnd();

}  // namespace compat::dialog
