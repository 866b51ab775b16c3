// An account the program found deleted from the cloud by another computer: kept here until
// the user says what to do with it (the card shows the mark and the two answers).

export const DELETED_ELSEWHERE_TEXT = '已在其他电脑删除';
export const DELETED_ELSEWHERE_TIP = '云端已没有这个账号（在其他电脑上删除了）。本机先保留，不会再上传；请选择删除，或保留并重新上传到云端。';

/** The mark a card shows, or null: { text, tip, answers: [{ answer, text, kind }] } in button order. */
export function deletedElsewhereMark(account) {
  if (!account || account.deletedElsewhere !== true) return null;
  return {
    text: DELETED_ELSEWHERE_TEXT,
    tip: DELETED_ELSEWHERE_TIP,
    answers: [
      { answer: 'remove', text: '删除', kind: 'danger' },
      { answer: 'keep', text: '保留并重新上传', kind: 'plain' },
    ],
  };
}

/** The bridge operation that carries an answer, with its arguments after the account id. */
export function deletedElsewhereCall(answer, account, deleteProfile = false) {
  if (answer === 'remove') return ['RemoveDeletedElsewhere', account.id, !!deleteProfile];
  if (answer === 'keep') return ['KeepDeletedElsewhere', account.id];
  return null;
}
