// The card's line for an account waiting for its automatic re-login.

import { MINUTE } from './time.js';

/** "将在 N 分钟后自动重登", or "在别处登录中，N 分钟后再试" while another terminal keeps
 *  logging in; '' when no re-login is armed or the account already runs again. */
export function reloginText(a, now) {
  if (!a.reloginAt || a.state === 'starting' || a.state === 'online') return '';
  // Rounded up: "0 分钟后" would read as "now" for a start still half a minute away.
  const minutes = Math.max(1, Math.ceil((a.reloginAt - now) / MINUTE));
  return a.reloginBackoff ? `在别处登录中，${minutes} 分钟后再试` : `将在 ${minutes} 分钟后自动重登`;
}
