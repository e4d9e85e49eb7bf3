#include "text/res/string_table.h"

// Offset 13 differs in content between the languages, and 6 and 16 are the same in both; the
// table keeps them as they are.
const StringTableEntry kStringTable[34] = {
    {129, "搜索"},
    {130, "更新"},
    {131, "正在更新固件,是否立即停止？"},
    {132, "文件类型中显示的内容"},
    {133, "升级成功。"},
    {134, "固件版本"},
    {135, "Tolvex Update v2.00"},
    {136, "固件更新失败"},
    {137, "正在搜索蓝牙设备"},
    {138, "警告"},
    {139, "打开蓝牙设备错误"},
    {140, "固件更新失败,请将手柄工作在 BOOT 模式"},
    {141, "USB 升级"},
    {142, "请升级到最新版本"},
    {143, "1. 按住配对键并插入PC。\r\n\r\n2. 点击 USB 升级按钮，选择升级文件升级。"},
    {144, "当前版本为"},
    {145, "* If anything wrong. Hold START 8 seconds can reset controller. You can try to update "
          "firmware again"},

    {238, "Search"},
    {239, "Update"},
    {240, "The new firmware is updating,and it is turned off"},
    {241, "File type"},
    {242, "Firmware upgraded!"},
    {243, "Fw"},
    {244, "Tolvex Update v2.00"},
    {245, "Firmware update failure"},
    {246, "Searching for Bluetooth devices"},
    {247, "warning"},
    {248, "Open bluetooth error"},
    {249, "Firmware update failure, please handle work in BOOT mode"},
    {250, "USB Update"},
    {251, "1. Hold down pair button and connect to PC via USB cable.\r\n\r\n2. Click \"USB Update\" "
          "button and select firmware file."},
    {252, "1. Hold down pair button and connect to PC via USB cable.\r\n\r\n2. Click \"USB Update\" "
          "button and select firmware file."},
    {253, "and current is"},
    {254, "* If anything wrong. Hold START 8 seconds can reset controller. You can try to update "
          "firmware again"},
};
