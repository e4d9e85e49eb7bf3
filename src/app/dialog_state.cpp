#include "app/dialog_state.h"

std::atomic<CUpdateDlg*> g_pMainDlg{nullptr};
std::atomic<uint32_t> g_DevVersion{0};
std::atomic<bool> g_bDevVersionKnown{false};
std::atomic<uint32_t> g_UpdateState{0};
std::atomic<int32_t> g_bStopUsbThread{0};
uint8_t g_RxReport[64];
uint8_t g_TxFrame[64];
std::mutex g_TxFrameLock;
std::atomic<uint32_t> g_FirmwareType{0};
BlockInfoRecord g_BlockInfo[2];
