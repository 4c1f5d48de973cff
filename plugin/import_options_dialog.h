// The options dialog: "Vendral Import Options" with the one check box "Show Debug Console",
// OK and Cancel, run modally (see platform/os/dialog.h for how it is shown and answered).
#pragma once

class ImportOptionsDialog {
public:
    // There is no parent window on this platform; the argument is kept for the host's form.
    explicit ImportOptionsDialog(void* parent = nullptr);

    void setShowDebugConsole(bool show);
    bool getShowDebugConsole() const;

    // 1 (OK: showDebugConsole holds the box's state) or 2 (Cancel: unchanged).
    int DoModal();

    int showDebugConsole = 0; // 0 or 1, exchanged with the check box
};
