import { test } from 'node:test';
import assert from 'node:assert/strict';
import { listFingerprint } from '../src/logic/fingerprint.js';

const base = {
  id: 'a1', state: 'online', name: '甲', serverId: '12', avatar: 'http://x/a.png', lastError: '',
  port: 19222, tokenOk: true, startedAt: 1000, credentialExpireAt: 2000, linkDown: false,
  uid: '777', lastLoginAt: 5, scene: 'Main', loginMethod: '微信', settings: { headless: false },
};

test('every shown live field changes the fingerprint', () => {
  const changes = {
    id: 'a2', state: 'failed', name: '乙', serverId: '13', avatar: '', lastError: '超时',
    port: 19223, tokenOk: false, startedAt: 1001, credentialExpireAt: 2001, linkDown: true,
    reloginAt: 3000, reloginBackoff: true,
  };
  const before = listFingerprint([base]);
  for (const [key, value] of Object.entries(changes)) {
    assert.notEqual(listFingerprint([{ ...base, [key]: value }]), before, key);
  }
});

test('fields outside the fingerprint leave it alone', () => {
  const before = listFingerprint([base]);
  for (const [key, value] of Object.entries({ uid: '778', lastLoginAt: 6, scene: 'Launch', settings: {} })) {
    assert.equal(listFingerprint([{ ...base, [key]: value }]), before, key);
  }
});

test('absent optional keys read as their zero values', () => {
  const { startedAt, credentialExpireAt, linkDown, lastError, ...rest } = base;
  const explicit = { ...rest, startedAt: 0, credentialExpireAt: 0, linkDown: false, lastError: '' };
  assert.equal(listFingerprint([rest]), listFingerprint([explicit]));
});

test('order of accounts matters', () => {
  const other = { ...base, id: 'b1' };
  assert.notEqual(listFingerprint([base, other]), listFingerprint([other, base]));
  assert.equal(listFingerprint([]), '');
});
