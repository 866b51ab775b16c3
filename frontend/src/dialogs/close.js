// "关闭窗口": asked when the user closes the main window.

import { h } from '../dom.js';
import { call, has } from '../bridge.js';
import { toastError } from '../views/toast.js';
import { openDialog, isDialogOpen } from './dialog.js';

export function openCloseDialog() {
  if (isDialogOpen('close')) return;
  openDialog({
    title: '关闭窗口',
    kind: 'close',
    // Over whatever is open: "取消" leaves a capture running and a form as it was.
    over: true,
    body: h('p', { class: 'dialog-lead', text: '最小化到托盘后程序继续在后台运行，账号照常挂机；点右下角通知区域的图标可以把窗口叫回来。' }),
    buttons: [
      has('MinimizeToTray') ? { text: '最小化到托盘', kind: 'primary', action: () => call('MinimizeToTray') } : null,
      'cancel',
      has('QuitApp') ? {
        text: '退出程序',
        kind: 'danger',
        note: '停止所有账号并关闭游戏窗口',
        action: async () => {
          try {
            await call('QuitApp');
          } catch (e) {
            toastError(`退出失败: ${e.message}`);
            return false;
          }
          return true;
        },
      } : null,
    ],
  });
}
