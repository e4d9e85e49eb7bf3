/*
 * Defines process-wide update state that starts out null, zero or unlocked.
 */
#include "app/dialog_state.h"

std::atomic<CUpdateDlg*> g_pMainDlg{nullptr};
std::atomic<uint32_t> g_UpdateState{0};
std::atomic<int32_t> g_bStopUsbThread{0};
uint8_t g_RxReport[64];
uint8_t g_TxFrame[64];
std::mutex g_TxFrameLock;
