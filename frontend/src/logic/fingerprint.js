// The cards are redrawn only when this text changes, so it must cover every
// field a card shows that the 3-second poll can change.

const ROW_FIELDS = ['id', 'state', 'name', 'serverId', 'avatar', 'lastError', 'port', 'tokenOk'];

function rowFingerprint(a) {
  const parts = ROW_FIELDS.map((k) => a[k] ?? '');
  parts.push(a.startedAt || 0, a.credentialExpireAt || 0, a.linkDown ? 1 : 0, a.deletedElsewhere === true ? 1 : 0,
    a.reloginAt || 0, a.reloginBackoff ? 1 : 0);
  return parts.join('');
}

export function listFingerprint(list) {
  return list.map(rowFingerprint).join('');
}
