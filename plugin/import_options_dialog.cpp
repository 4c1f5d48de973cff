/*
 * Runs the modal check box dialog on a local bool and copies it into the 0-or-1 field only on OK,
 * so Cancel keeps the earlier state.
 */
#include "plugin/import_options_dialog.h"

#include "platform/os/dialog.h"

ImportOptionsDialog::ImportOptionsDialog(void*) {}

void ImportOptionsDialog::setShowDebugConsole(bool show) { showDebugConsole = show ? 1 : 0; }

bool ImportOptionsDialog::getShowDebugConsole() const { return showDebugConsole != 0; }

int ImportOptionsDialog::DoModal()
{
    bool box = getShowDebugConsole();
    int result = vendral::os::runCheckBoxDialog("Vendral Import Options", "Show Debug Console", &box);
    if (result == vendral::os::kDialogOk)
        setShowDebugConsole(box);
    return result;
}
