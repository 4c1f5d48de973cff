// A modal dialog with one check box and the buttons OK and Cancel (the equivalent of a
// CDialog with one exchanged check box).
//
// Where the answer comes from, in this order:
// 1. The environment variable VENDRAL_OPTIONS_ANSWER, for scripts and tests: "debug-on" or
//    "debug-off" acts as if the user had set the box so and pressed OK; "cancel" (or any other
//    text) as if Cancel had been pressed. (The one box of the plug-in is its debug setting.)
// 2. The controlling terminal (/dev/tty), on which a small text dialog is drawn below the
//    cursor and erased afterwards: Tab or the arrow keys move the focus (OK, Cancel, check box,
//    the tab order), Space toggles the box or presses the focused button, Enter presses the
//    focused button (OK when the box has the focus), Escape or Ctrl-C cancels. The focus starts
//    on OK.
// 3. No terminal: Cancel.
#pragma once

namespace vendral::os {

inline constexpr int kDialogOk = 1;
inline constexpr int kDialogCancel = 2;

inline constexpr const char kDialogAnswerVariable[] = "VENDRAL_OPTIONS_ANSWER";

// title and label are UTF-8. checked is the box's state on entry; it is changed only when the
// result is kDialogOk. Returns kDialogOk or kDialogCancel.
int runCheckBoxDialog(const char* title, const char* label, bool* checked);

} // namespace vendral::os
