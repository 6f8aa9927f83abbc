const kBytesPerMegabyte = 1_000_000;
const kOneDecimalBelow = 10_000_000;

/**
 * A byte count in megabytes of 1,000,000 bytes: one decimal below 10 MB, none from there on,
 * rounded half up ("2.5 MB", "10.0 MB", "12 MB").
 */
export function sizeText(bytes: number): string {
  // Integer arithmetic keeps half-up rounding exact (toFixed rounds binary fractions).
  if (bytes < kOneDecimalBelow) {
    const tenths = Math.floor((bytes + kBytesPerMegabyte / 20) / (kBytesPerMegabyte / 10));
    return `${Math.floor(tenths / 10)}.${tenths % 10} MB`;
  }
  return `${Math.floor((bytes + kBytesPerMegabyte / 2) / kBytesPerMegabyte)} MB`;
}
