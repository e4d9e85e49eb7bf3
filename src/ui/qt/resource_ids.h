// Ids of dialog 102 and its resources. The Qt window names each control after its id
// (QObject::objectName) and keeps the number in the "controlId" property, so tests and tools find
// a control the way the dialog template names it.
#pragma once

inline constexpr int IDD_UPDATE_DIALOG = 102;
inline constexpr int IDI_MAIN_ICON = 152;

inline constexpr int IDC_PROGRESS = 1003;
inline constexpr int IDC_USB_UPDATE = 1007;
inline constexpr int IDC_DONE_TEXT = -1;
inline constexpr int IDC_HINT = 1008;

inline constexpr const char* CONTROL_ID_PROPERTY = "controlId";
