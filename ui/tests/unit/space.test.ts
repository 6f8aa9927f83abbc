import { describe, expect, it } from 'vitest';
import type { PackSpace } from '../../src/bridge';
import { countText } from '../../src/rules/count_text';
import { spaceText } from '../../src/rules/space_text';
import { moveProgressLine, moveQuestion, moveSummary } from '../../src/screens/library_move';
import { packMeta, packsKept, turnedOffNote, turnOffQuestion } from '../../src/screens/pack_list';
import { heldQuestion, roomLine, spaceLine } from '../../src/screens/space_notices';

describe('count text', () => {
  it.each([
    [0, '0'],
    [7, '7'],
    [999, '999'],
    [1000, '1,000'],
    [3000, '3,000'],
    [12_345, '12,345'],
    [1_234_567, '1,234,567'],
    [-4200, '-4,200'],
  ])('%d reads %s', (n, text) => expect(countText(n)).toBe(text));
});

describe('space text', () => {
  it.each([
    [0, '0.0 MB'],
    [2_500_000, '2.5 MB'],
    [12_345_678, '12 MB'],
    [999_499_999, '999 MB'],
    // What sizeText would call "1000 MB" is already a gigabyte.
    [999_500_000, '1.0 GB'],
    [1_000_000_000, '1.0 GB'],
    [1_049_999_999, '1.0 GB'],
    [1_050_000_000, '1.1 GB'],
    [3_100_000_000, '3.1 GB'],
    [12_449_999_999, '12.4 GB'],
    [12_450_000_000, '12.5 GB'],
    [120_000_000_000, '120.0 GB'],
    [1_234_549_999_999, '1,234.5 GB'],
  ])('%d bytes read %s', (bytes, text) => expect(spaceText(bytes)).toBe(text));
});

describe('space notices', () => {
  it('the space line, the room banner and the shrink question', () => {
    expect(spaceLine({ usedBytes: 4_200_000_000, freeBytes: 120_000_000_000 })).toBe('4.2 GB on this computer · 120.0 GB free');
    expect(spaceLine({ usedBytes: 0, freeBytes: 800_000 })).toBe('0.0 MB on this computer · 0.8 MB free');
    expect(roomLine({ neededBytes: 12_400_000_000, freeBytes: 3_100_000_000 })).toBe(
      'The library needs 12.4 GB more; 3.1 GB is free on this disk.',
    );
    expect(heldQuestion({ files: 3000, bytes: 3_100_000_000 })).toBe(
      'The library lists 3,000 fewer sounds (3.1 GB). Remove them from this computer?',
    );
    expect(heldQuestion({ files: 1, bytes: 2_000_000 })).toBe('The library lists 1 fewer sound (2.0 MB). Remove them from this computer?');
  });
});

const pack = (over: Partial<PackSpace>): PackSpace => ({
  code: 'DUSK', files: 42, bytes: 1_260_000_000, localFiles: 42, localBytes: 1_260_000_000, keep: true, ...over,
});

describe('pack list texts', () => {
  it.each([
    [pack({}), '42 files · 1.3 GB'],
    [pack({ files: 1, bytes: 3_000_000, localFiles: 1 }), '1 file · 3.0 MB'],
    [pack({ files: 1500, bytes: 2_000_000_000, localFiles: 1200 }), '1,500 files · 2.0 GB · 1,200 here'],
    // A pack not kept is not partly here: it is simply not here.
    [pack({ localFiles: 0, localBytes: 0, keep: false }), '42 files · 1.3 GB'],
  ])('%o reads %s', (p, text) => expect(packMeta(p)).toBe(text));

  it('counts the kept packs', () => {
    expect(packsKept([pack({}), pack({ code: 'ZEST', keep: false })])).toBe('1 kept of 2');
    expect(packsKept(Array.from({ length: 1200 }, (_, i) => pack({ code: `P${i}` })))).toBe('1,200 kept of 1,200');
  });

  it.each([
    [pack({ localFiles: 3, localBytes: 1_200_000_000 }), 'Remove DUSK from this computer? This deletes its 3 files here and frees 1.2 GB.'],
    [pack({ localFiles: 1, localBytes: 2_500_000 }), 'Remove DUSK from this computer? This deletes its 1 file here and frees 2.5 MB.'],
    [pack({ localFiles: 0, localBytes: 0 }), 'Stop keeping DUSK on this computer? None of its files are here yet.'],
  ])('asks before turning %o off: %s', (p, text) => expect(turnOffQuestion(p)).toBe(text));

  it.each([
    [{ removedFiles: 3, freedBytes: 1_200_000_000, pending: false }, 'DUSK removed: 3 files, 1.2 GB freed.'],
    [{ removedFiles: 1, freedBytes: 2_500_000, pending: false }, 'DUSK removed: 1 file, 2.5 MB freed.'],
    [{ removedFiles: 0, freedBytes: 0, pending: false }, 'DUSK is no longer kept on this computer.'],
    [{ removedFiles: 0, freedBytes: 0, pending: true }, 'The change takes effect at the next sync.'],
  ])('after turning off, %o reads %s', (result, text) => expect(turnedOffNote('DUSK', result)).toBe(text));
});

describe('move texts', () => {
  it('question, progress and summary', () => {
    expect(moveQuestion('/media/sounds')).toBe('Move your library to /media/sounds?');
    expect(moveProgressLine({ filesDone: 2, filesTotal: 5, bytesDone: 2_500_000, bytesTotal: 12_000_000 })).toBe(
      'Moving 2 of 5 files · 2.5 MB of 12 MB',
    );
    expect(moveProgressLine({ filesDone: 1200, filesTotal: 3000, bytesDone: 1_200_000_000, bytesTotal: 3_100_000_000 })).toBe(
      'Moving 1,200 of 3,000 files · 1.2 GB of 3.1 GB',
    );
    expect(moveSummary({ moved: 3000, bytes: 3_100_000_000, failed: [] })).toBe('Moved 3,000 files · 3.1 GB');
    expect(moveSummary({ moved: 1, bytes: 2_000_000, failed: ['a.wav: x', 'b.wav: y'] })).toBe('Moved 1 file · 2.0 MB · 2 failed');
  });
});
