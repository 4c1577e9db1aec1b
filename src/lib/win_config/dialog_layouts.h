#pragma once

#include "compat/dialog/form.h"

#include <array>
#include <optional>
#include <span>
#include <string_view>

// The editable controls of the data-source dialogs: control number, label and kind, one table per dialog
// in the dialog's own order. The setting each control edits is found by its number in the dialog field
// table of the connection-setting keys.
struct ControlLayout {
    int id;
    const char* label;
    compat::dialog::ControlKind kind;
};

// Buttons every dialog shares.
inline constexpr int kOkButton = 1;
inline constexpr int kCancelButton = 2;

std::span<const ControlLayout> MainDialogLayout();
std::span<const ControlLayout> AuthDialogLayout();
std::span<const ControlLayout> LoggingDialogLayout();
std::span<const ControlLayout> AdvancedDialogLayout();
std::span<const ControlLayout> ProxyDialogLayout();
std::span<const ControlLayout> EndpointDialogLayout();

// The dialogs whose fields make up a data source, in the order they are shown.
std::array<std::span<const ControlLayout>, 6> DataSourceDialogLayouts();
// The field of the data-source dialogs that edits the key (in any letter case), if any does.
std::optional<ControlLayout> FindFieldOfKey(std::string_view key);
