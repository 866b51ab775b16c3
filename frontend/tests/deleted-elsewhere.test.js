import { test } from 'node:test';
import assert from 'node:assert/strict';
import { deletedElsewhereMark, deletedElsewhereCall } from '../src/logic/deleted-elsewhere.js';
import { acknowledgeOperation } from '../src/logic/notices.js';
import { listFingerprint } from '../src/logic/fingerprint.js';

const account = { id: 'a-1', uid: '100', name: '甲', state: 'stopped' };

test('the mark of an account deleted on another computer', () => {
  for (const [name, a] of [['no account', null], ['unmarked', account], ['not a flag', { ...account, deletedElsewhere: 'yes' }]]) {
    assert.equal(deletedElsewhereMark(a), null, name);
  }
  const mark = deletedElsewhereMark({ ...account, deletedElsewhere: true });
  assert.equal(mark.text, '已在其他电脑删除');
  assert.deepEqual(mark.answers.map((x) => x.text), ['删除', '保留并重新上传']);
});

test('each answer goes to its operation', () => {
  assert.deepEqual(deletedElsewhereCall('remove', account, true), ['RemoveDeletedElsewhere', 'a-1', true]);
  assert.deepEqual(deletedElsewhereCall('remove', account), ['RemoveDeletedElsewhere', 'a-1', false]);
  assert.deepEqual(deletedElsewhereCall('keep', account, true), ['KeepDeletedElsewhere', 'a-1']);
  assert.equal(deletedElsewhereCall('other', account), null);
});

test('the card is redrawn when the mark comes or goes', () => {
  assert.notEqual(listFingerprint([account]), listFingerprint([{ ...account, deletedElsewhere: true }]));
});

test('closing a damaged sync file notice tells the program', () => {
  assert.equal(acknowledgeOperation('accsync-unreadable'), 'AcknowledgeSyncNotice');
  assert.equal(acknowledgeOperation('cloudseen-unreadable'), 'AcknowledgeSyncNotice');
  for (const kind of ['settings-unreadable', 'credentials-unreadable', '', 'toString', '__proto__']) {
    assert.equal(acknowledgeOperation(kind), '', kind);
  }
});
