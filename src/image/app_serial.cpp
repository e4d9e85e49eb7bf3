// The dialog's side of the identity handshake: its serial words in, its App_Serial words out.
#include "app/update_dlg.h"
#include "image/identity.h"

void CUpdateDlg::InstallMaskWords() { InstallMaskWordsIntoTable(); }

void CUpdateDlg::DeriveAppSerial() { DeriveAppSerialWords(m_DevSerial, m_AppSerial); }
