import { test } from 'node:test';
import assert from 'node:assert/strict';
import { compareVersions, releaseNotesDue, releaseNotesBetween, newestReleaseNotes } from '../src/logic/versions.js';

test('versions compare numerically, part by part', () => {
  const cases = [
    ['1.0.10', '1.0.9', 1],
    ['1.0.9', '1.0.10', -1],
    ['v1.0.20', '1.0.20', 0],
    ['1.0.20', '1.0.20.0', 0],
    ['1.0.20.1', 'V1.0.20', 1],
    ['1.2-beta', '1.2', 0],
    ['2', '1.99.99', 1],
    ['1..2', '1.0', 0],
    ['1.x', '0.1', 0],
    ['', '1.0', 0],
  ];
  for (const [a, b, want] of cases) assert.equal(compareVersions(a, b), want, `${a} vs ${b}`);
});

test('release notes are due after an upgrade or on first run', () => {
  const cases = [
    ['1.0.20', '', true],
    ['1.0.20', null, true],
    ['1.0.20', '1.0.9', true],
    ['1.0.20', 'v1.0.20', false],
    ['1.0.20', '1.0.21', false],
  ];
  for (const [current, seen, want] of cases) assert.equal(releaseNotesDue(current, seen), want, `${current} seen ${seen}`);
});

const entries = ['v1.0.17', '1.0.9', '1.0.10', '1.0.18', '1.0.19', '1.0.20', '1.0.21', '1.0.16', '1.0.15']
  .map((version) => ({ version, items: [] }));
const versionsOf = (list) => list.map((e) => e.version);

test('entries between the seen and the current version, newest first, at most five', () => {
  const cases = [
    ['1.0.20', '1.0.18', ['1.0.20', '1.0.19']],
    ['1.0.20', '1.0.9', ['1.0.20', '1.0.19', '1.0.18', 'v1.0.17', '1.0.16']],
    ['1.0.20', '', ['1.0.20']],
    ['1.0.11', '', []],
    ['1.0.10', '1.0.9', ['1.0.10']],
  ];
  for (const [current, seen, want] of cases) {
    assert.deepEqual(versionsOf(releaseNotesBetween(entries, current, seen)), want, `${current} seen ${seen}`);
  }
  assert.deepEqual(versionsOf(newestReleaseNotes(entries)), ['1.0.21', '1.0.20', '1.0.19', '1.0.18', 'v1.0.17']);
});
