/** Whole percent of done over total, 0 when there is no total. */
export function percentOf(done: number, total: number): number {
  if (!(total > 0)) return 0;
  return Math.round((done / total) * 100);
}

/** Whole percent of a fraction from 0 to 1. */
export function fractionPercent(fraction: number): number {
  return Math.round(fraction * 100);
}
