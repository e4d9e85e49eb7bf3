#include "text/res/notice_table.h"

// The failure sentences share their opening with TXT_UPDATE_FAILED, so the notice reads as the
// failure the framed protocol's message box reports. Each fits the notice line in two lines.
const NoticeTableEntry kNoticeTable[11] = {
    {0, "固件更新失败：手柄已被拔出。", "Update failed: the controller was removed."},
    {1, "固件更新失败：手柄拒绝了更新。", "Update failed: the controller refused the update."},
    {2, "固件更新失败：手柄停止了响应。", "Update failed: the controller stopped answering."},
    {3, "固件更新失败：无法向手柄发送数据。",
     "Update failed: data could not be sent to the controller."},
    {4, "固件更新失败：无法使用该固件文件。", "Update failed: the firmware file cannot be used."},
    {5, "固件更新失败：另一个程序正在使用手柄。",
     "Update failed: another program is using the controller."},
    {6, "固件更新失败：请先让手柄进入 BOOT 模式。",
     "Update failed: put the controller in BOOT mode first."},
    {7, "固件更新失败：更新被中止。", "Update failed: the update was stopped."},
    {8, "固件更新失败：更新没有完成。", "Update failed: the update did not finish."},
    {9, "找到了手柄，但当前用户无权打开它。", "Controller found, but this user may not open it."},
    // %s: the controller's path, then the udev rule's path.
    {10, "无法打开 %s 处的手柄：请安装 udev 规则 %s（软件包会安装它），然后拔下手柄再重新插入。",
     "The controller at %s cannot be opened: install the udev rule %s (the package installs it), "
     "then unplug and replug the controller."},
};
