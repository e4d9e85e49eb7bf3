// Ids of dialog 102 and its resources, for the resource script and the code alike (hence macros:
// the resource compiler reads only the preprocessor's forms).
#pragma once

#define IDD_UPDATE_DIALOG 102
#define IDI_MAIN_ICON 152

#define IDC_PROGRESS 1003
#define IDC_USB_UPDATE 1007
#define IDC_DONE_TEXT -1
#define IDC_HINT 1008
