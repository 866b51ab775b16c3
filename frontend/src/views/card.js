// One account card. The element is created once per account id and updated in place,
// so refreshes never rebuild or move what the user is looking at.

import { h, setText, setHidden, setClass, setTitle, setAttr } from '../dom.js';
import { has, hasAll } from '../bridge.js';
import { relativeTime, runningTime } from '../logic/time.js';
import { reloginText } from '../logic/relogin.js';
import { validityClass, validityText } from '../logic/validity.js';
import { deletedElsewhereMark, DELETED_ELSEWHERE_TEXT, DELETED_ELSEWHERE_TIP } from '../logic/deleted-elsewhere.js';
import { icons } from './icons.js';
import { HealthStrip } from './health-strip.js';
import { Thumbnail } from './thumbnail.js';

const STATE_LABELS = { stopped: '未运行', starting: '启动中', online: '在线', failed: '失败' };
const LINK_DOWN_TIP = '很久没收到服务器消息，可能是网络异常或服务器维护';
const SELECT_TIP = '勾选后，「全部启动 / 全部停止」只作用于勾选的账号';

function infoRow(label) {
  const value = h('dd');
  const row = h('div', { class: 'card-row' }, h('dt', { text: label }), value);
  return { row, value };
}

function smallButton(text, icon, onclick, extra = '') {
  return h('button', { class: `btn btn-small ${extra}`, type: 'button', onclick, html: icon ? icons[icon] : undefined },
    h('span', { text }));
}

export class Card {
  /** handlers: { onSelect(id, on), onStart(account, mode), onStop(account), onMenu(anchor, account), onSettings, onScenes, onDelete,
   *  onDeletedElsewhere(account, answer), onLiveView(account) } */
  constructor(account, handlers) {
    this.account = account;
    this.avatarUrl = null;

    this.select = h('input', { type: 'checkbox', 'aria-label': '勾选账号' });
    this.select.addEventListener('change', () => handlers.onSelect(this.account.id, this.select.checked));
    const selectBox = h('label', { class: 'card-select', title: SELECT_TIP }, this.select);
    setHidden(selectBox, !hasAll('StartAll', 'StartAccounts', 'StopAll', 'StopAccounts'));

    this.letter = h('span', { class: 'avatar-letter' });
    this.avatar = h('div', { class: 'avatar', 'aria-hidden': 'true' }, this.letter);
    this.name = h('div', { class: 'card-name' });
    this.uid = h('div', { class: 'card-uid' });
    this.stateDot = h('span', { class: 'dot' });
    this.stateText = h('span');
    this.stateBadge = h('span', { class: 'state' }, this.stateDot, this.stateText);
    this.linkDown = h('span', { class: 'pill pill-down', title: LINK_DOWN_TIP, text: '掉线' });

    this.server = infoRow('服务器');
    this.method = infoRow('登录方式');
    this.lastLogin = infoRow('最后登录');
    this.validity = infoRow('授权有效期');
    this.running = infoRow('运行时长');
    this.error = h('div', { class: 'card-error' });
    this.deletedMark = this.makeDeletedMark(handlers);
    this.health = new HealthStrip('card-health');
    this.health.el.hidden = !has('HealthSummary');
    this.thumb = new Thumbnail(() => handlers.onLiveView?.(this.account));

    this.startBtn = smallButton('启动', 'play', () => handlers.onStart(this.account, ''), 'btn-start');
    this.menuBtn = h('button', {
      class: 'btn btn-small btn-start btn-menu', type: 'button', title: '选择启动方式',
      'aria-label': '选择启动方式', 'aria-haspopup': 'menu', html: icons.chevron,
      onclick: () => handlers.onMenu(this.menuBtn, this.account),
    });
    this.startGroup = h('div', { class: 'split-btn' }, this.startBtn, has('StartAccountMode') ? this.menuBtn : null);
    this.stopBtn = smallButton('停止', 'stop', () => handlers.onStop(this.account), 'btn-stop');
    const settingsBtn = smallButton('设置', 'sliders', () => handlers.onSettings(this.account), 'btn-ghost');
    const scenesBtn = smallButton('场景', 'layers', () => handlers.onScenes(this.account), 'btn-ghost');
    const deleteBtn = smallButton('删除', 'trash', () => handlers.onDelete(this.account), 'btn-ghost btn-ghost-danger');
    setHidden(settingsBtn, !hasAll('GetAccount', 'SaveAccountSettings'));
    setHidden(scenesBtn, !has('LibEval'));
    setHidden(deleteBtn, !has('RemoveAccount'));
    this.canStart = has('StartAccount');
    this.canStop = has('StopAccount');

    this.el = h('article', { class: 'card', dataset: { id: account.id } },
      h('div', { class: 'card-head' },
        selectBox,
        this.avatar,
        h('div', { class: 'card-title' }, this.name, this.uid),
        this.stateBadge, this.linkDown),
      this.thumb.el,
      h('dl', { class: 'card-rows' }, this.server.row, this.method.row, this.lastLogin.row, this.validity.row, this.running.row),
      this.health.el,
      this.deletedMark,
      this.error,
      h('div', { class: 'card-actions' }, this.startGroup, this.stopBtn, h('span', { class: 'spacer' }), settingsBtn, scenesBtn, deleteBtn));
    this.el.draggable = has('ReorderAccounts');
  }

  update(account, selected, now) {
    this.account = account;
    const a = account;
    const running = a.state === 'starting' || a.state === 'online';
    const downPill = a.state === 'online' && !!a.linkDown;

    setClass(this.el, `card state-${STATE_LABELS[a.state] ? a.state : 'stopped'}${selected ? ' is-selected' : ''}`);
    this.select.checked = selected;
    setAttr(this.select, 'aria-label', `勾选 ${a.name || a.uid || a.id}`);
    this.thumb.setAvailable(a.state === 'online');

    this.paintAvatar(a);
    setText(this.name, a.name || '未命名');
    setTitle(this.name, a.name || '未命名');
    setText(this.uid, a.uid ? `UID ${a.uid}` : 'UID —');

    setText(this.stateText, STATE_LABELS[a.state] || a.state || '未运行');
    setClass(this.stateDot, `dot dot-${a.state || 'stopped'}`);
    setTitle(this.stateBadge, a.port ? `调试端口 ${a.port}` : '');
    setHidden(this.stateBadge, downPill);
    setHidden(this.linkDown, !downPill);

    setText(this.server.value, a.serverId || '—');
    setText(this.method.value, a.loginMethod || '—');
    const cls = validityClass(a.credentialExpireAt || 0, now);
    setClass(this.validity.value, cls ? `validity-${cls}` : '');
    setText(this.validity.value, validityText(a.credentialExpireAt || 0, now));

    setHidden(this.deletedMark, !deletedElsewhereMark(a));

    setHidden(this.startGroup, running || !this.canStart);
    setHidden(this.stopBtn, !running || !this.canStop);
    this.tick(now);
  }

  /** "已在其他电脑删除" with the user's two answers; shown while the account carries the mark. */
  makeDeletedMark(handlers) {
    const answers = deletedElsewhereMark({ deletedElsewhere: true }).answers
      .filter((x) => has(x.answer === 'remove' ? 'RemoveDeletedElsewhere' : 'KeepDeletedElsewhere'))
      .map((x) => h('button', {
        class: `btn btn-small ${x.kind === 'danger' ? 'btn-ghost btn-ghost-danger' : 'btn-ghost'}`, type: 'button',
        onclick: () => handlers.onDeletedElsewhere(this.account, x.answer),
      }, h('span', { text: x.text })));
    const mark = h('div', { class: 'card-mark', title: DELETED_ELSEWHERE_TIP, role: 'status' },
      h('span', { class: 'card-mark-text', text: DELETED_ELSEWHERE_TEXT }), h('span', { class: 'card-mark-actions' }, ...answers));
    mark.hidden = true;
    return mark;
  }

  /** The last 24 hours' strip, from the health summary ({ from, to, now, byId }). */
  paintHealth(health, size) {
    if (!health || this.health.el.hidden) return;
    this.health.paint(health.byId.get(this.account.id) || null, health.from, health.to, health.now, size);
  }

  /** The texts that move with the clock. */
  tick(now) {
    const a = this.account;
    setText(this.lastLogin.value, relativeTime(a.lastLoginAt || 0, now));
    setHidden(this.running.row, !a.startedAt);
    if (a.startedAt) setText(this.running.value, runningTime(a.startedAt, now));
    this.paintStatusLine(now);
  }

  /** The re-login the account waits for, else its failure; the cause stays in the tooltip. */
  paintStatusLine(now) {
    const a = this.account;
    const relogin = reloginText(a, now);
    const text = relogin || (a.state === 'failed' && a.lastError) || '';
    setHidden(this.error, !text);
    setText(this.error, text);
    setTitle(this.error, text ? a.lastError || '' : '');
    this.error.classList.toggle('card-relogin', !!relogin);
  }

  paintAvatar(a) {
    setText(this.letter, [...(a.name || a.uid || '?')][0].toUpperCase());
    const url = a.avatar || '';
    if (url === this.avatarUrl) return;
    this.avatarUrl = url;
    this.avatar.querySelector('img')?.remove();
    if (!url) return;
    const img = h('img', { alt: '', referrerpolicy: 'no-referrer', decoding: 'async', loading: 'lazy' });
    img.addEventListener('error', () => img.remove());
    img.src = url;
    this.avatar.append(img);
  }
}
