/** A whole count with a comma between each group of three digits: 3000 reads "3,000". */
export function countText(n: number): string {
  const whole = Math.trunc(n);
  const sign = whole < 0 ? '-' : '';
  // Grouped by hand rather than by the system's locale, so every computer reads the same text.
  return sign + String(Math.abs(whole)).replace(/\B(?=(\d{3})+$)/g, ',');
}
