/**
 * Whether dotted version a is newer than b: pieces compared as numbers from the left, a missing piece
 * counting as 0. A piece that is not a number ends the comparison with "not newer".
 */
export function isNewerVersion(a: string, b: string): boolean {
  const pa = a.split('.');
  const pb = b.split('.');
  const length = Math.max(pa.length, pb.length);
  for (let i = 0; i < length; i++) {
    const x = piece(pa[i]);
    const y = piece(pb[i]);
    if (x === undefined || y === undefined) return false;
    if (x !== y) return x > y;
  }
  return false;
}

function piece(text: string | undefined): number | undefined {
  if (text === undefined) return 0;
  return /^\d+$/.test(text) ? Number(text) : undefined;
}
